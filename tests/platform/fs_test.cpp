// Temporary folders, pattern listing, existence and tree removal on the real file system.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "platform/fs.h"

namespace inventory::platform {
namespace {

namespace fs = std::filesystem;

// The file is opened in text mode, and its content matters only in making the file non-empty.
void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

// A private folder that also serves as the user's temporary folder.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters and creates the folder with mode 0700.
        char tmpl[] = "/tmp/fs-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The old TMPDIR is saved, or its absence is recorded as nullopt, so TearDown can restore
        // it or unset it.
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
        ::setenv("TMPDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        // TMPDIR is restored before the folder is removed. The permission test puts its
        // permissions back itself so that this removal works.
        fs::remove_all(root_);
    }

    fs::path root_;
    std::optional<std::string> old_tmpdir_;
};

TEST_F(FsTest, TempFolderIsNewEmptyPrivateAndInsideTheUsersTemporaryFolder) {
    // Two calls with the same prefix must still produce different folders.
    const fs::path a = make_temp_folder("inventory-collector-");
    const fs::path b = make_temp_folder("inventory-collector-");
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_TRUE(p.is_absolute());
        EXPECT_EQ(p.parent_path(), root_);
        EXPECT_TRUE(p.filename().string().starts_with("inventory-collector-"));
        EXPECT_GT(p.filename().string().size(), std::string("inventory-collector-").size());
        EXPECT_TRUE(fs::is_empty(p));
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(FsTest, TempFolderFailureCarriesThePathAndThePlatformDescription) {
    ::setenv("TMPDIR", (root_ / "missing").c_str(), 1);
    // TMPDIR now names a folder that does not exist, so creating the temporary folder must fail.
    try {
        make_temp_folder("inventory-collector-");
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string message = e.what();
        // Only the prefix of the message is checked, because the characters after the folder-name
        // prefix vary.
        EXPECT_TRUE(message.starts_with((root_ / "missing" / "inventory-collector-").string()));
        EXPECT_TRUE(message.ends_with(": No such file or directory")) << message;
    }
}

TEST(NameMatches, StarStandsForAnyRunAndEverythingElseForItself) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"PC01-inventory.json", "*-inventory.json", true},
        {"-inventory.json", "*-inventory.json", true},  // '*' may match nothing
        {"a-inventory.json-inventory.json", "*-inventory.json", true},
        {"PC01inventory.json", "*-inventory.json", false},
        {"PC01-inventory.json.bak", "*-inventory.json", false},
        {"PC01-inventory.jso", "*-inventory.json", false},
        {"PC01-INVENTORY.JSON", "*-inventory.json", false},  // POSIX names are case-sensitive
        {"PC01-inventoryXjson", "*-inventory.json", false},  // '.' is no wildcard
        {"", "*", true},
        {"abcbd", "a*b*d", true},
        {"abcbc", "a*b*d", false},
        {"a?c", "a?c", true},
        {"abc", "a?c", false},  // '?' is no wildcard either
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_matches(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

TEST_F(FsTest, ListingTakesMatchingEntriesDirectlyInsideWithTheirTimes) {
    touch(root_ / "a-inventory.json");
    touch(root_ / "b.txt");
    fs::create_directory(root_ / "sub");
    touch(root_ / "sub" / "c-inventory.json");
    // An entry of any kind counts here, unlike list_files_oldest_first, which leaves directories
    // out.
    fs::create_directory(root_ / "d-inventory.json");  // an entry of any kind counts
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(5);
    fs::last_write_time(root_ / "a-inventory.json", when);

    // The order of the returned entries is not relied on, since the names are sorted before
    // comparison.
    auto entries = list_matching(root_, "*-inventory.json");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.path.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a-inventory.json", "d-inventory.json"}));
    for (const auto& e : entries) {
        EXPECT_EQ(e.path.parent_path(), root_);
        if (e.path.filename() == "a-inventory.json") {
            // The modified time must equal exactly the time that was set.
            EXPECT_EQ(e.modified, when);
        }
    }
}

TEST_F(FsTest, FolderThatCannotBeListedGivesNoEntries) {
    // Unlike list_files_oldest_first, which throws, list_matching returns no entries for a missing
    // folder or a plain file.
    EXPECT_TRUE(list_matching(root_ / "missing", "*").empty());
    touch(root_ / "plain-file");
    EXPECT_TRUE(list_matching(root_ / "plain-file", "*").empty());
}

TEST_F(FsTest, ExistenceFollowsLinksAndCountsADanglingLinkAsAbsent) {
    touch(root_ / "file");
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "file", root_ / "good-link");
    fs::create_symlink(root_ / "nowhere", root_ / "dangling-link");
    EXPECT_TRUE(platform::exists(root_ / "file"));
    EXPECT_TRUE(platform::exists(root_ / "folder"));
    EXPECT_TRUE(platform::exists(root_ / "good-link"));
    // exists follows the link, so a link whose target is missing counts as absent.
    EXPECT_FALSE(platform::exists(root_ / "dangling-link"));
    EXPECT_FALSE(platform::exists(root_ / "missing"));
}

TEST_F(FsTest, TreeRemovalRemovesEverythingButNeverFollowsLinksOutOfTheTree) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside / "keep");
    touch(outside / "keep" / "precious");
    touch(outside / "precious");

    const fs::path tree = root_ / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    touch(tree / "top");
    touch(tree / "a" / "b" / "c" / "deep");
    // One link points at a folder and one at a file, both outside the tree, and neither target may
    // be removed.
    fs::create_symlink(outside, tree / "link-to-folder");
    fs::create_symlink(outside / "precious", tree / "a" / "link-to-file");

    remove_tree(tree);
    // symlink_status does not follow links, so a dangling link left behind would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_TRUE(fs::exists(outside / "keep" / "precious"));
}

TEST_F(FsTest, TreeRemovalOfMissingPathOrSingleFileIsQuiet) {
    EXPECT_NO_THROW(remove_tree(root_ / "missing"));
    touch(root_ / "single");
    remove_tree(root_ / "single");
    EXPECT_FALSE(fs::exists(root_ / "single"));
}

TEST_F(FsTest, TreeRemovalPassesOverWhatItCannotRemove) {
    // Root ignores permission bits and could empty the locked folder, so the test is skipped for
    // it.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const fs::path tree = root_ / "tree";
    fs::create_directories(tree / "locked");
    touch(tree / "locked" / "stuck");
    touch(tree / "free");
    // Without write permission on locked, its file stuck cannot be removed, but free can.
    fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);

    remove_tree(tree);
    EXPECT_FALSE(fs::exists(tree / "free"));
    EXPECT_TRUE(fs::exists(tree / "locked" / "stuck"));
    // Write permission is restored so that TearDown's remove_all can delete the folder.
    fs::permissions(tree / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace inventory::platform
