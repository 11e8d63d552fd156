// Matching a file name against a pattern in which '*' stands for any run of characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace inventory::platform {

// True when `name` matches `pattern`: '*' matches any run of code units (the empty run
// included) and every other unit matches a unit for which `same(pattern_unit, name_unit)`
// holds. Each platform supplies the comparison its file system uses for names. Greedy,
// with one back-track point (the last '*' seen), so linear in practice and never recursive.
template <class Char, class Same>
bool wildcard_matches(std::basic_string_view<Char> name, std::basic_string_view<Char> pattern,
                      Same same) {
    constexpr Char STAR = static_cast<Char>('*');
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t star = std::basic_string_view<Char>::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == STAR) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && same(pattern[p], name[n])) {
            ++p;
            ++n;
        } else if (star != std::basic_string_view<Char>::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == STAR) ++p;
    return p == pattern.size();
}

}  // namespace inventory::platform
