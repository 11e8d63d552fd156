// The unit list: the names of units.json, in file order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace inventory {

// The unit names in file order. A non-text element is held as its JSON text so that it
// can be listed, and is flagged so that it never passes a unit check.
struct UnitList {
    std::vector<std::string> names;
    std::vector<bool> is_text;
    // True when `unit` equals, code point for code point, a text element.
    bool contains(std::string_view unit) const;
};

inline constexpr std::string_view UNITS_INVALID_MESSAGE = "units.json không hợp lệ.";

UnitList load_units();
UnitList load_units_from(const std::filesystem::path& file);
UnitList parse_units(std::string_view bytes);

}  // namespace inventory
