// The unattended mode: one submission from the command-line options.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"
#include "app/units.h"

namespace inventory {

inline constexpr std::string_view INVALID_UNIT_MESSAGE = "Invalid --unit";
inline constexpr std::string_view MISSING_USER_MESSAGE = "Missing --machine-user";

// Writes the message and one LF to standard output (lone surrogates as "?"), flushed.
void cli_log(const std::string& message);
// Writes a failure message on one line of standard error.
void cli_error(const std::string& message);

// One submission from the options, or with save_to the submission saved into that folder;
// returns the exit status (0 success, 1 failed check). Failures of collection, submission
// and saving propagate as exceptions.
int run_cli(const Options& args, const UnitList& units);

}  // namespace inventory
