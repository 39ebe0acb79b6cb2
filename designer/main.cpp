// mzsf-designer [--dataset NAME=SQL] [--variable NAME=VALUE] [FILE]: edits a report definition
// (123.fr3 in the current folder unless named) with the data of the folder's mzsf.mdb.
#include "Arguments.h"
#include "DesignerWindow.h"

#include "com/Com.h"
#include "db/TADOQuery.h"
#include "jet/JetProvider.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxReport.h"
#include "ui/MessageBox.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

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
        // The statements run once, before the file opens; a failed one is said and the
        // designer goes on without its rows.
        if (const QStringList failures = window.setBindings(args.datasets, args.variables); !failures.isEmpty())
            mzsf::showMessageBox({QStringLiteral("报表设计"), failures.join(u'\n'), QMessageBox::Warning});
        if (!QFileInfo::exists(file)) {
            // A folder without the report yet: a new one, saved under that name.
            window.newReport(file);
            window.statusBar()->showMessage(QStringLiteral("%1 还不存在: 新报表，保存时写到这里").arg(file));
        } else {
            // A file that cannot be read was said in a box; the designer goes on with an
            // empty report, and never saves over that file unasked.
            if (!window.openFile(file) && window.report()->pages().isEmpty())
                window.newReport();
        }
        window.show();
        code = app.exec();
    }
    mzsf::com::CoUninitialize();
    return code;
}
