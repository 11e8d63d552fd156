// Detached threads with a chosen stack size: CreateThread with a stack reservation.
#include "platform/thread.h"

#include <exception>
#include <memory>

#include "common/error.h"
#include "platform/win32/win32_util.h"

namespace inventory::platform {
namespace {

DWORD WINAPI run_body(void* raw) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    try {
        (*body)();
    } catch (...) {
        std::terminate();
    }
    return 0;
}

}  // namespace

void start_detached_thread(std::size_t stack_size, std::function<void()> body) {
    // Owned by the thread once it has started.
    auto* handed_over = std::make_unique<std::function<void()>>(std::move(body)).release();
    // A reservation of exactly this size, not the executable's default rounded up.
    const HANDLE thread = ::CreateThread(nullptr, stack_size, &run_body, handed_over,
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        const DWORD code = ::GetLastError();
        delete handed_over;
        throw Error("CreateThread: " + win32::describe_error(code));
    }
    ::CloseHandle(thread);
}

}  // namespace inventory::platform
