// The client's version, sent in every payload and in the User-Agent header.
#pragma once

#include <string_view>

namespace inventory {

inline constexpr std::string_view APP_VERSION = "0.3.0";

}  // namespace inventory
