/*
 * Builds small report definitions as XML, prepares them and checks the pages that come out. A test
 * makes a fixtures::Window, which holds the form, the report, the dataset frxDBDataset1 and the
 * message boxes shown, then fills the data, loads a definition, calls prepareReport(true) and
 * reads preparedReport() and errors(). Data has to be in place before prepareReport, and a
 * reference to the prepared pages shows whatever run came last. Expected places are worked out
 * from band heights and margins, or from TextLayout where they depend on the font. The local
 * helpers write memo elements, look boxes up by their text and shorten the page so that breaks
 * come early.
 */
#include "Fixtures.h"

#include "reporting/DesignPage.h"
#include "reporting/Fr3Format.h"
#include "reporting/TextLayout.h"
#include "reporting/TfrxReport.h"

#include <QRegularExpression>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;
using fixtures::texts;

namespace {

// Paper sizes and margins are written in millimetres, while bands and prepared boxes are placed in
// units. Multiplying by this converts: the 10 mm margin, 10 * mm, is about 37.8 units, and that is
// where the first band of a page starts.
constexpr double mm = kUnitsPerMm;


// Compares the whole text, so a memo that was wrapped, and so holds line breaks, is not found by
// its unbroken text. With duplicates the first box in output order wins. The pointer leads into
// the pages of r and holds only until that report is prepared again.
const PObject *find(const PreparedReport &r, int page, const QString &text)
{
    for (const PObject &o : r.page(page).objects)
        if (o.kind == PKind::Text && o.text == text)
            return &o;
    // Callers that use the result without an assertion rely on the text being there; where that is
    // in doubt they check the pointer first.
    return nullptr;
}

// Writes one memo element. The text is escaped here, so callers pass it raw, expressions and
// quotes included. The extra attributes go in as they are, so a caller escapes them itself, as in
// "Value &gt; 2".
QString memo(const QString &name, const QString &text, double left = 0, double top = 0, double width = 200,
             double height = 18, const QString &extra = {})
{
    // Name and text go in together in one arg call, and the numbers follow one by one. A text
    // holding a marker such as %1 would be hit by those later calls. The extra attributes come
    // last, so a format like "%2.2n" in them is left alone.
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"%3\" Top=\"%4\" Width=\"%5\" Height=\"%6\" Text=\"%2\" %7/>")
        .arg(name, text.toHtmlEscaped())
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(height)
        .arg(extra);
}

} // namespace

// Checks a whole small page against its design: the texts in output order, then the places of
// single boxes. A place is the margin, plus the band's place on the page, plus the memo's place
// inside its band.
TEST(Builder, CarriedLayoutPositionsAndTexts)
{
    fixtures::Window w;
    w.fill(3);
    w.load(definition(fixtures::carriedPage()));
    // On failure the collected error lines become the test's message. The assertion also ends the
    // test here, since the lines below read a page that would not exist.
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    // The title stands first because the page's own objects are output before its bands. After the
    // title come the name and amount of each of the three rows, then the footer.
    EXPECT_EQ(texts(r, 0), (QStringList{"报表标题", "项目0001", "1.5", "项目0002", "2.5", "项目0003", "3.5", "报表结尾"}));
    const double left = 10 * mm, top = 10 * mm;
    const PObject *title = find(r, 0, QStringLiteral("报表标题"));
    EXPECT_NEAR(title->left, left + 132.28355, 1e-9);
    EXPECT_NEAR(title->top, top + 15.11812, 1e-9);
    // Header first, then one data band per row, then the footer, stacked from the top.
    const double firstRow = top + 22.67718;
    // Row texts are unique, since fill() numbers them 项目0001, 项目0002 and so on and gives row n the
    // amount n + 0.5. That lets one box be picked out by its text.
    const PObject *row1 = find(r, 0, QStringLiteral("项目0001"));
    EXPECT_NEAR(row1->left, left + 18.89765, 1e-9);
    EXPECT_NEAR(row1->top, firstRow + 11.33859, 1e-9);
    // The third row starts two band heights below the first: 2 x 34.01577 = 68.03154, and its memo
    // stands 11.33859 lower inside the band.
    EXPECT_NEAR(find(r, 0, QStringLiteral("3.5"))->top, firstRow + 2 * 34.01577 + 11.33859, 1e-9);
    // Right below three rows of 34.01577, that is 102.04731 under the first row. A gap between
    // bands, or the band's designed Top being used here, would show as a difference.
    EXPECT_NEAR(find(r, 0, QStringLiteral("报表结尾"))->top, firstRow + 3 * 34.01577, 1e-9);
    // The tolerance of 0 makes this an exact comparison; the paper size stays in millimetres and
    // is not converted on the way.
    EXPECT_NEAR(r.page(0).paperWidth, 210, 0);
    // A prepared box keeps a number for the object it came from, and sourceName turns it back into
    // the object's name. Several tests below tell boxes apart this way when their texts are split
    // or equal.
    EXPECT_EQ(r.sourceName(row1->source), QStringLiteral("Memo1"));
    // The walk leaves the cursor on the last row, as the grid then shows it.
    EXPECT_EQ(w.data->position(), 2);
    // Errors are shown in a message box which the window records, so an empty list means that
    // nothing was reported to the user.
    EXPECT_TRUE(w.boxes.isEmpty());
}

// A dataset without rows prints neither the data band nor the header and footer that go with it.
// What stands on the page itself still prints, so one page comes out as long as PrintIfEmpty is
// on.
TEST(Builder, NoRowsPrintsOnlyTheObjectsOutsideBands)
{
    fixtures::Window w;
    w.load(definition(fixtures::carriedPage()));
    EXPECT_TRUE(w.report->prepareReport(true));
    ASSERT_EQ(w.report->preparedReport().count(), 1);
    EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{"报表标题"});

    // Without PrintIfEmpty there is nothing to show.
    w.report->engineOptions()->setPrintIfEmpty(false);
    // An empty result is no failure: prepareReport still returns true. The page of the run before
    // is gone, so a new run starts from nothing and does not add to the old pages.
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->preparedReport().count(), 0);
}

// Runs 300 rows over several pages and reads the pages back in order. It ties together the page
// header, the reprinted column header, the totals, the page sums and the page count, each of which
// depends on where the page breaks fall.
TEST(Builder, PageBreaksReprintedHeadersTotalsAndPageNumbers)
{
    fixtures::Window w;
    const int rows = 300;
    w.fill(rows);
    // SUM with the band's name M, in the footer, runs over the band's rows. SUM without a band, in
    // the page footer, covers the rows of that page alone. Both read the same field, so mixing up
    // the two scopes would change the printed numbers.
    const QString page =
        QStringLiteral("<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"20\">%1</TfrxPageHeader>")
            .arg(memo(QStringLiteral("PHM"), QStringLiteral("统计表"))) +
        QStringLiteral("<TfrxHeader Name=\"H\" Top=\"30\" Height=\"20\" ReprintOnNewPage=\"True\">%1</TfrxHeader>")
            .arg(memo(QStringLiteral("HM"), QStringLiteral("项目类型"))) +
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>")
            .arg(memo(QStringLiteral("A"), QStringLiteral("[frxDBDataset1.\"项目类型\"]")),
                 memo(QStringLiteral("B"), QStringLiteral("[<frxDBDataset1.\"Expr1001\">]"), 300)) +
        QStringLiteral("<TfrxFooter Name=\"F\" Top=\"100\" Height=\"20\">%1</TfrxFooter>")
            .arg(memo(QStringLiteral("FM"), QStringLiteral("合计 [SUM(<frxDBDataset1.\"Expr1001\">, M)] [COUNT(M)]"))) +
        QStringLiteral("<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"25\">%1%2</TfrxPageFooter>")
            .arg(memo(QStringLiteral("PFM"), QStringLiteral("第 [Page#] 页 共 [TotalPages#] 页")),
                 memo(QStringLiteral("PS"), QStringLiteral("本页 [SUM(<frxDBDataset1.\"Expr1001\">)]"), 300));
    // DoublePass is needed for "共 [TotalPages#] 页": the first page can name the full count only
    // when a first pass has already counted the pages.
    w.load(definition(page, QStringLiteral("EngineOptions.DoublePass=\"True\"")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // The lowest place a row may reach: the paper height less the bottom margin and the page
    // footer of 25 units.
    const double bottom = 297 * mm - 10 * mm - 25;
    // Each page: page header, column header, rows, page footer; the totals on the last.
    const int perPage = int((bottom - 10 * mm - 20 - 20) / 30);
    // Rounds up, so a part-filled last page counts. Between the two headers and the footer there
    // are about 981.9 units, which hold 32 rows of 30; 300 rows then give (300 + 31) / 32 = 10
    // pages, with 12 rows on the last.
    const int pages = (rows + perPage - 1) / perPage;
    ASSERT_EQ(r.count(), pages);
    // The number of the row expected next. It runs on over the pages, so a row lost or printed
    // twice at a break shows up at the first row after it.
    int next = 1;
    for (int p = 0; p < r.count(); ++p) {
        const QStringList t = texts(r, p);
        ASSERT_GE(t.size(), 4);
        EXPECT_EQ(t[0], QStringLiteral("统计表"));
        EXPECT_EQ(t[1], QStringLiteral("项目类型"));
        double pageSum = 0;
        int i = 2;
        // A row gives two texts, its name and its amount, hence the step of two. The loop ends at
        // the first text that is no row name: the footer on the last page, the page footer on the
        // others.
        while (i + 1 < t.size() && t[i].startsWith(QStringLiteral("项目"))) {
            EXPECT_EQ(t[i], QStringLiteral("项目%1").arg(next, 4, 10, QLatin1Char('0')));
            pageSum += t[i + 1].toDouble();
            ++next;
            i += 2;
        }
        // 合计 appears on the last page alone. The amounts 1.5 to 300.5 add up to 45150 + 150 =
        // 45300. With two passes a sum that was not reset between them would come out larger.
        if (p + 1 == r.count()) {
            EXPECT_EQ(t[i++], QStringLiteral("合计 45300 300"));
        }
        EXPECT_EQ(t[i++], QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(pages));
        // The page's own sum, added up again from the printed amounts. On page 1 the 32 rows give
        // 528 + 16 = 544.
        EXPECT_EQ(t[i++], QStringLiteral("本页 %1").arg(pageSum));
        // Objects whose names start with P belong to the page header and page footer and are left
        // out. The rest has to end above the page footer; the small tolerance takes up rounding in
        // the added heights.
        for (const PObject &o : r.page(p).objects)
            if (!r.sourceName(o.source).startsWith(QStringLiteral("P"))) {
                EXPECT_LE(o.top + o.height, bottom + 1e-6) << p;
            }
    }
    // The counter ends one past the last row, so all 300 rows were seen, in order.
    EXPECT_EQ(next, rows + 1);
    // Even after two passes over the data the cursor rests on the last row.
    EXPECT_EQ(w.data->position(), rows - 1);
}

// The first pass leaves the dataset at its end; the title of the second reads the first row again.
TEST(Builder, TitleReadsTheFirstRowInEachPass)
{
    // Both modes have to give the same text. A single pass finds the dataset as it was filled,
    // while the second of two passes starts from where the first one left the cursor.
    for (const bool twoPasses : {false, true}) {
        SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
        fixtures::Window w;
        w.fill(3);
        w.load(definition(
            QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"20\">%1</TfrxReportTitle>"
                           "<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
                .arg(memo(QStringLiteral("T"), QStringLiteral("首行 [frxDBDataset1.\"项目类型\"]")),
                     memo(QStringLiteral("A"), QStringLiteral("[frxDBDataset1.\"项目类型\"]"))),
            twoPasses ? QStringLiteral("EngineOptions.DoublePass=\"True\"") : QString()));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        // The title would read 首行 项目0003 if the dataset were not set back to its first row before
        // the title is built again.
        EXPECT_EQ(texts(w.report->preparedReport(), 0),
                  (QStringList{"首行 项目0001", "项目0001", "项目0002", "项目0003"}));
    }
}

// Without a second pass TotalPages# holds the pages begun so far. The data band has no memos but
// still takes up 30 units a row, so 100 rows need three pages at 34 rows to a page.
TEST(Builder, WithoutDoublePassTotalPagesCountsPagesSoFar)
{
    fixtures::Window w;
    w.fill(100);
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\"/>"
                       "<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"25\">%1</TfrxPageFooter>")
            .arg(memo(QStringLiteral("PFM"), QStringLiteral("[Page#]/[TotalPages#]")))));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GT(r.count(), 2);
    // The page footer is output after the rows, so its text is the last on the page. Page 1 can
    // know of one page, and only the last page shows the true count.
    EXPECT_EQ(texts(r, 0).last(), QStringLiteral("1/1"));
    EXPECT_EQ(texts(r, r.count() - 1).last(), QStringLiteral("%1/%1").arg(r.count()));
}

// Follows six rows through a group header, a data band, a group footer and a summary, then checks
// the outline built from the same bands.
TEST(Builder, GroupsWithTheirTotals)
{
    fixtures::Window w;
    // The dataset is made under the window's form, and the test does not delete it. The report
    // finds it by the name Items, which the bands use and which is also passed to definition() in
    // the dataset list.
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("组"), QStringLiteral("值")});
    // Rows of one group stand next to each other. The group bands follow changes of the condition
    // from row to row, so the three runs give three groups holding the values 1 to 2, 3, and 4 to
    // 6.
    const char *const groups[] = {"甲", "甲", "乙", "丙", "丙", "丙"};
    int value = 1;
    for (const char *g : groups)
        ds->addRow({Variant(QString::fromUtf8(g)), Variant(value++)});
    // The aggregates in the group footer name no band and cover the group, apart from COUNT(M),
    // which is also reset for each group. In the summary SUM and AVG name M and cover the rows of
    // the whole run.
    const QString page =
        QStringLiteral("<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" Condition=\"Items.&quot;组&quot;\" OutlineText=\"Items.&quot;组&quot;\">%1</TfrxGroupHeader>")
            .arg(memo(QStringLiteral("G"), QStringLiteral("[Items.\"组\"]"))) +
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" DataSetName=\"Items\" OutlineText=\"'#' + IntToStr(&lt;Items.&quot;值&quot;&gt;)\">%1</TfrxMasterData>")
            .arg(memo(QStringLiteral("V"), QStringLiteral("[Items.\"值\"] [Line]"))) +
        QStringLiteral("<TfrxGroupFooter Name=\"GF\" Top=\"70\" Height=\"20\">%1</TfrxGroupFooter>")
            .arg(memo(QStringLiteral("S"), QStringLiteral("[Items.\"组\"]小计 [SUM(<Items.\"值\">)] [COUNT(M)] [MAX(<Items.\"值\">)] [MIN(<Items.\"值\">)]"))) +
        QStringLiteral("<TfrxReportSummary Name=\"RS\" Top=\"100\" Height=\"20\">%1</TfrxReportSummary>")
            .arg(memo(QStringLiteral("T"), QStringLiteral("总计 [SUM(<Items.\"值\">, M)] [AVG(<Items.\"值\">, M)]")));
    w.load(definition(page, {}, {QStringLiteral("Items")}));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // For 甲 the footer gives sum 3, count 2, largest 2, smallest 1; for 丙 it gives 4 + 5 + 6 = 15,
    // then 3, 6 and 4. Each footer still names its own group, not the one that follows. [Line]
    // runs on through the groups, and the overall average is 21 / 6 = 3.5.
    EXPECT_EQ(texts(w.report->preparedReport(), 0),
              (QStringList{"甲", "1 1", "2 2", "甲小计 3 2 2 1", "乙", "3 3", "乙小计 3 1 3 3", "丙", "4 4", "5 5", "6 6",
                           "丙小计 15 3 6 4", "总计 21 3.5"}));
    // The outline: one entry per group, its rows under it.
    const POutlineItem &root = w.report->preparedReport().outline();
    // An assertion, since the children are indexed below.
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children[0].title, QStringLiteral("甲"));
    EXPECT_EQ(root.children[2].title, QStringLiteral("丙"));
    ASSERT_EQ(root.children[2].children.size(), 3);
    // The rows of 丙 carry the values 4, 5 and 6, so its second entry is the row with 5. The title
    // comes from the band's OutlineText expression, evaluated for that row.
    EXPECT_EQ(root.children[2].children[1].title, QStringLiteral("#5"));
    // The exact match picks the group header's box; the footer's text begins with the same
    // character but goes on. An outline entry points at the top of its band, and that is where
    // this memo stands.
    const PObject *g = find(w.report->preparedReport(), 0, QStringLiteral("丙"));
    EXPECT_NEAR(root.children[2].y, g->top, 1e-9);
}

// Runs one faulty definition after another and compares the error lines, the pages that stay and
// the message box. The lines come out sorted and without repeats: B2, A1 and C fail on all five
// rows, yet the list is A1, B2, C with one line for each.
TEST(Builder, ErrorLines)
{
    // One faulty definition and its expected outcome. The page count tells when the fault is
    // found: 0 for one found before building starts, such as a missing dataset or a bad script,
    // and 1 for one met while the first page is being built.
    struct Case {
        const char *what;
        QString page;
        QStringList datasets;
        QString root;
        QStringList expected; // exact lines; a line ending in "*" is a prefix
        int pages;
        // When set, the dataset is closed and made to refuse opening with a message, and that
        // message has to turn up as the error line as it stands, with no object name before it.
        bool closedWithError = false;
        QString variables = {}; // the Variables element, when not empty
    };
    // A single data band that takes its memos through %1, so that most cases differ only in what
    // stands inside the band.
    const QString band = QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>");
    const QStringList one = {QStringLiteral("frxDBDataset1")};
    // The cases fall into faults that let the building go on, such as a missing field, and faults
    // that end it. A missing field gives a line for each memo that names one; a broken expression
    // ends the run with a single line.
    const Case cases[] = {
        {"missing dataset", band.arg(memo("A", "[frxDBDataset1.\"项目类型\"]")), {"Nope", "frxDBDataset1", "Gone"}, {},
         {"数据集 \"Gone\" 不存在", "数据集 \"Nope\" 不存在"}, 0},
        {"missing field, building goes on", band.arg(memo("B2", "[frxDBDataset1.\"Nope\"]") + memo("A1", "[frxDBDataset1.\"Zero\"]") + memo("C", "[frxDBDataset1.\"Nope\"]")),
         one, {}, {"A1: 字段不存在: frxDBDataset1.\"Zero\"", "B2: 字段不存在: frxDBDataset1.\"Nope\"", "C: 字段不存在: frxDBDataset1.\"Nope\""}, 1},
        {"data-field memo", band.arg(memo("D", "", 0, 0, 100, 18, "DataSetName=\"frxDBDataset1\" DataField=\"Nope\"")), one, {},
         {"D: 字段不存在: frxDBDataset1.\"Nope\""}, 1},
        // The page begun before the memo was built stays.
        {"bad expression ends the run", band.arg(memo("E", "x [1 +] y")), one, {}, {"E: 表达式错误 '1 +': *"}, 1},
        {"dataset outside the list", band.arg(memo("E", "[Other.\"X\"]")), one, {}, {"E: 表达式错误 'Other.\"X\"': *"}, 1},
        {"bad script", band.arg(memo("A", "a")), one, QStringLiteral("ScriptText.Text=\"begin&#13;&#10;  x := ;&#13;&#10;end.\""),
         {"Script 错误在 2:*"}, 0},
        {"query that cannot open", band.arg(memo("A", "[frxDBDataset1.\"项目类型\"]")) + memo("T", "title"), one, {},
         {"Syntax error in query. Incomplete query clause"}, 1, true},
        // Inputs that once crashed or hung the builder.
        {"variable that refers to itself", band.arg(memo("A", "[v]")), one, {}, {"A: 变量 \"v\" 引用了自身"}, 1, false,
         QStringLiteral("<Variables><item Name=\"v\" Value=\"&#60;v&#62; + 1\"/></Variables>")},
        {"variables that refer to each other", band.arg(memo("A", "[va]")), one, {}, {"A: 变量 \"va\" 引用了自身"}, 1, false,
         QStringLiteral("<Variables><item Name=\"va\" Value=\"&#60;vb&#62;\"/><item Name=\"vb\" Value=\"&#60;va&#62; * 2\"/></Variables>")},
        {"date beyond the calendar", band.arg(memo("A", "[FormatDateTime('yyyy', 1e308)]")), one, {},
         {"A: Invalid argument to date encode"}, 1},
        {"event this system does not raise",
         band.arg(memo("A", "x", 0, 0, 200, 18, "OnPreviewClick=\"AClick\" OnMouseEnter=\"NoSuchHandler\"")), one,
         QStringLiteral("ScriptText.Text=\"procedure AClick(Sender: TfrxView);&#13;&#10;begin&#13;&#10;end;&#13;&#10;begin&#13;&#10;end.\""),
         {"A: 不支持事件 OnPreviewClick, AClick 不会运行"}, 1},
    };
    for (const Case &c : cases) {
        // A fresh window for each case keeps error lines, boxes and the dataset's open state from
        // passing on to the next one.
        fixtures::Window w;
        w.fill(5);
        if (c.closedWithError) {
            w.data->setOpen(false);
            w.data->setOpenError(QStringLiteral("Syntax error in query. Incomplete query clause"));
        }
        QString def = definition(c.page, c.root, c.datasets);
        // definition() writes an empty Variables element, and this swaps in the case's own. If the
        // two spellings ever differ the replacement silently does nothing, and the case then fails
        // because its variable is unknown.
        if (!c.variables.isEmpty())
            def.replace(QStringLiteral("<Variables/>"), c.variables);
        w.load(def);
        EXPECT_FALSE(w.report->prepareReport(true)) << c.what;
        const QStringList got = w.report->errors();
        // The sizes are asserted first because the loop reads both lists by the same index.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what << ": " << got.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < got.size(); ++i) {
            // A trailing star marks a prefix: chopped(1) drops the star and the rest has to open
            // the line. It is used where the line ends in the parser's own wording.
            if (c.expected[i].endsWith(QLatin1Char('*')))
                EXPECT_TRUE(got[i].startsWith(c.expected[i].chopped(1))) << c.what << ": " << got[i].toStdString();
            else
                EXPECT_EQ(got[i], c.expected[i]) << c.what;
        }
        EXPECT_EQ(w.report->preparedReport().count(), c.pages) << c.what;
        // One box for the whole run, however many lines there are. The assertion guards the access
        // to boxes[0] below.
        ASSERT_EQ(w.boxes.size(), 1) << c.what;
        // The box holds a heading and then the same lines as errors(), with a line break after the
        // last one as well.
        EXPECT_EQ(w.boxes[0], QStringLiteral("发生下列的错误:\n") + got.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        if (c.closedWithError) {
            // A dataset that could not be opened is left closed after the failed run.
            EXPECT_FALSE(w.data->isOpen());
        }
    }
}

// An expression fails when its memo is built: what was output before stays, and a memo
// that is never built raises nothing.
TEST(Builder, BadExpressionFailsWhenItsMemoIsBuilt)
{
    // The three places take the data band's memo, the footer's memo and an object on the page
    // itself, so the same layout serves with the faulty expression moved from one band to another.
    const QString page = QStringLiteral(
        "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
        "<TfrxFooter Name=\"F\" Top=\"100\" Height=\"30\">%2</TfrxFooter>%3");
    {
        // Here the fault sits in the footer, which is built after the rows. By then the three rows
        // are on the page, and they stay there although the run reports failure.
        fixtures::Window w;
        w.fill(3);
        w.load(definition(page.arg(memo("A", "[frxDBDataset1.\"项目类型\"]"), memo("S", "[1 +]"), memo("T", "title", 0, 500))));
        EXPECT_FALSE(w.report->prepareReport(true));
        ASSERT_EQ(w.report->errors().size(), 1);
        EXPECT_TRUE(w.report->errors()[0].startsWith(QStringLiteral("S: 表达式错误 '1 +': "))) << w.report->errors()[0].toStdString();
        ASSERT_EQ(w.report->preparedReport().count(), 1);
        const QStringList t = texts(w.report->preparedReport(), 0);
        for (const char *row : {"项目0001", "项目0002", "项目0003"})
            EXPECT_TRUE(t.contains(QString::fromUtf8(row))) << row;
    }
    {
        // No fill() here, so there are no rows. The data band is then not built, and the same
        // faulty expression inside it is not evaluated and raises no error.
        fixtures::Window w;
        w.load(definition(page.arg(memo("A", "[1 +]"), memo("S", "end"), memo("T", "title", 0, 500))));
        EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(w.report->preparedReport().count(), 1);
        EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{"title"});
        EXPECT_TRUE(w.boxes.isEmpty());
    }
}

// SilentMode changes how errors are shown and nothing else: the run still fails and the line is
// still collected, but no message box appears.
TEST(Builder, SilentModeCollectsWithoutTheBox)
{
    fixtures::Window w;
    w.fill(1);
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
                          .arg(memo("A", "[frxDBDataset1.\"Nope\"]"))));
    w.report->engineOptions()->setSilentMode(true);
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors().size(), 1);
    EXPECT_TRUE(w.boxes.isEmpty());
}

// A script may change objects of the definition, both in its main part and in event handlers. The
// changes have to last through the run and be gone afterwards, or a second run would start from
// altered objects.
TEST(Builder, ScriptChangesAreUndoneAfterTheRun)
{
    fixtures::Window w;
    w.fill(2);
    // The main part runs before the page is built: it renames T and makes the hidden band M
    // visible. ABefore runs each time A is about to print and adds one point to its size, starting
    // from 10.
    const QString script = QStringLiteral(
        "procedure ABefore(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  A.Font.Size := A.Font.Size + 1;&#13;&#10;end;&#13;&#10;"
        "begin&#13;&#10;  T.Text := 'changed';&#13;&#10;  M.Visible := True;&#13;&#10;end.");
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" Visible=\"False\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>%2")
                          .arg(memo("A", "[frxDBDataset1.\"项目类型\"]", 0, 0, 200, 18, "OnBeforePrint=\"ABefore\""),
                               memo("T", "original", 0, 500)),
                      QStringLiteral("ScriptText.Text=\"%1\"").arg(script)));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // The rows are there only because the script made the band visible. T comes first although its
    // Top is 500, because objects on the page itself go out before the bands.
    EXPECT_EQ(texts(r, 0), (QStringList{"changed", "项目0001", "项目0002"}));
    // 11 points make a 15-pixel em, which the text is drawn with: 11.25 points.
    EXPECT_EQ(r.style(find(r, 0, QStringLiteral("项目0001"))->style).font.size, 11.25);
    // The second row continues from the first, 10 to 11 to 12, so changes are undone once at the
    // end of the run and not after each row. 12 points are exactly 16 pixels, so this size is not
    // rounded.
    EXPECT_EQ(r.style(find(r, 0, QStringLiteral("项目0002"))->style).font.size, 12);
    // From here on the definition's own objects are read, not the prepared pages: text, font size
    // and visibility have to be back at their designed values.
    auto *t = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("T")));
    auto *a = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("A")));
    EXPECT_EQ(t->text(), QStringLiteral("original"));
    EXPECT_EQ(a->font()->size(), 10);
    EXPECT_FALSE(w.report->findObject(QStringLiteral("M"))->visible());
    // Preparing again gives the same pages.
    const QByteArray first = r.toXml();
    // The XML was copied out above because r refers to the report's own pages, which this call
    // builds again. Equal text shows that nothing from the first run leaked into the second.
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->preparedReport().toXml(), first);
}

// The newer objects' settings are there for scripts, as the older ones' are.
TEST(Builder, ScriptsReachTheSettingsOfEveryObjectClass)
{
    fixtures::Window w;
    w.fill(1);
    // The main part sets a property on a checkbox, a barcode, a gradient and a memo's highlight. A
    // property that scripts cannot reach would give an error line, so the check for no errors
    // below covers the ones that leave no trace in the text.
    const QString script = QStringLiteral(
        "begin&#13;&#10;  C.Checked := True;&#13;&#10;  B.Text := '12345678';&#13;&#10;  G.BeginColor := 255;&#13;&#10;"
        "  T.Highlight.Color := 255;&#13;&#10;  T.Rotation := 90;&#13;&#10;  T.Text := B.Text + IntToStr(G.BeginColor);&#13;&#10;end.");
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"R\" Height=\"100\">%1"
                                     "<TfrxCheckBoxView Name=\"C\" Left=\"300\" Width=\"20\" Height=\"20\"/>"
                                     "<TfrxBarCodeView Name=\"B\" Left=\"400\" Width=\"150\" Height=\"40\" Text=\"1\"/>"
                                     "<TfrxGradientView Name=\"G\" Left=\"600\" Width=\"50\" Height=\"20\"/>"
                                     "</TfrxReportTitle>")
                          .arg(memo("T", "original", 0, 0, 200, 200)),
                      QStringLiteral("ScriptText.Text=\"%1\"").arg(script)));
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // The memo's text is read back from the other objects: the barcode's new text 12345678 joined
    // with the gradient's new colour 255.
    EXPECT_TRUE(texts(w.report->preparedReport(), 0).contains(QStringLiteral("12345678255")));
}

// Bands that belong to no data band stop the building before anything is output.
TEST(Builder, BandLayoutChecks)
{
    // A set of bands that does not fit together, and the exact lines it gives.
    struct Case {
        const char *what;
        const char *bands;
        QStringList lines;
    };
    // A header belongs to the data band after it and a footer to the one before it, one each. That
    // is why H1 is named when H2 stands between it and the band, and why F2 is named when F1 has
    // already taken the band.
    const Case cases[] = {
        {"header with no data band", "<TfrxHeader Name=\"H\" Top=\"10\" Height=\"20\"/>", {"H: 头带之后没有所属的数据带"}},
        {"header above another header",
         "<TfrxHeader Name=\"H1\" Top=\"10\" Height=\"20\"/><TfrxHeader Name=\"H2\" Top=\"40\" Height=\"20\"/>"
         "<TfrxMasterData Name=\"M\" Top=\"70\" Height=\"20\" DataSetName=\"frxDBDataset1\"/>",
         {"H1: 头带之后没有所属的数据带"}},
        {"footer with no data band", "<TfrxFooter Name=\"F\" Top=\"10\" Height=\"20\"/>", {"F: 尾带之前没有所属的数据带"}},
        {"second footer", "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"/>"
                          "<TfrxFooter Name=\"F1\" Top=\"40\" Height=\"20\"/><TfrxFooter Name=\"F2\" Top=\"70\" Height=\"20\"/>",
         {"F2: 尾带之前没有所属的数据带"}},
        {"detail with no master", "<TfrxDetailData Name=\"D\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"/>",
         {"D: 明细数据带之前没有主数据带"}},
        {"group footer with no group header",
         "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"/><TfrxGroupFooter Name=\"GF\" Top=\"40\" Height=\"20\"/>",
         {"GF: 分组尾没有对应的分组头"}},
        {"group header with no data band", "<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" Condition=\"1\"/>",
         {"GH: 分组头之后没有所属的数据带"}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(2);
        // The memo T stands on the page itself and would print in any normal run. Zero pages
        // therefore shows that the bands are checked before anything is output.
        w.load(definition(QString::fromUtf8(c.bands) + memo("T", "title", 0, 500)));
        EXPECT_FALSE(w.report->prepareReport(true)) << c.what;
        EXPECT_EQ(w.report->errors(), c.lines) << c.what;
        EXPECT_EQ(w.report->preparedReport().count(), 0) << c.what;
    }
}

// A sum over a field the dataset lacks: one line, naming the memo that holds the sum.
TEST(Builder, AggregateOverAMissingFieldNamesItsMemo)
{
    // The sum is fed by three rows and shown by the footer. The line has to appear once and name
    // Total, the memo holding the expression, not the data band whose rows feed it.
    fixtures::Window w;
    w.fill(3);
    w.load(definition(QStringLiteral("<TfrxHeader Name=\"Header1\" Top=\"10\" Height=\"20\"/>"
                                     "<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
                                     "<TfrxFooter Name=\"Footer1\" Top=\"70\" Height=\"20\">%2</TfrxFooter>")
                          .arg(memo("Memo1", "[frxDBDataset1.\"项目类型\"]"),
                               memo("Total", "合计 [SUM(<frxDBDataset1.\"Nope\">, MasterData1)]"))));
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("Total: 字段不存在: frxDBDataset1.\"Nope\"")});
}

// Two memos with the same name: loading reports the clash, and the second memo is kept without a
// name.
TEST(Builder, DuplicateObjectNameIsNamed)
{
    fixtures::Window w;
    w.fill(2);
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>")
                          .arg(memo("Memo1", "[frxDBDataset1.\"项目类型\"]"), memo("Memo1", "[frxDBDataset1.\"Nope\"]", 300))));
    // These lines come from load() itself; nothing has been prepared yet.
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("A component named Memo1 already exists")});
    EXPECT_FALSE(w.report->prepareReport(true));
    // The run starts with an empty list, so the line from loading is gone. The second memo still
    // prints, and since it has no name its error line begins with its class name.
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("TfrxMemoView: 字段不存在: frxDBDataset1.\"Nope\"")});
}

// Barcodes are bars (filled boxes) inside the object, with the text the symbology shows below.
TEST(Builder, BarCodes)
{
    // One symbology with its attributes, and the readable text expected under the bars.
    struct Case {
        const char *type;
        const char *attrs;
        QString text; // all text boxes joined
    };
    // Codes with a check digit show it although the input lacks it. For 690123456789 the digits in
    // odd places give 26 and those in even places 34 x 3 = 102; 128 needs 2 to reach the next ten,
    // hence the final 2. Code 39 shows its start and stop stars, and ShowText="False" leaves the
    // bars without text.
    const Case cases[] = {
        {"bcCodeEAN13", "Text=\"690123456789\"", QStringLiteral("6901234567892")},
        {"bcCodeEAN8", "Text=\"1234567\"", QStringLiteral("12345670")},
        {"bcCodeUPC_A", "Text=\"03600029145\"", QStringLiteral("036000291452")},
        {"bcCode128", "Text=\"ABC-123\"", QStringLiteral("ABC-123")},
        {"bcCode39", "Text=\"CODE39\"", QStringLiteral("*CODE39*")},
        {"bcCode_2_5_interleaved", "Expression=\"'12' + '34'\"", QStringLiteral("1234")},
        {"bcCode128", "Text=\"NOTEXT\" ShowText=\"False\"", QString()},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"100\"><TfrxBarCodeView Name=\"B\" Left=\"20\" Top=\"10\" "
                                         "Width=\"200\" Height=\"80\" BarType=\"%1\" %2/></TfrxReportTitle>")
                              .arg(QLatin1String(c.type), QLatin1String(c.attrs))));
        ASSERT_TRUE(w.report->prepareReport(true)) << c.type << ": " << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PPage &page = w.report->preparedReport().page(0);
        int bars = 0;
        QString text;
        // The limits start far outside the page, so the first bar sets both of them.
        double minX = 1e9, maxX = -1e9, left = 0;
        for (const PObject &o : page.objects) {
            // Bars are shapes and the readable text is text boxes. The text may come in several
            // boxes, so the pieces are joined in output order before they are compared.
            if (o.kind == PKind::Shape) {
                ++bars;
                minX = std::min(minX, o.left);
                maxX = std::max(maxX, o.left + o.width);
                EXPECT_EQ(w.report->preparedReport().style(o.style).fill, 0) << c.type;
            } else if (o.kind == PKind::Text) {
                text += o.text;
            }
        }
        // The title band starts at the left margin and the barcode stands 20 units into it. All
        // bars have to lie between this edge and the one 200 units to the right.
        left = page.leftMargin * kUnitsPerMm + 20;
        EXPECT_GT(bars, 10) << c.type;
        EXPECT_GE(minX, left - 1e-6) << c.type;
        EXPECT_LE(maxX, left + 200 + 1e-6) << c.type;
        EXPECT_EQ(text, c.text) << c.type;
    }
    // A value the symbology cannot encode: a line naming the object, and no bars.
    fixtures::Window w;
    // EAN-13 takes digits, so the letters ABC cannot be encoded.
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"100\"><TfrxBarCodeView Name=\"B\" Width=\"200\" "
                                     "Height=\"80\" BarType=\"bcCodeEAN13\" Text=\"ABC\"/></TfrxReportTitle>")));
    EXPECT_FALSE(w.report->prepareReport(true));
    ASSERT_EQ(w.report->errors().size(), 1);
    EXPECT_TRUE(w.report->errors()[0].startsWith(QStringLiteral("B: "))) << w.report->errors()[0].toStdString();
    // The page itself exists, because the title band printed; what is missing is anything drawn by
    // the barcode.
    EXPECT_TRUE(w.report->preparedReport().page(0).objects.isEmpty());
}

// A turned barcode turns its text with the bars, counter-clockwise as memos turn: the digits
// under an unturned code stand at its right at 90, above it upside down at 180, at its left
// at 270, and read along the bars from the first digit on.
TEST(Builder, RotatedBarCodesTurnTheirText)
{
    // The two directions are unit steps in page coordinates, where y grows downwards: {0, -1}
    // points up the page.
    struct Case {
        int rotation;
        QPointF side;    // from the bars' centre towards the text
        QPointF reading; // from the first text box towards the last
    };
    // At 90 the text stands to the right of the bars and reads upwards; at 270 it stands to the
    // left and reads downwards. Side and reading direction turn together, a quarter turn from one
    // case to the next.
    const Case cases[] = {
        {0, {0, 1}, {1, 0}}, {90, {1, 0}, {0, -1}}, {180, {0, -1}, {-1, 0}}, {270, {-1, 0}, {0, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        // At 90 and 270 width and height are swapped, so the bars get the same 200 units to spread
        // over and the same 80 for bars and text in all four cases.
        const bool sideways = c.rotation % 180 != 0;
        fixtures::Window w;
        w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\"><TfrxBarCodeView Name=\"B\" Left=\"20\" Top=\"10\" "
                                         "Width=\"%1\" Height=\"%2\" BarType=\"bcCodeEAN13\" Text=\"690123456789\" Rotation=\"%3\"/>"
                                         "</TfrxReportTitle>")
                              .arg(sideways ? 80 : 200)
                              .arg(sideways ? 200 : 80)
                              .arg(c.rotation)));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        const PPage &page = r.page(0);
        const QRectF box(page.leftMargin * kUnitsPerMm + 20, page.topMargin * kUnitsPerMm + 10, sideways ? 80 : 200,
                         sideways ? 200 : 80);
        // Starts as a null rectangle, which united() treats as nothing, so after the loop it
        // encloses exactly the bars.
        QRectF bars;
        // This local hides the texts() helper for the rest of the loop body.
        QVector<QRectF> texts;
        QString text;
        int across = 0, shapes = 0;
        for (const PObject &o : page.objects) {
            // Bars have to lie wholly inside the object's box, while for a text box only the
            // centre is tested.
            const QRectF rect(o.left, o.top, o.width, o.height);
            // The text's descent may reach past the symbol's edge; its middle stays inside.
            EXPECT_TRUE(o.kind == PKind::Text ? box.contains(rect.center()) : box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(rect))
                << o.text.toStdString();
            if (o.kind == PKind::Shape) {
                bars = bars.united(rect);
                ++shapes;
                // Adds 1 for a bar that is longer across the reading direction than along it. The
                // total has to equal the number of bars.
                across += sideways ? o.width > o.height : o.height > o.width;
            } else if (o.kind == PKind::Text) {
                EXPECT_EQ(r.style(o.style).rotation, c.rotation) << o.text.toStdString();
                texts.append(rect);
                text += o.text;
            }
        }
        EXPECT_EQ(text, QStringLiteral("6901234567892"));
        EXPECT_EQ(across, shapes); // every bar runs across the reading direction
        // Two boxes are the least that can show a reading direction; the last check compares the
        // centres of the first and the last.
        ASSERT_GE(texts.size(), 2);
        QRectF allText;
        for (const QRectF &t : texts) {
            allText = allText.united(t);
            // The font's height stands across the reading direction.
            EXPECT_LT(sideways ? t.width() : t.height(), 20);
        }
        const QPointF towardsText = allText.center() - bars.center();
        // The dot product measures how far the text's centre lies from the bars' centre along the
        // expected side. Text on the wrong side would give a negative number, and text on top of
        // the bars one near zero.
        EXPECT_GT(QPointF::dotProduct(towardsText, c.side), 10);
        // At least 50 units from the first text box to the last along the reading direction.
        // Digits written in reverse order would make this negative.
        EXPECT_GT(QPointF::dotProduct(texts.last().center() - texts.first().center(), c.reading), 50);
    }
}

// Checkboxes and gradients have no box kind of their own: they come out as shapes, lines and
// pictures, so the test counts these kinds in each band's stretch of the page.
TEST(Builder, CheckBoxesAndGradients)
{
    fixtures::Window w;
    w.fill(2);
    // The expression compares Line with 2, so of the two rows the second is checked. The colours
    // are numbers with red in the lowest byte: 255 is red and 16711680, which is FF0000 in hex, is
    // blue.
    w.load(definition(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"30\" DataSetName=\"frxDBDataset1\">"
        "<TfrxCheckBoxView Name=\"C\" Width=\"20\" Height=\"20\" CheckStyle=\"csCheck\" Expression=\"&lt;Line&gt; = 2\"/></TfrxMasterData>"
        "<TfrxReportSummary Name=\"S\" Top=\"100\" Height=\"40\"><TfrxCheckBoxView Name=\"P\" Width=\"20\" Height=\"20\" CheckStyle=\"csPlus\"/>"
        "<TfrxGradientView Name=\"G\" Left=\"50\" Width=\"100\" Height=\"40\" BeginColor=\"255\" EndColor=\"16711680\" Style=\"gsHorizontal\"/>"
        "</TfrxReportSummary>")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const QVector<PObject> &objs = w.report->preparedReport().page(0).objects;
    // Counts the boxes of one kind whose top lies from top0 up to but not including top1. A box
    // that starts exactly at a border is counted in the lower band and not twice.
    auto count = [&](PKind k, double top0, double top1) {
        int n = 0;
        for (const PObject &o : objs)
            n += o.kind == k && o.top >= top0 && o.top < top1;
        return n;
    };
    // The bands start here: row 1 takes the first 30 units, row 2 the next 30, and the summary
    // follows at 60.
    const double y0 = w.report->preparedReport().page(0).topMargin * kUnitsPerMm;
    // Row 1 unchecked: the box alone; row 2 checked: the box and the two strokes of the tick.
    EXPECT_EQ(count(PKind::Shape, y0, y0 + 30), 1);
    EXPECT_EQ(count(PKind::Line, y0, y0 + 30), 0);
    EXPECT_EQ(count(PKind::Shape, y0 + 30, y0 + 60), 1);
    EXPECT_EQ(count(PKind::Line, y0 + 30, y0 + 60), 2);
    // The summary: a checked plus (box and two strokes) and the gradient as a picture, red to blue.
    EXPECT_EQ(count(PKind::Line, y0 + 60, y0 + 200), 2);
    // The loop keeps the last picture on the page; the gradient is the one object here that gives
    // one.
    const PObject *g = nullptr;
    for (const PObject &o : objs)
        if (o.kind == PKind::Picture)
            g = &o;
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->width, 100, 1e-6);
    // The picture is stored as encoded image bytes. It is decoded, and the outer pixels of the top
    // row are read: red at the left end and blue at the right, with some room for rounding in the
    // colour steps.
    QImage img = QImage::fromData(g->picture);
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(QColor(img.pixel(0, 0)).red(), 250);
    EXPECT_LT(QColor(img.pixel(0, 0)).blue(), 5);
    EXPECT_GE(QColor(img.pixel(img.width() - 1, 0)).blue(), 250);
    EXPECT_LT(QColor(img.pixel(img.width() - 1, 0)).red(), 5);
}

// Master, detail, subdetail and the fourth level: each prints once per row of the band above it.
TEST(Builder, DataBandsNestToSixLevels)
{
    fixtures::Window w;
    // The bands have RowCount and no dataset, so the level structure is tested without data: two
    // rows on each of the first three levels and one on the fourth.
    w.load(definition(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" RowCount=\"2\">%1</TfrxMasterData>"
        "<TfrxDetailData Name=\"D\" Top=\"40\" Height=\"20\" RowCount=\"2\">%2</TfrxDetailData>"
        "<TfrxSubdetailData Name=\"S\" Top=\"70\" Height=\"20\" RowCount=\"2\">%3</TfrxSubdetailData>"
        "<TfrxDataBand4 Name=\"B4\" Top=\"100\" Height=\"20\" RowCount=\"1\">%4</TfrxDataBand4>"
        "<TfrxFooter Name=\"SF\" Top=\"130\" Height=\"20\">%5</TfrxFooter>")
                          .arg(memo("m", "m"), memo("d", "d"), memo("s", "s"), memo("b4", "4"), memo("f", "f"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    // The footer closes the innermost open level, the fourth.
    const QString one = QStringLiteral("ds4fs4f");
    // Each detail row gives d and then twice "s4f", a subdetail row with its fourth-level row and
    // the footer. Two details for each of two masters make four such runs in all, with an m before
    // each pair.
    EXPECT_EQ(texts(w.report->preparedReport(), 0).join(QString()), QStringLiteral("m") + one + one + QStringLiteral("m") + one + one);
}

// Column header under the page header, column footer above the page footer, overlay beneath
// the content, on every page.
TEST(Builder, ColumnHeaderFooterAndOverlay)
{
    fixtures::Window w;
    w.fill(80);
    // 80 rows of 20 units need 1600, more than a page holds, so the bands around the rows are seen
    // on at least two pages. The overlay is declared last and still has to come out first.
    w.load(definition(QStringLiteral(
        "<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"20\">%1</TfrxPageHeader>"
        "<TfrxColumnHeader Name=\"CH\" Top=\"30\" Height=\"20\">%2</TfrxColumnHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"20\" DataSetName=\"frxDBDataset1\">%3</TfrxMasterData>"
        "<TfrxColumnFooter Name=\"CF\" Top=\"90\" Height=\"20\">%4</TfrxColumnFooter>"
        "<TfrxPageFooter Name=\"PF\" Top=\"120\" Height=\"20\">%5</TfrxPageFooter>"
        "<TfrxOverlay Name=\"OV\" Top=\"150\" Height=\"300\">%6</TfrxOverlay>")
                          .arg(memo("ph", "ph"), memo("ch", "ch"), memo("v", "[frxDBDataset1.\"项目类型\"]"), memo("cf", "cf"),
                               memo("pf", "pf"), memo("ov", "WATERMARK", 100, 200))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GE(r.count(), 2);
    for (int p = 0; p < r.count(); ++p) {
        const QStringList t = texts(r, p);
        ASSERT_GE(t.size(), 5) << p;
        EXPECT_EQ(t[0], QStringLiteral("WATERMARK")) << p; // beneath: painted first
        EXPECT_EQ(t[1], QStringLiteral("ph")) << p;
        EXPECT_EQ(t[2], QStringLiteral("ch")) << p;
        EXPECT_EQ(t[t.size() - 2], QStringLiteral("cf")) << p;
        EXPECT_EQ(t.last(), QStringLiteral("pf")) << p;
        const PPage &page = r.page(p);
        // The lower edge of the printable area, turned from millimetres into units.
        const double bottom = (page.paperHeight - page.bottomMargin) * kUnitsPerMm;
        const PObject *cf = find(r, p, QStringLiteral("cf"));
        // The page footer takes the lowest 20 units and the column footer the 20 above it, so its
        // top is 40 above the bottom edge whether or not the rows fill the page.
        EXPECT_NEAR(cf->top, bottom - 40, 1e-6) << p;
        const PObject *ov = find(r, p, QStringLiteral("WATERMARK"));
        // The overlay is laid from the top margin, so its designed Top of 150 does not count: the
        // memo stands at its own 200 inside the band.
        EXPECT_NEAR(ov->top, page.topMargin * kUnitsPerMm + 200, 1e-6) << p;
        // No row runs into the column footer.
        for (const PObject &o : page.objects) {
            // Rows are recognised by their text. On each page they have to end at or above the
            // column footer's top.
            if (o.text.startsWith(QStringLiteral("项目"))) {
                EXPECT_LE(o.top + o.height, cf->top + 1e-6) << p;
            }
        }
    }
}

// Highlight.Condition: the memo's value decides its font and fill, row by row.
TEST(Builder, HighlightCondition)
{
    fixtures::Window w;
    w.fill(3); // totals 1.5, 2.5, 3.5
    // The condition is written escaped because memo() puts the extra attributes in unchanged.
    // Value stands for the amount the memo shows, so 1.5 fails the test "Value > 2" while 2.5 and
    // 3.5 pass it.
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
                          .arg(memo("V", "[frxDBDataset1.\"Expr1001\"]", 0, 0, 100, 18,
                                    "Highlight.Condition=\"Value &gt; 2\" Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" "
                                    "Highlight.Color=\"65535\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const struct {
        const char *text;
        bool lit;
    } rows[] = {{"1.5", false}, {"2.5", true}, {"3.5", true}};
    // The row that does not meet the condition has to keep the plain look, with black text, no
    // bold and no fill, so the highlight of one row does not carry over to another.
    for (const auto &row : rows) {
        const PObject *o = find(r, 0, QString::fromLatin1(row.text));
        ASSERT_TRUE(o) << row.text;
        const PStyle &st = r.style(o->style);
        EXPECT_EQ(st.font.color, row.lit ? 255 : 0) << row.text;
        EXPECT_EQ(st.font.style, row.lit ? 1 : 0) << row.text;
        EXPECT_EQ(st.fill, row.lit ? 65535 : kColorNone) << row.text;
    }
    // Value means nothing outside a condition.
    fixtures::Window w2;
    // The same name in an ordinary memo expression is unknown and gives an expression error.
    w2.load(definition(memo("E", "[Value]")));
    EXPECT_FALSE(w2.report->prepareReport(true));
    ASSERT_EQ(w2.report->errors().size(), 1);
    EXPECT_TRUE(w2.report->errors()[0].startsWith(QStringLiteral("E: 表达式错误 'Value'"))) << w2.report->errors()[0].toStdString();
}

// Underlines: a rule under every line the box holds, across its width, in the text's colour.
TEST(Builder, MemoUnderlines)
{
    fixtures::Window w;
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"100\">%1</TfrxReportTitle>")
                          .arg(memo("U", "one", 10, 0, 150, 60, "Underlines=\"True\" Font.Color=\"255\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const PObject *text = find(r, 0, QStringLiteral("one"));
    ASSERT_TRUE(text);
    const PStyle &ts = r.style(text->style);
    // The distance from one line to the next: the font's line height plus the style's spacing. The
    // rules have to follow the same step as the text.
    const double lh = TextLayout::lineHeight(ts.font) + ts.lineSpacing;
    QVector<double> ys;
    for (const PObject &o : r.page(0).objects)
        if (o.kind == PKind::Line) {
            EXPECT_NEAR(o.left, text->left, 1e-6);
            EXPECT_NEAR(o.width, 150, 1e-6);
            EXPECT_EQ(r.style(o.style).frame.color, 255);
            // Kept relative to the memo's top, so the expected places below need no page or band
            // offset.
            ys.append(o.top - text->top);
        }
    // Only whole lines count: the cast drops the part of a line left at the bottom. The memo has
    // one line of text but rules down its full height of 60.
    ASSERT_EQ(ys.size(), int((60 - ts.gapY) / lh));
    for (int i = 0; i < ys.size(); ++i)
        EXPECT_NEAR(ys[i], ts.gapY + (i + 1) * lh, 1e-6);

    // Cut at the bottom of a band lower than itself, the memo keeps the rules that lie inside.
    fixtures::Window cut;
    // The same memo, 60 high, in a band of 30 that does not stretch.
    cut.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"30\">%1</TfrxReportTitle>")
                            .arg(memo("U", "one", 10, 0, 150, 60, "Underlines=\"True\""))));
    ASSERT_TRUE(cut.report->prepareReport(true));
    const PreparedReport &c = cut.report->preparedReport();
    const PObject *box = find(c, 0, QStringLiteral("one"));
    ASSERT_TRUE(box);
    int rules = 0;
    for (const PObject &o : c.page(0).objects)
        if (o.kind == PKind::Line) {
            // No rule may stick out below the cut box.
            EXPECT_LE(o.top, box->top + box->height + 1e-6);
            ++rules;
        }
    // The count follows the cut height, not the designed 60. The gap and line step come from the
    // first report's style; the two memos have the same font and gaps and differ only in colour.
    EXPECT_EQ(rules, int((box->height - ts.gapY) / lh));
}

// A data band in three columns: rows go across, then down; the footer comes below the last line.
TEST(Builder, DataBandColumns)
{
    fixtures::Window w;
    w.fill(7);
    // Three columns of 150 with gaps of 10 put the columns 160 units apart. Seven rows fill two
    // lines and one place of a third.
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Width=\"600\" Height=\"20\" Columns=\"3\" "
                                     "ColumnWidth=\"150\" ColumnGap=\"10\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
                                     "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"20\">%2</TfrxFooter>")
                          .arg(memo("A", "[frxDBDataset1.\"项目类型\"]", 5, 0, 140, 18), memo("E", "end"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // The 5 is the memo's own Left inside the band, so it appears in each column alike.
    const double x0 = r.page(0).leftMargin * kUnitsPerMm + 5, y0 = r.page(0).topMargin * kUnitsPerMm;
    for (int i = 0; i < 7; ++i) {
        const PObject *o = find(r, 0, QStringLiteral("项目%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(o) << i;
        EXPECT_NEAR(o->left, x0 + (i % 3) * 160, 1e-6) << i;
        EXPECT_NEAR(o->top, y0 + (i / 3) * 20, 1e-6) << i;
    }
    // Three lines of 20 were begun, the last with a single row, and the footer goes below that
    // line.
    EXPECT_NEAR(find(r, 0, QStringLiteral("end"))->top, y0 + 60, 1e-6);
}

// A subreport prints its page's bands inside the band that holds it, at its own place; its
// page is not printed by itself.
TEST(Builder, SubreportPrintsInsideItsBand)
{
    fixtures::Window w;
    w.fill(2);
    // The subreport stands 20 units down in a title of 40 and names Page2, which is not there yet
    // and is added to the XML next.
    QString xml = definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"40\">%1"
                                            "<TfrxSubreport Name=\"Sub\" Left=\"100\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page2\"/>"
                                            "</TfrxReportTitle><TfrxReportSummary Name=\"S\" Top=\"100\" Height=\"20\">%2</TfrxReportSummary>")
                                 .arg(memo("t", "title"), memo("s", "summary")));
    // Puts a second page just before the closing tag, since definition() writes one page only. Its
    // data band is the content the subreport prints.
    xml.replace(QStringLiteral("</TfrxReport>"),
                QStringLiteral("<TfrxReportPage Name=\"Page2\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">"
                               "<TfrxMasterData Name=\"SM\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
                               "</TfrxReportPage></TfrxReport>")
                    .arg(memo("r", "[frxDBDataset1.\"项目类型\"]", 5)));
    w.load(xml);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // One sheet: a page named by a subreport is not printed again by itself.
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(texts(r, 0), (QStringList{"title", "项目0001", "项目0002", "summary"}));
    const double x0 = r.page(0).leftMargin * kUnitsPerMm, y0 = r.page(0).topMargin * kUnitsPerMm;
    // The subreport's Left of 100 plus the memo's own 5.
    EXPECT_NEAR(find(r, 0, QStringLiteral("项目0001"))->left, x0 + 100 + 5, 1e-6);
    // The first row starts at the subreport's Top of 20; the band's designed Top of 10 on its own
    // page is not added. The two rows end at 60, which is 20 more than the title was designed for.
    EXPECT_NEAR(find(r, 0, QStringLiteral("项目0001"))->top, y0 + 20, 1e-6);
    EXPECT_NEAR(find(r, 0, QStringLiteral("项目0002"))->top, y0 + 40, 1e-6);
    // The title grew to hold the subreport: the summary follows below it.
    EXPECT_NEAR(find(r, 0, QStringLiteral("summary"))->top, y0 + 60, 1e-6);
}

// A subreport naming no page prints nothing and says so once, not once per row.
TEST(Builder, SubreportWithoutItsPageSaysSo)
{
    fixtures::Window w;
    w.fill(3);
    // The subreport stands in a data band with three rows, so it is reached three times. The
    // single expected line shows that repeats are dropped.
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1"
                                     "<TfrxSubreport Name=\"Sub\" Left=\"100\" Width=\"300\" Height=\"20\" Page=\"Nowhere\"/>"
                                     "</TfrxMasterData>")
                          .arg(memo("r", "[frxDBDataset1.\"项目类型\"]"))));
    w.report->prepareReport(true);
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("Sub: 子报表页 Nowhere 不存在")});
    // The missing page costs nothing else: the rows around the subreport print as usual.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"项目0001", "项目0002", "项目0003"}));
}

// A sub-report that would print a page inside itself (its own page, or one already printing
// around it) prints nothing and says so once; what comes before the recursion prints. A cycle
// of pages that only name each other prints nothing, and says so too.
TEST(Builder, SubreportThatRecursesSaysSo)
{
    // Makes a title band with one memo and one subreport. The object names are built from the
    // text, so pages with different texts do not clash in names.
    const auto title = [](const QString &text, const QString &sub, const QString &target) {
        return QStringLiteral("<TfrxReportTitle Name=\"T%1\" Height=\"40\">%2"
                              "<TfrxSubreport Name=\"%3\" Left=\"100\" Top=\"20\" Width=\"300\" Height=\"20\" "
                              "Page=\"%4\"/></TfrxReportTitle>")
            .arg(text, memo(QStringLiteral("m") + text, text), sub, target);
    };
    // Wraps such a title in a page of its own, to be added after the page that definition()
    // writes.
    const auto page = [&](const QString &name, const QString &text, const QString &sub, const QString &target) {
        return QStringLiteral("<TfrxReportPage Name=\"%1\" PaperWidth=\"210\" PaperHeight=\"297\">%2</TfrxReportPage>")
            .arg(name, title(text, sub, target));
    };
    // What Page1 holds, further pages to add, the texts that get printed and the error lines.
    const struct {
        const char *name;
        QString page1, more;
        QStringList texts, errors;
    } cases[] = {
        {"its own page", title("p1", "Sub", "Page1"), {}, {}, {"Sub: 子报表 Page1 嵌套过深或引用了自身"}},
        {"a sub-page naming itself", title("p1", "Sub", "Page2"), page("Page2", "p2", "Sub2", "Page2"), {"p1", "p2"},
         {"Sub2: 子报表 Page2 嵌套过深或引用了自身"}},
        {"a cycle below the page", title("p1", "Sub", "Page2"),
         page("Page2", "p2", "Sub2", "Page3") + page("Page3", "p3", "Sub3", "Page2"), {"p1", "p2", "p3"},
         {"Sub3: 子报表 Page2 嵌套过深或引用了自身"}},
        {"two pages naming each other", title("p1", "Sub", "Page2"), page("Page2", "p2", "Sub2", "Page1"), {},
         {"Sub2: 子报表 Page1 嵌套过深或引用了自身", "Sub: 子报表 Page2 嵌套过深或引用了自身"}},
    };
    // A page named by a subreport is not printed by itself. In the first and last case that covers
    // Page1 too, so nothing prints. In the third, Page1 prints p1, Page2 p2 and Page3 p3, and Sub3
    // stops because Page2 is still printing around it.
    for (const auto &c : cases) {
        fixtures::Window w;
        w.fill(2);
        QString xml = definition(c.page1);
        xml.replace(QStringLiteral("</TfrxReport>"), c.more + QStringLiteral("</TfrxReport>"));
        w.load(xml);
        // The result is not looked at; the error lines and the printed texts are the check.
        w.report->prepareReport(true);
        const PreparedReport &r = w.report->preparedReport();
        QStringList printed;
        for (int i = 0; i < r.count(); ++i)
            printed += texts(r, i);
        // Texts from all pages in order, so the check also holds when no page came out and the
        // list is empty.
        EXPECT_EQ(printed, c.texts) << c.name;
        EXPECT_EQ(w.report->errors(), c.errors) << c.name;
    }
}

// A cross-tab: a row per row value, a column per column value, sums in the cells and totals.
TEST(Builder, CrossTabWithTotals)
{
    // Four rows, two of which fall into the same cell: 甲 in 1月 has 1 and 4, which have to be added
    // to 5.
    fixtures::Window w;
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("组"), QStringLiteral("月"), QStringLiteral("值")});
    const struct {
        const char *group, *month;
        int value;
    } data[] = {{"甲", "1月", 1}, {"甲", "2月", 2}, {"乙", "1月", 3}, {"甲", "1月", 4}};
    for (const auto &d : data)
        ds->addRow({Variant(QString::fromUtf8(d.group)), Variant(QString::fromUtf8(d.month)), Variant(d.value)});
    // The cross-tab starts 20 high in a stretched band of 30; the table's real size is known only
    // once the data has been read. The summary below shows where the table ended.
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"30\" Stretched=\"True\"><TfrxDBCrossView Name=\"X\" Width=\"400\" Height=\"20\" "
                                     "DataSetName=\"Items\" RowFields.Text=\"组\" ColumnFields.Text=\"月\" CellFields.Text=\"值\"/>"
                                     "</TfrxReportTitle><TfrxReportSummary Name=\"S\" Top=\"50\" Height=\"20\">%1</TfrxReportSummary>")
                          .arg(memo("s", "after")),
                      {}, {QStringLiteral("Items")}));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // Rows in pinyin order: 甲 (jiǎ) before 乙 (yǐ).
    EXPECT_EQ(texts(r, 0), (QStringList{"", "1月", "2月", "合计", "甲", "5", "2", "7", "乙", "3", "", "3", "合计", "8", "2", "10", "after"}));
    // Four rows of 20: the stretched band grew, the summary follows the table.
    EXPECT_NEAR(find(r, 0, QStringLiteral("after"))->top, r.page(0).topMargin * kUnitsPerMm + 80, 1e-6);
}

// Several row, column and cell fields: headings nested level by level, a subtotal after each
// group of an outer level, the grand totals last, and the cells of each field side by side.
TEST(Builder, CrossTabWithNestedFieldsAndSubtotals)
{
    // Five rows with two fields each for rows, columns and cells. 张 in 2024 and 1月 occurs twice,
    // so its cell sums 10 + 1 = 11 and 1 + 1 = 2.
    fixtures::Window w;
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Visits"));
    ds->setFields({QStringLiteral("科室"), QStringLiteral("医生"), QStringLiteral("年"), QStringLiteral("月"),
                   QStringLiteral("金额"), QStringLiteral("次数")});
    const struct {
        const char *dept, *doctor, *year, *month;
        int amount, count;
    } data[] = {{"内科", "张", "2024", "1月", 10, 1}, {"内科", "张", "2024", "2月", 20, 2}, {"内科", "李", "2024", "1月", 5, 1},
                {"外科", "王", "2025", "1月", 7, 1}, {"内科", "张", "2024", "1月", 1, 1}};
    for (const auto &d : data)
        ds->addRow({Variant(QString::fromUtf8(d.dept)), Variant(QString::fromUtf8(d.doctor)), Variant(QString::fromUtf8(d.year)),
                    Variant(QString::fromUtf8(d.month)), Variant(d.amount), Variant(d.count)});
    // Loads the table with or without totals into the same window, prepares it and writes the page
    // out as lines of text, so the whole grid can be compared at once, spans included.
    auto grid = [&](bool totals) {
        w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"30\" Stretched=\"True\"><TfrxDBCrossView Name=\"X\" Width=\"700\" "
                                         "Height=\"20\" DataSetName=\"Visits\" ShowTotals=\"%1\" RowFields.Text=\"科室&#13;&#10;医生\" "
                                         "ColumnFields.Text=\"年&#13;&#10;月\" CellFields.Text=\"金额&#13;&#10;次数\"/></TfrxReportTitle>")
                              .arg(totals ? QStringLiteral("True") : QStringLiteral("False")),
                          {}, {QStringLiteral("Visits")}));
        // EXPECT and not ASSERT: the asserting macros return without a value, which does not
        // compile in a function that returns a list.
        EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        // Each line of the table: its boxes left to right as "column:text", with "(rows x columns)"
        // for a box that spans more than one.
        const PPage &page = w.report->preparedReport().page(0);
        const double x0 = page.leftMargin * kUnitsPerMm, y0 = page.topMargin * kUnitsPerMm;
        // The narrowest box on the page spans one column, and the table's columns are equally
        // wide, so this is the unit for column numbers and spans.
        double cw = 1e9;
        for (const PObject &o : page.objects)
            cw = std::min(cw, o.width);
        // Sorted maps by line and then by column, so the output order of the boxes does not
        // matter.
        QMap<int, QMap<int, QString>> lines;
        for (const PObject &o : page.objects) {
            // Rounds the place to a grid number; a row is 20 units high. Plain truncation could
            // drop a place that came out just under a whole number into the cell before.
            const int r = int(std::lround((o.top - y0) / 20)), c = int(std::lround((o.left - x0) / cw));
            const int h = int(std::lround(o.height / 20)), wd = int(std::lround(o.width / cw));
            // A box starting in column 2 and one line high over six columns reads "2:2024(1x6)"; a
            // single cell has no span, as in "3:1". An empty cell still leaves its column number,
            // as in "8:".
            lines[r][c] = QStringLiteral("%1:%2").arg(c).arg(o.text) + (h > 1 || wd > 1 ? QStringLiteral("(%1x%2)").arg(h).arg(wd) : QString());
        }
        QStringList out;
        for (const auto &line : std::as_const(lines))
            out.append(QStringList(line.values()).join(QLatin1Char(' ')));
        return out;
    };
    // 内科 totals 5 + 11 = 16 for 1月 of 2024 and 36 over both months; 外科 adds 7, which makes 43 with
    // 6 visits. 2024 spans six columns: two months and a subtotal, with two cell fields each. 李
    // stands before 张 by pinyin.
    const QStringList withTotals = {
        "0:(3x2) 2:2024(1x6) 8:2025(1x4) 12:合计(2x2)",
        "2:1月(1x2) 4:2月(1x2) 6:合计(1x2) 8:1月(1x2) 10:合计(1x2)",
        "2:金额 3:次数 4:金额 5:次数 6:金额 7:次数 8:金额 9:次数 10:金额 11:次数 12:金额 13:次数",
        "0:内科(3x1) 1:李 2:5 3:1 4: 5: 6:5 7:1 8: 9: 10: 11: 12:5 13:1",
        "1:张 2:11 3:2 4:20 5:2 6:31 7:4 8: 9: 10: 11: 12:31 13:4",
        "1:合计 2:16 3:3 4:20 5:2 6:36 7:5 8: 9: 10: 11: 12:36 13:5",
        "0:外科(2x1) 1:王 2: 3: 4: 5: 6: 7: 8:7 9:1 10:7 11:1 12:7 13:1",
        "1:合计 2: 3: 4: 5: 6: 7: 8:7 9:1 10:7 11:1 12:7 13:1",
        "0:合计(1x2) 2:16 3:3 4:20 5:2 6:36 7:5 8:7 9:1 10:7 11:1 12:43 13:6",
    };
    EXPECT_EQ(grid(true), withTotals);
    // Without totals the subtotal rows and columns go too, not just the grand ones. 2024 then
    // spans four columns and 外科, with one doctor, a single row.
    const QStringList withoutTotals = {
        "0:(3x2) 2:2024(1x4) 6:2025(1x2)",
        "2:1月(1x2) 4:2月(1x2) 6:1月(1x2)",
        "2:金额 3:次数 4:金额 5:次数 6:金额 7:次数",
        "0:内科(2x1) 1:李 2:5 3:1 4: 5: 6: 7:",
        "1:张 2:11 3:2 4:20 5:2 6: 7:",
        "0:外科 1:王 2: 3: 4: 5: 6:7 7:1",
    };
    EXPECT_EQ(grid(false), withoutTotals);
}

// Page columns: rows fill the first column to the page's end, then go on at the top of the
// next; the page header spans the page.
TEST(Builder, PageColumns)
{
    // 70 rows are more than one column holds and fewer than two, so all of them fit on one page if
    // the second column is used.
    fixtures::Window w;
    w.fill(70);
    QString xml = definition(QStringLiteral("<TfrxPageHeader Name=\"PH\" Height=\"40\">%1</TfrxPageHeader>"
                                            "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
                                 .arg(memo("ph", "header"), memo("A", "[frxDBDataset1.\"项目类型\"]", 0, 0, 100, 18)));
    // Two columns of 95 mm. The attributes are added to the page's opening tag, so this depends on
    // definition() writing the tag in just this way.
    xml.replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""), QStringLiteral("<TfrxReportPage Name=\"Page1\" Columns=\"2\" ColumnWidth=\"95\""));
    w.load(xml);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    const PPage &page = r.page(0);
    const double x0 = page.leftMargin * kUnitsPerMm, top = page.topMargin * kUnitsPerMm + 40;
    // About 1006.9 units remain under the header, which gives 50 rows of 20. The small addend
    // keeps an exact fit from being rounded down when the division comes out a hair too low.
    const int perColumn = int(((page.paperHeight - page.bottomMargin) * kUnitsPerMm - top) / 20 + 1e-9);
    ASSERT_LT(perColumn, 70);
    // The first and last row of the first column, the first of the second column, and the last row
    // of all: the places where a wrong break would show.
    for (int i : {0, perColumn - 1, perColumn, 69}) {
        const PObject *o = find(r, 0, QStringLiteral("项目%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(o) << i;
        const int col = i < perColumn ? 0 : 1, k = i < perColumn ? i : i - perColumn;
        // Columns are 95 mm apart, with no gap in between. Row 51 stands at the top of the second
        // column, below the page header and not at the margin.
        EXPECT_NEAR(o->left, x0 + col * 95 * kUnitsPerMm, 1e-6) << i;
        EXPECT_NEAR(o->top, top + k * 20, 1e-6) << i;
    }
    EXPECT_NEAR(find(r, 0, QStringLiteral("header"))->left, x0, 1e-6);
}

// The report's ScriptLanguage picks the front end; its handlers and memo expressions run in it.
TEST(Builder, ScriptsInEachLanguage)
{
    // One script language, with a script and a memo expression written in its own syntax.
    struct Case {
        const char *language;
        const char *script; // XML-escaped
        const char *expression;
    };
    // The four scripts do the same work: the handler brings A's font to 15 points and the main
    // part sets T's text. JScript gets there by adding 5 to the default of 10. The expressions
    // differ in syntax but all give yes.
    const Case cases[] = {
        {"PascalScript", "procedure ABefore(Sender: TfrxComponent);&#10;begin A.Font.Size := 15; end;&#10;begin T.Text := 'main'; end.",
         "[IIF(1 = 1, 'yes', 'no')]"},
        {"C++Script", "void ABefore(TfrxComponent Sender) { A.Font.Size = 15; }&#10;{ T.Text = &quot;main&quot;; }",
         "[1 == 1 ? \"yes\" : \"no\"]"},
        {"JScript", "function ABefore(Sender) { A.Font.Size += 5; }&#10;T.Text = 'main';", "[1 == 1 ? 'yes' : 'no']"},
        {"BasicScript", "Sub ABefore(Sender)&#10;  A.Font.Size = 15 ' the handler named in the definition&#10;End Sub&#10;T.Text = &quot;main&quot;",
         "[IIf(1 = 1 And Not False, \"yes\", \"no\")]"},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(1);
        QString xml = definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>%2%3")
                                     .arg(memo("A", "[frxDBDataset1.\"项目类型\"]", 0, 0, 200, 18, "OnBeforePrint=\"ABefore\""),
                                          memo("T", "original", 0, 500), memo("E", QString::fromUtf8(c.expression), 0, 600)),
                                 QStringLiteral("ScriptText.Text=\"%1\"").arg(QString::fromUtf8(c.script)));
        // definition() writes PascalScript as the language, and this swaps in the one to test.
        xml.replace(QStringLiteral("ScriptLanguage=\"PascalScript\""), QStringLiteral("ScriptLanguage=\"%1\"").arg(QLatin1String(c.language)));
        w.load(xml);
        ASSERT_TRUE(w.report->prepareReport(true)) << c.language << ": " << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        EXPECT_EQ(texts(r, 0), (QStringList{"main", "yes", "项目0001"})) << c.language;
        // 15 points are exactly 20 pixels, so the drawn size equals the set one without rounding.
        EXPECT_EQ(r.style(find(r, 0, QStringLiteral("项目0001"))->style).font.size, 15) << c.language;
    }
    // Any other language: one line, and nothing runs or is built.
    fixtures::Window w;
    w.fill(1);
    QString xml = definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
                                 .arg(memo("A", "[frxDBDataset1.\"项目类型\"]")),
                             QStringLiteral("ScriptText.Text=\"Sub Main&#10;End Sub\""));
    xml.replace(QStringLiteral("ScriptLanguage=\"PascalScript\""), QStringLiteral("ScriptLanguage=\"VBScript\""));
    w.load(xml);
    // An unknown language is an error even though the memo's expression is a plain field.
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("不支持的脚本语言: VBScript")});
    EXPECT_EQ(w.report->preparedReport().count(), 0);
    // A BasicScript compile error: one line with its position, and nothing runs or is built.
    fixtures::Window bad;
    bad.fill(1);
    xml = definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
                         .arg(memo("A", "[frxDBDataset1.\"项目类型\"]")),
                     QStringLiteral("ScriptText.Text=\"Sub ABefore(Sender)&#10;  If A.Visible&#10;End Sub\""));
    xml.replace(QStringLiteral("ScriptLanguage=\"PascalScript\""), QStringLiteral("ScriptLanguage=\"BasicScript\""));
    bad.load(xml);
    EXPECT_FALSE(bad.report->prepareReport(true));
    // The line "  If A.Visible" has 14 characters, so the missing Then is reported at column 15,
    // right behind its end. Lines and columns both count from 1.
    EXPECT_EQ(bad.report->errors(), QStringList{QStringLiteral("Script 错误在 2:15: 'Then' expected")});
    EXPECT_EQ(bad.report->preparedReport().count(), 0);
}

// The same long text goes into a memo that may stretch and into one that may not. The first grows
// and takes its band along; the second keeps the lines that fit and drops the rest.
TEST(Builder, StretchedChineseTextGrowsTheBandAndOthersNeverSpill)
{
    fixtures::Window w;
    w.fill(2);
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" Stretched=\"True\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
                       "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"40\">%2</TfrxFooter>")
            .arg(memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\""),
                 memo("N", longText, 0, 0, 100, 40))));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    const auto &objs = r.page(0).objects;
    // The stretched memo for row 1 and for row 2, then the footer's memo. The checks below use
    // this order.
    ASSERT_EQ(objs.size(), 3);
    const PStyle &st = r.style(objs[0].style);
    // The text is broken by hand at the memo's inner width, the box less a gap on each side, for
    // comparison with what the builder did.
    const QStringList lines = TextLayout::breakLines(longText, st.font, 100 - 2 * st.gapX, true);
    ASSERT_GT(lines.size(), 3);
    for (const QString &l : lines)
        EXPECT_LE(TextLayout::textWidth(l, st.font), 100 - 2 * st.gapX + 1e-6);
    // The text has no blanks, so joining the lines has to give it back without losing a character.
    EXPECT_EQ(lines.join(QString()), longText);
    // The height the laid out text needs. It comes from the 100 by 20 box as designed, and the box
    // has to grow to exactly this.
    const double grown = TextLayout::layout(longText, st, 100, 20).textHeight;
    EXPECT_NEAR(objs[0].height, grown, 1e-9);
    // The second row starts below the grown first one.
    EXPECT_NEAR(objs[1].top, objs[0].top + grown, 1e-9);
    // The footer's memo keeps only the lines its box holds.
    const PObject &n = objs[2];
    EXPECT_NEAR(n.top, objs[1].top + grown, 1e-9);
    // The prepared text holds its line breaks, so the lines that were kept can be read back from
    // it.
    const QStringList kept = n.text.split(QStringLiteral("\r\n"));
    const double lh = TextLayout::lineHeight(st.font) + st.lineSpacing;
    // Whole lines only: the inner height, 40 less the gap above and below, divided by the line
    // step and rounded down.
    EXPECT_EQ(kept.size(), int((40 - 2 * st.gapY) / lh));
    EXPECT_EQ(kept, lines.mid(0, kept.size()));
    EXPECT_LE(n.height, 40);
}

// With a dataset on the report itself the pages are run once for each of its rows, so three rows
// give three pages, and a plain memo on the page reads the current row.
TEST(Builder, ReportDataSetRunsThePagesOncePerRow)
{
    fixtures::Window w;
    w.fill(3);
    w.load(definition(memo("T", "[frxDBDataset1.\"项目类型\"]"), QStringLiteral("DataSetName=\"frxDBDataset1\"")));
    ASSERT_TRUE(w.report->prepareReport(true));
    ASSERT_EQ(w.report->preparedReport().count(), 3);
    EXPECT_EQ(texts(w.report->preparedReport(), 2), QStringList{"项目0003"});
}

// A master band on the report's own dataset walks it to its end; the pages still run once
// for each row, each run listing all rows.
TEST(Builder, ReportDataSetWithAMasterOnTheSameDataSet)
{
    fixtures::Window w;
    w.fill(3);
    // The band and the report walk the same dataset. After the band has reached the end on the
    // first page, the report still has to find its own second row.
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>%2")
                          .arg(memo("A", "[frxDBDataset1.\"项目类型\"]"), memo("T", "end", 0, 500)),
                      QStringLiteral("DataSetName=\"frxDBDataset1\"")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(texts(r, p), (QStringList{"end", "项目0001", "项目0002", "项目0003"})) << p;
}

// The handler is told the number of the page just begun, and its return value says whether to go
// on.
TEST(Builder, ProgressAndCancel)
{
    fixtures::Window w;
    w.fill(200);
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
                          .arg(memo("A", "[frxDBDataset1.\"项目类型\"]"))));
    QList<int> seen;
    w.report->setProgressHandler([&](TfrxReport &, int pages) {
        seen.append(pages);
        // Goes on after page 1 and stops at page 2. That page stays in the result.
        return pages < 2;
    });
    // Stopping is not an error: the call returns true, and the pages made so far can be read.
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(seen, (QList<int>{1, 2}));
    EXPECT_EQ(w.report->preparedReport().count(), 2);
    w.report->setProgressHandler({});
    // With the handler taken away the same report runs to its end: 200 rows of 30 units need more
    // than two pages.
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_GT(w.report->preparedReport().count(), 2);
}

// A row of nulls and a row with values, each shown as text and under two number formats.
TEST(Builder, ConvertNullsAndDisplayFormats)
{
    fixtures::Window w;
    w.data->addRow({Variant(), Variant()});
    // Currency holds the amount times 10000, so 12345600 is 1234.56.
    w.data->addRow({Variant(QStringLiteral("x")), Variant(Currency{12345600})});
    const QString band = QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>");
    // The band takes its memos in a single arg call. What is put in is not searched again, so the
    // "%2.2n" in the formats is kept; a further arg call would take it for a place to fill.
    w.load(definition(band.arg(memo("A", "<[frxDBDataset1.\"项目类型\"]>") +
                               memo("B", "[frxDBDataset1.\"Expr1001\"]", 0, 0, 200, 18,
                                    "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" HideZeros=\"True\"") +
                               // Written where the separators are the other way round.
                               memo("C", "[frxDBDataset1.\"Expr1001\"]", 300, 0, 200, 18,
                                    "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" "
                                    "DisplayFormat.DecimalSeparator=\",\" DisplayFormat.ThousandSeparator=\".\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // A null text reads as empty between the literal angle brackets. A null amount reads as 0:
    // HideZeros makes it blank in B, while C shows 0,00. In the second row B and C show the same
    // amount with the separators swapped.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"<>", "", "0,00", "<x>", "1,234.56", "1.234,56"}));
}

// Runs the example report, whose path is given by the macro, as a check of many features together:
// title, repeated column heading, page numbers, total, shared styles, saving and searching.
TEST(Builder, ExampleReportOverTheStatistics)
{
    fixtures::Window w;
    const int rows = 100;
    w.fill(rows);
    ASSERT_TRUE(w.report->loadFromFile(QStringLiteral(MZSF_EXAMPLE_REPORT)));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GT(r.count(), 1);
    int seen = 0;
    for (int p = 0; p < r.count(); ++p) {
        const QStringList t = texts(r, p);
        // The report title and the print date stand on the first page only, while the column
        // heading is looked for on all pages.
        if (p == 0) {
            EXPECT_EQ(t[0], QStringLiteral("门诊收费项目类型统计表"));
            EXPECT_TRUE(t[1].startsWith(QStringLiteral("打印日期: 20"))) << t[1].toStdString();
        }
        EXPECT_TRUE(t.contains(QStringLiteral("项目类型")));
        EXPECT_EQ(t.last(), QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(r.count()));
        // Counts the texts that are a row name and nothing more, so headings that begin with the
        // same characters are left out.
        seen += int(t.filter(QRegularExpression(QStringLiteral("^项目\\d{4}$"))).size());
    }
    EXPECT_EQ(seen, rows);
    // 1.5 + 2.5 + ... + 100.5
    const QStringList last = texts(r, r.count() - 1);
    // Counted from the end of the last page: the page number is last, the total amount before it
    // and its label before that.
    EXPECT_EQ(last[last.size() - 3], QStringLiteral("合计"));
    // The whole numbers 1 to 100 give 5050 and the hundred halves another 50.
    EXPECT_EQ(last[last.size() - 2], QStringLiteral("5,100.00"));
    EXPECT_EQ(texts(r, 0)[5], QStringLiteral("1.50"));
    // Boxes share their looks; the pages save and reopen unchanged.
    EXPECT_LE(r.styles().size(), 8);
    // Writes the pages to XML and reads them into an empty report. Equality covers pages and
    // styles at once, and the search then shows that the reopened copy can be used like the first.
    PreparedReport back;
    back.fromXml(r.toXml());
    EXPECT_TRUE(back == r);
    EXPECT_EQ(back.find(QStringLiteral("项目0100"), true).page, r.count() - 1);
}

namespace {

// Every line of every text box shows whole: its cell, ascent to descent, lies inside the box,
// as the painter lays it out. Returns how many lines were looked at.
int expectEveryLineVisible(const PreparedReport &r)
{
    // Counts the lines looked at, so callers can tell a pass from a run in which there was nothing
    // to check.
    int seen = 0;
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects) {
            if (o.kind != PKind::Text || o.text.isEmpty())
                continue;
            const PStyle &st = r.style(o.style);
            // The stored text is laid out again in the stored box, so the check sees what would be
            // painted and not what the builder reckoned.
            const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
            for (const LaidLine &l : b.lines) {
                // The baseline less the ascent is the upper edge of the line's cell, measured from
                // the box's top.
                const double top = l.baseline - TextLayout::ascent(st.font);
                EXPECT_GE(top, -1e-6) << o.text.toStdString();
                // The lower edge of the cell has to stay within the box. The tolerance lets a box
                // that was sized to fit exactly pass in spite of rounding.
                EXPECT_LE(top + TextLayout::lineHeight(st.font), o.height + 1e-6)
                    << o.text.toStdString() << " on page " << p + 1;
                ++seen;
            }
        }
    return seen;
}

} // namespace

// A memo designed for exactly two lines of 13-pixel 宋体 (two lines of 13 plus their
// spacing and gaps) keeps both, and so does every box of the sample report.
TEST(Builder, MemosKeepTheLinesTheirDesignerSaw)
{
    // Seven characters of 13 pixels take 91 of the 96 units inside; an eighth would need 104. Two
    // lines need 2 x 15 + 2 = 32 units, exactly the memo's height, so the smallest error in the
    // line height would cost the second line.
    fixtures::Window w;
    w.fill(3);
    const QString twoLines = QStringLiteral("门诊收费项目类型统计表门诊收费项目类");
    const QString band = QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"40\">%1</TfrxReportTitle>");
    // 96 units inside the gaps hold seven characters of 13: 14 on two lines, 2 x (13 + 2) + 2 high.
    w.load(definition(band.arg(memo("M", twoLines.left(14), 0, 0, 100, 32, "Font.Name=\"宋体\" Font.Height=\"-13\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.page(0).objects.size(), 1);
    const PObject &m = r.page(0).objects[0];
    // The builder writes the break it chose into the text, after the seventh character.
    EXPECT_EQ(m.text, twoLines.left(7) + QStringLiteral("\r\n") + twoLines.mid(7, 7));
    EXPECT_EQ(TextLayout::layout(m.text, r.style(m.style), m.width, m.height).lines.size(), 2);
    EXPECT_EQ(expectEveryLineVisible(r), 2);

    fixtures::Window sample;
    sample.fill(30);
    ASSERT_TRUE(sample.report->loadFromFile(QStringLiteral(MZSF_EXAMPLE_REPORT)));
    ASSERT_TRUE(sample.report->prepareReport(true));
    // Besides the checks inside the helper, the count makes sure that the rows of the sample were
    // really looked at.
    EXPECT_GT(expectEveryLineVisible(sample.report->preparedReport()), 60);
}

// Report variables and system values in memos on the page itself, outside a band. The name 标题
// holds an expression, which is worked out, and 单位 holds a plain word.
TEST(Builder, VariablesAndSystemValues)
{
    fixtures::Window w;
    w.fill(2);
    // Names can stand in angle brackets inside an expression or alone in square brackets. Line# is
    // 0 here because no data band is running.
    QString xml = definition(memo("A", "[<标题>]-[Line#]") + memo("B", "[单位]", 0, 40) + memo("C", "[Page] [Page#]", 0, 80));
    // Replaces the empty Variables element; the count checked after loading shows whether the
    // replacement took hold.
    xml.replace(QStringLiteral("<Variables/>"),
                QStringLiteral("<Variables><item Name=\"标题\" Value=\"'统计' + '表'\"/><item Name=\"单位\" Value=\"元\"/></Variables>"));
    w.load(xml);
    ASSERT_EQ(w.report->variables()->count(), 2);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // A value that is no expression reads as its text.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"统计表-0", "元", "1 1"}));
}

// The break comes before the second and the third row, not before the first, so the header does
// not stand alone on a page.
TEST(Builder, StartNewPageBeforeEveryRowButTheFirst)
{
    fixtures::Window w;
    w.fill(3);
    w.load(definition(QStringLiteral("<TfrxHeader Name=\"H\" Top=\"0\" Height=\"20\">%1</TfrxHeader>"
                                     "<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" StartNewPage=\"True\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
                          .arg(memo("HM", "标题"), memo("A", "[frxDBDataset1.\"项目类型\"]"))));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 3);
    EXPECT_EQ(texts(r, 0), (QStringList{"标题", "项目0001"}));
    // The header has no ReprintOnNewPage, so the later pages hold their row only and it stands
    // right at the top margin.
    EXPECT_EQ(texts(r, 1), QStringList{"项目0002"});
    EXPECT_NEAR(r.page(1).objects[0].top, 10 * mm, 1e-9);
    EXPECT_EQ(texts(r, 2), QStringList{"项目0003"});
}

namespace {

// A definition on a short page: 80 mm (302.36 units) of room between the margins.
QString shortPage(const QString &content, const QStringList &datasets)
{
    QString xml = definition(content, {}, datasets);
    // 100 mm of paper less two margins of 10 leaves 80. If definition() wrote the height
    // differently the replacement would do nothing and the page would stay long, and tests that
    // count on early breaks would then fail.
    xml.replace(QStringLiteral("PaperHeight=\"297\""), QStringLiteral("PaperHeight=\"100\""));
    return xml;
}

// Fills Items with groups given as name and number of rows. The values run on through the groups:
// {甲, 5}, {乙, 5} gives 1 to 5 and then 6 to 10, so a value names one row and a sum tells which
// rows went into it.
TfrxMemoryDataSet *groupedItems(fixtures::Window &w, const QList<std::pair<QString, int>> &groups)
{
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("组"), QStringLiteral("值")});
    int value = 1;
    for (const auto &[g, n] : groups)
        for (int i = 0; i < n; ++i)
            ds->addRow({Variant(g), Variant(value++)});
    return ds;
}

// Page and top of the first text box holding `text`.
std::pair<int, double> where(const PreparedReport &r, const QString &text)
{
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects)
            if (o.kind == PKind::Text && o.text == text)
                return {p, o.top};
    // Page -1 marks a text that was not found. It matches no real page, so a comparison with an
    // expected place fails and does not pass by chance.
    return {-1, 0};
}

} // namespace

// Four groups on a short page, printed with and without KeepTogether. The first two take 280 of
// the 302 units, which leaves room for one more band of 20.
TEST(Builder, KeepTogetherMovesAWholeGroupThatFitsAnEmptyPage)
{
    // Header, rows and footer of 20 each: groups of 140, 140, 100 and 440 (taller than a page).
    const double top = 10 * mm;
    struct Case {
        bool keep;
        std::pair<int, double> c, d; // where group 丙's and group 丁's headers print
        int pages;
    };
    // Without keeping, the header of 丙 prints at 280 and its rows go over. With it, the whole
    // group of 100 starts the next page and 丁 follows at 100. 丁 needs 440, more than an empty page
    // has, so moving it would gain nothing.
    const Case cases[] = {
        // 丙 would leave its header alone at the foot of page 1; 丁 never fits, so it follows on.
        {true, {1, top}, {1, top + 100}, 3},
        {false, {0, top + 280}, {1, top + 80}, 3},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        groupedItems(w, {{"甲", 5}, {"乙", 5}, {"丙", 3}, {"丁", 20}});
        // The row memos start with a # so that they can be counted by a pattern without catching
        // the totals.
        const QString page =
            QStringLiteral("<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" KeepTogether=\"%1\" Condition=\"Items.&quot;组&quot;\">%2</TfrxGroupHeader>")
                .arg(c.keep ? "True" : "False", memo("G", "[Items.\"组\"]")) +
            QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" DataSetName=\"Items\">%1</TfrxMasterData>")
                .arg(memo("V", "#[Items.\"值\"]")) +
            QStringLiteral("<TfrxGroupFooter Name=\"GF\" Top=\"70\" Height=\"20\">%1</TfrxGroupFooter>")
                .arg(memo("S", "小计 [SUM(<Items.\"值\">)]"));
        w.load(shortPage(page, {QStringLiteral("Items")}));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        // The same in both runs: keeping a group together may not move one that fits where it is.
        EXPECT_EQ(where(r, QStringLiteral("乙")), std::make_pair(0, top + 140)) << c.keep;
        EXPECT_EQ(where(r, QStringLiteral("丙")).first, c.c.first) << c.keep;
        EXPECT_NEAR(where(r, QStringLiteral("丙")).second, c.c.second, 1e-9) << c.keep;
        EXPECT_EQ(where(r, QStringLiteral("丁")).first, c.d.first) << c.keep;
        EXPECT_NEAR(where(r, QStringLiteral("丁")).second, c.d.second, 1e-9) << c.keep;
        EXPECT_EQ(r.count(), c.pages) << c.keep;
        // Nothing lost or repeated, and the totals are those of the groups.
        QStringList all;
        for (int p = 0; p < r.count(); ++p)
            all += texts(r, p);
        // 5 + 5 + 3 + 20 rows. A group that was tried on one page and then moved could leave its
        // rows there or print them twice, and this count would show it.
        EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^#\\d+$"))).size(), 33) << c.keep;
        EXPECT_TRUE(all.contains(QStringLiteral("小计 36"))) << c.keep; // 11 + 12 + 13
        EXPECT_EQ(all.last(), QStringLiteral("小计 470")) << c.keep;   // 14 + ... + 33
    }
}

// KeepTogether on a master band covers what belongs to the row: its child band, or its detail
// rows. Each case is run with the setting on and off.
TEST(Builder, KeepTogetherKeepsARowWithItsChildAndDetails)
{
    // A 30-unit title, then master rows of 20 followed by 40 of child or detail rows: the
    // fifth master row fits at 270..290 of the 302 units, what belongs to it does not.
    const double top = 10 * mm;
    const QString title = QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"30\"/>");
    const QString detail =
        QStringLiteral("<TfrxDetailData Name=\"D\" Top=\"100\" Height=\"20\" DataSetName=\"Sub\">%1</TfrxDetailData>")
            .arg(memo("DV", "明细 [Sub.\"组\"]"));
    // The two ways of hanging 40 units below a master row.
    struct Case {
        const char *what;
        QString master; // the master band's closing part: child link or nothing
        QString after;  // bands after the master
    };
    // The child is a single band of 40 linked by its name; the details are two rows of 20. The
    // heights agree, so the same expected places serve both cases.
    const Case cases[] = {
        {"child", QStringLiteral(" Child=\"C\""),
         QStringLiteral("<TfrxChild Name=\"C\" Top=\"200\" Height=\"40\">%1</TfrxChild>").arg(memo("CV", "附"))},
        {"details", QString(), detail},
    };
    for (const Case &c : cases) {
        for (const bool keep : {true, false}) {
            fixtures::Window w;
            w.fill(6);
            // The detail dataset is there in the child case too, where no band uses it, since both
            // definitions list it. Its two rows are what make the details 40 units high.
            auto *sub = new TfrxMemoryDataSet(w.form.get());
            sub->setName(QStringLiteral("Sub"));
            sub->setFields({QStringLiteral("组")});
            sub->addRow({Variant(QStringLiteral("x"))});
            sub->addRow({Variant(QStringLiteral("y"))});
            const QString page =
                title +
                QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"20\" KeepTogether=\"%1\" DataSetName=\"frxDBDataset1\"%2>%3</TfrxMasterData>")
                    .arg(keep ? "True" : "False", c.master, memo("A", "[frxDBDataset1.\"项目类型\"]")) +
                c.after;
            w.load(shortPage(page, {QStringLiteral("frxDBDataset1"), QStringLiteral("Sub")}));
            ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
            const PreparedReport &r = w.report->preparedReport();
            // A master row takes 60 units with what follows it, so the rows stand at 30, 90, 150
            // and 210. The fourth ends at 270, the place where the fifth is decided.
            EXPECT_EQ(where(r, QStringLiteral("项目0004")), std::make_pair(0, top + 210)) << c.what;
            const auto fifth = where(r, QStringLiteral("项目0005"));
            // Kept together, the fifth row goes to the next page with its 40 units. Otherwise it
            // stays at 270, where its own 20 still fit.
            if (keep) {
                EXPECT_EQ(fifth, std::make_pair(1, top)) << c.what;
            } else {
                EXPECT_EQ(fifth, std::make_pair(0, top + 270)) << c.what;
            }
            // What follows the fifth row opens page 2 either way.
            const PObject &next = r.page(1).objects[keep ? 1 : 0];
            EXPECT_NEAR(next.top, top + (keep ? 20 : 0), 1e-9) << c.what << keep;
            // The sixth row here would mean that what belongs to the fifth was lost at the break.
            EXPECT_NE(next.text, QStringLiteral("项目0006")) << c.what << keep;
        }
    }
}

// The choice whether a band fits has to use its stretched height. The title takes 250 of the
// 302.36 units, so the 52 that are left would hold the designed 20 but not the grown band.
TEST(Builder, AStretchedBandThatDoesNotFitMovesWhole)
{
    fixtures::Window w;
    w.fill(1);
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    const QString page =
        QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"250\"/>"
                       "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>"
                       "<TfrxFooter Name=\"F\" Top=\"400\" Height=\"20\">%3</TfrxFooter>")
            .arg(memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\""), memo("K", "[frxDBDataset1.\"项目类型\"]", 200),
                 memo("FM", "尾"));
    w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 2);
    // The 20-unit band would fit under the title; grown, it does not, and goes on whole.
    const auto &objs = r.page(1).objects;
    // The long text, the short box beside it and the footer's memo: nothing of the band was left
    // behind on page 1.
    ASSERT_EQ(objs.size(), 3);
    const double grown = TextLayout::layout(longText, r.style(objs[0].style), 100, 20).textHeight;
    // Makes sure of the test's own premise. With a font in which the text needs less than 52.36
    // units the band would fit and there would be nothing to test.
    ASSERT_GT(grown, 302.36 - 250);
    // The wrapped text holds breaks that the source does not, so they are taken out before
    // comparing.
    EXPECT_EQ(QString(objs[0].text).remove(QStringLiteral("\r\n")), longText);
    EXPECT_NEAR(objs[0].top, 10 * mm, 1e-9);
    EXPECT_NEAR(objs[0].height, grown, 1e-9);
    // The short box moved with the long one, although it would have fitted on page 1 by itself.
    EXPECT_NEAR(objs[1].top, 10 * mm, 1e-9);
    EXPECT_NEAR(objs[2].top, 10 * mm + grown, 1e-9);
}

// A memo that names a style takes font, frame and fill from it, over its own settings. The
// definition itself is not changed by that.
TEST(Builder, NamedStylesSupplyFontFrameAndFill)
{
    fixtures::Window w;
    w.fill(1);
    // A names the style as "title" while it is defined as "Title", so the match does not depend on
    // case. B names none and C one that does not exist; both should keep their own font.
    QString xml = definition(memo("A", "styled", 0, 0, 200, 18, "Style=\"title\" Font.Name=\"宋体\" Color=\"65280\"") +
                             memo("B", "own", 0, 40, 200, 18, "Font.Name=\"宋体\" Frame.Typ=\"ftTop\"") +
                             memo("C", "unknown style", 0, 80, 200, 18, "Style=\"Nope\" Font.Name=\"宋体\"") +
                             QStringLiteral("<TfrxShapeView Name=\"Sh\" Left=\"0\" Top=\"120\" Width=\"50\" Height=\"50\" Style=\"Title\"/>"));
    // Replaces the empty Style element. The font is given as 21 pixels, which is 21 x 72 / 96 =
    // 15.75 points, and Frame.Typ 15 sets all four sides.
    xml.replace(QStringLiteral("<Style/>"),
                QStringLiteral("<Style><item Name=\"Title\" Color=\"255\" Font.Name=\"黑体\" Font.Height=\"-21\" "
                               "Font.Style=\"fsBold\" Font.Color=\"16711680\" Frame.Typ=\"15\" Frame.Width=\"2\"/></Style>"));
    w.load(xml);
    // A style that does not exist gives a line; the rest prints.
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("C: 样式 Nope 不存在")});
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    const PStyle &a = r.style(find(r, 0, QStringLiteral("styled"))->style);
    EXPECT_EQ(a.font.name, QStringLiteral("黑体"));
    EXPECT_EQ(a.font.size, 21 * 72.0 / 96);
    EXPECT_EQ(a.font.style, int(TFont::fsBold));
    EXPECT_EQ(a.font.color, 0xFF0000);
    EXPECT_EQ(a.frame.sides, 15);
    EXPECT_EQ(a.frame.width, 2);
    EXPECT_EQ(a.fill, 0xFF);
    // An unknown style falls back to the memo's own settings: the font stays 宋体 and there is no
    // fill.
    for (const char *own : {"own", "unknown style"}) {
        const PStyle &b = r.style(find(r, 0, QString::fromUtf8(own))->style);
        EXPECT_EQ(b.font.name, QStringLiteral("宋体")) << own;
        EXPECT_EQ(b.fill, kColorNone) << own;
    }
    // The shape takes the style's fill and frame as well, so styles are not for memos alone.
    for (const PObject &o : r.page(0).objects)
        if (o.kind == PKind::Shape) {
            EXPECT_EQ(r.style(o.style).fill, 0xFF);
            EXPECT_EQ(r.style(o.style).frame.sides, 15);
        }
    // The definition keeps the memo's own settings and the style's name, and saves them.
    auto *m = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("A")));
    EXPECT_EQ(m->font()->name(), QStringLiteral("宋体"));
    EXPECT_EQ(m->color(), 65280);
    EXPECT_EQ(m->style(), QStringLiteral("title"));
    // Saved after a run, so the style's look would be written into the memo if it had not been put
    // back.
    const QString saved = Fr3Writer::write(*w.report);
    fixtures::Window back;
    back.load(saved);
    // Reading the saved text and writing it again has to give the same text, with the style's name
    // kept in the spelling the memo used.
    EXPECT_EQ(Fr3Writer::write(*back.report), saved);
    EXPECT_EQ(qobject_cast<TfrxMemoView *>(back.report->findObject(QStringLiteral("A")))->style(), QStringLiteral("title"));
}

// Follows the views below a memo that grows, each with another ShiftMode, and then a second row in
// which nothing grows.
TEST(Builder, ViewsBelowAStretchedMemoShiftByTheirShiftMode)
{
    // S grows; A (smAlways) sits under it, E beside it, D (smDontShift) under it, W
    // (smWhenOverlapped) under A. Row 2's short text grows nothing and nothing moves.
    fixtures::Window w;
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("文")});
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    ds->addRow({Variant(longText)});
    ds->addRow({Variant(QStringLiteral("短"))});
    // S takes the upper 30 units at the left. A at 40, D at 60 and W at 100 stand below it in the
    // same columns, while E stands at 150, to the right of it.
    const QString page =
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"120\" Stretched=\"True\" DataSetName=\"Items\">%1</TfrxMasterData>")
            .arg(memo("S", "[Items.\"文\"]", 0, 0, 100, 30, "StretchMode=\"smActualHeight\"") +
                 memo("A", "a", 0, 40, 100, 18) + memo("E", "e", 150, 40, 100, 18) +
                 memo("D", "d", 50, 60, 100, 18, "ShiftMode=\"smDontShift\"") +
                 memo("W", "w", 0, 100, 100, 18, "ShiftMode=\"smWhenOverlapped\""));
    w.load(definition(page, {}, {QStringLiteral("Items")}));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const auto &objs = r.page(0).objects;
    // Five views for each of two rows, in the order of the definition, so the indices 0 to 4
    // belong to the first row and 5 to 9 to the second.
    ASSERT_EQ(objs.size(), 10);
    const double top = 10 * mm;
    const double grown = TextLayout::layout(longText, r.style(objs[0].style), 100, 30).textHeight;
    // How far S grew past its designed 30 units, and so how far the views that shift fully have to
    // move.
    const double by = grown - 30;
    // W moves only if the shifted A reaches it. A ends at 58 plus this amount and W starts at 100,
    // so more than 42 is needed for the case to test anything.
    ASSERT_GT(by, 50);
    EXPECT_NEAR(objs[1].top, top + 40 + by, 1e-9);      // A
    EXPECT_NEAR(objs[2].top, top + 40, 1e-9);           // E
    EXPECT_NEAR(objs[3].top, top + 60, 1e-9);           // D
    EXPECT_NEAR(objs[4].top, top + 40 + by + 18, 1e-9); // W, just clear of A
    // The band holds what moved; the second row starts below it.
    const double second = top + 40 + by + 18 + 18;
    // W now ends at 76 plus the growth, which lies beyond the band's designed 120, so the band has
    // to stretch to hold it.
    EXPECT_NEAR(objs[5].top, second, 1e-9);
    // The designed tops. The second row starts from these and not from the shifted places of the
    // first.
    const double designed[] = {0, 40, 40, 60, 100};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(objs[5 + i].top, second + designed[i], 1e-9) << i;
}

// Each Align value in a band of 400 by 30, then baBottom in a band that grows.
TEST(Builder, AlignPlacesViewsInTheirBand)
{
    fixtures::Window w;
    w.fill(1);
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    // Both bands have the same width and the same one-row dataset, so each prints once and the
    // second follows right below the first.
    auto band = [&](const QString &name, double topAt, const QString &attrs, const QString &views) {
        return QStringLiteral("<TfrxMasterData Name=\"%1\" Top=\"%2\" Width=\"400\" Height=\"30\" %3 DataSetName=\"frxDBDataset1\">%4</TfrxMasterData>")
            .arg(name)
            .arg(topAt)
            .arg(attrs, views);
    };
    const QString page =
        band("M", 10, {},
             memo("L2", "l2", 200, 0, 60, 10, "Align=\"baLeft\"") + memo("L1", "l1", 100, 0, 50, 10, "Align=\"baLeft\"") +
                 memo("R", "r", 0, 0, 40, 10, "Align=\"baRight\"") + memo("Cl", "cl", 0, 5, 10, 10, "Align=\"baClient\"") +
                 memo("Ce", "ce", 0, 12, 100, 10, "Align=\"baCenter\"") + memo("Wi", "wi", 30, 14, 100, 10, "Align=\"baWidth\"") +
                 memo("Bo", "bo", 7, 0, 20, 10, "Align=\"baBottom\"")) +
        band("M2", 50, QStringLiteral("Stretched=\"True\""),
             memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\"") +
                 memo("Bo2", "bo2", 200, 0, 40, 10, "Align=\"baBottom\""));
    w.load(definition(page));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const double left = 10 * mm, top = 10 * mm;
    struct Expect {
        const char *text;
        double left, top, width, height;
    };
    // The left views are packed in the order of their designed Left, not of the definition: l1 at
    // 0, then l2 at 50. The right view ends at 400, so it starts at 360. The client view gets what
    // is between, from 110 to 360, over the full height. The centred one starts at (400 - 100) / 2
    // = 150.
    const Expect expected[] = {
        {"l1", 0, 0, 50, 10},    {"l2", 50, 0, 60, 10},  {"r", 360, 0, 40, 10}, {"cl", 110, 0, 250, 30},
        {"ce", 150, 12, 100, 10}, {"wi", 0, 14, 400, 10}, {"bo", 7, 20, 20, 10},
    };
    for (const Expect &e : expected) {
        const PObject *o = find(r, 0, QString::fromUtf8(e.text));
        ASSERT_TRUE(o) << e.text;
        EXPECT_NEAR(o->left, left + e.left, 1e-9) << e.text;
        EXPECT_NEAR(o->top, top + e.top, 1e-9) << e.text;
        EXPECT_NEAR(o->width, e.width, 1e-9) << e.text;
        EXPECT_NEAR(o->height, e.height, 1e-9) << e.text;
    }
    // On the stretched band the bottom view keeps to the grown bottom.
    const PObject *s = nullptr;
    // The stretched memo is found by its text with the breaks taken out, since find() compares the
    // text as stored.
    for (const PObject &o : r.page(0).objects)
        if (QString(o.text).remove(QStringLiteral("\r\n")) == longText)
            s = &o;
    ASSERT_TRUE(s);
    const PObject *bo2 = find(r, 0, QStringLiteral("bo2"));
    ASSERT_TRUE(bo2);
    // Bottom edges are compared, so the view has to be placed after the band's final height is
    // known; with the designed height of 20 it would stand too high.
    EXPECT_NEAR(bo2->top + bo2->height, s->top + s->height, 1e-9);
    EXPECT_NEAR(bo2->left, left + 200, 1e-9);
}

// A band that may split prints what fits in the 52 units under the title and goes on over the
// following pages, until the long text has been used up.
TEST(Builder, AllowSplitPrintsWhatFitsAndGoesOn)
{
    // The band of AStretchedBandThatDoesNotFitMovesWhole, allowed to split: its long text is
    // cut between lines at the page bottom; the box beside it stays on page 1.
    fixtures::Window w;
    w.fill(1);
    QString longText;
    // Six copies make the text longer than two full pages, so one page in the middle has to be
    // filled from top to bottom by a part of it.
    for (int i = 0; i < 6; ++i)
        longText += QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    const QString page =
        QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"250\"/>"
                       "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" AllowSplit=\"True\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>"
                       "<TfrxFooter Name=\"F\" Top=\"400\" Height=\"20\">%3</TfrxFooter>")
            .arg(memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\""), memo("K", "[frxDBDataset1.\"项目类型\"]", 200),
                 memo("FM", "尾"));
    w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    // Six times the text needs more than two empty pages of 302 units.
    ASSERT_GE(r.count(), 3);
    const double top = 10 * mm, bottom = 90 * mm;
    QString joined;
    for (int p = 0; p < r.count(); ++p) {
        for (const PObject &o : r.page(p).objects) {
            // No part may reach past the bottom margin, 90 mm down on this page of 100.
            EXPECT_LE(o.top + o.height, bottom + 1e-6) << p;
            if (r.sourceName(o.source) == QStringLiteral("S")) {
                // The first part starts under the title; the later ones start at the top margin.
                EXPECT_NEAR(o.top, p == 0 ? top + 250 : top, 1e-9) << p;
                // The parts are joined in page order without their line breaks. Equality with the
                // source afterwards shows that no character was lost or repeated at a cut.
                joined += QString(o.text).remove(QStringLiteral("\r\n"));
            }
        }
    }
    EXPECT_EQ(joined, longText);
    EXPECT_EQ(where(r, QStringLiteral("项目0001")), std::make_pair(0, top + 250));
    const auto foot = where(r, QStringLiteral("尾"));
    EXPECT_EQ(foot.first, r.count() - 1);
    // The last part is the first object on its page. The footer has to follow the height of that
    // part, not the height of the whole band.
    const PObject &lastPart = r.page(r.count() - 1).objects[0];
    EXPECT_NEAR(foot.second, lastPart.top + lastPart.height, 1e-9);
}

// A paragraph cut at the page bottom goes on on the next page where it stopped: the parts'
// lines, each part laid out in its own box, are the lines of the whole text laid out in one,
// with the first-line indent only where a paragraph begins, and, justified, every line but a
// paragraph's last filling the box, the last line before a cut included.
TEST(Builder, AParagraphCutAtThePageBottomCarriesOn)
{
    // Left-aligned and justified text are cut in the same way but differ in the last line before a
    // cut, which is stretched to the full width only in justified text.
    for (const char *align : {"haLeft", "haBlock"}) {
        SCOPED_TRACE(align);
        fixtures::Window w;
        w.fill(1);
        QString first, second;
        for (int i = 0; i < 30; ++i)
            first += QStringLiteral("word%1 goes on ").arg(i);
        for (int i = 0; i < 8; ++i)
            second += QStringLiteral("next%1 paragraph ").arg(i);
        // Trimmed, so that no blank is left at a paragraph's end to take part in the layout.
        const QString text = first.trimmed() + QStringLiteral("\r\n") + second.trimmed();
        QString escaped = text.toHtmlEscaped();
        // The break is written as character references after the escaping, since escaping later
        // would change their ampersands. A raw break in an attribute is read as blanks by an XML
        // parser. memo() would escape the references again, so the element is written out here.
        escaped.replace(QStringLiteral("\r\n"), QStringLiteral("&#13;&#10;"));
        const QString page =
            QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"230\"/>"
                           "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" AllowSplit=\"True\" DataSetName=\"frxDBDataset1\">"
                           "<TfrxMemoView Name=\"S\" Width=\"120\" Height=\"20\" ParagraphGap=\"25\" HAlign=\"%2\" StretchMode=\"smActualHeight\" Text=\"%1\"/>"
                           "</TfrxMasterData>")
                .arg(escaped, QLatin1String(align));
        w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        // The parts of the memo in page order. The pointers stay good because the report is not
        // prepared again inside this loop.
        QVector<const PObject *> parts;
        for (int p = 0; p < r.count(); ++p)
            for (const PObject &o : r.page(p).objects)
                if (r.sourceName(o.source) == QStringLiteral("S"))
                    parts.append(&o);
        // Cut inside the first paragraph, then at least once more.
        ASSERT_GE(parts.size(), 3);
        // A copy of the first part's style. Its flags say that it begins the paragraph and that
        // the paragraph goes on after it; with the second flag cleared it describes the text laid
        // out uncut.
        PStyle whole = r.style(parts[0]->style);
        EXPECT_FALSE(whole.continuesParagraph);
        EXPECT_TRUE(whole.paragraphGoesOn);
        whole.paragraphGoesOn = false;
        // Each line: its text, where it starts, and where its last word ends when the layout
        // placed its words (justified lines), else -1.
        const auto lineOf = [](const LaidLine &l) {
            return std::tuple(l.text, l.x, l.runs.isEmpty() ? -1.0 : l.runs.last().x + l.runs.last().width);
        };
        // The box is high enough for the text to be laid out in one piece, which gives the lines
        // the parts have to add up to.
        const TextBlock all = TextLayout::layout(text, whole, 120, 1e6);
        QVector<std::tuple<QString, double, double>> expected, got;
        for (const LaidLine &l : all.lines)
            expected.append(lineOf(l));
        for (const PObject *o : parts) {
            const TextBlock b = TextLayout::layout(o->text, r.style(o->style), o->width, o->height);
            for (const LaidLine &l : b.lines)
                got.append(lineOf(l));
        }
        // Text, start and right end are compared together. A part that took up the indent again,
        // or left its last justified line short, would differ in a single number.
        EXPECT_EQ(got, expected);
        // The second part opens inside the first paragraph, so it carries the flag that suppresses
        // the indent; the last part has nothing following it.
        EXPECT_TRUE(r.style(parts[1]->style).continuesParagraph);
        EXPECT_FALSE(r.style(parts.last()->style).paragraphGoesOn);
        // Each part holds its share of the text as written, the blanks or break at a cut aside.
        QString joined;
        for (const PObject *o : parts) {
            EXPECT_TRUE(text.contains(o->text)) << o->text.toStdString();
            joined += o->text;
        }
        // Blanks at a cut belong to neither part, so they are taken out of both sides before
        // comparing.
        const QRegularExpression blanks(QStringLiteral("[ \r\n]"));
        EXPECT_EQ(joined.remove(blanks), QString(text).remove(blanks));
    }
}

// AllowHTMLTags: the prepared box keeps its tags and says it has them, so the page, an opened
// file and the exports all see the looks; without it the tags are the text. The box's width
// and the lines it keeps are measured in the looks the tags give.
TEST(Builder, MemoHtmlTagsAreLaidOutInTheirLooks)
{
    fixtures::Window w;
    w.fill(1);
    // The expression stands inside the tags, so the field's value has to be put in first and the
    // tags read in the result.
    const QString tagged = QStringLiteral("<b>合计</b> <font color=\"#ff0000\">[frxDBDataset1.\"项目类型\"]</font>");
    const QString lines = QStringLiteral("<b>aaa bbb</b> <font color=\"#0000ff\">ccc</font> ddd");
    // H and L hold the same text with and without AllowHTMLTags. A starts 10 wide and grows to its
    // text. K has room for two of the four lines its text needs.
    w.load(definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\">%1%2%3%4</TfrxReportTitle>")
            .arg(memo("H", tagged, 0, 0, 300, 18, "AllowHTMLTags=\"True\""), memo("L", tagged, 0, 30, 700, 18),
                 memo("A", "<b>WWWW</b>", 0, 60, 10, 18, "AllowHTMLTags=\"True\" AutoWidth=\"True\""),
                 memo("K", lines, 0, 90, 40, 36, "AllowHTMLTags=\"True\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // Finds a box by the name of its memo, because the texts of H and L are equal. It returns a
    // reference, so a name that is not found gives an empty object that outlives the call, and the
    // failure is recorded without ending the test.
    const auto box = [&](const char *name) -> const PObject & {
        for (const PObject &o : r.page(0).objects)
            if (r.sourceName(o.source) == QLatin1String(name))
                return o;
        static const PObject none;
        ADD_FAILURE() << name;
        return none;
    };

    const PObject &h = box("H");
    const PStyle &hs = r.style(h.style);
    EXPECT_TRUE(hs.htmlTags);
    EXPECT_EQ(h.text, QStringLiteral("<b>合计</b> <font color=\"#ff0000\">项目0001</font>"));
    EXPECT_EQ(r.shownText(h), QStringLiteral("合计 项目0001"));
    const TextBlock hb = TextLayout::layout(h.text, hs, h.width, h.height);
    ASSERT_EQ(hb.lines.size(), 1);
    // The bold word, the plain blank between the tags, and the coloured field. The run's colour
    // 0x0000FF is the tag's #ff0000 with red in the lowest byte.
    ASSERT_EQ(hb.lines[0].runs.size(), 3);
    EXPECT_EQ(hb.lines[0].runs[0].font.style, fbBold);
    EXPECT_EQ(hb.lines[0].runs[2].text, QStringLiteral("项目0001"));
    EXPECT_EQ(hb.lines[0].runs[2].font.color, 0x0000FF);

    const PObject &l = box("L");
    EXPECT_FALSE(r.style(l.style).htmlTags);
    // The stored text is the same as that of H. The flag in the style alone decides whether the
    // tags are shown as text or as looks.
    EXPECT_EQ(l.text, h.text);
    EXPECT_EQ(r.shownText(l), l.text);

    const PObject &a = box("A");
    const PStyle &as = r.style(a.style);
    PFont bold = as.font;
    bold.style = fbBold;
    // The width has to be measured in bold, as the text is drawn. The plain font would in general
    // give another width, and the box would not match its text.
    EXPECT_NEAR(a.width, TextLayout::textWidth(QStringLiteral("WWWW"), bold) + 2 * as.gapX, 1e-6);

    // Four words, one to a line in 40 units; the box holds two lines and keeps them, bold.
    const PObject &k = box("K");
    const PStyle &ks = r.style(k.style);
    ASSERT_EQ(TextLayout::linesThatFit(k.height, ks), 2);
    // The bold run covered two lines. At the break it is closed and opened again, so each line
    // carries its own tags, and the lines that did not fit are dropped together with theirs.
    EXPECT_EQ(k.text, QStringLiteral("<b>aaa</b>\r\n<b>bbb</b>"));
    const TextBlock kb = TextLayout::layout(k.text, ks, k.width, k.height);
    ASSERT_EQ(kb.lines.size(), 2);
    for (const LaidLine &line : kb.lines) {
        ASSERT_EQ(line.runs.size(), 1);
        EXPECT_EQ(line.runs[0].font.style, fbBold);
    }
}

// The designer's page shows a memo in the looks the preview gives it: tags, a turned text,
// spacing, a first-line indent, a font given in pixels.
TEST(DesignPage, MemosShowTheLooksThePreviewGivesThem)
{
    fixtures::Window w;
    // None of the texts holds an expression, so the page of the designer and the prepared page
    // show the same strings and the boxes can be paired by text.
    w.load(definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"200\">%1%2%3</TfrxReportTitle>")
            .arg(memo("H", "<b>x</b>", 0, 0, 100, 18, "AllowHTMLTags=\"True\""), memo("L", "<b>y</b>", 0, 30),
                 memo("R", "turned", 0, 60, 40, 100,
                      "Rotation=\"90\" CharSpacing=\"2\" ParagraphGap=\"5\" Font.Height=\"-13\" "
                      "Font.PixelsPerInch=\"96\""))));
    ASSERT_FALSE(w.report->pages().isEmpty());
    const auto *page = qobject_cast<TfrxReportPage *>(w.report->pages().first());
    ASSERT_TRUE(page);
    // Made straight from the definition's page, before anything has been prepared; the report is
    // then run so that the two can be compared.
    const PreparedReport d = designPage(*page);
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    for (const QString &text : {QStringLiteral("<b>x</b>"), QStringLiteral("<b>y</b>"), QStringLiteral("turned")}) {
        const PObject *shown = find(d, 0, text);
        const PObject *built = find(r, 0, text);
        ASSERT_TRUE(shown && built) << text.toStdString();
        const PStyle &a = d.style(shown->style), &b = r.style(built->style);
        // Compares the settings that affect how the text is laid out. A difference would make a
        // memo look one way while it is designed and another when printed.
        EXPECT_TRUE(a.font == b.font) << text.toStdString();
        EXPECT_EQ(a.htmlTags, b.htmlTags) << text.toStdString();
        EXPECT_EQ(a.rotation, b.rotation) << text.toStdString();
        EXPECT_EQ(a.charSpacing, b.charSpacing) << text.toStdString();
        EXPECT_EQ(a.paragraphGap, b.paragraphGap) << text.toStdString();
    }
    // Checked against fixed values as well, since the comparison above would also pass if both
    // pages ignored the settings.
    EXPECT_TRUE(d.style(find(d, 0, QStringLiteral("<b>x</b>"))->style).htmlTags);
    EXPECT_FALSE(d.style(find(d, 0, QStringLiteral("<b>y</b>"))->style).htmlTags);
    const PStyle &turned = d.style(find(d, 0, QStringLiteral("turned"))->style);
    EXPECT_EQ(turned.rotation, 90);
    EXPECT_EQ(turned.charSpacing, 2);
    EXPECT_EQ(turned.paragraphGap, 5);
    // 13 pixels at 96 to the inch are 9.75 points.
    EXPECT_NEAR(turned.font.size, 13 * 72.0 / 96, 1e-9);
}

// A tagged memo cut at the page bottom goes on in the looks it had: each part opens the tags
// that are open where it starts and closes what it leaves open.
TEST(Builder, TaggedMemoCutAtThePageBottomKeepsItsLooks)
{
    fixtures::Window w;
    w.fill(1);
    QString sentence;
    for (int i = 0; i < 6; ++i)
        sentence += QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    // One bold stretch long enough for more than two pages, then a single plain character in red.
    // The bold tag opens on the first page and closes on the last.
    const QString text = QStringLiteral("<b>%1</b><font color=\"#ff0000\">尾</font>").arg(sentence);
    const QString page =
        QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"250\"/>"
                       "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" AllowSplit=\"True\" "
                       "DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("S", text, 0, 0, 100, 20, "StretchMode=\"smActualHeight\" AllowHTMLTags=\"True\""));
    w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GE(r.count(), 3);
    QString shown;
    int parts = 0;
    for (int p = 0; p < r.count(); ++p) {
        for (const PObject &o : r.page(p).objects) {
            if (r.sourceName(o.source) != QStringLiteral("S"))
                continue;
            ++parts;
            const PStyle &st = r.style(o.style);
            // shownText leaves the tags out, so tags added at the cuts do not count, and the
            // joined parts have to give the plain text.
            shown += r.shownText(o).remove(QStringLiteral("\r\n"));
            const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
            ASSERT_FALSE(b.lines.isEmpty());
            for (const LaidLine &line : b.lines) {
                // A line without runs would mean that the text was laid out without its tags, and
                // the loop below would then check nothing.
                ASSERT_FALSE(line.runs.isEmpty()) << p << ": " << o.text.toStdString();
                for (const TextRun &run : line.runs) {
                    // The last character is the one piece outside the bold tag, and it does not
                    // occur in the sentence. All other runs have to be bold and black, on the
                    // later pages too.
                    const bool tail = run.text == QStringLiteral("尾");
                    EXPECT_EQ(run.font.style, tail ? 0 : fbBold) << p << " " << run.text.toStdString();
                    EXPECT_EQ(run.font.color, tail ? 0x0000FF : 0) << p;
                }
            }
        }
    }
    EXPECT_GE(parts, 3);
    EXPECT_EQ(shown, sentence + QStringLiteral("尾"));
}

// The report's and the page's events run: OnStartReport before the first band and the page's
// OnBeforePrint before its bands; OnStopReport, run at the end, fails nothing.
TEST(Builder, ReportAndPageEventsRun)
{
    fixtures::Window w;
    w.fill(2);
    // The handlers add to a common variable, and the memo shows what it holds at the moment the
    // memo is built. The printed text therefore proves both that the handlers ran and in which
    // order.
    const QString script = QStringLiteral(
        "var Log: String;&#13;&#10;"
        "procedure Start(Sender: TfrxComponent);&#13;&#10;begin Log := Log + 'start;'; end;&#13;&#10;"
        "procedure PageStart(Sender: TfrxComponent);&#13;&#10;begin Log := Log + 'page;'; end;&#13;&#10;"
        "procedure Stop(Sender: TfrxComponent);&#13;&#10;begin ShowMessage(Log + 'stop'); end;&#13;&#10;"
        "procedure T1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin T1.Text := Log; end;&#13;&#10;"
        "begin&#13;&#10;end.");
    QString def = definition(QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"30\">%1</TfrxReportTitle>")
                                 .arg(memo("T1", "", 0, 0, 200, 18, QStringLiteral("OnBeforePrint=\"T1OnBeforePrint\""))),
                             QStringLiteral("OnStartReport=\"Start\" OnStopReport=\"Stop\" ScriptText.Text=\"%1\"").arg(script));
    // The page's handler is put into its opening tag; the report's two handlers go in as
    // attributes of the root element.
    def.replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""), QStringLiteral("<TfrxReportPage Name=\"Page1\" OnBeforePrint=\"PageStart\""));
    w.load(def);
    EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(w.report->preparedReport().count(), 1);
    // Both events came before the title band was built, the report's before the page's. The text
    // that Stop shows is not looked at here.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{QStringLiteral("start;page;")});
}

// Rotation: the prepared box carries the quarter turn it is drawn at; a box turned sideways
// keeps its designed size, since its text runs along its height.
TEST(Builder, MemoRotation)
{
    const struct {
        const char *value;
        int drawn;
    } cases[] = {{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}, {"-90", 270}, {"100", 90}, {"450", 90}};
    // Angles are brought into one turn and then to a quarter: -90 becomes 270, 450 becomes 90, and
    // 100 is drawn at 90.
    for (const auto &c : cases) {
        fixtures::Window w;
        w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\">%1</TfrxReportTitle>")
                              .arg(memo("R", "one two three four five six", 0, 0, 40, 60,
                                        QStringLiteral("Rotation=\"%1\" StretchMode=\"smActualHeight\"")
                                            .arg(QLatin1String(c.value))))));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        const PObject *o = nullptr;
        // Found by its beginning, because the wrapped text of the upright cases has breaks in it.
        for (const PObject &x : r.page(0).objects)
            if (x.kind == PKind::Text && x.text.startsWith(QLatin1String("one")))
                o = &x;
        ASSERT_TRUE(o) << c.value;
        EXPECT_EQ(r.style(o->style).rotation, c.drawn) << c.value;
        // Sideways, the text is stored unbroken and the box stays at 60 although the memo may
        // stretch. At 0 and 180 the lines run along the 40 units, so the text wraps and the box
        // grows.
        if (c.drawn == 90 || c.drawn == 270) {
            EXPECT_EQ(o->text, QStringLiteral("one two three four five six")) << c.value;
            EXPECT_EQ(o->height, 60) << c.value;
        } else {
            // Upright, the narrow box wraps and stretches.
            EXPECT_GT(o->height, 60) << c.value;
        }
    }
}

// CharSpacing and ParagraphGap: measured by the same layout the painter uses, so the width a
// box grows to, where its lines break and where they start all agree.
TEST(Builder, MemoCharSpacingAndParagraphGap)
{
    fixtures::Window w;
    // A grows to its text with spacing, S wraps because of its spacing, and P has two paragraphs
    // with an indent of 40.
    w.load(definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\">%1%2%3</TfrxReportTitle>")
            .arg(memo("A", "abcd", 0, 0, 10, 18, "AutoWidth=\"True\" CharSpacing=\"3\""),
                 memo("S", "aaaa bbbb", 0, 30, 200, 18, "CharSpacing=\"30\" StretchMode=\"smActualHeight\""),
                 QStringLiteral("<TfrxMemoView Name=\"P\" Top=\"100\" Width=\"200\" Height=\"18\" "
                                "Text=\"aaaa bbbb&#13;&#10;cc\" ParagraphGap=\"40\" StretchMode=\"smActualHeight\"/>"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();

    const PObject *a = find(r, 0, QStringLiteral("abcd"));
    ASSERT_TRUE(a);
    const PStyle &as = r.style(a->style);
    EXPECT_EQ(as.charSpacing, 3);
    // The spacing follows each character, the last one included: 4 x 3 = 12 on top of the plain
    // width and the two gaps.
    EXPECT_NEAR(a->width, TextLayout::textWidth(QStringLiteral("abcd"), as.font) + 4 * 3 + 2 * as.gapX, 1e-6);

    // Without spacing "aaaa bbbb" fits 200 units; with 30 after each character it takes two lines.
    const PObject *s = nullptr;
    const PObject *p = nullptr;
    for (const PObject &o : r.page(0).objects) {
        // Both texts begin alike, so the spacing in the style tells them apart: the box that has
        // some is S and the other is P.
        if (o.kind == PKind::Text && o.text.startsWith(QLatin1String("aaaa")))
            (r.style(o.style).charSpacing ? s : p) = &o;
    }
    ASSERT_TRUE(s && p);
    const PStyle &ss = r.style(s->style);
    // The premise of the check: without spacing the text fits on one line, so the second line
    // below comes from the spacing alone.
    ASSERT_TRUE(TextLayout::fits(QStringLiteral("aaaa bbbb"), ss.font, 200 - 2 * ss.gapX));
    const TextBlock sb = TextLayout::layout(s->text, ss, s->width, s->height);
    ASSERT_EQ(sb.lines.size(), 2);
    EXPECT_EQ(sb.lines[1].text, QStringLiteral("bbbb"));
    // The first line is four characters with 30 after each. The blank at the break is not counted
    // in its width.
    EXPECT_NEAR(sb.lines[0].width, TextLayout::textWidth(QStringLiteral("aaaa"), ss.font) + 4 * 30, 1e-6);
    EXPECT_NEAR(s->height, sb.textHeight, 1e-6);

    // Each paragraph's first line starts 40 further in; a wrapped line does not.
    const PStyle &ps = r.style(p->style);
    EXPECT_EQ(ps.paragraphGap, 40);
    const TextBlock pb = TextLayout::layout(p->text, ps, p->width, p->height);
    const double room = 200 - 2 * ps.gapX;
    // Whether the first paragraph wraps once the indent is taken off depends on the font in use,
    // so the expected lines are worked out from the same measure and not fixed.
    const bool wraps = !TextLayout::fits(QStringLiteral("aaaa bbbb"), ps.font, room - 40);
    ASSERT_EQ(pb.lines.size(), wraps ? 3 : 2);
    EXPECT_NEAR(pb.lines[0].x, ps.gapX + 40, 1e-6);
    EXPECT_NEAR(pb.lines.last().x, ps.gapX + 40, 1e-6); // "cc" opens a paragraph
    if (wraps) {
        EXPECT_NEAR(pb.lines[1].x, ps.gapX, 1e-6);
    }
}

// A line that fits only without the indent moves its last word down.
TEST(TextLayout, ParagraphGapNarrowsOnlyTheFirstLine)
{
    PStyle st;
    const QString text = QStringLiteral("aaaa bbbb cccc");
    const double full = TextLayout::textWidth(text, st.font);
    st.paragraphGap = 30;
    const TextBlock b = TextLayout::layout(text, st, full + 2 * st.gapX + 10, 100);
    ASSERT_EQ(b.lines.size(), 2);
    EXPECT_EQ(b.lines[0].text, QStringLiteral("aaaa bbbb"));
    EXPECT_EQ(b.lines[1].text, QStringLiteral("cccc"));
    EXPECT_NEAR(b.lines[0].x, st.gapX + 30, 1e-9);
    // The second line starts at the gap, without the indent, since it goes on with the same
    // paragraph.
    EXPECT_NEAR(b.lines[1].x, st.gapX, 1e-9);
}

// A page printed on the previous one goes on under the last band of the page before, on that
// sheet: without its own page header there and without a second footer; the sheets it needs
// beyond that one are its own, with header and footer.
TEST(Builder, PrintOnPreviousPageGoesOnOnTheSameSheet)
{
    // Writes a page element with its number, further attributes and content. The whole definition
    // is put together here because the test needs two full pages, one with its own attributes.
    auto page = [](int n, const QString &attrs, const QString &content) {
        return QStringLiteral("<TfrxReportPage Name=\"Page%1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                              "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" %2>%3</TfrxReportPage>")
            .arg(n)
            .arg(attrs, content);
    };
    // A data band over the same dataset for either page. The number goes into the names of band
    // and memo, so the two pages do not clash.
    auto rows = [](int n) {
        return QStringLiteral("<TfrxMasterData Name=\"M%1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
            .arg(n)
            .arg(memo(QStringLiteral("A%1").arg(n), QStringLiteral("[frxDBDataset1.\"项目类型\"]")));
    };
    auto band = [](const char *cls, const QString &name, double top, const QString &text) {
        return QStringLiteral("<%1 Name=\"%2\" Top=\"%3\" Height=\"20\">%4</%1>")
            .arg(QLatin1String(cls), name)
            .arg(top)
            .arg(memo(name + QStringLiteral("M"), text));
    };
    struct Case {
        const char *what;
        const char *onPrevious;
        int rows;
        int sheets;
        QStringList first; // texts of the first sheet
    };
    // In the third case a sheet holds 51 rows of 20 above the page footer. The first part puts 9
    // rows on the second sheet, the title follows and 41 rows go below it; the other 19 need a
    // third sheet.
    const Case cases[] = {
        {"on the previous sheet", "True", 2, 1, {"项目0001", "项目0002", "第二部分", "项目0001", "项目0002", "页脚1"}},
        {"on a sheet of its own", "False", 2, 2, {"项目0001", "项目0002", "页脚1"}},
        // 60 rows of 20 fill a sheet and some: the second part starts on the second sheet and
        // goes on on a third, its own, with its header and footer.
        {"after a part of more than one sheet", "True", 60, 3, {}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(c.rows);
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ScriptLanguage=\"PascalScript\">"
                           "<Datasets><item DataSetName=\"frxDBDataset1\"/></Datasets>%1%2</TfrxReport>")
                .arg(page(1, {}, rows(1) + band("TfrxPageFooter", QStringLiteral("PF1"), 300, QStringLiteral("页脚1"))),
                     page(2, QStringLiteral("PrintOnPreviousPage=\"%1\"").arg(QLatin1String(c.onPrevious)),
                          band("TfrxReportTitle", QStringLiteral("T2"), 0, QStringLiteral("第二部分")) +
                              band("TfrxPageHeader", QStringLiteral("PH2"), 20, QStringLiteral("页眉2")) + rows(2) +
                              band("TfrxPageFooter", QStringLiteral("PF2"), 300, QStringLiteral("页脚2"))));
        w.load(xml);
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what << ": " << w.report->errors().join(u'|').toStdString();
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), c.sheets) << c.what;
        // An empty list means that the first sheet's texts are not compared in this case.
        if (!c.first.isEmpty()) {
            QStringList got = texts(r, 0);
            // Sorted, because the test is about which boxes share the sheet; their places are
            // checked further down.
            got.sort();
            QStringList want = c.first;
            want.sort();
            EXPECT_EQ(got, want) << c.what;
        }
        // The second part's title stands right under the first part's last row.
        const PObject *title = nullptr;
        int titleSheet = -1;
        // Looks for the title sheet by sheet and stops at the first hit. The double parentheses
        // mark the assignment inside the condition as meant.
        for (int p = 0; p < r.count() && !title; ++p)
            if ((title = find(r, p, QStringLiteral("第二部分"))))
                titleSheet = p;
        ASSERT_TRUE(title) << c.what;
        if (QLatin1String(c.onPrevious) == QLatin1String("True")) {
            const PObject *last = nullptr;
            // Both parts print the same rows, so the last row's text may stand on the sheet twice.
            // Only one above the title belongs to the first part.
            for (const PObject &o : r.page(titleSheet).objects)
                if (o.text == QStringLiteral("项目%1").arg(c.rows, 4, 10, QLatin1Char('0')) && o.top < title->top)
                    last = &o;
            ASSERT_TRUE(last) << c.what;
            EXPECT_NEAR(title->top, last->top + 20, 1e-6) << c.what;
            // One footer on the shared sheet, the first part's.
            EXPECT_FALSE(find(r, titleSheet, QStringLiteral("页脚2"))) << c.what;
            EXPECT_FALSE(find(r, titleSheet, QStringLiteral("页眉2"))) << c.what;
            // The sheet after the shared one was begun by the second page, so that page's own
            // header and footer appear there.
            if (titleSheet + 1 < r.count()) {
                EXPECT_TRUE(find(r, titleSheet + 1, QStringLiteral("页眉2"))) << c.what;
                EXPECT_TRUE(find(r, titleSheet + 1, QStringLiteral("页脚2"))) << c.what;
            }
        }
    }
}

// A data band's Filter passes over the rows it is false for: those of the band itself, and
// of a detail the rows that are not its master's.
TEST(Builder, DataBandFilterPassesOverRows)
{
    // Six items in three groups, and a list of heads that includes 丁, a group without items. The
    // window and its datasets are used for all cases, and each case loads a new definition into
    // it.
    fixtures::Window w;
    auto *items = new TfrxMemoryDataSet(w.form.get());
    items->setName(QStringLiteral("Items"));
    items->setFields({QStringLiteral("组"), QStringLiteral("值")});
    const char *const groups[] = {"甲", "甲", "乙", "丙", "丙", "丙"};
    int value = 1;
    for (const char *g : groups)
        items->addRow({Variant(QString::fromUtf8(g)), Variant(value++)});
    auto *heads = new TfrxMemoryDataSet(w.form.get());
    heads->setName(QStringLiteral("Heads"));
    heads->setFields({QStringLiteral("组")});
    for (const char *g : {"甲", "乙", "丁", "丙"})
        heads->addRow({Variant(QString::fromUtf8(g))});
    struct Case {
        const char *what;
        QString page;
        QStringList expected;
    };
    // The filter goes into an attribute as it stands, so the cases pass it already escaped, while
    // the memos come from memo(), which does its own escaping.
    const QString odd = QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"Items\" "
                                       "Filter=\"%1\">%2</TfrxMasterData>"
                                       "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"20\">%3</TfrxFooter>");
    // Rows passed over take no part in the aggregates: of the values 1 to 6 the odd ones print,
    // with count 3 and sum 9. When no row passes, the footer does not print either. The detail's
    // filter is worked out anew for each master row, so 丁 prints with nothing below it.
    const Case cases[] = {
        {"own rows",
         odd.arg(QStringLiteral("&lt;Items.&quot;值&quot;&gt; mod 2 = 1"), memo("V", "[Items.\"值\"]"),
                 memo("S", "[COUNT(M)] [SUM(<Items.\"值\">, M)]")),
         {"1", "3", "5", "3 9"}},
        {"none", odd.arg(QStringLiteral("[&lt;Items.&quot;值&quot;&gt; &gt; 10]"), memo("V", "[Items.\"值\"]"), memo("S", "x")),
         {}},
        {"a detail keeps to its master's rows",
         QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"Heads\">%1</TfrxMasterData>"
                        "<TfrxDetailData Name=\"D\" Top=\"40\" Height=\"20\" DataSetName=\"Items\" "
                        "Filter=\"&lt;Items.&quot;组&quot;&gt; = &lt;Heads.&quot;组&quot;&gt;\">%2</TfrxDetailData>")
             .arg(memo("G", "[Heads.\"组\"]"), memo("V", "[Items.\"值\"]")),
         {"甲", "1", "2", "乙", "3", "丁", "丙", "4", "5", "6"}},
    };
    for (const Case &c : cases) {
        w.load(definition(c.page, {}, {QStringLiteral("Items"), QStringLiteral("Heads")}));
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what << ": " << w.report->errors().join(QLatin1Char('\n')).toStdString();
        // Page 0 can be read even when no row passed, because a report without output still gives
        // one empty page.
        EXPECT_EQ(texts(w.report->preparedReport(), 0), c.expected) << c.what;
    }
}
