// Fuzzes the Windows command-line joining against a splitter written here by the Windows rules.
//
// The joined line, split as a started program splits its own command line, gives back the
// vector. The collector's three-layer command, built from two fuzzed paths, must also hand
// the elevated PowerShell exactly the inner argument text.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pipeline/collect_steps.h"
#include "pipeline/command_line.h"

using namespace inventory;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The rules of CommandLineToArgvW and the Microsoft C runtime (2008 and later).
// The program name is read apart: up to the next double quote when it starts with one
// (no escapes at all), else up to the first space or tab. For every later argument:
// spaces and tabs outside quotes separate arguments; 2n backslashes before a double
// quote give n backslashes and the quote opens or closes quoting, 2n+1 give n and a
// literal quote; backslashes before anything else stand for themselves; inside quotes
// a doubled double quote is a literal one and quoting goes on.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    std::string program;
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') program += line[i++];
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && !is_blank(line[i])) program += line[i++];
    }
    args.push_back(program);

    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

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
    fuzz::check(split_command_line(line) == vector, "split(join(v)) != v",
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
    const std::vector<std::string> received = split_command_line(cmd_line);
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
    fuzz::check(split_command_line("powershell.exe " + inner) == elevated,
                "the elevated PowerShell would see other arguments", inner);
    return 0;
}
