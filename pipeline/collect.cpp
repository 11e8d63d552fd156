// Inventory collection (being built).
#include "pipeline/collect.h"

#include "common/error.h"

namespace inventory {

json::Value collect_inventory(const LogFn&) {
    throw Error("Collection is not available in this build yet.");
}

}  // namespace inventory
