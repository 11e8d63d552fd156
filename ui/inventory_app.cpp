// The main window: widgets and bindings, the list refresh, and the run with its worker thread.
#include "ui/inventory_app.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "pipeline/collect.h"
#include "pipeline/run_stack.h"
#include "pipeline/submit.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "ui/logo.h"
#include "ui/message_dialog.h"
#include "ui/run_checks.h"
#include "ui/ui_poster.h"
#include "ui/unit_rows.h"

namespace inventory {

namespace {

constexpr int OUTER_MARGIN = 18;
constexpr int LIST_ROWS = 10;
constexpr int NOTE_WRAP_WIDTH = 620;
constexpr int TEXT_MARGIN = 6;  // a list row's space before and after its text

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8_of(const QString& text) { return text.toUtf8().toStdString(); }

// Runs an action for the events of one kind that a predicate accepts, and lets every
// event go on to its widget.
class EventHook : public QObject {
public:
    EventHook(QObject* owner, std::function<bool(QEvent*)> accepts, std::function<void()> action)
        : QObject(owner), accepts_(std::move(accepts)), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (accepts_(event)) action_();
        return false;
    }

private:
    std::function<bool(QEvent*)> accepts_;
    std::function<void()> action_;
};

QFont field_font() { return QFont(QStringLiteral("Segoe UI"), 11); }

// A field in the form's column, with its gaps above and below.
void add_field(QVBoxLayout* fields, QWidget* field, int above, int below) {
    fields->addSpacing(above);
    fields->addWidget(field);
    fields->addSpacing(below);
}

QLabel* plain_label(std::string_view text) {
    auto* label = new QLabel(qtext(text));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Lines broken between words so that none is wider than `width`, as a label that wraps
// at a fixed length shows them whatever its own width.
QString wrap_text(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
        lines.push_back(piece);
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The list's mouse and tooltip events: a click or double click below the last row does
// nothing (the highlight and the selected unit stay as they are, and no run starts), a
// double click on a row runs, and a row whose name is wider than the list shows the whole
// name as its tooltip.
class ListHook : public QObject {
public:
    ListHook(QObject* owner, QListView* list, std::function<void()> run)
        : QObject(owner), list_(list), run_(std::move(run)) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (!list_->indexAt(mouse->position().toPoint()).isValid()) return true;
                if (event->type() == QEvent::MouseButtonDblClick &&
                    mouse->button() == Qt::LeftButton) {
                    run_();
                }
                return false;
            }
            case QEvent::ToolTip: {
                auto* help = static_cast<QHelpEvent*>(event);
                const QModelIndex index = list_->indexAt(help->pos());
                // The list cuts a name at the viewport's edge (with a little room for the
                // item's own margin).
                const QString name = index.data().toString();
                const int right = list_->visualRect(index).left() + TEXT_MARGIN +
                                  list_->fontMetrics().horizontalAdvance(name);
                if (index.isValid() && right > list_->viewport()->width()) {
                    QToolTip::showText(help->globalPos(), name, list_->viewport());
                } else {
                    QToolTip::hideText();
                }
                return true;
            }
            default:
                return false;
        }
    }

private:
    QListView* list_;
    std::function<void()> run_;
};

// Posts a status text; `app` is only used inside the posted call, which runs on the UI
// thread while the window's anchor, and so the window, still exists.
void post_status(UiPoster& poster, InventoryApp* app, std::string message) {
    poster.post([app, message = std::move(message)] { app->status_var.set(qtext(message)); });
}

// The body of a run's thread. It never touches the window: every effect is posted.
void worker(const RunValues& values, const RunServices& services,
            const std::shared_ptr<UiPoster>& poster, InventoryApp* const app) {
    const LogFn log = [poster, app](const std::string& message) {
        post_status(*poster, app, message);
    };
    const auto fail = [&](std::string message) {
        poster->post([app, message = std::move(message)] {
            app->dialogs.error(std::string(FAILURE_TITLE), message);
        });
        log(std::string(STATUS_FAILED));
    };
    try {
        const json::Value inventory = services.collect(log);
        const json::Value answer =
            services.post(values.server_url, values.api_key, values.unit, values.department,
                          values.machine_user, inventory, log);
        std::string message = success_message(answer);
        poster->post([app, message = std::move(message)] {
            app->dialogs.information(std::string(SUCCESS_TITLE), message);
        });
        log(std::string(STATUS_DONE));
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("Lỗi không xác định.");
    }
    poster->post([app] { app->set_busy(false); });
}

}  // namespace

InventoryApp::InventoryApp(QWidget* root_window, const UnitList& unit_list_, Dialogs dialogs_,
                           RunServices services)
    : dialogs(std::move(dialogs_)),
      root_(root_window),
      units_(unit_list_),
      services_(std::move(services)),
      anchor_(std::make_unique<QObject>()),
      poster_(std::make_shared<UiPoster>(anchor_.get())) {
    if (!dialogs.error) {
        dialogs.error = [this](const std::string& title, const std::string& message) {
            show_message(root_, QMessageBox::Critical, qtext(title), qtext(message));
        };
    }
    if (!dialogs.information) {
        dialogs.information = [this](const std::string& title, const std::string& message) {
            show_message(root_, QMessageBox::Information, qtext(title), qtext(message));
        };
    }
    if (!services_.settings) services_.settings = [] { return client_settings(); };
    if (!services_.collect) services_.collect = &collect_inventory;
    if (!services_.post) services_.post = &post_inventory;

    filtered_units = units_.names;
    prepared_ = prepare_units(units_.names);

    build();
    update_unit_list();
}

InventoryApp::~InventoryApp() {
    poster_->close();
    anchor_.reset();
}

void InventoryApp::build() {
    root_->setWindowTitle(qtext("Kiểm kê thiết bị"));
    root_->setMinimumSize(620, 560);
    load_window_icon();

    outer_ = new QWidget(root_);
    auto* column = new QVBoxLayout(outer_);
    column->setContentsMargins(OUTER_MARGIN, OUTER_MARGIN, OUTER_MARGIN, OUTER_MARGIN);
    column->setSpacing(0);
    column->addWidget(build_header());
    column->addSpacing(18);

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(0);
    build_search_and_list(fields);
    fields->addSpacing(10);
    build_form(fields);
    column->addWidget(form);
    column->addSpacing(16);

    column->addWidget(build_action_row());
    column->addSpacing(14);
    column->addWidget(build_note());
    column->addStretch(1);

    // Initial values: nothing selected yet, every field empty but the user's name.
    set_selected_unit(std::string());
    user_var.set(qtext(platform::get_env("USERNAME").value_or(std::string())));

    bind_events();
    place_content();

    // No widget holds the keyboard focus at start: the window keeps it for itself until
    // the operator clicks or tabs into a field.
    root_->setFocus();
}

void InventoryApp::load_window_icon() {
    const QImage logo = load_logo(resource_path("VOREN.png"));
    if (logo.isNull()) return;
    const QIcon icon(QPixmap::fromImage(logo));
    if (icon.isNull()) return;
    root_->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    logo_image = logo;
}

QWidget* InventoryApp::build_header() {
    auto* top = new QWidget;
    auto* top_row = new QHBoxLayout(top);
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(0);
    if (logo_image) {
        logo_label = new QLabel;
        logo_label->setPixmap(QPixmap::fromImage(*logo_image));
        top_row->addWidget(logo_label, 0, Qt::AlignVCenter);
        top_row->addSpacing(14);
    }
    auto* title = new QWidget;
    auto* title_column = new QVBoxLayout(title);
    title_column->setContentsMargins(0, 0, 0, 0);
    title_column->setSpacing(0);
    heading = plain_label("Công cụ kiểm kê thiết bị");
    heading->setFont(QFont(QStringLiteral("Segoe UI"), 18, QFont::Bold));
    subheading_ = plain_label("Chọn đơn vị, nhập người dùng máy, quét và gửi dữ liệu về server.");
    title_column->addWidget(heading);
    title_column->addWidget(subheading_);
    top_row->addWidget(title, 1, Qt::AlignVCenter);
    return top;
}

void InventoryApp::build_search_and_list(QVBoxLayout* fields) {
    fields->addWidget(plain_label("Tìm đơn vị"));
    search_entry = new QLineEdit;
    search_entry->setFont(field_font());
    add_field(fields, search_entry, 4, 8);
    search_var = BoundText([e = search_entry] { return e->text(); },
                           [e = search_entry](const QString& t) { e->setText(t); });

    auto* list_frame = new QWidget;
    auto* list_row = new QHBoxLayout(list_frame);
    list_row->setContentsMargins(0, 0, 0, 0);
    list_row->setSpacing(0);
    unit_list = new QListView;
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(units_.names.size()));
    for (const std::string& name : units_.names) labels.push_back(qtext(name));
    rows_ = new UnitRows(std::move(labels), unit_list);
    unit_list->setModel(rows_);
    unit_list->setSelectionMode(QAbstractItemView::SingleSelection);
    unit_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    unit_list->setUniformItemSizes(true);  // all rows share one font: no per-row layout
    unit_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    unit_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    int row_height = unit_list->fontMetrics().height();
    if (!units_.names.empty()) {
        rows_->set_rows({0});
        row_height = std::max(1, unit_list->sizeHintForRow(0));
        rows_->set_rows({});
    }
    unit_list->setFixedHeight(LIST_ROWS * row_height + 2 * unit_list->frameWidth());
    scrollbar = unit_list->verticalScrollBar();
    list_row->addWidget(unit_list);
    fields->addWidget(list_frame);
}

void InventoryApp::build_form(QVBoxLayout* fields) {
    fields->addWidget(plain_label("Đơn vị đã chọn"));
    selected_entry = new QLineEdit;
    selected_entry->setReadOnly(true);
    add_field(fields, selected_entry, 4, 8);

    fields->addWidget(plain_label("Phòng ban (Bấm mũi tên bên phải để chọn, hoặc gõ tay):"));
    dep_cb = new QComboBox;
    dep_cb->setEditable(true);
    dep_cb->setInsertPolicy(QComboBox::NoInsert);  // typed text is a value, not a new choice
    dep_cb->setCompleter(nullptr);                 // typing must not be completed into a choice
    for (const std::string_view option : department_options) dep_cb->addItem(qtext(option));
    dep_cb->setCurrentIndex(-1);
    dep_cb->setEditText(QString());
    dep_cb->setFont(field_font());
    add_field(fields, dep_cb, 4, 8);
    department_var = BoundText([c = dep_cb] { return c->currentText(); },
                               [c = dep_cb](const QString& t) { c->setEditText(t); });

    fields->addWidget(plain_label("Tên người sử dụng máy"));
    user_entry = new QLineEdit;
    user_entry->setFont(field_font());
    add_field(fields, user_entry, 4, 8);
    user_var = BoundText([e = user_entry] { return e->text(); },
                         [e = user_entry](const QString& t) { e->setText(t); });
}

QWidget* InventoryApp::build_action_row() {
    auto* actions = new QWidget;
    auto* action_row = new QHBoxLayout(actions);
    action_row->setContentsMargins(0, 0, 0, 0);
    action_row->setSpacing(0);
    run_button = new QPushButton(qtext("Quét và gửi server"));
    action_row->addWidget(run_button);
    action_row->addSpacing(14);
    status_label = plain_label(STATUS_READY);
    action_row->addWidget(status_label, 1);
    busy_indicator = new QProgressBar;
    busy_indicator->setRange(0, 0);  // no end known: the bar moves to and fro
    busy_indicator->setTextVisible(false);
    busy_indicator->setFixedWidth(80);
    busy_indicator->hide();
    action_row->addWidget(busy_indicator);
    elapsed_label = new QLabel;
    elapsed_label->setTextFormat(Qt::PlainText);
    elapsed_label->hide();
    action_row->addSpacing(8);
    action_row->addWidget(elapsed_label);
    status_var = BoundText([l = status_label] { return l->text(); },
                           [l = status_label](const QString& t) { l->setText(t); });
    return actions;
}

QLabel* InventoryApp::build_note() {
    note = plain_label(
        "Lưu ý: Quá trình quét thông tin máy tính sẽ yêu cầu cấp quyền Administrator. "
        "Vui lòng bấm Yes khi hộp thoại hiện lên.");
    QPalette note_palette = note->palette();
    note_palette.setColor(QPalette::WindowText, QColor(0x5d, 0x67, 0x78));
    note->setPalette(note_palette);
    note->setText(wrap_text(note->text(), note->font(), NOTE_WRAP_WIDTH));
    // Wrapped at a fixed width: a narrower window cuts the lines instead of rewrapping them.
    note->setMinimumWidth(1);
    return note;
}

// The hooks and connections belong to the anchor, so they end with it.
void InventoryApp::bind_events() {
    QObject* const anchor = anchor_.get();
    auto* key_release = new EventHook(
        anchor, [](QEvent* e) { return e->type() == QEvent::KeyRelease; },
        [this] { update_unit_list(); });
    search_entry->installEventFilter(key_release);
    QObject::connect(unit_list->selectionModel(), &QItemSelectionModel::selectionChanged, anchor,
                     [this] { on_unit_select(); });
    unit_list->viewport()->installEventFilter(new ListHook(anchor, unit_list, [this] { run_clicked(); }));
    elapsed_timer_ = new QTimer(anchor);
    elapsed_timer_->setInterval(250);  // shown in whole seconds, so never a second behind
    QObject::connect(elapsed_timer_, &QTimer::timeout, anchor, [this] { show_elapsed(); });
    QObject::connect(run_button, &QPushButton::clicked, anchor, [this] { run_clicked(); });
}

// The content fills the window and scrolls where the window is smaller than it, so that
// the button, the status line and the note stay reachable on a small or scaled screen. The
// window opens at the content's natural size, or at the screen's available size where that
// is smaller; the fixed-height list is never squeezed.
void InventoryApp::place_content() {
    scroll_area = new QScrollArea(root_);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setFocusPolicy(Qt::NoFocus);  // not a stop on the way through the fields
    scroll_area->setWidgetResizable(true);
    scroll_area->setWidget(outer_);
    auto* const area = scroll_area;
    const auto place = [root_window = root_, area] {
        area->setGeometry(0, 0, root_window->width(), root_window->height());
    };
    auto* resize = new EventHook(
        anchor_.get(), [](QEvent* e) { return e->type() == QEvent::Resize; }, place);
    root_->installEventFilter(resize);

    QSize size = outer_->sizeHint().expandedTo(root_->minimumSize());
    if (QScreen* screen = root_->screen()) {
        // The frame and title bar take their room from the available area as well.
        const int title_bar = root_->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const QSize room = screen->availableGeometry().size() - QSize(16, title_bar + 16);
        root_->setMinimumSize(root_->minimumSize().boundedTo(room));
        // Content that scrolls up and down keeps its width beside the scroll bar.
        if (size.height() > room.height()) {
            size.rwidth() += scroll_area->verticalScrollBar()->sizeHint().width();
        }
        size = size.boundedTo(room);
    }
    root_->resize(size);
    place();
}

void InventoryApp::set_selected_unit(const std::string& name) {
    selected_unit = name;
    selected_entry->setText(qtext(name));
    selected_entry->setCursorPosition(0);
}

void InventoryApp::update_unit_list() {
    const QByteArray query = search_var.get().toUtf8();
    std::vector<std::size_t> rows =
        find_unit_indices(std::string_view(query.constData(), query.size()), prepared_);
    filtered_units.clear();
    filtered_units.reserve(rows.size());
    for (const std::size_t i : rows) filtered_units.push_back(units_.names[i]);

    rows_->set_rows(std::move(rows));
    if (filtered_units.empty()) return;
    // The view reports this selection as it would the operator's, and on_unit_select then
    // takes the same first unit; setting it here as well keeps the refresh self-contained.
    QItemSelectionModel* selection = unit_list->selectionModel();
    selection->clearSelection();
    selection->setCurrentIndex(rows_->index(0), QItemSelectionModel::ClearAndSelect);
    set_selected_unit(filtered_units.front());
}

void InventoryApp::on_unit_select() {
    QItemSelectionModel* selection = unit_list->selectionModel();
    const QModelIndexList selected = selection->selectedRows();
    if (selected.isEmpty()) {
        // A Ctrl+click on the highlighted row clears the highlight; the unit stays selected,
        // so its row is highlighted again.
        const QModelIndex current = selection->currentIndex();
        const auto row = static_cast<std::size_t>(current.row());
        if (current.isValid() && row < filtered_units.size() &&
            filtered_units[row] == selected_unit) {
            selection->select(current, QItemSelectionModel::Select);
        }
        return;
    }
    const int index = selected.front().row();
    if (index >= 0 && static_cast<std::size_t>(index) < filtered_units.size()) {
        set_selected_unit(filtered_units[static_cast<std::size_t>(index)]);
    }
}

void InventoryApp::set_busy(bool busy) {
    // Disabling the focused button would hand the focus on to the search field, where a key
    // typed during the run would edit the search.
    if (busy && run_button->hasFocus()) root_->setFocus();
    run_button->setEnabled(!busy);
    busy_indicator->setVisible(busy);
    elapsed_label->setVisible(busy);
    if (busy) {
        run_clock_ = std::make_unique<QElapsedTimer>();
        run_clock_->start();
        show_elapsed();
        elapsed_timer_->start();
        root_->setCursor(Qt::BusyCursor);
    } else {
        elapsed_timer_->stop();
        run_clock_.reset();
        root_->unsetCursor();
    }
}

void InventoryApp::show_elapsed() {
    if (!run_clock_) return;
    const qint64 seconds = run_clock_->elapsed() / 1000;
    elapsed_label->setText(qtext(std::to_string(seconds) + " giây"));
}

void InventoryApp::log(const std::string& message) { post_status(*poster_, this, message); }

void InventoryApp::run_clicked() {
    // One run at a time: a double click in the list during a run does nothing.
    if (!run_button->isEnabled()) return;

    const ClientSettings settings = services_.settings();
    const RunValues values =
        trimmed_values({selected_unit, utf8_of(department_var.get()), utf8_of(user_var.get()),
                        settings.server_url, settings.api_key});
    if (const auto failure = check_run(values, units_)) {
        dialogs.error(std::string(failure->title), std::string(failure->message));
        return;
    }

    set_busy(true);
    status_var.set(qtext(STATUS_STARTING));
    try {
        // The run reads JSON recursively: its stack is set, not left to the platform.
        platform::start_detached_thread(
            RUN_STACK_SIZE, [values, services = services_, poster = poster_, this] {
                worker(values, services, poster, this);
            });
    } catch (const std::exception& e) {
        // No thread, so nothing would ever enable the button again.
        dialogs.error(std::string(FAILURE_TITLE), e.what());
        status_var.set(qtext(STATUS_FAILED));
        set_busy(false);
    }
}

}  // namespace inventory
