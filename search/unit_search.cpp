// Unit search: comparison forms through ICU, ranking, and the ordered result list.
#include "search/unit_search.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#include "common/error.h"
#include "common/utf8.h"

namespace inventory {
namespace {

// Buffers reused from one name to the next, so preparing a long list does not allocate
// three times per name.
struct Scratch {
    std::vector<UChar> input;
    std::vector<UChar> decomposed;
    std::vector<UChar> lowered;
};

[[noreturn]] void fail_icu(const char* step, UErrorCode status) {
    throw Error(std::string("Unicode text processing failed (") + step + "): " +
                u_errorName(status));
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Runs an ICU function that writes into `out`, growing `out` once if it was too small.
template <typename Call>
int32_t run_into(std::vector<UChar>& out, const char* step, Call call) {
    if (out.size() < 16) out.resize(16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) fail_icu(step, status);
    return length;
}

// Decomposition, mark removal and lower-casing of s.input, appended to `out` as UTF-8.
void fold_segment(Scratch& s, std::string& out) {
    if (s.input.empty()) return;
    if (s.input.size() > INT32_MAX / 4) throw Error("A text is too long to be compared.");
    const auto in_length = static_cast<int32_t>(s.input.size());

    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) fail_icu("NFD", status);
    const int32_t nfd_length =
        run_into(s.decomposed, "NFD", [&](UChar* dest, int32_t capacity, UErrorCode* st) {
            return unorm2_normalize(nfd, s.input.data(), in_length, dest, capacity, st);
        });

    // Nonspacing marks are dropped in place; what stays moves left over them.
    UChar* const text = s.decomposed.data();
    int32_t kept = 0;
    for (int32_t i = 0; i < nfd_length;) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(text, i, nfd_length, c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        for (int32_t k = start; k < i; ++k) text[kept++] = text[k];
    }

    // The root locale: full default mappings with the final-sigma rule, no tailoring.
    const int32_t lower_length =
        run_into(s.lowered, "lower case", [&](UChar* dest, int32_t capacity, UErrorCode* st) {
            return u_strToLower(dest, capacity, text, kept, "", st);
        });

    for (int32_t i = 0; i < lower_length;) {
        UChar32 c;
        U16_NEXT(s.lowered.data(), i, lower_length, c);
        utf8::append(out, static_cast<char32_t>(c));
    }
}

// Writes the comparison form of `value` into `out`. A lone surrogate is neither changed
// by any step nor part of any step's context, so the text is folded piecewise around it
// and it is kept as it stands; handing it to ICU in UTF-16 could pair it with a neighbour.
void normalize_into(std::string_view value, Scratch& s, std::string& out) {
    out.clear();
    s.input.clear();
    for (std::size_t pos = 0; pos < value.size();) {
        char32_t cp = utf8::next(value, pos);
        if (cp == 0x0111) cp = U'd';
        else if (cp == 0x0110) cp = U'D';
        if (is_surrogate(cp)) {
            fold_segment(s, out);
            s.input.clear();
            utf8::append(out, cp);
        } else if (cp < 0x10000) {
            s.input.push_back(static_cast<UChar>(cp));
        } else {
            s.input.push_back(U16_LEAD(cp));
            s.input.push_back(U16_TRAIL(cp));
        }
    }
    fold_segment(s, out);

    const std::string_view kept = utf8::trim(out);
    if (kept.size() != out.size()) {
        const auto begin = static_cast<std::size_t>(kept.data() - out.data());
        out.erase(begin + kept.size());
        out.erase(0, begin);
    }
}

// A set of byte values, folded into 64 bits: each letter and digit has a bit of its own.
std::uint64_t byte_bit(unsigned char b) {
    unsigned bit = 36 + b % 28;
    if (b >= 'a' && b <= 'z') bit = b - 'a';
    else if (b >= '0' && b <= '9') bit = 26 + (b - '0');
    return std::uint64_t{1} << bit;
}

std::uint64_t bytes_mask(std::string_view text) {
    std::uint64_t mask = 0;
    for (const char c : text) mask |= byte_bit(static_cast<unsigned char>(c));
    return mask;
}

// A query taken apart once per search. Not movable: `words` points into `form`.
struct Query {
    explicit Query(std::string_view raw);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    std::string form;                     // comparison form
    std::vector<std::string_view> words;  // runs of non-white-space in `form`
    std::string compact;                  // `form` without U+0020
    std::uint64_t mask = 0;               // bytes of the words
};

Query::Query(std::string_view raw) {
    Scratch s;
    normalize_into(raw, s, form);
    const std::string_view text = form;
    std::size_t word_start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const bool white = utf8::is_white_space(utf8::next(text, pos));
        if (white && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, start - word_start));
            word_start = std::string_view::npos;
        } else if (!white && word_start == std::string_view::npos) {
            word_start = start;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    for (const std::string_view word : words) mask |= bytes_mask(word);
    compact.reserve(text.size());
    for (const char c : text) {
        if (c != ' ') compact.push_back(c);
    }
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Subsequence test for two comparison forms, which are well-formed (generalized) UTF-8.
// A lead byte never equals a continuation byte, so a character's bytes found at a lead
// byte are that character: whole characters are matched without decoding. The compact
// needle holds no U+0020, so the spaces of the name can stay: none of them can match.
bool forms_in_order(std::string_view needle, std::string_view haystack) {
    std::size_t h = 0;
    for (std::size_t i = 0; i < needle.size();) {
        const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(needle[i])),
                                         needle.size() - i);
        for (;;) {
            if (h >= haystack.size()) return false;
            const void* hit = std::memchr(haystack.data() + h, needle[i], haystack.size() - h);
            if (hit == nullptr) return false;
            h = static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
            if (haystack.size() - h >= len &&
                std::memcmp(haystack.data() + h + 1, needle.data() + i + 1, len - 1) == 0) {
                h += len;
                break;
            }
            ++h;
        }
        i += len;
    }
    return true;
}

constexpr int NO_MATCH = 999;
constexpr int EVERY_UNIT = 100;

// The checks of the rank in a cheaper order with the same outcome: a name that begins
// with the whole query, or holds it, holds every word of it.
int rank_form(const Query& q, std::string_view name) {
    if (q.form.empty()) return EVERY_UNIT;
    if (name.starts_with(q.form)) return 0;
    if (name.find(q.form) != std::string_view::npos) return 1;
    if (q.words.size() > 1 &&
        std::all_of(q.words.begin(), q.words.end(), [&](std::string_view word) {
            return name.find(word) != std::string_view::npos;
        })) {
        return 2;
    }
    if (forms_in_order(q.compact, name)) return 3;
    return NO_MATCH;
}

// Fills everything of `p` but the names.
void prepare_forms(const std::vector<std::string>& units, PreparedUnits& p) {
    Scratch s;
    std::string form;
    std::string forms;
    std::vector<std::size_t> ends;
    ends.reserve(units.size());
    for (const std::string& unit : units) {
        normalize_into(unit, s, form);
        forms += form;
        ends.push_back(forms.size());
    }
    const auto form_of = [&](std::size_t i) {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(forms).substr(begin, ends[i] - begin);
    };

    // Byte order of UTF-8 is code point order; stable, so equal forms keep list order.
    p.order.resize(units.size());
    std::iota(p.order.begin(), p.order.end(), std::size_t{0});
    std::stable_sort(p.order.begin(), p.order.end(),
                     [&](std::size_t a, std::size_t b) { return form_of(a) < form_of(b); });

    p.forms.clear();
    p.forms.reserve(forms.size());
    p.form_ends.clear();
    p.form_ends.reserve(units.size());
    p.masks.clear();
    p.masks.reserve(units.size());
    for (const std::size_t i : p.order) {
        p.forms += form_of(i);
        p.form_ends.push_back(p.forms.size());
        p.masks.push_back(bytes_mask(form_of(i)));
    }
}

// Walks the units in comparison-form order and gathers them rank by rank; that is the
// stable sort by rank, then form, then list position, without comparing anything.
std::vector<std::size_t> search(std::string_view raw_query, const PreparedUnits& p) {
    const Query q(raw_query);
    if (q.form.empty()) return p.order;
    const std::size_t n = p.order.size();

    std::vector<unsigned char> ranks(n);
    std::array<std::size_t, 4> counts{};
    const std::string_view forms = p.forms;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t end = p.form_ends[k];
        // Any match needs every character of every query word somewhere in the name, so a
        // name that lacks one of their bytes is passed over without looking at it.
        const int rank = (q.mask & ~p.masks[k]) != 0
                             ? NO_MATCH
                             : rank_form(q, forms.substr(begin, end - begin));
        begin = end;
        ranks[k] = static_cast<unsigned char>(rank == NO_MATCH ? counts.size() : rank);
        if (rank != NO_MATCH) ++counts[static_cast<std::size_t>(rank)];
    }

    std::vector<std::size_t> result;
    result.reserve(counts[0] + counts[1] + counts[2] + counts[3]);
    for (std::size_t rank = 0; rank < counts.size(); ++rank) {
        if (counts[rank] == 0) continue;
        for (std::size_t k = 0; k < n; ++k) {
            if (ranks[k] == rank) result.push_back(p.order[k]);
        }
    }
    return result;
}

}  // namespace

std::string normalize_text(std::string_view value) {
    Scratch s;
    std::string out;
    normalize_into(value, s, out);
    return out;
}

bool is_subsequence(std::string_view needle, std::string_view haystack) {
    std::size_t h = 0;
    for (std::size_t n = 0; n < needle.size();) {
        const char32_t wanted = utf8::next(needle, n);
        for (;;) {
            if (h >= haystack.size()) return false;
            if (utf8::next(haystack, h) == wanted) break;
        }
    }
    return true;
}

int rank_unit(std::string_view query, std::string_view unit) {
    const Query q(query);
    if (q.form.empty()) return EVERY_UNIT;
    return rank_form(q, normalize_text(unit));
}

std::vector<std::string> find_units(std::string_view query, const std::vector<std::string>& units) {
    PreparedUnits p;
    prepare_forms(units, p);
    std::vector<std::string> result;
    for (const std::size_t i : search(query, p)) result.push_back(units[i]);
    return result;
}

PreparedUnits prepare_units(const std::vector<std::string>& units) {
    PreparedUnits p;
    p.names = units;
    prepare_forms(units, p);
    return p;
}

std::vector<std::size_t> find_unit_indices(std::string_view query, const PreparedUnits& units) {
    return search(query, units);
}

std::vector<std::string> find_units(std::string_view query, const PreparedUnits& units) {
    std::vector<std::string> result;
    const std::vector<std::size_t> indices = find_unit_indices(query, units);
    result.reserve(indices.size());
    for (const std::size_t i : indices) result.push_back(units.names[i]);
    return result;
}

}  // namespace inventory
