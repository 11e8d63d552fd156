// Shared pieces of the window tests: the application object, a window with recorded
// dialogs and settings, a loopback answer server, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/inventory_client.h"
#include "loopback_server.h"
#include "ui/inventory_app.h"

namespace inventory::test {

// Created once, on the offscreen platform unless QT_QPA_PLATFORM is set.
void ensure_application();

QString q(std::string_view text);
std::string utf8(const QString& text);
UnitList make_units(std::vector<std::string> names);

// One dialog as the window asked for it, with the state of the window at that moment.
struct DialogCall {
    std::string kind;  // "error" or "information"
    std::string title;
    std::string message;
    std::string status_then;
    bool button_enabled_then = false;
};

// A window in a root widget of its own, with dialogs recorded instead of shown, settings
// from the fixture, and every status text that the program sets recorded in order.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void open(UnitList list, RunServices services = {});
    void show();   // shows the window and waits until it is active
    void close();  // destroys the window, then its root
    // Waits (running the event loop) until the run has ended: the button is enabled.
    void wait_for_run_end(int timeout_ms = 60000);
    int row_of(std::string_view name) const;
    int row_count() const;
    int current_row() const;
    std::vector<int> selected_rows() const;
    QPoint row_centre(int row) const;  // in the list's viewport, scrolled into view first
    void click_row(int row);
    void double_click_row(int row);
    std::vector<std::string> rows() const;
    std::string field_text(QWidget* field) const;

    ClientSettings settings{"http://127.0.0.1:9", "test-key"};
    UnitList units;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<InventoryApp> app;
    // Shared, so that a call arriving after the window has gone would still be seen.
    std::shared_ptr<std::vector<DialogCall>> dialogs = std::make_shared<std::vector<DialogCall>>();
    std::vector<std::string> statuses;
};

// An HTTP server on 127.0.0.1 and a free port that answers every POST to /api.php with
// one status and body, and keeps what it received.
class AnswerServer {
public:
    AnswerServer(int status, const std::string& body);
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    std::string base_url() const;
    struct Received {
        std::string api_key;
        std::string body;
    };
    std::vector<Received> received() const;

private:
    std::unique_ptr<httplib::Server> routes(int status, const std::string& body);

    mutable std::mutex mutex_;
    std::vector<Received> received_;
    HttpServer server_;  // last: it stops before what its routes use goes
};

// Puts the powershell.exe stand-in first on PATH for the life of the object.
class StandinOnPath {
public:
    StandinOnPath();
    ~StandinOnPath();
    StandinOnPath(const StandinOnPath&) = delete;
    StandinOnPath& operator=(const StandinOnPath&) = delete;

private:
    std::string saved_;
};

// Types `text` into the widget one character at a time, each a key press and release that
// carries the character, as a keyboard or an input method delivers it.
void type_text(QWidget* widget, std::string_view text);

// Saves a picture of the widget as <build>/screenshots/<name>.png and returns its path.
std::filesystem::path save_screenshot(QWidget& widget, const std::string& name);

}  // namespace inventory::test
