// What the process runner says the same way on every platform.
#include "platform/process.h"

namespace inventory::platform {

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " giây";
    return std::to_string(limit.count()) + " mili giây";
}

std::string timeout_message(std::string_view program, std::chrono::milliseconds limit) {
    return std::string(program) + " không kết thúc trong vòng " + duration_text(limit) +
           " nên đã bị dừng.";
}

}  // namespace inventory::platform
