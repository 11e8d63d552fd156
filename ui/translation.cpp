// Loading the built-in translation of Qt's own texts.
#include "ui/translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace inventory {

bool install_translation(QCoreApplication& app) {
    // Qt ships no Vietnamese; the build compiles ui/translations/qt_vi.ts into the program.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/i18n/qt_vi.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace inventory
