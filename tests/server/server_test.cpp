// The reference inventory server over real HTTP: every refusal, what it stores, and parallel submissions.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <ctime>
#include <iostream>
#include <optional>
#include <regex>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_request.h"
#include "reference_server.h"

namespace inventory::test {
namespace {

const std::string KEY = "key-one";
const std::string OTHER_KEYS = "key-two\n  key-three  ";
const std::string JSON_TYPE = "application/json; charset=utf-8";

Answer send(const std::string& url, const std::string& body,
            std::optional<std::string> key_header = "X-API-Key: " + KEY,
            const std::string& method = "POST")
{
    return submit(url, body, std::move(key_header), method);
}

using Members = std::vector<std::pair<std::string, std::string>>;  // name, raw JSON value

std::string to_body(const Members& members)
{
    std::string body = "{";
    for (const auto& [name, value] : members) {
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

Members client_members(const std::string& unit = "Sở Nội vụ")
{
    return {{"unitName", "\"" + unit + "\""},
            {"department", "\"Phòng CNTT\""},
            {"machineUser", "\"nguyen.van.a\""},
            {"clientVersion", "\"0.3.0\""},
            {"clientCollectedAt", "\"2025-03-04T05:06:07+07:00\""},
            {"inventory", INVENTORY}};
}

Members without(Members members, const std::string& name)
{
    std::erase_if(members, [&](const auto& m) { return m.first == name; });
    return members;
}

Members with(Members members, const std::string& name, const std::string& value)
{
    for (auto& m : members)
        if (m.first == name) m.second = value;
    return members;
}

Members plus(Members members, const std::string& name, const std::string& value)
{
    members.emplace_back(name, value);
    return members;
}

// Every test of this fixture runs once on SQLite and once on PostgreSQL.
class ServerTest : public testing::TestWithParam<Database> {
protected:
    static constexpr size_t MAX_BODY = size_t{64} * 1024;

    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override
    {
        if (HasFailure()) std::cerr << "server output:\n" << server_.log();
        curl_global_cleanup();
    }

    ReferenceServer server_{{.api_keys = KEY + "," + OTHER_KEYS,
                             .max_body_bytes = std::to_string(MAX_BODY),
                             .database = GetParam()}};
};

TEST_P(ServerTest, RefusesWithStatusAndNamedReasonAndStoresNothing)
{
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string error_part;
        std::optional<std::string> key_header = "X-API-Key: " + KEY;
        std::string method = "POST";
    };
    const std::string good = to_body(client_members());
    std::vector<Case> cases = {
        {"GET", "", 405, "Only POST", "X-API-Key: " + KEY, "GET"},
        {"PUT", good, 405, "Only POST", "X-API-Key: " + KEY, "PUT"},
        {"no key header", good, 401, "X-API-Key header is missing", std::nullopt},
        {"empty key", good, 401, "X-API-Key header is missing", "X-API-Key;"},
        {"wrong key", good, 401, "API key is not valid", "X-API-Key: wrong"},
        {"prefix of a key", good, 401, "API key is not valid", "X-API-Key: key-on"},
        {"key with more", good, 401, "API key is not valid", "X-API-Key: key-one,key-two"},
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
    };
    for (const auto& [name, value] : client_members())
        cases.push_back({"without " + name, to_body(without(client_members(), name)), 400,
                         name + " is missing"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = send(server_.endpoint(), c.body, c.key_header, c.method);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
        EXPECT_TRUE(answer.body.starts_with("{\"error\":\"") && answer.body.ends_with("\"}"))
            << answer.body;
        EXPECT_NE(answer.body.find(c.error_part), std::string::npos) << answer.body;
        if (c.status == 405) {
            EXPECT_EQ(answer.header("allow"), "POST");
        }
    }
    EXPECT_TRUE(server_.stored_submissions().empty());
}

TEST_P(ServerTest, StoresEverySubmissionField)
{
    std::time_t before = std::time(nullptr);
    Answer answer = send(server_.endpoint(), to_body(client_members()));
    ASSERT_EQ(answer.status, 201) << answer.body;
    EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
    long long id = answer_id(answer);
    ASSERT_GT(id, 0) << answer.body;

    StoredSubmission row = server_.stored(id);
    EXPECT_EQ(row.unit_name, "Sở Nội vụ");
    EXPECT_EQ(row.department, "Phòng CNTT");
    EXPECT_EQ(row.machine_user, "nguyen.van.a");
    EXPECT_EQ(row.client_version, "0.3.0");
    EXPECT_EQ(row.client_collected_at, "\"2025-03-04T05:06:07+07:00\"");
    EXPECT_EQ(row.inventory, INVENTORY);
    EXPECT_EQ(row.remote_addr, "127.0.0.1");

    const std::string& received = row.received_at;
    std::tm tm{};
    ASSERT_NE(strptime(received.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << received;
    EXPECT_EQ(received.size(), 20u) << received;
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
    const std::string spaced = "\n\t{ \"inventory\" :\r\n" + INVENTORY + " \n, " +
                               to_body(without(client_members(), "inventory")).substr(1) + "\n";
    const std::vector<Case> cases = {
        {"another configured key, header in lower case", to_body(client_members()), INVENTORY,
         "\"2025-03-04T05:06:07+07:00\"", "x-api-key: key-three"},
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = send(server_.endpoint(), c.body, c.key_header);
        ASSERT_EQ(answer.status, 201) << answer.body;
        long long id = answer_id(answer);
        ASSERT_GT(id, 0) << answer.body;
        StoredSubmission row = server_.stored(id);
        EXPECT_EQ(row.inventory, c.inventory);
        EXPECT_EQ(row.client_collected_at, c.collected_at);
    }
}

TEST_P(ServerTest, LimitsTheBodySize)
{
    std::string open = to_body(without(client_members(), "inventory"));
    open.pop_back();
    open += R"(, "inventory": {"Pad": ")";
    auto body_of_size = [&](size_t size) {
        return open + std::string(size - open.size() - 3, 'x') + "\"}}";
    };
    for (size_t size : {MAX_BODY - 1, MAX_BODY}) {
        SCOPED_TRACE(size);
        std::string body = body_of_size(size);
        ASSERT_EQ(body.size(), size);
        Answer answer = send(server_.endpoint(), body);
        EXPECT_EQ(answer.status, 201) << answer.body;
    }
    for (size_t size : {MAX_BODY + 1, 4 * MAX_BODY}) {
        SCOPED_TRACE(size);
        Answer answer = send(server_.endpoint(), body_of_size(size));
        EXPECT_EQ(answer.status, 413);
        EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
        EXPECT_NE(answer.body.find("larger than the server accepts"), std::string::npos)
            << answer.body;
    }
    EXPECT_EQ(server_.stored_submissions().size(), 2u);
}

TEST_P(ServerTest, StoresParallelSubmissionsWithDistinctIds)
{
    constexpr int COUNT = 20;
    std::vector<Answer> answers(COUNT);
    std::vector<std::thread> threads;
    for (int i = 0; i < COUNT; ++i) {
        threads.emplace_back([&, i] {
            answers[i] = send(server_.endpoint(), to_body(client_members("Đơn vị " + std::to_string(i))));
        });
    }
    for (auto& t : threads) t.join();

    std::map<long long, std::string> unit_by_id;
    for (int i = 0; i < COUNT; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(answers[i].status, 201) << answers[i].body;
        unit_by_id[answer_id(answers[i])] = "Đơn vị " + std::to_string(i);
    }
    EXPECT_EQ(unit_by_id.size(), static_cast<size_t>(COUNT));
    std::map<long long, std::string> stored;
    for (const auto& row : server_.stored_submissions()) stored[row.id] = row.unit_name;
    EXPECT_EQ(stored, unit_by_id);
}

TEST_P(ServerTest, NeverWritesAKeyToItsLog)
{
    send(server_.endpoint(), to_body(client_members()));
    send(server_.endpoint(), to_body(client_members()), "X-API-Key: wrong-secret-value");
    send(server_.endpoint(), "{", "X-API-Key: " + KEY);
    std::string log = server_.log();
    EXPECT_NE(log.find("POST /api.php"), std::string::npos) << log;
    for (const std::string& secret : {KEY, std::string("key-two"), std::string("key-three"),
                                      std::string("wrong-secret-value")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerTest, testing::Values(Database::sqlite, Database::postgresql),
                         [](const auto& info) { return std::string(database_name(info.param)); });

// Servers whose configuration is incomplete or broken refuse instead of accepting anything.
TEST(ServerConfigurationTest, RefusesWhenNotConfiguredOrStorageFails)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct Case {
        std::string name;
        ReferenceServerConfig config;
        std::string key;
        int status;
        std::string error_part;
    };
    const std::vector<Case> cases = {
        {"no key configured", {.api_keys = ""}, "", 503, "not configured: no API key"},
        {"only separators as keys", {.api_keys = " , \n "}, "anything", 503,
         "not configured: no API key"},
        {"no database configured", {.api_keys = KEY, .with_database = false}, KEY, 503,
         "not configured: no database"},
        {"body limit not a number", {.api_keys = KEY, .max_body_bytes = "16M"}, KEY, 503,
         "not configured correctly"},
        {"database cannot be opened",
         {.api_keys = KEY, .database_path = "/nonexistent-folder/inventory.sqlite"}, KEY, 500,
         "could not store the submission"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceServer server(c.config);
        Answer answer = send(server.endpoint(), to_body(client_members()), "X-API-Key: " + c.key);
        EXPECT_EQ(answer.status, c.status) << server.log();
        EXPECT_EQ(answer.header("content-type"), JSON_TYPE);
        EXPECT_NE(answer.body.find(c.error_part), std::string::npos) << answer.body;
        if (!c.key.empty()) {
            EXPECT_EQ(server.log().find(c.key), std::string::npos);
        }
    }
    curl_global_cleanup();
}

}  // namespace
}  // namespace inventory::test
