// Command-line parsing: long options, unambiguous prefixes, "=" values, -h/--help.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/options.h"
#include "common/utf8.h"
#include "platform/system.h"

namespace inventory {

namespace {

constexpr std::string_view PROGRAM = "inventory-client";

struct OptionSpec {
    std::string_view name;
    std::string_view metavar;  // empty for a flag
    std::string_view help;
};

constexpr std::array<OptionSpec, 6> OPTIONS{{
    {"--help", "", "show this help message and exit"},
    {"--no-elevate", "", "Do not request UAC elevation. For development only."},
    {"--cli-submit", "", "Run without GUI and submit once."},
    {"--unit", "UNIT", ""},
    {"--department", "DEPARTMENT", ""},
    {"--machine-user", "MACHINE_USER", ""},
}};

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-5", "-1.5" or "-.5". Checked by hand: std::regex recurses once per character and
// overflowed the stack on a long argument.
bool is_negative_number(std::string_view arg) {
    const std::string_view rest = arg.substr(1);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return !rest.empty() && all_digits(rest);
    const std::string_view fraction = rest.substr(dot + 1);
    return all_digits(rest.substr(0, dot)) && !fraction.empty() && all_digits(fraction);
}

// An argument that looks like an option is never taken as a value.
bool looks_like_option(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    if (arg.find(' ') != std::string_view::npos) return false;
    return !is_negative_number(arg);
}

std::string help_text() {
    std::string text = usage_line() + "\n\noptions:\n";
    for (const OptionSpec& opt : OPTIONS) {
        std::string head = "  ";
        head += opt.name == "--help" ? "-h, --help" : std::string(opt.name);
        if (!opt.metavar.empty()) head += " " + std::string(opt.metavar);
        if (opt.help.empty()) {
            text += head + "\n";
        } else if (head.size() <= 22) {
            text += head + std::string(24 - head.size(), ' ') + std::string(opt.help) + "\n";
        } else {
            text += head + "\n" + std::string(24, ' ') + std::string(opt.help) + "\n";
        }
    }
    return text;
}

ParseOutcome error(const std::string& what) {
    ParseOutcome out;
    out.kind = ParseOutcome::Kind::Error;
    out.text = usage_line() + "\n" + std::string(PROGRAM) + ": error: " + what + "\n";
    return out;
}

}  // namespace

std::string usage_line() {
    return "usage: inventory-client [-h] [--no-elevate] [--cli-submit] [--unit UNIT] "
           "[--department DEPARTMENT] [--machine-user MACHINE_USER]";
}

ParseOutcome parse_arguments(const std::vector<std::string>& args) {
    ParseOutcome out;
    std::vector<std::string> unrecognized;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h") {
            out.kind = ParseOutcome::Kind::Help;
            out.text = help_text();
            return out;
        }
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            unrecognized.push_back(arg);
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view written = std::string_view(arg).substr(0, eq);
        std::vector<const OptionSpec*> matches;
        for (const OptionSpec& opt : OPTIONS) {
            if (opt.name == written) {
                matches = {&opt};
                break;
            }
            if (opt.name.substr(0, written.size()) == written) matches.push_back(&opt);
        }
        if (matches.empty()) {
            unrecognized.push_back(arg);
            continue;
        }
        if (matches.size() > 1) {
            std::string names;
            for (const OptionSpec* m : matches) {
                names += (names.empty() ? "" : ", ") + std::string(m->name);
            }
            return error("ambiguous option: " + std::string(written) + " could match " + names);
        }
        const OptionSpec& opt = *matches.front();
        if (opt.metavar.empty()) {
            if (eq != std::string::npos) {
                return error("argument " + std::string(opt.name) +
                             ": ignored explicit argument '" + arg.substr(eq + 1) + "'");
            }
            if (opt.name == "--help") {
                out.kind = ParseOutcome::Kind::Help;
                out.text = help_text();
                return out;
            }
            (opt.name == "--no-elevate" ? out.options.no_elevate : out.options.cli_submit) = true;
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
            value = args[++i];
        } else {
            return error("argument " + std::string(opt.name) + ": expected one argument");
        }
        if (opt.name == "--unit") {
            out.options.unit = std::move(value);
        } else if (opt.name == "--department") {
            out.options.department = std::move(value);
        } else {
            out.options.machine_user = std::move(value);
        }
    }
    if (!unrecognized.empty()) {
        std::string list;
        for (const std::string& a : unrecognized) list += (list.empty() ? "" : " ") + a;
        return error("unrecognized arguments: " + list);
    }
    return out;
}

Options parse_args(const std::vector<std::string>& args) {
    ParseOutcome outcome = parse_arguments(args);
    switch (outcome.kind) {
        case ParseOutcome::Kind::Ok: return std::move(outcome.options);
        case ParseOutcome::Kind::Help:
            platform::write_stdout(outcome.text);
            std::exit(0);
        case ParseOutcome::Kind::Error:
            platform::write_stderr(utf8::replace_surrogates(outcome.text));
            std::exit(2);
    }
    std::exit(2);
}

}  // namespace inventory
