// A text value bound to a widget, as the window's `_var` fields are.
#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace inventory {

// The widget holds the text: reading gives what it shows, the operator's edits included,
// and setting shows the new text at once. Writes by the program can be watched.
class BoundText {
public:
    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString&)>;
    using Watcher = std::function<void(const QString&)>;

    BoundText() = default;
    BoundText(Getter get, Setter set) : get_(std::move(get)), set_(std::move(set)) {}

    QString get() const { return get_(); }
    void set(const QString& text) {
        set_(text);
        for (const Watcher& watcher : watchers_) watcher(text);
    }
    // Called after every set(), with the text set.
    void watch(Watcher watcher) { watchers_.push_back(std::move(watcher)); }

private:
    Getter get_;
    Setter set_;
    std::vector<Watcher> watchers_;
};

}  // namespace inventory
