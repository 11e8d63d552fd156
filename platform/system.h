// Process-level facts from the operating system: environment, executable, user rights, DPI.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inventory::platform {

// The variable's value (possibly empty), or nullopt when it is not set.
// On Windows names are matched without regard to case.
std::optional<std::string> get_env(std::string_view name);

// Absolute path of the running executable, every link resolved.
std::filesystem::path executable_path();

// Windows: SetProcessDpiAwareness(1), or SetProcessDPIAware when that cannot be called.
// Elsewhere nothing. Never fails.
void declare_dpi_aware();

// Whether the process runs with administrator rights (elsewhere: effective uid 0).
bool is_admin();
// Starts the program again elevated with the given arguments; false outside Windows.
bool relaunch_as_admin(const std::vector<std::string>& args);

// The program's arguments (without the program name) as UTF-8 texts.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Writes bytes unchanged to standard output or standard error and flushes them.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

}  // namespace inventory::platform
