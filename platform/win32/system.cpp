// Windows implementation of the process-level facts: wide command line, console output, UAC.
#include "platform/system.h"

#include <algorithm>
#include <memory>

#include "platform/command_line.h"
#include "platform/win32/win32_util.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace inventory::platform {
namespace {

using win32::from_wide;
using win32::to_wide;
using win32::UniqueHandle;

std::wstring module_file_name() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) {
            name.resize(n);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

// "\\?\C:\x" -> "C:\x" and "\\?\UNC\server\share" -> "\\server\share".
std::wstring without_long_prefix(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

// The final path of an existing entry, every link resolved, or empty.
std::wstring final_path(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return {};
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file.get(), result.data(),
                                                     static_cast<DWORD>(result.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < result.size()) {
            result.resize(n);
            return without_long_prefix(std::move(result));
        }
        result.resize(n);
    }
}

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return ::GetConsoleMode(h, &mode) != 0;
}

// Writes everything to `h`: UTF-16 through WriteConsoleW on a console, so that the text
// shows right whatever the console's code page; the bytes unchanged to a file or pipe.
// False when there is no handle or a write fails.
bool write_handle(HANDLE h, std::string_view bytes) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    if (is_console(h)) {
        const std::wstring text = to_wide(bytes);
        std::size_t done = 0;
        while (done < text.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
            // Older consoles reject very long writes; a chunk never splits a surrogate pair.
            if (chunk > 1 && chunk < text.size() - done && text[done + chunk - 1] >= 0xD800 &&
                text[done + chunk - 1] <= 0xDBFF) {
                --chunk;
            }
            DWORD written = 0;
            if (!::WriteConsoleW(h, text.data() + done, chunk, &written, nullptr) || written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return false;
        done += written;
    }
    return true;
}

// True when the process runs on a desktop that someone can see (not as a service).
bool interactive_desktop() {
    HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station == nullptr ||
        !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        return false;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
    const std::wstring wide_name = to_wide(name);
    if (wide_name.empty()) return std::nullopt;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                  static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Zero is also the length of a variable that is set to the empty text.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return from_wide(value);
        }
        value.resize(n);  // n is the size needed, terminator included
    }
}

std::filesystem::path executable_path() {
    const std::wstring module = module_file_name();
    std::wstring resolved = final_path(module);
    return std::filesystem::path(resolved.empty() ? module : resolved);
}

void declare_dpi_aware() {
    using SetAwareness = HRESULT(WINAPI*)(int);
    using SetAware = BOOL(WINAPI*)();
    if (auto set_awareness =
            win32::system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        // 1 = PROCESS_SYSTEM_DPI_AWARE. An error (already set, for instance by the
        // manifest) is the final answer: the older call is only for systems without shcore.
        set_awareness(1);
        return;
    }
    if (auto set_aware = win32::system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
        set_aware();
    }
}

bool is_admin() {
    using IsUserAnAdmin = BOOL(WINAPI*)();
    const auto call = win32::system_function<IsUserAnAdmin>(L"shell32.dll", "IsUserAnAdmin");
    return call != nullptr && call() != FALSE;
}

bool relaunch_as_admin(const std::vector<std::string>& args) {
    const std::wstring program = module_file_name();
    const std::wstring parameters = to_wide(join_command_line(args));
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"runas", program.c_str(),
                                             parameters.c_str(), nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    int count = 0;
    // The narrow argv holds the text in the ANSI code page, which cannot carry every
    // Vietnamese letter; the wide command line is the original.
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    std::vector<std::string> args;
    if (!wide) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 1; i < count; ++i) args.push_back(from_wide(wide.get()[i]));
    return args;
}

void write_stdout(std::string_view bytes) {
    // A windowed start without redirection has nowhere to write; the output is dropped.
    write_handle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void write_stderr(std::string_view bytes) {
    if (bytes.empty() || write_handle(::GetStdHandle(STD_ERROR_HANDLE), bytes)) return;
    // A windowed start has no standard error: a failure that ends the program would
    // otherwise vanish without a trace, so it is shown in a message box instead.
    if (!interactive_desktop()) return;
    std::wstring text = to_wide(bytes);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    ::MessageBoxW(nullptr, text.c_str(), L"inventory-client",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace inventory::platform
