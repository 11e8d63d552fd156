// Inventory collection: runs the elevated PowerShell collector and reads its JSON output.
#pragma once

#include "common/json.h"
#include "pipeline/log.h"

namespace inventory {

// Runs the collector with a 240-second limit and returns the parsed inventory document.
json::Value collect_inventory(const LogFn& log);

}  // namespace inventory
