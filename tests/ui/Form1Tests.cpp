/*
 * These tests build the real Form1 through the fixture's create() and check its components, links,
 * layout, focus and first command. Making the form already tries to open its database, so the
 * recorder goes up before create(), and a test that wants data must copy the file in earlier
 * still. Tests of layout and focus also show and activate the window, since create() leaves it
 * hidden. The statistics test then drives the path from the button through the query to its result
 * fields.
 */
#include "Form1Fixture.h"
#include "forms/Unit1.h"
#include "ui/MessageBox.h"
#include "ui/TApplication.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace mzsf;

namespace {

TEST_F(Form1Fixture, WithoutTheDatabaseOneBoxAndTheWindowStillComes)
{
    MessageBoxRecorder boxes;
    create();
    ASSERT_TRUE(form);
    // A single box is expected for the missing file, although both the connection and the query
    // that depends on it stay closed.
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, TApplication::instance()->title());
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes()[0].text.contains(QLatin1String("mzsf.mdb")))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_FALSE(form->ADOConnection1->connected());
    EXPECT_FALSE(form->ADOQuery1->active());
    // The form exists but is hidden: creating it does not show it.
    EXPECT_FALSE(form->widget()->isVisible());
}

TEST_F(Form1Fixture, ComponentsInDefinitionOrderWithTheirSettingsAndLinks)
{
    MessageBoxRecorder boxes;
    create();
    QStringList names;
    for (TComponent *c : form->components())
        names.append(c->name());
    // The order is part of the check, so adding a component to the form or moving one in its
    // definition means changing this list.
    EXPECT_EQ(names, QStringList({"DBGrid1", "Button1", "Button2", "ADOConnection1", "ADOQuery1",
                                  "DataSource1", "frxReport1", "frxDBDataset1"}));
    EXPECT_EQ(form->caption(), QStringLiteral("Form1"));
    EXPECT_EQ(QRect(form->left(), form->top(), form->width(), form->height()),
              QRect(172, 114, 544, 375));
    EXPECT_EQ(form->Button1->caption(), QStringLiteral("统计"));
    EXPECT_EQ(form->Button2->caption(), QStringLiteral("打印"));
    EXPECT_EQ(form->Button1->owner(), form);
    EXPECT_EQ(form->DBGrid1->parentControl(), form);
    // The data path is checked link by link: grid to data source to query to connection. The
    // report's dataset takes the same query, so grid and report read the same rows.
    EXPECT_EQ(form->DBGrid1->dataSource(), form->DataSource1);
    EXPECT_EQ(form->DataSource1->dataSet(), form->ADOQuery1);
    EXPECT_EQ(form->ADOQuery1->connection(), form->ADOConnection1);
    EXPECT_EQ(form->frxDBDataset1->dataSet(), form->ADOQuery1);
    // An empty statement still holds one line, and each line ends in a line break; the statistics
    // test sees the same ending after its select.
    EXPECT_EQ(form->ADOQuery1->commandText(), QStringLiteral("\r\n"));
    // The report objects belong to the report component, not to the window.
    QStringList reportObjects;
    for (TComponent *c : form->frxReport1->components())
        reportObjects.append(c->name());
    EXPECT_EQ(reportObjects, QStringList({"Page1", "Header1", "MasterData1", "Memo1", "Memo2",
                                          "Footer1", "Memo4", "Memo3"}));
    EXPECT_EQ(form->frxDBDataset1->userName(), QStringLiteral("frxDBDataset1"));
    // The tab list holds the three windowed controls and leaves out the components that have no
    // place on screen.
    const QList<TControl *> tabs = form->tabList();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0], form->DBGrid1);
    EXPECT_EQ(tabs[1], form->Button1);
    EXPECT_EQ(tabs[2], form->Button2);
    // Handlers are stored as method names, so renaming a slot of the form breaks this check.
    EXPECT_EQ(form->Button1->onClick().method, QByteArray("Button1Click"));
    EXPECT_EQ(form->Button2->onClick().method, QByteArray("Button2Click"));
}

// At the resolution the window was laid out at, its font measures 13 as the designed face
// does, whatever the locale picks for fontconfig (ctest runs this under a Chinese, an
// English and a plain locale): nothing moves, no scroll bar, the grid's rows as designed.
TEST_F(Form1Fixture, AtTheDesignResolutionTheWindowIsAsDesignedInEveryLocale)
{
    // The rectangles below are design values for 96 pixels per inch; on another screen the form
    // scales its controls and they would not apply.
    if (TForm::screenPixelsPerInch() != 96)
        GTEST_SKIP() << "screen not at 96 pixels per inch";
    MessageBoxRecorder boxes;
    create();
    form->show();
    QApplication::setActiveWindow(form->widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    // Controls are scaled by measured height over designed height. With both at 13 the factor is
    // 1, so the positions must match exactly.
    EXPECT_EQ(form->textHeight(), 13);
    EXPECT_EQ(form->measuredTextHeight(), 13);
    // The viewport is the area left for controls; a control reaching past it would bring up a
    // scroll bar.
    const QRect client = form->scrollArea()->viewport()->rect();
    const struct {
        TControl *control;
        QRect designed;
    } cases[] = {{form->DBGrid1, {96, 176, 320, 120}},
                 {form->Button1, {360, 40, 75, 25}},
                 {form->Button2, {360, 80, 75, 25}}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.control->widget()->geometry(), c.designed) << c.control->name().toStdString();
        EXPECT_TRUE(client.contains(c.control->widget()->geometry()))
            << c.control->name().toStdString();
    }
    EXPECT_FALSE(form->scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->scrollArea()->verticalScrollBar()->isVisible());
    // Rows of the text height plus their gaps and grid line.
    EXPECT_EQ(form->DBGrid1->view()->verticalHeader()->defaultSectionSize(), 13 + 3 + 1);
}

TEST_F(Form1Fixture, FocusStartsInTheGrid)
{
    MessageBoxRecorder boxes;
    create();
    form->show();
    QApplication::setActiveWindow(form->widget());
    // Keyboard focus is given to the active window, so the test waits for activation before it
    // asks for the focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // The grid's outer widget may pass focus to the table view inside it, so either counts.
    EXPECT_TRUE(focus == form->DBGrid1->widget() || form->DBGrid1->widget()->isAncestorOf(focus));
}

TEST_F(Form1Fixture, StatisticsCommandWithTheSampleDatabase)
{
    // The copy must be there before create(), which opens the connection. Working on a copy also
    // keeps the sample file as it is.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_EXAMPLES_DIR "/mzsf.mdb"),
                            dir.filePath(QStringLiteral("mzsf.mdb"))));
    MessageBoxRecorder boxes;
    create();
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_TRUE(form->ADOConnection1->connected());
    form->Button1->button()->click();
    // The condition in the message avoids indexing an empty list; on a failure the box's own text
    // tells why the query did not run.
    EXPECT_TRUE(boxes.boxes().isEmpty())
        << (boxes.boxes().isEmpty() ? "" : boxes.boxes()[0].text.toStdString());
    ASSERT_TRUE(form->ADOQuery1->active());
    // One field is the grouping column and the other the sum. The sum has no alias in the
    // statement, so the field carries the generated name Expr1001.
    ASSERT_EQ(form->ADOQuery1->fieldCount(), 2);
    EXPECT_EQ(form->ADOQuery1->field(0)->fieldName(), QStringLiteral("项目类型"));
    EXPECT_EQ(form->ADOQuery1->field(1)->fieldName(), QStringLiteral("Expr1001"));
    // The click replaced the blank line seen after creation with this statement.
    EXPECT_EQ(form->ADOQuery1->commandText(),
              QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n"));
}

} // namespace
