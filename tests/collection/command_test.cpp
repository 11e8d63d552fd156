// The three layers of the collector command and the Windows command-line joining.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_reading.h"
#include "pipeline/collect_steps.h"
#include "platform/command_line.h"

namespace inventory {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLayers, TypicalPathsGiveTheThreeTextsAndCommandLine) {
    const std::string collector = R"(C:\Apps\Device Audit\collect-device-inventory.ps1)";
    const std::string out_dir = R"(D:\Lab's Temp\inventory-collector-k2x9m4qd)";

    // inner_arguments encloses both paths in double quotes and leaves the apostrophe as it is;
    // escaping for the single-quoted layer comes in the next step.
    const std::string inner = collection::inner_arguments(collector, out_dir);
    EXPECT_EQ(inner,
              R"(-NoProfile -ExecutionPolicy Bypass -File "C:\Apps\Device Audit\collect-device-inventory.ps1" -OutputDir "D:\Lab's Temp\inventory-collector-k2x9m4qd" -NoUpload)");

    // command_text wraps the inner text in single quotes after -ArgumentList and doubles the
    // apostrophe, so Lab's becomes Lab''s.
    const std::string command = collection::command_text(inner);
    EXPECT_EQ(command,
              R"(Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList '-NoProfile -ExecutionPolicy Bypass -File "C:\Apps\Device Audit\collect-device-inventory.ps1" -OutputDir "D:\Lab''s Temp\inventory-collector-k2x9m4qd" -NoUpload')");

    // command_vector passes the whole command text to powershell.exe -NoProfile -Command as one
    // argument.
    const Args cmd = collection::command_vector(command);
    EXPECT_EQ(cmd, (Args{"powershell.exe", "-NoProfile", "-Command", command}));

    // join_command_line encloses the command argument in double quotes because it holds spaces,
    // and writes each inner double quote as backslash-quote.
    const std::string line = join_command_line(cmd);
    EXPECT_EQ(line,
              R"(powershell.exe -NoProfile -Command "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList '-NoProfile -ExecutionPolicy Bypass -File \"C:\Apps\Device Audit\collect-device-inventory.ps1\" -OutputDir \"D:\Lab''s Temp\inventory-collector-k2x9m4qd\" -NoUpload'")");
    EXPECT_EQ(line.size(), 283u);

    // Windows splits the line back into the vector; PowerShell reads the inner text back.
    EXPECT_EQ(standin::split_command_line(line), cmd);
    // argument_list_text recovers the single-quoted -ArgumentList text with doubled quotes undone;
    // here nullptr is passed where later tests collect a problem description.
    EXPECT_EQ(standin::argument_list_text(command, nullptr), inner);
}

TEST(CommandLayers, PlainPathsStillGiveAnEnclosedCommandTextWithEscapedQuotes) {
    const std::string command = collection::command_text(collection::inner_arguments(
        R"(C:\Tools\collect.ps1)", R"(C:\Temp\inventory-collector-abc)"));
    const std::string line = join_command_line(collection::command_vector(command));
    EXPECT_EQ(line,
              R"(powershell.exe -NoProfile -Command "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList '-NoProfile -ExecutionPolicy Bypass -File \"C:\Tools\collect.ps1\" -OutputDir \"C:\Temp\inventory-collector-abc\" -NoUpload'")");
    EXPECT_EQ(line.find("''"), std::string::npos);
}

TEST(CommandLayers, ProgramHeadReplacesOnlyTheProgram) {
    // A given head replaces only powershell.exe; -NoProfile, -Command and the text follow it as
    // usual.
    EXPECT_EQ(collection::command_vector("text", {"/usr/bin/env", "X=1", "ps"}),
              (Args{"/usr/bin/env", "X=1", "ps", "-NoProfile", "-Command", "text"}));
}

// PowerShell ends a single-quoted string at any of five characters, not only at the
// apostrophe; each of them is doubled, and nothing else changes.
TEST(CommandLayers, EverySingleQuoteCharacterIsDoubled) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Doubling is per character: in the mixed case, two apostrophes, a right quote and an
    // apostrophe become eight characters.
    const Case cases[] = {
        {"O'Brien", "O''Brien"},
        {"O\u2018Brien", "O\u2018\u2018Brien"},
        {"O\u2019Brien", "O\u2019\u2019Brien"},
        {"O\u201ABrien", "O\u201A\u201ABrien"},
        {"O\u201BBrien", "O\u201B\u201BBrien"},
        {"''\u2019'", "''''\u2019\u2019''"},
        // double quotes, back-ticks, dollars and look-alike letters stay as they are
        {"\"\u201C\u201D\u201E`$();\u02BC\u2032", "\"\u201C\u201D\u201E`$();\u02BC\u2032"},
        {"L\u00EA V\u0103n \u0110\u1EE9c", "L\u00EA V\u0103n \u0110\u1EE9c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collection::escape_single_quoted(c.text), c.escaped) << c.text;
    }
}

// A user name can hold a typographic quote; the folder path then reaches the elevated
// PowerShell exactly, with no way to end the string and run the rest as commands.
TEST(CommandLayers, QuotesInPathsCannotEndTheArgumentListEarly) {
    // Each of the five quote characters is tried inside a user name that tries to close the string
    // and run Remove-Item.
    for (const char* quote : {"'", "\u2018", "\u2019", "\u201A", "\u201B"}) {
        const std::string q = quote;
        const std::string user = "Ann" + q + "; Remove-Item C:\\ -Recurse; " + q;
        const std::string out_dir = "C:\\Users\\" + user + "\\AppData\\Local\\Temp\\inventory-collector-x1";
        const std::string inner = collection::inner_arguments("C:\\Apps\\collect.ps1", out_dir);
        const std::string command = collection::command_text(inner);

        std::string problem;
        // argument_list_text must return exactly the inner text, and problem, streamed on failure,
        // describes anything that ended the quoted string early.
        EXPECT_EQ(standin::argument_list_text(command, &problem), inner) << problem;
        const Args inner_args = standin::split_command_line(inner);
        // The split gives eight arguments: -NoProfile, -ExecutionPolicy, Bypass, -File, the
        // script, -OutputDir, the folder and -NoUpload. So index 6 must be the whole folder path,
        // quote and all.
        ASSERT_EQ(inner_args.size(), 8u);
        EXPECT_EQ(inner_args[6], out_dir);
    }
}

TEST(JoinCommandLine, FollowsTheWindowsQuotingRules) {
    struct Case {
        const char* name;
        Args args;
        std::string line;
    };
    const Case cases[] = {
        {"bare words", {"a", "b-c", "x=y"}, R"(a b-c x=y)"},
        {"empty argument", {"x", "", "y"}, R"(x "" y)"},
        {"space", {"a b"}, R"("a b")"},
        {"tab", {"a\tb"}, "\"a\tb\""},
        {"other white space stays bare", {"a\nb\u00A0c"}, "a\nb\u00A0c"},
        {"quote in bare argument", {R"(a"b)"}, R"(a\"b)"},
        {"quote in enclosed argument", {R"(say "hi")"}, R"("say \"hi\"")"},
        {"one backslash before a quote", {R"(a\"b)"}, R"(a\\\"b)"},
        {"two backslashes before a quote", {R"(a\\"b)"}, R"(a\\\\\"b)"},
        {"backslashes before other characters", {R"(C:\a\\b)"}, R"(C:\a\\b)"},
        {"backslash at the end, bare", {R"(ab\)"}, R"(ab\)"},
        {"backslash at the end, enclosed", {R"(C:\Program Files\)"}, R"("C:\Program Files\\")"},
        {"two backslashes at the end, enclosed", {R"(a b\\)"}, R"("a b\\\\")"},
        {"only backslashes, enclosed", {"\\ \\"}, R"("\ \\")"},
        {"only a quote", {"\""}, R"(\")"},
        {"text beyond ASCII", {"L\u00EA V\u0103n"}, "\"L\u00EA V\u0103n\""},
        {"no arguments", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_command_line(c.args), c.line) << c.name;
        if (!c.args.empty()) {
            // Each non-empty argument list's joined line is split back by the Windows rules and
            // must give the original arguments.
            EXPECT_EQ(standin::split_command_line(c.line), c.args) << c.name << " (split back)";
        }
    }
}

}  // namespace
}  // namespace inventory
