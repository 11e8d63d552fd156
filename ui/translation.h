// Vietnamese for Qt's own texts in the window (context menus of text fields, dialog buttons).
#pragma once

class QCoreApplication;

namespace inventory {

// Installs the translation built into the program into `app`; returns false when it could
// not be loaded (the texts then stay as Qt has them).
bool install_translation(QCoreApplication& app);

}  // namespace inventory
