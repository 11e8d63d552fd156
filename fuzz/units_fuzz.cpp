// Fuzzes the unit list loader on file contents.
//
// It accepts exactly the non-empty JSON arrays in strict UTF-8, keeps one name per element
// in file order, and lets every text element pass the unit check.
#include <string>

#include "app/inventory_client.h"
#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "fuzz_support.h"

using namespace inventory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytes_of(data, size);
    UnitList units;
    try {
        units = parse_units(bytes);
    } catch (const Error&) {
        return 0;
    }
    fuzz::check(utf8::is_valid(bytes), "invalid UTF-8 accepted");
    const json::Value value = json::parse(bytes);
    fuzz::check(value.is_array() && !value.as_array().empty(), "not a non-empty array accepted");
    const json::Array& elements = value.as_array();
    fuzz::check(units.names.size() == elements.size() && units.is_text.size() == elements.size(),
                "one name per element");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        fuzz::check(units.is_text[i] == elements[i].is_string(), "text flag wrong");
        if (!elements[i].is_string()) {
            // Shown in the list as its JSON text, so it must be displayable as it stands.
            fuzz::check(utf8::is_valid(units.names[i]), "shown form not valid UTF-8", units.names[i]);
            continue;
        }
        fuzz::check(units.names[i] == elements[i].as_string(), "name changed", units.names[i]);
        fuzz::check(units.contains(units.names[i]), "listed name fails the unit check");
    }
    return 0;
}
