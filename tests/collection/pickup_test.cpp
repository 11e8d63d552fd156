// Picking up the output file: choosing it in the folder and reading it as JSON.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/json.h"
#include "pipeline/collect_steps.h"
#include "platform/fs.h"

namespace inventory::collection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PickUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name combines the process id and the test name, so separate runs and
        // different tests never share a folder; leftovers from an earlier run are removed first.
        dir_ = fs::temp_directory_path() / ("pickup-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const fs::path& name, const std::string& bytes,
                   fs::file_time_type when = base_time()) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        // Each file's modification time is set explicitly, so the choice of the newest file rests
        // on the given times and not on when the file was written.
        fs::last_write_time(p, when);
        return p;
    }
    static fs::file_time_type base_time() {
        // The value is computed once and kept, so every file and every test in the process
        // measures from the same instant an hour back.
        static const auto t = fs::file_time_type::clock::now() - 1h;
        return t;
    }
    std::string failure() {
        try {
            pick_up(dir_);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }

    fs::path dir_;
};

TEST_F(PickUp, NewestFileIsReadWhateverTheListingOrder) {
    // Both orders of times are tried, rewriting the same two files, so the newer file must win
    // whichever comes first in the listing.
    for (const bool first_is_newer : {false, true}) {
        write("a-inventory.json", R"({"n": "a"})", base_time() + (first_is_newer ? 10s : 0s));
        write("b-inventory.json", R"({"n": "b"})", base_time() + (first_is_newer ? 0s : 10s));
        EXPECT_EQ(pick_up(dir_), json::parse(first_is_newer ? R"({"n": "a"})" : R"({"n": "b"})"));
    }
}

TEST_F(PickUp, EqualTimesKeepTheListingOrder) {
    for (const char* name : {"x-inventory.json", "y-inventory.json", "z-inventory.json"}) {
        write(name, std::string(R"({"name": ")") + name + "\"}");
    }
    // With equal times the pick must be the first file in list_matching's order, which each file's
    // name member identifies.
    const auto listed = platform::list_matching(dir_, OUTPUT_FILE_PATTERN);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(pick_up(dir_).find("name")->as_string(), listed.front().path.filename().string());
}

TEST_F(PickUp, OnlyMatchingNamesDirectlyInsideCount) {
    // The name with nothing before -inventory.json still matches OUTPUT_FILE_PATTERN, so it is
    // read even though every newer file is older than nothing else and is excluded.
    write("-inventory.json", R"({"n": "bare ending"})");
    // Newer, but each fails the pattern or lies in a sub-folder.
    write("inventory.json", "{}", base_time() + 1s);
    write("pc_inventory.json", "{}", base_time() + 1s);
    write("pc-inventory.json.bak", "{}", base_time() + 1s);
    write("pc-inventory.jsonx", "{}", base_time() + 1s);
    fs::create_directory(dir_ / "sub");
    write(fs::path("sub") / "pc-inventory.json", "{}", base_time() + 1s);
    fs::last_write_time(dir_ / "sub", base_time() - 1s);
    EXPECT_EQ(pick_up(dir_), json::parse(R"({"n": "bare ending"})"));
}

TEST_F(PickUp, NoOutputFileOrNoFolderGivesTheRefusalMessage) {
    write("inventory.json", "{}");
    // A folder with no matching file and a folder that does not exist both give NO_OUTPUT_MESSAGE.
    EXPECT_EQ(failure(), NO_OUTPUT_MESSAGE);
    fs::remove_all(dir_);
    EXPECT_EQ(failure(), NO_OUTPUT_MESSAGE);
}

TEST_F(PickUp, OnlyTheChosenFileIsRead) {
    write("new-inventory.json", R"({"ok": true})", base_time() + 1s);
    // The older file is never parsed, so its invalid content raises nothing.
    write("old-inventory.json", "not JSON at all");
    EXPECT_EQ(pick_up(dir_), json::parse(R"({"ok": true})"));
}

TEST_F(PickUp, ByteOrderMarkIsDropped) {
    const std::string text = "{\"T\\u00ean\": \"M\u00E1y 01\"}";
    // The three-byte mark is removed before parsing, so the result equals a plain parse of the
    // remaining text.
    write("pc-inventory.json", "\xEF\xBB\xBF" + text);
    EXPECT_EQ(pick_up(dir_), json::parse(text));
}

TEST_F(PickUp, Utf16FileFailsAsNotUtf8) {
    const fs::path p = write("pc-inventory.json", std::string("\xFF\xFE{\0}\0", 6));
    // UTF-16 text fails at byte 0, and the message is the file path, a colon and the reader's
    // invalid-UTF-8 text.
    EXPECT_EQ(failure(), p.string() + ": UTF-8 không hợp lệ tại byte thứ 0");
}

TEST_F(PickUp, InvalidBytesAfterAByteOrderMarkAreCountedFromTheFileStart) {
    const fs::path p = write("pc-inventory.json", "\xEF\xBB\xBF{\"a\": \"\xC3\"}");
    // The offset counts the mark: 3 bytes of mark plus 7 for {"a": " put the lone lead byte at 10,
    // not 7.
    EXPECT_EQ(failure(), p.string() + ": UTF-8 không hợp lệ tại byte thứ 10");
}

TEST_F(PickUp, MalformedJsonFailsWithTheReadersOwnMessage) {
    const std::string text = "{\"CollectedAt\": \"2025-01-01T00:00:00Z\",\n  \"Disks\": [1, 2,]}";
    write("pc-inventory.json", text);
    std::string reader_message;
    try {
        json::parse(text);
    } catch (const Error& e) {
        reader_message = e.what();
    }
    ASSERT_FALSE(reader_message.empty());
    // A JSON syntax error gives exactly json::parse's message for the same text, with no path in
    // front, unlike the UTF-8 failures.
    EXPECT_EQ(failure(), reader_message);
}

TEST_F(PickUp, DocumentPassesUnchangedWhateverItsKind) {
    const std::string array = R"([{"Name": "PC01"}, 2, "three"])";
    write("pc-inventory.json", array);
    EXPECT_EQ(pick_up(dir_), json::parse(array));
}

TEST_F(PickUp, MemberOrderAndHugeWholeNumbersAreKeptExactly) {
    const std::string text =
        R"({"Zeta": 1, "Alpha": 18446744073709551616123, "Mid": -99999999999999999999, "F": 0.5})";
    write("pc-inventory.json", text);
    const json::Value doc = pick_up(dir_);
    EXPECT_EQ(json::write_compact(doc), text);
    // Alpha has 23 digits, beyond any 64-bit integer, and is kept as its digit string.
    // write_compact reproduces this text byte for byte, so member order and spacing survive too.
    EXPECT_EQ(doc.find("Alpha")->as_integer().digits, "18446744073709551616123");
}

}  // namespace
}  // namespace inventory::collection
