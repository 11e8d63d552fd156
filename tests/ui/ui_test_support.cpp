// Shared pieces of the window tests.
#include "ui_test_support.h"

#include <httplib.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "ui/translation.h"

namespace inventory::test {

// Creates the one QApplication that all tests share, and returns at once when it already exists,
// so the environment and translation steps below run only on the first call.
void ensure_application() {
    if (QApplication::instance() != nullptr) return;
    // Offscreen is only a default, so a run that already sets QT_QPA_PLATFORM, for example to a
    // real display, keeps its choice.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // argc and argv are static because QApplication keeps references to them for its whole life,
    // and locals would dangle after this function returns.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: the tests share it, as a program has only one.
    auto* app = new QApplication(argc, argv);
    install_translation(*app);
}

// Builds the string from the pointer and the size rather than from a terminating zero, so a view
// that points into the middle of a longer string converts correctly.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

UnitList make_units(std::vector<std::string> names) {
    UnitList list;
    // is_text is filled before names is moved, because after the move names.size() would no longer
    // give the count.
    list.is_text.assign(names.size(), true);
    list.names = std::move(names);
    return list;
}

void WindowTest::SetUp() {
    ensure_application();
    ::setenv("USERNAME", "  Nguyễn Văn An ", 1);
}

void WindowTest::TearDown() { close(); }

// Replaces the unit list and the root widget. The dialog hooks given to InventoryApp append to
// dialogs instead of showing a window, so tests can inspect each dialog call.
void WindowTest::open(UnitList list, RunServices services) {
    units = std::move(list);
    root = std::make_unique<QWidget>();
    Dialogs recorded;
    const auto record = [this](const char* kind) {
        return [this, kind](const std::string& title, const std::string& message) {
            DialogCall call{kind, title, message, {}, false};
            // app is still null if a dialog is raised while InventoryApp is being constructed, and
            // then the call keeps an empty status and a disabled-button flag.
            if (app) {
                call.status_then = utf8(app->status_var.get());
                call.button_enabled_then = app->run_button->isEnabled();
            }
            dialogs->push_back(std::move(call));
        };
    };
    recorded.error = record("error");
    recorded.information = record("information");
    // The default provider reads the fixture's settings when it is called, not when it is made, so
    // a test may change settings after open.
    if (!services.settings) services.settings = [this] { return settings; };
    app =
        std::make_unique<InventoryApp>(root.get(), units, std::move(recorded), std::move(services));
    // statuses gets every text the status variable takes, in order.
    app->status_var.watch([this](const QString& text) { statuses.push_back(utf8(text)); });
}

void WindowTest::show() {
    root->show();
    root->activateWindow();
    // Waiting until the window is active keeps the later simulated clicks and keys from reaching a
    // window that is not ready yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
}

void WindowTest::close() {
    // app goes first because it was built on root's pointer, and resetting root first would leave
    // app holding a deleted widget.
    app.reset();
    root.reset();
}

void WindowTest::wait_for_run_end(int timeout_ms) {
    // The run button being enabled again marks the end of a run. processEvents then delivers
    // events that are still queued before the test checks results.
    ASSERT_TRUE(QTest::qWaitFor([this] { return app->run_button->isEnabled(); }, timeout_ms));
    QCoreApplication::processEvents();
}

int WindowTest::row_count() const { return app->unit_list->model()->rowCount(); }

int WindowTest::current_row() const { return app->unit_list->currentIndex().row(); }

std::vector<int> WindowTest::selected_rows() const {
    std::vector<int> out;
    for (const QModelIndex& index : app->unit_list->selectionModel()->selectedRows())
        out.push_back(index.row());
    return out;
}

// Linear search over the displayed texts. With duplicate names it returns the first match, and it
// returns -1 when the name is absent.
int WindowTest::row_of(std::string_view name) const {
    const std::vector<std::string> listed = rows();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] == name) return static_cast<int>(i);
    }
    return -1;
}

QPoint WindowTest::row_centre(int row) const {
    QListView* list = app->unit_list;
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling first matters because a row out of view has a visual rect outside the viewport,
    // and a click there would miss it.
    list->scrollTo(index);
    return list->visualRect(index).center();
}

void WindowTest::click_row(int row) {
    QTest::mouseClick(app->unit_list->viewport(), Qt::LeftButton, {}, row_centre(row));
}

void WindowTest::double_click_row(int row) {
    const QPoint at = row_centre(row);
    // A double click is a click and then the second press, which Qt reports as the
    // double click itself.
    QTest::mouseClick(app->unit_list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(app->unit_list->viewport(), Qt::LeftButton, {}, at);
}

std::vector<std::string> WindowTest::rows() const {
    std::vector<std::string> out;
    const QAbstractItemModel* model = app->unit_list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        out.push_back(utf8(model->index(i, 0).data().toString()));
    return out;
}

std::string WindowTest::field_text(QWidget* field) const {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return utf8(line->text());
    if (auto* label = qobject_cast<QLabel*>(field)) return utf8(label->text());
    // Any other widget throws, so a test pointed at the wrong field fails loudly.
    throw std::logic_error("not a text field");
}

AnswerServer::AnswerServer(int status, const std::string& body) : server_(routes(status, body)) {}

std::unique_ptr<httplib::Server> AnswerServer::routes(int status, const std::string& body) {
    auto server = std::make_unique<httplib::Server>();
    // Handlers run on the server's threads, so each request's API key header and body are stored
    // under mutex_. Every reply has the fixed status and body, marked as JSON.
    server->Post("/api.php",
                 [this, status, body](const httplib::Request& req, httplib::Response& res) {
                     {
                         const std::lock_guard lock(mutex_);
                         received_.push_back({req.get_header_value("X-API-Key"), req.body});
                     }
                     res.status = status;
                     res.set_content(body, "application/json");
                 });
    return server;
}

std::string AnswerServer::base_url() const { return server_.url(); }

std::vector<AnswerServer::Received> AnswerServer::received() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers can read it while more requests arrive.
    return received_;
}

StandinOnPath::StandinOnPath() {
    const char* path = std::getenv("PATH");
    // An unset PATH is saved as empty, so the destructor restores an empty PATH rather than
    // unsetting it.
    saved_ = path != nullptr ? path : "";
    const std::string folder = std::string(INVENTORY_BINARY_DIR) + "/standin";
    ::setenv("PATH", (folder + ":" + saved_).c_str(), 1);
}

StandinOnPath::~StandinOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

void type_text(QWidget* widget, std::string_view text) {
    const QString characters = q(text);
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // A surrogate pair is sent as one two-unit text, and the i += n - 1 below together with
        // ++i steps past the low half.
        const qsizetype n = characters.at(i).isHighSurrogate() ? 2 : 1;
        const QString one = characters.mid(i, n);
        i += n - 1;
        const QChar c = one.front();
        // ASCII letters and digits map to their uppercase code, which equals the Qt key, so 'b'
        // gives Key_B with text "b". A character such as 'ễ' gives Key_unknown and arrives only
        // through the text.
        const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 0x80
                                ? static_cast<Qt::Key>(c.toUpper().unicode())
                            : c == u' ' ? Qt::Key_Space
                                        : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, one, Qt::NoModifier);
    }
}

std::filesystem::path save_screenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::path(INVENTORY_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / (name + ".png");
    // grab renders the widget even offscreen, and a failed write throws so a missing screenshot
    // fails the test.
    if (!widget.grab().save(QString::fromStdString(file.string()), "PNG")) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return file;
}

}  // namespace inventory::test
