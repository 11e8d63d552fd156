// The pieces of the inventory collection: the collector's command, its failure message, picking up its output.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "pipeline/log.h"
#include "platform/process.h"

namespace inventory::collection {

inline constexpr std::string_view COLLECTOR_NAME = "collect-device-inventory.ps1";
inline constexpr std::string_view OUTPUT_FOLDER_PREFIX = "inventory-collector-";
inline constexpr std::string_view OUTPUT_FILE_PATTERN = "*-inventory.json";
inline constexpr std::chrono::seconds TIME_LIMIT{240};

inline constexpr std::string_view COLLECTOR_MISSING_PREFIX = "Không tìm thấy collector PowerShell: ";
inline constexpr std::string_view PROGRESS_MESSAGE =
    "Đang quét thông tin thiết bị (Cần cấp quyền Admin)...";
inline constexpr std::string_view COLLECTOR_FAILED_MESSAGE = "PowerShell collector failed.";
inline constexpr std::string_view NO_OUTPUT_MESSAGE =
    "Từ chối cấp quyền Admin hoặc quá trình quét thất bại.";

// The argument text handed to the elevated PowerShell (powershell.exe); paths unaltered.
std::string inner_arguments(std::string_view collector, std::string_view out_dir);

// Doubles every character that PowerShell reads as a single quote: the apostrophe and
// U+2018, U+2019, U+201A, U+201B. Nothing else changes.
std::string escape_single_quoted(std::string_view text);

// The Start-Process command text that the outer PowerShell runs, around the escaped
// argument text.
std::string command_text(std::string_view inner);

// The argument vector of the outer PowerShell: `program` followed by "-NoProfile",
// "-Command" and the command text.
std::vector<std::string> command_vector(std::string command,
                                        std::vector<std::string> program = {"powershell.exe"});

// Choosing the failure message: standard error if not empty, else standard output if not empty, else the
// fixed text; then trimmed (the result may be empty).
std::string failure_message(std::string_view err, std::string_view out);

// Picking up the output file: the newest "*-inventory.json" directly inside `out_dir` (equal times
// keep listing order), read as UTF-8 with one byte-order mark dropped, parsed as JSON.
json::Value pick_up(const std::filesystem::path& out_dir);

// Output folders of earlier runs older than this are removed at the start of a collection:
// after a time-out the folder stays, and it may hold a whole inventory of the PC.
inline constexpr std::chrono::hours STALE_OUTPUT_AGE{24};

// Removes the user's output folders (by OUTPUT_FOLDER_PREFIX, links never followed) last
// modified more than STALE_OUTPUT_AGE before `now`. Passes over what cannot be removed.
void remove_stale_output_folders(std::filesystem::file_time_type now);

struct CollectorRun {
    std::filesystem::path collector;
    std::vector<std::string> program{"powershell.exe"};
    std::chrono::milliseconds time_limit = TIME_LIMIT;
    platform::ProcessStart start{};  // which file `program` names, and where it starts
};

// The whole collection with the given collector, program and limit, after the removal of
// stale output folders. After a failure
// from the progress call on, the output folder is removed, except after a time-out:
// the elevated collector may still be writing into it.
json::Value collect_with(const CollectorRun& run, const LogFn& log);

}  // namespace inventory::collection
