/*
 * Drives the grid over a small in-memory dataset and checks both directions: what the dataset's
 * state and cursor make the grid show, and what keys, clicks and typing in the grid do to the
 * dataset. The fixture links dataset, source and grid while the dataset is still closed; a test
 * first adjusts columns and rows and then calls open(), which makes the grid build its layout.
 * Errors that would be shown to the user are collected in a list, and confirmation boxes are
 * answered by a recorder. One test builds the same objects from definition text instead.
 */
#include "../db/DataTestSupport.h"
#include "ui/MessageBox.h"
#include "ui/TDBGrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace mzsf;
using namespace testdata;
using db::ColumnDesc;
using db::FieldType;

namespace {

class GridTest : public ::testing::Test {
protected:
    // Leaves the dataset closed on purpose, so that a test can still change columns, rows or
    // rights before open().
    void SetUp() override
    {
        source.setDataSet(&ds);
        grid.setDataSource(&source);
        // Shown so that cells have real positions and the view takes key presses and clicks.
        grid.view()->show();
        ds.columns = {col(QStringLiteral("项目类型"), FieldType::String, 20),
                      col(QStringLiteral("Expr1001"), FieldType::Currency, 0, 19)};
        // Currency counts ten-thousandths, so row i holds i and a half: row 2 gets 25000 and shows
        // as 2.5.
        for (int i = 0; i < 30; ++i)
            ds.rows.push_back({Variant(QStringLiteral("类型%1").arg(i)), Variant(Currency{i * 10000 + 5000})});
        collectShownErrors(shown);
    }
    // The handler writes into this fixture's list, so it must be removed before the fixture goes
    // away.
    void TearDown() override { setExceptionHandler(nullptr); }

    // Measured with the grid's own font, so the expected widths hold whatever font the machine
    // provides.
    int digitWidth() const { return QFontMetrics(fontToQFont(*grid.font())).horizontalAdvance(QLatin1Char('0')); }
    // The text width in the title font plus the 4 pixels of padding that data columns get too.
    int titleWidth(const QString &t) const
    {
        return QFontMetrics(fontToQFont(*grid.titleFont())).horizontalAdvance(t) + 4;
    }
    // The point is in the coordinates of the viewport, so clicks must be sent to viewport() and
    // not to the view.
    QPoint cellCenter(int row, int column) const
    {
        return grid.view()->visualRect(grid.view()->model()->index(row, column)).center();
    }

    // Members are destroyed in reverse order: the grid goes before the source it points to, and
    // the source before the dataset.
    TMemoryDataSet ds;
    TDataSource source;
    TDBGrid grid;
    QStringList shown;
};

// A closed grid is not an empty one: it keeps one blank column of default width and one blank row,
// with both headers in place but no row marked as current.
void expectClosedLayout(const TDBGrid &grid)
{
    EXPECT_EQ(grid.columnCount(), 1);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.view()->model()->columnCount(), 1);
    EXPECT_EQ(grid.view()->model()->rowCount(), 1);
    EXPECT_EQ(grid.columnTitle(0), QString());
    EXPECT_EQ(grid.view()->model()->headerData(0, Qt::Horizontal).toString(), QString());
    EXPECT_EQ(grid.cellText(0, 0), QString());
    EXPECT_EQ(grid.columnField(0), nullptr);
    EXPECT_EQ(grid.columnWidth(0), TDBGrid::DefaultColumnWidth);
    EXPECT_EQ(grid.indicatorRow(), -1);
    EXPECT_FALSE(grid.view()->horizontalHeader()->isHidden());
    EXPECT_FALSE(grid.view()->verticalHeader()->isHidden());
    EXPECT_FALSE(grid.canEditCell(0, 0));
}

// A grid looks the same whether its source has a closed dataset or it has no source at all.
TEST_F(GridTest, ClosedLayoutWithAndWithoutSource)
{
    expectClosedLayout(grid);
    TDBGrid bare;
    expectClosedLayout(bare);
    EXPECT_EQ(bare.options(), TDBGrid::defaultOptions());
}

TEST_F(GridTest, OpenLayoutTitlesWidthsAlignment)
{
    ds.open();
    ASSERT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.rowCount(), 30);
    EXPECT_EQ(grid.view()->model()->rowCount(), 30);
    EXPECT_EQ(grid.view()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("项目类型"));
    EXPECT_EQ(grid.view()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Expr1001"));
    EXPECT_EQ(grid.cellText(2, 0), QStringLiteral("类型2"));
    EXPECT_EQ(grid.view()->model()->index(2, 1).data().toString(), QStringLiteral("2.5"));
    // Text: its declared size; currency: precision + 1.
    EXPECT_EQ(grid.columnWidth(0), std::max(20 * digitWidth() + 4, titleWidth(QStringLiteral("项目类型"))));
    // Precision 19 plus 1 gives 20 digits, the same as the text column's declared 20. The title
    // wins if it is wider, which depends on the font, hence the maximum.
    EXPECT_EQ(grid.columnWidth(1), std::max(20 * digitWidth() + 4, titleWidth(QStringLiteral("Expr1001"))));
    // The alignment also carries vertical bits; the mask keeps only the horizontal part for the
    // comparison.
    EXPECT_EQ(grid.cellAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(grid.cellAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(grid.indicatorRow(), 0);
    EXPECT_EQ(grid.currentRow(), 0);

    ds.close();
    // Closing must drop titles, rows and the indicator again, not leave the last result standing.
    expectClosedLayout(grid);
}

TEST_F(GridTest, ColumnNeverNarrowerThanItsTitle)
{
    ds.columns = {col(QStringLiteral("A fairly long title for a small number"), FieldType::SmallInt),
                  col(QStringLiteral("n"), FieldType::Integer), col(QStringLiteral("d"), FieldType::Decimal, 0, 12)};
    ds.rows = {{Variant(1), Variant(2), Variant(Decimal{15, 1})}};
    ds.open();
    const QString longTitle = grid.columnTitle(0);
    // Makes sure the title really is wider than ten digits in this font; otherwise the next check
    // would not tell the two rules apart.
    ASSERT_GT(titleWidth(longTitle), 10 * digitWidth() + 4);
    EXPECT_EQ(grid.columnWidth(0), titleWidth(longTitle));
    EXPECT_EQ(grid.columnWidth(1), 10 * digitWidth() + 4);
    // Declared precision 12, plus 1, gives 13 digits and the 4 pixels of padding.
    EXPECT_EQ(grid.columnWidth(2), 13 * digitWidth() + 4);
    // The value is 15 with one decimal place, hence 1.5.
    EXPECT_EQ(grid.cellText(0, 2), QStringLiteral("1.5"));
}

TEST_F(GridTest, EmptyResultShowsTitlesAndOneEmptyRow)
{
    ds.rows.clear();
    ds.open();
    EXPECT_EQ(grid.columnCount(), 2);
    // One row stays although there are no records, and its cells read as blank. Code that takes
    // rowCount() for the number of records would be off by one here.
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.columnTitle(1), QStringLiteral("Expr1001"));
    EXPECT_EQ(grid.cellText(0, 0), QString());
    EXPECT_EQ(grid.cellText(0, 1), QString());
}

TEST_F(GridTest, CursorAndGridMoveTogether)
{
    // Record numbers count from 1 and grid rows from 0: two steps from the first record give
    // record 3 and row 2. Down then leads to 4, and two times Up to 2.
    ds.open();
    ds.next();
    ds.next();
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.indicatorRow(), 2);

    QTest::keyClick(grid.view(), Qt::Key_Down);
    EXPECT_EQ(ds.recNo(), 4);
    QTest::keyClick(grid.view(), Qt::Key_Up);
    QTest::keyClick(grid.view(), Qt::Key_Up);
    EXPECT_EQ(ds.recNo(), 2);
    // Clicking row 4 makes record 5 current, and the click also sets the column.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cellCenter(4, 1));
    EXPECT_EQ(ds.recNo(), 5);
    EXPECT_EQ(grid.currentColumn(), 1);
    QTest::keyClick(grid.view(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(ds.recNo(), 30);
    // A report walking the rows moves the grid's current row.
    for (ds.first(); !ds.eof(); ds.next())
        EXPECT_EQ(grid.currentRow(), ds.recNo() - 1);
    // Stepping past the last record sets eof but leaves the cursor on it, so the grid stays on row
    // 29 of 30.
    EXPECT_EQ(grid.currentRow(), 29);
}

// Tab moves from cell to cell, but a keyboard user must still get out of an open grid to
// the buttons: Tab past the last cell, Shift+Tab before the first, Ctrl+Tab from anywhere.
TEST_F(GridTest, TabLeavesTheGridAfterItsLastCell)
{
    // Two rows by two columns: small enough that the first and the last cell are both one case
    // away.
    ds.rows.resize(2);
    ds.open();
    QWidget window;
    auto *before = new QPushButton(QStringLiteral("before"), &window);
    grid.view()->setParent(&window);
    auto *after = new QPushButton(QStringLiteral("after"), &window);
    QWidget::setTabOrder(before, grid.view());
    QWidget::setTabOrder(grid.view(), after);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Tab from 0,1 wraps to 1,0 and Backtab from 1,0 goes back to 0,1. When the focus leaves the
    // grid, the current cell stays where it was. Qt reports Shift+Tab as Key_Backtab.
    const struct {
        int row, column;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget *focus; // null: still in the grid
        int toRow, toColumn;
    } cases[] = {
        {0, 0, Qt::Key_Tab, {}, nullptr, 0, 1},
        {0, 1, Qt::Key_Tab, {}, nullptr, 1, 0},
        {1, 1, Qt::Key_Tab, {}, after, 1, 1},
        {1, 0, Qt::Key_Backtab, Qt::ShiftModifier, nullptr, 0, 1},
        {0, 0, Qt::Key_Backtab, Qt::ShiftModifier, before, 0, 0},
        {0, 0, Qt::Key_Tab, Qt::ControlModifier, after, 0, 0},
        {1, 1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before, 1, 1},
    };
    for (const auto &c : cases) {
        // Focus and cell are set anew for each case, since the one before may have moved the focus
        // to a button.
        grid.view()->setFocus(Qt::OtherFocusReason);
        grid.selectCell(c.row, c.column);
        QTest::keyClick(grid.view(), c.key, c.modifiers);
        const QString where = QStringLiteral("%1,%2 key %3").arg(c.row).arg(c.column).arg(int(c.key));
        EXPECT_EQ(QApplication::focusWidget(), c.focus ? c.focus : grid.view()) << where.toStdString();
        EXPECT_EQ(grid.currentRow(), c.toRow) << where.toStdString();
        EXPECT_EQ(grid.currentColumn(), c.toColumn) << where.toStdString();
    }
    // The window deletes its children when it goes out of scope. The view belongs to the grid, so
    // it must be taken out first or it would be deleted twice.
    grid.view()->setParent(nullptr);
}

TEST_F(GridTest, ReopenRebuildsAndReturnsToTheFirstRow)
{
    ds.open();
    // Moves the dataset's cursor as well, so that the return to record 1 below is a real change.
    grid.selectCell(7, 1);
    EXPECT_EQ(ds.recNo(), 8);
    const int defaultWidth = grid.columnWidth(0);
    grid.view()->horizontalHeader()->resizeSection(0, defaultWidth + 50); // the user drags
    EXPECT_EQ(grid.columnWidth(0), defaultWidth + 50);

    ds.close();
    ds.rows.resize(3);
    ds.open();
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.indicatorRow(), 0);
    // Column widths are worked out anew on every opening, so a width the user dragged lasts only
    // until the dataset closes.
    EXPECT_EQ(grid.columnWidth(0), defaultWidth);
}

TEST_F(GridTest, ReadOnlyResultTakesNoTyping)
{
    ds.writable = true; // the cursor takes changes, but the engine marks both columns read-only
    ds.open();
    EXPECT_FALSE(grid.canEditCell(0, 0));
    EXPECT_FALSE(grid.canEditCell(0, 1));
    // On a read-only field the key must neither open an editor nor put the dataset into editing.
    QTest::keyClicks(grid.view(), QStringLiteral("x"));
    EXPECT_EQ(ds.state(), TDataSet::dsBrowse);
    EXPECT_EQ(grid.cellText(0, 0), QStringLiteral("类型0"));
}

// Follows one edit all the way: typing opens the editor, Return puts the text into the field,
// leaving the row tries to post it, and the refused post keeps the row until Escape drops the
// change.
TEST_F(GridTest, TypingEditsAndARefusedPostStaysUntilEscape)
{
    // Typing needs both a writable dataset and a field that is not read-only; the second column
    // keeps its mark for contrast. The refusal text makes the later post fail with that message.
    ds.columns[0].readOnly = false;
    ds.writable = true;
    ds.refusal = QStringLiteral("操作必须使用一个可更新的查询");
    ds.open();
    EXPECT_TRUE(grid.canEditCell(0, 0));
    EXPECT_FALSE(grid.canEditCell(1, 0)); // only the current row
    EXPECT_FALSE(grid.canEditCell(0, 1)); // read-only field

    // The key that opens the editor is also its first character, so only "ew" is typed into it
    // afterwards.
    QTest::keyClicks(grid.view(), QStringLiteral("n"));
    EXPECT_EQ(ds.state(), TDataSet::dsEdit);
    auto *editor = grid.view()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("ew"));
    EXPECT_EQ(editor->text(), QStringLiteral("new"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits on a queued call
    EXPECT_EQ(ds.field(0)->asString(), QStringLiteral("new"));

    // Leaving the row posts it; the engine refuses, the row stays in editing.
    QTest::keyClick(grid.view(), Qt::Key_Down);
    EXPECT_EQ(shown, QStringList{ds.refusal});
    EXPECT_EQ(ds.state(), TDataSet::dsEdit);
    // The cursor must not move on while the change is unsaved, or the edit would be lost without a
    // word.
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(grid.currentRow(), 0);

    QTest::keyClick(grid.view(), Qt::Key_Escape);
    EXPECT_EQ(ds.state(), TDataSet::dsBrowse);
    EXPECT_EQ(grid.cellText(0, 0), QStringLiteral("类型0"));
    // With the edit cancelled nothing is left to post, so the same key now moves on. Row 1 is
    // current from here, which means that each false below comes from the setting and not from the
    // row.
    QTest::keyClick(grid.view(), Qt::Key_Down);
    EXPECT_EQ(ds.recNo(), 2);

    // Grid and source settings both stop typing.
    grid.setReadOnly(true);
    EXPECT_FALSE(grid.canEditCell(1, 0));
    // Each setting is put back before the next is tried, so that one check can't hide behind
    // another.
    grid.setReadOnly(false);
    source.setAutoEdit(false);
    EXPECT_FALSE(grid.canEditCell(1, 0));
    source.setAutoEdit(true);
    grid.setOptions(TDBGrid::defaultOptions() & ~TDBGrid::TDBGridOptions(TDBGrid::dgEditing));
    EXPECT_FALSE(grid.canEditCell(1, 0));
}

// Down on the last row of a writable dataset starts a new record, here a third row. Moving up
// again without typing cancels it, so nothing is posted and no error is shown.
TEST_F(GridTest, NewRowAtTheEndIsDroppedWhenLeftUntouched)
{
    ds.writable = true;
    ds.rows.resize(2);
    ds.open();
    grid.selectCell(1, 0);
    QTest::keyClick(grid.view(), Qt::Key_Down);
    EXPECT_EQ(ds.state(), TDataSet::dsInsert);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.currentRow(), 2);
    QTest::keyClick(grid.view(), Qt::Key_Up);
    EXPECT_EQ(ds.state(), TDataSet::dsBrowse);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(GridTest, DeleteAsksFirst)
{
    ds.writable = true;
    ds.rows.resize(3);
    ds.open();
    MessageBoxRecorder boxes;
    // The answer is set before the key press, because the box is asked and answered while the key
    // is being handled.
    boxes.answer(QMessageBox::Cancel);
    QTest::keyClick(grid.view(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Delete record?"));
    EXPECT_EQ(boxes.boxes()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(ds.recordCount(), 3);

    boxes.answer(QMessageBox::Ok);
    QTest::keyClick(grid.view(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(grid.rowCount(), 2);

    // The engine refuses: the box, then its message, and the record stays.
    ds.refusal = QStringLiteral("操作必须使用一个可更新的查询");
    boxes.answer(QMessageBox::Ok);
    QTest::keyClick(grid.view(), Qt::Key_Delete, Qt::ControlModifier);
    // Confirming is not enough: if the dataset refuses, the count stays at 2 and its message
    // reaches the user.
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(shown, QStringList{ds.refusal});

    // A read-only cursor is not asked at all.
    ds.writable = false;
    // Clears the boxes from the earlier presses, so that an empty list means this one asked
    // nothing.
    boxes.clear();
    QTest::keyClick(grid.view(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST(GridDefinition, SettingsAndLinksByName)
{
    // The class registry outlives a single test, so the classes are added only once even when the
    // test is repeated in the same process.
    static bool registered = false;
    if (!registered) {
        ui::registerGridClass();
        ClassRegistry::add<TDataSource>(QStringLiteral("TDataSource"));
        ClassRegistry::add<TMemoryDataSet>(QStringLiteral("TMemoryDataSet"));
        ClassRegistry::add<TTestRoot>(QStringLiteral("TTestRoot"));
        registered = true;
    }
    TTestRoot root;
    // The grid names DataSource1, which is defined further down, so the link can only be made once
    // the later objects have been read.
    readDefinition(&root, QStringLiteral("object Form1: TTestRoot\n"
                                         "  object DBGrid1: TDBGrid\n"
                                         "    Left = 96\n"
                                         "    Top = 176\n"
                                         "    Width = 320\n"
                                         "    Height = 120\n"
                                         "    DataSource = DataSource1\n"
                                         "    TabOrder = 0\n"
                                         "    TitleFont.Charset = DEFAULT_CHARSET\n"
                                         "    TitleFont.Color = clWindowText\n"
                                         "    TitleFont.Height = -11\n"
                                         "    TitleFont.Name = 'MS Sans Serif'\n"
                                         "    TitleFont.Style = []\n"
                                         "    Options = [dgTitles, dgIndicator, dgColLines]\n"
                                         "    ReadOnly = True\n"
                                         "  end\n"
                                         "  object Data1: TMemoryDataSet\n"
                                         "  end\n"
                                         "  object DataSource1: TDataSource\n"
                                         "    DataSet = Data1\n"
                                         "  end\n"
                                         "end\n"));
    auto *grid = qobject_cast<TDBGrid *>(root.findComponent(QStringLiteral("DBGrid1")));
    auto *src = qobject_cast<TDataSource *>(root.findComponent(QStringLiteral("DataSource1")));
    ASSERT_TRUE(grid && src);
    EXPECT_EQ(grid->dataSource(), src);
    // The list in the definition replaces the default options and is not added to them: exactly
    // these three remain.
    EXPECT_EQ(grid->options(), TDBGrid::TDBGridOptions(TDBGrid::dgTitles | TDBGrid::dgIndicator | TDBGrid::dgColLines));
    EXPECT_TRUE(grid->readOnly());
    EXPECT_EQ(grid->titleFont()->height(), -11);
    EXPECT_EQ(grid->left(), 96);
    EXPECT_EQ(grid->width(), 320);
    // With this off, Qt's table view does not keep Tab for itself.
    EXPECT_FALSE(grid->view()->tabKeyNavigation());
    // The data source going first leaves the grid closed, not dangling.
    delete src;
    // Destroying the source clears the grid's link and brings back the closed layout with its
    // single column.
    EXPECT_EQ(grid->dataSource(), nullptr);
    EXPECT_EQ(grid->columnCount(), 1);
}

} // namespace

// The current cell shows in the selection colour only while the grid has the focus: once
// the focus is on a button, the cell looks like any other, unless dgAlwaysShowSelection.
TEST_F(GridTest, CurrentCellHighlightedOnlyWithFocus)
{
    // Three rows, so that row 2 can serve as the plain cell to compare with while row 1 is
    // current.
    ds.rows.resize(3);
    ds.open();
    QWidget window;
    grid.view()->setParent(&window);
    grid.view()->setGeometry(0, 0, 300, 120);
    auto *button = new QPushButton(QStringLiteral("button"), &window);
    button->setGeometry(0, 130, 80, 25);
    window.resize(320, 170);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const auto cellColour = [&](int row, int column) {
        const QRect cell = grid.view()->visualRect(grid.view()->model()->index(row, column));
        // A corner of the cell, clear of its text and of the grid lines.
        const QPoint at = cell.topLeft() + QPoint(3, 3);
        // The grabbed image is in device pixels, so the point is scaled: at a ratio of 2, point
        // 3,3 is read at 6,6.
        return grid.view()->viewport()->grab().toImage().pixelColor(at * grid.view()->devicePixelRatioF());
    };

    grid.view()->setFocus(Qt::OtherFocusReason);
    grid.selectCell(1, 1);
    ASSERT_TRUE(grid.view()->hasFocus());
    const QColor other = cellColour(2, 1);
    // Ties the comparison colour to the palette's plain background; without it, two equally
    // highlighted cells would look like a pass later on.
    EXPECT_EQ(other, grid.view()->palette().color(QPalette::Base));
    EXPECT_NE(cellColour(1, 1), other) << "not highlighted with the focus";

    button->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(grid.view()->hasFocus());
    EXPECT_EQ(cellColour(1, 1), other) << "highlighted without the focus";

    // The focus is not given back to the grid, so a highlight from here on is due to the option.
    grid.setOptions(grid.options() | TDBGrid::dgAlwaysShowSelection);
    grid.selectCell(1, 1);
    EXPECT_NE(cellColour(1, 1), other) << "dgAlwaysShowSelection shows the current cell";
    // Taken out of the window before that is destroyed with its children; the view still belongs
    // to the grid.
    grid.view()->setParent(nullptr);
}
