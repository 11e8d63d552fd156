// Finding the files delivered beside the executable: the unit list, the collector, the logo.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace inventory {

// True in the packaged distribution build.
bool is_frozen();
// The folder of the running executable.
std::filesystem::path app_dir();

// First existing of: <dist folder>/name, <app>/name, <app>/../name, <app>/../shared/name;
// else <app>/name. Never fails.
std::filesystem::path resource_path(std::string_view name);
std::filesystem::path resource_path_in(std::string_view name, const std::filesystem::path& app,
                                       const std::optional<std::filesystem::path>& dist_folder);

}  // namespace inventory
