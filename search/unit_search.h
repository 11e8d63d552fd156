// Unit search: accent-, case- and word-order-insensitive ranking of unit names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inventory {

std::string normalize_text(std::string_view value);
bool is_subsequence(std::string_view needle, std::string_view haystack);
int rank_unit(std::string_view query, std::string_view unit);
std::vector<std::string> find_units(std::string_view query, const std::vector<std::string>& units);

// A unit list with the comparison form of every name computed once, for a caller that
// searches the same list on every key release. Searching it gives exactly the result of
// the plain find_units above; the forms are only compared, never shown.
struct PreparedUnits {
    std::vector<std::string> names;       // the unit list, as given
    std::vector<std::size_t> order;       // indices into names, by comparison form (stable)
    std::string forms;                    // the comparison forms in `order`, back to back
    std::vector<std::size_t> form_ends;   // end of each form in `forms`, in `order`
    std::vector<std::uint64_t> masks;     // bytes present in each form, in `order`
};

PreparedUnits prepare_units(const std::vector<std::string>& units);
std::vector<std::string> find_units(std::string_view query, const PreparedUnits& units);
// The same search, as indices into units.names, for a caller that keeps its own copies.
std::vector<std::size_t> find_unit_indices(std::string_view query, const PreparedUnits& units);

}  // namespace inventory
