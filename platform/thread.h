// Starting a detached thread with a stack of a chosen size.
#pragma once

#include <cstddef>
#include <functional>

namespace inventory::platform {

// Runs `body` on a new detached thread whose stack is `stack_size` bytes, and returns at
// once. std::thread cannot choose the stack, and its default differs by platform (1 MiB
// for an MSVC program, 2 MiB for a MinGW one, 8 MiB on Linux). An exception leaving
// `body` ends the program, as with std::thread. Throws Error when no thread can start.
void start_detached_thread(std::size_t stack_size, std::function<void()> body);

}  // namespace inventory::platform
