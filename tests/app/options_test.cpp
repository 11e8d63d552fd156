// The command-line parser's rules, as a table.
#include <gtest/gtest.h>

#include <optional>

#include "app/inventory_client.h"

using namespace inventory;
using Kind = ParseOutcome::Kind;

namespace {
// expected is brace-initialised by position as no_elevate, cli_submit, unit, department,
// machine_user, the fields the loop below compares; save_to and send_saved are left to
// SavingAndSendingSaved.
struct Case {
    std::vector<std::string> args;
    Kind kind;
    Options expected;  // checked for Ok
    const char* error;  // substring of the error line, for Error
};
}  // namespace

// Everything after the first = is the value, so --department=a=b gives a=b and --unit= gives an
// empty unit; --cli and --mach are accepted as unique prefixes.
TEST(Options, ParserRules) {
    // A value shaped like a negative number (-5, -1.5, -.5), a lone - or one holding a space (-a
    // b) is taken as the value, while -1., -1.2.3, -1e5 and -x count as options and leave --unit
    // without one. A repeated option keeps its last value, and -h wins over a later unknown
    // option.
    const Case cases[] = {
        {{}, Kind::Ok, {}, ""},
        {{"--cli-submit", "--unit", "Xã Tân Phú", "--department", "", "--machine-user", "an"},
         Kind::Ok, {false, true, "Xã Tân Phú", "", "an"}, ""},
        {{"--cli", "--mach", "x"}, Kind::Ok, {false, true, "", "", "x"}, ""},
        {{"--unit=", "--department=a=b"}, Kind::Ok, {false, false, "", "a=b", ""}, ""},
        {{"--unit", "a", "--unit", "b"}, Kind::Ok, {false, false, "b", "", ""}, ""},
        {{"--no-elevate", "--no-elevate", "--cli-submit", "--cli-submit"}, Kind::Ok,
         {true, true, "", "", ""}, ""},
        {{"--unit", "-5"}, Kind::Ok, {false, false, "-5", "", ""}, ""},
        {{"--unit", "-1.5"}, Kind::Ok, {false, false, "-1.5", "", ""}, ""},
        {{"--unit", "-.5"}, Kind::Ok, {false, false, "-.5", "", ""}, ""},
        {{"--unit", "-"}, Kind::Ok, {false, false, "-", "", ""}, ""},
        // A long argument once overflowed the stack of the negative-number test.
        {{"--unit", "-" + std::string(100000, '1')}, Kind::Ok,
         {false, false, "-" + std::string(100000, '1'), "", ""}, ""},
        {{"--unit", "-1."}, Kind::Error, {}, "argument --unit: expected one argument"},
        {{"--unit", "-1.2.3"}, Kind::Error, {}, "argument --unit: expected one argument"},
        {{"--unit", "-1e5"}, Kind::Error, {}, "argument --unit: expected one argument"},
        {{"--unit", "-a b"}, Kind::Ok, {false, false, "-a b", "", ""}, ""},
        {{"--machine-user", " "}, Kind::Ok, {false, false, "", "", " "}, ""},
        {{"--unit", "--department", "x"}, Kind::Error, {}, "argument --unit: expected one argument"},
        {{"--unit", "-x"}, Kind::Error, {}, "argument --unit: expected one argument"},
        {{"--unit"}, Kind::Error, {}, "argument --unit: expected one argument"},
        {{"--cli-submit=yes"}, Kind::Error, {}, "argument --cli-submit: ignored explicit argument 'yes'"},
        {{"--bogus"}, Kind::Error, {}, "unrecognized arguments: --bogus"},
        {{"stray"}, Kind::Error, {}, "unrecognized arguments: stray"},
        {{"-x"}, Kind::Error, {}, "unrecognized arguments: -x"},
        {{"--unit", "a", "b", "c"}, Kind::Error, {}, "unrecognized arguments: b c"},
        {{"--help"}, Kind::Help, {}, ""},
        {{"-h", "--bogus"}, Kind::Help, {}, ""},
        {{"--he"}, Kind::Help, {}, ""},
        // A prefix that several options share selects none of them.
        {{"--=x"}, Kind::Error, {},
         "ambiguous option: -- could match --help, --no-elevate, --cli-submit, --unit, "
         "--department, --machine-user, --save-to, --send-saved"},
        {{"--cli", "--=x", "--unit", "a"}, Kind::Error, {},
         "ambiguous option: -- could match --help, --no-elevate, --cli-submit, --unit, "
         "--department, --machine-user, --save-to, --send-saved"},
    };
    // Brackets around each argument keep empty and space-holding arguments visible in failure
    // messages.
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        const ParseOutcome out = parse_arguments(c.args);
        // ASSERT_EQ returns from the test at the first wrong kind, so the cases after it go
        // unchecked until it passes.
        ASSERT_EQ(out.kind, c.kind) << joined << "\n" << out.text;
        if (c.kind == Kind::Ok) {
            EXPECT_EQ(out.options.no_elevate, c.expected.no_elevate) << joined;
            EXPECT_EQ(out.options.cli_submit, c.expected.cli_submit) << joined;
            EXPECT_EQ(out.options.unit, c.expected.unit) << joined;
            EXPECT_EQ(out.options.department, c.expected.department) << joined;
            EXPECT_EQ(out.options.machine_user, c.expected.machine_user) << joined;
        }
        // An error's text is the whole usage line, a newline, then the program name, error: and
        // the message on one line; Ok and Help texts are not compared here.
        if (c.kind == Kind::Error) {
            EXPECT_EQ(out.text, usage_line() + "\ninventory-client: error: " + c.error + "\n")
                << joined;
        }
    }
}

// Every prefix of every option, from "--" plus one letter: the ones that no other option
// shares select their option; the others are an argument error naming every candidate.
TEST(Options, EveryPrefixSelectsItsOptionOrNamesTheCandidates) {
    // The order matches the order in which the ambiguity message lists its candidates, so the list
    // built below can be compared as one string.
    const std::vector<std::string> names{"--help",         "--no-elevate", "--cli-submit",
                                         "--unit",         "--department", "--machine-user",
                                         "--save-to",      "--send-saved"};
    for (const std::string& name : names) {
        // Length 3 is two dashes and one letter; the full name is its own last prefix. Of all
        // these, only --s is shared, by --save-to and --send-saved; --sa and --se each pick one.
        for (std::size_t length = 3; length <= name.size(); ++length) {
            const std::string prefix = name.substr(0, length);
            std::vector<std::string> candidates;
            for (const std::string& other : names) {
                // rfind at position 0 is a starts-with test; the option itself always counts, so
                // one candidate means the prefix is unique.
                if (other.rfind(prefix, 0) == 0) candidates.push_back(other);
            }
            const bool is_flag = name == "--help" || name == "--no-elevate" || name == "--cli-submit";
            std::vector<std::string> args{prefix};
            // Options that take a value get v, which the checks below expect in exactly the
            // selected field and nowhere else.
            if (!is_flag) args.emplace_back("v");
            // Saving belongs to the unattended mode.
            if (name == "--save-to") args.insert(args.begin(), "--cli-submit");
            const ParseOutcome out = parse_arguments(args);
            if (candidates.size() > 1) {
                std::string listed;
                for (const std::string& c : candidates) listed += (listed.empty() ? "" : ", ") + c;
                ASSERT_EQ(out.kind, Kind::Error) << prefix;
                EXPECT_NE(out.text.find("ambiguous option: " + prefix + " could match " + listed),
                          std::string::npos) << out.text;
                continue;
            }
            // Any unique prefix of --help yields Help, so no options are compared.
            if (name == "--help") {
                EXPECT_EQ(out.kind, Kind::Help) << prefix;
                continue;
            }
            ASSERT_EQ(out.kind, Kind::Ok) << prefix << "\n" << out.text;
            const Options& o = out.options;
            EXPECT_EQ(o.no_elevate, name == "--no-elevate") << prefix;
            EXPECT_EQ(o.cli_submit, name == "--cli-submit" || name == "--save-to") << prefix;
            EXPECT_EQ(o.unit, name == "--unit" ? "v" : "") << prefix;
            EXPECT_EQ(o.department, name == "--department" ? "v" : "") << prefix;
            EXPECT_EQ(o.machine_user, name == "--machine-user" ? "v" : "") << prefix;
            EXPECT_EQ(o.save_to, name == "--save-to" ? std::optional<std::string>("v") : std::nullopt)
                << prefix;
            EXPECT_EQ(o.send_saved,
                      name == "--send-saved" ? std::optional<std::string>("v") : std::nullopt)
                << prefix;
        }
    }
}

TEST(Options, HelpListsEveryOptionInOrder) {
    const std::string help = parse_arguments({"-h"}).text;
    // The help text is compared whole: options without a description show only their metavar, and
    // long descriptions wrap onto lines indented to the description column.
    EXPECT_EQ(help,
              usage_line() +
                  "\n\noptions:\n"
                  "  -h, --help            show this help message and exit\n"
                  "  --no-elevate          Do not request UAC elevation. For development only.\n"
                  "  --cli-submit          Run without GUI and submit once.\n"
                  "  --unit UNIT\n"
                  "  --department DEPARTMENT\n"
                  "  --machine-user MACHINE_USER\n"
                  "  --save-to FOLDER      With --cli-submit: save the submission as a file in\n"
                  "                        FOLDER (created when missing) instead of sending it.\n"
                  "  --send-saved FOLDER   Send the submissions saved in FOLDER, oldest first, and\n"
                  "                        move each one sent into FOLDER/sent.\n");
}

// Saving goes with one unattended submission; sending saved files is a mode of its own.
TEST(Options, SavingAndSendingSaved) {
    // error is the exact message after the error: prefix; save_to and send_saved are compared only
    // for accepted cases.
    struct FolderCase {
        std::vector<std::string> args;
        std::optional<std::string> save_to;
        std::optional<std::string> send_saved;
        const char* error;  // nullptr: accepted
    };
    // --sa=D:\a b keeps backslash and space in the value, while --save-to= is refused as an empty
    // folder, unlike --unit=. --send-saved conflicts with --cli-submit, --unit, --department and
    // even an empty --machine-user, but not --no-elevate, and the message names --send-saved both
    // when it comes first and when it comes last.
    const FolderCase cases[] = {
        {{"--cli-submit", "--unit", "U", "--machine-user", "M", "--save-to", "E:\\kiemke"},
         "E:\\kiemke", {}, nullptr},
        {{"--cli", "--sa=D:\\a b", "--unit", "U"}, "D:\\a b", {}, nullptr},
        {{"--send-saved", "E:\\kiemke"}, {}, "E:\\kiemke", nullptr},
        {{"--se", "x", "--no-elevate"}, {}, "x", nullptr},
        {{"--s", "x"}, {}, {}, "ambiguous option: --s could match --save-to, --send-saved"},
        {{"--save-to", "x"}, {}, {}, "argument --save-to: only allowed with argument --cli-submit"},
        {{"--save-to", "x", "--unit", "U"}, {}, {},
         "argument --save-to: only allowed with argument --cli-submit"},
        {{"--cli-submit", "--save-to", "x", "--send-saved", "y"}, {}, {},
         "argument --send-saved: not allowed with argument --save-to"},
        {{"--send-saved", "y", "--cli-submit"}, {}, {},
         "argument --send-saved: not allowed with argument --cli-submit"},
        {{"--send-saved", "y", "--unit", "U"}, {}, {},
         "argument --send-saved: not allowed with argument --unit"},
        {{"--send-saved", "y", "--mach="}, {}, {},
         "argument --send-saved: not allowed with argument --machine-user"},
        {{"--send-saved", "y", "--department", "D"}, {}, {},
         "argument --send-saved: not allowed with argument --department"},
        {{"--cli-submit", "--save-to="}, {}, {}, "argument --save-to: expected a folder"},
        {{"--send-saved"}, {}, {}, "argument --send-saved: expected one argument"},
        {{"--send-saved", "--cli-submit"}, {}, {}, "argument --send-saved: expected one argument"},
        {{"--send-saved", "y", "z"}, {}, {}, "unrecognized arguments: z"},
    };
    for (const FolderCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "[" + a + "]";
        const ParseOutcome out = parse_arguments(c.args);
        if (c.error == nullptr) {
            ASSERT_EQ(out.kind, Kind::Ok) << joined << "\n" << out.text;
            // An empty optional in a case means the option must stay unset, not merely hold an
            // empty string.
            EXPECT_EQ(out.options.save_to, c.save_to) << joined;
            EXPECT_EQ(out.options.send_saved, c.send_saved) << joined;
        } else {
            ASSERT_EQ(out.kind, Kind::Error) << joined;
            EXPECT_EQ(out.text, usage_line() + "\ninventory-client: error: " + c.error + "\n") << joined;
        }
    }
}
