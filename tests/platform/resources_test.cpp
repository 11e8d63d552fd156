// The lookup order of the files delivered beside the executable.
#include <gtest/gtest.h>

#include "platform/resources.h"
#include "test_folder.h"

using namespace inventory;
namespace fs = std::filesystem;

// Each new file shows the preference: the dist folder when one is given, then the app folder, then
// its parent, then the parent's shared folder. With none of them present, the app-folder path is
// still returned.
TEST(ResourcePath, CandidatesInOrder) {
    TestFolder tmp;
    const fs::path app = tmp.path() / "root" / "app";
    const fs::path dist = tmp.path() / "dist";
    fs::create_directories(app);
    fs::create_directories(tmp.path() / "root" / "shared");
    fs::create_directories(dist);

    // Nothing exists: the app-folder path.
    EXPECT_EQ(resource_path_in("units.json", app, dist), app / "units.json");
    tmp.write("root/shared/units.json", "[]");
    EXPECT_EQ(resource_path_in("units.json", app, dist), tmp.path() / "root/shared/units.json");
    tmp.write("root/units.json", "[]");
    EXPECT_EQ(resource_path_in("units.json", app, dist), tmp.path() / "root/units.json");
    tmp.write("root/app/units.json", "[]");
    EXPECT_EQ(resource_path_in("units.json", app, dist), app / "units.json");
    tmp.write("dist/units.json", "[]");
    EXPECT_EQ(resource_path_in("units.json", app, dist), dist / "units.json");
    // Without a dist folder, the app folder's copy wins again.
    EXPECT_EQ(resource_path_in("units.json", app, std::nullopt), app / "units.json");
}

// A directory with the name counts as present. The dangling link in the app folder's parent is
// passed over, which gives the fallback path.
TEST(ResourcePath, FoldersCountAndDanglingLinksDoNot) {
    TestFolder tmp;
    const fs::path app = tmp.path() / "app";
    fs::create_directories(app / "VOREN.png");  // a folder of that name exists
    EXPECT_EQ(resource_path_in("VOREN.png", app, std::nullopt), app / "VOREN.png");
    fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "units.json");
    EXPECT_EQ(resource_path_in("units.json", app, std::nullopt), app / "units.json");
}

TEST(ResourcePath, RootFolderIsItsOwnParent) {
    // The parent of "/" is "/" itself, so the search has to end there and fall back to the path in
    // that folder.
    EXPECT_EQ(resource_path_in("no-such-file.json", "/", std::nullopt), fs::path("/no-such-file.json"));
}
