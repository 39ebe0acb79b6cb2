/*
 * Adds Qt's own Chinese texts to the application, loading them at most once.
 */
#include "preview/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mzsf::preview {

bool installChineseQtTranslation()
{
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    // Set only after a successful load, so a later call can try again.
    translator = t;
    return true;
}

} // namespace mzsf::preview
