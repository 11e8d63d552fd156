// File-system facilities of the collection: temporary folders, pattern listing, removal.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace inventory::platform {

// True when an entry of any kind exists at `path`, links followed. A dangling link or
// an entry that cannot be examined counts as absent.
bool exists(const std::filesystem::path& path);

// Creates a new, empty folder named `prefix` plus a unique suffix directly inside the
// current user's temporary folder and returns its absolute path. On POSIX only the user
// may enter it; on Windows it keeps the rights of the temporary folder, so that a collector
// elevated under another administrator's account can still write into it.
// Throws Error "<path>: <platform description>".
std::filesystem::path make_temp_folder(std::string_view prefix);

struct ListedEntry {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
};

// The entries directly inside `folder` whose names match `pattern` ('*' stands for any
// run of characters, the empty run included; every other character for itself,
// compared as the platform compares file names), in the file system's listing order,
// each with its modification time (links followed). A folder that cannot be listed
// gives no entries; a time that cannot be read throws Error "<path>: <description>".
std::vector<ListedEntry> list_matching(const std::filesystem::path& folder,
                                       std::string_view pattern);

// The real folders (no links, no junctions) directly inside the current user's temporary
// folder whose names start with `prefix`, and on POSIX belong to the user, each with its
// own modification time. Nothing that cannot be listed or examined is given. Never throws
// but for a failed allocation.
std::vector<ListedEntry> own_temp_folders(std::string_view prefix);

// True when `name` matches `pattern` by the rules of list_matching.
bool name_matches(std::string_view name, std::string_view pattern);

// Removes `path` and, for a folder, everything inside it, without following links.
// Whatever cannot be removed is passed over silently. Never throws.
void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace inventory::platform
