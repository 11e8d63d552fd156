// Finding PowerShell 7 for the tests that run it; skipped without it, except under CI.
#pragma once

#include <cstdio>
#include <string>

inline constexpr const char* PWSH_MISSING =
    "pwsh (PowerShell 7) is not installed; scripts/install-deps.sh installs it when dotnet is present";

// The path printed by find-pwsh.sh, or empty.
inline std::string find_pwsh() {
    std::string path;
    if (FILE* p = ::popen(INVENTORY_SOURCE_DIR "/tests/powershell/find-pwsh.sh", "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) path += buf;
        ::pclose(p);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
}
