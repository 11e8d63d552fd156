// POSIX implementation of the process-level facts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

namespace inventory::platform {

// The name is copied into a std::string because a string_view need not end in a null character. A
// variable that is set but empty yields an empty string, not nullopt.
std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::filesystem::path executable_path() {
    std::error_code ec;
    // Resolving the /proc/self/exe link gives the executable's real path. Where it cannot be read,
    // the current folder is used instead; if that also fails, the result is an empty path.
    auto p = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) return p;
    return std::filesystem::current_path(ec);
}

void declare_dpi_aware() {}

bool is_admin() { return ::geteuid() == 0; }

bool relaunch_as_admin(const std::vector<std::string>& /*args*/) { return false; }

// argv[0] is skipped, so an argc of 0 or 1 gives an empty vector.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

namespace {
// Each write is flushed at once, so output reaches the stream before anything that follows it.
void write_all(std::FILE* stream, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}
}  // namespace

void write_stdout(std::string_view bytes) { write_all(stdout, bytes); }
void write_stderr(std::string_view bytes) { write_all(stderr, bytes); }

}  // namespace inventory::platform
