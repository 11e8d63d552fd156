// Whole-file reading on POSIX systems.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "platform/files.h"

namespace inventory::platform {

// POSIX paths are byte strings, given back unchanged in both directions.
std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(text); }

std::string read_file(const std::filesystem::path& path) {
    const auto fail = [&](int err) {
        throw Error(path_text(path) + ": " + std::strerror(err));
    };
    // Reset so that the error number read below belongs to this call.
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) fail(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        // A short read ends the loop; ferror tells a read failure from the end of the file, and a
        // failure without an error number is reported as EIO.
        if (n < sizeof buffer) {
            if (std::ferror(file.get())) fail(errno != 0 ? errno : EIO);
            break;
        }
    }
    return bytes;
}

}  // namespace inventory::platform
