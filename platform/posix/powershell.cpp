// PowerShell outside Windows (the development stand-in): found by the program search.
#include "platform/powershell.h"

namespace inventory::platform {

ProcessStart system_powershell() { return {}; }

}  // namespace inventory::platform
