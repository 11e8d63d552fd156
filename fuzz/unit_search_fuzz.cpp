// Fuzzes the unit search: the first NUL-separated text is the query, the others the unit list.
//
// Nothing fails; every rank is one of the six; the result holds only listed names, each at
// most as often as listed, exactly the units that rank below 999, and the prepared list
// gives the same result as the plain search.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "search/unit_search.h"

using namespace inventory;

namespace {

// A long list only repeats what a short one shows, and slows every run.
constexpr std::size_t MAX_UNITS = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> pieces = fuzz::split_at_nul(fuzz::bytes_of(data, size));
    const std::string query = pieces.front();
    std::vector<std::string> units(pieces.begin() + 1, pieces.end());
    if (units.size() > MAX_UNITS) units.resize(MAX_UNITS);

    const std::string form = normalize_text(query);
    if (utf8::is_valid(query)) fuzz::check(utf8::is_valid(form), "normal form not valid UTF-8", form);

    std::size_t matching = 0;
    std::map<std::string, int> listed;
    for (const std::string& unit : units) {
        const int rank = rank_unit(query, unit);
        fuzz::check(rank == 0 || rank == 1 || rank == 2 || rank == 3 || rank == 100 || rank == 999,
                    "rank outside the table", std::to_string(rank));
        fuzz::check((rank == 100) == form.empty(), "rank 100 exactly for an empty query");
        if (rank != 999) ++matching;
        ++listed[unit];
    }

    const std::vector<std::string> found = find_units(query, units);
    fuzz::check(found.size() == matching, "result is not the matching units");
    for (const std::string& name : found) {
        fuzz::check(--listed[name] >= 0, "name not in the list, or too often", name);
    }
    fuzz::check(find_units(query, prepare_units(units)) == found, "prepared search differs");
    return 0;
}
