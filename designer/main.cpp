// mzsf-designer [FILE]: edits a report definition (123.fr3 in the current folder unless named)
// with the data of the folder's mzsf.mdb.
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mzsf-designer"));
    // QApplication has already taken out the options it handles itself; mid(1) then drops the
    // program name.
    const QStringList args = QApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs("用法: mzsf-designer [文件]\n"
                   "Usage: mzsf-designer [FILE]\n"
                   "编辑报表定义 (默认是当前文件夹的 123.fr3)，数据取自当前文件夹的 mzsf.mdb。\n"
                   "Edits a report definition (123.fr3 in the current folder by default) with the data\n"
                   "of the mzsf.mdb in the current folder.\n",
                   stdout);
        return 0;
    }
    mzsf::ui::installChineseQtTranslation();
    mzsf::com::CoInitialize();
    // Registration comes before any file is opened, because ClassRegistry::create returns null for
    // a class it has not been told about.
    mzsf::jet::registerJetProvider();
    mzsf::db::registerClasses();
    mzsf::reporting::registerClasses();
    mzsf::preview::installPreview();
    // Only the first argument counts; further ones are ignored.
    const QString file = args.isEmpty() ? QStringLiteral("123.fr3") : args.first();
    int code = 0;
    {
        // The inner block destroys the window before CoUninitialize below, so what it holds is
        // released while COM is still initialised.
        mzsf::designer::DesignerWindow window;
        if (!QFileInfo::exists(file)) {
            QMessageBox::critical(nullptr, QStringLiteral("报表设计"), QStringLiteral("找不到文件 %1").arg(file));
            return 1;
        }
        // A missing file gets its message above; when openFile returns false the program ends with
        // code 1 and shows nothing more here.
        if (!window.openFile(file))
            return 1;
        window.show();
        code = app.exec();
    }
    mzsf::com::CoUninitialize();
    return code;
}
