// Fuzzes the Windows command-line joining against the stand-in's splitter of the Windows rules.
//
// The joined line, split as a started program splits its own command line, gives back the
// vector. The collector's command (argument text, Start-Process text, argument vector), built from two fuzzed paths, must also hand
// the elevated PowerShell exactly the inner argument text.
#include <string>
#include <string_view>
#include <vector>

#include "command_reading.h"
#include "fuzz_support.h"
#include "pipeline/collect_steps.h"
#include "platform/command_line.h"

using namespace inventory;

namespace {

// PowerShell's reading of a single-quoted string: any of the five single-quote characters
// ends it unless another one follows, and such a pair stands for its second character.
// Returns the text between the first quote after `-ArgumentList ` and its end, and the
// rest of the command after it.
constexpr std::string_view SINGLE_QUOTES[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

std::size_t quote_at(std::string_view text, std::size_t pos) {
    for (const std::string_view q : SINGLE_QUOTES) {
        if (text.substr(pos, q.size()) == q) return q.size();
    }
    return 0;
}

bool read_single_quoted(std::string_view command, std::string& content, std::string& rest) {
    const std::string_view lead = "-ArgumentList ";
    const std::size_t at = command.find(lead);
    if (at == std::string_view::npos) return false;
    std::size_t pos = at + lead.size();
    const std::size_t open = quote_at(command, pos);
    if (open == 0) return false;
    pos += open;
    while (pos < command.size()) {
        if (const std::size_t q = quote_at(command, pos); q != 0) {
            if (const std::size_t q2 = quote_at(command, pos + q); q2 != 0) {
                content.append(command.substr(pos + q, q2));
                pos += q + q2;
                continue;
            }
            rest = command.substr(pos + q);
            return true;
        }
        content += command[pos++];
    }
    return false;  // never closed
}

std::string shown(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& a : v) s += "[" + a + "]";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = fuzz::split_at_nul(fuzz::bytes_of(data, size));

    // Any arguments after the program name.
    std::vector<std::string> vector{"powershell.exe"};
    vector.insert(vector.end(), args.begin(), args.end());
    const std::string line = join_command_line(vector);
    fuzz::check(standin::split_program_command_line(line) == vector, "split(join(v)) != v",
                line + "\n" + shown(vector));

    // The collector's command from a collector path and an output folder. A Windows path
    // holds no double quote, so the inner text is the elevated PowerShell's exact input.
    if (args.size() < 2) return 0;
    for (const std::string& path : {args[0], args[1]}) {
        if (path.find('"') != std::string::npos) return 0;
    }
    const std::string inner = collection::inner_arguments(args[0], args[1]);
    const std::vector<std::string> cmd = collection::command_vector(collection::command_text(inner));
    const std::string cmd_line = join_command_line(cmd);
    const std::vector<std::string> received = standin::split_program_command_line(cmd_line);
    fuzz::check(received == cmd, "collector command split wrongly", cmd_line);
    std::string content;
    std::string rest;
    fuzz::check(read_single_quoted(received.back(), content, rest), "argument list not closed",
                received.back());
    fuzz::check(content == inner && rest.empty(), "PowerShell would read another argument list",
                received.back());

    // The elevated PowerShell splits the inner text by the same rules. A path that ends in
    // a backslash would escape its closing quote; neither path ever does (a file, and a
    // folder named without a trailing separator).
    if (args[0].ends_with('\\') || args[1].ends_with('\\')) return 0;
    const std::vector<std::string> elevated{"powershell.exe", "-NoProfile", "-ExecutionPolicy",
                                            "Bypass", "-File", args[0], "-OutputDir", args[1],
                                            "-NoUpload"};
    fuzz::check(standin::split_program_command_line("powershell.exe " + inner) == elevated,
                "the elevated PowerShell would see other arguments", inner);
    return 0;
}
