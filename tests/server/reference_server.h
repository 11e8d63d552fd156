// Test fixture: the reference inventory server on a free loopback port, with a database of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace inventory::test {

// One stored row, every value exactly as the database holds it.
struct StoredSubmission {
    long long id = 0;
    std::string unit_name;
    std::string department;
    std::string machine_user;
    std::string client_version;
    std::string client_collected_at;  // the JSON text of the value as sent
    std::string inventory;            // the JSON text of the document as sent
    std::string received_at;          // UTC, 2025-03-04T05:06:07Z
    std::string remote_addr;
    // What the server derived from the submission (body_sha256, machine_key, identity_rule, ...).
    std::map<std::string, std::string> derived;
};

// The database a server stores into: a SQLite file, or a database of its own in a private
// PostgreSQL cluster that the test process starts on first use and stops when it ends.
enum class Database { sqlite, postgresql };
const char* database_name(Database database);
// Test names and failure messages show the database by its name.
inline void PrintTo(Database database, std::ostream* out) { *out << database_name(database); }

struct ReferenceServerConfig {
    std::string api_keys = "test-key";  // INVENTORY_API_KEYS
    std::string max_body_bytes{};         // INVENTORY_MAX_BODY_BYTES; empty: the server's default
    bool with_database = true;          // false: no database is configured at all
    std::filesystem::path database_path{};  // SQLite file; empty: a new one in a temporary folder
    Database database = Database::sqlite;
    std::string admin_user{};                // INVENTORY_ADMIN_USER; empty: not set
    std::string admin_password_hash{};       // INVENTORY_ADMIN_PASSWORD_HASH; empty: not set
    std::filesystem::path units_file{};      // INVENTORY_UNITS_FILE; empty: not set
};

// PHP's password_hash() of a password, as INVENTORY_ADMIN_PASSWORD_HASH wants it.
std::string php_password_hash(const std::string& password);

// Runs PHP code (php -r) with the given arguments ($argv[1] on) and returns its output.
std::string run_php(const std::string& code, const std::vector<std::string>& arguments);

// Runs scripts/serve-reference.sh on 127.0.0.1 and a free port until destroyed. Every
// INVENTORY_* variable of the test's own environment is withheld from the server.
class ReferenceServer {
public:
    explicit ReferenceServer(ReferenceServerConfig config = {});
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    std::string base_url() const;  // http://127.0.0.1:<port>
    std::string endpoint() const;  // base_url() + "/api.php"
    std::string dsn() const;       // the PDO DSN the server stores into

    // What the server has stored so far, in ascending id order (empty before the first
    // submission), and one row by id (throws when there is none).
    std::vector<StoredSubmission> stored_submissions() const;
    StoredSubmission stored(long long id) const;

    // Everything the server has written to its output and error streams so far.
    std::string log() const;

private:
    bool try_start(int port);
    void stop();

    ReferenceServerConfig config_;
    std::filesystem::path folder_;
    std::filesystem::path log_path_;
    std::string dsn_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace inventory::test
