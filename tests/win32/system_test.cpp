// Windows process-level facts: environment, executable, DPI, rights, output, relaunch.
#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"
#include "win32_test_support.h"

namespace {

using namespace inventory;
using namespace inventory::wintest;
using namespace std::chrono_literals;

// Names are asked for in a case different from the one they were set in; an empty value must stay
// distinct from an absent variable.
TEST(Environment, NamesMatchWithoutRegardToCase) {
    EnvOverride key("Tambril_Api_Key_Test", std::string("khóa bí mật"));
    EnvOverride empty("INVENTORY_EMPTY_TEST", std::string());
    EnvOverride absent("INVENTORY_ABSENT_TEST", std::nullopt);
    // 5000 ASCII bytes followed by a three-byte UTF-8 letter, so the whole value must come back
    // with its non-ASCII tail intact.
    EnvOverride long_value("INVENTORY_LONG_TEST", std::string(5000, 'x') + "ệ");

    EXPECT_EQ(platform::get_env("TAMBRIL_API_KEY_TEST"), "khóa bí mật");
    EXPECT_EQ(platform::get_env("tambril_api_key_test"), "khóa bí mật");
    EXPECT_EQ(platform::get_env("INVENTORY_EMPTY_TEST"), std::string());
    EXPECT_EQ(platform::get_env("INVENTORY_ABSENT_TEST"), std::nullopt);
    EXPECT_EQ(platform::get_env("INVENTORY_LONG_TEST"), std::string(5000, 'x') + "ệ");
    // An empty name is treated as absent, not as an empty value.
    EXPECT_EQ(platform::get_env(""), std::nullopt);
}

TEST(Executable, AbsolutePathOfThisProgram) {
    const fs::path self = platform::executable_path();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), fs::path(L"test_win32.exe"));
    // The path must come back without the "\\?\" long-path prefix.
    EXPECT_FALSE(platform::path_text(self).starts_with("\\\\?\\"));
    EXPECT_TRUE(platform::exists(self));
}

TEST(Executable, LinkToTheProgramIsResolved) {
    if (under_wine()) GTEST_SKIP() << "Wine cannot start a program through a symbolic link";
    ScratchFolder scratch;
    const fs::path standin = platform::executable_path().parent_path() / L"powershell.exe";
    const fs::path link = scratch / "linked-powershell.exe";
    // Link creation can be refused to an account without the right, so that case is a skip rather
    // than a failure.
    if (!::CreateSymbolicLinkW(link.c_str(), standin.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "this account cannot create symbolic links";
    }
    EnvOverride record(RECORD_VARIABLE, platform::path_text(scratch / "record.json"));
    platform::run_process({platform::path_text(link), "--record"}, 60s);
    const std::string seen = read_record(scratch / "record.json").find("executable")->as_string();
    // Compared ordinally with case ignored (TRUE), as Windows compares paths.
    EXPECT_TRUE(::CompareStringOrdinal(to_wide(seen).c_str(), -1, standin.c_str(), -1, TRUE) ==
                CSTR_EQUAL)
        << seen;
}

TEST(Dpi, SystemAwareUnlessAlreadySet) {
    using GetAwareness = HRESULT(WINAPI*)(HANDLE, int*);
    // Looked up at run time in shcore.dll; the test cannot go on without it.
    const auto get = platform::win32::system_function<GetAwareness>(L"shcore.dll",
                                                                   "GetProcessDpiAwareness");
    ASSERT_NE(get, nullptr);
    int before = -1, after = -1;
    // A null handle asks about the current process.
    ASSERT_EQ(get(nullptr, &before), S_OK);
    platform::declare_dpi_aware();
    platform::declare_dpi_aware();  // now set: the refusal is ignored, nothing else is tried
    ASSERT_EQ(get(nullptr, &after), S_OK);
    // An unaware process becomes system aware (1); an awareness set earlier (by a
    // manifest, or by Wine, which starts programs per-monitor aware) stays as it was.
    EXPECT_EQ(after, before == 0 ? 1 : before);
}

// Holds whether or not the test runs elevated, since is_admin must agree with the token's own
// TokenElevation flag either way.
TEST(Rights, AdminMeansAnElevatedToken) {
    platform::win32::UniqueHandle token;
    HANDLE raw = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
    token.reset(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size));
    EXPECT_EQ(platform::is_admin(), elevation.TokenIsElevated != 0);
}

// Swaps a standard handle for one test.
class StdHandleOverride {
public:
    // Keeps the handle in place at construction and puts it back in the destructor; copying is
    // deleted so the restore happens once.
    StdHandleOverride(DWORD which, HANDLE h) : which_(which), old_(::GetStdHandle(which)) {
        ::SetStdHandle(which, h);
    }
    ~StdHandleOverride() { ::SetStdHandle(which_, old_); }
    StdHandleOverride(const StdHandleOverride&) = delete;
    StdHandleOverride& operator=(const StdHandleOverride&) = delete;

private:
    DWORD which_;
    HANDLE old_;
};

// The bytes hold CR LF, a bare LF and 0xFF, which is not valid UTF-8; each must reach a pipe as
// written, on both output and error.
TEST(Output, PipesAndFilesReceiveTheBytesUnchanged) {
    const std::string bytes = "Đang gửi dữ liệu về server...\r\n\n\xFF?\n";
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE read = nullptr, write = nullptr;
        // A 65536-byte pipe buffer holds the whole text, so the write finishes with nobody reading
        // yet.
        ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 1 << 16));
        platform::win32::UniqueHandle read_end(read), write_end(write);
        {
            StdHandleOverride swap(which, write_end.get());
            (which == STD_OUTPUT_HANDLE ? platform::write_stdout : platform::write_stderr)(bytes);
        }
        // With the write end closed, the single ReadFile returns what was written instead of
        // waiting for more.
        write_end.reset();
        // Sixteen bytes of room beyond the expected size, so extra output shows as a mismatch
        // rather than being cut off.
        std::string got(bytes.size() + 16, '\0');
        DWORD n = 0;
        ASSERT_TRUE(::ReadFile(read_end.get(), got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
        got.resize(n);
        EXPECT_EQ(got, bytes);
    }
}

// Gives a fresh text-mode screen buffer, which needs a console attached to the process.
HANDLE new_screen_buffer() {
    return ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
}

// Needs a usable console: under Wine one exists only on a terminal, so CTest runs this
// test once more on a pseudo-terminal with INVENTORY_REQUIRE_CONSOLE set.
TEST(Output, ConsoleShowsTheTextWhateverItsCodePage) {
    platform::win32::UniqueHandle screen(new_screen_buffer());
    // Without a console, one is allocated and the buffer is tried again.
    if (!screen && ::AllocConsole()) screen.reset(new_screen_buffer());
    if (!screen) {
        if (platform::get_env("INVENTORY_REQUIRE_CONSOLE")) FAIL() << "no usable console";
        GTEST_SKIP() << "no usable console here";
    }
    // The code page is put back before the screen is read, so only the write runs under 437.
    const UINT old_code_page = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(437);  // a code page without Vietnamese letters
    {
        StdHandleOverride swap(STD_OUTPUT_HANDLE, screen.get());
        platform::write_stdout("Xã Tân Phú – Đà Nẵng\n");
    }
    ::SetConsoleOutputCP(old_code_page);
    // The en dash and the Vietnamese letters cannot be written in code page 437, so seeing them
    // proves the text did not pass through that code page.
    const std::wstring expected = L"X\u00E3 T\u00E2n Ph\u00FA \u2013 \u0110\u00E0 N\u1EB5ng";
    std::wstring shown(expected.size(), L'\0');
    DWORD n = 0;
    // Reads from the top-left of the fresh buffer; n comes back smaller if fewer characters were
    // shown.
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen.get(), shown.data(),
                                              static_cast<DWORD>(shown.size()), COORD{0, 0}, &n));
    shown.resize(n);
    EXPECT_EQ(from_wide(shown), from_wide(expected));
}

// Run only as the relaunched copy of this program (see the next test): writes the
// arguments it was started with, as the program reads them, to the file named first.
TEST(Relaunch, DISABLED_RecordArguments) {
    // The arguments exclude the program name: the filter flag, the disabled-tests flag, the target
    // file, then the arguments under test.
    const auto args = platform::command_line_arguments(0, nullptr);
    ASSERT_GE(args.size(), 3u);
    json::Array rest;
    for (std::size_t i = 3; i < args.size(); ++i) rest.emplace_back(args[i]);
    const fs::path target = u8path(args[2]);
    fs::path partial = target;
    partial += L".partial";
    // Written beside the target and moved in one step, so the polling test never reads half a
    // file.
    write_bytes(partial, record_text(json::Value(std::move(rest))));
    ::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

TEST(Relaunch, StartsThisProgramAgainWithItsArguments) {
    if (!under_wine()) {
        GTEST_SKIP() << "on Windows this brings up the elevation prompt; check it by hand";
    }
    ScratchFolder scratch;
    const fs::path target = scratch / "relaunched.json";
    // Spaces, a trailing backslash, an embedded quote and an empty argument, each of which quoting
    // must keep intact.
    const std::vector<std::string> hard = {"--cli-submit", "--unit", "Xã Tân Phú", "a b\\",
                                           "x\"y", ""};
    std::vector<std::string> args = {"--gtest_filter=Relaunch.DISABLED_RecordArguments",
                                     "--gtest_also_run_disabled_tests", platform::path_text(target)};
    args.insert(args.end(), hard.begin(), hard.end());
    ASSERT_TRUE(platform::relaunch_as_admin(args));
    // Polls for at most 600 × 100 ms, about a minute, for the relaunched copy to write its file.
    for (int i = 0; i < 600 && !platform::exists(target); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(platform::exists(target)) << "the relaunched program wrote nothing";
    // Only the arguments after the target are recorded, so they must equal the hard list exactly.
    EXPECT_EQ(texts(read_record(target)), hard);
}

}  // namespace
