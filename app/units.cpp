// Loading the unit list.
#include "app/units.h"
#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "platform/files.h"
#include "platform/resources.h"

namespace inventory {

namespace fs = std::filesystem;

// Only entries that were JSON strings can match. A non-string entry's displayed JSON text never
// matches, even when the unit text equals it.
bool UnitList::contains(std::string_view unit) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (is_text[i] && names[i] == unit) return true;
    }
    return false;
}

// Invalid UTF-8 is rejected with its byte offset before JSON parsing. The result must then be a
// non-empty array.
UnitList parse_units(std::string_view bytes) {
    const std::size_t bad = utf8::first_invalid(bytes);
    if (bad != std::string_view::npos) {
        throw Error("units.json: invalid UTF-8 at byte offset " + std::to_string(bad));
    }
    const json::Value value = json::parse(bytes);
    if (!value.is_array() || value.as_array().empty()) throw Error(std::string(UNITS_INVALID_MESSAGE));
    // names and is_text grow together, one pair per array element in file order, so an index means
    // the same entry in both.
    UnitList units;
    for (const json::Value& element : value.as_array()) {
        if (element.is_string()) {
            units.names.push_back(element.as_string());
            units.is_text.push_back(true);
        } else {
            // Shown as its JSON text; a lone surrogate inside it is shown as "?".
            units.names.push_back(utf8::replace_surrogates(json::write_indented(element)));
            units.is_text.push_back(false);
        }
    }
    return units;
}

UnitList load_units_from(const fs::path& file) { return parse_units(platform::read_file(file)); }

// Reads "units.json" from the path resource_path returns and parses it with parse_units.
UnitList load_units() { return load_units_from(resource_path("units.json")); }

}  // namespace inventory
