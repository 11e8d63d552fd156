// The whole collection against the powershell.exe stand-in: messages and folder lifecycle.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/json.h"
#include "pipeline/collect_steps.h"
#include "platform/process.h"

namespace inventory::collection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The user's temporary folder and the collector's folder both carry every character that
// PowerShell reads as a quote, a space and command syntax, so that each run also shows
// that the paths reach the collector unchanged.
class Collect : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing six X characters with a unique suffix and creates the
        // folder. The name carries an apostrophe, typographic single quotes, spaces and $(x); so
        // quoting is exercised on every run.
        std::string tmpl = (fs::temp_directory_path() /
                            "collect test Ann's \u2018a\u2019 \u201Ab\u201B $(x); XXXXXX")
                               .string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        temp_ = root_ / "Temp";
        fs::create_directories(temp_);
        fs::create_directories(root_ / "Lab's \u2019tools\u2019");
        collector_ = root_ / "Lab's \u2019tools\u2019" / "collect-device-inventory.ps1";
        // The collector path must exist as a file for a collection to start, but the collector is
        // never run here.
        std::ofstream(collector_) << "# stands for the collector script\n";

        // TMPDIR is pointed at temp_ so the collection's output folder appears there. The old
        // value is saved so TearDown can restore or unset it, leaving later tests unaffected.
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
        ::setenv("TMPDIR", temp_.c_str(), 1);
    }
    void TearDown() override {
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        fs::remove_all(root_);
    }

    CollectorRun run(const std::string& mode, std::chrono::milliseconds limit = 60s) const {
        // /usr/bin/env sets STANDIN_MODE in the child's environment and then starts
        // INVENTORY_STANDIN. The mode selects how that program behaves, and limit becomes the
        // run's time limit.
        return CollectorRun{collector_, {"/usr/bin/env", "STANDIN_MODE=" + mode, INVENTORY_STANDIN},
                            limit};
    }
    json::Value collect(const CollectorRun& r) {
        // Every log message the collection emits is appended to logged_ in order.
        return collect_with(r, [this](const std::string& m) { logged_.push_back(m); });
    }
    std::string failure(const CollectorRun& r) {
        // Returns the Error text, or (no failure) when the collection succeeds, so a test can
        // compare messages; exceptions of other types pass through.
        try {
            collect(r);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
    std::vector<fs::path> output_folders() const {
        std::vector<fs::path> found;
        // Any entry in temp_ whose name begins with OUTPUT_FOLDER_PREFIX counts, files and links
        // included, so a leftover of any kind shows.
        for (const auto& e : fs::directory_iterator(temp_)) {
            if (e.path().filename().string().starts_with(OUTPUT_FOLDER_PREFIX)) found.push_back(e.path());
        }
        return found;
    }

    fs::path root_, temp_, collector_;
    std::optional<std::string> old_tmpdir_;
    std::vector<std::string> logged_;
};

TEST_F(Collect, ReturnsTheStandInsInventoryAndRemovesTheFolder) {
    const json::Value doc = collect(run(""));
    ASSERT_TRUE(doc.is_object());
    ASSERT_NE(doc.find("CollectedAt"), nullptr);
    EXPECT_TRUE(doc.find("CollectedAt")->is_string());
    for (const char* section : {"Computer", "Bios", "OperatingSystem", "Processors", "Memory",
                                "Disks", "Volumes", "NetworkAdapters", "Graphics", "Monitors",
                                "Software", "Errors"}) {
        EXPECT_NE(doc.find(section), nullptr) << section;
    }
    // A successful run logs exactly one message, PROGRESS_MESSAGE, and the output folder is gone
    // afterwards.
    EXPECT_EQ(logged_, std::vector<std::string>{std::string(PROGRESS_MESSAGE)});
    EXPECT_TRUE(output_folders().empty());
}

TEST_F(Collect, MissingCollectorFailsBeforeAnyFolderLogOrProcess) {
    const fs::path missing = root_ / "app" / "collect-device-inventory.ps1";
    const fs::path marker = root_ / "started";
    // The head is a shell that would create the marker if any process ran. The missing collector
    // must fail with COLLECTOR_MISSING_PREFIX plus the path before any folder, message or process
    // exists.
    CollectorRun r{missing, {"/bin/sh", "-c", "touch '" + marker.string() + "'"}, 60s};
    EXPECT_EQ(failure(r), std::string(COLLECTOR_MISSING_PREFIX) + missing.string());
    EXPECT_TRUE(output_folders().empty());
    EXPECT_TRUE(logged_.empty());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Collect, FolderThatCannotBeCreatedFailsBeforeTheLog) {
    ::setenv("TMPDIR", (root_ / "no such folder").c_str(), 1);
    // TMPDIR now names a folder that does not exist, so the output folder cannot be made. The
    // message ends with the platform error and nothing has been logged, so the folder is made
    // before the log runs.
    EXPECT_TRUE(failure(run("")).ends_with(": No such file or directory"));
    EXPECT_TRUE(logged_.empty());
}

TEST_F(Collect, FailingLogPassesItsErrorAndRemovesTheFolder) {
    try {
        // The throwing log callback's exception comes out as the same std::runtime_error, not
        // wrapped in Error, and the folder is still removed.
        collect_with(run(""), [](const std::string&) { throw std::runtime_error("log broke"); });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "log broke");
    }
    EXPECT_TRUE(output_folders().empty());
}

TEST_F(Collect, ProgramThatCannotBeStartedGivesThePlatformErrorAndRemovesTheFolder) {
    // A one-element head replaces the whole program. The failure message is that program path, a
    // colon and the platform error.
    EXPECT_EQ(failure(CollectorRun{collector_, {"/nonexistent/powershell.exe"}, 60s}),
              "/nonexistent/powershell.exe: No such file or directory");
    EXPECT_TRUE(output_folders().empty());
}

// The captured streams travel through the real runner: CR LF becomes LF, invalid bytes
// become U+FFFD, and the chosen text is trimmed.
TEST_F(Collect, NonZeroExitStatusFailsWithTheChosenTextAndRemovesTheFolder) {
    struct Case {
        const char* mode;
        std::string message;
    };
    const Case cases[] = {
        {"refused",
         "Start-Process : This command cannot be run due to the error: The operation was "
         "canceled by the user.\nAt line:1 char:1\n+ Start-Process powershell.exe -Verb RunAs "
         "-Wait -WindowStyle Hidden -ArgumentList ..."},
        {"exit3-stderr", "first line\nsecond line\nthird line"},
        {"exit1-stdout", "stdout-only"},
        {"exit1-silent", std::string(COLLECTOR_FAILED_MESSAGE)},
        {"exit1-blank", ""},
        {"exit1-invalid", "bad \uFFFD byte"},
    };
    for (const auto& c : cases) {
        // Each mode must give its exact message and leave no folder, so every non-zero status
        // cleans up.
        EXPECT_EQ(failure(run(c.mode)), c.message) << c.mode;
        EXPECT_TRUE(output_folders().empty()) << c.mode;
    }
}

TEST_F(Collect, StatusZeroIsJudgedByTheOutputFilesAlone) {
    // With status zero the captured streams do not decide the result. Noisy output still succeeds,
    // the newest output file is read, a byte-order mark is dropped and any JSON kind passes. No
    // file gives NO_OUTPUT_MESSAGE, and unreadable content fails.
    EXPECT_TRUE(collect(run("noise")).is_object());
    EXPECT_EQ(collect(run("two-files")).find("Which"), nullptr) << "the older file was read";
    EXPECT_TRUE(collect(run("bom")).is_object());
    EXPECT_TRUE(collect(run("array")).is_array());
    EXPECT_EQ(failure(run("no-file")), NO_OUTPUT_MESSAGE);
    EXPECT_NE(failure(run("bad-json")), "(no failure)");
    // A UTF-16 file fails at offset 0, with the file path in front of the message.
    EXPECT_NE(failure(run("utf16")).find(": UTF-8 không hợp lệ tại byte thứ 0"), std::string::npos);
    EXPECT_TRUE(output_folders().empty());
}

// The elevated collector may still be writing, so the folder is left in place.
TEST_F(Collect, TimeOutEndsTheChildAndLeavesTheFolder) {
    // The one-second limit ends the hung child with ProcessTimeoutError, and exactly one output
    // folder remains.
    EXPECT_THROW(collect(run("hang", 1s)), platform::ProcessTimeoutError);
    EXPECT_EQ(output_folders().size(), 1u);
}

// A folder left by a time-out holds what the collector wrote; the next collection removes
// those older than a day, and only real folders of this program.
TEST_F(Collect, StartRemovesOutputFoldersOlderThanADay) {
    const auto now = fs::file_time_type::clock::now();
    const auto make_folder = [](const fs::path& folder, fs::file_time_type modified) {
        // Each folder gets its file first and its time last, since writing the file would
        // otherwise renew the folder's modification time.
        fs::create_directories(folder);
        std::ofstream(folder / "PC-01-inventory.json") << "{}";
        fs::last_write_time(folder, modified);
        return folder;
    };
    const std::string prefix(OUTPUT_FOLDER_PREFIX);
    // elsewhere lies outside temp_ and is reached only through links, so its surviving file shows
    // that removal never follows a link.
    const fs::path elsewhere = make_folder(root_ / "elsewhere", now - 48h);
    const fs::path old = make_folder(temp_ / (prefix + "old111"), now - 25h);
    fs::create_directory_symlink(elsewhere, old / "link-out");
    // Adding the link renewed old's modification time, so it is set back to 25 hours afterwards.
    fs::last_write_time(old, now - 25h);
    const fs::path young = make_folder(temp_ / (prefix + "young1"), now - 23h);
    const fs::path other = make_folder(temp_ / "other-collector-old222", now - 25h);
    const fs::path link = temp_ / (prefix + "link33");
    fs::create_directory_symlink(elsewhere, link);
    const fs::path file = temp_ / (prefix + "file44");
    std::ofstream(file) << "x";
    fs::last_write_time(file, now - 25h);

    // The cutoff falls between the 23-hour and 25-hour folders. Only old, a real folder with the
    // prefix, is removed; the other-named folder, the prefixed link and the prefixed plain file
    // all stay.
    EXPECT_TRUE(collect(run("")).is_object());

    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young / "PC-01-inventory.json"));
    EXPECT_TRUE(fs::exists(other / "PC-01-inventory.json"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(elsewhere / "PC-01-inventory.json")) << "a link was followed";
}

}  // namespace
}  // namespace inventory::collection
