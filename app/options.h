// The command line: the options, their parsing, the help and usage texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace inventory {

struct Options {
    bool no_elevate = false;  // accepted; nothing reads it
    bool cli_submit = false;
    std::string unit;
    std::string department;
    std::string machine_user;
    // With cli_submit: the submission is saved into this folder instead of being sent.
    std::optional<std::string> save_to{};
    // A mode of its own: the submissions saved in this folder are sent.
    std::optional<std::string> send_saved{};
};

struct ParseOutcome {
    enum class Kind { Ok, Help, Error } kind = Kind::Ok;
    Options options;
    std::string text;  // help text (Help) or usage and error lines (Error)
};

std::string usage_line();
ParseOutcome parse_arguments(const std::vector<std::string>& args);
// Parses the process arguments; prints and ends the process on help (0) or error (2).
Options parse_args(const std::vector<std::string>& args);

}  // namespace inventory
