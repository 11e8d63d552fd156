// POSIX durable file operations: fsync of the file and of its folder, rename without replacing.
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "common/error.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace inventory::platform {
namespace {

namespace fs = std::filesystem;

// Throws the message form shared by every function here, the path's text then the system's
// description of the error number; being noreturn, callers use it as a bare statement after a
// check.
[[noreturn]] void fail(const fs::path& path, int err) {
    throw Error(path_text(path) + ": " + std::strerror(err));
}

bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 or the errno of the first folder that could not be made.
int make_folders(const fs::path& folder) {
    // The common case, the parent already present, takes this one call. The folder's final
    // permissions are 0777 less the process umask.
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    const int err = errno;
    // An existing entry that is not a folder is reported as ENOTDIR, so a file in the way gives
    // "Not a directory" and not success.
    if (err == EEXIST) return is_folder(folder) ? 0 : ENOTDIR;
    const fs::path parent = folder.parent_path();
    // Only a missing parent is worth climbing for. The climb stops at the top, where parent_path
    // is empty or the path itself. Example: for "a/b/c" with none present, c fails ENOENT, then
    // "a/b" recurses to "a", which is made, then b, then c on the retry.
    if (err != ENOENT || parent.empty() || parent == folder) return err;
    if (const int parent_err = make_folders(parent); parent_err != 0) return parent_err;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    // EEXIST here means another process made the folder between the two attempts, which counts as
    // success if it is a folder.
    return errno == EEXIST && is_folder(folder) ? 0 : errno;
}

// The folder's own entry list is flushed, so that a rename inside it is on the disk.
// File systems that cannot flush a folder (EINVAL) keep their entries with the data anyway.
void sync_folder(const fs::path& folder, const fs::path& reported) {
    // A bare file name has an empty parent, which means the current folder.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(reported, errno);
    const int result = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    if (result != 0 && err != EINVAL) fail(reported, err);
}

// rename() that never replaces: false when `to` exists. Where the file system does not
// know RENAME_NOREPLACE the existence check and the rename are two steps.
bool rename_no_replace(const fs::path& from, const fs::path& to, const fs::path& reported) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) fail(reported, errno);
    struct stat st {};
    // lstat, so that even a dangling link at `to` counts as taken.
    if (::lstat(to.c_str(), &st) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) fail(reported, errno);
    return true;
}

void write_all(int fd, std::string_view bytes, const fs::path& reported) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(reported, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void create_folders(const fs::path& folder) {
    if (const int err = make_folders(folder); err != 0) fail(folder, err);
}

bool write_new_file(const fs::path& path, std::string_view bytes) {
    struct stat st {};
    // An existing entry returns false before any temporary file is made; the no-replace rename
    // still decides if one appears meanwhile.
    if (::lstat(path.c_str(), &st) == 0) return false;
    static constexpr std::string_view SUFFIX = ".partial";
    std::string temp = path.string() + ".XXXXXX" + std::string(SUFFIX);
    // mkstemps keeps the last 8 characters ".partial" and fills the Xs, e.g. "out.json" becomes
    // "out.json.Ab12Cd.partial", in the target's folder so that the rename stays on one volume.
    int fd = ::mkstemps(temp.data(), static_cast<int>(SUFFIX.size()));
    if (fd < 0) fail(path, errno);
    try {
        write_all(fd, bytes, path);
        if (::fsync(fd) != 0) fail(path, errno);
        const int closed = ::close(fd);
        // The descriptor is marked closed before the result is checked, so the catch block never
        // closes it twice.
        fd = -1;
        if (closed != 0) fail(path, errno);
        if (!rename_no_replace(temp, path, path)) {
            ::unlink(temp.c_str());
            return false;
        }
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // Outside the try: the file already stands under its name, so a failed flush throws without
    // removing it.
    sync_folder(path.parent_path(), path);
    return true;
}

bool move_file(const fs::path& from, const fs::path& to) {
    if (!rename_no_replace(from, to, from)) return false;
    sync_folder(to.parent_path(), from);
    // A move between folders changes both entry lists, so both are flushed.
    if (from.parent_path() != to.parent_path()) sync_folder(from.parent_path(), from);
    return true;
}

std::vector<fs::path> list_files_oldest_first(const fs::path& folder, std::string_view pattern) {
    struct Found {
        bool readable;
        struct timespec modified;
        fs::path path;
    };
    std::vector<Found> found;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
        if (!dir) fail(folder, errno);
        errno = 0;
        while (dirent* e = ::readdir(dir.get())) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
                !name_matches(e->d_name, pattern)) {
                continue;
            }
            // Paths are gathered first and examined after the folder is closed.
            found.push_back(Found{false, {}, folder / e->d_name});
        }
    }
    std::vector<Found> files;
    for (Found& f : found) {
        struct stat st {};
        // An entry whose stat fails keeps readable false and sorts before every readable entry,
        // since false orders below true.
        if (::stat(f.path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            f.readable = true;
            f.modified = st.st_mtim;
        }
        files.push_back(std::move(f));
    }
    // Order: readable first, then seconds, nanoseconds, and name for equal times.
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
        return std::forward_as_tuple(a.readable, a.modified.tv_sec, a.modified.tv_nsec, a.path) <
               std::forward_as_tuple(b.readable, b.modified.tv_sec, b.modified.tv_nsec, b.path);
    });
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (Found& f : files) paths.push_back(std::move(f.path));
    return paths;
}

}  // namespace inventory::platform
