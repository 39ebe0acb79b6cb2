/*
 * Checks the window that reports rows read during a long statement and lets the user cancel it.
 * One test runs the form's statistics over a large table with the delay set to zero, cancels from
 * inside the running statement, then runs it again to the end. The other calls the progress object
 * directly, without a form or database.
 */
#include "Form1Fixture.h"
#include "forms/Unit1.h"
#include "jet/MdbWriter.h"
#include "ui/MessageBox.h"
#include "ui/StatementProgress.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mzsf;

namespace {

// i % 7 spreads the rows over seven types, so the grouped result has 7 records however many rows
// are read.
void writeBigTable(const QString &path, int rows)
{
    jet::MdbWriter w;
    w.addTable(QStringLiteral("tb_sf"), {jet::ColumnDef::text(QStringLiteral("项目类型"), 20),
                                         jet::ColumnDef::of(QStringLiteral("单项累计"), jet::ColumnType::Currency)});
    for (int i = 0; i < rows; ++i)
        w.addRow({Variant(QStringLiteral("类型%1").arg(i % 7)), Variant(Currency{10000})});
    w.save(path);
}

// Qt lists hidden top-level widgets too, hence the visibility check. Null means that no progress
// window is showing.
ui::StatementProgressWindow *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ui::StatementProgressWindow *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Sets the delay for one scope; the destructor installs the default again, even when an assertion
// leaves the test early.
struct ProgressDelay {
    explicit ProgressDelay(int ms) { ui::installStatementProgress(ms); }
    ~ProgressDelay() { ui::installStatementProgress(); }
};

TEST_F(Form1Fixture, CancellingALongStatisticsLeavesTheQueryClosedWithoutABox)
{
    // Well above the 16384 rows at which the first report is expected, so the cancel lands in the
    // middle of the reading.
    writeBigTable(dir.filePath(QStringLiteral("mzsf.mdb")), 70000);
    MessageBoxRecorder boxes;
    create();
    ProgressDelay immediately(0);

    // The window shows at the first report of rows read; the click lands while it shows.
    QString shownText;
    // click() below returns only when the statement has ended, so this callback has to run from
    // events handled during it. If no window is up by then, shownText stays empty and the check on
    // it fails.
    QTimer::singleShot(0, [&] {
        if (auto *w = shownWindow()) {
            shownText = w->findChild<QLabel *>(QStringLiteral("rowsLabel"))->text();
            w->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        }
    });
    form->Button1->button()->click();
    EXPECT_EQ(shownText, QStringLiteral("已读取 16384 行"));
    EXPECT_FALSE(form->ADOQuery1->active());
    EXPECT_EQ(form->ADOQuery1->fieldCount(), 0);
    EXPECT_TRUE(boxes.boxes().isEmpty()) << boxes.boxes().value(0).text.toStdString();
    EXPECT_EQ(shownWindow(), nullptr);

    // The next press runs to the end, and the window goes with the statement.
    form->Button1->button()->click();
    ASSERT_TRUE(form->ADOQuery1->active());
    EXPECT_EQ(form->ADOQuery1->recordCount(), 7);
    EXPECT_EQ(shownWindow(), nullptr);
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST(StatementProgressWindow, AppearsOnlyAfterTheDelay)
{
    // One minute cannot pass before the next line, so the rows are accepted and no window is made.
    // A true result means the reading goes on.
    ui::WindowStatementProgress late(60000);
    EXPECT_TRUE(late.rowsRead(16384));
    EXPECT_EQ(late.window(), nullptr);

    ui::WindowStatementProgress soon(0);
    EXPECT_TRUE(soon.rowsRead(16384));
    ASSERT_NE(soon.window(), nullptr);
    EXPECT_TRUE(soon.window()->isVisible());
    // Rejecting does not interrupt anything by itself; the next rowsRead() answers false, which is
    // the signal to stop.
    soon.window()->reject(); // Esc or the close button
    EXPECT_FALSE(soon.rowsRead(32768));
}

} // namespace
