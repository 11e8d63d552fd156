// Detached threads with a chosen stack size: pthread attributes.
#include "platform/thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "common/error.h"

namespace inventory::platform {
namespace {

// Takes over the heap std::function passed through pthread's void* argument and deletes it once
// the body returns.
void* run_body(void* raw) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    try {
        (*body)();
    } catch (...) {
        // An exception escaping the body ends the program, as it would with std::thread.
        std::terminate();
    }
    return nullptr;
}

}  // namespace

void start_detached_thread(std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attributes;
    if (int rc = ::pthread_attr_init(&attributes); rc != 0) {
        throw Error(std::string("pthread_attr_init: ") + std::strerror(rc));
    }
    // Each later step runs only while rc is still 0, so rc keeps the code of the first step that
    // failed.
    int rc = ::pthread_attr_setstacksize(&attributes, stack_size);
    if (rc == 0) rc = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Owned by the thread once it has started.
    auto* handed_over = std::make_unique<std::function<void()>>(std::move(body)).release();
    pthread_t thread;
    // On success the new thread owns handed_over through run_body.
    if (rc == 0) rc = ::pthread_create(&thread, &attributes, &run_body, handed_over);
    ::pthread_attr_destroy(&attributes);
    // The thread never started, so this side still owns the function and deletes it before
    // throwing.
    if (rc != 0) {
        delete handed_over;
        throw Error(std::string("pthread_create: ") + std::strerror(rc));
    }
}

}  // namespace inventory::platform
