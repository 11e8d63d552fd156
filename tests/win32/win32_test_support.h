// Shared pieces of the Windows tests: a scratch folder, environment overrides, records.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"

namespace inventory::wintest {

namespace fs = std::filesystem;
using platform::win32::from_wide;
using platform::win32::to_wide;

// The environment variable the stand-in powershell.exe writes its record to.
inline constexpr std::string_view RECORD_VARIABLE = "INVENTORY_STANDIN_RECORD";

inline fs::path u8path(std::string_view utf8) { return fs::path(to_wide(utf8)); }

// Writes bytes to a file, creating or replacing it.
inline void write_bytes(const fs::path& path, std::string_view bytes) {
    platform::win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw Error(platform::path_text(path) + ": cannot create");
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        throw Error(platform::path_text(path) + ": cannot write");
    }
}

// A fresh folder in the user's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() : path_(platform::make_temp_folder("inventory-win32-test-")) {}
    ~ScratchFolder() { platform::remove_tree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view utf8) const { return path_ / u8path(utf8); }

private:
    fs::path path_;
};

// Sets (or, with nullopt, removes) an environment variable for one test.
class EnvOverride {
public:
    EnvOverride(std::string_view name, std::optional<std::string> value)
        : name_(to_wide(name)), old_(platform::get_env(name)) {
        set(value);
    }
    ~EnvOverride() { set(old_); }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        ::SetEnvironmentVariableW(name_.c_str(), value ? to_wide(*value).c_str() : nullptr);
    }
    std::wstring name_;
    std::optional<std::string> old_;
};

// JSON text of a record that keeps lone surrogates, written as \uD800-style escapes,
// which the reader turns back into the same generalized UTF-8.
inline std::string record_text(const json::Value& value) {
    const std::string raw = json::write_indented(value);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b == 0xED && i + 2 < raw.size() && (static_cast<unsigned char>(raw[i + 1]) & 0xE0) == 0xA0) {
            const unsigned unit = 0xD000 | ((static_cast<unsigned char>(raw[i + 1]) & 0x3F) << 6) |
                                  (static_cast<unsigned char>(raw[i + 2]) & 0x3F);
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xF];
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

inline json::Value read_record(const fs::path& path) {
    return json::parse(platform::read_file(path));
}

inline std::vector<std::string> texts(const json::Value& array) {
    std::vector<std::string> out;
    for (const auto& v : array.as_array()) out.push_back(v.as_string());
    return out;
}

// True while a process of this id is still running.
inline bool process_running(DWORD pid) {
    platform::win32::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

inline bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace inventory::wintest
