// The process runner: captured streams, decoding, exit status, start failures, time limit.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace inventory::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

ProcessResult sh(const std::string& script, std::chrono::milliseconds limit = 60s) {
    return run_process({"sh", "-c", script}, limit);
}

TEST(ProcessRunner, CapturesBothStreamsAndTheExitStatus) {
    const auto r = sh("printf 'to out'; printf 'to err' >&2; exit 7");
    EXPECT_EQ(r.exit_status, 7);
    EXPECT_EQ(r.out, "to out");
    EXPECT_EQ(r.err, "to err");
}

TEST(ProcessRunner, ChildEndedBySignalIsNotASuccess) {
    EXPECT_EQ(sh("kill -9 $$").exit_status, 128 + SIGKILL);
}

TEST(ProcessRunner, DecodesLossilyAndTurnsCarriageReturnsIntoLineFeeds) {
    const auto r = sh(R"(printf 'a\r\nb\rc\377d\r' ; printf 'x\r\r\ny\200' >&2)");
    EXPECT_EQ(r.out, "a\nb\nc\uFFFDd\n");
    EXPECT_EQ(r.err, "x\n\ny\uFFFD");
}

// Standard error is written first: a runner that read standard output to its end
// before looking at standard error would stall the child on a full pipe.
TEST(ProcessRunner, DrainsMegabytesOnBothStreamsTogether) {
    const auto r = sh("head -c 3000000 /dev/zero | tr '\\0' e >&2;"
                      "head -c 4000000 /dev/zero | tr '\\0' o");
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err.size(), 3000000u);
    EXPECT_EQ(r.out.size(), 4000000u);
    EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
    EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
}

TEST(ProcessRunner, ProgramThatCannotBeStartedGivesThePlatformDescription) {
    try {
        run_process({"/nonexistent/no-such-program"}, 10s);
        FAIL() << "no error";
    } catch (const ProcessTimeoutError&) {
        FAIL() << "a start failure is no time-out";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/no-such-program: No such file or directory");
    }
}

// The client may be started by a deployment tool that hands it a pipe as standard input
// and never closes it; the child reads the null device instead and ends at once.
TEST(ProcessRunner, ChildReadsTheNullDeviceWhileOurInputStaysOpen) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "typed ahead\n", 12), 12);
    const int own_input = ::dup(STDIN_FILENO);
    ASSERT_GE(own_input, 0);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    ProcessResult r;
    bool timed_out = false;
    try {
        r = sh("wc -c", 20s);
    } catch (const ProcessTimeoutError&) {
        timed_out = true;
    }
    ::dup2(own_input, STDIN_FILENO);
    ::close(own_input);
    ::close(fds[1]);
    EXPECT_FALSE(timed_out) << "the child waited on our standard input";
    EXPECT_EQ(r.out, "0\n");
}

// A program given by its path starts under the name of argv[0], in the given folder.
TEST(ProcessRunner, StartsTheGivenProgramInTheGivenFolder) {
    const fs::path folder = fs::temp_directory_path();
    const auto r = run_process({"powershell.exe", "-c", "pwd -P; printf %s \"$0\""}, 60s,
                               ProcessStart{"/bin/sh", folder});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, fs::canonical(folder).string() + "\npowershell.exe");
}

TEST(ProcessRunner, InheritsTheEnvironment) {
    ::setenv("INVENTORY_RUNNER_PROBE", "seen", 1);
    const auto r = sh("printf %s \"$INVENTORY_RUNNER_PROBE\"");
    ::unsetenv("INVENTORY_RUNNER_PROBE");
    EXPECT_EQ(r.out, "seen");
}

class ProcessTimeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/runner-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    pid_t read_pid(const char* name) {
        std::ifstream in(dir_ / name);
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    fs::path dir_;
};

// The child leaves a grandchild that holds both pipes open. After the limit the child
// alone is ended and reaped; the runner neither waits for the grandchild nor ends it.
TEST_F(ProcessTimeLimit, EndsOnlyTheChildAndReturnsWhileAGrandchildHoldsThePipes) {
    const std::string script = "cd '" + dir_.string() +
                               "' || exit 1; sleep 30 & echo $! > grandchild.pid;"
                               " echo $$ > child.pid; exec sleep 30";
    EXPECT_THROW(sh(script, 1s), ProcessTimeoutError);

    const pid_t child = read_pid("child.pid");
    const pid_t grandchild = read_pid("grandchild.pid");
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    errno = 0;
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the child is still there, or not reaped";
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild was ended as well";
    ::kill(grandchild, SIGKILL);
}

TEST_F(ProcessTimeLimit, HoldsAfterTheChildClosesItsStreams) {
    EXPECT_THROW(sh("exec >&- 2>&-; exec sleep 30", 500ms), ProcessTimeoutError);
}

TEST_F(ProcessTimeLimit, MessageNamesTheProgramAndTheLimit) {
    try {
        run_process({"sleep", "30"}, 1000ms);
        FAIL() << "no time-out";
    } catch (const ProcessTimeoutError& e) {
        EXPECT_STREQ(e.what(), "sleep không kết thúc trong vòng 1 giây nên đã bị dừng.");
    }
}

}  // namespace
}  // namespace inventory::platform
