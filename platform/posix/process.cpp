// POSIX process runner: posix_spawnp, two pipes drained together with poll(), a deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/utf8.h"
#include "platform/process.h"

extern char** environ;

namespace inventory::platform {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

[[noreturn]] void fail(std::string_view what, int err) {
    throw Error(std::string(what) + ": " + std::strerror(err));
}

Pipe make_pipe() {
    int fds[2];
    // Close-on-exec keeps the read ends (and, after spawning, the write ends) out of
    // any other child started meanwhile by another thread.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe", errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

// A started child that is ended and reaped on every way out, so that a failure of the
// runner itself leaves neither a running child nor a zombie behind.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    void end() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    // The exit status once the child has ended, or -1 when the deadline passes first.
    int reap_before(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                pid_ = -1;
                return exit_status_of(status);
            }
            if (got < 0 && errno != EINTR) {
                pid_ = -1;
                return 1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            ::usleep(5000);
        }
    }

private:
    pid_t pid_;
};

// Spawns argv with standard output and standard error on the pipes' write ends and the
// null device as standard input: a child that reads its input to the end then ends at
// once, even when this process was handed a pipe that its parent never closes.
pid_t spawn(const std::vector<std::string>& argv, const ProcessStart& start, const Pipe& out,
            const Pipe& err) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) fail(argv[0], rc);
    int rc = ::posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && !start.working_folder.empty())
        rc = ::posix_spawn_file_actions_addchdir_np(&actions, start.working_folder.c_str());
    pid_t pid = -1;
    if (rc == 0) {
        rc = start.program.empty()
                 ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                 : ::posix_spawn(&pid, start.program.c_str(), &actions, nullptr, args.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail(argv[0], rc);
    return pid;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          std::chrono::milliseconds time_limit, const ProcessStart& start) {
    if (argv.empty()) throw Error("No program to start.");
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    Child child{spawn(argv, start, out, err)};
    // Only the child may hold the write ends, so that its exit ends both streams.
    out.write_end.reset();
    err.write_end.reset();

    const auto timed_out = [&] {
        // Ends this child alone; whatever it started itself lives on and may keep the
        // pipes open, so nothing more is read from them.
        child.end();
        return ProcessTimeoutError(timeout_message(argv[0], time_limit));
    };

    std::string raw[2];
    Fd* ends[2] = {&out.read_end, &err.read_end};
    char buffer[65536];
    while (ends[0]->get() >= 0 || ends[1]->get() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw timed_out();
        pollfd fds[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (ends[i]->get() < 0) continue;
            fds[n] = pollfd{ends[i]->get(), POLLIN, 0};
            which[n++] = i;
        }
        const int wait_ms = static_cast<int>(std::min<long long>(left.count(), 60000)) + 1;
        if (::poll(fds, n, wait_ms) < 0) {
            if (errno == EINTR) continue;
            fail("poll", errno);
        }
        for (nfds_t k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            Fd& end = *ends[which[k]];
            const ssize_t got = ::read(end.get(), buffer, sizeof buffer);
            if (got > 0) {
                raw[which[k]].append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                end.reset();
            }
        }
    }

    // A child may close both streams and go on running; the limit still holds.
    const int status = child.reap_before(deadline);
    if (status < 0) throw timed_out();

    ProcessResult result;
    result.exit_status = status;
    result.out = utf8::normalize_line_ends(utf8::decode_lossy(raw[0]));
    result.err = utf8::normalize_line_ends(utf8::decode_lossy(raw[1]));
    return result;
}

}  // namespace inventory::platform
