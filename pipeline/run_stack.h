// The stack a thread needs to run the collection and the submission.
#pragma once

#include <cstddef>

namespace inventory {

// The server's answer and the inventory are read by the recursive JSON reader, up to
// json::MAX_DEPTH levels, then written and destroyed recursively. 8 MiB holds the deepest
// accepted document several times over even unoptimised. The Windows executables'
// /STACK (packaging/windows/windows.cmake) reads this value, so the main thread, which
// runs the unattended mode, gets the same.
inline constexpr std::size_t RUN_STACK_SIZE = 8388608;

}  // namespace inventory
