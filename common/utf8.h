// UTF-8 text helpers: code points, the white-space set, trimming, lossy decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace inventory::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. Texts inside the
// program may hold a lone surrogate in the generalized form (ED A0 80 ...); it
// is returned as that surrogate. Any other invalid sequence yields U+FFFD and
// advances by its maximal invalid subpart. `pos` must be < text.size().
char32_t next(std::string_view text, std::size_t& pos);

// Strictly decodes the sequence at `pos`: on a well-formed sequence (no surrogates)
// stores it in `cp`, advances `pos` and returns true; otherwise returns false.
bool next_strict(std::string_view text, std::size_t& pos, char32_t& cp);

// Appends the UTF-8 form of `cp`; a surrogate is written in the generalized form.
void append(std::string& out, char32_t cp);

std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view cps);

// Number of code points (a lone surrogate counts as one).
std::size_t length(std::string_view text);

// Strict validation: well-formed UTF-8, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);
// Offset of the first byte that makes `bytes` invalid, or npos when valid.
std::size_t first_invalid(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// True when the text holds a lone surrogate in the generalized form.
bool has_surrogate(std::string_view text);
// Replaces each lone surrogate by `replacement` (used where text leaves the process).
std::string replace_surrogates(std::string_view text, std::string_view replacement = "?");

// The 29 white-space characters: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp) noexcept;

// Removes white space at both ends; nothing inside changes.
std::string_view trim(std::string_view text);
std::string trimmed(std::string_view text);

// Turns every CR LF pair and every lone CR into LF.
std::string normalize_line_ends(std::string_view text);

}  // namespace inventory::utf8
