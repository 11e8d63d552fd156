// Windows command-line quoting, as the Microsoft C runtime and CommandLineToArgvW split it.
#include "platform/command_line.h"

#include <cstddef>

namespace inventory {
namespace {

void append_argument(std::string& line, const std::string& arg) {
    const bool enclose = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (enclose) line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote escape each other; one more escapes the quote.
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // Before the closing quote a run of backslashes would escape it, so it is doubled.
    line.append(enclose ? backslashes * 2 : backslashes, '\\');
    if (enclose) line += '"';
}

}  // namespace

std::string join_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        append_argument(line, args[i]);
    }
    return line;
}

}  // namespace inventory
