// Inventory collection: the elevated collector run through PowerShell and its output read back.
#include "pipeline/collect.h"

#include <algorithm>

#include "platform/resources.h"
#include "common/error.h"
#include "common/utf8.h"
#include "pipeline/collect_steps.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/powershell.h"
#include "platform/process.h"

namespace inventory {
namespace collection {

// Example: collector C:\c.ps1 and out_dir D:\o give: -NoProfile -ExecutionPolicy Bypass -File
// "C:\c.ps1" -OutputDir "D:\o" -NoUpload.
std::string inner_arguments(std::string_view collector, std::string_view out_dir) {
    std::string text = "-NoProfile -ExecutionPolicy Bypass -File \"";
    text += collector;
    text += "\" -OutputDir \"";
    text += out_dir;
    text += "\" -NoUpload";
    return text;
}

std::string escape_single_quoted(std::string_view text) {
    // PowerShell ends a single-quoted string at any of these five characters, so each
    // is doubled; a path holding a typographic quote could otherwise end the string
    // early and run the rest of the path as commands in the elevated PowerShell.
    static constexpr std::string_view QUOTES[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
    std::string out;
    out.reserve(text.size() + 8);
    // At each position the five quote forms are tried as whole UTF-8 sequences; any other byte is
    // copied alone. Example: "a'b" becomes "a''b".
    for (std::size_t pos = 0; pos < text.size();) {
        bool doubled = false;
        for (const auto q : QUOTES) {
            if (text.substr(pos, q.size()) == q) {
                out.append(q).append(q);
                pos += q.size();
                doubled = true;
                break;
            }
        }
        if (!doubled) out += text[pos++];
    }
    return out;
}

// The escaped argument text sits inside one single-quoted -ArgumentList string, which the elevated
// powershell.exe receives.
std::string command_text(std::string_view inner) {
    return "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList '" +
           escape_single_quoted(inner) + "'";
}

// `program` is taken by value and extended, so the default or run.program stays first and the
// command text is always the last element.
std::vector<std::string> command_vector(std::string command, std::vector<std::string> program) {
    program.emplace_back("-NoProfile");
    program.emplace_back("-Command");
    program.push_back(std::move(command));
    return program;
}

std::string failure_message(std::string_view err, std::string_view out) {
    // Example: err "  \n" and out "boom" choose err, since it is not empty, and trimming leaves
    // "".
    const std::string_view chosen =
        !err.empty() ? err : !out.empty() ? out : COLLECTOR_FAILED_MESSAGE;
    return utf8::trimmed(chosen);
}

json::Value pick_up(const std::filesystem::path& out_dir) {
    auto files = platform::list_matching(out_dir, OUTPUT_FILE_PATTERN);
    if (files.empty()) throw Error(std::string(NO_OUTPUT_MESSAGE));
    // Sorted newest first; the stable sort keeps listing order among equal times, so front() is
    // the newest file.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.modified > b.modified; });

    const auto& chosen = files.front().path;
    std::string bytes = platform::read_file(chosen);
    // `skipped` makes the reported offset count from the file's first byte: a bad byte at 5 after
    // a dropped mark is reported as 8.
    std::size_t skipped = 0;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
        skipped = 3;
    }
    if (const std::size_t bad = utf8::first_invalid(bytes); bad != std::string::npos) {
        throw Error(platform::path_text(chosen) + ": UTF-8 không hợp lệ tại byte thứ " +
                    std::to_string(bad + skipped));
    }
    return json::parse(bytes);
}

void remove_stale_output_folders(std::filesystem::file_time_type now) {
    for (const platform::ListedEntry& folder : platform::own_temp_folders(OUTPUT_FOLDER_PREFIX)) {
        // The comparison is strict: a folder modified 25 hours before `now` is removed, one
        // exactly 24 hours old stays.
        if (now - folder.modified > STALE_OUTPUT_AGE) platform::remove_tree(folder.path);
    }
}

json::Value collect_with(const CollectorRun& run, const LogFn& log) {
    // Stale folders go first, so a folder left behind by an earlier time-out is removed on a later
    // run.
    remove_stale_output_folders(std::filesystem::file_time_type::clock::now());
    const std::string collector = platform::path_text(run.collector);
    if (!platform::exists(run.collector)) {
        throw Error(std::string(COLLECTOR_MISSING_PREFIX) + collector);
    }
    // This folder is created before the process runs; every path out of the try block below
    // decides whether it is removed.
    const std::filesystem::path out_dir = platform::make_temp_folder(OUTPUT_FOLDER_PREFIX);

    const auto cmd = command_vector(
        command_text(inner_arguments(collector, platform::path_text(out_dir))), run.program);
    json::Value document;
    try {
        if (log) log(std::string(PROGRESS_MESSAGE));
        const auto completed = platform::run_process(cmd, run.time_limit, run.start);
        if (completed.exit_status != 0) {
            throw Error(failure_message(completed.err, completed.out));
        }
        document = pick_up(out_dir);
    } catch (const platform::ProcessTimeoutError&) {
        throw;
    } catch (...) {
        platform::remove_tree(out_dir);
        throw;
    }
    // Reached only after pick_up has parsed the file into memory, so the folder is no longer
    // needed.
    platform::remove_tree(out_dir);
    return document;
}

}  // namespace collection

json::Value collect_inventory(const LogFn& log) {
    collection::CollectorRun run;
    // The default program and TIME_LIMIT stay; only the collector path and the PowerShell start
    // are filled in.
    run.collector = resource_path(collection::COLLECTOR_NAME);
    run.start = platform::system_powershell();
    return collection::collect_with(run, log);
}

}  // namespace inventory
