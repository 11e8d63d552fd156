// Collect now, send later: submissions saved as files, and sent from their folder in a later run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "common/json.h"

namespace inventory {

// Every saved submission's file name ends so; the folder may hold anything else besides.
inline constexpr std::string_view SAVED_SUFFIX = ".inventory-submission.json";
// The folder inside the saved folder that receives each file once the server accepted it.
inline constexpr std::string_view SENT_FOLDER = "sent";

// "<computer>-<unit>-<YYYYMMDD>-<hhmmss>.inventory-submission.json" in ASCII letters, digits
// and hyphens: Vietnamese letters lose their marks, anything else becomes a hyphen. The
// computer is the inventory's Computer.Name (else COMPUTERNAME, else "PC"); the time is the
// inventory's CollectedAt as the collector wrote it (local time), else this computer's clock.
std::string saved_file_name(const json::Value& inventory, std::string_view unit);

// Writes `body` into a new file `file_name` in `folder` (which must exist), written whole or
// not at all; when the name is taken, "-2", "-3"... goes before the suffix. Returns the path.
std::filesystem::path save_submission(const std::filesystem::path& folder,
                                      std::string_view file_name, std::string_view body);

// Throws Error saying why, when `body` is not a saved submission: a JSON object with exactly
// the six members of a payload, the four texts as texts and the inventory an object.
void check_saved_submission(std::string_view body);

// Sends every saved submission in `folder`, oldest first, each as it was saved, and moves
// each one the server accepted into <folder>/sent. Prints progress, each answer and a last
// line counting sent and failed files on standard output, each failure on standard error.
// Returns 0 when every file was sent (or there was none), else 1.
int run_send_saved(const std::filesystem::path& folder, const ClientSettings& settings);

}  // namespace inventory
