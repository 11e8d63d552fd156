// The campaign server over real HTTP: re-sending, machine identity, coverage, dashboard access, escaping and exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_request.h"
#include "reference_server.h"

namespace inventory::test {
namespace {

// The client key, sent by post; the organiser-page test also offers it, as a header and as a
// password, and expects a refusal.
const std::string KEY = "campaign-key-0041";
const std::string ADMIN = "bantochuc";
// The password holds non-ASCII letters and spaces; its hash, made once per suite, is what the
// server is given.
const std::string PASSWORD = "mật-khẩu đúng 7";

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // The unsigned test keeps UTF-8 bytes, which are negative as a signed char, out of this
        // branch, so only values 0 to 31 reach the format.
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The client fields are fixed, so equal arguments give byte-equal bodies, which the re-send test
// needs. The inventory is inserted as raw JSON text.
std::string body_of(const std::string& unit, const std::string& department, const std::string& user,
                    const std::string& inventory)
{
    return "{\"unitName\": " + quoted(unit) + ", \"department\": " + quoted(department) +
           ", \"machineUser\": " + quoted(user) +
           ", \"clientVersion\": \"0.3.0\", \"clientCollectedAt\": \"2026-12-15T08:30:00+07:00\", "
           "\"inventory\": " + inventory + "}";
}

// An inventory with the collector's Identity section.
std::string with_identity(const std::string& uuid, const std::string& manufacturer, const std::string& model,
                          const std::string& serial, const std::string& name)
{
    // Each argument is inserted as JSON text, so callers pass "null" or an already quoted string.
    // Computer.Name is always FROM-COMPUTER, the name expected when Identity has none.
    return R"({"Identity": {"SmbiosUuid": )" + uuid + R"(, "Manufacturer": )" + manufacturer +
           R"(, "Model": )" + model + R"(, "SerialNumber": )" + serial + R"(, "ComputerName": )" + name +
           R"(}, "Computer": {"Name": "FROM-COMPUTER"}, "OperatingSystem": {"Caption": "Microsoft Windows 11 Pro", "Version": "10.0.22631"}})";
}

// An inventory of a collector that had no Identity section.
std::string without_identity(const std::string& name, const std::string& manufacturer, const std::string& model,
                             const std::string& bios_serial)
{
    // Here the name, maker and model sit under Computer and the serial under Bios, the places the
    // identity cases expect to be read when there is no Identity section.
    return R"({"Computer": {"Name": )" + name + R"(, "Manufacturer": )" + manufacturer + R"(, "Model": )" +
           model + R"(}, "Bios": {"SerialNumber": )" + bios_serial + "}}";
}

// A CSV text (RFC 4180, CRLF rows) as rows of cells.
std::vector<std::vector<std::string>> parse_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted_cell = false;
    // Reads byte by byte. Inside quotes, a doubled quote gives one quote, and every other byte, CR
    // and LF included, is kept. Outside quotes, a comma ends a cell and only CR LF ends a row, so
    // a lone CR or LF stays in the cell.
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted_cell) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += text[++i];
            else if (c == '"') quoted_cell = false;
            else cell += c;
        } else if (c == '"') {
            quoted_cell = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    // Text after the last CR LF would be a row without its end: it is reported as a failure and
    // dropped.
    if (!cell.empty() || !row.empty()) ADD_FAILURE() << "the CSV does not end with CRLF";
    return rows;
}

// The cell of column $name in $row, by the header row.
std::string cell(const std::vector<std::vector<std::string>>& csv, size_t row, const std::string& name)
{
    // Row 0 is the header and the first column whose header equals name is used; an unknown name
    // records a failure and gives an empty cell.
    const auto& header = csv.at(0);
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return csv.at(row).at(i);
    ADD_FAILURE() << "no column " << name;
    return {};
}

// Each test runs once for each database and gets its own units file and server. units_ is declared
// before server_, so the file exists when the server's config names it.
class CampaignTest : public testing::TestWithParam<Database> {
protected:
    // This runs before any fixture of the suite is built, so password_hash_ is already set when
    // server_'s initialiser reads it.
    static void SetUpTestSuite() { password_hash_ = php_password_hash(PASSWORD); }

    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override
    {
        // The server's log is printed only for a failed test, and before the server is destroyed.
        if (HasFailure()) std::cerr << "server output:\n" << server_->log();
        server_.reset();
        // The server is gone before its units file is removed.
        std::filesystem::remove(units_);
        curl_global_cleanup();
    }

    std::filesystem::path units_file()
    {
        // The process id in the name keeps runs in parallel processes from sharing a file.
        auto path = std::filesystem::temp_directory_path() /
                    ("units-" + std::to_string(::getpid()) + ".json");
        // Xã Tân Phú is listed twice, so three distinct units are listed; the coverage figure 2/3
        // below counts it once.
        std::ofstream(path) << R"(["Xã Tân Phú", "Phường 1", "Xã Tân Bình", "Xã Tân Phú"])";
        return path;
    }

    Answer post(const std::string& body)
    {
        return submit(server_->endpoint(), body, "X-API-Key: " + KEY);
    }

    // Sends the organiser's credentials unless told otherwise; nullopt sends none.
    Answer get(const std::string& path, std::optional<std::string> auth = ADMIN + ":" + PASSWORD,
               std::vector<std::string> headers = {})
    {
        return perform(server_->base_url() + path, {.method = "GET", .headers = std::move(headers), .basic_auth = std::move(auth)});
    }

    static inline std::string password_hash_;
    std::filesystem::path units_ = units_file();
    std::unique_ptr<ReferenceServer> server_ = std::make_unique<ReferenceServer>(ReferenceServerConfig{
        .api_keys = KEY, .database = GetParam(), .admin_user = ADMIN,
        .admin_password_hash = password_hash_, .units_file = units_});
};

TEST_P(CampaignTest, TheSameBodyAgainGetsTheFirstIdAndStoresNothing)
{
    const std::string body = body_of("Xã Tân Phú", "Kế toán", "Lan", with_identity("null", "\"Dell Inc.\"", "\"OptiPlex 7090\"", "\"5CD1234\"", "\"KT-01\""));
    Answer first = post(body);
    ASSERT_EQ(first.status, 201) << first.body;
    // An identical body is answered with 200 and the id of the first, and nothing new is stored.
    Answer again = post(body);
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(answer_id(again), answer_id(first));
    // One byte more is another submission (of the same machine).
    Answer other = post(body + "\n");
    EXPECT_EQ(other.status, 201) << other.body;
    EXPECT_NE(answer_id(other), answer_id(first));

    // Parallel copies of one new body: one is stored, every answer names it.
    const std::string racing = body_of("Phường 1", "", "Minh", with_identity("null", "null", "null", "null", "\"P1-07\""));
    // Each thread writes only its own slot of the pre-sized vector.
    std::vector<Answer> answers(8);
    std::vector<std::thread> threads;
    for (auto& answer : answers) threads.emplace_back([&] { answer = post(racing); });
    for (auto& t : threads) t.join();
    std::set<long long> ids;
    int created = 0;
    for (const auto& answer : answers) {
        EXPECT_TRUE(answer.status == 201 || answer.status == 200) << answer.status << " " << answer.body;
        created += answer.status == 201;
        ids.insert(answer_id(answer));
    }
    // Exactly one of the eight posts created the row, and every answer carries its id.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ids.size(), 1u);

    auto rows = server_->stored_submissions();
    // Three rows: the first body, the same body with a newline, and the racing body. Each has its
    // own hash of 64 characters, the hex length of SHA-256.
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> hashes;
    for (const auto& row : rows) hashes.insert(row.derived.at("body_sha256"));
    EXPECT_EQ(hashes.size(), 3u);
    EXPECT_EQ(rows[0].derived.at("body_sha256").size(), 64u);
}

TEST_P(CampaignTest, DerivesTheMachineIdentityByTheFirstRuleThatApplies)
{
    struct Case {
        std::string name;
        std::string inventory;
        std::string rule;
        std::string key;
    };
    // The rules, as the cases show: a UUID, upper-cased, unless it is all zeros or all F. Else
    // maker, model and serial, with maker and model lower-cased and the serial trimmed with its
    // case kept, unless the serial is a placeholder or zeros or the maker is a placeholder. Else
    // the computer name upper-cased, taken from Computer when Identity lacks it. Else none. An
    // older inventory, and one whose Identity is null, are read from Computer and Bios.
    const std::vector<Case> cases = {
        {"SMBIOS UUID", with_identity(R"("4c4c4544-0042-3510-8052-b4c04f564433")", "\"Dell Inc.\"", "\"OptiPlex\"", "\"5CD1\"", "\"A\""),
         "uuid", "uuid:4C4C4544-0042-3510-8052-B4C04F564433"},
        {"all-zero UUID", with_identity(R"("00000000-0000-0000-0000-000000000000")", "\"HP\"", "\"ProDesk 400\"", "\" VN123 \"", "\"B\""),
         "serial", "serial:hp|prodesk 400|VN123"},
        {"all-F UUID and a placeholder serial", with_identity(R"("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")", "\"ASUS\"", "\"H110M\"", "\"To Be Filled By O.E.M.\"", "\"kt-02\""),
         "name", "name:KT-02"},
        {"serial of zeros and spaces", with_identity("null", "\"Lenovo\"", "\"ThinkCentre\"", "\"0000 0000\"", "\"C\""),
         "name", "name:C"},
        {"placeholder maker", with_identity("null", "\"System manufacturer\"", "\"System Product Name\"", "\"ABC\"", "\"D\""),
         "name", "name:D"},
        {"no computer name in the section", with_identity("null", "null", "null", "null", "null"),
         "name", "name:FROM-COMPUTER"},
        {"older collector", without_identity("\"PC-KT-01\"", "\"Dell Inc.\"", "\"Vostro 3020\"", "\"7XQ9\""),
         "serial", "serial:dell inc.|vostro 3020|7XQ9"},
        {"older collector, placeholder serial", without_identity("\"PC-KT-02\"", "\"Dell Inc.\"", "\"Vostro\"", "\"System Serial Number\""),
         "name", "name:PC-KT-02"},
        {"Identity section failed", R"({"Identity": null, "Computer": {"Name": "E", "Manufacturer": "Acer", "Model": "Veriton"}, "Bios": {"SerialNumber": "DTV1"}})",
         "serial", "serial:acer|veriton|DTV1"},
        {"nothing names the machine", "{}", "none", "none:sha256:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = post(body_of("Xã Tân Phú", "", c.name, c.inventory));
        ASSERT_EQ(answer.status, 201) << answer.body;
        StoredSubmission row = server_->stored(answer_id(answer));
        EXPECT_EQ(row.derived.at("identity_rule"), c.rule);
        // Only the start is compared, since the none key carries more after "none:sha256:".
        EXPECT_TRUE(row.derived.at("machine_key").starts_with(c.key)) << row.derived.at("machine_key");
    }
}

TEST_P(CampaignTest, EveryOrganiserPageNeedsTheOrganisersCredentials)
{
    ASSERT_EQ(post(body_of("Xã Tân Phú", "", "Lan", with_identity("null", "null", "null", "null", "\"A\""))).status, 201);
    // The paths include a view that does not exist and an export without a kind; with the right
    // credentials these may answer 404, but never without credentials.
    const std::vector<std::string> paths = {
        "/dashboard.php", "/dashboard.php?q=tan", "/dashboard.php?view=unit&unit=X%C3%A3%20T%C3%A2n%20Ph%C3%BA",
        "/dashboard.php?view=machine&key=name%3AA", "/dashboard.php?view=conflicts", "/dashboard.php?view=raw&id=1",
        "/dashboard.php?view=nothing", "/export.php?kind=machines", "/export.php?kind=submissions", "/export.php",
    };
    struct Attempt {
        std::string name;
        std::optional<std::string> auth;
        std::vector<std::string> headers;
    };
    const std::vector<Attempt> refused = {
        {"no credentials", std::nullopt, {}},
        {"the client's API key as a header", std::nullopt, {"X-API-Key: " + KEY}},
        {"the API key as the password", ADMIN + ":" + KEY, {"X-API-Key: " + KEY}},
        {"a wrong password", ADMIN + ":" + PASSWORD + "x", {}},
        {"another user", "admin:" + PASSWORD, {}},
        {"the password hash as the password", ADMIN + ":" + password_hash_, {}},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        for (const auto& attempt : refused) {
            SCOPED_TRACE(attempt.name);
            Answer answer = get(path, attempt.auth, attempt.headers);
            // Each refusal is a 401 with a Basic challenge and shows no stored unit name.
            EXPECT_EQ(answer.status, 401);
            EXPECT_TRUE(answer.header("www-authenticate").starts_with("Basic ")) << answer.header("www-authenticate");
            EXPECT_EQ(answer.body.find("Xã Tân Phú"), std::string::npos);
        }
        Answer answer = get(path);
        EXPECT_TRUE(answer.status == 200 || answer.status == 404) << answer.status;
        const std::string csp = answer.header("content-security-policy");
        // Even pages that answer carry a policy that blocks every source by default and allows no
        // script.
        EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
        EXPECT_EQ(csp.find("script-src"), std::string::npos) << csp;
        // Nothing changes data: other methods are refused even with the credentials.
        Answer post_answer = perform(server_->base_url() + path, {.method = "POST", .body = "x", .basic_auth = ADMIN + ":" + PASSWORD});
        EXPECT_EQ(post_answer.status, 405);
    }
}

TEST_P(CampaignTest, CoverageEscapingAndExportsMatchTheSubmissions)
{
    const std::string dell = with_identity("\"4C4C4544-0000-1111-2222-333344445555\"", "\"Dell Inc.\"", "\"OptiPlex\"", "\"D1\"", "\"KT-01\"");
    const std::string clone = with_identity("\"4C4C4544-0000-1111-2222-333344445555\"", "\"HP\"", "\"EliteDesk\"", "\"H9\"", "\"KT-09\"");
    const std::string hp = with_identity("null", "\"HP\"", "\"ProDesk\"", "\"H1\"", "\"KT-02\"");
    const std::string acer = without_identity("\"P1-01\"", "\"Acer\"", "\"Veriton\"", "\"A1\"");
    const std::string lenovo = without_identity("\"CU-01\"", "\"Lenovo\"", "\"ThinkCentre\"", "\"L1\"");
    const std::string script = "<script>alert(1)</script>";
    // Seven bodies for four machines: the Dell is sent twice, the HP twice under two units, and
    // the clone shares the Dell's UUID, so its key is the Dell's. Department and user texts start
    // with characters a spreadsheet would read as a formula.
    for (const std::string& body : {
             body_of("Xã Tân Phú", script, "Lan", dell),
             body_of("Xã Tân Phú", "=HYPERLINK(\"http://x\")", "+Minh", hp),
             body_of("Phường 1", "-2+3", "@Hoa", acer),
             body_of("Xã Tân Phú", script, "Lan B", dell),  // the same machine again: history
             body_of("Đơn vị cũ", "Kế toán", "Hùng", lenovo),  // a unit that is not in the list
             body_of("Phường 1", "\tTab", "\rCR", hp),     // the HP moved to another unit: a conflict
             body_of("Xã Tân Phú", script, "Tú", clone),     // another machine with the Dell's UUID: a conflict
         }) {
        Answer answer = post(body);
        ASSERT_EQ(answer.status, 201) << answer.body;
    }

    Answer machines = get("/export.php?kind=machines");
    ASSERT_EQ(machines.status, 200);
    EXPECT_EQ(machines.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_NE(machines.header("content-disposition").find("attachment"), std::string::npos);
    ASSERT_TRUE(machines.body.starts_with("\xEF\xBB\xBF")) << machines.body.substr(0, 20);
    // The three bytes of the UTF-8 byte order mark are cut off before parsing.
    auto csv = parse_csv(machines.body.substr(3));
    ASSERT_EQ(csv.size(), 5u) << machines.body;  // header + four machines, each once
    std::multiset<std::string> units, departments, users;
    for (size_t r = 1; r < csv.size(); ++r) {
        units.insert(cell(csv, r, "Đơn vị"));
        departments.insert(cell(csv, r, "Phòng ban"));
        users.insert(cell(csv, r, "Người dùng"));
    }
    // Each machine under its latest submission; cells that a spreadsheet would run neutralised.
    EXPECT_EQ(units, (std::multiset<std::string>{"Phường 1", "Phường 1", "Xã Tân Phú", "Đơn vị cũ"}));
    // Cells starting with tab, CR, =, +, - or @ get a leading apostrophe, while the script text,
    // which starts with <, stays as it is. The Dell's row shows the clone's user Tú as its latest.
    EXPECT_EQ(departments, (std::multiset<std::string>{"'\tTab", "'-2+3", script, "Kế toán"}));
    EXPECT_EQ(users, (std::multiset<std::string>{"'\rCR", "'@Hoa", "Tú", "Hùng"}));

    Answer submissions = get("/export.php?kind=submissions");
    ASSERT_TRUE(submissions.body.starts_with("\xEF\xBB\xBF"));
    csv = parse_csv(submissions.body.substr(3));
    // The header plus all seven submissions; row 1 is the first body sent.
    ASSERT_EQ(csv.size(), 8u);
    EXPECT_EQ(cell(csv, 1, "Lượt gửi"), "1");
    EXPECT_EQ(cell(csv, 1, "Phòng ban"), script);
    // The operating system cell joins caption and version with a space.
    EXPECT_EQ(cell(csv, 1, "Hệ điều hành"), "Microsoft Windows 11 Pro 10.0.22631");
    EXPECT_EQ(cell(csv, 2, "Phòng ban"), "'=HYPERLINK(\"http://x\")");
    EXPECT_EQ(cell(csv, 2, "Người dùng"), "'+Minh");
    EXPECT_EQ(submissions.body.find("\"Identity\""), std::string::npos);  // no inventory text

    Answer unit = get("/dashboard.php?view=unit&unit=X%C3%A3%20T%C3%A2n%20Ph%C3%BA");
    ASSERT_EQ(unit.status, 200);
    // The department text appears escaped, and no script tag survives.
    EXPECT_NE(unit.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(unit.body.find("<script"), std::string::npos);

    Answer overview = get("/dashboard.php");
    ASSERT_EQ(overview.status, 200);
    // "Xã Tân Bình" has nothing and comes first; the unit outside the list is shown apart.
    size_t empty = overview.body.find(">Xã Tân Bình</a> <span class=\"tag\">chưa có máy</span>");
    EXPECT_NE(empty, std::string::npos);
    EXPECT_LT(empty, overview.body.find(">Xã Tân Phú</a>"));
    EXPECT_GT(overview.body.find(">Đơn vị cũ</a>"), overview.body.find("Đơn vị ngoài danh sách"));
    // 2/3: Xã Tân Phú and Phường 1 have machines and Xã Tân Bình has none; Đơn vị cũ is outside
    // the list and does not count.
    EXPECT_NE(overview.body.find("<span class=\"figure\">2/3</span>"), std::string::npos);

    Answer conflicts = get("/dashboard.php?view=conflicts");
    // The Dell's UUID key is reported for different hardware, and the HP's serial key for being
    // sent under several units.
    EXPECT_NE(conflicts.body.find("uuid:4C4C4544-0000-1111-2222-333344445555"), std::string::npos);
    EXPECT_NE(conflicts.body.find("phần cứng khác nhau"), std::string::npos);
    EXPECT_NE(conflicts.body.find("serial:hp|prodesk|H1"), std::string::npos);
    EXPECT_NE(conflicts.body.find("gửi dưới nhiều đơn vị"), std::string::npos);

    Answer search = get("/dashboard.php?q=PHU%20tan");  // no accents, other case, other order
    // The query "PHU tan" matches by words, whatever the order, case or marks; Phường 1 has
    // neither word.
    EXPECT_NE(search.body.find(">Xã Tân Phú</a>"), std::string::npos);
    EXPECT_EQ(search.body.find(">Phường 1</a>"), std::string::npos);
}

TEST_P(CampaignTest, BringsTheDatabaseOfAnEarlierServerUpToDate)
{
    // The table as the server wrote it before it kept body hashes and identities.
    const bool pgsql = GetParam() == Database::postgresql;
    // The id column is written in each database's own dialect; the single old row gets id 1 and an
    // inventory without Identity.
    run_php(std::string(R"php(
        $db = new PDO($argv[1], null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
        $db->exec('CREATE TABLE inventory_submissions (id )php") +
                (pgsql ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT") + R"php(,
            unit_name TEXT NOT NULL, department TEXT NOT NULL, machine_user TEXT NOT NULL,
            client_version TEXT NOT NULL, client_collected_at TEXT NOT NULL, inventory TEXT NOT NULL,
            received_at TEXT NOT NULL, remote_addr TEXT NOT NULL)');
        $db->prepare("INSERT INTO inventory_submissions (unit_name, department, machine_user, client_version,
            client_collected_at, inventory, received_at, remote_addr) VALUES ('Phường 1', 'Kế toán', 'Lan',
            '0.3.0', 'null', ?, '2026-12-01T01:02:03Z', '10.0.0.5')")->execute([$argv[2]]);
    )php", {server_->dsn(), without_identity(R"("OLD-01")", R"("HP")", R"("ProDesk")", R"("H7")")});

    const std::string body = body_of("Phường 1", "Kế toán", "Lan", without_identity("\"OLD-01\"", "\"HP\"", "\"ProDesk\"", "\"H7\""));
    Answer answer = post(body);
    ASSERT_EQ(answer.status, 201) << answer.body;
    // The new body gets id 2, after the old row, and sending it again answers with that same id.
    EXPECT_EQ(answer_id(answer), 2);
    EXPECT_EQ(answer_id(post(body)), 2);
    auto rows = server_->stored_submissions();
    ASSERT_EQ(rows.size(), 2u);
    // The old row's machine key is derived from its stored inventory, while its body hash stays
    // empty and its received time is unchanged.
    EXPECT_EQ(rows[0].derived.at("machine_key"), "serial:hp|prodesk|H7");
    EXPECT_EQ(rows[0].derived.at("body_sha256"), "");  // the body of an old row is not known
    EXPECT_EQ(rows[1].derived.at("machine_key"), "serial:hp|prodesk|H7");
    EXPECT_EQ(rows[0].received_at, "2026-12-01T01:02:03Z");

    Answer machines = get("/export.php?kind=machines");
    auto csv = parse_csv(machines.body.substr(3));
    ASSERT_EQ(csv.size(), 2u);
    // The old and new rows share one machine key, so there is one machine with two submissions.
    EXPECT_EQ(cell(csv, 1, "Số lượt gửi"), "2");
}

// Every CampaignTest runs once on SQLite and once on PostgreSQL, and the name generator gives each
// run the database's name.
INSTANTIATE_TEST_SUITE_P(Databases, CampaignTest, testing::Values(Database::sqlite, Database::postgresql),
                         [](const auto& info) { return std::string(database_name(info.param)); });

TEST(CampaignConfigurationTest, WithoutOrganiserCredentialsTheDashboardStaysClosed)
{
    // There is no fixture here, so curl is set up and cleaned up by hand.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ReferenceServer server({.api_keys = KEY, .admin_user = ADMIN});  // no password hash
    for (const std::string path : {"/dashboard.php", "/export.php?kind=machines"}) {
        Answer answer = perform(server.base_url() + path, {.method = "GET", .basic_auth = ADMIN + ":"});
        // With no password hash configured, the pages answer 503, even to the organiser's name
        // with an empty password, instead of asking for credentials.
        EXPECT_EQ(answer.status, 503) << path;
    }
    curl_global_cleanup();
}

}  // namespace
}  // namespace inventory::test
