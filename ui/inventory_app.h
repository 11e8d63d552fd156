// The main window: unit search, input fields, status line, and the run started from it.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/units.h"
#include "common/json.h"
#include "pipeline/log.h"
#include "search/unit_search.h"
#include "ui/bound_text.h"

class QComboBox;
class QElapsedTimer;
class QLabel;
class QLineEdit;
class QListView;
class QObject;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace inventory {

class UiPoster;
class UnitRows;

// The window's modal dialogs (title, message); each returns once the operator closed it.
struct Dialogs {
    using Show = std::function<void(const std::string& title, const std::string& message)>;
    Show error;        // error icon, one OK button
    Show information;  // information icon, one OK button
};

// What a run reaches outside the window; an empty member means the program's own.
struct RunServices {
    std::function<ClientSettings()> settings;  // read afresh at each run
    std::function<json::Value(const LogFn& log)> collect;
    std::function<json::Value(const std::string& server_url, const std::string& api_key,
                              const std::string& unit, const std::string& department,
                              const std::string& machine_user, const json::Value& inventory,
                              const LogFn& log)>
        post;
};

// Builds its widgets into `root`, which it does not own. Destroy it before `root`; `units`
// must outlive it. Everything runs on the UI thread except log().
class InventoryApp {
public:
    static constexpr std::array<std::string_view, 4> department_options = {
        "1. Văn phòng UBND và HĐND", "2. Phòng Kinh tế", "3. Phòng VHXH", "4. Trung tâm PVHCC"};

    InventoryApp(QWidget* root_window, const UnitList& unit_list_, Dialogs dialogs_ = {},
                 RunServices services = {});
    ~InventoryApp();
    InventoryApp(const InventoryApp&) = delete;
    InventoryApp& operator=(const InventoryApp&) = delete;

    void update_unit_list();
    void on_unit_select();
    // Busy: the button disabled, the indicator and the seconds elapsed shown, the busy
    // pointer over the window. The keyboard focus stays where it was, or goes to the window.
    void set_busy(bool busy);
    // Any thread, while the window exists: posts the text to the status line and returns
    // at once. A run's worker gets a callback that stays safe after the window has gone.
    void log(const std::string& message);
    // Checks the inputs and settings, then starts one worker; does nothing during a run.
    void run_clicked();

    std::string selected_unit;  // shown by selected_entry; kept exact, as the list holds it
    BoundText search_var;
    BoundText department_var;
    BoundText user_var;
    BoundText status_var;
    std::vector<std::string> filtered_units;
    std::optional<QImage> logo_image;

    QLabel* logo_label = nullptr;
    QLabel* heading = nullptr;
    QLineEdit* search_entry = nullptr;
    QListView* unit_list = nullptr;
    QScrollBar* scrollbar = nullptr;
    QLineEdit* selected_entry = nullptr;
    QComboBox* dep_cb = nullptr;
    QLineEdit* user_entry = nullptr;
    QPushButton* run_button = nullptr;
    QLabel* status_label = nullptr;
    QProgressBar* busy_indicator = nullptr;  // shown during a run only
    QLabel* elapsed_label = nullptr;         // the seconds since the run started, likewise
    QLabel* note = nullptr;
    QScrollArea* scroll_area = nullptr;  // scrolls the content on a screen smaller than it

    Dialogs dialogs;  // the worker posts its result dialogs through these

private:
    // The window, top to bottom; each region builds its widgets and their bound values.
    void build();
    void load_window_icon();
    QWidget* build_header();
    void build_search_and_list(QVBoxLayout* fields);
    void build_form(QVBoxLayout* fields);
    QWidget* build_action_row();
    QLabel* build_note();
    void bind_events();
    void place_content();
    void show_elapsed();
    void set_selected_unit(const std::string& name);

    QWidget* const root_;
    const UnitList& units_;
    QLabel* subheading_ = nullptr;

    RunServices services_;
    PreparedUnits prepared_;    // comparison forms computed once for every key release
    UnitRows* rows_ = nullptr;  // what unit_list shows
    QWidget* outer_ = nullptr;
    QTimer* elapsed_timer_ = nullptr;
    std::unique_ptr<QElapsedTimer> run_clock_;
    // Owns the bindings and receives posted calls; deleted first, so neither an event
    // nor a posted call can reach this object once it is going.
    std::unique_ptr<QObject> anchor_;
    std::shared_ptr<UiPoster> poster_;
};

}  // namespace inventory
