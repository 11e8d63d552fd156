// Inventory submission (being built).
#include "pipeline/submit.h"

#include "common/error.h"

namespace inventory {

json::Value post_inventory(const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&, const json::Value&,
                           const LogFn&) {
    throw Error("Submission is not available in this build yet.");
}

}  // namespace inventory
