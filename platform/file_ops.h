// File operations that must survive a pulled USB stick: folders, whole new files, moves, listing.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace inventory::platform {

// Creates `folder` and every missing folder above it; an existing folder is left as it is.
// Throws Error "<folder>: <platform description>" (a part of it is a file, no permission,
// no such drive).
void create_folders(const std::filesystem::path& folder);

// Writes `bytes` into a new file at `path` so that no partial file ever stands under that
// name: the bytes go to a temporary name in the same folder (ending ".partial"), are flushed
// to the disk, and the file is then renamed to `path` with the rename itself flushed too.
// Returns false, leaving nothing behind, when an entry named `path` exists already.
// Throws Error "<path>: <platform description>" on any failure (a full disk, a pulled
// drive), after removing the temporary file where the system still lets it.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Moves the file `from` to `to` on the same volume and returns once the move is on the
// disk. Returns false, moving nothing, when an entry named `to` exists already. Throws
// Error "<from>: <platform description>" (a file held open by another program on Windows).
bool move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The entries directly in `folder` whose names match `pattern` (the rules of
// list_matching), folders left out, the oldest modification first (links followed; equal
// times in name order). An entry whose time cannot be read is listed first, so that the
// caller's attempt to open it reports why. Throws Error "<folder>: <platform description>"
// when the folder does not exist, is not a folder or cannot be listed.
std::vector<std::filesystem::path> list_files_oldest_first(const std::filesystem::path& folder,
                                                           std::string_view pattern);

}  // namespace inventory::platform
