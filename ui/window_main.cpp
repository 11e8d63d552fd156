// Window mode: the application object, the native style where there is one, the window.
#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include "ui/inventory_app.h"
#include "ui/translation.h"
#include "ui/window_main.h"

namespace inventory {

void select_window_style() {
    // Only Windows has this style; elsewhere the default one stays.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("windowsvista"))) {
        QApplication::setStyle(style);
    }
}

int run_window(int argc, char** argv, const UnitList& units) {
    QApplication app(argc, argv);
    install_translation(app);
    select_window_style();
    QWidget root;
    InventoryApp window(&root, units);
    root.show();
    QApplication::exec();
    return 0;
}

}  // namespace inventory
