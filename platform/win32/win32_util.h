// Helpers shared by the Windows platform files: UTF-8/UTF-16 conversion, error texts, handles.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace inventory::platform::win32 {

// UTF-8 to UTF-16. A lone surrogate held in the generalized UTF-8 form becomes that
// lone UTF-16 unit again, so that texts read from Windows go back unchanged; any other
// invalid sequence becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8. Windows texts (file names, command lines) may hold unpaired
// surrogates; each is kept in the generalized UTF-8 form instead of being lost.
std::string from_wide(std::wstring_view wide);

// The system's own description of an error code (FormatMessageW), without the line end.
std::string describe_error(DWORD code);

// Owns a kernel handle; both null and INVALID_HANDLE_VALUE count as empty.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() noexcept {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) noexcept {
        if (*this) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

// A function of a system DLL, loaded from System32 only so that a DLL of the same name
// placed beside the executable is never picked up; null when either cannot be loaded.
template <class Fn>
Fn system_function(const wchar_t* dll, const char* name) {
    HMODULE module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    // Through void(*)(): FARPROC and Fn are unrelated function pointer types.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace inventory::platform::win32
