// Running a child program with captured output streams and a time limit.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace inventory::platform {

struct ProcessResult {
    int exit_status = 0;  // a child ended by a signal reports 128 + the signal number
    std::string out;      // standard output, lossily decoded UTF-8, line ends as LF
    std::string err;      // standard error, the same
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
// it. Both output streams are read together while the child runs; standard input,
// the environment and the working folder are inherited. When `time_limit` passes, only
// this child is ended and ProcessTimeoutError is thrown. A program that cannot be
// started throws Error "<argv[0]>: <platform description>".
ProcessResult run_process(const std::vector<std::string>& argv,
                          std::chrono::milliseconds time_limit);

}  // namespace inventory::platform
