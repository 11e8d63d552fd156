// Finding the delivered files and loading the unit list.
#include "app/inventory_client.h"
#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "platform/files.h"
#include "platform/system.h"

namespace inventory {

namespace fs = std::filesystem;

bool is_frozen() {
#ifdef INVENTORY_PACKAGED
    return true;
#else
    return false;
#endif
}

// A packaged run and a development run both start from the folder of the running
// executable: in a development run the built executable is the main program unit.
fs::path app_dir() { return platform::executable_path().parent_path(); }

namespace {

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;  // follows links; a dangling link counts as absent
}

// This build carries its resources beside the executable, not in a private folder.
std::optional<fs::path> distribution_resource_folder() { return std::nullopt; }

}  // namespace

fs::path resource_path_in(std::string_view name, const fs::path& app,
                          const std::optional<fs::path>& dist_folder) {
    const fs::path file = fs::path(std::u8string(name.begin(), name.end()));
    if (dist_folder) {
        fs::path candidate = *dist_folder / file;
        if (entry_exists(candidate)) return candidate;
    }
    const fs::path parent = app.parent_path();
    for (const fs::path& candidate : {app / file, parent / file, parent / "shared" / file}) {
        if (entry_exists(candidate)) return candidate;
    }
    return app / file;
}

fs::path resource_path(std::string_view name) {
    return resource_path_in(name, app_dir(), distribution_resource_folder());
}

bool UnitList::contains(std::string_view unit) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (is_text[i] && names[i] == unit) return true;
    }
    return false;
}

UnitList parse_units(std::string_view bytes) {
    const std::size_t bad = utf8::first_invalid(bytes);
    if (bad != std::string_view::npos) {
        throw Error("units.json: invalid UTF-8 at byte offset " + std::to_string(bad));
    }
    const json::Value value = json::parse(bytes);
    if (!value.is_array() || value.as_array().empty()) throw Error(std::string(UNITS_INVALID_MESSAGE));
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

UnitList load_units() { return load_units_from(resource_path("units.json")); }

}  // namespace inventory
