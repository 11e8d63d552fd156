// Windows file-system facilities: temporary folders, pattern listing, times, reading, removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/file_ops.h"
#include "win32_test_support.h"

namespace {

using namespace inventory;
using namespace inventory::wintest;
using platform::path_text;

// GetTempPathW resolves TMP as the system does. The returned length leaves out the terminating
// null but keeps the trailing backslash.
std::wstring temp_path() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, n);
}

TEST(TempFolder, NewEmptyFolderDirectlyInTheUsersTemporaryFolder) {
    ScratchFolder scratch;
    const fs::path temp = scratch / "Lab's Temp";
    fs::create_directory(temp);
    EnvOverride tmp("TMP", path_text(temp));
    // Confirms that Windows honours the TMP override. Otherwise the folders below would be made
    // somewhere else, and the prefix checks would not test make_temp_folder against this folder.
    ASSERT_EQ(temp_path(), temp.native() + L"\\");

    // Two calls with the same prefix must give two different new folders.
    const fs::path first = platform::make_temp_folder("inventory-collector-");
    const fs::path second = platform::make_temp_folder("inventory-collector-");
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        const std::string text = path_text(folder);
        // Each folder is the temp path, a backslash, the prefix and at least one more character.
        // It uses backslashes only, has no trailing separator, exists, and is empty.
        EXPECT_TRUE(text.starts_with(path_text(temp) + "\\inventory-collector-")) << text;
        EXPECT_GT(text.size(), (path_text(temp) + "\\inventory-collector-").size());
        EXPECT_EQ(text.find('/'), std::string::npos);
        EXPECT_NE(text.back(), '\\');
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// The output folders of earlier runs: real folders named with the prefix in any letter case,
// each with its own modification time.
TEST(TempFolder, OwnFoldersByPrefixWithTheirTimes) {
    ScratchFolder scratch;
    const fs::path temp = scratch / "Temp";
    fs::create_directory(temp);
    EnvOverride tmp("TMP", path_text(temp));
    // Only the two folders match. "other-c3" lacks the prefix, and "inventory-collector-file" is a
    // file, not a folder.
    fs::create_directory(temp / "inventory-collector-a1");
    fs::create_directory(temp / "INVENTORY-COLLECTOR-b2");
    fs::create_directory(temp / "other-c3");
    write_bytes(temp / "inventory-collector-file", "x");

    std::set<std::string> names;
    for (const auto& entry : platform::own_temp_folders("inventory-collector-")) {
        names.insert(path_text(entry.path.filename()));
        // The age is compared as an absolute value, so a clock slightly behind the file time still
        // passes.
        const auto age = fs::file_time_type::clock::now() - entry.modified;
        EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5)) << path_text(entry.path);
    }
    EXPECT_EQ(names, (std::set<std::string>{"INVENTORY-COLLECTOR-b2", "inventory-collector-a1"}));
}

TEST(TempFolder, FailureNamesTheFolderAndTheSystemReason) {
    ScratchFolder scratch;
    // TMP names a folder that does not exist. The error must start with the folder it tried to
    // make and carry ": " before the system's reason.
    EnvOverride tmp("TMP", path_text(scratch / "missing"));
    try {
        platform::make_temp_folder("inventory-collector-");
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with(path_text(scratch / "missing") + "\\inventory-collector-"))
            << message;
        EXPECT_NE(message.find(": "), std::string::npos);
    }
}

TEST(NameMatching, LettersCompareWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // '*' may match nothing ("-inventory.json") or swallow an earlier "-inventory.json". The
    // pattern must cover the whole name, so ".bak" fails. Case is ignored beyond ASCII, e.g. Đ/đ
    // and Ω/ω.
    const Case cases[] = {
        {"PC01-inventory.json", "*-inventory.json", true},
        {"PC01-INVENTORY.JSON", "*-inventory.json", true},
        {"pc01-Inventory.Json", "*-INVENTORY.JSON", true},
        {"-inventory.json", "*-inventory.json", true},
        {"pc01inventory.json", "*-inventory.json", false},
        {"pc01-inventory.json.bak", "*-inventory.json", false},
        {"a-inventory.json-inventory.json", "*-inventory.json", true},
        {"ĐÀ NẴNG-inventory.json", "đà nẵng-*", true},
        {"Ω-inventory.json", "ω-*", true},
        {"x-inventory.json", "x-*.JSON", true},
        {"x-inventory.json", "y-*", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::name_matches(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

TEST(PatternListing, FindsEntriesDirectlyInsideWhateverTheirCase) {
    ScratchFolder scratch;
    for (const char* name : {"PC01-INVENTORY.JSON", "pc02-Inventory.Json", "-inventory.json",
                             "pc03-inventory.json.bak", "pc04inventory.json", "notes.txt",
                             "an-unusually-long-file-name-inventory.json"}) {
        write_bytes(scratch / name, "{}");
    }
    // A folder whose name matches is listed like a file. The file inside "sub" is not, because the
    // listing does not descend.
    fs::create_directory(scratch / "dir-inventory.json");
    fs::create_directory(scratch / "sub");
    write_bytes(scratch / "sub" / "pc05-inventory.json", "{}");

    std::set<std::string> found;
    for (const auto& entry : platform::list_matching(scratch.path(), "*-inventory.json")) {
        EXPECT_EQ(entry.path.parent_path(), scratch.path());
        found.insert(from_wide(entry.path.filename().native()));
    }
    EXPECT_EQ(found, (std::set<std::string>{"PC01-INVENTORY.JSON", "pc02-Inventory.Json",
                                            "-inventory.json", "dir-inventory.json",
                                            "an-unusually-long-file-name-inventory.json"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(platform::list_matching(scratch / "missing", "*").empty());
}

TEST(PatternListing, ModificationTimesKeepSubSecondOrder) {
    ScratchFolder scratch;
    // Opens the file without sharing, only to write attributes, and sets only the last-write time.
    // The creation and access times are passed as null. The 64-bit tick count is split into the
    // low and high 32-bit halves of FILETIME.
    const auto set_time = [&](const char* name, ULONGLONG ticks) {
        write_bytes(scratch / name, "{}");
        platform::win32::UniqueHandle file(::CreateFileW((scratch / name).c_str(), FILE_WRITE_ATTRIBUTES,
                                                         0, nullptr, OPEN_EXISTING, 0, nullptr));
        FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
    };
    const ULONGLONG base = 133'000'000'000'000'000ULL;  // a day in 2022, in 100 ns ticks
    set_time("older-inventory.json", base);
    // 10,000 ticks of 100 ns make one millisecond. The listed times must keep that exact
    // difference, so they cannot be rounded to whole seconds.
    set_time("newer-inventory.json", base + 10'000);  // one millisecond later

    auto entries = platform::list_matching(scratch.path(), "*-inventory.json");
    ASSERT_EQ(entries.size(), 2u);
    // Sorting by path puts "newer" before "older", so entries[0] is the newer file and the
    // difference is +1 ms.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(entries[0].modified - entries[1].modified, std::chrono::milliseconds(1));
}

TEST(ReadFile, BytesUnchangedAndFailuresWithTheSystemReason) {
    ScratchFolder scratch;
    const fs::path file = scratch / "Đơn vị.json";
    // The explicit length keeps the embedded NUL. The byte-order mark, CRLF and NUL must all come
    // back byte for byte, so read_file does no text conversion.
    write_bytes(file, std::string("\xEF\xBB\xBF[\"Xã\"]\r\n\0end", 15));
    EXPECT_EQ(platform::read_file(file), std::string("\xEF\xBB\xBF[\"Xã\"]\r\n\0end", 15));

    // Both a missing file and a folder must fail. The message is the path, ": " and a non-empty
    // reason.
    for (const fs::path& bad : {scratch / "missing.json", scratch.path()}) {
        try {
            platform::read_file(bad);
            FAIL() << "no error for " << path_text(bad);
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(path_text(bad) + ": ")) << message;
            EXPECT_GT(message.size(), path_text(bad).size() + 2);
        }
    }
}

TEST(PathText, BackslashesAndUtf8) {
    // Forward slashes become backslashes and UTF-16 becomes UTF-8. A UNC path keeps its leading
    // pair of backslashes.
    EXPECT_EQ(path_text(fs::path(L"C:/Users/Nguy\u1EC5n/AppData")), "C:\\Users\\Nguyễn\\AppData");
    EXPECT_EQ(path_text(fs::path(L"\\\\server\\share\\a b")), "\\\\server\\share\\a b");
    // A command-line argument names the path it spells, lone surrogates included.
    EXPECT_EQ(platform::path_from_text("E:\\kiểm kê").native(), L"E:\\ki\u1EC3m k\u00EA");
    // The bytes of a lone surrogate survive the trip from text to path and back unchanged.
    EXPECT_EQ(path_text(platform::path_from_text("a\xED\xA0\x80")), "a\xED\xA0\x80");
}

// A saved submission that another program holds open without sharing can be neither read
// nor moved into sent\; both say so with the system's words and the file stays.
TEST(DurableFiles, AFileHeldOpenByAnotherProgramStaysWhereItIs) {
    ScratchFolder scratch;
    const fs::path file = scratch / "PC01.inventory-submission.json";
    write_bytes(file, "{}");
    fs::create_directory(scratch / "sent");
    // Share mode 0 makes every other open of the file fail with ERROR_SHARING_VIOLATION, as long
    // as this handle stays open.
    platform::win32::UniqueHandle held(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const std::string expected =
        path_text(file) + ": " + platform::win32::describe_error(ERROR_SHARING_VIOLATION);
    // Returns the thrown Error's text, or "(no error)". A call that wrongly succeeds then shows up
    // in the comparison instead of passing silently.
    const auto message_of = [](auto f) {
        try {
            f();
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message_of([&] { platform::read_file(file); }), expected);
    EXPECT_EQ(message_of([&] { platform::move_file(file, scratch / "sent" / "PC01.json"); }), expected);
    // Once the handle is closed, the file is still in its place and nothing reached sent, so the
    // same move now succeeds.
    held.reset();
    EXPECT_TRUE(platform::exists(file));
    EXPECT_FALSE(platform::exists(scratch / "sent" / "PC01.json"));
    EXPECT_TRUE(platform::move_file(file, scratch / "sent" / "PC01.json"));
}

TEST(RemoveTree, RemovesNestedAndReadOnlyEntries) {
    ScratchFolder scratch;
    const fs::path root = scratch / "inventory-collector-x";
    fs::create_directories(root / "a" / "b");
    write_bytes(root / "a" / "b" / "deep.json", "{}");
    write_bytes(root / "PC-inventory.json", "{}");
    const fs::path read_only = root / "a" / "locked.txt";
    write_bytes(read_only, "x");
    // A read-only file is placed deep in the tree, and remove_tree must still remove it with the
    // rest.
    ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));

    platform::remove_tree(root);
    EXPECT_FALSE(platform::exists(root));
    // Calling it again on the missing root must neither throw nor fail the test.
    platform::remove_tree(root);  // already gone: nothing happens
}

TEST(RemoveTree, LinksAreRemovedWithoutEnteringThem) {
    ScratchFolder scratch;
    const fs::path outside = scratch / "outside";
    fs::create_directory(outside);
    write_bytes(outside / "keep.txt", "x");
    const fs::path root = scratch / "tree";
    fs::create_directory(root);
    const fs::path link = root / "link";
    // Without the right to create symbolic links, the call fails and the test is skipped instead
    // of failing.
    if (!::CreateSymbolicLinkW(link.c_str(), outside.c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY |
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "this account cannot create symbolic links";
    }
    // The link goes, but keep.txt outside must survive, which shows remove_tree did not delete
    // through the link.
    platform::remove_tree(root);
    EXPECT_FALSE(platform::exists(root));
    EXPECT_TRUE(platform::exists(outside / "keep.txt"));
}

TEST(Exists, AnyKindOfEntryLinksFollowed) {
    ScratchFolder scratch;
    write_bytes(scratch / "file.txt", "x");
    EXPECT_TRUE(platform::exists(scratch / "file.txt"));
    EXPECT_TRUE(platform::exists(scratch.path()));
    EXPECT_FALSE(platform::exists(scratch / "missing"));
    EXPECT_FALSE(platform::exists(scratch / "missing" / "below"));

    const fs::path dangling = scratch / "dangling";
    // The link points at nothing. exists follows links, so it reports false. This is checked only
    // when the link could be created.
    if (::CreateSymbolicLinkW(dangling.c_str(), (scratch / "nowhere").c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        EXPECT_FALSE(platform::exists(dangling));
    }
}

}  // namespace
