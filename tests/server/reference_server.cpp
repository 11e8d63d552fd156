// Starts, watches and stops the inventory server for tests, and reads back what it stored.
#include "reference_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

// The environment of this process, copied and filtered in try_start.
extern char** environ;

namespace inventory::test {
namespace {

using namespace std::chrono_literals;

// Ports tried before the constructor gives up; each try gets its own port and waits up to
// START_LIMIT for an answer.
constexpr int START_ATTEMPTS = 5;
constexpr auto START_LIMIT = 20s;
// How long stop waits after SIGTERM before it kills the whole group.
constexpr auto STOP_LIMIT = 10s;
// Both must be executable for the production setup to be offered.
constexpr const char* PRODUCTION_PROGRAMS[] = {"/usr/sbin/nginx", "/usr/sbin/php-fpm8.2"};
// Running as root, the production setup's workers run as this user (see serve-production.sh).
constexpr const char* PRODUCTION_WORKER_USER = "www-data";

std::runtime_error failure(const std::string& what)
{
    return std::runtime_error("reference server: " + what);
}

// Reads errno when it is called, so it must run before any call that may change errno.
std::string errno_text(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A port that nothing listens on at this moment. Another process may take it before the
// server binds it; starting then fails and is tried again with a new port.
int free_port()
{
    // Binding to port 0 makes the kernel pick an unused port, and getsockname reads which one; the
    // socket is closed so that the server can bind the port.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw failure(errno_text("socket"));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The message is built before close, which may overwrite errno.
        std::string message = errno_text("bind");
        ::close(fd);
        throw failure(message);
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Whether our server answers on the port: another program may have taken the port between
// free_port() and the server's start, so a mere connection proves nothing.
bool answers_as_reference_server(int port)
{
    // Sends HTTP/1.0 so the server closes the connection after its answer and the read loop ends;
    // the two-second receive limit ends the loop when it does not close.
    int fd = connect_loopback(port);
    if (fd < 0) return false;
    timeval limit{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    {
        const std::string probe = "GET /api.php HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
        // process.
        if (::send(fd, probe.data(), probe.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(probe.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // The server refuses a GET on the endpoint with 405 and "Allow: POST"; another program on the
    // port is unlikely to give exactly that.
    return answer.starts_with("HTTP/1.") && answer.find(" 405 ") != std::string::npos &&
           answer.find("\r\nAllow: POST\r\n") != std::string::npos;
}

std::filesystem::path make_temp_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/inventory-server-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern becomes the folder's name.
    if (::mkdtemp(pattern.data()) == nullptr) throw failure(errno_text("mkdtemp " + pattern));
    return pattern;
}

// Wraps the text in single quotes; each embedded quote closes the quoting, adds an escaped quote
// and reopens it, so "it's" becomes 'it'\''s'.
std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Runs a command through the shell and returns its standard output; throws when it fails.
std::string run_command(const std::string& command)
{
    // Output is read to end of file before pclose; a nonzero exit status throws with the command
    // text only, and whatever it printed is dropped.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw failure(errno_text("popen"));
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (::pclose(pipe) != 0) throw failure("this failed: " + command);
    return out;
}

// Runs the read-back helper on a database and returns its standard output.
std::string run_helper(const std::string& dsn)
{
    return run_command(shell_quoted(INVENTORY_PHP) + " " +
                       shell_quoted(INVENTORY_SERVER_TEST_DIR "/stored_submissions.php") + " " +
                       shell_quoted(dsn));
}

// The private PostgreSQL cluster of this test process, started on first use and stopped at
// exit; the cluster also stops by itself when the process dies without stopping it.
class PrivateCluster {
public:
    PrivateCluster()
    {
        // The script prints the cluster folder; trailing newlines are cut because the folder is
        // spliced into commands and the DSN.
        folder_ = run_command(shell_quoted(CLUSTER_SCRIPT) + " start " + std::to_string(::getpid()));
        while (!folder_.empty() && folder_.back() == '\n') folder_.pop_back();
    }
    // Runs at process exit for the static instance; errors are swallowed because a throwing
    // destructor would terminate the process.
    ~PrivateCluster()
    {
        try {
            run_command(shell_quoted(CLUSTER_SCRIPT) + " stop " + shell_quoted(folder_));
        } catch (...) {  // the watchdog stops it then
        }
    }
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    // A new, empty database; its PDO DSN.
    std::string new_database()
    {
        // The process id plus a counter gives each call its own name, for example inventory_1234_3
        // on the third call in process 1234; the name holds only letters, digits and underscores,
        // so it is passed unquoted.
        std::string name = "inventory_" + std::to_string(::getpid()) + "_" + std::to_string(++count_);
        run_command(shell_quoted(CLUSTER_SCRIPT) + " createdb " + shell_quoted(folder_) + " " + name);
        // The host is the socket folder inside the cluster, so PDO connects over a Unix socket
        // rather than TCP.
        return "pgsql:host=" + folder_ + "/socket;dbname=" + name + ";user=inventory";
    }

private:
    static constexpr const char* CLUSTER_SCRIPT = INVENTORY_SOURCE_DIR "/scripts/pg-private-cluster.sh";
    std::string folder_;
    int count_ = 0;
};

PrivateCluster& private_cluster()
{
    // Built on the first call, so a run that uses only SQLite never starts a cluster; destroyed at
    // normal exit.
    static PrivateCluster cluster;
    return cluster;
}

// Reads the helper's "<column> <byte count>\n<bytes>\n" records; a row starts at "id".
std::vector<StoredSubmission> parse_rows(const std::string& text)
{
    std::vector<StoredSubmission> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        size_t newline = text.find('\n', at);
        // A space after the newline means the header line has no space at all.
        if (space == std::string::npos || newline == std::string::npos || space > newline)
            throw failure("unreadable database dump");
        std::string column = text.substr(at, space - at);
        size_t length = std::stoull(text.substr(space + 1, newline - space - 1));
        std::string value = text.substr(newline + 1, length);
        at = newline + 1 + length + 1;
        if (column == "id") {
            rows.emplace_back().id = std::stoll(value);
            continue;
        }
        // A column before any "id" has no row to go to.
        if (rows.empty()) throw failure("unreadable database dump");
        StoredSubmission& row = rows.back();
        std::string* field = column == "unit_name"             ? &row.unit_name
                             : column == "department"          ? &row.department
                             : column == "machine_user"        ? &row.machine_user
                             : column == "client_version"      ? &row.client_version
                             : column == "client_collected_at" ? &row.client_collected_at
                             : column == "inventory"           ? &row.inventory
                             : column == "received_at"         ? &row.received_at
                             : column == "remote_addr"         ? &row.remote_addr
                                                               : nullptr;
        // Columns without a field of their own land in the derived map under their own name.
        if (field == nullptr) field = &row.derived[column];
        *field = std::move(value);
    }
    return rows;
}

// The php.ini of a careless installation: errors shown in answers, PHP announced, bodies
// parsed by PHP itself and capped far below the server's limit.
const char* CARELESS_PHP_INI = "display_errors=On\n"
                               "display_startup_errors=On\n"
                               "expose_php=On\n"
                               "enable_post_data_reading=On\n"
                               "post_max_size=1K\n"
                               "max_input_vars=10\n"
                               "error_reporting=E_ALL\n";

// Parent of every process, from /proc.
std::map<pid_t, pid_t> parents()
{
    // Only numeric /proc entries are processes; one that ends between listing and reading its stat
    // file is skipped.
    std::map<pid_t, pid_t> parent_of;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (command) state ppid ...: the command may hold spaces and parentheses.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state;
        pid_t ppid;
        // After the command come the state letter and then the parent's id.
        if (rest >> state >> ppid) parent_of[std::stoi(name)] = ppid;
    }
    return parent_of;
}

}  // namespace

// Returns a connected descriptor that the caller must close, or -1 on any failure.
int connect_loopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A missing stat file means the process is gone; state Z, exited but not yet reaped, counts as
// ended too.
bool process_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The reference setup needs nothing extra; the production setup needs every listed program to be
// executable.
bool ReferenceServer::available(ServerSetup setup)
{
    if (setup == ServerSetup::reference) return true;
    for (const char* program : PRODUCTION_PROGRAMS)
        if (::access(program, X_OK) != 0) return false;
    return true;
}

const char* database_name(Database database)
{
    return database == Database::postgresql ? "PostgreSQL" : "SQLite";
}

std::string run_php(const std::string& code, const std::vector<std::string>& arguments)
{
    // The "--" ends PHP's own options, so the arguments reach the code as $argv[1] onward and
    // never become part of the code text.
    std::string command = shell_quoted(INVENTORY_PHP) + " -r " + shell_quoted(code) + " --";
    for (const auto& argument : arguments) command += " " + shell_quoted(argument);
    return run_command(command);
}

std::string php_password_hash(const std::string& password)
{
    // PASSWORD_DEFAULT salts each hash at random, so two calls with one password give different
    // strings.
    return run_php("echo password_hash($argv[1], PASSWORD_DEFAULT);", {password});
}

// Order matters: the folder must exist before the log path, the SQLite folder and the ini file are
// placed in it, and the database must be ready before any start attempt.
ReferenceServer::ReferenceServer(ReferenceServerConfig config) : config_(std::move(config))
{
    folder_ = make_temp_folder();
    log_path_ = folder_ / "server.log";
    if (config_.database == Database::postgresql) {
        dsn_ = private_cluster().new_database();
    } else {
        // Only a folder of its own is prepared; a path chosen by the caller is used as given, with
        // no change of owner or mode.
        if (config_.database_path.empty()) {
            std::filesystem::create_directory(folder_ / "data");
            config_.database_path = folder_ / "data" / "inventory.sqlite";
            // As root the production workers run as an unprivileged user, who must reach the
            // database's folder, as in a real deployment.
            if (config_.setup == ServerSetup::production && ::geteuid() == 0) {
                const passwd* worker = ::getpwnam(PRODUCTION_WORKER_USER);
                if (worker == nullptr) throw failure(std::string("no user ") + PRODUCTION_WORKER_USER);
                // Mode 0711 lets the worker pass through the folder without listing it, and owning
                // the data folder lets it create the database file there.
                std::filesystem::permissions(folder_, std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_exec);
                if (::chown((folder_ / "data").c_str(), worker->pw_uid, worker->pw_gid) != 0)
                    throw failure(errno_text("chown " + (folder_ / "data").string()));
            }
        }
        dsn_ = "sqlite:" + config_.database_path.string();
    }
    if (config_.careless_php_ini) {
        std::filesystem::create_directory(folder_ / "php.d");
        // The temporary stream writes and closes at the end of the statement, before the server
        // starts.
        std::ofstream(folder_ / "php.d" / "careless.ini") << CARELESS_PHP_INI;
    }
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        if (try_start(free_port())) return;
    }
    // The log is read before the folder that holds it is removed; a throwing constructor runs no
    // destructor, so the cleanup happens here.
    std::string output = log();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw failure("did not start; its output:\n" + output);
}

ReferenceServer::~ReferenceServer()
{
    // stop adds the processes still running to started_ before it signals them.
    stop();
    // Whatever the script failed to stop does not outlive the test.
    for (pid_t pid : started_)
        if (!process_ended(pid)) ::kill(pid, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool ReferenceServer::try_start(int port)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Variables the scripts read are dropped from the inherited environment so that only this
        // config sets them; rfind with position 0 tests for a prefix.
        if (entry.rfind("INVENTORY_", 0) == 0 || entry.rfind("PHP_CLI_SERVER_WORKERS=", 0) == 0 ||
            entry.rfind("PHP=", 0) == 0 || entry.rfind("PHP_INI_SCAN_DIR=", 0) == 0 ||
            entry.rfind("NGINX=", 0) == 0 || entry.rfind("PHP_FPM=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.emplace_back("PHP=" INVENTORY_PHP);
    env.push_back("INVENTORY_API_KEYS=" + config_.api_keys);
    // An empty value leaves the variable out rather than passing an empty one.
    if (!config_.max_body_bytes.empty())
        env.push_back("INVENTORY_MAX_BODY_BYTES=" + config_.max_body_bytes);
    // Without with_database neither database variable is set.
    if (config_.with_database && config_.database == Database::postgresql)
        env.push_back("INVENTORY_DB_DSN=" + dsn_);
    else if (config_.with_database)
        env.push_back("INVENTORY_DB_PATH=" + config_.database_path.string());
    if (!config_.admin_user.empty()) env.push_back("INVENTORY_ADMIN_USER=" + config_.admin_user);
    if (!config_.admin_password_hash.empty())
        env.push_back("INVENTORY_ADMIN_PASSWORD_HASH=" + config_.admin_password_hash);
    if (!config_.units_file.empty()) env.push_back("INVENTORY_UNITS_FILE=" + config_.units_file.string());
    // The leading separator keeps PHP's own folder of ini files and adds this one after it.
    if (config_.careless_php_ini) env.push_back("PHP_INI_SCAN_DIR=:" + (folder_ / "php.d").string());

    std::vector<char*> envp;
    // The pointers point into env, which stays alive until posix_spawn has copied them.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string bash = "/bin/bash";
    std::string script = config_.setup == ServerSetup::production
                             ? INVENTORY_SOURCE_DIR "/scripts/serve-production.sh"
                             : INVENTORY_SOURCE_DIR "/scripts/serve-reference.sh";
    std::string port_text = std::to_string(port);
    char* argv[] = {bash.data(), script.data(), port_text.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened for appending, so the output of every failed attempt stays in it; stderr
    // is duplicated onto the same file.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that stopping it reaches the server's workers too.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // With group 0 the script's own id becomes its group id, so -pid_ addresses the whole group.
    // posix_spawn returns an error number instead of setting errno.
    int rc = ::posix_spawn(&pid_, bash.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        throw failure(std::string("posix_spawn: ") + std::strerror(rc));
    }

    // Each round checks first whether the script has ended and then whether the server answers,
    // every 20 ms.
    auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // It ended by itself, most likely because the port was taken; anything left
            // of its group goes too (the script stops what it started itself).
            ::kill(-pid_, SIGKILL);
            pid_ = -1;
            return false;
        }
        if (answers_as_reference_server(port)) {
            port_ = port;
            // The process tree is noted once the server answers, so the destructor can kill
            // whatever of it survives.
            started_ = processes();
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    // On timeout stop ends and reaps the script and clears pid_, and the caller tries another
    // port.
    stop();
    return false;
}

// Walks the tree breadth first from the script through one /proc snapshot; an index is used
// because push_back while iterating would invalidate iterators. Ended processes and their children
// are left out.
std::vector<pid_t> ReferenceServer::processes() const
{
    std::vector<pid_t> found;
    if (pid_ <= 0) return found;
    const std::map<pid_t, pid_t> parent_of = parents();
    found.push_back(pid_);
    for (size_t at = 0; at < found.size(); ++at)
        for (const auto& [pid, parent] : parent_of)
            if (parent == found[at] && !process_ended(pid)) found.push_back(pid);
    return found;
}

// Returns the exit code, or 128 plus the signal number as a shell does, so SIGTERM gives 143;
// nullopt when nothing runs or the limit passes. A reaped script clears pid_, so a second call
// returns nullopt.
std::optional<int> ReferenceServer::wait_for_exit(std::chrono::milliseconds limit)
{
    if (pid_ <= 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status;
    for (;;) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// Returns -1 when nothing runs. The tree is recorded first because once the script exits its
// children lose it as parent and could no longer be found.
int ReferenceServer::stop(bool whole_group)
{
    if (pid_ <= 0) return -1;
    for (pid_t pid : processes())
        if (std::find(started_.begin(), started_.end(), pid) == started_.end()) started_.push_back(pid);
    // The script leads a process group of its own.
    ::kill(whole_group ? -pid_ : pid_, SIGTERM);
    if (auto status = wait_for_exit(STOP_LIMIT)) return *status;
    ::kill(-pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // 137, matching the code wait_for_exit would give for SIGKILL.
    return 128 + SIGKILL;
}

std::string ReferenceServer::base_url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string ReferenceServer::endpoint() const
{
    return base_url() + "/api.php";
}

std::string ReferenceServer::dsn() const
{
    return dsn_;
}

std::vector<StoredSubmission> ReferenceServer::stored_submissions() const
{
    // The server creates its database with the first submission.
    if (config_.database == Database::sqlite && !std::filesystem::exists(config_.database_path)) return {};
    return parse_rows(run_helper(dsn_));
}

// Runs the helper on every call and searches the rows in order; throws when no row has the id.
StoredSubmission ReferenceServer::stored(long long id) const
{
    for (auto& row : stored_submissions())
        if (row.id == id) return row;
    throw failure("no stored submission with id " + std::to_string(id));
}

std::string ReferenceServer::log() const
{
    // Read in binary mode so the log comes back byte for byte.
    std::ifstream in(log_path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace inventory::test
