// The run from the window: its five checks, the worker's statuses and dialogs, real runs with
// the powershell.exe stand-in and a loopback server, and a window closed during a run.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "common/error.h"
#include "pipeline/collect_steps.h"
#include "ui/run_checks.h"
#include "ui_test_support.h"

namespace inventory::test {
namespace {

// The unit with blanks at both ends is the one the unit check rejects; the others pass.
const std::vector<std::string> UNITS = {"Phường Hiệp Ninh", "Xã Tân Bình", " Xã Có Khoảng Trắng ",
                                        "Phường 1"};

// The fake pipeline logs these texts as the real steps do, so status lists from fake runs and real
// runs are compared against the same strings.
const std::string SCANNING = "Đang quét thông tin thiết bị (Cần cấp quyền Admin)...";
const std::string SENDING = "Đang gửi dữ liệu về server...";

// What the fake pipeline was given.
struct Sent {
    // The five strings the run passed to post, recorded in the order post received them.
    std::string server_url, api_key, unit, department, machine_user;
};

// A pipeline that collects an empty document and answers with `answer`, recording what
// it was asked to send; its collection can be held until the test lets it go.
class FakePipeline {
public:
    // The default answer has an id, so success_message accepts it and a fake run ends with an
    // information dialog.
    explicit FakePipeline(json::Value answer = json::parse(R"({"id": 1})"))
        : answer_(std::move(answer)) {}

    RunServices services() {
        RunServices s;
        // Collect logs first, then counts itself and blocks while held_ is set. A test that waits
        // for collections() == 1 therefore knows the worker is inside collect and has already
        // logged SCANNING.
        s.collect = [this](const LogFn& log) {
            log(SCANNING);
            std::unique_lock lock(mutex_);
            ++collections_;
            released_.wait(lock, [this] { return !held_; });
            return json::Value(json::Object{});
        };
        // post runs on the worker thread while the test thread reads sent(), so the record is made
        // under the same mutex.
        s.post = [this](const std::string& url, const std::string& key, const std::string& unit,
                        const std::string& department, const std::string& user, const json::Value&,
                        const LogFn& log) {
            log(SENDING);
            const std::lock_guard lock(mutex_);
            sent_.push_back({url, key, unit, department, user});
            return answer_;
        };
        return s;
    }
    // hold() must come before the run starts; otherwise collect passes straight through.
    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    // The flag is cleared under the lock and the notify comes after it; wait re-checks held_, so a
    // release that comes before collect starts waiting is not lost.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // These getters take the mutex and return copies, because the worker thread may be writing at
    // the same moment.
    int collections() {
        const std::lock_guard lock(mutex_);
        return collections_;
    }
    std::vector<Sent> sent() {
        const std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    json::Value answer_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int collections_ = 0;
    std::vector<Sent> sent_;
};

class Run : public WindowTest {
protected:
    // Sets the current index the way the view reports a user's choice, then asserts that the
    // window's selected_unit followed it, so a broken link between view and window fails here and
    // not later.
    void select(std::string_view unit) {
        const int row = row_of(unit);
        ASSERT_GE(row, 0);
        // As the operator's choice, which the view reports to the window.
        app->unit_list->setCurrentIndex(app->unit_list->model()->index(row, 0));
        ASSERT_EQ(app->selected_unit, std::string(unit));
    }
    void press_run() { QTest::mouseClick(app->run_button, Qt::LeftButton); }
};

// ---- The five checks ---------------------------------------------------------------------

struct CheckCase {
    // The defaults pass every check; each case overrides only what it tests. An empty title means
    // the run must start and send what sent holds.
    const char* name;
    std::string unit = "Xã Tân Bình";
    std::string department{};
    std::string user = "Lan";
    std::string url = "https://inventory.example";
    std::string key = "k-1";
    // The dialog, or empty when the run starts.
    std::string title{};
    std::string message{};
    Sent sent = {};  // what the run sends, when it starts
};

// Pieces are joined whole, so repeat("ạ", 180) is 180 letters but more than 180 bytes, which tests
// that letters are counted and not bytes.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The dialog titles and texts are compared exactly, so any change to the window's wording must be
// made here too.
const std::string UNIT_TITLE = "Thiếu đơn vị", UNIT_MESSAGE = "Vui lòng chọn đơn vị hợp lệ.";
const std::string DEPT_TITLE = "Sai phòng ban", DEPT_MESSAGE = "Tên phòng ban quá dài.";
const std::string USER_TITLE = "Thiếu người dùng",
                  USER_MESSAGE = "Vui lòng nhập tên người sử dụng máy.";
const std::string CONFIG_TITLE = "Lỗi cấu hình";
const std::string URL_MESSAGE = "Cấu hình server không hợp lệ. Vui lòng tải lại app client mới.";
const std::string KEY_MESSAGE =
    "Cấu hình bảo mật client không hợp lệ. Vui lòng tải lại app client mới.";

std::vector<CheckCase> check_cases() {
    const Sent usual{"https://inventory.example", "k-1", "Xã Tân Bình", "", "Lan"};
    // with copies the usual expected send and applies one change, so each case states only how it
    // differs.
    auto with = [&](auto change) {
        Sent s = usual;
        change(s);
        return s;
    };
    return {
        {.name = "all pass, empty department", .sent = usual},
        {.name = "unit with spaces at its ends",
         .unit = " Xã Có Khoảng Trắng ",
         .title = UNIT_TITLE,
         .message = UNIT_MESSAGE},
        {.name = "bad unit and empty user: only the unit",
         .unit = " Xã Có Khoảng Trắng ",
         .user = "",
         .title = UNIT_TITLE,
         .message = UNIT_MESSAGE},
        {.name = "180 Vietnamese letters pass",
         .department = repeat("ạ", 180),
         .sent = with([](Sent& s) { s.department = repeat("ạ", 180); })},
        {.name = "181 letters fail",
         .department = repeat("a", 181),
         .title = DEPT_TITLE,
         .message = DEPT_MESSAGE},
        {.name = "decomposed letter counts its mark",
         .department = repeat("a", 179) + "a\u0301",
         .title = DEPT_TITLE,
         .message = DEPT_MESSAGE},
        {.name = "department trimmed before counting",
         .department = "\u3000 " + repeat("b", 180) + "\t",
         .sent = with([](Sent& s) { s.department = repeat("b", 180); })},
        {.name = "long department, empty user, bad url and key: only the department",
         .department = repeat("a", 181),
         .user = "",
         .url = "",
         .key = "",
         .title = DEPT_TITLE,
         .message = DEPT_MESSAGE},
        {.name = "empty user, bad url and key: only the user",
         .user = "",
         .url = "x",
         .key = "",
         .title = USER_TITLE,
         .message = USER_MESSAGE},
        {.name = "user of blanks",
         .user = " \u00a0\t",
         .title = USER_TITLE,
         .message = USER_MESSAGE},
        {.name = "empty user", .user = "", .title = USER_TITLE, .message = USER_MESSAGE},
        {.name = "user trimmed",
         .user = "\u2003 Trần Bình \u00a0",
         .sent = with([](Sent& s) { s.machine_user = "Trần Bình"; })},
        {.name = "scheme in capitals",
         .url = "HTTPS://Inventory.Example",
         .sent = with([](Sent& s) { s.server_url = "HTTPS://Inventory.Example"; })},
        {.name = "url trimmed",
         .url = "  http://h:8080/x/ \n",
         .sent = with([](Sent& s) { s.server_url = "http://h:8080/x/"; })},
        {.name = "scheme alone passes", .url = "https://", .sent = with([](Sent& s) {
                                                               s.server_url = "https://";
                                                           })},
        {.name = "other scheme", .url = "ftp://h", .title = CONFIG_TITLE, .message = URL_MESSAGE},
        {.name = "no scheme",
         .url = "inventory.example",
         .title = CONFIG_TITLE,
         .message = URL_MESSAGE},
        {.name = "empty url", .url = "", .title = CONFIG_TITLE, .message = URL_MESSAGE},
        {.name = "bad url and empty key: only the url",
         .url = "",
         .key = "",
         .title = CONFIG_TITLE,
         .message = URL_MESSAGE},
        {.name = "key of blanks", .key = " \t ", .title = CONFIG_TITLE, .message = KEY_MESSAGE},
        {.name = "key trimmed", .key = " k-2 ", .sent = with([](Sent& s) { s.api_key = "k-2"; })},
    };
}

// Each case opens a fresh window with a fresh pipeline; closing and clearing dialogs and statuses
// at the end keeps one case's records out of the next.
TEST_F(Run, ChecksRunInOrderAndShowOneDialogEach) {
    for (const CheckCase& c : check_cases()) {
        SCOPED_TRACE(c.name);
        FakePipeline pipeline;
        open(make_units(UNITS), pipeline.services());
        select(c.unit);
        app->department_var.set(q(c.department));
        app->user_var.set(q(c.user));
        // Settings are set after the window opens and before the press, so the values in use are
        // those read when Run is pressed.
        settings = {c.url, c.key};
        press_run();
        if (!c.title.empty()) {
            ASSERT_EQ(dialogs->size(), 1u);
            EXPECT_EQ(dialogs->front().kind, "error");
            EXPECT_EQ(dialogs->front().title, c.title);
            EXPECT_EQ(dialogs->front().message, c.message);
            // Nothing else changed and no run started.
            EXPECT_TRUE(app->run_button->isEnabled());
            EXPECT_EQ(utf8(app->status_var.get()), "Sẵn sàng.");
            EXPECT_TRUE(statuses.empty());
            // Events are processed so that a worker start queued by the press would have run
            // before the test asserts that nothing was collected.
            QCoreApplication::processEvents();
            EXPECT_EQ(pipeline.collections(), 0);
        } else {
            // On success the values reach post trimmed, as each case's sent shows, and exactly one
            // information dialog follows.
            wait_for_run_end();
            ASSERT_EQ(pipeline.sent().size(), 1u);
            const Sent s = pipeline.sent().front();
            EXPECT_EQ(s.server_url, c.sent.server_url);
            EXPECT_EQ(s.api_key, c.sent.api_key);
            EXPECT_EQ(s.unit, c.sent.unit);
            EXPECT_EQ(s.department, c.sent.department);
            EXPECT_EQ(s.machine_user, c.sent.machine_user);
            ASSERT_EQ(dialogs->size(), 1u);
            EXPECT_EQ(dialogs->front().kind, "information");
        }
        close();
        dialogs->clear();
        statuses.clear();
    }
}

// One window and one pipeline serve two runs; the second send carrying the second URL and key
// shows that settings are read at each press and not kept from the first.
TEST_F(Run, SettingsAreReadAfreshAtEachRun) {
    FakePipeline pipeline;
    open(make_units(UNITS), pipeline.services());
    app->user_var.set("Lan");
    settings = {"http://first", "one"};
    press_run();
    wait_for_run_end();
    settings = {"http://second", "two"};
    press_run();
    wait_for_run_end();
    ASSERT_EQ(pipeline.sent().size(), 2u);
    EXPECT_EQ(pipeline.sent()[1].server_url, "http://second");
    EXPECT_EQ(pipeline.sent()[1].api_key, "two");
}

// ---- The text of the result ------------------------------------------------------------------

TEST(SuccessMessage, ShowsTheRecordIdByItsKind) {
    // The id is shown according to its JSON kind: a string without quotes, a number as parsed (the
    // 30-digit integer kept whole, 1.50 as 1.5), null and true as words, arrays and objects as
    // compact JSON. An answer without an id leaves the id empty.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id": "AB-7", "status": "ok"})", "AB-7"},
        {R"({"id": 42})", "42"},
        {R"({"id": 123456789012345678901234567890})", "123456789012345678901234567890"},
        {R"({"status": "ok"})", ""},
        {R"({"id": null})", "null"},
        {R"({"id": 1.50})", "1.5"},
        {R"({"id": true})", "true"},
        {R"({"id": [1, "a"]})", "[1, \"a\"]"},
        {R"({"id": {"n": 1}})", "{\"n\": 1}"},
        {R"({"id": "Mã số 5"})", "Mã số 5"},
    };
    for (const auto& [answer, id] : cases) {
        EXPECT_EQ(success_message(json::parse(answer)),
                  std::string("Đã gửi dữ liệu thành công.\nMã bản ghi: ") + id)
            << answer;
    }
}

TEST(SuccessMessage, AnAnswerThatIsNoObjectFailsSayingTheDataWasReceived) {
    // Every answer that is not an object throws Error with the answer appended. [1, 2] appears as
    // written, while the array holding a lone surrogate appears over several lines with "?" in the
    // surrogate's place.
    const std::pair<const char*, const char*> cases[] = {
        {R"([1, 2])", "[1, 2]"},
        {R"("ok")", "\"ok\""},
        {"17", "17"},
        {"null", "null"},
        {R"(["\ud800"])", "[\n  \"?\"\n]"},
    };
    for (const auto& [answer, shown] : cases) {
        try {
            success_message(json::parse(answer));
            // Reached only when nothing was thrown; an exception of another type escapes and fails
            // the test.
            ADD_FAILURE() << answer << " did not fail";
        } catch (const Error& e) {
            EXPECT_EQ(
                e.what(),
                std::string("Server đã nhận dữ liệu nhưng câu trả lời không có mã bản ghi:\n") +
                    shown);
        }
    }
}

// ---- Runs ----------------------------------------------------------------------------------

bool collector_beside_program() {
    // The runs below use the real collection step, which needs the collector script beside the
    // program; without it they are skipped.
    return std::filesystem::exists(resource_path(collection::COLLECTOR_NAME));
}

TEST_F(Run, ASuccessfulRunCollectsPostsAndShowsTheRecordId) {
    if (!collector_beside_program()) GTEST_SKIP() << "no collector script beside the program";
    StandinOnPath standin;
    AnswerServer server(200, R"({"id": 42, "status": "ok"})");
    settings = {" " + server.base_url() + "/ ", " test-key "};
    open(make_units(UNITS));
    show();
    select("Phường Hiệp Ninh");
    app->department_var.set(q("2. Phòng Kinh tế"));
    press_run();
    // The button is disabled right after the press, while the worker is still running.
    EXPECT_FALSE(app->run_button->isEnabled());
    wait_for_run_end();

    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Đang bắt đầu...", SCANNING, SENDING, "Hoàn tất."}));
    ASSERT_EQ(dialogs->size(), 1u);
    const DialogCall& shown = dialogs->front();
    EXPECT_EQ(shown.kind, "information");
    EXPECT_EQ(shown.title, "Hoàn tất");
    EXPECT_EQ(shown.message, "Đã gửi dữ liệu thành công.\nMã bản ghi: 42");
    // Posted before the final status and before the button came back.
    EXPECT_EQ(shown.status_then, SENDING);
    EXPECT_FALSE(shown.button_enabled_then);
    EXPECT_TRUE(app->run_button->isEnabled());

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].api_key, "test-key");
    const json::Value payload = json::parse(received[0].body);
    EXPECT_EQ(payload.find("unitName")->as_string(), "Phường Hiệp Ninh");
    EXPECT_EQ(payload.find("department")->as_string(), "2. Phòng Kinh tế");
    EXPECT_EQ(payload.find("machineUser")->as_string(), "Nguyễn Văn An");
    EXPECT_TRUE(payload.find("inventory")->is_object());

    save_screenshot(*root, "window-run-finished");
}

TEST_F(Run, TheOperatorSeesTheRealDialogsAsText) {
    // The program's own dialogs: grabbed while open, then closed with their OK button.
    FakePipeline pipeline(json::parse(R"({"id": "<b>42</b>"})"));
    RunServices services = pipeline.services();
    services.settings = [this] { return settings; };
    auto units_list = make_units(UNITS);
    root = std::make_unique<QWidget>();
    // The window is built here with an empty Dialogs and the fixture's settings, so real modal
    // message boxes appear. The 20 ms timer is what records each box, checks its text format and
    // clicks OK, since a modal box blocks until it is closed.
    app = std::make_unique<InventoryApp>(root.get(), units_list, Dialogs{}, services);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    app->user_var.set("Lan");
    std::vector<std::pair<QString, QString>> seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.emplace_back(box->windowTitle(), box->text());
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            save_screenshot(*box, seen.size() == 1 ? "dialog-information" : "dialog-error");
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(20);
    press_run();
    wait_for_run_end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000));
    save_screenshot(*root, "window-run-finished-fake");
    EXPECT_EQ(seen.front().first, q("Hoàn tất"));
    EXPECT_EQ(seen.front().second, q("Đã gửi dữ liệu thành công.\nMã bản ghi: <b>42</b>"));
    // An empty user fails the user check, so the second press shows the error box without starting
    // a run.
    app->user_var.set("");
    press_run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 5000));
    EXPECT_EQ(seen.back().first, q("Thiếu người dùng"));
    // app goes before root, the widget it was given.
    app.reset();
    root.reset();
}

// One failing run: the server's status code and body, whether the collector path points nowhere,
// the statuses expected after the first one, and the error text.
struct FailedRun {
    const char* name;
    int status;  // the server's answer
    std::string body;
    bool missing_collector;
    std::vector<std::string> statuses;  // after "Đang bắt đầu..."
    std::string message;                // of the error dialog; empty: checked by prefix only
};

// Three failures, each expected to end in the error dialog titled "Lỗi" with the button enabled
// again. The missing collector fails before SCANNING is logged, so only "Có lỗi." follows the
// start. The HTTP 500 body appears verbatim, "<b>" included.
TEST_F(Run, AFailedRunShowsTheErrorAndEnablesTheButtonAgain) {
    if (!collector_beside_program()) GTEST_SKIP() << "no collector script beside the program";
    const std::vector<FailedRun> cases = {
        {"missing collector", 200, R"({"id": 1})", true, {"Có lỗi."}, ""},
        {"HTTP 500",
         500,
         "hỏng rồi <b>",
         false,
         {SCANNING, SENDING, "Có lỗi."},
         "Server trả lỗi HTTP 500: hỏng rồi <b>"},
        {"answer that is an array",
         200,
         "[1, 2]",
         false,
         {SCANNING, SENDING, "Có lỗi."},
         "Server đã nhận dữ liệu nhưng câu trả lời không có mã bản ghi:\n[1, 2]"},
    };
    StandinOnPath standin;
    for (const FailedRun& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerServer server(c.status, c.body);
        settings = {server.base_url(), "test-key"};
        RunServices services;
        // The path lies under a folder that does not exist, so the collector cannot be found; the
        // expected message is the missing-collector prefix followed by this path.
        const std::filesystem::path missing =
            std::filesystem::temp_directory_path() / "no-such-folder" / "collector.ps1";
        // Only the missing-collector case sets collect; the other cases leave services.collect
        // unset.
        if (c.missing_collector) {
            services.collect = [missing](const LogFn& log) {
                return collection::collect_with({.collector = missing}, log);
            };
        }
        open(make_units(UNITS), services);
        press_run();
        wait_for_run_end();

        std::vector<std::string> expected = {"Đang bắt đầu..."};
        expected.insert(expected.end(), c.statuses.begin(), c.statuses.end());
        EXPECT_EQ(statuses, expected);
        ASSERT_EQ(dialogs->size(), 1u);
        EXPECT_EQ(dialogs->front().kind, "error");
        EXPECT_EQ(dialogs->front().title, "Lỗi");
        const std::string message =
            c.missing_collector
                ? std::string(collection::COLLECTOR_MISSING_PREFIX) + missing.string()
                : c.message;
        EXPECT_EQ(dialogs->front().message, message);
        // The status shown when the dialog appeared is the one just before "Có lỗi.": SENDING for
        // the server errors, "Đang bắt đầu..." for the missing collector.
        EXPECT_EQ(dialogs->front().status_then, expected[expected.size() - 2]);
        EXPECT_TRUE(app->run_button->isEnabled());
        close();
        dialogs->clear();
        statuses.clear();
    }
}

// With the collection held, the double click on "Phường 1" starts one run. The second double click
// during it only changes the selection, and the run still sends "Phường 1", the unit it started
// with.
TEST_F(Run, ADoubleClickRunsForTheClickedUnitAndNothingDuringARun) {
    FakePipeline pipeline;
    open(make_units(UNITS), pipeline.services());
    show();
    pipeline.hold();
    const int row = row_of("Phường 1");
    double_click_row(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.collections() == 1; }, 5000));
    EXPECT_FALSE(app->run_button->isEnabled());

    // During the run the list and fields stay usable, and a second double click starts nothing.
    const int other = row_of("Xã Tân Bình");
    double_click_row(other);
    EXPECT_EQ(app->selected_unit, "Xã Tân Bình");
    // The search field keeps filtering during the run; "hiep" leaves one unit.
    type_text(app->search_entry, "hiep");
    EXPECT_EQ(rows(), std::vector<std::string>{"Phường Hiệp Ninh"});
    pipeline.release();
    wait_for_run_end();
    EXPECT_EQ(pipeline.collections(), 1);
    ASSERT_EQ(pipeline.sent().size(), 1u);
    EXPECT_EQ(pipeline.sent()[0].unit, "Phường 1");
    EXPECT_EQ(dialogs->size(), 1u);

    // Only the first button double-clicks run.
    QTest::mouseClick(app->unit_list->viewport(), Qt::RightButton, {}, row_centre(0));
    QTest::mouseDClick(app->unit_list->viewport(), Qt::RightButton, {}, row_centre(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(pipeline.collections(), 1);
}

// Below the last row there is no unit: a click or a double click there changes nothing.
TEST_F(Run, ADoubleClickBelowTheLastRowRunsNothingAndKeepsTheHighlight) {
    FakePipeline pipeline;
    open(make_units(UNITS), pipeline.services());
    show();
    const int last = row_count() - 1;
    select("Phường 1");
    // The point is three row heights below the centre of the last row, and the assert confirms it
    // hits no row, so the clicks land on empty space.
    const QPoint below = row_centre(last) + QPoint(0, 3 * app->unit_list->sizeHintForRow(0));
    ASSERT_FALSE(app->unit_list->indexAt(below).isValid());
    QTest::mouseClick(app->unit_list->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(app->unit_list->viewport(), Qt::LeftButton, {}, below);
    QCoreApplication::processEvents();
    EXPECT_EQ(pipeline.collections(), 0);
    EXPECT_TRUE(app->run_button->isEnabled());
    EXPECT_TRUE(dialogs->empty());
    EXPECT_EQ(app->selected_unit, "Phường 1");
    EXPECT_EQ(selected_rows(), std::vector<int>{row_of("Phường 1")});

    // A Ctrl+click on the highlighted row leaves it highlighted, as the unit stays selected.
    QTest::mouseClick(app->unit_list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      row_centre(row_of("Phường 1")));
    EXPECT_EQ(selected_rows(), std::vector<int>{row_of("Phường 1")});
    EXPECT_EQ(app->selected_unit, "Phường 1");
}

// While a run is under way the window shows it is working; afterwards nothing of it remains.
TEST_F(Run, ARunShowsTheIndicatorTheSecondsAndTheBusyPointerAndKeepsTheFocus) {
    FakePipeline pipeline;
    open(make_units(UNITS), pipeline.services());
    show();
    app->user_var.set("Lan");
    EXPECT_FALSE(app->busy_indicator->isVisible());
    EXPECT_FALSE(app->elapsed_label->isVisible());
    // Holding the collection keeps the run inside collect, so the busy state can be examined while
    // it lasts.
    pipeline.hold();
    app->run_button->setFocus();
    press_run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline.collections() == 1; }, 5000));
    EXPECT_TRUE(app->busy_indicator->isVisible());
    // A QProgressBar whose maximum is 0 shows an indeterminate busy bar.
    EXPECT_EQ(app->busy_indicator->maximum(), 0) << "indeterminate";
    EXPECT_TRUE(app->elapsed_label->isVisible());
    EXPECT_EQ(utf8(app->elapsed_label->text()), "0 giây");
    EXPECT_EQ(root->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return utf8(app->status_var.get()) == SCANNING; }, 2000))
        << "the status texts are unchanged";

    // The focus left the disabled button for the window, not for the search field.
    EXPECT_NE(QApplication::focusWidget(), app->search_entry);
    // The key goes to whatever holds focus; an unchanged, empty search text shows that the focus
    // did not land in the search field.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : root.get(),
                    Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(utf8(app->search_var.get()), "");

    // The seconds count on the UI thread while the worker is blocked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return utf8(app->elapsed_label->text()) == "1 giây"; }, 1500));
    // Taken while the run is still held, so the screenshot shows the indicator, the counter and
    // the status.
    save_screenshot(*root, "window-run-in-progress");

    pipeline.release();
    wait_for_run_end();
    EXPECT_FALSE(app->busy_indicator->isVisible());
    EXPECT_FALSE(app->elapsed_label->isVisible());
    // After the run the window drops the busy pointer as well as the indicator and the counter.
    EXPECT_NE(root->cursor().shape(), Qt::BusyCursor);
}

TEST_F(Run, ClosingTheWindowDuringARunDropsEverythingTheWorkerPostsLater) {
    // Wrapping collect and post to capture the shared_ptr makes the worker's copies own the
    // pipeline, so the weak_ptr expires only once the worker has dropped them.
    auto pipeline = std::make_shared<FakePipeline>();
    std::weak_ptr<FakePipeline> alive = pipeline;
    RunServices services = pipeline->services();
    // The worker's copies keep the pipeline alive: once it is gone, the worker has ended.
    services.collect = [inner = services.collect, pipeline](const LogFn& log) {
        return inner(log);
    };
    // The variadic lambda passes every argument on, so post keeps the signature RunServices
    // expects.
    services.post = [inner = services.post, pipeline](auto&&... args) { return inner(args...); };
    pipeline->hold();
    open(make_units(UNITS), std::move(services));
    show();
    press_run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->collections() == 1; }, 5000));
    // The raw pointer stays valid after reset() because the worker's copies still hold the
    // pipeline until it finishes.
    FakePipeline* raw = pipeline.get();
    pipeline.reset();
    close();
    // Anything the worker posts after close must leave this list unchanged.
    const std::vector<std::string> before_close = statuses;

    raw->release();  // the worker now posts its statuses, the dialog and the re-enabling
    // Once the pipeline is gone the worker has finished; processing events and waiting 50 ms let
    // any queued posts arrive before the test asserts that none had an effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.expired(); }, 10000));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_TRUE(dialogs->empty());
    EXPECT_EQ(statuses, before_close);
    EXPECT_EQ(statuses.front(), "Đang bắt đầu...");
}

}  // namespace
}  // namespace inventory::test
