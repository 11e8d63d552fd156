// The window's message dialogs, which never grow beyond the screen they open on.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

class QDialog;
class QWidget;

namespace inventory {

// A dialog with `title`, `icon`, `message` as plain text and one OK button. A message that
// fits the available screen area is a QMessageBox as usual; a longer one (a whole HTML error
// page from a server) is shown complete in a scrolling, selectable text area, in a dialog
// no larger than the available area, so that the OK button stays in reach and the text can
// be copied for IT support.
std::unique_ptr<QDialog> make_message_dialog(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& title, const QString& message);

// Shows the dialog of make_message_dialog and returns once the operator closed it.
void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& message);

}  // namespace inventory
