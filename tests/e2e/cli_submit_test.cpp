// One real road: inventory-client --cli-submit, the stand-in collector, the reference server.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/inventory_client.h"
#include "common/json.h"
#include "reference_server.h"
#include "run_program.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using inventory::test::ReferenceServer;
using inventory::test::ReferenceServerConfig;

namespace {

// The only key the reference servers in these tests accept; runs pass it or a wrong or empty one
// through the environment.
const std::string kKey = "e2e-key-5f0c-9a1d7e";
const std::string kUnit = "Xã Tân Phú";
// Both lines are printed before the server answers, so they appear in stdout even when the server
// refuses.
const std::string kProgress =
    "Đang quét thông tin thiết bị (Cần cấp quyền Admin)...\nĐang gửi dữ liệu về server...\n";

// What the collector writes: members out of alphabetical order and a whole number that no
// 64-bit integer or double holds.
const std::string kDocument = R"({
  "Zeta": 1,
  "CollectedAt": "2026-12-15T08:30:00+07:00",
  "Alpha": {"Serial": "VN-Đ01", "Bytes": 123456789012345678901234567890, "Ratio": 12.50},
  "Disks": [{"Size": 18446744073709551616}, {"Size": 0}]
})";

// Each test runs the built client as a child process. PATH puts the build's standin folder first,
// so the collector it starts reads the document file named in the environment instead of scanning
// the machine.
class CliSubmit : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests reach the server and key only through environment variables. A build that
        // reports its own settings would ignore them, so it is skipped.
        if (inventory::build_secrets()) GTEST_SKIP() << "this build carries its own settings unit";
        document_ = tmp_.write("document.json", kDocument);
    }

    ProgramRun submit(const std::string& base_url, const std::string& key,
                      const std::vector<std::string>& extra_env = {},
                      const std::string& scratch_name = "scratch") {
        // Each call gets its own working folder under the test folder; parallel runs pass distinct
        // names so that no two share one.
        const fs::path scratch = tmp_.path() / scratch_name;
        fs::create_directories(scratch);
        std::vector<std::string> env{
            "PATH=" + std::string(INVENTORY_BINARY_DIR) + "/standin:/usr/bin:/bin",
            "TAMBRIL_SERVER_URL=" + base_url, "TAMBRIL_API_KEY=" + key,
            "STANDIN_DOCUMENT=" + document_.string()};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return run_program(fs::path(INVENTORY_BINARY_DIR) / "inventory-client",
                           {"--cli-submit", "--unit", kUnit, "--department", "2. Phòng Kinh tế",
                            "--machine-user", "Nguyễn Văn A"},
                           scratch, env);
    }

    TestFolder tmp_;
    fs::path document_;
};

}  // namespace

TEST_F(CliSubmit, StoresTheSubmissionAndPrintsItsId) {
    ReferenceServer server(ReferenceServerConfig{kKey});
    // The base URL carries extra trailing slashes, and the submission must still be stored.
    const ProgramRun run = submit(server.base_url() + "//", kKey);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto rows = server.stored_submissions();
    ASSERT_EQ(rows.size(), 1u);
    // stdout is the progress lines followed by the server's answer written indented, holding the
    // id of the stored row.
    EXPECT_EQ(run.out, kProgress + "{\n  \"id\": " + std::to_string(rows[0].id) + "\n}\n");

    const auto& row = rows[0];
    EXPECT_EQ(row.unit_name, kUnit);
    EXPECT_EQ(row.department, "2. Phòng Kinh tế");
    EXPECT_EQ(row.machine_user, "Nguyễn Văn A");
    EXPECT_EQ(row.client_version, "0.3.0");
    // The stored value is the JSON text of the document's CollectedAt member, quotes included.
    EXPECT_EQ(row.client_collected_at, "\"2026-12-15T08:30:00+07:00\"");
    // The document as the collector wrote it, member order and exact digits kept; only the
    // fraction 12.50 takes its shortest form.
    EXPECT_EQ(row.inventory,
              R"({"Zeta": 1, "CollectedAt": "2026-12-15T08:30:00+07:00", "Alpha": {"Serial": "VN-Đ01", )"
              R"("Bytes": 123456789012345678901234567890, "Ratio": 12.5}, "Disks": [{"Size": 18446744073709551616}, {"Size": 0}]})");
}

TEST_F(CliSubmit, RefusalsReachTheOperatorWithStatusAndBody) {
    ReferenceServer server(ReferenceServerConfig{kKey});
    struct Case {
        const char* what;
        std::string key;
        std::string err;
    };
    // Each refusal exits with status 1, keeps the progress lines in stdout and prints the HTTP
    // status and the server's body unchanged to stderr.
    const Case cases[] = {
        {"wrong key", "not-the-key",
         "Server trả lỗi HTTP 401: {\"error\":\"The API key is not valid.\"}\n"},
        {"missing key", "", "Server trả lỗi HTTP 401: {\"error\":\"The X-API-Key header is missing.\"}\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = submit(server.base_url(), c.key);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, kProgress) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
    EXPECT_TRUE(server.stored_submissions().empty());
    // The body limit of this server (200 bytes) is below any payload; the server checks the
    // length before the key.
    ReferenceServer small(ReferenceServerConfig{kKey, "200"});
    // The limit is checked before the key, so even the right key gets 413 here and nothing is
    // stored.
    const ProgramRun run = submit(small.base_url(), kKey);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("Server trả lỗi HTTP 413: ", 0), 0u) << run.err;
    EXPECT_TRUE(small.stored_submissions().empty());
}

TEST_F(CliSubmit, TwentyParallelSubmissionsGetDistinctIds) {
    ReferenceServer server(ReferenceServerConfig{kKey});
    std::vector<std::future<ProgramRun>> runs;
    for (int i = 0; i < 20; ++i) {
        // Each run has its own thread and folder. The lambda captures server and this by
        // reference, and both outlive the loop that reads every future.
        runs.push_back(std::async(std::launch::async, [&, i] {
            return submit(server.base_url(), kKey, {}, "scratch" + std::to_string(i));
        }));
    }
    std::set<std::string> printed;
    for (auto& f : runs) {
        const ProgramRun run = f.get();
        EXPECT_EQ(run.status, 0) << run.err;
        printed.insert(run.out);
    }
    std::set<long long> ids;
    for (const auto& row : server.stored_submissions()) ids.insert(row.id);
    // 20 distinct stored ids show the server never handed one id to two submissions.
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(printed.size(), 20u);  // every run printed its own id
}
