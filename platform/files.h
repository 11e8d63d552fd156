// Whole-file reading with the platform's own error descriptions.
#pragma once

#include <filesystem>
#include <string>

namespace inventory::platform {

// The file's bytes. Throws inventory::Error "<path>: <platform description>" when the
// file cannot be opened or read (missing, a folder, no permission).
std::string read_file(const std::filesystem::path& path);

// Native text form of a path (backslashes on Windows), as UTF-8.
std::string path_text(const std::filesystem::path& path);

}  // namespace inventory::platform
