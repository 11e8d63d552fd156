// UTF-8/UTF-16 conversion and system error texts for the Windows platform files.
#include "platform/win32/win32_util.h"

#include "common/utf8.h"

namespace inventory::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
    std::wstring out;
    // No code point needs more UTF-16 units than UTF-8 bytes, so the output never grows beyond
    // this reservation.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = utf8::next(utf8, pos);
        // For example, U+1F600 becomes 0xF600 after the subtraction. The high unit is 0xD800 +
        // 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

std::string from_wide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // The cast through char16_t reads each wchar_t as an unsigned 16-bit unit.
        const char32_t unit = static_cast<char16_t>(wide[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
            const char32_t next = static_cast<char16_t>(wide[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // Each unit not part of a high-low pair, a lone surrogate included, is encoded by itself.
        utf8::append(out, unit);
    }
    return out;
}

std::string describe_error(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no text for the code, the number is reported instead.
    if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    // The system text ends with a line end and sometimes spaces; all of them are trimmed.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return from_wide(text);
}

}  // namespace inventory::platform::win32
