// Tests of post_inventory against real servers on 127.0.0.1: the bytes sent and every outcome.
#include "pipeline/submit.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "pipeline/submit_detail.h"
#include "loopback_server.h"
#include "test_certificates.h"

namespace {

using inventory::ConnectionError;
using inventory::Error;
using inventory::HttpStatusError;
using inventory::json::Value;
using inventory::submit_detail::SubmitOptions;
using inventory::test::closed_port;
using inventory::test::HttpServer;
using inventory::test::RawServer;
namespace json = inventory::json;

const std::string KEY = "k3y-Secret-9f";
const std::string PROGRESS = "Đang gửi dữ liệu về server...";
const std::string CONNECTION_PREFIX = "Không kết nối được server: ";
const std::string REPLACEMENT = "\xEF\xBF\xBD";
const std::string LONE_SURROGATE = "\xED\xA0\x80";  // as a lone \uD800 escape is held in memory

// A short limit for the tests that wait for one to pass.
const SubmitOptions QUICK{2, {}};

Value sample_inventory() {
    return json::parse(
        "{\"CollectedAt\": \"2024-05-01T08:30:00+07:00\", \"ComputerName\": \"PC-KT-01\", "
        "\"Ram\": {\"TotalGB\": 15.50, \"Slots\": [8, 8], \"Speed\": 3.2E3}, "
        "\"Serial\": 123456789012345678901234567890, \"Path\": \"C:/Users/an\\\\x \\\"y\\\"\", "
        "\"Ghi chú\": \"Máy của phòng Kế toán\\u0001\", \"Ok\": true, \"Gpu\": null}");
}

struct Call {
    std::string url{};
    std::optional<SubmitOptions> options{};  // none: the product's own entry point
    std::string key = KEY;
    Value inventory = sample_inventory();
    std::string unit = "Xã Tân Phú";
    std::string department = "2. Phòng\tKinh tế";
    std::string user = "Nguyễn Văn A";
};

struct Result {
    std::optional<Value> answer;
    std::string kind;  // "" (success), "http", "connection" or "other"
    std::string message;
    long status = 0;
    std::string body;
    std::string cause;
    int progress_messages = 0;
};

Result submit(const Call& call) {
    Result result;
    const inventory::LogFn log = [&result](const std::string& message) {
        EXPECT_EQ(message, PROGRESS);
        ++result.progress_messages;
    };
    try {
        result.answer =
            call.options ? inventory::submit_detail::post_inventory_with(
                               *call.options, call.url, call.key, call.unit, call.department,
                               call.user, call.inventory, log)
                         : inventory::post_inventory(call.url, call.key, call.unit, call.department,
                                                     call.user, call.inventory, log);
    } catch (const HttpStatusError& e) {
        result = {
            std::nullopt, "http", e.what(), e.status(), e.body(), {}, result.progress_messages};
    } catch (const ConnectionError& e) {
        result = {std::nullopt, "connection", e.what(), 0, {}, e.cause(), result.progress_messages};
    } catch (const Error& e) {
        result = {std::nullopt, "other", e.what(), 0, {}, {}, result.progress_messages};
    }
    EXPECT_EQ(result.message.find(KEY), std::string::npos) << "the key is never in a message";
    return result;
}

// The request the server received, taken apart.
struct Received {
    std::string request_line;
    std::vector<std::string> headers;  // "name: value", name lower-cased, sorted
    std::string content_length;
    std::string body;
};

Received take_apart(const std::string& raw) {
    Received r;
    const std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) return r;
    r.body = raw.substr(head_end + 4);
    std::size_t line_start = 0;
    bool first = true;
    while (line_start < head_end) {
        std::size_t line_end = raw.find("\r\n", line_start);
        const std::string line = raw.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            r.request_line = line;
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (name == "content-length") r.content_length = value;
        r.headers.push_back(name + ": " + value);
    }
    std::sort(r.headers.begin(), r.headers.end());
    return r;
}

// Each route answers with this status and body (and a header or none).
struct Route {
    std::string path;
    int status;
    std::string body;
    std::string content_type = "application/json";
    std::string location{};
};

std::unique_ptr<httplib::Server> serve_routes(std::unique_ptr<httplib::Server> server,
                                              const std::vector<Route>& routes) {
    for (const Route& route : routes) {
        server->Post(route.path, [route](const httplib::Request&, httplib::Response& res) {
            res.status = route.status;
            if (!route.location.empty()) res.set_header("Location", route.location);
            res.set_content(route.body, route.content_type);
        });
    }
    return server;
}

class Submission : public ::testing::Test {
protected:
    // The tests talk to loopback servers; a proxy from the environment must not come between.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
    }
};

// ---- The request on the wire -----------------------------------------------------------

class RequestBytes : public Submission, public ::testing::WithParamInterface<std::string> {};

TEST_P(RequestBytes, AreExactlyThePostWithItsHeadersAndTheOneLinePayload) {
    const std::string key = GetParam();
    RawServer server(RawServer::Mode::Reply,
                     "HTTP/1.1 201 Created\r\nContent-Type: text/html; charset=latin1\r\n"
                     "Content-Length: 10\r\nConnection: close\r\n\r\n{\"id\": 42}");
    Call call{server.url() + "/kiemke//"};
    call.key = key;
    const Result result = submit(call);

    ASSERT_EQ(result.kind, "") << result.message;
    EXPECT_EQ(*result.answer, json::parse("{\"id\": 42}"));
    EXPECT_EQ(result.progress_messages, 1);

    const std::string expected_body =
        "{\"unitName\": \"Xã Tân Phú\", \"department\": \"2. Phòng\\tKinh tế\", "
        "\"machineUser\": \"Nguyễn Văn A\", \"clientVersion\": \"0.3.0\", "
        "\"clientCollectedAt\": \"2024-05-01T08:30:00+07:00\", "
        "\"inventory\": {\"CollectedAt\": \"2024-05-01T08:30:00+07:00\", "
        "\"ComputerName\": \"PC-KT-01\", "
        "\"Ram\": {\"TotalGB\": 15.5, \"Slots\": [8, 8], \"Speed\": 3200.0}, "
        "\"Serial\": 123456789012345678901234567890, \"Path\": \"C:/Users/an\\\\x \\\"y\\\"\", "
        "\"Ghi chú\": \"Máy của phòng Kế toán\\u0001\", \"Ok\": true, \"Gpu\": null}}";
    const Received received = take_apart(server.request());
    EXPECT_EQ(received.request_line, "POST /kiemke/api.php HTTP/1.1");
    std::vector<std::string> expected_headers = {
        "accept-encoding: identity",
        "connection: close",
        "content-length: " + std::to_string(expected_body.size()),
        "content-type: application/json; charset=utf-8",
        "host: 127.0.0.1:" + std::to_string(server.port()),
        "user-agent: VOREN-Inventory-Client/0.3.0",
        "x-api-key: " + key,
    };
    std::sort(expected_headers.begin(), expected_headers.end());
    EXPECT_EQ(received.headers, expected_headers);
    EXPECT_EQ(received.body, expected_body);
    EXPECT_EQ(server.connections(), 1);
}

// An empty key still goes out, as an empty header value.
INSTANTIATE_TEST_SUITE_P(Keys, RequestBytes, ::testing::Values(KEY, std::string()),
                         [](const auto& info) { return info.param.empty() ? "EmptyKey" : "Key"; });

TEST_F(Submission, ProxyFromTheEnvironmentCarriesTheRequest) {
    RawServer proxy(RawServer::Mode::Reply,
                    "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n{\"id\": 1}");
    ::setenv("http_proxy", proxy.url().c_str(), 1);
    const Result result = submit({"http://inventory.invalid/kiemke/"});
    ::unsetenv("http_proxy");
    ASSERT_EQ(result.kind, "") << result.message;
    EXPECT_EQ(take_apart(proxy.request()).request_line,
              "POST http://inventory.invalid/kiemke/api.php HTTP/1.1");
}

TEST(SubmissionEndpoint, DropsEveryTrailingSlashAndKeepsThePath) {
    using inventory::submit_detail::endpoint_for;
    const std::pair<std::string, std::string> cases[] = {
        {"http://host", "http://host/api.php"},
        {"http://host/", "http://host/api.php"},
        {"http://host///", "http://host/api.php"},
        {"HTTPS://host/kiem ke//", "HTTPS://host/kiem ke/api.php"},
        {"https://", "https:/api.php"},
        {"", "/api.php"},
    };
    for (const auto& [base, endpoint] : cases) EXPECT_EQ(endpoint_for(base), endpoint) << base;
}

TEST(SubmissionPayload, CopiesCollectedAtOfExactlyThatNameWhateverItsType) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\"A\": 1}", "\"\""},
        {"{\"collectedAt\": \"x\", \"COLLECTEDAT\": \"y\"}", "\"\""},
        {"{\"CollectedAt\": null}", "null"},
        {"{\"CollectedAt\": 20240501}", "20240501"},
        {"{\"CollectedAt\": {\"Date\": \"1/5\"}}", "{\"Date\": \"1/5\"}"},
    };
    for (const auto& [document, collected_at] : cases) {
        const Value inventory = json::parse(document);
        const Value payload =
            json::parse(inventory::submit_detail::payload_text("U", "", "M", inventory));
        const json::Object& members = payload.as_object();
        ASSERT_EQ(members.size(), 6u);
        const char* names[] = {"unitName",      "department",        "machineUser",
                               "clientVersion", "clientCollectedAt", "inventory"};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(members[i].name, names[i]);
        EXPECT_EQ(members[1].value, Value(""));
        EXPECT_EQ(members[4].value, json::parse(collected_at)) << document;
        EXPECT_EQ(members[5].value, inventory);
    }
}

// ---- Answers ------------------------------------------------------------------------------

TEST_F(Submission, Any2xxJsonAnswerIsReturnedAsItIs) {
    const std::vector<Route> routes = {
        {"/object/api.php", 200, "{\"id\": 17, \"status\": \"đã lưu\"}"},
        {"/array/api.php", 200, "[1, 2]"},
        {"/number/api.php", 201, "12345678901234567890"},
        {"/text/api.php", 299, " \"ok\"\n", "text/plain; charset=iso-8859-1"},
    };
    HttpServer server(serve_routes(std::make_unique<httplib::Server>(), routes));
    for (const Route& route : routes) {
        const std::string base = route.path.substr(0, route.path.size() - 8);
        const Result result = submit({server.url() + base});
        ASSERT_EQ(result.kind, "") << route.path << ": " << result.message;
        EXPECT_EQ(*result.answer, json::parse(route.body)) << route.path;
        EXPECT_EQ(result.progress_messages, 1);
    }
}

TEST_F(Submission, StatusOutside2xxIsAnHttpErrorWithTheWholeBody) {
    const std::vector<Route> routes = {
        {"/empty/api.php", 500, ""},
        {"/vi/api.php", 401, "  Khóa API không hợp lệ.\n", "text/plain; charset=utf-8"},
        {"/redirect/api.php", 302, "moved", "text/plain", "/target/api.php"},
        {"/target/api.php", 200, "{\"id\": 1}"},
        {"/bytes/api.php", 404, std::string("a\xFF") + "b", "text/plain"},
    };
    HttpServer server(serve_routes(std::make_unique<httplib::Server>(), routes));
    const struct {
        std::string base;
        long status;
        std::string body;
    } cases[] = {
        {"/empty", 500, ""},
        {"/vi", 401, "  Khóa API không hợp lệ.\n"},
        {"/redirect", 302, "moved"},  // not followed: the key stays with the configured address
        {"/bytes", 404, "a" + REPLACEMENT + "b"},
    };
    for (const auto& c : cases) {
        const Result result = submit({server.url() + c.base});
        ASSERT_EQ(result.kind, "http") << c.base << ": " << result.message;
        EXPECT_EQ(result.message,
                  "Server trả lỗi HTTP " + std::to_string(c.status) + ": " + c.body);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
        EXPECT_EQ(result.progress_messages, 1);
    }
}

TEST_F(Submission, AnErrorStatusBeforeTheBodyIsOutIsStillAnHttpError) {
    // A server with a size limit answers after the headers; the status comes before anything
    // about the unsent rest of the body.
    RawServer server(RawServer::Mode::EarlyReply,
                     "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 10\r\n"
                     "Connection: close\r\n\r\nqu\xC3\xA1 l\xE1\xBB\x9Bn");
    Call call{server.url()};
    call.inventory = Value(json::Object{{"Blob", std::string(8u << 20, 'x')}});
    const Result result = submit(call);
    ASSERT_EQ(result.kind, "http") << result.message;
    EXPECT_EQ(result.message, "Server trả lỗi HTTP 413: quá lớn");
}

TEST_F(Submission, A2xxBodyThatIsNotOneJsonTextFailsWithTheReadersDescription) {
    const std::vector<Route> routes = {
        {"/bom/api.php", 200, "\xEF\xBB\xBF{\"id\": 1}"},
        {"/trailing/api.php", 200, "{\"id\": 1} ok"},
        {"/empty/api.php", 200, ""},
        {"/html/api.php", 200, "<html>lỗi</html>", "text/html"},
    };
    HttpServer server(serve_routes(std::make_unique<httplib::Server>(), routes));
    for (const Route& route : routes) {
        std::string reader_message;
        try {
            json::parse(route.body);
        } catch (const Error& e) {
            reader_message = e.what();
        }
        ASSERT_FALSE(reader_message.empty()) << route.path;
        const Result result = submit({server.url() + route.path.substr(0, route.path.size() - 8)});
        EXPECT_EQ(result.kind, "other") << route.path;
        EXPECT_EQ(result.message, reader_message) << route.path;
        EXPECT_EQ(result.progress_messages, 1);
    }
}

// ---- Failures before the request is out: the connection message --------------------------

void expect_connection_failure(const Result& result, const std::string& reason_part) {
    ASSERT_EQ(result.kind, "connection") << result.message;
    EXPECT_EQ(result.message, CONNECTION_PREFIX + result.cause);
    EXPECT_NE(result.cause.find(reason_part), std::string::npos) << result.cause;
    EXPECT_EQ(result.progress_messages, 1);
}

TEST_F(Submission, RefusedConnectionIsAConnectionFailure) {
    expect_connection_failure(submit({"http://127.0.0.1:" + std::to_string(closed_port())}),
                              "Failed to connect to 127.0.0.1");
}

TEST_F(Submission, UnresolvableHostIsAConnectionFailure) {
    expect_connection_failure(submit({"http://inventory-server.invalid/kiemke"}),
                              "Could not resolve host: inventory-server.invalid");
}

TEST_F(Submission, BaseUrlOfOnlyTheSchemeNamesNoHost) {
    for (const char* base : {"https://", "http:///"}) {
        const Result result = submit({base});
        expect_connection_failure(result, curl_url_strerror(CURLUE_NO_HOST));
    }
}

// A test CA whose certificate lies in a temporary folder for the length of one test.
class TestCa {
public:
    TestCa() : identity_(inventory::test::make_ca("Inventory Test CA")) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "submission-ca-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        inventory::test::write_certificate_pem(identity_.certificate.get(), file());
    }
    ~TestCa() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const inventory::test::Identity& identity() const { return identity_; }
    std::filesystem::path file() const { return folder_ / "ca.pem"; }
    SubmitOptions trusting() const { return SubmitOptions{60, file().string()}; }

private:
    inventory::test::Identity identity_;
    std::filesystem::path folder_;
};

std::unique_ptr<httplib::Server> tls_server(const inventory::test::Identity& identity) {
    return serve_routes(
        std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get()),
        {{"/api.php", 200, "{\"id\": 5}"}});
}

TEST_F(Submission, TlsFailuresAreConnectionFailures) {
    const TestCa ca;
    {
        // Not trusted by the system's store: the product's own entry point.
        const auto self_signed =
            inventory::test::make_server_identity("IP:127.0.0.1, DNS:localhost", nullptr);
        HttpServer server(tls_server(self_signed));
        expect_connection_failure(submit({server.url("https")}), "self-signed certificate");
    }
    {
        // Trusted, but issued for another name.
        const auto other_name =
            inventory::test::make_server_identity("DNS:inventory.example", &ca.identity());
        HttpServer server(tls_server(other_name));
        expect_connection_failure(submit({server.url("https"), ca.trusting()}),
                                  "no alternative certificate subject name matches");
    }
}

TEST_F(Submission, TrustedCertificateForTheHostSucceeds) {
    const TestCa ca;
    HttpServer server(
        tls_server(inventory::test::make_server_identity("IP:127.0.0.1", &ca.identity())));
    const Result result = submit({server.url("HTTPS") + "/", ca.trusting()});
    ASSERT_EQ(result.kind, "") << result.message;
    EXPECT_EQ(*result.answer, json::parse("{\"id\": 5}"));
}

TEST_F(Submission, HandshakeThatNeverCompletesTimesOutAsAConnectionFailure) {
    RawServer server(RawServer::Mode::NeverRead);
    expect_connection_failure(submit({server.url("https"), QUICK}), "SSL connection timeout");
}

TEST_F(Submission, SendingThatStallsTimesOutAsAConnectionFailure) {
    // More than the loopback socket buffers hold, to a peer that never reads.
    RawServer server(RawServer::Mode::NeverRead);
    Call call{server.url(), QUICK};
    call.inventory = Value(json::Object{{"Blob", std::string(48u << 20, 'x')}});
    const Result result = submit(call);
    expect_connection_failure(result, "");
    EXPECT_EQ(result.cause, "Quá 2 giây không gửi được dữ liệu lên server.");
}

// ---- The wait limit: silence since data last moved, not a rate ---------------------------
//
// The product waits 60 seconds; these tests run the same code with a limit of 2 seconds, or
// of INVENTORY_SUBMIT_WAIT_LIMIT seconds from the environment (60 runs the product's own
// figures: about two and a half minutes).

long wait_limit() {
    const char* text = std::getenv("INVENTORY_SUBMIT_WAIT_LIMIT");
    return text != nullptr ? std::atol(text) : 2;
}

// One byte every 1.5 seconds is slower than the one byte a second that a rate rule would
// ask for, yet no wait lasts as long as the limit: the answer must arrive whole. It goes on
// for 1.25 times the limit (75 seconds against the product's 60).
TEST_F(Submission, AnAnswerOfOneByteEveryOneAndAHalfSecondsIsReadToTheEnd) {
    const long limit = wait_limit();
    const auto bytes = static_cast<std::size_t>(std::ceil(1.25 * static_cast<double>(limit) / 1.5)) + 1;
    const std::string body = "{}" + std::string(std::max<std::size_t>(bytes, 3) - 2, ' ');
    RawServer server(RawServer::Mode::Trickle,
                     "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body,
                     std::chrono::milliseconds(1500));
    const auto start = std::chrono::steady_clock::now();
    const Result result = submit({server.url(), SubmitOptions{limit, {}}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.kind, "") << result.message;
    EXPECT_EQ(*result.answer, json::parse("{}"));
    EXPECT_GE(seconds, 1.25 * static_cast<double>(limit));
}

// A server that goes quiet in the middle of its answer: the call ends between the limit and
// one second after it, counted from the last byte that arrived.
TEST_F(Submission, ASilentServerFailsWithinASecondAfterTheLimit) {
    const long limit = wait_limit();
    RawServer server(RawServer::Mode::ReplyThenSilent,
                     "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n{\"id\"");
    const Result result = submit({server.url(), SubmitOptions{limit, {}}});
    const auto ended = std::chrono::steady_clock::now();
    const double silence = std::chrono::duration<double>(ended - server.last_sent()).count();
    EXPECT_EQ(result.kind, "other") << result.message;
    EXPECT_EQ(result.message,
              "Quá " + std::to_string(limit) + " giây không nhận được dữ liệu từ server.");
    EXPECT_GE(silence, static_cast<double>(limit));
    EXPECT_LT(silence, static_cast<double>(limit) + 1.0);
}

// ---- Failures after the request is out: passed through -----------------------------------

TEST_F(Submission, FailureAfterTheRequestWasSentKeepsItsOwnDescription) {
    const struct {
        const char* name;
        RawServer::Mode mode;
        std::string reply;
        std::string description;  // libcurl's
    } cases[] = {
        {"closed without an answer", RawServer::Mode::CloseAfterRequest, "",
         "Empty reply from server"},
        {"not HTTP", RawServer::Mode::Reply, "SSH-2.0-OpenSSH_9.2\r\n\r\n", "Received HTTP/0.9"},
        {"bad status line", RawServer::Mode::Reply, "HTTP/1.1 2xx OK\r\n\r\n",
         "Unsupported response code"},
        {"body cut short", RawServer::Mode::Reply,
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\"", "transfer closed with 95 bytes remaining to read"},
        {"error body cut short", RawServer::Mode::Reply,
         "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nlỗi", "transfer closed with 95 bytes remaining to read"},
        {"never answers", RawServer::Mode::Silent, "",
         "Quá 2 giây không nhận được dữ liệu từ server."},
    };
    for (const auto& c : cases) {
        RawServer server(c.mode, c.reply);
        const Result result = submit({server.url(), QUICK});
        EXPECT_EQ(result.kind, "other") << c.name << ": " << result.message;
        // The description alone, with nothing of ours in front of it.
        EXPECT_EQ(result.message.rfind(c.description, 0), 0u) << c.name << ": " << result.message;
        if (c.mode == RawServer::Mode::CloseAfterRequest) {
            EXPECT_EQ(result.message, c.description);
        }
        EXPECT_EQ(result.progress_messages, 1) << c.name;
        const Received received = take_apart(server.request());
        EXPECT_EQ(std::to_string(received.body.size()), received.content_length)
            << c.name << ": the whole request had arrived";
    }
}

// ---- Failures while forming the request: before the progress message, nothing sent ------

TEST_F(Submission, PayloadOrRequestThatCannotBeFormedFailsBeforeAnythingIsSent) {
    RawServer server(RawServer::Mode::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    const std::string port = std::to_string(server.port());
    const auto with = [&](const std::function<void(Call&)>& change) {
        Call call{server.url()};
        change(call);
        return call;
    };
    const struct {
        const char* name;
        Call call;
        std::string message_part;
    } cases[] = {
        {"inventory is an array", with([](Call& c) { c.inventory = json::parse("[1]"); }),
         "không phải là một đối tượng JSON"},
        {"inventory is a text", with([](Call& c) { c.inventory = Value("x"); }),
         "không phải là một đối tượng JSON"},
        {"surrogate in the unit", with([](Call& c) { c.unit = "X" + LONE_SURROGATE; }),
         "surrogate"},
        {"surrogate in the document",
         with([](Call& c) { c.inventory.set("Note", Value("a" + LONE_SURROGATE)); }), "surrogate"},
        {"surrogate in a member name",
         with([](Call& c) { c.inventory.set(LONE_SURROGATE, Value(1.5)); }), "surrogate"},
        {"no scheme", with([&](Call& c) { c.url = "127.0.0.1:" + port; }), "không có giao thức"},
        {"other scheme", with([&](Call& c) { c.url = "ftp://127.0.0.1:" + port; }), "\"ftp\""},
        {"credentials in the address",
         with([&](Call& c) { c.url = "http://admin:pa55@127.0.0.1:" + port; }), "tên đăng nhập"},
        {"line break in the key", with([](Call& c) { c.key = KEY + "\r\nX-Injected: 1"; }),
         "xuống dòng"},
        // Addresses libcurl cannot parse fail with its description, not as a connection.
        {"unclosed IPv6 bracket", with([](Call& c) { c.url = "http://[::1"; }),
         curl_url_strerror(CURLUE_BAD_IPV6)},
        {"space in the path", with([&](Call& c) { c.url = "http://127.0.0.1:" + port + "/kiem ke"; }),
         curl_url_strerror(CURLUE_BAD_PATH)},
    };
    for (const auto& c : cases) {
        const Result result = submit(c.call);
        EXPECT_EQ(result.kind, "other") << c.name << ": " << result.message;
        EXPECT_NE(result.message.find(c.message_part), std::string::npos)
            << c.name << ": " << result.message;
        EXPECT_EQ(result.progress_messages, 0) << c.name;
        EXPECT_EQ(result.message.find("pa55"), std::string::npos) << c.name;
    }
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
