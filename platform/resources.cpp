// Finding the files delivered beside the executable.
#include "platform/resources.h"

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

}  // namespace inventory
