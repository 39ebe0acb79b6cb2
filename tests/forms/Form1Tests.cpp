/*
 * Builds the program's window through the fixture and compares it with its definition: component
 * order, links, stored settings, layout, first focus and the statistics command. Each test sets up
 * a message box recorder before create(), because building the window tries to open the database
 * at once and reports a failure in a box. Only the last test puts a database into the folder
 * beforehand; the others run against a window whose connection has failed, which is enough for
 * settings and layout. Tests that look at geometry or focus must also show the window and wait
 * until it is active.
 */
#include "Form1Fixture.h"
#include "forms/Unit1.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"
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

#include <utility>

using namespace mzsf;

namespace {

// A failed connection must not keep the window from being built: it is reported in one critical
// box that names the file, and connection and query stay closed.
TEST_F(Form1Fixture, WithoutTheDatabaseOneBoxAndTheWindowStillComes)
{
    MessageBoxRecorder boxes;
    create();
    ASSERT_TRUE(form);
    // Stops the test here if there is no box, since the lines below read the first one.
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, TApplication::instance()->title());
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes()[0].text.contains(QLatin1String("mzsf.mdb"))) << boxes.boxes()[0].text.toStdString();
    EXPECT_FALSE(form->ADOConnection1->connected());
    EXPECT_FALSE(form->ADOQuery1->active());
    // create() builds the window without showing it; a test that needs it on screen calls show()
    // itself.
    EXPECT_FALSE(form->widget()->isVisible());
}

TEST_F(Form1Fixture, ComponentsInDefinitionOrderWithTheirSettingsAndLinks)
{
    MessageBoxRecorder boxes;
    create();
    QStringList names;
    for (TComponent *c : form->components())
        names.append(c->name());
    // Only what the window owns directly, in the order of the definition. Adding, removing or
    // moving a component there changes this list.
    EXPECT_EQ(names, QStringList({"DBGrid1", "Button1", "Button2", "ADOConnection1", "ADOQuery1", "DataSource1",
                                  "frxReport1", "frxDBDataset1"}));
    EXPECT_EQ(form->caption(), QStringLiteral("Form1"));
    EXPECT_EQ(QRect(form->left(), form->top(), form->width(), form->height()), QRect(172, 114, 544, 375));
    EXPECT_EQ(form->Button1->caption(), QStringLiteral("统计"));
    EXPECT_EQ(form->Button2->caption(), QStringLiteral("打印"));
    EXPECT_EQ(form->Button1->owner(), form);
    EXPECT_EQ(form->DBGrid1->parentControl(), form);
    // DBGrid1 comes before DataSource1 in the definition, so this link points forward. It can be
    // set only once the later component exists, and the same goes for any reader that resolves
    // names too early.
    EXPECT_EQ(form->DBGrid1->dataSource(), form->DataSource1);
    EXPECT_EQ(form->DataSource1->dataSet(), form->ADOQuery1);
    EXPECT_EQ(form->ADOQuery1->connection(), form->ADOConnection1);
    EXPECT_EQ(form->frxDBDataset1->dataSet(), form->ADOQuery1);
    // The definition holds just an empty line, which reads back as a bare line end. The statement
    // itself arrives with the click on Button1.
    EXPECT_EQ(form->ADOQuery1->commandText(), QStringLiteral("\r\n"));
    // The report objects belong to the report component, not to the window.
    QStringList reportObjects;
    for (TComponent *c : form->frxReport1->components())
        reportObjects.append(c->name());
    // The list is flat: page, bands and memos all have the report as their owner, although the
    // memos are drawn inside bands. Memo4 stands before Memo3, so the order follows the definition
    // and not the names.
    EXPECT_EQ(reportObjects,
              QStringList({"Page1", "Header1", "MasterData1", "Memo1", "Memo2", "Footer1", "Memo4", "Memo3"}));
    EXPECT_EQ(form->frxDBDataset1->userName(), QStringLiteral("frxDBDataset1"));
    const QList<TControl *> tabs = form->tabList();
    // Checked before the list is indexed. The components without a visible control, such as the
    // connection and the report, have no place in the tab order.
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0], form->DBGrid1);
    EXPECT_EQ(tabs[1], form->Button1);
    EXPECT_EQ(tabs[2], form->Button2);
    // Events are held by method name, so renaming a handler without changing the definition shows
    // up here.
    EXPECT_EQ(form->Button1->onClick().method, QByteArray("Button1Click"));
    EXPECT_EQ(form->Button2->onClick().method, QByteArray("Button2Click"));
}

// The settings stored in the shipped window definition, read back from the window the
// program builds: a slip in forms/Unit1.dfm shows here, not only in the printout.
TEST_F(Form1Fixture, StoredSettingsOfTheShippedDefinition)
{
    using namespace mzsf::reporting;
    MessageBoxRecorder boxes;
    create();
    ASSERT_TRUE(form);
    TfrxReport *report = form->frxReport1;
    // The lambda returns a value, so it can't use ASSERT. It records a failure with the missing
    // name and returns null, which qobject_cast passes on as null.
    auto find = [&](const char *name) {
        TComponent *c = report->findComponent(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    };
    auto *page = qobject_cast<TfrxReportPage *>(find("Page1"));
    auto *header = qobject_cast<TfrxComponent *>(find("Header1"));
    auto *master = qobject_cast<TfrxMasterData *>(find("MasterData1"));
    auto *footer = qobject_cast<TfrxComponent *>(find("Footer1"));
    auto *memo1 = qobject_cast<TfrxMemoView *>(find("Memo1"));
    auto *memo2 = qobject_cast<TfrxMemoView *>(find("Memo2"));
    auto *memo3 = qobject_cast<TfrxMemoView *>(find("Memo3"));
    auto *memo4 = qobject_cast<TfrxMemoView *>(find("Memo4"));
    // The one stop for all lookups: a missing object or one of the wrong class gives null here,
    // before anything is read through these pointers.
    ASSERT_TRUE(page && header && master && footer && memo1 && memo2 && memo3 && memo4);
    TfrxDataSet *dataset = form->frxDBDataset1;
    const auto buttons = TfrxPreviewOptions::pbPrint | TfrxPreviewOptions::pbLoad | TfrxPreviewOptions::pbSave |
                         TfrxPreviewOptions::pbExport | TfrxPreviewOptions::pbZoom | TfrxPreviewOptions::pbFind |
                         TfrxPreviewOptions::pbOutline | TfrxPreviewOptions::pbPageSetup | TfrxPreviewOptions::pbTools |
                         TfrxPreviewOptions::pbEdit | TfrxPreviewOptions::pbNavigator;
    // Both sides are held as QVariant so that one loop can compare settings of many types. Enums
    // and flags are cast to int and object links to QObject pointers, so that both sides carry the
    // same type.
    const struct {
        const char *setting;
        QVariant stored, expected;
    } cases[] = {
        {"ADOConnection1.ConnectionString", form->ADOConnection1->connectionString(),
         QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=mzsf.mdb;Persist Security Info=False")},
        {"ADOConnection1.LoginPrompt", form->ADOConnection1->loginPrompt(), false},
        {"ADOConnection1.Mode", int(form->ADOConnection1->mode()), int(Ado::cmShareDenyNone)},
        {"ADOConnection1.Provider", form->ADOConnection1->provider(), QStringLiteral("Microsoft.Jet.OLEDB.4.0")},
        {"frxReport1.DataSet", QVariant::fromValue<QObject *>(report->dataSet()),
         QVariant::fromValue<QObject *>(dataset)},
        {"frxReport1.DataSetName", report->dataSetName(), QStringLiteral("frxDBDataset1")},
        {"frxReport1.DotMatrixReport", report->dotMatrixReport(), false},
        {"frxReport1.EngineOptions.MaxMemSize", report->engineOptions()->maxMemSize(), 10000000},
        {"frxReport1.IniFile", report->iniFile(), QStringLiteral("\\Software\\Reports")},
        {"frxReport1.PreviewOptions.Buttons", int(report->previewOptions()->buttons()), int(buttons)},
        {"frxReport1.PreviewOptions.Zoom", report->previewOptions()->zoom(), 1.0},
        {"frxReport1.PrintOptions.Printer", report->printOptions()->printer(), QStringLiteral("预设")},
        {"frxReport1.ReportOptions.CreateDate", report->reportOptions()->createDate(), 38531.8169814583},
        {"frxReport1.ReportOptions.LastChange", report->reportOptions()->lastChange(), 38531.83425248843},
        {"frxReport1.ScriptLanguage", report->scriptLanguage(), QStringLiteral("PascalScript")},
        {"frxReport1.ScriptText", report->scriptText()->strings(), QStringList({"begin", "", "end."})},
        {"frxReport1.Datasets", report->datasets()->count(), 1},
        {"frxReport1.Variables", report->variables()->count(), 0},
        {"Page1.PaperWidth", page->paperWidth(), 210.0},
        {"Page1.PaperHeight", page->paperHeight(), 297.0},
        {"Page1.PaperSize", page->paperSize(), 9},
        {"Page1.LeftMargin", page->leftMargin(), 10.0},
        {"Page1.RightMargin", page->rightMargin(), 10.0},
        {"Page1.TopMargin", page->topMargin(), 10.0},
        {"Page1.BottomMargin", page->bottomMargin(), 10.0},
        {"Header1", QRectF(header->left(), header->top(), header->width(), header->height()),
         QRectF(0, 18.89765, 718.1107, 22.67718)},
        {"MasterData1", QRectF(master->left(), master->top(), master->width(), master->height()),
         QRectF(0, 64.25201, 718.1107, 34.01577)},
        {"MasterData1.DataSet", QVariant::fromValue<QObject *>(master->dataSet()),
         QVariant::fromValue<QObject *>(dataset)},
        {"MasterData1.DataSetName", master->dataSetName(), QStringLiteral("frxDBDataset1")},
        {"MasterData1.RowCount", master->rowCount(), 0},
        {"Footer1", QRectF(footer->left(), footer->top(), footer->width(), footer->height()),
         QRectF(0, 120.94496, 718.1107, 22.67718)},
        {"Memo1", QRectF(memo1->left(), memo1->top(), memo1->width(), memo1->height()),
         QRectF(18.89765, 11.33859, 94.48825, 18.89765)},
        {"Memo1.DataField", memo1->dataField(), QStringLiteral("项目类型")},
        {"Memo1.DataSet", QVariant::fromValue<QObject *>(memo1->dataSet()), QVariant::fromValue<QObject *>(dataset)},
        {"Memo1.DataSetName", memo1->dataSetName(), QStringLiteral("frxDBDataset1")},
        {"Memo1.Memo", memo1->memo()->text(), QStringLiteral("[frxDBDataset1.\"项目类型\"]")},
        {"Memo2", QRectF(memo2->left(), memo2->top(), memo2->width(), memo2->height()),
         QRectF(120.94496, 11.33859, 94.48825, 18.89765)},
        {"Memo2.Memo", memo2->memo()->text(), QStringLiteral("[frxDBDataset1.\"Expr1001\"]")},
        {"Memo3", QRectF(memo3->left(), memo3->top(), memo3->width(), memo3->height()),
         QRectF(132.28355, 15.11812, 94.48825, 18.89765)},
        {"Memo3.Memo", memo3->memo()->text(), QStringLiteral("报表标题")},
        {"Memo4", QRectF(memo4->left(), memo4->top(), memo4->width(), memo4->height()),
         QRectF(128.50402, 0, 94.48825, 18.89765)},
        {"Memo4.Memo", memo4->memo()->text(), QStringLiteral("报表结尾")},
        {"frxDBDataset1.UserName", dataset->userName(), QStringLiteral("frxDBDataset1")},
        {"frxDBDataset1.DataSet", QVariant::fromValue<QObject *>(form->frxDBDataset1->dataSet()),
         QVariant::fromValue<QObject *>(form->ADOQuery1)},
    };
    for (const auto &c : cases) {
        // The type of the expected value picks the comparison. Paper width is written 210.0 and
        // gets the tolerance, while paper size is written 9 and must match exactly; a fractional
        // setting entered as a whole number would lose its tolerance.
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(c.stored.toDouble(), c.expected.toDouble(), 1e-9) << c.setting;
        else if (c.expected.typeId() == QMetaType::QRectF) {
            // A rectangle is split into left, top, width and height so that each gets the same
            // tolerance as a single number. The message names the setting; the two values printed
            // with it show which side is off.
            const QRectF a = c.stored.toRectF(), b = c.expected.toRectF();
            for (const auto &[x, y] : {std::pair(a.left(), b.left()), std::pair(a.top(), b.top()),
                                       std::pair(a.width(), b.width()), std::pair(a.height(), b.height())})
                EXPECT_NEAR(x, y, 1e-9) << c.setting;
        } else
            EXPECT_EQ(c.stored, c.expected) << c.setting << ": " << c.stored.toString().toStdString();
    }
}

// At the resolution the window was laid out at, its font measures 13 as the designed face
// does, whatever the locale picks for fontconfig (ctest runs this under a Chinese, an
// English and a plain locale): nothing moves, no scroll bar, the grid's rows as designed.
TEST_F(Form1Fixture, AtTheDesignResolutionTheWindowIsAsDesignedInEveryLocale)
{
    // The expected sizes are pixels at 96 per inch. On any other screen they don't apply, so the
    // test is skipped, not failed.
    if (TForm::screenPixelsPerInch() != 96)
        GTEST_SKIP() << "screen not at 96 pixels per inch";
    MessageBoxRecorder boxes;
    create();
    // The window has to be on screen for the scroll bar checks: isVisible() is false for
    // everything inside a hidden window, and they would pass without showing anything.
    form->show();
    QApplication::setActiveWindow(form->widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    // The height stored with the design and the height measured from the font found on this
    // machine. With 13 against 13 the layout keeps its designed size.
    EXPECT_EQ(form->textHeight(), 13);
    EXPECT_EQ(form->measuredTextHeight(), 13);
    // The visible area inside the frame and any scroll bars. The controls reach furthest right
    // with the buttons, 360 + 75 = 435, and furthest down with the grid, 176 + 120 = 296, and must
    // still fit.
    const QRect client = form->scrollArea()->viewport()->rect();
    const struct {
        TControl *control;
        QRect designed;
    } cases[] = {
        {form->DBGrid1, {96, 176, 320, 120}}, {form->Button1, {360, 40, 75, 25}}, {form->Button2, {360, 80, 75, 25}}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.control->widget()->geometry(), c.designed) << c.control->name().toStdString();
        EXPECT_TRUE(client.contains(c.control->widget()->geometry())) << c.control->name().toStdString();
    }
    EXPECT_FALSE(form->scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->scrollArea()->verticalScrollBar()->isVisible());
    // Rows of the text height plus their gaps and grid line.
    EXPECT_EQ(form->DBGrid1->view()->verticalHeader()->defaultSectionSize(), 13 + 3 + 1);
}

// The grid comes first in the tab order, so it has the focus when the window opens, even though it
// has no data to show.
TEST_F(Form1Fixture, FocusStartsInTheGrid)
{
    MessageBoxRecorder boxes;
    create();
    form->show();
    QApplication::setActiveWindow(form->widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // The focus may sit on the grid's own widget or on a child inside it, such as its table view;
    // both count.
    EXPECT_TRUE(focus == form->DBGrid1->widget() || form->DBGrid1->widget()->isAncestorOf(focus));
}

TEST_F(Form1Fixture, StatisticsCommandWithTheSampleDatabase)
{
    // Copied before create(), which connects at once. QFile::copy doesn't overwrite, so it also
    // fails if the folder already holds a database.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_EXAMPLES_DIR "/mzsf.mdb"), dir.filePath(QStringLiteral("mzsf.mdb"))));
    MessageBoxRecorder boxes;
    create();
    // No box means the connection opened while the window was being built; the click below depends
    // on that.
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_TRUE(form->ADOConnection1->connected());
    form->Button1->button()->click();
    EXPECT_TRUE(boxes.boxes().isEmpty()) << (boxes.boxes().isEmpty() ? "" : boxes.boxes()[0].text.toStdString());
    ASSERT_TRUE(form->ADOQuery1->active());
    ASSERT_EQ(form->ADOQuery1->fieldCount(), 2);
    EXPECT_EQ(form->ADOQuery1->field(0)->fieldName(), QStringLiteral("项目类型"));
    // The sum has no alias in the statement, so the engine names the column. Memo2 of the report
    // refers to Expr1001 by that name; an alias added to the statement would leave the memo
    // without its field.
    EXPECT_EQ(form->ADOQuery1->field(1)->fieldName(), QStringLiteral("Expr1001"));
    EXPECT_EQ(form->ADOQuery1->commandText(),
              QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n"));
}

} // namespace
