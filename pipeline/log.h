// The progress callback that both front ends hand to the pipeline.
#pragma once

#include <functional>
#include <string>

namespace inventory {

// Receives one progress message; called at most once per pipeline step, before its
// blocking work, on the caller's thread.
using LogFn = std::function<void(const std::string& message)>;

}  // namespace inventory
