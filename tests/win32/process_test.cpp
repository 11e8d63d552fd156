// The Windows process runner and the whole collection, with the stand-in powershell.exe.
#include <gtest/gtest.h>

#include "pipeline/collect.h"
#include "pipeline/collect_steps.h"
#include "platform/powershell.h"
#include "platform/process.h"
#include "win32_test_support.h"

namespace {

using namespace inventory;
using namespace inventory::wintest;
using namespace std::chrono_literals;
using platform::run_process;

// Paths compared as Windows compares them.
std::wstring lowered(std::wstring text) {
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Each test points the stand-in's record at its own scratch folder.
class ProcessRunner : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path record_path = scratch / "record.json";
    EnvOverride record_variable{RECORD_VARIABLE, platform::path_text(record_path)};

    json::Value record() const { return read_record(record_path); }
};

TEST_F(ProcessRunner, CollectorCommandReachesPowerShellAsFourArguments) {
    const auto argv = collection::command_vector(collection::command_text(collection::inner_arguments(
        "C:\\Apps\\Device Audit\\collect-device-inventory.ps1",
        "D:\\Lab's Temp\\inventory-collector-k2x9m4qd")));
    const std::string expected_line =
        "powershell.exe -NoProfile -Command \"Start-Process powershell.exe -Verb RunAs -Wait "
        "-WindowStyle Hidden -ArgumentList '-NoProfile -ExecutionPolicy Bypass -File "
        "\\\"C:\\Apps\\Device Audit\\collect-device-inventory.ps1\\\" -OutputDir \\\"D:\\Lab''s "
        "Temp\\inventory-collector-k2x9m4qd\\\" -NoUpload'\"";
    ASSERT_EQ(expected_line.size(), 283u);

    const auto result = run_process(argv, 60s);

    const json::Value rec = record();
    EXPECT_EQ(rec.find("command_line")->as_string(), expected_line);
    EXPECT_EQ(texts(*rec.find("argv")), argv);
    EXPECT_EQ(texts(*rec.find("arguments")), std::vector<std::string>(argv.begin() + 1, argv.end()));
    EXPECT_FALSE(rec.find("console_window")->as_bool()) << "started without CREATE_NO_WINDOW";
    // The stand-in found the command well-formed; only the collector is missing here.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "The file C:\\Apps\\Device Audit\\collect-device-inventory.ps1 does not exist.\n");
}

TEST_F(ProcessRunner, HardArgumentsArriveUnchanged) {
    const std::vector<std::string> argv = {
        "powershell.exe", "--record", "", "a b", "a b\\", "x\"y", "\\\\\"", "it's",
        "Xã Tân Phú", "Nguyễn Văn A", "\xF0\x9F\x98\x80", "lone \xED\xA0\x80 surrogate", "\t"};
    const auto result = run_process(argv, 60s);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(texts(*record().find("argv")), argv);
    EXPECT_EQ(texts(*record().find("arguments")),
              std::vector<std::string>(argv.begin() + 1, argv.end()));
}

TEST_F(ProcessRunner, BothStreamsAreReadTogether) {
    // More than any pipe buffer on standard error before anything on standard output:
    // a runner that read one stream to its end first would wait for ever.
    const std::size_t size = 4 << 20;
    const auto result = run_process({"powershell.exe", "--flood", std::to_string(size)}, 120s);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, std::string(size, 'e'));
    EXPECT_EQ(result.out, std::string(size, 'o'));
}

TEST_F(ProcessRunner, ExitStatusAndDecodedStreams) {
    const auto result = run_process({"powershell.exe", "--fail"}, 60s);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.err, "line one\nline two\n");
    EXPECT_EQ(result.out, "one word\n");
}

// Windows PowerShell's own messages arrive in the OEM code page. Each case is text that
// its code page writes as bytes that are not UTF-8 (Vietnamese in code page 1258 keeps
// tone marks as combining characters, which is how they come back).
TEST_F(ProcessRunner, OutputThatIsNotUtf8IsReadInTheOemCodePage) {
    struct Case {
        UINT code_page;
        std::string text;
    };
    const Case cases[] = {
        {437, "Accès refusé: « ü » ½"},
        {850, "Accès refusé: « ü » Ø"},
        {1258, "Kh\u00F4ng ti\u0300m th\u00E2\u0301y \u0111\u01B0\u01A1\u0300ng d\u00E2\u0303n"},
    };
    const UINT oem = ::GetOEMCP();
    const Case* chosen = nullptr;
    for (const Case& c : cases) {
        if (c.code_page == oem) chosen = &c;
    }
    if (chosen == nullptr) GTEST_SKIP() << "no case for OEM code page " << oem;

    const auto result = run_process({"powershell.exe", "--oem", chosen->text}, 60s);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, chosen->text + "\n");
}

// The client may be started by a deployment tool that hands it a pipe as standard input
// and never closes it; the child reads the null device instead and ends at once.
TEST_F(ProcessRunner, ChildReadsTheNullDeviceWhileOurInputStaysOpen) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    platform::win32::UniqueHandle keep_read(read_end), keep_write(write_end);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(write_end, "typed ahead\r\n", 13, &written, nullptr));
    const HANDLE own_input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::SetStdHandle(STD_INPUT_HANDLE, read_end);
    try {
        const auto result = run_process({"powershell.exe", "--read-input"}, 20s);
        ::SetStdHandle(STD_INPUT_HANDLE, own_input);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(record().find("input_bytes")->as_integer().digits, "0");
    } catch (...) {
        ::SetStdHandle(STD_INPUT_HANDLE, own_input);
        throw;
    }
}

TEST_F(ProcessRunner, OutputWrittenByTheProgramIsPlainUtf8) {
    const auto result = run_process({"powershell.exe", "--echo", "Xã Tân Phú: \"Đà Nẵng\"\n"}, 60s);
    EXPECT_EQ(result.out, "Xã Tân Phú: \"Đà Nẵng\"\n");
}

TEST_F(ProcessRunner, ProgramThatCannotStartNamesItselfAndTheSystemReason) {
    try {
        run_process({"inventory-no-such-program.exe", "x"}, 10s);
        FAIL() << "no error";
    } catch (const platform::ProcessTimeoutError&) {
        FAIL() << "reported as a time-out";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("inventory-no-such-program.exe: ")) << message;
        EXPECT_GT(message.size(), std::string("inventory-no-such-program.exe: ").size());
    }
}

TEST_F(ProcessRunner, TimeLimitEndsTheChild) {
    try {
        run_process({"powershell.exe", "--sleep-ms", "120000"}, 5s);
        FAIL() << "no time-out";
    } catch (const platform::ProcessTimeoutError& e) {
        EXPECT_STREQ(e.what(), "powershell.exe không kết thúc trong vòng 5 giây nên đã bị dừng.");
    }
    const auto pid = static_cast<DWORD>(std::stoul(record().find("pid")->as_integer().digits));
    EXPECT_FALSE(process_running(pid));
}

TEST_F(ProcessRunner, TimeLimitEndsOnlyThatChildEvenWhenAGrandchildHoldsThePipes) {
    EXPECT_THROW(run_process({"powershell.exe", "--spawn-sleeper"}, 5s),
                 platform::ProcessTimeoutError);
    const json::Value rec = record();
    const auto pid = static_cast<DWORD>(std::stoul(rec.find("pid")->as_integer().digits));
    ASSERT_NE(rec.find("grandchild"), nullptr) << "the sleeper did not start in time";
    const auto grandchild = static_cast<DWORD>(std::stoul(rec.find("grandchild")->as_integer().digits));
    EXPECT_FALSE(process_running(pid));
    EXPECT_TRUE(process_running(grandchild));
    platform::win32::UniqueHandle sleeper(::OpenProcess(PROCESS_TERMINATE, FALSE, grandchild));
    if (sleeper) ::TerminateProcess(sleeper.get(), 0);
}

// The whole collection on Windows: temporary folder under a TMP whose path holds an
// apostrophe and a space, PowerShell found by the program search, the output file
// named in capitals, the folder removed afterwards.
TEST_F(ProcessRunner, CollectionRunsThroughPowerShellAndPicksUpTheOutput) {
    const fs::path collector = scratch / "Device Audit" / "collect-device-inventory.ps1";
    fs::create_directories(collector.parent_path());
    write_bytes(collector, "# collector\r\n");
    const fs::path temp = scratch / "Lab's Temp";
    fs::create_directory(temp);
    EnvOverride tmp("TMP", platform::path_text(temp));
    EnvOverride temp_variable("TEMP", platform::path_text(temp));

    collection::CollectorRun run;
    run.collector = collector;
    run.time_limit = 60s;
    std::vector<std::string> logged;
    const json::Value document =
        collection::collect_with(run, [&](const std::string& m) { logged.push_back(m); });

    EXPECT_EQ(logged, std::vector<std::string>{std::string(collection::PROGRESS_MESSAGE)});
    EXPECT_EQ(document.find("Collector")->as_string(), platform::path_text(collector));
    EXPECT_EQ(document.find("CollectedAt")->as_string(), "2024-05-06T07:08:09");
    const std::string output_dir = record().find("output_dir")->as_string();
    EXPECT_TRUE(output_dir.starts_with(platform::path_text(temp) + "\\inventory-collector-"))
        << output_dir;
    EXPECT_FALSE(platform::exists(u8path(output_dir)));
}

// The collection as the client runs it starts the system folder's powershell.exe, in the
// system folder, even with a powershell.exe beside the executable and in the current
// folder. Under Wine only: the test puts the stand-in into the system folder.
TEST_F(ProcessRunner, CollectionStartsOnlyTheSystemFoldersPowerShell) {
    if (!under_wine()) GTEST_SKIP() << "would replace the system's powershell.exe";
    const platform::ProcessStart genuine = platform::system_powershell();
    const fs::path beside = platform::executable_path().parent_path();
    fs::create_directories(genuine.program.parent_path());
    fs::copy_file(beside / L"powershell.exe", genuine.program, fs::copy_options::overwrite_existing);
    fs::copy_file(beside / L"powershell.exe", scratch / "powershell.exe");
    const fs::path collector = beside / u8path(collection::COLLECTOR_NAME);
    write_bytes(collector, "# collector\r\n");
    const fs::path own_folder = fs::current_path();
    fs::current_path(scratch.path());

    json::Value document;
    try {
        document = collect_inventory({});
    } catch (...) {
        fs::current_path(own_folder);
        fs::remove(collector);
        throw;
    }
    fs::current_path(own_folder);
    fs::remove(collector);

    const json::Value rec = record();
    EXPECT_EQ(lowered(to_wide(rec.find("executable")->as_string())), lowered(genuine.program));
    EXPECT_EQ(lowered(to_wide(rec.find("working_folder")->as_string())),
              lowered(genuine.working_folder));
    EXPECT_TRUE(rec.find("command_line")->as_string().starts_with(
        "powershell.exe -NoProfile -Command \"Start-Process powershell.exe -Verb RunAs "));
    EXPECT_EQ(document.find("Collector")->as_string(), platform::path_text(collector));
}

}  // namespace
