// mzsf-designer [--dataset NAME=SQL] [--variable NAME=VALUE] [FILE]: edits a report definition
// (123.fr3 in the current folder unless named) with the data of the folder's mzsf.mdb.
#include "Arguments.h"
#include "DesignerWindow.h"

#include "com/Com.h"
#include "db/TADOQuery.h"
#include "jet/JetProvider.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxReport.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Read before the window system is reached: usage and wrong arguments need no display.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    mzsf::designer::Arguments args;
    if (const QString bad = mzsf::designer::parseArguments(given, args); !bad.isEmpty()) {
        std::fprintf(stderr, "mzsf-designer: %s\n请用 --help 查看用法 / see --help\n", bad.toUtf8().constData());
        return 2;
    }
    if (args.help) {
        std::fputs(mzsf::designer::usage().toUtf8().constData(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mzsf-designer"));
    mzsf::ui::installChineseQtTranslation();
    mzsf::com::CoInitialize();
    mzsf::jet::registerJetProvider();
    mzsf::db::registerClasses();
    mzsf::reporting::registerClasses();
    mzsf::preview::installPreview();
    const QString file = args.file;
    int code = 0;
    {
        mzsf::designer::DesignerWindow window;
        if (!QFileInfo::exists(file)) {
            QMessageBox::critical(nullptr, QStringLiteral("报表设计"), QStringLiteral("找不到文件 %1").arg(file));
            return 1;
        }
        // The statements run once, before the file opens; a failed one is said and the
        // designer goes on without its rows.
        if (const QStringList failures = window.setBindings(args.datasets, args.variables); !failures.isEmpty())
            QMessageBox::warning(nullptr, QStringLiteral("报表设计"), failures.join(u'\n'));
        if (!window.openFile(file))
            return 1;
        window.show();
        code = app.exec();
    }
    mzsf::com::CoUninitialize();
    return code;
}
