// Calls from other threads into the window, run on the UI thread in the order they were posted.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace inventory {

// Posts to an anchor object that the window owns. The anchor is deleted on the UI thread
// when the window goes, possibly while a worker is about to post, so posting and closing
// take one lock: a post either lands before close() (and Qt discards it with the anchor's
// other pending events when the anchor is deleted) or finds the anchor gone and is dropped.
// Nothing that a worker posts can therefore reach a window that no longer exists.
class UiPoster {
public:
    explicit UiPoster(QObject* anchor) : anchor_(anchor) {}

    // Queues `call` to run on the anchor's thread with zero delay; returns at once.
    void post(std::function<void()> call);
    // Drops every later post. UI thread, before the anchor is deleted.
    void close();

private:
    std::mutex mutex_;
    QObject* anchor_;
};

}  // namespace inventory
