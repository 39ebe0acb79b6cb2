// The report's dataset component over a data-access data set: the walk moves the data set's
// own cursor, so a grid on it shows the last row afterwards.

#include "Fixtures.h"

#include "db/TDataSet.h"
#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;
using fixtures::texts;

namespace {

// The statistics query with rows "类1", 2.5; "类2", 5; …, its error boxes taken.
struct DbWindow : fixtures::QueryWindow {
    // Declared before boxes because members are initialised in order and boxes is bound to the
    // texts inside this one. A test can then read the text of an error box the run raised.
    fixtures::ErrorBoxes shown;
    QStringList &boxes = shown.texts;

    explicit DbWindow(int rows)
    {
        // Currency counts ten-thousandths, so row i holds (i + 1) * 25000, which is 2.5 for the
        // first row, 5 for the second and 10 for the fourth.
        for (int i = 0; i < rows; ++i)
            query->rows.push_back({Variant(QStringLiteral("类%1").arg(i + 1)), Variant(Currency{(i + 1) * 25000})});
    }
};

// Each record prints two texts by two routes: Memo1 through its DataField link and Memo2 through a
// bracketed expression. Texts therefore come in pairs, and a walk over n rows gives 2n of them.
const QString rowsPage = QStringLiteral(
    "<TfrxMasterData Name=\"MasterData1\" Height=\"30\" DataSetName=\"frxDBDataset1\">"
    "<TfrxMemoView Name=\"Memo1\" Width=\"100\" Height=\"18\" DataSetName=\"frxDBDataset1\" DataField=\"项目类型\"/>"
    "<TfrxMemoView Name=\"Memo2\" Left=\"100\" Width=\"100\" Height=\"18\" Text=\"[frxDBDataset1.&quot;Expr1001&quot;]\"/>"
    "</TfrxMasterData>");

} // namespace

TEST(DbDataset, ClosedQueryIsOpenedWalkedAndLeftOnItsLastRow)
{
    // The query is left closed here, so the single open counted below can only come from the
    // report.
    DbWindow w(4);
    w.report->loadFromText(definition(rowsPage));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"类1", "2.5", "类2", "5", "类3", "7.5", "类4", "10"}));
    EXPECT_TRUE(w.query->active());
    EXPECT_EQ(w.query->opens, 1);
    // Record numbers start at 1, so 4 is the last of the four rows. The walk does not put the
    // cursor back where it was.
    EXPECT_EQ(w.query->recNo(), 4);
    // Controls bound to the query must be live again after the run, otherwise a grid on it would
    // stop following the cursor.
    EXPECT_FALSE(w.query->controlsDisabled());

    // An open query is used as it stands, from its first row, without running it again.
    w.query->setRecNo(2);
    // The cursor stands on row 2 now. A walk starting from there would give rows 2 to 4, six
    // texts, so the eight expected below show that it goes back to the first row.
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(w.query->opens, 1);
    EXPECT_EQ(texts(w.report->preparedReport(), 0).size(), 8);
    EXPECT_EQ(w.query->recNo(), 4);
}

TEST(DbDataset, EmptyResultAndFailedOpen)
{
    DbWindow empty(0);
    // The extra memo sits beside the band, not inside it, so it prints whether or not there are
    // records.
    empty.report->loadFromText(definition(rowsPage + QStringLiteral("<TfrxMemoView Name=\"T\" Text=\"标题\"/>")));
    ASSERT_TRUE(empty.report->prepareReport(true));
    // No rows is a valid result: the band prints nothing, the run still succeeds and the rest of
    // the page comes out.
    EXPECT_EQ(texts(empty.report->preparedReport(), 0), QStringList{"标题"});

    DbWindow failing(3);
    // Setting failure makes opening the query fail with this text. The three rows stay in place,
    // so the outcome cannot be mistaken for an empty result.
    failing.query->failure =
        QStringLiteral("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'");
    failing.report->loadFromText(definition(rowsPage + QStringLiteral("<TfrxMemoView Name=\"T\" Text=\"标题\"/>")));
    EXPECT_FALSE(failing.report->prepareReport(true));
    // The data layer's message is passed on word for word, as the only error line.
    EXPECT_EQ(failing.report->errors(), QStringList{failing.query->failure});
    EXPECT_FALSE(failing.query->active());
    // The page begun before the failure is kept.
    EXPECT_EQ(failing.report->preparedReport().count(), 1);
    // Asserted rather than expected, because the next check indexes the first box.
    ASSERT_EQ(failing.boxes.size(), 1);
    // The box has a heading line, then the error line closed by its own line break.
    EXPECT_EQ(failing.boxes[0], QStringLiteral("发生下列的错误:\n") + failing.query->failure + QLatin1Char('\n'));
}

TEST(DbDataset, UnlinkedComponentAndFieldAliases)
{
    DbWindow w(2);
    // The component keeps its name but loses its query, so the report still finds frxDBDataset1
    // and can name it in the error.
    w.alias->setDataSet(nullptr);
    w.report->loadFromText(definition(rowsPage));
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("数据集 frxDBDataset1 未连接至数据库")});

    w.alias->setDataSet(w.query);
    // The name on the left is what the report uses, the one on the right is the query's field.
    // Once the list has entries, a field missing from it is unknown even by its own name, which is
    // why Expr1001 fails below though it worked without aliases.
    w.alias->fieldAliases()->setStrings({QStringLiteral("类型=项目类型")});
    w.report->loadFromText(definition(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"A\" Width=\"100\" Height=\"18\" Text=\"[frxDBDataset1.&quot;类型&quot;]\"/>"
        "<TfrxMemoView Name=\"B\" Width=\"100\" Height=\"18\" Text=\"[frxDBDataset1.&quot;Expr1001&quot;]\"/>"
        "</TfrxMasterData>")));
    EXPECT_FALSE(w.report->prepareReport(true));
    // Memo B meets the missing field on both rows but is reported once, with the memo's name in
    // front.
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("B: 字段不存在: frxDBDataset1.\"Expr1001\"")});
    // The bad expression leaves B empty instead of stopping the run, so both rows still print.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"类1", "", "类2", ""}));
}

TEST(DbDataset, GroupKeptTogetherReadsAheadAndComesBack)
{
    // Groups of 8 and 4 rows (20 each, with a 20-unit header and footer) on an 80 mm page:
    // the second group does not fit under the first and goes to page 2 whole.
    DbWindow w(12);
    // The condition splits the rows by value: row 8 holds 20, which is not greater than 20, and
    // row 9 holds 22.5, which is. The group therefore changes between rows 8 and 9.
    QString xml = definition(QStringLiteral(
        "<TfrxGroupHeader Name=\"GH\" Top=\"0\" Height=\"20\" KeepTogether=\"True\" Condition=\"&lt;frxDBDataset1.&quot;Expr1001&quot;&gt; &gt; 20\">"
        "<TfrxMemoView Name=\"G\" Width=\"100\" Height=\"18\" Text=\"组\"/></TfrxGroupHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"A\" Width=\"100\" Height=\"18\" DataSetName=\"frxDBDataset1\" DataField=\"项目类型\"/></TfrxMasterData>"
        "<TfrxGroupFooter Name=\"GF\" Top=\"60\" Height=\"20\">"
        "<TfrxMemoView Name=\"S\" Width=\"100\" Height=\"18\" Text=\"[COUNT(M)]\"/></TfrxGroupFooter>"));
    // The shorter paper forces the break. At 96 units an inch, 80 mm is about 302 units; the first
    // group takes 20 + 160 + 20 = 200 and leaves about 102, too little for the second group's 20 +
    // 80 + 20 = 120. On the full 297 mm both would fit on one page.
    xml.replace(QStringLiteral("PaperHeight=\"297\""), QStringLiteral("PaperHeight=\"100\""));
    w.report->loadFromText(xml);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 2);
    QStringList first{"组"}, second{"组"};
    for (int i = 1; i <= 8; ++i)
        first.append(QStringLiteral("类%1").arg(i));
    // COUNT(M) in the footer covers its own group only, so reading ahead into the second group
    // must not add to this 8, nor must the second footer show 12.
    first.append(QStringLiteral("8"));
    for (int i = 9; i <= 12; ++i)
        second.append(QStringLiteral("类%1").arg(i));
    second.append(QStringLiteral("4"));
    EXPECT_EQ(texts(r, 0), first);
    EXPECT_EQ(texts(r, 1), second);
    // The second group's header starts right at the 10 mm top margin, so nothing of the group
    // stayed behind on page 1.
    EXPECT_NEAR(r.page(1).objects[0].top, 10 * kUnitsPerMm, 1e-9);
    // Going back after reading ahead must not leave the cursor on an earlier row; it ends on the
    // last one, as in a plain walk.
    EXPECT_EQ(w.query->recNo(), 12);
    EXPECT_FALSE(w.query->controlsDisabled());
}

// A Single field keeps its stored number in report expressions and shows seven significant
// digits where it is printed as it is.
TEST(DbDataset, SingleFieldKeepsItsNumberInExpressions)
{
    DbWindow w(0);
    // The nearest Single to 2583.2092 is 2583.209228515625. Those further digits tell the stored
    // number from the one shown.
    w.query->rows.push_back({Variant(QStringLiteral("类1")), Variant::single(2583.2092f)});
    w.report->loadFromText(definition(QStringLiteral(
        "<TfrxMasterData Name=\"MasterData1\" Height=\"30\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"M1\" Width=\"100\" Height=\"18\" Text=\"[frxDBDataset1.&quot;Expr1001&quot;]\"/>"
        "<TfrxMemoView Name=\"M2\" Left=\"100\" Width=\"300\" Height=\"18\" "
        "Text=\"[&lt;frxDBDataset1.&quot;Expr1001&quot;&gt; * 1000000]\"/>"
        "<TfrxMemoView Name=\"M3\" Left=\"400\" Width=\"300\" Height=\"18\" "
        "Text=\"[&lt;frxDBDataset1.&quot;Expr1001&quot;&gt; - 2583.209]\"/>"
        "</TfrxMasterData>")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // Printed alone the field gives 2583.209. Had the expressions used that rounded figure, the
    // product would be 2583209000 instead of about 2583209228.5, and the difference 0 instead of
    // about 0.00023.
    EXPECT_EQ(texts(r, 0), (QStringList{QStringLiteral("2583.209"), formatGeneral(double(2583.2092f) * 1000000),
                                        formatGeneral(double(2583.2092f) - 2583.209)}));
    // The values kept for exports are the numbers the boxes show.
    std::vector<double> values;
    for (const PObject &o : r.page(0).objects)
        if (o.valueKind == PValueKind::Number)
            values.push_back(o.value);
    // Exact comparison works because the expected values come from the same double arithmetic. The
    // first is the rounded 2583.209, not the stored Single.
    EXPECT_EQ(values, (std::vector<double>{2583.209, double(2583.2092f) * 1000000, double(2583.2092f) - 2583.209}));
}
