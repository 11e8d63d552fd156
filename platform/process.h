// Running a child program with captured output streams and a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace inventory::platform {

struct ProcessResult {
    int exit_status = 0;  // a child ended by a signal reports 128 + the signal number
    // Standard output as UTF-8 with line ends as LF: valid UTF-8 as it came; anything else
    // decoded lossily, on Windows from the console's OEM code page.
    std::string out;
    std::string err;  // standard error, the same
};

// How the child is started, beyond its argument vector.
struct ProcessStart {
    // The program file to start; empty: argv[0], found by the platform's program search.
    // Either way argv[0] stays the first word of the child's command line.
    std::filesystem::path program;
    // The child's working folder; empty: this process's.
    std::filesystem::path working_folder;
    // Windows: the child may bring its windows (an elevation prompt) to the foreground.
    bool may_take_foreground = false;
};

// The child did not end within its time limit; it has been ended and reaped.
class ProcessTimeoutError : public Error {
public:
    using Error::Error;
};

// A time limit as the messages show it: "240 giây" (seconds), or "1500 mili giây" when it
// is no whole number of seconds.
std::string duration_text(std::chrono::milliseconds limit);

// The message of a ProcessTimeoutError for `program` and its limit, the same on every platform.
std::string timeout_message(std::string_view program, std::chrono::milliseconds limit);

// Starts `argv` (argv[0] found on PATH when it holds no separator; on Windows the vector
// is joined into one command line and started without a console window) and waits for
// it. Both output streams are read together while the child runs; standard input is the
// null device, so that a child reading it never waits on this process's own input; the
// environment is inherited. When `time_limit` passes, only
// this child is ended and ProcessTimeoutError is thrown. A program that cannot be
// started throws Error "<argv[0]>: <platform description>".
ProcessResult run_process(const std::vector<std::string>& argv,
                          std::chrono::milliseconds time_limit, const ProcessStart& start = {});

}  // namespace inventory::platform
