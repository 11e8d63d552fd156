// The window and its dialogs on the screen the test is started with (a laptop screen, scaled):
// nothing runs off the available area, and what the operator needs stays in reach.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "common/error.h"
#include "ui/message_dialog.h"
#include "ui_test_support.h"

namespace inventory::test {
namespace {

// The screen's size and scaling as a file name: "1366x768-150".
std::string screen_name() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen->devicePixelRatio();
    const auto pixels = [scale](int logical) { return std::to_string(static_cast<int>(logical * scale)); };
    return pixels(screen->geometry().width()) + "x" + pixels(screen->geometry().height()) + "-" +
           std::to_string(qRound(screen->devicePixelRatio() * 100));
}

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// An error page as a server may send it, 80 lines long.
QString html_page() {
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n<body>\n");
    for (int i = 1; i <= 76; ++i) {
        page += QStringLiteral("<p>Dòng %1: lỗi nội bộ của máy chủ, chi tiết để bộ phận CNTT xem.</p>\n").arg(i);
    }
    page += QStringLiteral("</body></html>");
    return page;
}

class Screen : public WindowTest {};

TEST_F(Screen, ALongMessageScrollsInADialogThatFitsTheScreen) {
    const QString message = q("Server trả lỗi HTTP 500: ") + html_page();
    ASSERT_EQ(message.count('\n'), 79);
    QWidget parent;
    parent.show();
    auto dialog = make_message_dialog(&parent, QMessageBox::Critical, q("Lỗi"), message);
    EXPECT_EQ(qobject_cast<QMessageBox*>(dialog.get()), nullptr) << "too long for a message box";
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_TRUE(available().contains(dialog->frameGeometry()))
        << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
    EXPECT_EQ(utf8(dialog->windowTitle()), "Lỗi");

    auto* text = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), message) << "complete, as text, not as markup";
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QList<QAbstractButton*> buttons = dialog->findChild<QDialogButtonBox*>()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(utf8(buttons.front()->text()), "Đồng ý");
    EXPECT_TRUE(available().contains(
        QRect(buttons.front()->mapToGlobal(QPoint(0, 0)), buttons.front()->size())));
    save_screenshot(*dialog, "dialog-long-message-" + screen_name());
    buttons.front()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // A short message is a message box as before.
    auto short_one = make_message_dialog(&parent, QMessageBox::Information, q("Hoàn tất"),
                                         q("Đã gửi dữ liệu thành công.\nMã bản ghi: 7"));
    auto* box = qobject_cast<QMessageBox*>(short_one.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

TEST_F(Screen, TheWindowOpensWithinTheScreenAndItsButtonIsReachable) {
    RunServices services;
    services.collect = [](const LogFn&) -> json::Value { throw Error("thử"); };
    open(make_units({"Xã Tân Bình (huyện Tân Biên)", "Phường 1"}), services);
    show();
    const QRect area = available();
    EXPECT_LE(root->frameGeometry().width(), area.width());
    EXPECT_LE(root->frameGeometry().height(), area.height());
    // The operator scrolls to the button, the status line and the note.
    for (QWidget* needed : {static_cast<QWidget*>(app->run_button),
                            static_cast<QWidget*>(app->status_label),
                            static_cast<QWidget*>(app->note)}) {
        app->scroll_area->ensureWidgetVisible(needed, 0, 0);
        const QRect shown(needed->mapTo(root.get(), QPoint(0, 0)), needed->size());
        EXPECT_TRUE(root->rect().intersects(shown)) << needed->metaObject()->className();
    }
    app->scroll_area->ensureWidgetVisible(app->run_button);
    const QRect button(app->run_button->mapTo(root.get(), QPoint(0, 0)), app->run_button->size());
    EXPECT_TRUE(root->rect().contains(button));
    // Nothing is cut at the right: the content keeps its width beside the vertical scroll bar.
    EXPECT_EQ(app->scroll_area->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(app->scroll_area->viewport()->width(), app->scroll_area->widget()->minimumSizeHint().width());
    // The list keeps its ten rows.
    EXPECT_EQ(app->unit_list->height() - 2 * app->unit_list->frameWidth(),
              10 * app->unit_list->sizeHintForRow(0));
    save_screenshot(*root, "window-" + screen_name());
    QTest::mouseClick(app->run_button, Qt::LeftButton);
    wait_for_run_end();
    ASSERT_EQ(dialogs->size(), 1u) << "the click reached the button";
    EXPECT_EQ(dialogs->front().message, "thử");
}

}  // namespace
}  // namespace inventory::test
