// The window of a dialog page over the preview's other windows.
#include "Fixtures.h"

#include "preview/DialogWindow.h"
#include "preview/ProgressWindow.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace mzsf;
using namespace mzsf::preview;
using namespace mzsf::reporting;

namespace {

// Counts the progress windows that come up.
struct ProgressWindowsShown : QObject {
    int count = 0;
    ProgressWindowsShown() { qApp->installEventFilter(this); }
    ~ProgressWindowsShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<ProgressWindow *>(o))
            ++count;
        return false;
    }
};

} // namespace

// The user may take long over a dialog; the short build after it shows no progress window.
TEST(DialogWindow, TheTimeAtTheDialogIsNotTheBuildsOwn)
{
    installPreview();
    fixtures::Window w;
    w.fill(3);
    QFile f(QStringLiteral(MZSF_FORMS_DIR "/dialog.fr3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    w.report->loadFromBytes(f.readAll());
    ProgressWindowsShown progress;
    int dialogs = 0;
    fixtures::ScopedHook<DialogShownHook> hook{setDialogShownHook, [&dialogs](QDialog &d) {
                                                   ++dialogs;
                                                   QTest::qWait(800);
                                                   d.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
                                               }};
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(progress.count, 0);
    EXPECT_GT(w.report->preparedReport().count(), 0);
}
