// The joined command line against Windows' own splitting (CommandLineToArgvW).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/command_line.h"
#include "win32_test_support.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace {

using namespace inventory;
using namespace inventory::wintest;

// Splits as the started program would. The first element of a command line follows
// other rules (no escapes), so a plain program name is put in front and dropped.
std::vector<std::string> windows_split(const std::string& joined) {
    const std::wstring line = L"program.exe " + to_wide(joined);
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(::CommandLineToArgvW(line.c_str(), &count),
                                                         &::LocalFree);
    std::vector<std::string> out;
    for (int i = 1; args && i < count; ++i) out.push_back(from_wide(args.get()[i]));
    return out;
}

// Cases where a joiner typically goes wrong: quotes, backslash runs before quotes and
// at the end of enclosed arguments, empty arguments, white space, non-ASCII text.
const std::vector<std::vector<std::string>> HARD_CASES = {
    {""},
    {"", "", ""},
    {"a b"},
    {"a\tb"},
    {" "},
    {"\t"},
    {"trailing space "},
    {"\""},
    {"\"\""},
    {"\"a b\""},
    {"x\"y\"z"},
    {"\\"},
    {"\\\\"},
    {"a\\"},
    {"a b\\"},
    {"a b\\\\"},
    {"C:\\Program Files\\", "next"},
    {"\\\""},
    {"\\\\\""},
    {"a\\\\\\\"b"},
    {"a\\b\\\\c"},
    {"a\\ b"},
    {"'", "''", "it's"},
    {"-Command", "Write-Host \"x\"; exit 1"},
    {"Xã Tân Phú", "Nguyễn Văn A", "2. Phòng Kinh tế"},
    {"\xF0\x9F\x98\x80 emoji"},
    {"lone \xED\xA0\x80 surrogate"},
    {"line\nbreak", "carriage\rreturn"},
    {"%PATH%", "^&|<>", "!x!"},
    {"powershell.exe", "-NoProfile", "-Command",
     "Start-Process powershell.exe -Verb RunAs -Wait -WindowStyle Hidden -ArgumentList "
     "'-NoProfile -ExecutionPolicy Bypass -File \"C:\\Apps\\Device Audit\\"
     "collect-device-inventory.ps1\" -OutputDir \"D:\\Lab''s Temp\\"
     "inventory-collector-k2x9m4qd\" -NoUpload'"},
};

TEST(WindowsCommandLine, HardCasesSplitBackUnchanged) {
    for (const auto& args : HARD_CASES) {
        const std::string joined = join_command_line(args);
        EXPECT_EQ(windows_split(joined), args) << "joined: " << joined;
    }
}

TEST(WindowsCommandLine, GeneratedCasesSplitBackUnchanged) {
    // Arguments built from the characters that matter to the quoting rules, so that
    // runs of backslashes meet quotes, blanks and the end of the argument in every order.
    static const std::vector<std::string> PIECES = {"a", " ", "\t", "\"", "\\", "\\\\", "'",
                                                    "\xC3\xA9", "\xC4\x90", "\xF0\x9F\x98\x80"};
    std::mt19937 random(20240506);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> args(1 + random() % 4);
        for (auto& arg : args) {
            const int length = static_cast<int>(random() % 7);
            for (int i = 0; i < length; ++i) arg += PIECES[random() % PIECES.size()];
        }
        const std::string joined = join_command_line(args);
        ASSERT_EQ(windows_split(joined), args) << "joined: " << joined;
    }
}

}  // namespace
