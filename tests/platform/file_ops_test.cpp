// Durable file operations on the real file system; the same tests run on POSIX and, under
// Wine, on the Windows implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "common/error.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace inventory::platform {
namespace {

namespace fs = std::filesystem;

// A new folder in the user's temporary folder, removed with everything in it.
class Scratch {
public:
    // make_temp_folder supplies a fresh folder, so every test starts in an empty directory of its
    // own.
    Scratch() : path_(make_temp_folder("inventory-file-ops-test-")) {}
    // The destructor runs remove_tree even when a test fails midway, taking every file the test
    // made.
    ~Scratch() { remove_tree(path_); }
    // Copying is deleted, so the folder is removed exactly once.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // The operator takes const char*, so scratch / "a" / "b" continues as an fs::path after the
    // first step.
    fs::path operator/(const char* name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

    // The names directly inside, sorted.
    std::vector<std::string> names(const fs::path& folder) const {
        std::vector<std::string> out;
        // Only the file names are kept, so results compare with plain lists. They are sorted
        // because directory order is unspecified.
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

// The stream is binary, so the bytes are written without newline translation.
void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// error_of returns what() of an Error that f throws, or "(no error)" otherwise. A missing throw
// then fails the message checks instead of aborting the test.
template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(CreateFolders, MakesEveryMissingParentAndAcceptsAnExistingFolder) {
    Scratch scratch;
    const fs::path deep = scratch / "E" / "kiem ke" / "2026";
    create_folders(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    create_folders(deep);  // already there
    // The trailing separator gives an empty last path element, and the folder must still be
    // created.
    create_folders(scratch.path() / "trailing" / "");
    EXPECT_TRUE(fs::is_directory(scratch / "trailing"));

    put(scratch / "file", "x");
    // Both a path that is a file and a path below a file must fail. The message must start with
    // the path and ": " and go on with a description.
    for (const fs::path& bad : {scratch / "file", scratch.path() / "file" / "below"}) {
        const std::string message = error_of([&] { create_folders(bad); });
        EXPECT_TRUE(message.starts_with(path_text(bad) + ": ")) << message;
        EXPECT_GT(message.size(), path_text(bad).size() + 2) << message;
    }
}

TEST(WriteNewFile, WritesTheWholeFileUnderItsNameAndNothingElse) {
    Scratch scratch;
    const fs::path target = scratch / "PC01.inventory-submission.json";
    // The body is over 300000 bytes, well beyond a single small write.
    const std::string body = "{\"unitName\": \"X\\u00e3\"}" + std::string(300000, ' ');
    ASSERT_TRUE(write_new_file(target, body));
    EXPECT_EQ(bytes_of(target), body);
    // Only the target name is present afterwards, so no temporary file is left beside it.
    EXPECT_EQ(scratch.names(scratch.path()), std::vector<std::string>{"PC01.inventory-submission.json"});

    // Never over an existing entry: the first file stays as it was.
    EXPECT_FALSE(write_new_file(target, "other"));
    EXPECT_EQ(bytes_of(target), body);
    fs::create_directory(scratch / "folder.json");
    // A directory under the target name also counts as an existing entry.
    EXPECT_FALSE(write_new_file(scratch / "folder.json", "other"));
    EXPECT_EQ(scratch.names(scratch.path()),
              (std::vector<std::string>{"PC01.inventory-submission.json", "folder.json"}));

    // Zero bytes still produce a file.
    ASSERT_TRUE(write_new_file(scratch / "empty", ""));
    EXPECT_EQ(bytes_of(scratch / "empty"), "");
}

TEST(WriteNewFile, AFailureLeavesNothingBehind) {
    Scratch scratch;
    const fs::path target = scratch.path() / "missing" / "a.json";
    const std::string message = error_of([&] { write_new_file(target, "{}"); });
    EXPECT_TRUE(message.starts_with(path_text(target) + ": ")) << message;
    // The failure leaves scratch empty, and the missing parent folder is not created.
    EXPECT_TRUE(scratch.names(scratch.path()).empty());
}

#ifndef _WIN32
// A disk that fills up in the middle of the file: a file-size limit makes the write fail the
// same way (EFBIG instead of ENOSPC) without a small file system to fill.
TEST(WriteNewFile, ADiskFullMidwayLeavesNeitherTheFileNorItsTemporary) {
    Scratch scratch;
    const fs::path target = scratch / "big.json";
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, writing past the limit fails with EFBIG instead of ending the test
    // process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A limit of 64 KiB against a body of 1 MiB (1 << 20) makes the write fail partway through.
    small.rlim_cur = rlim_t{64} * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = error_of([&] { write_new_file(target, std::string(1 << 20, 'x')); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Both the size limit and the SIGXFSZ handler are restored before the checks, so a failing
    // expectation leaves no limit on later tests.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message, path_text(target) + ": File too large");
    EXPECT_TRUE(scratch.names(scratch.path()).empty());
}
#endif

TEST(MoveFile, MovesIntoAnotherFolderButNeverOverAFile) {
    Scratch scratch;
    create_folders(scratch / "sent");
    put(scratch / "a.json", "first");
    put(scratch / "b.json", "second");
    ASSERT_TRUE(move_file(scratch / "a.json", scratch.path() / "sent" / "a.json"));
    EXPECT_EQ(bytes_of(scratch.path() / "sent" / "a.json"), "first");
    EXPECT_FALSE(fs::exists(scratch / "a.json"));

    // Moving onto an existing file returns false and leaves both files unchanged.
    EXPECT_FALSE(move_file(scratch / "b.json", scratch.path() / "sent" / "a.json"));
    EXPECT_EQ(bytes_of(scratch / "b.json"), "second");
    EXPECT_EQ(bytes_of(scratch.path() / "sent" / "a.json"), "first");

    const fs::path gone = scratch / "gone.json";
    const std::string message = error_of([&] { move_file(gone, scratch.path() / "sent" / "gone.json"); });
    EXPECT_TRUE(message.starts_with(path_text(gone) + ": ")) << message;
}

TEST(ListFilesOldestFirst, OrdersByModificationThenNameAndLeavesFoldersOut) {
    Scratch scratch;
    // The base time lies a day in the past, so none of the times set below is in the future.
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
    const auto at = [&](const char* name, int seconds) {
        put(scratch / name, "{}");
        fs::last_write_time(scratch / name, base + std::chrono::seconds(seconds));
    };
    at("c.inventory-submission.json", 30);
    at("b.inventory-submission.json", 10);
    at("a.inventory-submission.json", 20);
    at("z.inventory-submission.json", 10);  // same time as b: after it by name
    at("notes.txt", 0);
    // A name with a suffix after the pattern does not match, even though it starts like a
    // submission.
    at("a.inventory-submission.json.123.partial", 0);
    fs::create_directory(scratch / "sent");
    // A directory whose name matches the pattern is still left out of the list.
    fs::create_directory(scratch / "dir.inventory-submission.json");

    std::vector<std::string> names;
    for (const fs::path& p : list_files_oldest_first(scratch.path(), "*.inventory-submission.json")) {
        EXPECT_EQ(p.parent_path(), scratch.path());
        names.push_back(p.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b.inventory-submission.json", "z.inventory-submission.json",
                                               "a.inventory-submission.json", "c.inventory-submission.json"}));
    // A folder with no files gives an empty list, even with the pattern "*".
    EXPECT_TRUE(list_files_oldest_first(scratch / "sent", "*").empty());
}

TEST(ListFilesOldestFirst, AFolderThatCannotBeListedIsAnError) {
    Scratch scratch;
    put(scratch / "file", "x");
    // Both a missing folder and a plain file throw, with the path at the start of the message.
    for (const fs::path& bad : {scratch / "missing", scratch / "file"}) {
        const std::string message = error_of([&] { list_files_oldest_first(bad, "*"); });
        EXPECT_TRUE(message.starts_with(path_text(bad) + ": ")) << message;
    }
}

}  // namespace
}  // namespace inventory::platform
