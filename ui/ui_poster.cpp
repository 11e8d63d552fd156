// Posting calls to the UI thread for as long as the window exists.
#include "ui/ui_poster.h"

#include <QMetaObject>
#include <QObject>

namespace inventory {

void UiPoster::post(std::function<void()> call) {
    const std::lock_guard lock(mutex_);
    if (anchor_ == nullptr) return;
    QMetaObject::invokeMethod(anchor_, std::move(call), Qt::QueuedConnection);
}

void UiPoster::close() {
    const std::lock_guard lock(mutex_);
    anchor_ = nullptr;
}

}  // namespace inventory
