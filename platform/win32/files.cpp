// Whole-file reading on Windows, with the system's own error descriptions.
#include "platform/files.h"

#include <algorithm>

#include "common/error.h"
#include "platform/win32/win32_util.h"

namespace inventory::platform {

std::string path_text(const std::filesystem::path& path) {
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    return win32::from_wide(text);
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(win32::to_wide(text));
}

std::string read_file(const std::filesystem::path& path) {
    const auto fail = [&](DWORD code) {
        throw Error(path_text(path) + ": " + win32::describe_error(code));
    };
    // Shared for writing and deletion: a file that another program still holds open
    // can be read, as it can on other systems.
    win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                           nullptr));
    if (!file) fail(::GetLastError());
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) fail(::GetLastError());
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

}  // namespace inventory::platform
