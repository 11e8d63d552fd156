// Benchmarks of the window: the list refresh on a key release over the 10,047 communes of
// Vietnam, and the time from process start until the window has been painted.
//
// The window is drawn on the offscreen platform unless QT_QPA_PLATFORM names another
// (under Xvfb: QT_QPA_PLATFORM=xcb).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inventory_client.h"
#include "platform/system.h"
#include "ui/inventory_app.h"
#include "ui/window_main.h"

extern char** environ;

namespace {

using namespace inventory;

const char* const COMMUNES = INVENTORY_DATA_DIR "/vn-communes.json";
const char* const DELIVERED_UNITS = INVENTORY_SOURCE_DIR "/resources/units.json";
const char* const OPEN_ONCE = "--open-window-once";

std::string self_path;

void use_offscreen_by_default() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// ---- Refresh on a key release ----------------------------------------------------------

struct OpenWindow {
    UnitList units = load_units_from(COMMUNES);
    QWidget root;
    InventoryApp app{&root, units};
    OpenWindow() {
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            throw std::runtime_error("the window did not show");
    }
};

OpenWindow& window() {
    static OpenWindow* open = new OpenWindow();  // shared by the cases, like the one window
    return *open;
}

// One key release in the search field with the query already typed, then what the event
// loop does before the next frame: the list's delayed layout and its repaint.
void BM_RefreshOnKeyRelease(benchmark::State& state, const char* query) {
    OpenWindow& w = window();
    w.app.search_entry->setText(QString::fromUtf8(query));
    for (auto _ : state) {
        QTest::keyRelease(w.app.search_entry, Qt::Key_End);
        QCoreApplication::processEvents();
        w.app.unit_list->viewport()->repaint();
    }
    state.counters["rows"] = static_cast<double>(w.app.unit_list->model()->rowCount());
    if (w.units.names.size() != 10047) state.SkipWithError("expected the 10,047 communes");
}
BENCHMARK_CAPTURE(BM_RefreshOnKeyRelease, empty_query_every_commune, "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshOnKeyRelease, one_letter, "x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshOnKeyRelease, xa, "xa")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshOnKeyRelease, phuong_1, "phuong 1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshOnKeyRelease, tan_binh_accented, "tân bình")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshOnKeyRelease, no_match, "qqqq")->Unit(benchmark::kMillisecond);

// ---- Opening the window ----------------------------------------------------------------

// The child: the program's own start-up for the window mode, then one line on standard
// output once the window has been painted.
int open_window_once(int argc, char** argv, const char* units_file) {
    client_settings();
    platform::declare_dpi_aware();
    const UnitList units = load_units_from(units_file);
    QApplication application(argc, argv);
    select_window_style();
    QWidget root;
    InventoryApp app(&root, units);
    struct FirstPaint : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !seen) {
                seen = true;
                // Runs once the whole paint pass is over.
                QTimer::singleShot(0, [] {
                    std::fputs("painted\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            }
            return false;
        }
        bool seen = false;
    } first_paint;
    root.installEventFilter(&first_paint);
    root.show();
    return QApplication::exec();
}

struct OpenTimes {
    double wall = 0;  // seconds from just before the child's start until its line
    double cpu = 0;   // seconds of processor time that the child used in all
};

OpenTimes open_and_time(const char* units_file) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args = {self_path.data(), const_cast<char*>(OPEN_ONCE),
                               const_cast<char*>(units_file), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, self_path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) throw std::runtime_error("posix_spawn");
    char line[64] = {};
    std::size_t got = 0;
    while (got < sizeof line - 1) {
        const ssize_t n = ::read(fds[0], line + got, sizeof line - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (std::memchr(line, '\n', got) != nullptr) break;
    }
    const auto painted = std::chrono::steady_clock::now();
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (std::strncmp(line, "painted", 7) != 0) throw std::runtime_error("the window did not open");
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(painted - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Wall time is what the operator waits; on a busy machine it includes waiting for a
// processor, so the child's own processor time is reported beside it.
void BM_OpenWindowFromProcessStart(benchmark::State& state, const char* units_file) {
    double cpu = 0;
    for (auto _ : state) {
        const OpenTimes times = open_and_time(units_file);
        state.SetIterationTime(times.wall);
        cpu += times.cpu;
    }
    state.counters["child_cpu_ms"] =
        benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_OpenWindowFromProcessStart, delivered_units, DELIVERED_UNITS)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWindowFromProcessStart, every_commune, COMMUNES)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    use_offscreen_by_default();
    if (argc == 3 && std::strcmp(argv[1], OPEN_ONCE) == 0)
        return open_window_once(1, argv, argv[2]);
    self_path = platform::executable_path().string();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
