// The main window driven with real key and mouse events: opening state, look, search-as-you-type,
// selection, and the status line.
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <thread>

#include "search/unit_search.h"
#include "ui/run_checks.h"
#include "ui_test_support.h"

namespace inventory::test {
namespace {

// Out of order on purpose: the window lists them in search order, not file order.
const std::vector<std::string> SAMPLE = {
    "Xã Tân Bình",  "Phường Hiệp Ninh", "Thị trấn Tân Biên", "Phường 1",
    "Xã Thạnh Tân", "Xã Bình Minh",     "Phường Ninh Sơn",   "Xã Hòa Hiệp",
    "Xã Tân Phong", "Xã Thạnh Bắc",     "Xã Tân Lập",        "Phường Ninh Thạnh",
};

// Every test starts with SAMPLE open and shown. A test that needs other units or other run
// services calls close() and then open() again, because both are given only when the window is
// opened.
class MainWindow : public WindowTest {
protected:
    // The base SetUp has to run first so that dialogs and statuses are recorded from the start.
    // show() waits until the window is active, so the key and mouse events sent later reach it.
    void SetUp() override {
        WindowTest::SetUp();
        open(make_units(SAMPLE));
        show();
    }
    // Sends real key presses and releases to the search field. The list refreshes on key release,
    // so setText alone would leave it unchanged.
    void type(const char* text) { type_text(app->search_entry, text); }
};

TEST_F(MainWindow, OpensWithEveryUnitInSearchOrderAndTheFirstSelected) {
    const std::vector<std::string> expected = find_units("", SAMPLE);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(app->filtered_units, expected);
    // Makes sure the first search result differs from the first entry in the file. Without this,
    // the row 0 checks below could pass under file order too.
    ASSERT_NE(expected.front(), SAMPLE.front());
    EXPECT_EQ(current_row(), 0);
    EXPECT_EQ(selected_rows(), std::vector<int>{0});
    EXPECT_EQ(app->selected_unit, expected.front());
    EXPECT_EQ(field_text(app->selected_entry), expected.front());

    EXPECT_EQ(utf8(app->search_var.get()), "");
    EXPECT_EQ(utf8(app->department_var.get()), "");
    // The spaces before and after the name are expected as they are, so the field's value is not
    // trimmed.
    EXPECT_EQ(utf8(app->user_var.get()), "  Nguyễn Văn An ");
    EXPECT_EQ(utf8(app->status_var.get()), "Sẵn sàng.");
    EXPECT_TRUE(app->run_button->isEnabled());
    EXPECT_EQ(utf8(root->windowTitle()), "Kiểm kê thiết bị");

    // Nothing holds the keyboard focus but the window itself.
    QWidget* focus = QApplication::focusWidget();
    // gtest builds the streamed class name only when the check fails. That happens only when focus
    // is a non-null widget other than the root.
    EXPECT_TRUE(focus == nullptr || focus == root.get()) << focus->metaObject()->className();
    // The operator tabs into the first field.
    QTest::keyClick(root.get(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), app->search_entry);
}

TEST_F(MainWindow, UserFieldStartsEmptyWithoutUsername) {
    // The window is closed before USERNAME is removed, so the reopened window is built without the
    // variable.
    close();
    ::unsetenv("USERNAME");
    open(make_units(SAMPLE));
    EXPECT_EQ(utf8(app->user_var.get()), "");
}

TEST_F(MainWindow, IsLaidOutWithItsFontsSizesGapsAndColour) {
    EXPECT_EQ(root->minimumSize(), QSize(620, 560));
    EXPECT_EQ(utf8(app->heading->text()), "Công cụ kiểm kê thiết bị");
    EXPECT_EQ(app->heading->font().family(), "Segoe UI");
    EXPECT_EQ(app->heading->font().pointSize(), 18);
    EXPECT_TRUE(app->heading->font().bold());
    for (QWidget* field :
         {static_cast<QWidget*>(app->search_entry), static_cast<QWidget*>(app->dep_cb),
          static_cast<QWidget*>(app->user_entry)}) {
        EXPECT_EQ(field->font().family(), "Segoe UI");
        EXPECT_EQ(field->font().pointSize(), 11);
        EXPECT_FALSE(field->font().bold());
    }
    // The list keeps the application's default font for its class, not the Segoe UI of the fields.
    EXPECT_EQ(app->unit_list->font(), QApplication::font(app->unit_list));
    EXPECT_EQ(app->note->palette().color(QPalette::WindowText), QColor("#5d6778"));

    // The list is ten rows tall, with the scroll bar along its right edge.
    const int row = app->unit_list->sizeHintForRow(0);
    EXPECT_EQ(app->unit_list->height() - 2 * app->unit_list->frameWidth(), 10 * row);
    EXPECT_TRUE(app->scrollbar->isVisible());
    EXPECT_EQ(app->scrollbar->orientation(), Qt::Vertical);

    // Gaps between the widgets, top to bottom.
    const auto top = [this](QWidget* w) { return w->mapTo(root.get(), QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    const auto left = [this](QWidget* w) { return w->mapTo(root.get(), QPoint(0, 0)).x(); };
    EXPECT_EQ(left(app->search_entry), 18);
    EXPECT_EQ(top(app->unit_list) - bottom(app->search_entry), 8);
    EXPECT_EQ(top(app->run_button) - bottom(app->user_entry), 8 + 16);
    // The note is measured from the widget that holds the run button, i.e. the row that also holds
    // the status label.
    EXPECT_EQ(top(app->note) - bottom(app->run_button->parentWidget()), 14);
    EXPECT_EQ(left(app->status_label) - (left(app->run_button) + app->run_button->width()), 14);
    // Without a logo image, the heading starts at the same 18-pixel left margin as the search
    // field.
    if (app->logo_image) {
        EXPECT_EQ(app->logo_label->pixmap().width(), 96);
        EXPECT_FALSE(root->windowIcon().isNull());
        EXPECT_FALSE(QApplication::windowIcon().isNull());
        EXPECT_EQ(left(app->heading) - (left(app->logo_label) + app->logo_label->width()), 14);
    } else {
        EXPECT_EQ(left(app->heading), 18);
    }

    // The note is wrapped at 620 pixels, into more than one line.
    const QStringList lines = app->note->text().split('\n');
    EXPECT_GT(lines.size(), 1);
    const QFontMetrics metrics(app->note->font());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 620) << utf8(line);
    EXPECT_EQ(utf8(lines.join(' ')),
              "Lưu ý: Quá trình quét thông tin máy tính sẽ yêu cầu cấp quyền Administrator. Vui "
              "lòng bấm Yes khi hộp thoại hiện lên.");

    save_screenshot(*root, "window-open");

    // Growing widens the fields and keeps the list at ten rows; the note keeps its lines.
    const int list_height = app->unit_list->height();
    const int field_width = app->search_entry->width();
    root->resize(root->width() + 300, root->height() + 200);
    // Lets the layout apply the resize before anything is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(app->unit_list->height(), list_height);
    EXPECT_EQ(app->search_entry->width(), field_width + 300);
    EXPECT_EQ(app->note->text().split('\n'), lines);
    save_screenshot(*root, "window-grown");
}

TEST_F(MainWindow, EveryKeyReleaseRefreshesTheListAndSelectsItsFirstRow) {
    type("xã tân");
    const std::vector<std::string> expected = find_units("xã tân", SAMPLE);
    // At least three matches are needed, so row 2 exists to be clicked.
    ASSERT_GT(expected.size(), 2u);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(app->selected_unit, expected.front());

    // Keys that change no text refresh all the same, replacing the row clicked before.
    for (const Qt::Key key :
         {Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Shift}) {
        click_row(2);
        ASSERT_EQ(app->selected_unit, expected[2]);
        QTest::keyClick(app->search_entry, key);
        EXPECT_EQ(app->selected_unit, expected.front()) << "key " << key;
        EXPECT_EQ(current_row(), 0);
        EXPECT_EQ(selected_rows(), std::vector<int>{0});
        EXPECT_EQ(utf8(app->search_var.get()), "xã tân");
    }
}

TEST_F(MainWindow, ATextChangeWithoutAKeyReleaseLeavesTheList) {
    const std::vector<std::string> before = rows();
    // setText changes the text without a key release, so the list stays as it was. The later End
    // release alone applies the query "hiep".
    app->search_entry->setText("hiep");  // as a paste with the mouse would
    EXPECT_EQ(rows(), before);
    QTest::keyClick(app->search_entry, Qt::Key_End);
    EXPECT_EQ(rows(), find_units("hiep", SAMPLE));
}

TEST_F(MainWindow, AQueryMatchingNothingKeepsTheSelectedUnitForTheRun) {
    std::vector<std::string> posted_units;
    close();
    // collect returns an empty object, and post records the unit it was given and answers {"id":
    // 7}. This lets a whole run finish inside the test.
    RunServices fake;
    fake.collect = [](const LogFn&) { return json::Value(json::Object{}); };
    fake.post = [&posted_units](const std::string&, const std::string&, const std::string& unit,
                                const std::string&, const std::string&, const json::Value&,
                                const LogFn&) {
        posted_units.push_back(unit);
        return json::parse(R"({"id": 7})");
    };
    open(make_units(SAMPLE), fake);
    show();
    const int row = row_of("Xã Hòa Hiệp");
    click_row(row);
    type("zzz");
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(app->filtered_units.empty());
    EXPECT_EQ(app->selected_unit, "Xã Hòa Hiệp");
    EXPECT_EQ(field_text(app->selected_entry), "Xã Hòa Hiệp");

    QTest::mouseClick(app->run_button, Qt::LeftButton);
    // Runs the event loop until the run button is enabled again. Only then has post been called.
    wait_for_run_end();
    EXPECT_EQ(posted_units, std::vector<std::string>{"Xã Hòa Hiệp"});
}

TEST_F(MainWindow, ClicksAndArrowKeysInTheListSelectTheUnit) {
    const std::vector<std::string> listed = rows();
    click_row(3);
    EXPECT_EQ(app->selected_unit, listed[3]);
    EXPECT_EQ(field_text(app->selected_entry), listed[3]);
    // Arrow keys move the current row, and the selection follows it. Neither the query nor the
    // rows change.
    QTest::keyClick(app->unit_list, Qt::Key_Down);
    EXPECT_EQ(app->selected_unit, listed[4]);
    QTest::keyClick(app->unit_list, Qt::Key_Up);
    QTest::keyClick(app->unit_list, Qt::Key_Up);
    EXPECT_EQ(app->selected_unit, listed[2]);
    EXPECT_EQ(utf8(app->search_var.get()), "");
    EXPECT_EQ(rows(), listed);
}

// Return or Enter in any field, the list included, must start no run: no dialog and no status. An
// editable combo box adds its text as an item on Return unless told otherwise, so the count of 4
// shows it did not.
TEST_F(MainWindow, EnterInAFieldRunsNothing) {
    for (QWidget* field :
         {static_cast<QWidget*>(app->search_entry), static_cast<QWidget*>(app->dep_cb),
          static_cast<QWidget*>(app->user_entry), static_cast<QWidget*>(app->unit_list)}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    EXPECT_TRUE(dialogs->empty());
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(app->dep_cb->count(), 4);
}

TEST_F(MainWindow, DepartmentIsChosenOrTypedWithoutCompletion) {
    ASSERT_EQ(app->dep_cb->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(utf8(app->dep_cb->itemText(i)),
                  InventoryApp::department_options[static_cast<std::size_t>(i)]);
    }
    app->dep_cb->setFocus();
    // The combo box starts with no option chosen, so one Down lands on the first option.
    QTest::keyClick(app->dep_cb, Qt::Key_Down);  // the next entry, as the arrow list would give
    EXPECT_EQ(utf8(app->department_var.get()), "1. Văn phòng UBND và HĐND");
    app->dep_cb->setCurrentIndex(1);
    EXPECT_EQ(utf8(app->department_var.get()), "2. Phòng Kinh tế");

    app->dep_cb->clearEditText();
    // After each key the value is exactly the typed text. No completer fills in an option, and
    // Return adds no item.
    type_text(app->dep_cb->lineEdit(), "3");
    EXPECT_EQ(utf8(app->department_var.get()), "3");
    type_text(app->dep_cb->lineEdit(), ". Phòng Tư pháp");
    QTest::keyClick(app->dep_cb->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(utf8(app->department_var.get()), "3. Phòng Tư pháp");
    EXPECT_EQ(app->dep_cb->count(), 4);
}

TEST_F(MainWindow, LogFromAnotherThreadShowsEachTextInOrder) {
    // log is called from another thread and only posts its text to the window's thread. Nothing
    // shows until the event loop runs, and then the three texts apply in the order they were sent.
    std::thread([this] {
        app->log("một");
        app->log("hai");
        app->log("ba");
    }).join();
    EXPECT_EQ(utf8(app->status_var.get()), "Sẵn sàng.");  // posted, not yet run
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses, (std::vector<std::string>{"một", "hai", "ba"}));
    EXPECT_EQ(utf8(app->status_var.get()), "ba");
}

TEST_F(MainWindow, SetBusyDisablesOnlyTheButton) {
    // While busy, only the run button is disabled. Searching and clicking rows still change the
    // selection.
    app->set_busy(true);
    EXPECT_FALSE(app->run_button->isEnabled());
    type("ninh");
    EXPECT_EQ(rows(), find_units("ninh", SAMPLE));
    click_row(1);
    EXPECT_EQ(app->selected_unit, rows()[1]);
    app->set_busy(false);
    EXPECT_TRUE(app->run_button->isEnabled());
}

TEST_F(MainWindow, TheContextMenuOfTheFieldsIsVietnamese) {
    for (QLineEdit* field : {app->search_entry, app->dep_cb->lineEdit(), app->user_entry}) {
        // createStandardContextMenu hands back a new menu that the caller owns, hence the
        // unique_ptr.
        std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
        std::vector<std::string> texts;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            // The accelerator mark and the shortcut after the tab are Qt's own additions.
            texts.push_back(utf8(action->text().section(QLatin1Char('\t'), 0, 0).remove('&')));
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Hoàn tác", "Làm lại", "Cắt", "Sao chép", "Dán",
                                                    "Xóa", "Chọn tất cả"}));
    }
    // The text is selected so that Cut, Copy and Delete are enabled in the screenshot.
    app->search_entry->setText(q("Tân"));
    app->search_entry->selectAll();
    std::unique_ptr<QMenu> menu(app->search_entry->createStandardContextMenu());
    menu->popup(app->search_entry->mapToGlobal(QPoint(10, 10)));
    // Waits until the menu is on screen, so the grab shows it drawn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    save_screenshot(*menu, "context-menu-vietnamese");
    menu->close();
}

// A name cut off at the list's edge shows in full as a tooltip; one that fits shows none.
TEST_F(MainWindow, AUnitNameWiderThanTheListShowsAsATooltip) {
    const std::string long_name =
        "Xã Tân Bình (huyện Tân Biên) thuộc tỉnh Tây Ninh, một cái tên dài hơn danh sách nhiều, "
        "dài đến mức không dòng nào của danh sách chứa hết được";
    close();
    open(make_units({long_name, "Phường 1"}));
    show();
    // Sends the list's viewport the ToolTip help event that hovering at the row's centre would
    // produce. The result is wrapped in parentheses when no tooltip is visible, so "()" means none
    // shown and no text.
    const auto tooltip_at = [this](int row) {
        const QPoint at = row_centre(row);
        QHelpEvent help(QEvent::ToolTip, at, app->unit_list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(app->unit_list->viewport(), &help);
        QTest::qWait(20);  // the tooltip appears with an event of its own
        return QToolTip::isVisible() ? utf8(QToolTip::text()) : "(" + utf8(QToolTip::text()) + ")";
    };
    // Guards the test itself: the long name must really be wider than the viewport, or the last
    // check would not prove anything.
    ASSERT_GT(app->unit_list->fontMetrics().horizontalAdvance(q(long_name)),
              app->unit_list->viewport()->width());
    // The name that fits is checked first, while no tooltip has been shown yet.
    EXPECT_EQ(tooltip_at(row_of("Phường 1")), "()");
    EXPECT_EQ(tooltip_at(row_of(long_name)), long_name);
}

}  // namespace
}  // namespace inventory::test
