// Whole-file reading with the platform's own error descriptions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace inventory::platform {

// The file's bytes. Throws inventory::Error "<path>: <platform description>" when the
// file cannot be opened or read (missing, a folder, no permission).
std::string read_file(const std::filesystem::path& path);

// Native text form of a path (backslashes on Windows), as UTF-8.
std::string path_text(const std::filesystem::path& path);
// The path that a UTF-8 text names (a command-line argument), the inverse of path_text.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace inventory::platform
