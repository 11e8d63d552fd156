// The inventory server over real HTTP, in both setups: every refusal, what it stores, parallel submissions, attacks.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_request.h"
#include "reference_server.h"

namespace inventory::test {
namespace {

using namespace std::chrono_literals;

const std::string KEY = "key-one-0123456789";
const std::string OTHER_KEYS = "key-two-0123456789\n  key-three-0123456789  ";
const std::string JSON_TYPE = "application/json; charset=utf-8";

// One request as the client makes it, unless the headers say otherwise.
Answer send(const std::string& url, const std::string& body,
            std::optional<std::string> key_header = "X-API-Key: " + KEY,
            const std::string& method = "POST", const std::string& content_type = JSON_TYPE)
{
    // Content-Type and the client's User-Agent go with every request made here; the caller's
    // method, body and content type replace the client's defaults when a case needs to.
    Request request{.method = method, .body = body,
                    .headers = {"Content-Type: " + content_type,
                                "User-Agent: VOREN-Inventory-Client/0.3.0"}};
    // std::nullopt leaves the key header out entirely, which differs from a header sent with
    // nothing after it; any other text is added exactly as given, so a case can also vary the
    // header's spelling or case.
    if (key_header) request.headers.push_back(*key_header);
    return perform(url, request);
}

// Whether a raw answer holds its headers and all the body they announce.
bool answer_complete(const std::string& answer)
{
    // The leading \r\n keeps the status line from matching, and icase lets any spelling of the
    // header name match. Only the first Content-Length found is used.
    static const std::regex length(R"(\r\ncontent-length: *([0-9]+)\r\n)", std::regex::icase);
    size_t end = answer.find("\r\n\r\n");
    std::smatch m;
    if (end == std::string::npos) return false;
    // The head keeps the \r\n that ends its last header, so the regex's closing \r\n can match
    // when Content-Length is the last header.
    std::string head = answer.substr(0, end + 2);
    // The body is everything after \r\n\r\n. For "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
    // the body length is 2, which is at least 2, so the answer is complete. Without a
    // Content-Length the answer never counts as complete, and exchange reads until the server
    // closes the connection or the limit passes.
    return std::regex_search(head, m, length) && answer.size() - end - 4 >= std::stoul(m[1]);
}

// One connection that sends `request` as it stands and reads the answer until the server
// closes the connection or `limit` passes; what arrived, possibly nothing.
std::string exchange(int port, const std::string& request, std::chrono::milliseconds limit = 10s)
{
    // When the connection fails, the function returns an empty answer, which status_of turns into
    // 0.
    int fd = connect_loopback(port);
    std::string answer;
    if (fd >= 0) {
        // The server may answer and close before all is sent; that is its right.
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            // A 100 ms receive timeout, set again on each pass, makes recv return often enough for
            // the loop to notice the deadline.
            timeval wait{.tv_sec = 0, .tv_usec = 100000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            // A positive count is appended. Zero means the server closed the connection. A timeout
            // (EAGAIN or EWOULDBLOCK) just loops again, and any other error, such as a reset, ends
            // reading with what has arrived so far.
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
            // Reading stops as soon as the head and its announced body are in, so a server that
            // keeps the connection open does not hold the test until the limit.
            if (answer_complete(answer)) break;
        }
    }
    if (fd >= 0) ::close(fd);
    return answer;
}

// The status of a raw answer, or 0 when there was none.
int status_of(const std::string& answer)
{
    // Anchored at the start of the answer and limited to HTTP/1.0 and 1.1, so stray text later in
    // the answer cannot supply a status.
    static const std::regex status_line(R"(^HTTP/1\.[01] ([0-9]{3}) )");
    std::smatch m;
    return std::regex_search(answer, m, status_line) ? std::stoi(m[1]) : 0;
}

std::string request_head(const std::string& request_line, const std::string& headers)
{
    return request_line + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
}

using Members = std::vector<std::pair<std::string, std::string>>;  // name, raw JSON value

// Names are inserted without escaping and values as raw JSON, so a name can carry a JSON escape
// and a name can appear twice. For example, {{"a","1"},{"b","2"}} gives {"a": 1, "b": 2}.
std::string to_body(const Members& members)
{
    std::string body = "{";
    for (const auto& [name, value] : members) {
        // Once anything follows the opening brace, each later member is preceded by a comma.
        if (body.size() > 1) body += ", ";
        body += "\"" + name + "\": " + value;
    }
    return body + "}";
}

// An inventory document as the collector writes it, with what a careless scanner or a
// decode-and-encode round trip would damage: member order, whole numbers beyond 64 bits,
// number forms, member names and brackets inside texts, escapes at the end of texts.
const std::string INVENTORY =
    R"({"CollectedAt": "2025-03-04T05:06:07+07:00", "ComputerName": "PC-KT-01", )"
    R"("Zeta": true, "Alpha": null, "Huge": 123456789012345678901234567890, )"
    R"("Negative": -98765432109876543210, "Ratio": 12.50, "Exp": 1E3, "Small": 1.5e-05, )"
    R"("Disks": [{"SizeBytes": 512110190592, "Serial": "S4EV\"NX0N\\"}, []], )"
    R"("Note": "\"inventory\": {\"unitName\": 1}, \"clientVersion\": [", )"
    R"("Nested": {"inventory": [], "z": {"y": [1, [2, {"x": "}]\\\\"}]]}}, )"
    R"("Phòng": "Phòng Tài chính – Kế hoạch \u00e9\t/", "Last": "\\"})";

// The six members the client sends, in its order. The unit is put between quotes unescaped, so it
// must not contain a quote or a backslash.
Members client_members(const std::string& unit = "Sở Nội vụ")
{
    return {{"unitName", "\"" + unit + "\""},
            {"department", "\"Phòng CNTT\""},
            {"machineUser", "\"nguyen.van.a\""},
            {"clientVersion", "\"0.3.0\""},
            {"clientCollectedAt", "\"2025-03-04T05:06:07+07:00\""},
            {"inventory", INVENTORY}};
}

// Removes every member of that exact, case-sensitive name.
Members without(Members members, const std::string& name)
{
    std::erase_if(members, [&](const auto& m) { return m.first == name; });
    return members;
}

// Replaces the value of every member of that name. An absent name adds nothing; plus is the
// function for adding.
Members with(Members members, const std::string& name, const std::string& value)
{
    for (auto& m : members)
        if (m.first == name) m.second = value;
    return members;
}

// Appends even when the name already exists, which is how the refusal cases build duplicate
// members.
Members plus(Members members, const std::string& name, const std::string& value)
{
    members.emplace_back(name, value);
    return members;
}

}  // namespace

// gtest prints a ServerSetup through this in failure messages.
void PrintTo(ServerSetup setup, std::ostream* out)
{
    *out << (setup == ServerSetup::production ? "production" : "reference");
}

// The setup and the database a test runs on.
struct ServerCase {
    ServerSetup setup;
    Database database;
};

// Prints, for example, "production_sqlite", the same text case_name gives a test.
void PrintTo(const ServerCase& c, std::ostream* out)
{
    PrintTo(c.setup, out);
    *out << "_" << database_name(c.database);
}

namespace {

std::string setup_name(const testing::TestParamInfo<ServerSetup>& info)
{
    return info.param == ServerSetup::production ? "production" : "reference";
}

// The test's suffix, such as "reference_postgresql"; names must be unique across the listed cases.
std::string case_name(const testing::TestParamInfo<ServerCase>& info)
{
    return std::string(info.param.setup == ServerSetup::production ? "production" : "reference") +
           "_" + database_name(info.param.database);
}

// A server of the setup and database under test, started for each test; under a careless
// php.ini, which both setups must override.
class ServerTest : public testing::TestWithParam<ServerCase> {
protected:
    // 65536 bytes, passed to the server as its body limit. LimitsTheBodySize sends bodies one byte
    // either side of this value.
    static constexpr size_t MAX_BODY = size_t{64} * 1024;

    void SetUp() override
    {
        // A skipped test leaves server_ null, which TearDown checks before reading the log.
        if (!ReferenceServer::available(GetParam().setup))
            GTEST_SKIP() << "nginx and php-fpm8.2 are not installed (scripts/install-deps.sh)";
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Three keys result: KEY, a comma, then OTHER_KEYS with its newline and blanks, so the
        // server must split on both separators and trim. Each test gets a fresh server and
        // database, so row counts start at zero.
        server_ = std::make_unique<ReferenceServer>(ReferenceServerConfig{
            .api_keys = KEY + "," + OTHER_KEYS,
            .max_body_bytes = std::to_string(MAX_BODY),
            .setup = GetParam().setup,
            .careless_php_ini = true,
            .database = GetParam().database});
    }
    void TearDown() override
    {
        // The server's log is printed only for a failing test, before the server is destroyed
        // along with its log.
        if (server_ && HasFailure()) std::cerr << "server output:\n" << server_->log();
        server_.reset();
        curl_global_cleanup();
    }
    bool production() const { return GetParam().setup == ServerSetup::production; }

    std::unique_ptr<ReferenceServer> server_;
};

// A table of refusals: each case checks the status, the error text, the JSON shape and the
// security headers. At the end, no case may have stored a row.
TEST_P(ServerTest, RefusesWithStatusAndNamedReasonAndStoresNothing)
{
    // The defaults reproduce the client's request, so a case states only what it changes.
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string error_part;
        std::optional<std::string> key_header = "X-API-Key: " + KEY;
        std::string method = "POST";
        std::string content_type = JSON_TYPE;
    };
    const std::string good = to_body(client_members());
    // The two form cases send a url-encoded body under the careless php.ini, which would parse
    // forms; the server must still read the raw body as JSON. The last case has 512 brackets
    // inside the outer object, so it is nested 513 levels deep. "key with more" shows that a
    // header holding two keys is not accepted as either key.
    std::vector<Case> cases = {
        {"GET", "", 405, "Only POST", "X-API-Key: " + KEY, "GET"},
        {"PUT", good, 405, "Only POST", "X-API-Key: " + KEY, "PUT"},
        {"no key header", good, 401, "X-API-Key header is missing", std::nullopt},
        {"empty key", good, 401, "X-API-Key header is missing", "X-API-Key;"},
        {"wrong key", good, 401, "API key is not valid", "X-API-Key: wrong"},
        {"prefix of a key", good, 401, "API key is not valid", "X-API-Key: key-on"},
        {"key with more", good, 401, "API key is not valid", "X-API-Key: " + KEY + ",key-two-0123456789"},
        {"malformed JSON", R"({"unitName": "x",)", 400, "not valid JSON"},
        {"empty body", "", 400, "not valid JSON"},
        {"trailing text", good + "x", 400, "not valid JSON"},
        {"invalid UTF-8", "{\"unitName\": \"\xC3\x28\"}", 400, "not valid UTF-8"},
        {"unpaired surrogate", R"({"unitName": "\ud800"})", 400, "unpaired surrogate"},
        {"nested too deep", std::string(600, '[') + std::string(600, ']'), 400, "nested more than"},
        {"array", "[" + good + "]", 400, "body must be a JSON object"},
        {"text", R"("inventory")", 400, "body must be a JSON object"},
        {"unitName a number", to_body(with(client_members(), "unitName", "5")), 400,
         "unitName must be a JSON string"},
        {"department null", to_body(with(client_members(), "department", "null")), 400,
         "department must be a JSON string"},
        {"machineUser an array", to_body(with(client_members(), "machineUser", "[\"a\"]")), 400,
         "machineUser must be a JSON string"},
        {"clientVersion a number", to_body(with(client_members(), "clientVersion", "0.3")), 400,
         "clientVersion must be a JSON string"},
        {"inventory an array", to_body(with(client_members(), "inventory", "[]")), 400,
         "inventory must be a JSON object"},
        {"inventory a text", to_body(with(client_members(), "inventory", R"("{}")")), 400,
         "inventory must be a JSON object"},
        {"inventory null", to_body(with(client_members(), "inventory", "null")), 400,
         "inventory must be a JSON object"},
        {"inventory twice", to_body(plus(client_members(), "inventory", "{}")), 400,
         "inventory appears more than once"},
        {"unitName twice, once escaped", to_body(plus(client_members(), R"(\u0075nitName)", "\"x\"")),
         400, "unitName appears more than once"},
        {"member name in other case", to_body(plus(without(client_members(), "inventory"), "Inventory", "{}")),
         400, "inventory is missing"},
        {"a form with more fields than PHP takes", "a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10&k=11&l=12",
         400, "not valid JSON", "X-API-Key: " + KEY, "POST", "application/x-www-form-urlencoded"},
        {"a form larger than PHP's post_max_size", "a=" + std::string(4096, 'x'), 400, "not valid JSON",
         "X-API-Key: " + KEY, "POST", "application/x-www-form-urlencoded"},
        {"nested 513 deep inside an ignored member",
         to_body(plus(client_members(), "deep", std::string(512, '[') + std::string(512, ']'))), 400,
         "nested more than 512"},
    };
    for (const std::string name : {"unitName", "department", "machineUser", "clientVersion"})
        cases.push_back({"NUL in " + name, to_body(with(client_members(), name, R"("a\u0000b")")), 400,
                         name + " must not contain a NUL"});
    // One case per member of client_members, so each of the six is required, including
    // clientCollectedAt and inventory.
    for (const auto& [name, value] : client_members())
        cases.push_back({"without " + name, to_body(without(client_members(), name)), 400,
                         name + " is missing"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = send(server_->endpoint(), c.body, c.key_header, c.method, c.content_type);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
        // Every refusal body is a single JSON object holding only the error text.
        EXPECT_TRUE(answer.body.starts_with("{\"error\":\"") && answer.body.ends_with("\"}"))
            << answer.body;
        EXPECT_NE(answer.body.find(c.error_part), std::string::npos) << answer.body;
        // A 405 must also name POST as the one allowed method.
        if (c.status == 405) {
            EXPECT_EQ(answer.header("allow"), "POST");
        }
        EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
        // Must hold even though the careless php.ini exposes PHP.
        EXPECT_EQ(answer.headers.count("x-powered-by"), 0u) << answer.header("x-powered-by");
    }
    EXPECT_TRUE(server_->stored_submissions().empty());
}

TEST_P(ServerTest, StoresEverySubmissionField)
{
    // The clock has second resolution, so the received time is checked against this value with one
    // second of tolerance on each side.
    std::time_t before = std::time(nullptr);
    Answer answer = send(server_->endpoint(), to_body(client_members()));
    ASSERT_EQ(answer.status, 201) << answer.body;
    EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
    long long id = answer_id(answer);
    ASSERT_GT(id, 0) << answer.body;

    StoredSubmission row = server_->stored(id);
    EXPECT_EQ(row.unit_name, "Sở Nội vụ");
    EXPECT_EQ(row.department, "Phòng CNTT");
    EXPECT_EQ(row.machine_user, "nguyen.van.a");
    EXPECT_EQ(row.client_version, "0.3.0");
    // clientCollectedAt is stored as the raw JSON text, quotes included, while the four text
    // members are stored decoded.
    EXPECT_EQ(row.client_collected_at, "\"2025-03-04T05:06:07+07:00\"");
    // The inventory must equal the sent text byte for byte, with the member order, number forms
    // and escapes of INVENTORY intact.
    EXPECT_EQ(row.inventory, INVENTORY);
    EXPECT_EQ(row.remote_addr, "127.0.0.1");
    // The database file and SQLite's -wal and -shm files must be readable by the owner only. A
    // file that does not exist is skipped.
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        if (::stat((server_->database_path().string() + suffix).c_str(), &info) != 0) continue;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "database file" << suffix;
    }

    const std::string& received = row.received_at;
    std::tm tm{};
    // strptime succeeds even when text follows the pattern, so the length check below rejects
    // additions such as fractions or an offset: "2025-03-04T05:06:07Z" is exactly 20 characters.
    ASSERT_NE(strptime(received.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << received;
    EXPECT_EQ(received.size(), 20u) << received;
    // timegm reads the fields as UTC, matching the Z.
    std::time_t at = timegm(&tm);
    EXPECT_GE(at, before - 1);
    EXPECT_LE(at, std::time(nullptr) + 1);
}

TEST_P(ServerTest, StoresTheInventoryAndCollectionTimeExactlyAsSent)
{
    struct Case {
        std::string name;
        std::string body;
        std::string inventory;
        std::string collected_at = "\"2025-03-04T05:06:07+07:00\"";
        std::string key_header = "X-API-Key: " + KEY;
    };
    // The inventory member comes first, surrounded by tabs, spaces and \r\n. The remaining members
    // are appended by dropping the opening brace of their own object. The stored inventory must
    // still exclude the blanks around it.
    const std::string spaced = "\n\t{ \"inventory\" :\r\n" + INVENTORY + " \n, " +
                               to_body(without(client_members(), "inventory")).substr(1) + "\n";
    // The key case uses the third configured key under a lower-case header name. The 511-bracket
    // case sits inside the outer object, so it reaches exactly 512 levels; the brackets inside the
    // quoted text do not count.
    const std::vector<Case> cases = {
        {"another configured key, header in lower case", to_body(client_members()), INVENTORY,
         "\"2025-03-04T05:06:07+07:00\"", "x-api-key: key-three-0123456789"},
        {"members in another order, blanks around them", spaced, INVENTORY},
        {"inventory named with an escape", to_body(plus(without(client_members(), "inventory"),
                                                        R"(\u0069nventory)", INVENTORY)),
         INVENTORY},
        {"a member the server does not know", to_body(plus(client_members(), "extra", "[1, {\"inventory\": 2}]")),
         INVENTORY},
        {"empty inventory", to_body(with(client_members(), "inventory", "{}")), "{}"},
        {"collection time null", to_body(with(client_members(), "clientCollectedAt", "null")),
         INVENTORY, "null"},
        {"collection time a big number",
         to_body(with(client_members(), "clientCollectedAt", "18446744073709551616")), INVENTORY,
         "18446744073709551616"},
        {"collection time an object",
         to_body(with(client_members(), "clientCollectedAt", R"({"b": 1, "a": "}"})")), INVENTORY,
         R"({"b": 1, "a": "}"})"},
        {"empty texts", to_body(with(client_members(), "department", "\"\"")), INVENTORY},
        {"nested to the limit, brackets in texts not counted",
         to_body(plus(client_members(), "deep", std::string(511, '[') + "\"[[{\"" + std::string(511, ']'))),
         INVENTORY},
        {"many members the server does not know", "{" + [] {
             std::string others;
             // Unknown names repeated 2000 times each, one of them spelled with an escape:
             // duplicate unknown members are accepted, while duplicate known ones are refused.
             for (int i = 0; i < 2000; ++i) others += "\"a\": 0, \"\\u0062\": [{}], ";
             return others;
         }() + to_body(client_members()).substr(1),
         INVENTORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = send(server_->endpoint(), c.body, c.key_header);
        ASSERT_EQ(answer.status, 201) << answer.body;
        long long id = answer_id(answer);
        ASSERT_GT(id, 0) << answer.body;
        StoredSubmission row = server_->stored(id);
        EXPECT_EQ(row.inventory, c.inventory);
        EXPECT_EQ(row.client_collected_at, c.collected_at);
    }
}

TEST_P(ServerTest, LimitsTheBodySize)
{
    // The body without inventory, with its closing brace dropped, then the start of an inventory
    // whose Pad text takes the padding.
    std::string open = to_body(without(client_members(), "inventory"));
    open.pop_back();
    open += R"(, "inventory": {"Pad": ")";
    // The 3 accounts for the closing quote and two braces, so the result is exactly size bytes
    // long. size must be at least open.size() + 3.
    auto body_of_size = [&](size_t size) {
        return open + std::string(size - open.size() - 3, 'x') + "\"}}";
    };
    // The limit is inclusive: both a body one byte under it and a body exactly at it are stored.
    for (size_t size : {MAX_BODY - 1, MAX_BODY}) {
        SCOPED_TRACE(size);
        std::string body = body_of_size(size);
        ASSERT_EQ(body.size(), size);
        Answer answer = send(server_->endpoint(), body);
        EXPECT_EQ(answer.status, 201) << answer.body;
    }
    for (size_t size : {MAX_BODY + 1, 4 * MAX_BODY}) {
        // A body over the limit gets 413 with the key and without one, so a keyless oversized body
        // is not answered with 401.
        for (const auto& key : {std::optional<std::string>("X-API-Key: " + KEY), std::optional<std::string>()}) {
            SCOPED_TRACE(std::to_string(size) + (key ? " with the key" : " without a key"));
            Answer answer = send(server_->endpoint(), body_of_size(size), key);
            EXPECT_EQ(answer.status, 413);
            EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
            EXPECT_NE(answer.body.find("larger than the server accepts"), std::string::npos)
                << answer.body;
        }
    }
    // Chunks carry no declared length: the body is cut off one byte past the limit.
    for (size_t size : {MAX_BODY, MAX_BODY + 1}) {
        SCOPED_TRACE("chunked, " + std::to_string(size));
        std::ostringstream chunked;
        // Another body than the one already stored at this size, which would only get its id.
        std::string body = body_of_size(size);
        // body.size() - 4 is the last padding character before the closing quote and braces.
        body[body.size() - 4] = 'y';
        // Two chunks, then the terminating zero chunk. std::hex stays set on the stream, so both
        // sizes are written in hex: 1000 is 3e8, and for MAX_BODY the second chunk is 64536 bytes,
        // written fc18.
        chunked << std::hex << 1000 << "\r\n" << body.substr(0, 1000) << "\r\n"
                << body.size() - 1000 << "\r\n" << body.substr(1000) << "\r\n0\r\n\r\n";
        std::string answer = exchange(server_->port(),
                                      request_head("POST /api.php HTTP/1.1",
                                                   "X-API-Key: " + KEY + "\r\nTransfer-Encoding: chunked\r\n") +
                                          chunked.str());
        // Sent over a raw socket because the chunked body's total is known only once the last
        // chunk arrives.
        EXPECT_EQ(status_of(answer), size > MAX_BODY ? 413 : 201) << answer;
    }
    // Three rows: the two plain bodies within the limit and the chunked body at MAX_BODY.
    EXPECT_EQ(server_->stored_submissions().size(), 3u);
}

TEST_P(ServerTest, StoresParallelSubmissionsWithDistinctIds)
{
    constexpr int COUNT = 20;
    std::vector<Answer> answers(COUNT);
    std::vector<std::thread> threads;
    for (int i = 0; i < COUNT; ++i) {
        // Each thread writes only its own slot, and the unit names differ, so every submission is
        // distinct.
        threads.emplace_back([&, i] {
            answers[i] = send(server_->endpoint(), to_body(client_members("Đơn vị " + std::to_string(i))));
        });
    }
    for (auto& t : threads) t.join();

    std::map<long long, std::string> unit_by_id;
    for (int i = 0; i < COUNT; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(answers[i].status, 201) << answers[i].body;
        // Two answers with the same id would collapse into one map entry, which the size check
        // below catches.
        unit_by_id[answer_id(answers[i])] = "Đơn vị " + std::to_string(i);
    }
    EXPECT_EQ(unit_by_id.size(), static_cast<size_t>(COUNT));
    std::map<long long, std::string> stored;
    for (const auto& row : server_->stored_submissions()) stored[row.id] = row.unit_name;
    // Each id must hold the unit of the request that received it.
    EXPECT_EQ(stored, unit_by_id);
}

TEST_P(ServerTest, NeverWritesAKeyToItsLog)
{
    // An accepted request, one with a wrong key and one with a malformed body under a valid key,
    // so both refusals and successes reach the log.
    send(server_->endpoint(), to_body(client_members()));
    send(server_->endpoint(), to_body(client_members()), "X-API-Key: wrong-secret-value");
    send(server_->endpoint(), "{", "X-API-Key: " + KEY);
    std::string log = server_->log();
    // Proves the log records requests at all, so the absence checks below mean something.
    EXPECT_NE(log.find("POST /api.php"), std::string::npos) << log;
    for (const std::string& secret : {KEY, std::string("key-two"), std::string("key-three"),
                                      std::string("wrong-secret-value")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The command line of a process, its arguments joined by spaces.
std::string command_line(pid_t pid)
{
    // /proc separates arguments with NUL bytes, so the result ends in a space. A process that is
    // gone gives an empty text.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Hostile requests, all at once, while a client submits: each gets its refusal, none costs
// the client its submission.
TEST_P(ServerTest, AnswersAttacksWhileAConcurrentSubmissionIsStored)
{
    // Ends in \r\n, as request_head requires of its headers.
    const std::string json_key = "Content-Type: application/json\r\nX-API-Key: " + KEY + "\r\n";
    // 524288 bytes, eight times the limit.
    const std::string over = std::string(8 * MAX_BODY, 'x');
    struct Attack {
        std::string name;
        std::string request;
        int status;
    };
    // The first attack sends no key and no content type. The chunked attack announces its whole
    // body as one chunk, with the size in hex. The 404 cases require that only the API script is
    // served: not files beside it, not the deployment's configuration, and not a path appended
    // below the script.
    const std::vector<Attack> attacks = {
        {"keyless body eight times the limit",
         request_head("POST /api.php HTTP/1.1", "Content-Length: " + std::to_string(over.size()) + "\r\n") + over,
         413},
        {"chunked body over the limit",
         request_head("POST /api.php HTTP/1.1", json_key + "Transfer-Encoding: chunked\r\n") +
             [&] {
                 std::ostringstream hex;
                 hex << std::hex << over.size();
                 return hex.str();
             }() + "\r\n" + over + "\r\n0\r\n\r\n",
         413},
        {"a file beside the scripts", request_head("GET /README.md HTTP/1.1", ""), 404},
        {"the deployment's configuration", request_head("GET /deploy/php-fpm-inventory.conf HTTP/1.1", ""), 404},
        {"a path below a script", request_head("GET /api.php/README.md HTTP/1.1", ""), 404},
    };
    // Headers or a body that never come: production drops them after its timeouts, the
    // demo server keeps waiting and answers others meanwhile.
    const std::vector<std::string> stalls = {
        "POST /api.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-API-Key: " + KEY,
        request_head("POST /api.php HTTP/1.1", json_key + "Content-Length: 1000\r\n") + "{\"unit"};
    std::vector<std::string> stalled_answers(stalls.size());
    std::vector<std::chrono::steady_clock::duration> stalled_for(stalls.size());
    std::vector<std::thread> stalled;
    // The stalls start first, so they are already holding connections while the attacks and the
    // submission arrive.
    for (size_t i = 0; i < stalls.size(); ++i)
        stalled.emplace_back([&, i] {
            auto start = std::chrono::steady_clock::now();
            // Production gets 20 s, longer than its timeouts should need; the reference server
            // gets 3 s, after which exchange gives up on its own.
            stalled_answers[i] = exchange(server_->port(), stalls[i], production() ? 20s : 3s);
            stalled_for[i] = std::chrono::steady_clock::now() - start;
        });
    std::vector<std::string> answers(attacks.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < attacks.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = exchange(server_->port(), attacks[i].request); });
    // Sent from the main thread while the attacks and stalls are in flight.
    Answer submission = send(server_->endpoint(), to_body(client_members()));
    for (auto& t : threads) t.join();
    for (auto& t : stalled) t.join();

    ASSERT_EQ(submission.status, 201) << submission.body;
    EXPECT_EQ(server_->stored(answer_id(submission)).inventory, INVENTORY);
    // Only the client's submission was stored; no attack added a row.
    EXPECT_EQ(server_->stored_submissions().size(), 1u);
    for (size_t i = 0; i < attacks.size(); ++i) {
        SCOPED_TRACE(attacks[i].name);
        EXPECT_EQ(status_of(answers[i]), attacks[i].status) << answers[i].substr(0, 400);
        // Searches the raw answer, so it holds when any header or body text names JSON, including
        // on the 404s.
        EXPECT_NE(answers[i].find("application/json"), std::string::npos) << answers[i].substr(0, 400);
    }
    if (production()) {
        for (size_t i = 0; i < stalls.size(); ++i) {
            int status = status_of(stalled_answers[i]);
            // 0 means the connection was closed with no answer; 408 is a timeout answer. Either
            // way, the request was dropped.
            EXPECT_TRUE(status == 0 || status == 408) << stalled_answers[i];
            // Under 19 s shows that the server closed the connection, not exchange's 20 s limit.
            EXPECT_LT(stalled_for[i], 19s) << "the server did not drop a stalled request";
        }
    }
}

// A declared length of 100 GB: production refuses it before PHP sees it; PHP's built-in
// server reserves the declared length and may die of it, and then the demo server stops
// whole instead of limping on with orphaned workers.
TEST_P(ServerTest, DeclaredHugeBodyIsRefusedOrTheDemoServerStopsWhole)
{
    // One body byte against a declared length of 100000000000 bytes.
    const std::string attack =
        request_head("POST /api.php HTTP/1.1", "Content-Length: 100000000000\r\n") + "x";
    // Taken before the attack, so processes that die from it are still checked.
    std::vector<pid_t> processes = server_->processes();
    std::string answer = exchange(server_->port(), attack, 3s);
    if (production()) {
        EXPECT_EQ(status_of(answer), 413) << answer;
        EXPECT_EQ(send(server_->endpoint(), to_body(client_members())).status, 201);
        return;
    }
    // If the script exits within 5 s, it must exit with status 1 and every process seen before the
    // attack must be gone. If it does not exit, it must still store submissions.
    if (std::optional<int> status = server_->wait_for_exit(5s)) {
        EXPECT_EQ(*status, 1);
        for (pid_t pid : processes) EXPECT_TRUE(process_ended(pid)) << command_line(pid);
    } else {
        EXPECT_EQ(send(server_->endpoint(), to_body(client_members())).status, 201);
    }
}

TEST_P(ServerTest, StopsOnASignalLeavingNoProcess)
{
    std::vector<pid_t> processes = server_->processes();
    EXPECT_GE(processes.size(), 3u);  // the script, the server and its workers
    // stop() sends SIGTERM to the script alone, and a clean stop exits 0.
    EXPECT_EQ(server_->stop(), 0);
    for (pid_t pid : processes) EXPECT_TRUE(process_ended(pid)) << command_line(pid);
}

// Ctrl+C in a terminal, or a test harness, signals the script's whole process group: its
// own short-lived helpers end with it, and the servers it started must still be stopped.
TEST_P(ServerTest, StopsWhenItsWholeProcessGroupIsSignalled)
{
    std::vector<pid_t> processes = server_->processes();
    // The same stop, but SIGTERM goes to the script's whole process group.
    EXPECT_EQ(server_->stop(true), 0);
    for (pid_t pid : processes) EXPECT_TRUE(process_ended(pid)) << command_line(pid);
}

// The demo server's workers, or production's nginx or PHP-FPM master: if one dies, the
// script stops everything else and says so by its exit status.
TEST_P(ServerTest, StopsWholeWhenOneOfItsProcessesDies)
{
    std::vector<pid_t> processes = server_->processes();
    // Listed parents first: the last PHP server process of the demo is one of its workers.
    auto victim = std::find_if(processes.rbegin(), processes.rend(), [&](pid_t pid) {
        std::string command = command_line(pid);
        return production() ? command.find("master process") != std::string::npos
                            : command.find(" -S 127.0.0.1:") != std::string::npos;
    });
    ASSERT_NE(victim, processes.rend());
    ::kill(*victim, SIGKILL);
    std::optional<int> status = server_->wait_for_exit(15s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    for (pid_t pid : processes) EXPECT_TRUE(process_ended(pid)) << command_line(pid);
}

// Many PCs of one office share one address: as many uploads at once as an office makes get
// through, and only beyond that is the address refused.
TEST_P(ServerTest, LimitsEachAddressOnlyBeyondAWholeOffice)
{
    if (!production()) GTEST_SKIP() << "the demo server has no limits per address";
    constexpr int OFFICE = 300;  // limit_conn of server/deploy/nginx-inventory.conf
    std::vector<int> uploads;
    // Declares 100 body bytes and sends none, so each connection stays open as an upload in
    // progress.
    const std::string head = request_head("POST /api.php HTTP/1.1", "X-API-Key: " + KEY + "\r\nContent-Length: 100\r\n");
    for (int i = 0; i < OFFICE; ++i) {
        int fd = connect_loopback(server_->port());
        ASSERT_GE(fd, 0);
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        uploads.push_back(fd);
    }
    // Gives the server time to refuse any of the connections before they are checked.
    std::this_thread::sleep_for(500ms);
    int refused = 0;
    for (int fd : uploads) {
        char c;
        // With MSG_DONTWAIT, a result of 0 or more means the server answered or closed the
        // connection, that is, refused it. -1 means it is still waiting for the body.
        if (::recv(fd, &c, 1, MSG_DONTWAIT) >= 0) ++refused;
    }
    EXPECT_EQ(refused, 0) << "of " << OFFICE << " uploads at once";
    Answer one_more = send(server_->endpoint(), to_body(client_members()));
    // The 301st connection from the same address gets 429 as JSON.
    EXPECT_EQ(one_more.status, 429) << one_more.body;
    EXPECT_EQ(one_more.header("content-type"), JSON_TYPE);
    for (int fd : uploads) ::close(fd);
    // After the uploads close and the server has had a moment, their slots are free again and a
    // submission is stored.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(send(server_->endpoint(), to_body(client_members())).status, 201);

    // A flood of requests: the burst allowance is used up and the address gets 429.
    std::atomic<int> too_many = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Eight threads send up to 100 keyless GETs each, which would get 405, and all stop as
            // soon as any request gets 429.
            for (int i = 0; i < 100 && too_many == 0; ++i)
                if (send(server_->endpoint(), "", std::nullopt, "GET").status == 429) ++too_many;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GT(too_many.load(), 0);
}

// Parameterized by setup only; each case starts a server of its own and keeps the default
// database, SQLite.
class ServerConfigurationTest : public testing::TestWithParam<ServerSetup> {};

// Servers whose configuration is incomplete or broken refuse instead of accepting anything.
TEST_P(ServerConfigurationTest, RefusesWhenNotConfiguredOrStorageFails)
{
    if (!ReferenceServer::available(GetParam()))
        GTEST_SKIP() << "nginx and php-fpm8.2 are not installed (scripts/install-deps.sh)";
    // Initialized here rather than in a SetUp, because this suite has no fixture code.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct Case {
        std::string name;
        ReferenceServerConfig config;
        std::string key;
        int status;
        std::string error_part;
        // An empty log_part is found at position 0, so the log check below holds trivially for
        // cases that leave it out.
        std::string log_part{};  // a line the server's log must hold
    };
    // The expected log lines say that INVENTORY_API_KEYS is not set, and that a short key is
    // reported by its position. One key of 15 characters refuses every request, even with a valid
    // key. The non-ASCII key has 16 characters, though more bytes, and is accepted, and Unicode
    // white space is trimmed from a key.
    const std::vector<Case> cases = {
        {"no key configured", {.api_keys = ""}, "", 503, "not configured: no API key",
         "INVENTORY_API_KEYS is not set"},
        {"only separators as keys", {.api_keys = " , \n "}, "anything", 503,
         "not configured: no API key"},
        {"no database configured", {.api_keys = KEY, .with_database = false}, KEY, 503,
         "not configured: no database"},
        {"body limit not a number", {.api_keys = KEY, .max_body_bytes = "16M"}, KEY, 503,
         "not configured correctly"},
        {"database cannot be opened",
         {.api_keys = KEY, .database_path = "/nonexistent-folder/inventory.sqlite"}, KEY, 500,
         "could not store the submission"},
        // The product's white space is no key, and a short key is no key either.
        {"a vertical tab as key", {.api_keys = "\v"}, "anything", 503, "not configured: no API key"},
        {"no-break and ideographic spaces as keys", {.api_keys = "\u00A0,\u3000\n\u2028"}, "anything", 503,
         "not configured: no API key"},
        {"a key shorter than 16 characters", {.api_keys = KEY + ",fifteen-chars-k"}, KEY, 503,
         "not configured: no API key", "key 2 of INVENTORY_API_KEYS is shorter than 16 characters"},
        {"16 characters, some of them not ASCII", {.api_keys = "khóa-bí-mật-1234"}, "khóa-bí-mật-1234",
         201, "{\"id\":"},
        {"a key with white space around it", {.api_keys = "\u00A0\u3000" + KEY + "\v\u2029"}, KEY, 201,
         "{\"id\":"},
    };
    // Copied, so the setup can be set without changing the table.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.config.setup = GetParam();
        // Destroyed at the end of each pass, so only one server of this test runs at a time.
        ReferenceServer server(c.config);
        // With an empty key, the header is sent with nothing after the colon.
        Answer answer = send(server.endpoint(), to_body(client_members()), "X-API-Key: " + c.key);
        EXPECT_EQ(answer.status, c.status) << server.log();
        EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
        EXPECT_NE(answer.body.find(c.error_part), std::string::npos) << answer.body;
        if (!c.key.empty()) {
            // Skipped for an empty key, which any log would trivially contain.
            EXPECT_EQ(server.log().find(c.key), std::string::npos);
        }
        EXPECT_NE(server.log().find(c.log_part), std::string::npos) << server.log();
    }
    curl_global_cleanup();
}

// Both setups on SQLite, and the reference setup on PostgreSQL: the setups differ in what
// reaches PHP, the databases in what is stored.
INSTANTIATE_TEST_SUITE_P(Setups, ServerTest,
                         testing::Values(ServerCase{ServerSetup::reference, Database::sqlite},
                                         ServerCase{ServerSetup::production, Database::sqlite},
                                         ServerCase{ServerSetup::reference, Database::postgresql}),
                         case_name);
// Both setups on the default SQLite database.
INSTANTIATE_TEST_SUITE_P(Setups, ServerConfigurationTest,
                         testing::Values(ServerSetup::reference, ServerSetup::production), setup_name);

}  // namespace
}  // namespace inventory::test
