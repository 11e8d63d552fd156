// A real inventory of the Linux machine, in the member layout of the Windows collector.
#pragma once

#include <string>

#include "common/json.h"

namespace inventory::standin {

// The current local time as ISO 8601 with the UTC offset, e.g. 2025-06-01T09:30:12+07:00.
std::string iso_now();

// Identity, computer, BIOS, operating system, processors, memory, disks, volumes, network adapters,
// graphics, monitors and installed packages, read from /proc, /sys, uname, statvfs and
// getifaddrs. A section that fails is null and its error is listed under "Errors".
json::Value linux_inventory();

}  // namespace inventory::standin
