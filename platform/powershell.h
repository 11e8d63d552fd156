// Where the collector's PowerShell comes from: the system's own program, never a look-alike.
#pragma once

#include "platform/process.h"

namespace inventory::platform {

// Windows: powershell.exe of the system folder (GetSystemDirectoryW()
// "\WindowsPowerShell\v1.0\powershell.exe"), started in the system folder, so that neither
// a powershell.exe beside the executable or in the current folder nor one found from the
// working folder by a nested "Start-Process powershell.exe" is run; the child may take the
// foreground for its elevation prompt. Elsewhere: the program search as for any program.
ProcessStart system_powershell();

}  // namespace inventory::platform
