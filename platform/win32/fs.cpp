// Windows file-system facilities: atomic temp folders, FindFirstFileExW listing, removal.
#include "platform/fs.h"

#include <chrono>
#include <cstdint>

#include "common/error.h"
#include "platform/files.h"
#include "platform/wildcard.h"
#include "platform/win32/win32_util.h"

#include <bcrypt.h>  // after windows.h, which it needs

namespace inventory::platform {
namespace {

namespace fs = std::filesystem;
using win32::from_wide;
using win32::to_wide;
using win32::UniqueHandle;

[[noreturn]] void fail(const std::wstring& path, DWORD code) {
    throw Error(path_text(fs::path(path)) + ": " + win32::describe_error(code));
}

std::wstring temp_folder() {
    std::wstring base(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD n = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
        if (n == 0) fail(L"%TEMP%", ::GetLastError());
        if (n < base.size()) {
            base.resize(n);  // ends with a backslash
            return base;
        }
        base.resize(n + 1);
    }
}

// Letters compared as NTFS compares file names: by the system's upper-case table,
// one UTF-16 unit at a time, independent of the user's language.
bool same_unit(wchar_t a, wchar_t b) {
    return a == b || ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

bool wide_matches(std::wstring_view name, std::wstring_view pattern) {
    return wildcard_matches(name, pattern, same_unit);
}

fs::file_time_type to_file_time(const FILETIME& time) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const std::int64_t raw =
        (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
#if defined(_MSC_VER)
    // The Microsoft library's file clock is FILETIME itself: 100 ns since 1601.
    return fs::file_time_type(Ticks(raw));
#else
    constexpr std::int64_t UNIX_EPOCH_TICKS = 116444736000000000;
    const std::chrono::sys_time<Ticks> system_time{Ticks(raw - UNIX_EPOCH_TICKS)};
    return std::chrono::time_point_cast<fs::file_time_type::duration>(
        std::chrono::file_clock::from_sys(system_time));
#endif
}

// Read from the entry itself, links followed, at full 100 ns resolution: two output
// files written within the same second must still be told apart.
fs::file_time_type modification_time(const fs::path& path) {
    UniqueHandle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written{};
    if (!entry || !::GetFileTime(entry.get(), nullptr, nullptr, &written)) {
        fail(path.native(), ::GetLastError());
    }
    return to_file_time(written);
}

bool is_dot_or_dotdot(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// The entries of `folder` by long name only: the 8.3 short names that FindFirstFileW
// would also match against are never considered.
template <class Visit>
void for_each_entry(const std::wstring& folder, Visit visit) {
    std::wstring query = folder;
    if (!query.empty() && query.back() != L'\\' && query.back() != L'/') query += L'\\';
    query += L'*';
    WIN32_FIND_DATAW data;
    FindHandle find(::FindFirstFileExW(query.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0));
    if (!find.valid()) return;
    do {
        if (!is_dot_or_dotdot(data.cFileName)) visit(data);
    } while (::FindNextFileW(find.get(), &data));
}

void remove_entry(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction or folder link is removed itself; what it points to is not entered.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            for_each_entry(path, [&](const WIN32_FIND_DATAW& data) {
                remove_entry(path + L'\\' + data.cFileName);
            });
        }
        ::RemoveDirectoryW(path.c_str());
        return;
    }
    if (::DeleteFileW(path.c_str())) return;
    // Elsewhere a file's own permissions do not stop its removal; here the read-only
    // attribute would, so it is cleared first.
    if (::GetLastError() == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        ::DeleteFileW(path.c_str());
    }
}

std::wstring random_suffix() {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[10];
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw Error("BCryptGenRandom failed with status " + std::to_string(status));
    std::wstring suffix;
    for (unsigned char b : bytes) suffix += static_cast<wchar_t>(ALPHABET[b % 36]);
    return suffix;
}

}  // namespace

bool exists(const fs::path& path) {
    // Opening with no access right follows links and needs no permission on the entry.
    UniqueHandle entry(::CreateFileW(path.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(entry);
}

fs::path make_temp_folder(std::string_view prefix) {
    // The folder inherits the access rights of the user's temporary folder: private to
    // the user, and open to administrators, so that the collector elevated with another
    // administrator's account can still write into it.
    const std::wstring base = temp_folder() + to_wide(prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate = base + random_suffix();
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) return fs::path(candidate);
        const DWORD code = ::GetLastError();
        if (code != ERROR_ALREADY_EXISTS) fail(candidate, code);
    }
    fail(base, ERROR_ALREADY_EXISTS);
}

bool name_matches(std::string_view name, std::string_view pattern) {
    return wide_matches(to_wide(name), to_wide(pattern));
}

std::vector<ListedEntry> list_matching(const fs::path& folder, std::string_view pattern) {
    const std::wstring wide_pattern = to_wide(pattern);
    std::vector<ListedEntry> entries;
    for_each_entry(folder.native(), [&](const WIN32_FIND_DATAW& data) {
        if (wide_matches(data.cFileName, wide_pattern)) {
            entries.push_back(ListedEntry{folder / data.cFileName, {}});
        }
    });
    for (auto& entry : entries) entry.modified = modification_time(entry.path);
    return entries;
}

std::vector<ListedEntry> own_temp_folders(std::string_view prefix) {
    // The temporary folder is the user's own; no owner check is needed.
    std::vector<ListedEntry> folders;
    std::wstring base;
    try {
        base = temp_folder();
    } catch (const Error&) {
        return folders;
    }
    const std::wstring wide_prefix = to_wide(prefix);
    for_each_entry(base, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring_view name(data.cFileName);
        const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (folder && name.size() >= wide_prefix.size() &&
            wide_matches(name.substr(0, wide_prefix.size()), wide_prefix)) {
            folders.push_back(ListedEntry{fs::path(base + data.cFileName),
                                          to_file_time(data.ftLastWriteTime)});
        }
    });
    return folders;
}

void remove_tree(const fs::path& path) noexcept {
    try {
        remove_entry(path.native());
    } catch (...) {
        // Only an allocation can fail here; what is left stays, as documented.
    }
}

}  // namespace inventory::platform
