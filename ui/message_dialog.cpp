// The window's message dialogs: a message box, or a scrolling text for a long message.
#include "ui/message_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace inventory {
namespace {

// The screen area a dialog of `parent` may take, less room for the window frame.
QRect usable_area(QWidget* parent) {
    QScreen* screen = parent != nullptr ? parent->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const int title_bar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return available.adjusted(0, 0, -16, -(title_bar + 16));
}

std::unique_ptr<QDialog> long_message_dialog(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& title, const QString& message,
                                             const QRect& area) {
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog.get());
    auto* row = new QHBoxLayout;
    column->addLayout(row, 1);

    // The icon as QMessageBox draws it.
    QMessageBox icons;
    icons.setIcon(icon);
    auto* icon_label = new QLabel;
    icon_label->setPixmap(icons.iconPixmap());
    row->addWidget(icon_label, 0, Qt::AlignTop);

    auto* text = new QPlainTextEdit(message);
    text->setObjectName(QStringLiteral("message_text"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    row->addWidget(text, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    column->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);

    // As wide as the text needs up to the area, and at most the area tall.
    const QFontMetrics metrics(text->font());
    const int wanted_width = metrics.horizontalAdvance(QLatin1Char('x')) * 100;
    const int wanted_height = metrics.lineSpacing() * 30;
    dialog->resize(std::min(area.width(), wanted_width), std::min(area.height(), wanted_height));
    dialog->setMaximumSize(area.size());
    return dialog;
}

}  // namespace

std::unique_ptr<QDialog> make_message_dialog(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& title, const QString& message) {
    auto box = std::make_unique<QMessageBox>(icon, title, message, QMessageBox::Ok, parent);
    // Messages carry server answers and error bodies: shown as text, never as markup.
    box->setTextFormat(Qt::PlainText);
    const QRect area = usable_area(parent);
    const QSize needed = box->sizeHint();
    if (needed.width() <= area.width() && needed.height() <= area.height()) return box;
    return long_message_dialog(parent, icon, title, message, area);
}

void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& message) {
    make_message_dialog(parent, icon, title, message)->exec();
}

}  // namespace inventory
