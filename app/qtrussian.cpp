/*
 * Keeps Qt's Russian texts installed for as long as the object lives; the application object has
 * to exist first, and a translation that failed to load is neither installed nor removed.
 */
#include "app/qtrussian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace app {

TQtRussian::TQtRussian()
    : loaded_(translator_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                               QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    if (loaded_)
        QCoreApplication::installTranslator(&translator_);
}

TQtRussian::~TQtRussian() {
    if (loaded_)
        QCoreApplication::removeTranslator(&translator_);
}

} // namespace app
