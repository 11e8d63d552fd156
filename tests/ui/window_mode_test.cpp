// The window mode as the program runs it: run_window opens the window on the unit list and
// returns 0 once the operator has closed it. Alone in its program, since it makes the
// application object itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "app/inventory_client.h"
#include "ui/window_main.h"

namespace {

struct Seen {
    bool window = false;
    QString title;
    QString style;
    int rows = -1;
    bool icon = false;
};
Seen seen;

QWidget* find_window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QString::fromUtf8("Kiểm kê thiết bị")) return w;
    }
    return nullptr;
}

// Runs inside run_window: looks at the open window, then closes it as the operator would.
void look_and_close() {
    QWidget* window = find_window();
    if (window == nullptr) {
        QTimer::singleShot(10, look_and_close);
        return;
    }
    seen.window = true;
    seen.title = window->windowTitle();
    seen.style = QApplication::style()->name();
    seen.icon = !window->windowIcon().isNull();
    if (auto* list = window->findChild<QListView*>()) seen.rows = list->model()->rowCount();
    const auto folder = std::filesystem::path(INVENTORY_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    window->grab().save(QString::fromStdString((folder / "window-mode.png").string()));
    window->close();
}

// Called when the application object is made, so that the check is waiting in its loop.
void schedule_look() { QTimer::singleShot(0, look_and_close); }

TEST(WindowMode, OpensTheWindowOnTheUnitListAndReturnsZeroOnceItIsClosed) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const inventory::UnitList units = inventory::load_units_from(
        std::filesystem::path(INVENTORY_SOURCE_DIR) / "resources" / "units.json");
    qAddPreRoutine(schedule_look);
    static char name[] = "inventory-client";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(inventory::run_window(1, argv, units), 0);
    ASSERT_TRUE(seen.window);
    EXPECT_EQ(seen.rows, static_cast<int>(units.names.size()));
    EXPECT_TRUE(seen.icon);
    // Only Windows has the native style; elsewhere the default one stays.
    EXPECT_NE(seen.style.toLower(), "windowsvista");
}

}  // namespace
