// UTF-8 decoding and encoding on code points, with lossy and strict modes.
#include "common/utf8.h"

namespace inventory::utf8 {
namespace {

// Decodes one sequence. `generalized` accepts encoded surrogates (ED A0..BF xx).
// On failure returns REPLACEMENT with `len` set to the maximal invalid subpart.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& len, bool generalized,
                bool& ok) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    // Both outputs start as a one-byte failure, so each early return below reports `ok` false with
    // `len` covering only the bytes already accepted.
    ok = false;
    len = 1;
    if (b0 < 0x80) {
        ok = true;
        return b0;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // `lo` and `hi` narrow only the second byte. E0 needs A0 or above, which rules out overlong
    // forms. F0 needs 90 or above, and F4 stops at 8F, so nothing goes past U+10FFFF. Lead bytes
    // C0, C1, F5..FF and stray continuation bytes fall to the final branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        // In strict mode ED stops at 9F, which excludes U+D800..U+DFFF. Generalized mode keeps BF,
        // so ED A0 80 decodes to U+D800.
        if (b0 == 0xED && !generalized) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return REPLACEMENT;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end of the text fails with the bytes seen so far. For example,
        // a text ending in E2 82 gives `len` 2.
        if (pos + i >= text.size()) return REPLACEMENT;
        const auto b = static_cast<unsigned char>(text[pos + i]);
        const unsigned char l = i == 1 ? lo : 0x80;
        const unsigned char h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) return REPLACEMENT;
        cp = (cp << 6) | (b & 0x3F);
        // `len` grows only after each accepted byte, so a failure at byte i leaves `len` equal to
        // i. For example, E2 82 41 fails with `len` 2, and the 41 is decoded on the next call.
        len = i + 1;
    }
    ok = true;
    return cp;
}

}  // namespace

char32_t next(std::string_view text, std::size_t& pos) {
    std::size_t len = 1;
    bool ok = false;
    // `ok` is ignored because a failure already yields REPLACEMENT. `len` is at least 1, so `pos`
    // always moves and every caller's loop ends.
    const char32_t cp = decode(text, pos, len, true, ok);
    pos += len;
    return cp;
}

bool next_strict(std::string_view text, std::size_t& pos, char32_t& cp) {
    std::size_t len = 1;
    bool ok = false;
    const char32_t decoded = decode(text, pos, len, false, ok);
    // On failure neither `pos` nor `cp` is touched.
    if (!ok) return false;
    cp = decoded;
    pos += len;
    return true;
}

// Each branch's range bounds the shifted value, so lead bytes need no mask. A surrogate falls in
// the three-byte branch and comes out as ED A0..BF xx. Anything above U+10FFFF recurses once and
// writes EF BF BD.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        append(out, REPLACEMENT);
    }
}

std::u32string to_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    // Each code point takes at least one byte, so `text.size()` bounds the output length.
    for (std::size_t pos = 0; pos < text.size();) out.push_back(next(text, pos));
    return out;
}

std::string from_code_points(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (const char32_t cp : cps) append(out, cp);
    return out;
}

std::size_t length(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) next(text, pos);
    return n;
}

std::size_t first_invalid(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        // ASCII bytes skip `decode`, since a byte below 0x80 is always valid.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t len = 1;
        bool ok = false;
        decode(bytes, pos, len, false, ok);
        // Gives the offset of the lead byte of the bad sequence. For example, "A\xE2\x82" gives 1,
        // not 2.
        if (!ok) return pos;
        pos += len;
    }
    return std::string_view::npos;
}

bool is_valid(std::string_view bytes) { return first_invalid(bytes) == std::string_view::npos; }

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t len = 1;
        bool ok = false;
        const char32_t cp = decode(bytes, pos, len, false, ok);
        if (ok) {
            // A valid sequence is copied as written. An invalid subpart becomes the three bytes EF
            // BF BD, so the output can be longer than the input.
            out.append(bytes.substr(pos, len));
        } else {
            append(out, cp);
        }
        pos += len;
    }
    return out;
}

namespace {
bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
}  // namespace

bool has_surrogate(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Invalid bytes decode to U+FFFD here, so only the generalized ED A0..BF forms count as
        // surrogates.
        if (is_surrogate(next(text, pos))) return true;
    }
    return false;
}

std::string replace_surrogates(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t cp = next(text, pos);
        if (is_surrogate(cp)) {
            out.append(replacement);
        } else {
            // Anything that is not a surrogate is copied as its original bytes, including
            // sequences that `next` turned into U+FFFD.
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

bool is_white_space(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 ||
           cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        // A scratch `pos` is used, so `begin` moves only past code points that are white space.
        if (!is_white_space(next(text, pos))) break;
        begin = pos;
    }
    // `end` starts at `begin`, so text that is all white space trims to empty. It then follows the
    // end of the last code point that is not white space; U+FFFD from invalid bytes counts as such
    // and is kept.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const char32_t cp = next(text, pos);
        if (!is_white_space(cp)) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // Skipping the LF turns a CR LF pair into one LF. For example, "a\r\r\nb" becomes
            // "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace inventory::utf8
