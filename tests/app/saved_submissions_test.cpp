// Saved submissions: their file names, the check of a file's body, and saving under a free name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/inventory_client.h"
#include "common/error.h"
#include "common/json.h"
#include "pipeline/submit.h"
#include "run_program.h"
#include "test_folder.h"

using namespace inventory;
namespace fs = std::filesystem;

// Each case expects saved_file_name to join the computer name, the unit and the collection time
// with hyphens, using only ASCII letters and digits. Accented Latin letters lose their marks and
// keep their case. Runs of spaces, underscores, brackets or hyphens become one hyphen, with none
// left at either end. The time keeps its own clock digits and its offset is not applied, so
// 08:30:05+07:00 gives 083005. The long unit comes out 40 characters long and loses its fourth
// digit group. An empty unit or a wholly CJK unit leaves no unit part and no doubled hyphen.
TEST(SavedFileName, AsciiLettersDigitsAndHyphensFromComputerUnitAndCollectionTime) {
    struct Case {
        const char* document;
        const char* unit;
        const char* name;
    };
    const Case cases[] = {
        {R"({"CollectedAt": "2026-12-15T08:30:05+07:00", "Computer": {"Name": "PC-KT01"}})",
         "Xã Tân Phú", "PC-KT01-Xa-Tan-Phu-20261215-083005"},
        {R"({"CollectedAt": "2026-01-02T03:04:05Z", "Computer": {"Name": "MÁY KẾ TOÁN_2"}})",
         "Phường Đống Đa (Hà Nội)", "MAY-KE-TOAN-2-Phuong-Dong-Da-Ha-Noi-20260102-030405"},
        // Accents typed as separate marks are dropped, not turned into hyphens.
        {R"({"CollectedAt": "2026-01-02T03:04:05Z", "Computer": {"Name": "pc"}})",
         "Xa\u0303  Ta\u0302n -- Phu\u0301 ", "pc-Xa-Tan-Phu-20260102-030405"},
        {R"({"CollectedAt": "2026-01-02T03:04:05Z", "Computer": {"Name": "pc"}})",
         "Đắk Lắk 1234567890 1234567890 1234567890 1234567890",
         "pc-Dak-Lak-1234567890-1234567890-1234567890-20260102-030405"},
        {R"({"CollectedAt": "2026-01-02T03:04:05Z", "Computer": {"Name": "pc"}})", "", "pc-20260102-030405"},
        {R"({"CollectedAt": "2026-01-02T03:04:05Z", "Computer": {"Name": "ПК"}})", "漢字",
         "PC-20260102-030405"},
    };
    for (const Case& c : cases) {
        // The suffix .inventory-submission.json follows every name, and the unit is streamed so
        // that a failing case shows which input produced it.
        EXPECT_EQ(saved_file_name(json::parse(c.document), c.unit),
                  std::string(c.name) + ".inventory-submission.json")
            << c.unit;
    }
}

TEST(SavedFileName, WithoutACollectionTimeTheClockIsUsed) {
    // Without CollectedAt the current clock fills the time part, so only the shape can be checked.
    // The name must be as long as one built from a fixed time, begin pc-U-20, and hold only ASCII
    // letters, digits, hyphens and the suffix's dots.
    const std::string name = saved_file_name(json::parse(R"({"Computer": {"Name": "pc"}})"), "U");
    ASSERT_EQ(name.size(), std::string("pc-U-20261215-083005.inventory-submission.json").size()) << name;
    EXPECT_TRUE(name.starts_with("pc-U-20")) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.",
                                     0),
              std::string::npos)
        << name;
}

TEST(CheckSavedSubmission, OnlyTheSixMembersOfAPayloadPass) {
    const json::Value inventory = json::parse(R"({"CollectedAt": "2026-12-15T08:30:00+07:00"})");
    // payload_text builds a body from the unit, department, user and inventory, and that body must
    // pass. So must a hand-written body with all six members, empty texts and a null
    // clientCollectedAt.
    EXPECT_NO_THROW(check_saved_submission(payload_text("Xã Tân Phú", "", "Nguyễn Văn A", inventory)));
    EXPECT_NO_THROW(check_saved_submission(
        R"({"inventory": {}, "unitName": "", "department": "", "machineUser": "", "clientVersion": "", "clientCollectedAt": null})"));

    struct Case {
        std::string body;
        const char* why;
    };
    // six holds every member except inventory, with clientCollectedAt as an empty text. Adding
    // inventory gives a full body, while leaving it out or adding a seventh member breaks the set.
    const std::string six =
        R"("unitName": "U", "department": "", "machineUser": "M", "clientVersion": "0.3.0", "clientCollectedAt": "")";
    // Each bad body must throw Error whose message contains why. A byte-order mark or trailing
    // text makes the body unreadable as JSON. Member names are matched with case, so Inventory
    // counts as a wrong member. Kind errors are reported for bodies whose six names are right.
    const Case cases[] = {
        {"", "không phải JSON"},
        {"<html>", "không phải JSON"},
        {"\xEF\xBB\xBF{" + six + R"(, "inventory": {}})", "không phải JSON"},
        {"{" + six + R"(, "inventory": {}} trailing)", "không phải JSON"},
        {"[1, 2]", "đúng sáu mục"},
        {"{" + six + "}", "đúng sáu mục"},
        {"{" + six + R"(, "inventory": {}, "apiKey": "x"})", "đúng sáu mục"},
        {"{" + six + R"(, "Inventory": {}})", "đúng sáu mục"},
        {R"({"unitName": 5, "department": "", "machineUser": "M", "clientVersion": "", "clientCollectedAt": "", "inventory": {}})",
         "mục unitName phải là văn bản"},
        {"{" + six + R"(, "inventory": []})", "mục inventory phải là một đối tượng JSON"},
    };
    for (const Case& c : cases) {
        try {
            check_saved_submission(c.body);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.body << "\n" << e.what();
        }
    }
}

TEST(SaveSubmission, ATakenNameGetsANumberAndNothingIsReplaced) {
    TestFolder tmp;
    const std::string name = "pc-U-20261215-083005.inventory-submission.json";
    // The first save takes the given name and returns the path it wrote. Each later save with the
    // same name inserts -2, then -3, before the whole .inventory-submission.json suffix, not
    // merely before .json.
    EXPECT_EQ(save_submission(tmp.path(), name, "one"), tmp.path() / name);
    EXPECT_EQ(save_submission(tmp.path(), name, "two"),
              tmp.path() / "pc-U-20261215-083005-2.inventory-submission.json");
    EXPECT_EQ(save_submission(tmp.path(), name, "three"),
              tmp.path() / "pc-U-20261215-083005-3.inventory-submission.json");
    // The first file still holds its own text, so a taken name is never overwritten.
    EXPECT_EQ(slurp(tmp.path() / name), "one");
    EXPECT_EQ(slurp(tmp.path() / "pc-U-20261215-083005-3.inventory-submission.json"), "three");
    // A missing target folder is not created; the save throws Error instead.
    EXPECT_THROW(save_submission(tmp.path() / "missing", name, "x"), Error);
}
