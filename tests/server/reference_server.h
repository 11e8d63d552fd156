// Test fixture: the inventory server, reference or production setup, on a free loopback port with a database of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

// Which script runs the server: PHP's built-in server (scripts/serve-reference.sh) or nginx in
// front of PHP-FPM with the configurations of server/deploy (scripts/serve-production.sh).
enum class ServerSetup { reference, production };

// The database a server stores into: a SQLite file, or a database of its own in a private
// PostgreSQL cluster that the test process starts on first use and stops when it ends.
enum class Database { sqlite, postgresql };
const char* database_name(Database database);
// Test names and failure messages show the database by its name.
inline void PrintTo(Database database, std::ostream* out) { *out << database_name(database); }

struct ReferenceServerConfig {
    std::string api_keys = "test-key-of-16-chars";  // INVENTORY_API_KEYS
    std::string max_body_bytes{};         // INVENTORY_MAX_BODY_BYTES; empty: the server's default
    bool with_database = true;          // false: no database is configured at all
    std::filesystem::path database_path{};  // SQLite file; empty: a new one in a temporary folder
    ServerSetup setup = ServerSetup::reference;
    // Adds a php.ini that shows errors, exposes PHP and parses bodies, as a careless
    // installation might: the setups must hold all the same.
    bool careless_php_ini = false;
    Database database = Database::sqlite;
    std::string admin_user{};                // INVENTORY_ADMIN_USER; empty: not set
    std::string admin_password_hash{};       // INVENTORY_ADMIN_PASSWORD_HASH; empty: not set
    std::filesystem::path units_file{};      // INVENTORY_UNITS_FILE; empty: not set
};

// PHP's password_hash() of a password, as INVENTORY_ADMIN_PASSWORD_HASH wants it.
std::string php_password_hash(const std::string& password);

// Runs PHP code (php -r) with the given arguments ($argv[1] on) and returns its output.
std::string run_php(const std::string& code, const std::vector<std::string>& arguments);

// Runs the setup's script on 127.0.0.1 and a free port until destroyed. Every INVENTORY_*
// variable of the test's own environment is withheld from the server.
class ReferenceServer {
public:
    explicit ReferenceServer(ReferenceServerConfig config = {});
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // Whether this machine can run the setup (the production one needs nginx and php-fpm8.2).
    static bool available(ServerSetup setup);

    int port() const { return port_; }
    std::string base_url() const;  // http://127.0.0.1:<port>
    std::string endpoint() const;  // base_url() + "/api.php"
    const std::filesystem::path& database_path() const { return config_.database_path; }

    // The script and every process descending from it, running at this moment.
    std::vector<pid_t> processes() const;
    // The script's exit status once it has ended by itself within the time given.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // Stops the script as a user would (SIGTERM to the script, or to its whole process group
    // as Ctrl+C in a terminal or a test harness does) and returns its exit status; what it
    // leaves running is left for the caller to see (the destructor ends it).
    int stop(bool whole_group = false);
    std::string dsn() const;       // the PDO DSN the server stores into

    // What the server has stored so far, in ascending id order (empty before the first
    // submission), and one row by id (throws when there is none).
    std::vector<StoredSubmission> stored_submissions() const;
    StoredSubmission stored(long long id) const;

    // Everything the server has written to its output and error streams so far.
    std::string log() const;

private:
    bool try_start(int port);

    ReferenceServerConfig config_;
    std::filesystem::path folder_;
    std::filesystem::path log_path_;
    std::string dsn_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::vector<pid_t> started_{};  // every process seen, ended by the destructor if left
};

// A process that is gone, or a zombie waiting for its parent.
bool process_ended(pid_t pid);

// A TCP socket connected to 127.0.0.1:<port>, or -1; the caller closes it.
int connect_loopback(int port);

}  // namespace inventory::test
