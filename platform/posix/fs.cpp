// POSIX file-system facilities: mkdtemp folders, readdir listing, descriptor-based removal.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/wildcard.h"

namespace inventory::platform {
namespace {

namespace fs = std::filesystem;

// The user's temporary folder: TMPDIR when set, else /tmp.
fs::path user_temp_folder() {
    auto dir = get_env("TMPDIR");
    fs::path base = (dir && !dir->empty()) ? fs::path(*dir) : fs::path("/tmp");
    std::error_code ec;
    fs::path absolute = fs::absolute(base, ec);
    return ec ? base : absolute;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_dot_or_dotdot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Empties the folder open at `fd` (which it takes over) and passes over failures.
void empty_folder(int fd) noexcept {
    DirHandle dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    const int dfd = ::dirfd(dir.get());
    while (dirent* e = ::readdir(dir.get())) {
        if (is_dot_or_dotdot(e->d_name)) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) continue;
        // Only a real folder is entered; O_NOFOLLOW keeps a link to a folder elsewhere
        // from taking the removal outside this tree.
        const int child = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        empty_folder(child);
        ::unlinkat(dfd, e->d_name, AT_REMOVEDIR);
    }
}

}  // namespace

bool exists(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

fs::path make_temp_folder(std::string_view prefix) {
    std::string pattern = (user_temp_folder() / std::string(prefix)).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw Error(pattern + ": " + std::strerror(errno));
    }
    return fs::path(pattern);
}

bool name_matches(std::string_view name, std::string_view pattern) {
    // POSIX file names compare byte for byte.
    return wildcard_matches(name, pattern, [](char a, char b) { return a == b; });
}

std::vector<ListedEntry> list_matching(const fs::path& folder, std::string_view pattern) {
    std::vector<ListedEntry> entries;
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) return entries;
    while (dirent* e = ::readdir(dir.get())) {
        if (is_dot_or_dotdot(e->d_name) || !name_matches(e->d_name, pattern)) continue;
        entries.push_back(ListedEntry{folder / e->d_name, {}});
    }
    dir.reset();
    for (auto& entry : entries) {
        std::error_code ec;
        entry.modified = fs::last_write_time(entry.path, ec);
        if (ec) throw Error(entry.path.string() + ": " + ec.message());
    }
    return entries;
}

std::vector<ListedEntry> own_temp_folders(std::string_view prefix) {
    std::vector<ListedEntry> folders;
    const fs::path base = user_temp_folder();
    DirHandle dir(::opendir(base.c_str()));
    if (!dir) return folders;
    const uid_t user = ::getuid();
    while (dirent* e = ::readdir(dir.get())) {
        if (!std::string_view(e->d_name).starts_with(prefix)) continue;
        struct stat st;
        // lstat: a link named like an output folder is not a folder of this program.
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != user) continue;
        // A real folder, as just seen: its time is read as list_matching reads times.
        std::error_code ec;
        const fs::file_time_type modified = fs::last_write_time(base / e->d_name, ec);
        if (!ec) folders.push_back(ListedEntry{base / e->d_name, modified});
    }
    return folders;
}

void remove_tree(const fs::path& path) noexcept {
    if (::unlink(path.c_str()) == 0) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    empty_folder(fd);
    ::rmdir(path.c_str());
}

}  // namespace inventory::platform
