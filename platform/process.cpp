// What the process runner says the same way on every platform.
#include "platform/process.h"

namespace inventory::platform {

std::string timeout_message(std::string_view program, std::chrono::milliseconds limit) {
    std::string duration;
    if (limit.count() % 1000 == 0) {
        const auto s = limit.count() / 1000;
        duration = std::to_string(s) + (s == 1 ? " second" : " seconds");
    } else {
        duration = std::to_string(limit.count()) + " milliseconds";
    }
    return std::string(program) + " did not finish within " + duration + " and was ended.";
}

}  // namespace inventory::platform
