// The built program's start-up outcomes: help, argument errors, unit list, unattended checks.
#include <gtest/gtest.h>

#include "app/inventory_client.h"
#include "run_program.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

// The program copied into <tmp>/bin with no units.json anywhere near it.
class Program : public ::testing::Test {
protected:
    // The binary is copied rather than run from the build tree, so the units.json that units()
    // writes into bin sits beside the program being run, and each test starts with none there.
    void SetUp() override {
        fs::create_directories(tmp.path() / "bin");
        fs::create_directories(tmp.path() / "scratch");
        fs::copy_file(fs::path(INVENTORY_BINARY_DIR) / "inventory-client", exe());
    }
    fs::path exe() const { return tmp.path() / "bin" / "inventory-client"; }
    void units(const std::string& bytes) { tmp.write("bin/units.json", bytes); }
    // Every run uses scratch as its working folder, so a relative path given to the program, such
    // as kiemke below, would be made there.
    ProgramRun run(const std::vector<std::string>& args) {
        // An empty PATH: no collector can be started by accident.
        return run_program(exe(), args, tmp.path() / "scratch", {"PATH=/nonexistent"});
    }
    TestFolder tmp;
};

// The second name ends in a space and the third spells its first vowel as a plus a combining
// tilde; UnattendedChecks shows that --unit is accepted only as the exact listed bytes, not
// trimmed, lower-cased or in another Unicode form.
const std::string kUnits = R"(["Xã Tân Phú", "Phường 1 ", "Xa\u0303 Decomposed"])";
// The default empty unit passes only when the list itself holds an empty name.
const std::string kUnitsWithEmptyName = R"(["Xã Tân Phú", "Phường 1 ", "Xa\u0303 Decomposed", ""])";

}  // namespace

TEST_F(Program, HelpWorksWithoutUnitList) {
    const ProgramRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind at position 0 tests that stdout begins with the usage line; help is printed although
    // no units.json exists.
    EXPECT_EQ(r.out.rfind(inventory::usage_line() + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--machine-user MACHINE_USER"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, ArgumentErrorComesBeforeUnitList) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--cli-submit", "--bogus"}, "unrecognized arguments: --bogus"},
        {{"--cli-submit", "--=x"},
         "ambiguous option: -- could match --help, --no-elevate, --cli-submit, --unit, "
         "--department, --machine-user, --save-to, --send-saved"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.args);
        // Status 2 with the usage line on stderr while no units.json exists shows that arguments
        // are checked before the unit list is read.
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, inventory::usage_line() + "\ninventory-client: error: " + c.error + "\n");
    }
}

TEST_F(Program, UnitListFailuresEndStartUpInBothModes) {
    struct Case {
        const char* bytes;  // nullptr: no file at all
        const char* err_part;
    };
    const Case cases[] = {
        {nullptr, "units.json: No such file or directory\n"},
        {"\xEF\xBB\xBF[\"A\"]", "byte-order mark"},
        {"[]", "units.json không hợp lệ.\n"},
        {"{\"a\": 1}", "units.json không hợp lệ.\n"},
    };
    for (const Case& c : cases) {
        // The nullptr case must stay first: units() only writes or overwrites the file, so after a
        // later case there is no way back to a missing list.
        if (c.bytes != nullptr) units(c.bytes);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"--cli-submit", "--unit", "A", "--machine-user", "x"}, {"--cli"}}) {
            const ProgramRun r = run(args);
            EXPECT_EQ(r.status, 1) << c.err_part;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("Invalid --unit"), std::string::npos);
        }
    }
}

TEST_F(Program, UnattendedChecks) {
    units(kUnits);
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // kUnits holds no empty name, so omitting --unit fails the unit check; a missing or empty
    // --machine-user is reported when the unit is valid.
    const Case cases[] = {
        {{"--cli-submit", "--machine-user", "x"}, "Invalid --unit\n"},
        {{"--cli"}, "Invalid --unit\n"},
        {{"--cli-submit", "--unit", "Xã Tân Phú"}, "Missing --machine-user\n"},
        {{"--cli-submit", "--unit", "Xã Tân Phú", "--machine-user="}, "Missing --machine-user\n"},
        {{"--cli-submit", "--unit", " Xã Tân Phú", "--machine-user", "x"}, "Invalid --unit\n"},
        {{"--cli-submit", "--unit", "xã tân phú", "--machine-user", "x"}, "Invalid --unit\n"},
        {{"--cli-submit", "--unit", "Xa\u0303 Ta\u0302n Phu\u0301", "--machine-user", "x"},
         "Invalid --unit\n"},
        {{"--cli-submit", "--unit", "Phường 1", "--machine-user", "x"}, "Invalid --unit\n"},
        {{"--cli-submit", "--unit", "Xã Decomposed", "--machine-user", "x"}, "Invalid --unit\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

TEST_F(Program, PassingChecksGoOnToTheCollection) {
    // The empty name lets the third run, with no --unit, pass; the first shows that a machine user
    // of one space counts as given and that a listed trailing space must be typed.
    units(kUnitsWithEmptyName);
    // With no collector beside the program the run stops at the collection, after the checks.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--cli-submit", "--unit", "Phường 1 ", "--machine-user", " "},
             {"--cli-submit", "--unit", "Xa\u0303 Decomposed", "--machine-user", "x"},
             {"--cli-submit", "--machine-user", "x"}}) {
        const ProgramRun r = run(args);
        // Any nonzero status will do: with PATH pointing nowhere the collection cannot succeed,
        // and only the absence of both check messages matters.
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.find("Invalid --unit"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Missing --machine-user"), std::string::npos) << r.err;
    }
}

TEST_F(Program, SavedSubmissionOptions) {
    // No units.json near the program: sending saved files needs none.
    const ProgramRun send = run({"--send-saved", (tmp.path() / "none").string()});
    EXPECT_EQ(send.status, 1);
    EXPECT_EQ(send.out, "");
    EXPECT_TRUE(send.err.starts_with("Không có thư mục " + (tmp.path() / "none").string())) << send.err;

    // Wrong combinations are argument errors, found before anything is read or made.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--save-to", "kiemke"},
             {"--cli-submit", "--save-to", "kiemke", "--send-saved", "kiemke"},
             {"--s", "kiemke"}}) {
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(inventory::usage_line() + "\ninventory-client: error: ")) << r.err;
    }
    // None of the rejected runs made the folder, which as a relative path would have appeared
    // under scratch.
    EXPECT_FALSE(fs::exists(tmp.path() / "scratch" / "kiemke"));
}
