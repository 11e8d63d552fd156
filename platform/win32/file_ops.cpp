// Windows durable file operations: FlushFileBuffers, MoveFileExW with write-through, no replacing.
#include "platform/file_ops.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "common/error.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/win32/win32_util.h"

namespace inventory::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueHandle;

// Builds the message from the path, with backslashes, and the system's description of the code.
// Being [[noreturn]], it lets callers end a branch without a return.
[[noreturn]] void fail(const fs::path& path, DWORD code) {
    throw Error(path_text(path) + ": " + win32::describe_error(code));
}

// A path that is missing or unreadable counts as no folder.
bool is_folder(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Different calls report an existing target with one or the other of these codes.
bool already_exists(DWORD code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

// 0 or the error of the first folder that could not be made.
DWORD make_folders(const fs::path& folder) {
    // Example: for C:\a\b\c where only C:\a exists, creating c fails with ERROR_PATH_NOT_FOUND.
    // The function then makes C:\a\b by recursion and creates c again.
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    const DWORD code = ::GetLastError();
    // An existing entry that is a file, not a folder, is reported as ERROR_DIRECTORY.
    if (already_exists(code)) return is_folder(folder) ? 0 : ERROR_DIRECTORY;
    // A drive root cannot be created; it is there or it is not.
    if (!folder.has_relative_path()) return is_folder(folder) ? 0 : code;
    const fs::path parent = folder.parent_path();
    // Recursion stops unless the parent is what is missing and a distinct parent exists, which
    // ends the climb at a root.
    if (code != ERROR_PATH_NOT_FOUND || parent.empty() || parent == folder) return code;
    if (const DWORD parent_code = make_folders(parent); parent_code != 0) return parent_code;
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    const DWORD retry = ::GetLastError();
    // A folder that appeared between the two attempts, created elsewhere, still counts as success.
    return already_exists(retry) && is_folder(folder) ? 0 : retry;
}

// A new, empty file beside `path` that only this process opens, named "<path>.<n>.partial".
UniqueHandle create_temporary(const fs::path& path, std::wstring& temp) {
    // The process id together with the attempt number makes names such as
    // "out.json.4321-0.partial". CREATE_NEW with share mode 0 fails on a taken name, and no other
    // handle can open the file.
    const std::wstring base = path.native() + L"." + std::to_wstring(::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = base + L"-" + std::to_wstring(attempt) + L".partial";
        UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return file;
        const DWORD code = ::GetLastError();
        // Any error other than a taken name is fatal. After 100 taken names the call fails with
        // ERROR_FILE_EXISTS.
        if (!already_exists(code)) fail(path, code);
    }
    fail(path, ERROR_FILE_EXISTS);
}

void write_all(HANDLE file, std::string_view bytes, const fs::path& reported) {
    while (!bytes.empty()) {
        // Each chunk is capped at 1 GiB so the size fits WriteFile's DWORD. The loop also resumes
        // after a partial write.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            fail(reported, ::GetLastError());
        }
        bytes.remove_prefix(written);
    }
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces; write-through makes it
// return only once the move is on the disk.
bool move_no_replace(const std::wstring& from, const std::wstring& to, const fs::path& reported) {
    // Returns false when the target already exists, so the caller knows nothing was replaced.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = ::GetLastError();
    if (already_exists(code)) return false;
    fail(reported, code);
}

}  // namespace

void create_folders(const fs::path& folder) {
    if (const DWORD code = make_folders(folder); code != 0) fail(folder, code);
}

bool write_new_file(const fs::path& path, std::string_view bytes) {
    // An existing target returns false before any temporary file is made. The final move still
    // refuses a target that appears in the meantime.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    std::wstring temp;
    UniqueHandle file = create_temporary(path, temp);
    try {
        write_all(file.get(), bytes, path);
        // The data is flushed before the move, so the final name only ever appears with its full
        // contents on disk.
        if (!::FlushFileBuffers(file.get())) fail(path, ::GetLastError());
        // The handle is released before CloseHandle so the UniqueHandle does not close it a second
        // time.
        if (!::CloseHandle(file.release())) fail(path, ::GetLastError());
        if (move_no_replace(temp, path.native(), path)) return true;
    } catch (...) {
        // Any handle still open is closed first, since a file opened without sharing cannot be
        // deleted while it is held.
        file.reset();
        ::DeleteFileW(temp.c_str());
        throw;
    }
    ::DeleteFileW(temp.c_str());
    // The target appeared during the write; the temporary file is removed and nothing is written.
    return false;
}

bool move_file(const fs::path& from, const fs::path& to) {
    // Errors are reported with the source path.
    return move_no_replace(from.native(), to.native(), from);
}

std::vector<fs::path> list_files_oldest_first(const fs::path& folder, std::string_view pattern) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail(folder, ::GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(folder, ERROR_DIRECTORY);

    struct Found {
        std::uint64_t modified;  // 100 ns ticks; ties are put in name order
        fs::path path;
    };
    std::vector<Found> files;
    std::wstring query = folder.native();
    // A backslash is added unless the path already ends in a separator. The query then lists every
    // entry, and name_matches filters them by pattern.
    if (!query.empty() && query.back() != L'\\' && query.back() != L'/') query += L'\\';
    query += L'*';
    WIN32_FIND_DATAW data;
    struct FindCloser {
        void operator()(HANDLE h) const noexcept { ::FindClose(h); }
    };
    std::unique_ptr<void, FindCloser> find(::FindFirstFileExW(
        query.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (find.get() == INVALID_HANDLE_VALUE) {
        (void)find.release();
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return {};  // an empty drive root has no "." entry
        fail(folder, code);
    }
    do {
        // Folders, including "." and "..", are skipped.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!name_matches(win32::from_wide(data.cFileName), pattern)) continue;
        fs::path path = folder / data.cFileName;
        // A link is listed with its target's time; one whose target is gone comes first.
        std::uint64_t modified = 0;
        // An entry that cannot be opened keeps a time of 0 and so sorts first.
        UniqueHandle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
        FILETIME written{};
        if (entry && ::GetFileTime(entry.get(), nullptr, nullptr, &written)) {
            modified = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                       written.dwLowDateTime;
        }
        files.push_back(Found{modified, std::move(path)});
    } while (::FindNextFileW(find.get(), &data));
    // Sorting by (time, path) puts files with equal times in path order, so the order does not
    // depend on the listing.
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
        return std::tie(a.modified, a.path) < std::tie(b.modified, b.path);
    });
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (Found& f : files) paths.push_back(std::move(f.path));
    return paths;
}

}  // namespace inventory::platform
