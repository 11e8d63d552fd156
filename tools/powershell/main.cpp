// Linux stand-in for powershell.exe: reads the client's Start-Process command and runs the
// collector's contract with a real inventory of this machine.
//
// It accepts exactly `-NoProfile -Command <text>`, where <text> is the client's
// `Start-Process powershell.exe ... -ArgumentList '<inner>'`. The inner argument text is
// split by the Windows convention and must hold -File <existing file> and -OutputDir
// <existing folder>; the document goes to <OutputDir>/<host name>-inventory.json.
//
// The environment variable STANDIN_MODE makes it misbehave for tests:
//   (unset)        write the inventory, exit 0
//   refused        the elevation refusal error on standard error (CR LF lines), exit 1
//   exit3-stderr   three lines on standard error, a word on standard output, exit 3
//   exit1-stdout   one word and CR LF on standard output only, exit 1
//   exit1-silent   no output at all, exit 1
//   exit1-blank    a line break and spaces on standard error, exit 1
//   exit1-invalid  bytes that are not UTF-8 on standard error, exit 1
//   noise          text on both streams, then the inventory, exit 0
//   no-file        nothing written, exit 0
//   two-files      an older "older-inventory.json" and then the inventory, exit 0
//   bom            the inventory behind a UTF-8 byte-order mark
//   bad-json       a malformed JSON text
//   utf16          the inventory in UTF-16LE with its byte-order mark
//   array          a JSON array instead of an object
//   hang           writes nothing and never ends
//   hang-after-file  writes the inventory, then never ends
//   read-input     reads its standard input to the end first, as powershell.exe -Command
//                  does, then writes the inventory
// STANDIN_DOCUMENT=<file> writes that file's bytes as the inventory instead of this
// machine's, so that tests know exactly what the collector wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "command_reading.h"
#include "common/json.h"
#include "common/utf8.h"
#include "linux_inventory.h"

namespace {

namespace fs = std::filesystem;
using namespace inventory;

int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "%s\r\n", message.c_str());
    return status;
}

void write_file(const fs::path& path, const std::string& bytes) {
    // Written under another name first, so that a reader never sees half a document.
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << bytes;
        if (!out.flush()) throw std::runtime_error(partial.string() + ": write failed");
    }
    fs::rename(partial, path);
}

std::string to_utf16le(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char32_t cp : utf8::to_code_points(text)) {
        const auto unit = [&](char16_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(cp));
        }
    }
    return out;
}

[[noreturn]] void hang() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 3 || args[0] != "-NoProfile" || args[1] != "-Command") {
        return fail("powershell.exe stand-in: expected -NoProfile -Command <text>");
    }
    std::string problem;
    const auto inner = standin::argument_list_text(args[2], &problem);
    if (!inner) return fail(problem);

    const auto inner_args = standin::split_command_line(*inner);
    fs::path script, out_dir;
    bool no_upload = false, bypass = false, no_profile = false;
    for (std::size_t i = 0; i < inner_args.size(); ++i) {
        const std::string& a = inner_args[i];
        const bool has_value = i + 1 < inner_args.size();
        if (a == "-NoProfile") no_profile = true;
        else if (a == "-ExecutionPolicy" && has_value) bypass = inner_args[++i] == "Bypass";
        else if (a == "-File" && has_value) script = inner_args[++i];
        else if (a == "-OutputDir" && has_value) out_dir = inner_args[++i];
        else if (a == "-NoUpload") no_upload = true;
        else return fail("Unexpected argument for the elevated PowerShell: " + a);
    }
    // Whatever goes wrong in the elevated run stays there: Start-Process -Wait still
    // ends with status 0, and only the missing output file tells the client.
    const auto elevated_failure = [](const std::string& message) {
        std::fprintf(stderr, "(elevated) %s\r\n", message.c_str());
        return 0;
    };
    if (!no_profile || !bypass) return elevated_failure("-NoProfile -ExecutionPolicy Bypass expected");
    if (!no_upload) return elevated_failure("-NoUpload expected: the client sends the document");
    std::error_code ec;
    if (script.empty() || !fs::is_regular_file(script, ec)) {
        return elevated_failure("The argument '" + script.string() +
                                "' to the -File parameter does not exist.");
    }
    if (out_dir.empty() || !fs::is_directory(out_dir, ec)) {
        return elevated_failure("The output folder '" + out_dir.string() + "' does not exist.");
    }

    const char* mode_env = std::getenv("STANDIN_MODE");
    const std::string mode = mode_env ? mode_env : "";
    if (mode == "refused") {
        return fail(
            "Start-Process : This command cannot be run due to the error: The operation was "
            "canceled by the user.\r\nAt line:1 char:1\r\n+ Start-Process powershell.exe -Verb "
            "RunAs -Wait -WindowStyle Hidden -ArgumentList ...");
    }
    if (mode == "exit3-stderr") {
        std::printf("ignored\r\n");
        std::fprintf(stderr, "first line\r\nsecond line\r\nthird line\r\n");
        return 3;
    }
    if (mode == "exit1-stdout") return std::printf("stdout-only\r\n"), 1;
    if (mode == "exit1-silent") return 1;
    if (mode == "exit1-blank") return std::fprintf(stderr, "\r\n   "), 1;
    if (mode == "exit1-invalid") return std::fprintf(stderr, "bad \xFF byte\r\n"), 1;
    if (mode == "no-file") return 0;
    if (mode == "hang") hang();
    if (mode == "read-input") {
        char buffer[4096];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
    }
    if (mode == "noise") {
        std::printf("progress on standard output\r\n");
        std::fprintf(stderr, "WARNING: a warning on standard error\r\n");
    }

    const fs::path target = out_dir / (host_name() + "-inventory.json");
    try {
        if (mode == "two-files") {
            const fs::path older = out_dir / "older-inventory.json";
            write_file(older, "{\"Which\": \"older\"}");
            fs::last_write_time(older, fs::last_write_time(older) - std::chrono::hours(1));
        }
        if (mode == "bad-json") {
            write_file(target, "{\"CollectedAt\": ");
        } else {
            const char* fixed_document = std::getenv("STANDIN_DOCUMENT");
            std::string text;
            if (fixed_document != nullptr) {
                std::ifstream in(fixed_document, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                if (!in.good() && !in.eof()) throw std::runtime_error(std::string(fixed_document) + ": unreadable");
            } else {
                json::Value doc = standin::linux_inventory();
                if (mode == "array") doc = json::Array{std::move(doc)};
                text = json::write_indented(doc);
            }
            if (mode == "bom") write_file(target, "\xEF\xBB\xBF" + text);
            else if (mode == "utf16") write_file(target, to_utf16le(text));
            else write_file(target, text);
        }
    } catch (const std::exception& e) {
        return elevated_failure(e.what());
    }
    if (mode == "hang-after-file") hang();
    return 0;
}
