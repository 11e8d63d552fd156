// Every way loading the unit list can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/units.h"
#include "common/error.h"
#include "test_folder.h"

using namespace inventory;
namespace fs = std::filesystem;

TEST(LoadUnits, KeepsOrderDuplicatesSpacesAndForms) {
    // Elements keep their order, duplicates, trailing spaces and decomposed accents. A number or
    // object is kept as its JSON text, the object in the two-space indented form.
    const UnitList units =
        parse_units(R"(["Xã B", "Phường A ", "Xã B", "Xa\u0303 C", 5, {"a": 1}])");
    const std::vector<std::string> expected{"Xã B", "Phường A ", "Xã B", "Xa\u0303 C", "5",
                                            "{\n  \"a\": 1\n}"};
    EXPECT_EQ(units.names, expected);
    // contains compares exact bytes, with no trimming and no Unicode normalisation. An entry that
    // was not a JSON text never matches, even when its text is equal.
    EXPECT_TRUE(units.contains("Phường A "));
    EXPECT_FALSE(units.contains("Phường A"));
    EXPECT_TRUE(units.contains("Xa\u0303 C"));
    EXPECT_FALSE(units.contains("Xã C"));  // precomposed differs from the decomposed entry
    EXPECT_FALSE(units.contains("5"));     // a non-text element never passes a unit check
}

TEST(LoadUnits, Failures) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // exact, or a substring when `exact` is false
        bool exact;
    };
    // Any valid JSON that is not a non-empty array gets the one exact message. Reader failures
    // keep the reader's own wording, so only a fragment is checked.
    const Case cases[] = {
        {"empty array", "[]", "units.json không hợp lệ.", true},
        {"object wrapping names", R"({"units": ["A"]})", "units.json không hợp lệ.", true},
        {"single text", R"("A")", "units.json không hợp lệ.", true},
        {"null", "null", "units.json không hợp lệ.", true},
        {"byte-order mark", "\xEF\xBB\xBF[\"A\"]", "byte-order mark", false},
        {"not JSON", "[\"A\",", "Invalid JSON at line 1", false},
        {"not UTF-8", "[\"\xC3\x28\"]", "invalid UTF-8", false},
        {"empty file", "", "Invalid JSON", false},
    };
    for (const Case& c : cases) {
        try {
            parse_units(c.bytes);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            if (c.exact) {
                EXPECT_STREQ(e.what(), c.message) << c.what;
            } else {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << c.what << ": " << e.what();
            }
        }
    }
}

TEST(LoadUnits, MissingFileAndFolderGiveThePlatformError) {
    TestFolder tmp;
    try {
        // The platform's own error text reaches the message, both for a missing file and for a
        // path that is a folder.
        load_units_from(tmp.path() / "units.json");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
    // create_directories makes units.json itself a folder, so opening it fails with the platform's
    // folder error.
    fs::create_directories(tmp.path() / "dir" / "units.json");
    try {
        load_units_from(tmp.path() / "dir" / "units.json");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
}

// The operator tells the units apart by name alone, so the delivered list names each once.
TEST(DeliveredUnits, NameEveryUnitOnce) {
    // Reads the units.json under the resources folder of INVENTORY_SOURCE_DIR.
    const UnitList units = load_units_from(fs::path(INVENTORY_SOURCE_DIR) / "resources" / "units.json");
    ASSERT_FALSE(units.names.empty());
    std::vector<std::string> sorted = units.names;
    // Sorting a copy puts equal names side by side, so adjacent_find finds any name listed twice.
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    EXPECT_TRUE(twice == sorted.end()) << "listed twice: " << *twice;
    // Two units that share a name and differ only by the text in brackets must both be present.
    EXPECT_TRUE(units.contains("Xã Tân Bình (huyện Tân Biên)"));
    EXPECT_TRUE(units.contains("Xã Tân Bình (thành phố Tây Ninh)"));
}
