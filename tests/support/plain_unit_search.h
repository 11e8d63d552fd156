// The unit search written plainly from its rules, and the country's commune list: the
// reference that the tests compare the fast search with, and the benchmarks' baseline.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/utf8.h"
#include "search/unit_search.h"

namespace inventory::test {

// Every name graded and normalised again on every call, then a stable sort.
inline std::vector<std::string> find_units_as_written(std::string_view query,
                                                      const std::vector<std::string>& units) {
    struct Kept {
        int rank;
        std::string form;
        const std::string* name;
    };
    std::vector<Kept> kept;
    for (const std::string& unit : units) {
        const int rank = rank_unit(query, unit);
        if (rank < 999) kept.push_back({rank, normalize_text(unit), &unit});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return utf8::to_code_points(a.form) < utf8::to_code_points(b.form);
    });
    std::vector<std::string> result;
    result.reserve(kept.size());
    for (const Kept& k : kept) result.push_back(*k.name);
    return result;
}

// The 10,047 commune names of tests/data, in file order.
inline std::vector<std::string> load_communes() {
    std::ifstream in(INVENTORY_DATA_DIR "/vn-communes.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> names;
    const json::Value list = json::parse(text.str());
    for (const json::Value& v : list.as_array()) names.push_back(v.as_string());
    return names;
}

}  // namespace inventory::test
