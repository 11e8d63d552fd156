// The API key never reaches standard output or standard error of the unattended mode, whatever fails.
//
// The built program runs from a folder of its own with a recognisable key in TAMBRIL_API_KEY,
// the stand-in collector on PATH and in-process servers on 127.0.0.1, and is driven down every
// failure road that ends with a message: start-up, collection, connection, HTTP, answer.
// Each case also checks a piece of its message, so that it is known to have taken its road.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory_client.h"
#include "loopback_server.h"
#include "run_program.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

// Every run gets this value as TAMBRIL_API_KEY unless a case passes another, and the ok road
// compares the X-API-Key header with it in full.
const std::string kKey = "LEAKCANARY-5d1e-Qx7pW2-KEY";
// A middle piece: a key cut short in some message would still show it.
const std::string kKeyCore = "5d1e-Qx7pW2";
// kUnit is one of the names in kUnits, so kArgs passes the unit check. The start-up case with
// "Nowhere" relies on a name that is absent from that list.
const std::string kUnit = "Xã Tân Phú";
// SetUp writes this list to bin/units.json beside the copied program, and StartUpFailures replaces
// it in each case.
const std::string kUnits = R"(["Xã Tân Phú", "Phường 1"])";
// The collector under the standin folder reports this document, whose path each run passes in
// STANDIN_DOCUMENT. CollectorFailures also wraps it in brackets to get valid JSON that is not an
// object.
const std::string kDocument = R"({"CollectedAt": "2026-12-15T08:30:00+07:00", "Host": "PC-01"})";
// These arguments make a complete unattended submission, with a listed unit and a machine user. A
// run given them gets past start-up and can fail only in collection or later.
const std::vector<std::string> kArgs{"--cli-submit", "--unit", kUnit, "--machine-user", "Nguyễn Văn A"};

// An HTTP server with one road per path prefix; it notes where the key arrived.
class AnswerServer {
public:
    // routes() runs before server_ is built from its result, so every road exists once the server
    // listens. The ok handler captures this, which is why server_ is declared after the fields it
    // touches.
    AnswerServer() : server_(routes()) {}

    // Every route ends in /api.php under its prefix, so the program must add that path to the URL
    // it is given. For example, url("unauthorized") reaches the 401 road.
    std::string url(const std::string& road) const { return server_.url() + "/" + road; }
    // The https, ftp and scheme-less cases aim at this port, which does listen. Their failure
    // therefore comes from the scheme and not from a missing listener.
    int port() const { return server_.port(); }
    // The handler thread sets the flags, so reads take the same mutex. Both stay false until a
    // request reaches ok, and after that they describe only the latest such request.
    bool key_in_header() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return key_in_header_;
    }
    // This is true when the key's middle piece appeared in the body or in the request target of
    // the latest ok request.
    bool key_elsewhere() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return key_elsewhere_;
    }

private:
    // Every road except ok answers a fixed status and body and records nothing about the request.
    std::unique_ptr<httplib::Server> routes() {
        auto server = std::make_unique<httplib::Server>();
        // The returned handler copies status and body into its capture, so each route owns its
        // answer after this function returns.
        const auto answer = [](int status, const std::string& body) {
            return [status, body](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_content(body, "application/json");
            };
        };
        // This is the only road that inspects the request. Each call overwrites both flags, so a
        // later request to ok replaces what an earlier one recorded.
        server->Post("/ok/api.php", [this](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The comparison is exact, so a header that holds the key with extra bytes, or cut
            // short, counts as not carrying it.
            key_in_header_ = req.get_header_value("X-API-Key") == kKey;
            // Searching for kKeyCore rather than the whole key also catches a partial copy in the
            // body or in the path and query.
            key_elsewhere_ = req.body.find(kKeyCore) != std::string::npos ||
                             req.target.find(kKeyCore) != std::string::npos;
            // The success test looks for "id": 42 from this answer in standard output.
            res.set_content(R"({"id": 42, "message": "Đã lưu"})", "application/json");
        });
        server->Post("/unauthorized/api.php", answer(401, R"({"error": "The API key is not valid."})"));
        server->Post("/forbidden/api.php", answer(403, "Forbidden"));
        server->Post("/missing/api.php", answer(404, "<html>Not Found</html>"));
        server->Post("/too-large/api.php", answer(413, ""));
        server->Post("/broken/api.php", answer(500, ""));
        // This body is not valid UTF-8. The matching case expects the replacement character
        // U+FFFD, encoded in UTF-8, where the program shows it.
        server->Post("/unavailable/api.php", answer(503, "\xFF\xFE not UTF-8"));
        server->Post("/not-json/api.php", answer(200, "<html>OK</html>"));
        server->Post("/empty/api.php", answer(200, ""));
        // A valid JSON object follows a UTF-8 byte-order mark here, and the matching case expects
        // the program to fail on the mark.
        server->Post("/bom/api.php", answer(200, "\xEF\xBB\xBF{\"id\": 1}"));
        return server;
    }

    // The mutex guards both flags, which the server thread writes and the test thread reads.
    std::mutex mutex_;
    bool key_in_header_ = false;
    bool key_elsewhere_ = false;
    inventory::test::HttpServer server_;  // last: it stops before what its routes use goes
};

using inventory::test::closed_port;
using inventory::test::RawServer;

// what labels the case in SCOPED_TRACE. expected is a piece of standard error that shows this
// failure, and not another, ended the run.
struct Road {
    std::string what;
    std::string expected;  // a piece of standard error that shows the road was taken
};

class KeyLeak : public ::testing::Test {
protected:
    void SetUp() override {
        // The test is skipped whenever inventory::build_secrets() is true, before any folder or
        // copy is made.
        if (inventory::build_secrets()) GTEST_SKIP() << "this build carries its own settings unit";
        // The program and its collector script are copied into tmp_/bin, so the program runs from
        // a folder of its own with units.json beside it. copy_file throws if the target already
        // exists.
        fs::create_directories(bin());
        fs::copy_file(fs::path(INVENTORY_BINARY_DIR) / "inventory-client", bin() / "inventory-client");
        fs::copy_file(fs::path(INVENTORY_SOURCE_DIR) / "resources" / "collect-device-inventory.ps1",
                      bin() / "collect-device-inventory.ps1");
        tmp_.write("bin/units.json", kUnits);
        // The document lives outside bin, and every run gets its path through STANDIN_DOCUMENT.
        document_ = tmp_.write("document.json", kDocument);
    }

    fs::path bin() const { return tmp_.path() / "bin"; }

    ProgramRun run(const std::vector<std::string>& args, const std::string& server_url,
                   const std::vector<std::string>& extra_env = {}, const std::string& key = kKey) {
        // Each run gets a fresh working folder named by a running count (scratch0, scratch1, ...),
        // so files one run leaves behind cannot reach the next.
        const fs::path scratch = tmp_.path() / ("scratch" + std::to_string(runs_++));
        fs::create_directories(scratch);
        // PATH puts the build's standin folder ahead of /usr/bin and /bin, so the program looks
        // for powershell.exe there first.
        std::vector<std::string> env{
            "PATH=" + std::string(INVENTORY_BINARY_DIR) + "/standin:/usr/bin:/bin",
            "TAMBRIL_SERVER_URL=" + server_url, "TAMBRIL_API_KEY=" + key,
            "STANDIN_DOCUMENT=" + document_.string()};
        // Case entries go after the defaults, for example STANDIN_MODE to choose how the collector
        // fails.
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return run_program(bin() / "inventory-client", args, scratch, env);
    }

    // The run failed on its road, and no byte of its output holds the key.
    static void expect_failed_without_key(const ProgramRun& r, const Road& road) {
        // The trace labels every failure with its road, since each test body loops over many
        // cases.
        SCOPED_TRACE(road.what);
        EXPECT_NE(r.status, 0);
        // An empty expected piece always matches, and the blank error output case relies on that.
        EXPECT_NE(r.err.find(road.expected), std::string::npos) << r.err;
        // Both streams are searched for the middle piece, so even a partial key in either one
        // fails the case.
        for (const std::string& stream : {r.out, r.err}) {
            EXPECT_EQ(stream.find(kKeyCore), std::string::npos) << stream;
        }
    }

    // The folder holds the program copy, units.json, the document and every scratch folder.
    TestFolder tmp_;
    fs::path document_;
    int runs_ = 0;
};

}  // namespace

TEST_F(KeyLeak, StartUpFailures) {
    struct Case {
        Road road;
        std::vector<std::string> args;
        std::optional<std::string> units;  // nullopt: no units.json at all
    };
    const Case cases[] = {
        {{"unknown option", "unrecognized arguments: --api-key"}, {"--cli-submit", "--api-key"}, kUnits},
        {{"option without its value", "expected one argument"}, {"--cli-submit", "--unit"}, kUnits},
        {{"value given to a flag", "ignored explicit argument"}, {"--cli-submit=yes"}, kUnits},
        {{"unit not in the list", "Invalid --unit"}, {"--cli-submit", "--unit", "Nowhere", "--machine-user", "a"}, kUnits},
        {{"no machine user", "Missing --machine-user"}, {"--cli-submit", "--unit", kUnit}, kUnits},
        {{"no unit list", "units.json"}, kArgs, std::nullopt},
        {{"unit list with a byte-order mark", "byte-order mark"}, kArgs, "\xEF\xBB\xBF" + kUnits},
        {{"unit list not UTF-8", "UTF-8"}, kArgs, std::string("[\"\xC3\"]")},
        {{"unit list not JSON", "Invalid JSON"}, kArgs, std::string("[\"A\",")},
        {{"unit list empty", "units.json không hợp lệ."}, kArgs, std::string("[]")},
        {{"unit list an object", "units.json không hợp lệ."}, kArgs, std::string(R"({"units": []})")},
    };
    for (const Case& c : cases) {
        // units.json is removed before each case and written only when the case supplies one. The
        // nullopt case therefore runs with no list, and no earlier list carries over.
        fs::remove(bin() / "units.json");
        if (c.units) tmp_.write("bin/units.json", *c.units);
        // Each case must stop at start-up, which its expected piece checks, so this server URL is
        // never relied on.
        expect_failed_without_key(run(c.args, "http://127.0.0.1:9"), c.road);
    }
}

TEST_F(KeyLeak, CollectorFailures) {
    AnswerServer server;
    // The ok road answers with success, so a run that got through collection would pass. Each case
    // below must therefore fail inside collection.
    const std::string url = server.url("ok");
    struct Case {
        Road road;
        std::string mode;
    };
    // A collector that never ends is left out: the program waits 240 seconds for it, and
    // the collection's own tests cover the time-out with a short limit.
    const Case cases[] = {
        {{"elevation refused", "The operation was canceled by the user."}, "refused"},
        {{"error output and a status", "first line\nsecond line\nthird line"}, "exit3-stderr"},
        {{"standard output only", "stdout-only"}, "exit1-stdout"},
        {{"no output at all", "PowerShell collector failed."}, "exit1-silent"},
        {{"error output not UTF-8", "bad \xEF\xBF\xBD byte"}, "exit1-invalid"},
        {{"no output file", "Từ chối cấp quyền Admin hoặc quá trình quét thất bại."}, "no-file"},
        {{"malformed JSON", "line"}, "bad-json"},
        {{"UTF-16 file", "UTF-8"}, "utf16"},
    };
    // STANDIN_MODE tells the collector which way to fail.
    for (const Case& c : cases) {
        expect_failed_without_key(run(kArgs, url, {"STANDIN_MODE=" + c.mode}), c.road);
    }
    // The wrapped document is valid JSON but an array, so the run reaches the check for an object
    // rather than failing in the JSON parser.
    const fs::path array = tmp_.write("array.json", "[" + kDocument + "]");
    expect_failed_without_key(run(kArgs, url, {"STANDIN_DOCUMENT=" + array.string()}),
                              {"an array, not an object", "đối tượng JSON"});
    // Blank error output gives an empty message; the run still fails without the key.
    const ProgramRun blank = run(kArgs, url, {"STANDIN_MODE=exit1-blank"});
    // Only the failing status and the absence of the key are checked here, because the expected
    // piece is empty.
    expect_failed_without_key(blank, {"blank error output", ""});

    // Without the script the run must fail before any collector starts. The script is copied back
    // afterwards, because copy_file would throw if it were still there, and the runs below need
    // it.
    fs::remove(bin() / "collect-device-inventory.ps1");
    expect_failed_without_key(run(kArgs, url), {"no collector script", "Không tìm thấy collector PowerShell"});
    fs::copy_file(fs::path(INVENTORY_SOURCE_DIR) / "resources" / "collect-device-inventory.ps1",
                  bin() / "collect-device-inventory.ps1");

    const fs::path scratch = tmp_.path() / "no-powershell";
    fs::create_directories(scratch);
    // This run bypasses run() so that PATH names no real folder and powershell.exe cannot be
    // found. No STANDIN variables are passed.
    const ProgramRun no_powershell = run_program(
        bin() / "inventory-client", kArgs, scratch,
        {"PATH=/nonexistent", "TAMBRIL_SERVER_URL=" + url, "TAMBRIL_API_KEY=" + kKey});
    expect_failed_without_key(no_powershell, {"powershell.exe cannot be started", "powershell.exe"});
}

TEST_F(KeyLeak, NetworkAndHttpFailures) {
    AnswerServer server;
    // These raw servers give what httplib does not: one closes the connection after the request
    // arrives, and the other replies with a line that is no HTTP status line.
    const RawServer hang_up(RawServer::Mode::CloseAfterRequest);
    const RawServer not_http(RawServer::Mode::Reply, "NOT HTTP AT ALL\r\n\r\n");
    // The connection and HTTP-status messages share these prefixes. The cases append the status
    // and the body the program echoes.
    const std::string connect = "Không kết nối được server: ";
    const std::string refused = "Server trả lỗi HTTP ";
    const struct {
        Road road;
        std::string url;
    } cases[] = {
        {{"nothing listens", connect}, "http://127.0.0.1:" + std::to_string(closed_port())},
        {{"no host", connect}, "http://"},
        {{"TLS to a plain server", connect}, "https://127.0.0.1:" + std::to_string(server.port())},
        {{"no scheme", "không có giao thức"}, "127.0.0.1:" + std::to_string(server.port())},
        {{"another scheme", "ftp"}, "ftp://127.0.0.1:" + std::to_string(server.port())},
        {{"closed without an answer", "Empty reply from server"}, hang_up.url()},
        {{"an answer that is no HTTP", "HTTP/0.9"}, not_http.url()},
        {{"401 with a body", refused + "401: {\"error\": \"The API key is not valid.\"}"}, server.url("unauthorized")},
        {{"403", refused + "403: Forbidden"}, server.url("forbidden")},
        {{"404", refused + "404: <html>Not Found</html>"}, server.url("missing")},
        {{"413 with an empty body", refused + "413: "}, server.url("too-large")},
        {{"500 with an empty body", refused + "500: "}, server.url("broken")},
        {{"503 with a body not UTF-8", refused + "503: \xEF\xBF\xBD"}, server.url("unavailable")},
        {{"200 with HTML", "JSON"}, server.url("not-json")},
        {{"200 with an empty body", "JSON"}, server.url("empty")},
        {{"200 behind a byte-order mark", "byte-order mark"}, server.url("bom")},
    };
    for (const auto& c : cases) expect_failed_without_key(run(kArgs, c.url), c.road);

    // A key that cannot go into a header is refused before anything is sent, unnamed.
    const ProgramRun broken_key = run(kArgs, server.url("ok"), {}, kKey + "\r\nX-Injected: 1");
    expect_failed_without_key(broken_key, {"key with a line break", "xuống dòng"});
}

TEST_F(KeyLeak, SuccessShowsTheAnswerAndSendsTheKeyOnlyInItsHeader) {
    AnswerServer server;
    const ProgramRun r = run(kArgs, server.url("ok"));
    // ASSERT stops the test here, so the answer and flag checks below run only after a successful
    // run.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"id\": 42"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kKeyCore), std::string::npos) << r.out;
    // A successful run writes nothing at all to standard error.
    EXPECT_EQ(r.err, "");
    // The flags confirm that the key arrived in the X-API-Key header and nowhere else in the
    // request.
    EXPECT_TRUE(server.key_in_header());
    EXPECT_FALSE(server.key_elsewhere());
}

TEST_F(KeyLeak, SavedSubmissionsKeepTheKeyOutOfTheFileAndEveryOutput) {
    AnswerServer server;
    const fs::path folder = tmp_.path() / "kiemke";
    std::vector<std::string> save_args = kArgs;
    // With --save-to the run must succeed and leave exactly one file in the folder, and that file
    // is searched for the key piece.
    save_args.insert(save_args.end(), {"--save-to", folder.string()});
    const ProgramRun saved = run(save_args, server.url("ok"));
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out.find(kKeyCore), std::string::npos) << saved.out;
    // A count of one means each later --send-saved run has a single saved submission to work on.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    for (const auto& file : fs::directory_iterator(folder)) {
        EXPECT_EQ(slurp(file.path()).find(kKeyCore), std::string::npos);
    }

    const std::vector<std::string> send_args{"--send-saved", folder.string()};
    const std::string refused = "Server trả lỗi HTTP ";
    const struct {
        Road road;
        std::string url;
    } cases[] = {
        {{"nothing listens", "Không kết nối được server: "}, "http://127.0.0.1:" + std::to_string(closed_port())},
        {{"401 with a body", refused + "401: {\"error\": \"The API key is not valid.\"}"}, server.url("unauthorized")},
        {{"503 with a body not UTF-8", refused + "503: \xEF\xBF\xBD"}, server.url("unavailable")},
        {{"200 with HTML", "JSON"}, server.url("not-json")},
    };
    // The failing sends all run before the successful one, whose header check needs a request that
    // reaches ok.
    for (const auto& c : cases) expect_failed_without_key(run(send_args, c.url), c.road);
    expect_failed_without_key(run(send_args, server.url("ok"), {}, kKey + "\r\nX-Injected: 1"),
                              {"key with a line break", "xuống dòng"});

    // Any earlier ok request's flags are overwritten by this send, so the checks below describe
    // this request.
    const ProgramRun sent = run(send_args, server.url("ok"));
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out.find(kKeyCore), std::string::npos) << sent.out;
    EXPECT_TRUE(server.key_in_header());
    EXPECT_FALSE(server.key_elsewhere());
}
