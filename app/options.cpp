// Command-line parsing: long options, unambiguous prefixes, "=" values, -h/--help.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/options.h"
#include "common/utf8.h"
#include "platform/system.h"

namespace inventory {

namespace {

// Program name placed before ": error:" in every error text built by error().
constexpr std::string_view PROGRAM = "inventory-client";

// One row of the option table: a non-empty metavar means the option takes a value, and an empty
// help means the help text shows only the option's head line.
struct OptionSpec {
    std::string_view name;
    std::string_view metavar;  // empty for a flag
    std::string_view help;
};

// Table order matters: prefix matching, the names listed in an ambiguity message and the help text
// all follow it. For example "--s" matches both --save-to and --send-saved and is ambiguous, while
// "--sa" picks --save-to.
constexpr std::array<OptionSpec, 8> OPTIONS{{
    {"--help", "", "show this help message and exit"},
    {"--no-elevate", "", "Do not request UAC elevation. For development only."},
    {"--cli-submit", "", "Run without GUI and submit once."},
    {"--unit", "UNIT", ""},
    {"--department", "DEPARTMENT", ""},
    {"--machine-user", "MACHINE_USER", ""},
    {"--save-to", "FOLDER",
     "With --cli-submit: save the submission as a file in FOLDER (created when missing) "
     "instead of sending it."},
    {"--send-saved", "FOLDER",
     "Send the submissions saved in FOLDER, oldest first, and move each one sent into "
     "FOLDER/sent."},
}};

// Empty text counts as all digits, so callers check for emptiness where it matters.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-5", "-1.5" or "-.5". Checked by hand: std::regex recurses once per character and
// overflowed the stack on a long argument.
bool is_negative_number(std::string_view arg) {
    // Drops the leading '-' that looks_like_option has already checked. For "-.5", rest is ".5":
    // the empty integer part passes and the fraction "5" is digits, so it is a number. For "-5."
    // the fraction is empty, so it is not.
    const std::string_view rest = arg.substr(1);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return !rest.empty() && all_digits(rest);
    const std::string_view fraction = rest.substr(dot + 1);
    return all_digits(rest.substr(0, dot)) && !fraction.empty() && all_digits(fraction);
}

// An argument that looks like an option is never taken as a value.
bool looks_like_option(std::string_view arg) {
    // A lone "-", anything containing a space and negative numbers such as "-5" can still be taken
    // as an option's value.
    if (arg.size() < 2 || arg[0] != '-') return false;
    if (arg.find(' ') != std::string_view::npos) return false;
    return !is_negative_number(arg);
}

// Help lines start their text at column 24 and never exceed 79 columns, except for a single word
// longer than the room left.
constexpr std::size_t HELP_COLUMN = 24;
constexpr std::size_t HELP_WIDTH = 79;

// The help in lines of at most HELP_WIDTH columns, each starting at HELP_COLUMN; the first
// one beside `head` when there is room, as argparse lays it out.
std::string wrapped_help(const std::string& head, std::string_view help) {
    std::string text = head;
    std::size_t column = head.size();
    // The head needs at least two spaces before column 24. "  --no-elevate" is 14 wide, so its
    // help follows 10 spaces on the same line. "  --save-to FOLDER" is 18 wide and also fits, but
    // a 29-wide head starts its help on the next line.
    if (column + 2 > HELP_COLUMN) {
        text += '\n';
        column = 0;
    }
    text += std::string(HELP_COLUMN - column, ' ');
    column = HELP_COLUMN;
    bool line_started = false;
    while (!help.empty()) {
        const std::size_t space = help.find(' ');
        const std::string_view word = help.substr(0, space);
        help = space == std::string_view::npos ? std::string_view() : help.substr(space + 1);
        // Wraps only after the line already holds a word, so an overlong word still goes onto a
        // fresh line instead of looping.
        if (line_started && column + 1 + word.size() > HELP_WIDTH) {
            text += '\n' + std::string(HELP_COLUMN, ' ');
            column = HELP_COLUMN;
            line_started = false;
        }
        if (line_started) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        line_started = true;
    }
    return text + '\n';
}

std::string help_text() {
    std::string text = usage_line() + "\n\noptions:\n";
    for (const OptionSpec& opt : OPTIONS) {
        std::string head = "  ";
        // --help is the only option shown with its short form.
        head += opt.name == "--help" ? "-h, --help" : std::string(opt.name);
        if (!opt.metavar.empty()) head += " " + std::string(opt.metavar);
        text += opt.help.empty() ? head + "\n" : wrapped_help(head, opt.help);
    }
    return text;
}

// The options are left at their defaults. The text is the usage line followed by
// "inventory-client: error: " and the reason.
ParseOutcome error(const std::string& what) {
    ParseOutcome out;
    out.kind = ParseOutcome::Kind::Error;
    out.text = usage_line() + "\n" + std::string(PROGRAM) + ": error: " + what + "\n";
    return out;
}

bool was_given(const std::vector<std::string_view>& given, std::string_view name) {
    return std::find(given.begin(), given.end(), name) != given.end();
}

// Saving belongs to one unattended submission; sending saved files is a mode of its own, in
// which the options of a submission would say something that no saved file follows.
ParseOutcome check_combination(ParseOutcome out, const std::vector<std::string_view>& given) {
    // The checks run in a fixed order, so combining --save-to with --send-saved reports that
    // conflict before the missing --cli-submit. The --send-saved exclusions go by whether an
    // option was written, not by its value, so "--unit=" also conflicts.
    const Options& o = out.options;
    if (o.save_to && o.send_saved) {
        return error("argument --send-saved: not allowed with argument --save-to");
    }
    if (o.save_to && !o.cli_submit) {
        return error("argument --save-to: only allowed with argument --cli-submit");
    }
    if (o.send_saved) {
        for (const std::string_view name : {"--cli-submit", "--unit", "--department", "--machine-user"}) {
            if (was_given(given, name)) {
                return error("argument --send-saved: not allowed with argument " + std::string(name));
            }
        }
    }
    return out;
}

}  // namespace

std::string usage_line() {
    return "usage: inventory-client [-h] [--no-elevate] [--cli-submit] [--unit UNIT] "
           "[--department DEPARTMENT] [--machine-user MACHINE_USER] [--save-to FOLDER] "
           "[--send-saved FOLDER]";
}

ParseOutcome parse_arguments(const std::vector<std::string>& args) {
    ParseOutcome out;
    std::vector<std::string> unrecognized;
    // Holds full option names, even when a prefix was typed, so check_combination can match on
    // them.
    std::vector<std::string_view> given;  // every option met, by its full name
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-h" returns help at once, even if unrecognized arguments came before it. An error for
        // an earlier argument has already been returned by then.
        if (arg == "-h") {
            out.kind = ParseOutcome::Kind::Help;
            out.text = help_text();
            return out;
        }
        // Non-option words and a bare "--" are gathered so that all of them are reported in one
        // message after parsing.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            unrecognized.push_back(arg);
            continue;
        }
        // Only the first "=" splits, so "--unit=a=b" gives the value "a=b".
        const std::size_t eq = arg.find('=');
        const std::string_view written = std::string_view(arg).substr(0, eq);
        std::vector<const OptionSpec*> matches;
        for (const OptionSpec& opt : OPTIONS) {
            // An exact name wins at once. Otherwise every option the written text is a prefix of
            // is collected.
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
            // A flag given a value is refused, including "--help=x".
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
            given.push_back(opt.name);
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
        // A repeated option keeps its last value. An empty unit, department or user is accepted
        // here and left for later checks.
        if (opt.name == "--unit") {
            out.options.unit = std::move(value);
        } else if (opt.name == "--department") {
            out.options.department = std::move(value);
        } else if (opt.name == "--machine-user") {
            out.options.machine_user = std::move(value);
        } else {
            // Only the two folder options refuse an empty value, since "--save-to=" would
            // otherwise name no folder.
            if (value.empty()) return error("argument " + std::string(opt.name) + ": expected a folder");
            (opt.name == "--save-to" ? out.options.save_to : out.options.send_saved) = std::move(value);
        }
        given.push_back(opt.name);
    }
    // Reached only when every option parsed. The unrecognized arguments are joined with spaces in
    // the order they were met.
    if (!unrecognized.empty()) {
        std::string list;
        for (const std::string& a : unrecognized) list += (list.empty() ? "" : " ") + a;
        return error("unrecognized arguments: " + list);
    }
    // Combination rules are applied only to a parse that had no other error.
    return check_combination(std::move(out), given);
}

Options parse_args(const std::vector<std::string>& args) {
    ParseOutcome outcome = parse_arguments(args);
    switch (outcome.kind) {
        case ParseOutcome::Kind::Ok: return std::move(outcome.options);
        // Help goes to standard output with exit status 0. An error goes to standard error, with
        // lone surrogates replaced, and exits with status 2.
        case ParseOutcome::Kind::Help:
            platform::write_stdout(outcome.text);
            std::exit(0);
        case ParseOutcome::Kind::Error:
            platform::write_stderr(utf8::replace_surrogates(outcome.text));
            std::exit(2);
    }
    // Reached only for a kind outside the three enumerators, and ends with the error status.
    std::exit(2);
}

}  // namespace inventory
