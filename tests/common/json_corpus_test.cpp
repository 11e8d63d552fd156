// The public JSON parsing test corpus: y_ accepted, n_ rejected, i_ never crashes,
// and whatever is accepted survives both writers unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"

using namespace inventory;
namespace fs = std::filesystem;

TEST(JsonCorpus, EveryFileGetsTheRightVerdict) {
    const fs::path dir = fs::path(INVENTORY_DATA_DIR) / "json-parsing-corpus";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        ++files;
        bool accepted = true;
        json::Value value;
        try {
            value = json::parse(text);
        } catch (const Error&) {
            accepted = false;
        }
        if (name[0] == 'y') {
            EXPECT_TRUE(accepted) << name;
        }
        if (name[0] == 'n') {
            EXPECT_FALSE(accepted) << name;
        }
        if (!accepted) continue;
        const std::string indented = json::write_indented(value);
        if (utf8::has_surrogate(indented)) {
            // A lone surrogate: the payload writer refuses it before anything is sent.
            EXPECT_THROW(json::write_compact(value), Error) << name;
            continue;
        }
        EXPECT_EQ(json::parse(indented), value) << name;
        EXPECT_EQ(json::parse(json::write_compact(value)), value) << name;
    }
    EXPECT_GT(files, 300);
}
