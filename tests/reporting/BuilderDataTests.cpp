// The page builder: groups and data.

#include "BuilderTestSupport.h"

// Checks that group footers total their own group while the summary totals the whole band, and
// that the outline follows the same nesting.
TEST(Builder, GroupsWithTheirTotals)
{
    fixtures::Window w;
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("组"), QStringLiteral("值")});
    const char *const groups[] = {"甲", "甲", "乙", "丙", "丙", "丙"};
    int value = 1;
    // Rows of one group stand next to each other, with values 1 and 2 in the first group, 3 in the
    // second, and 4, 5 and 6 in the third.
    for (const char *g : groups)
        ds->addRow({Variant(QString::fromUtf8(g)), Variant(value++)});
    // The group footer's aggregates start over with each group. The summary stands outside the
    // groups, so its aggregates name the band M whose rows they run over.
    const QString page =
        QStringLiteral(
            "<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" Condition=\"Items.&quot;组&quot;\" OutlineText=\"Items.&quot;组&quot;\">%1</TfrxGroupHeader>")
            .arg(memo(QStringLiteral("G"), QStringLiteral("[Items.\"组\"]"))) +
        QStringLiteral(
            "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" DataSetName=\"Items\" OutlineText=\"'#' + IntToStr(&lt;Items.&quot;值&quot;&gt;)\">%1</TfrxMasterData>")
            .arg(memo(QStringLiteral("V"), QStringLiteral("[Items.\"值\"] [Line]"))) +
        QStringLiteral("<TfrxGroupFooter Name=\"GF\" Top=\"70\" Height=\"20\">%1</TfrxGroupFooter>")
            .arg(memo(
                QStringLiteral("S"),
                QStringLiteral(
                    "[Items.\"组\"]小计 [SUM(<Items.\"值\">)] [COUNT(M)] [MAX(<Items.\"值\">)] [MIN(<Items.\"值\">)]"))) +
        QStringLiteral("<TfrxReportSummary Name=\"RS\" Top=\"100\" Height=\"20\">%1</TfrxReportSummary>")
            .arg(memo(QStringLiteral("T"), QStringLiteral("总计 [SUM(<Items.\"值\">, M)] [AVG(<Items.\"值\">, M)]")));
    w.load(definition(page, {}, {QStringLiteral("Items")}));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // The last group gives 4 + 5 + 6 = 15, count 3, maximum 6, minimum 4; the summary gives 21 and
    // 21 / 6 = 3.5. [Line] equals the value in each row, so it counts on across groups instead of
    // restarting at 1.
    EXPECT_EQ(texts(w.report->preparedReport(), 0),
              (QStringList{"甲", "1 1", "2 2", "甲小计 3 2 2 1", "乙", "3 3", "乙小计 3 1 3 3", "丙", "4 4", "5 5",
                           "6 6", "丙小计 15 3 6 4", "总计 21 3.5"}));
    // The outline: one entry per group, its rows under it.
    const POutlineItem &root = w.report->preparedReport().outline();
    // Asserted because the lines below index into the children; a failed size check has to end the
    // test before they do.
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children[0].title, QStringLiteral("甲"));
    EXPECT_EQ(root.children[2].title, QStringLiteral("丙"));
    ASSERT_EQ(root.children[2].children.size(), 3);
    // Index 1 is the second row of the third group, whose value is 5.
    EXPECT_EQ(root.children[2].children[1].title, QStringLiteral("#5"));
    const PObject *g = find(w.report->preparedReport(), 0, QStringLiteral("丙"));
    // An outline entry's y is in the same units as a box's top, and for a group it points at the
    // printed header.
    EXPECT_NEAR(root.children[2].y, g->top, 1e-9);
}

// Master, detail, subdetail and the fourth level: each prints once per row of the band above it.
TEST(Builder, DataBandsNestToSixLevels)
{
    fixtures::Window w;
    // RowCount supplies the rows, so no dataset is needed. The counts multiply down the levels: 2
    // masters, 2 x 2 = 4 details, 8 subdetails, and one fourth-level row under each of those.
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" RowCount=\"2\">%1</TfrxMasterData>"
                       "<TfrxDetailData Name=\"D\" Top=\"40\" Height=\"20\" RowCount=\"2\">%2</TfrxDetailData>"
                       "<TfrxSubdetailData Name=\"S\" Top=\"70\" Height=\"20\" RowCount=\"2\">%3</TfrxSubdetailData>"
                       "<TfrxDataBand4 Name=\"B4\" Top=\"100\" Height=\"20\" RowCount=\"1\">%4</TfrxDataBand4>"
                       "<TfrxFooter Name=\"SF\" Top=\"130\" Height=\"20\">%5</TfrxFooter>")
            .arg(memo("m", "m"), memo("d", "d"), memo("s", "s"), memo("b4", "4"), memo("f", "f"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    // The footer closes the innermost open level, the fourth.
    const QString one = QStringLiteral("ds4fs4f");
    // Each d is followed by two rounds of s, 4 and f, which gives ds4fs4f, and each m by two such
    // runs. The footer therefore prints 8 times, once per subdetail row.
    EXPECT_EQ(texts(w.report->preparedReport(), 0).join(QString()),
              QStringLiteral("m") + one + one + QStringLiteral("m") + one + one);
}

// A cross-tab: a row per row value, a column per column value, sums in the cells and totals.
TEST(Builder, CrossTabWithTotals)
{
    fixtures::Window w;
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Items"));
    ds->setFields({QStringLiteral("组"), QStringLiteral("月"), QStringLiteral("值")});
    const struct {
        const char *group, *month;
        int value;
    } data[] = {{"甲", "1月", 1}, {"甲", "2月", 2}, {"乙", "1月", 3}, {"甲", "1月", 4}};
    // The first group's January comes twice, as 1 and 4, and must add up to 5 in one cell. The
    // second group has no February row, so that cell stays empty instead of showing 0, while the
    // total under it is still 2.
    for (const auto &d : data)
        ds->addRow({Variant(QString::fromUtf8(d.group)), Variant(QString::fromUtf8(d.month)), Variant(d.value)});
    // The band is 30 high and the summary is designed at 50, but the table needs a heading, two
    // groups and a total, 4 x 20 = 80. Without Stretched and the push on what follows, the summary
    // would not land at 80.
    w.load(definition(
        QStringLiteral(
            "<TfrxReportTitle Name=\"T\" Height=\"30\" Stretched=\"True\"><TfrxDBCrossView Name=\"X\" Width=\"400\" Height=\"20\" "
            "DataSetName=\"Items\" RowFields.Text=\"组\" ColumnFields.Text=\"月\" CellFields.Text=\"值\"/>"
            "</TfrxReportTitle><TfrxReportSummary Name=\"S\" Top=\"50\" Height=\"20\">%1</TfrxReportSummary>")
            .arg(memo("s", "after")),
        {}, {QStringLiteral("Items")}));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // Rows in pinyin order: 甲 (jiǎ) before 乙 (yǐ).
    EXPECT_EQ(texts(r, 0), (QStringList{"", "1月", "2月", "合计", "甲", "5", "2", "7", "乙", "3", "", "3", "合计", "8",
                                        "2", "10", "after"}));
    // Four rows of 20: the stretched band grew, the summary follows the table.
    EXPECT_NEAR(find(r, 0, QStringLiteral("after"))->top, r.page(0).topMargin * kUnitsPerMm + 80, 1e-6);
}

// Several row, column and cell fields: headings nested level by level, a subtotal after each
// group of an outer level, the grand totals last, and the cells of each field side by side.
TEST(Builder, CrossTabWithNestedFieldsAndSubtotals)
{
    fixtures::Window w;
    auto *ds = new TfrxMemoryDataSet(w.form.get());
    ds->setName(QStringLiteral("Visits"));
    ds->setFields({QStringLiteral("科室"), QStringLiteral("医生"), QStringLiteral("年"), QStringLiteral("月"),
                   QStringLiteral("金额"), QStringLiteral("次数")});
    const struct {
        const char *dept, *doctor, *year, *month;
        int amount, count;
    } data[] = {{"内科", "张", "2024", "1月", 10, 1},
                {"内科", "张", "2024", "2月", 20, 2},
                {"内科", "李", "2024", "1月", 5, 1},
                {"外科", "王", "2025", "1月", 7, 1},
                {"内科", "张", "2024", "1月", 1, 1}};
    // The last row repeats the keys of the first, so that cell must hold the amount 10 + 1 = 11
    // and the count 1 + 1 = 2.
    for (const auto &d : data)
        ds->addRow({Variant(QString::fromUtf8(d.dept)), Variant(QString::fromUtf8(d.doctor)),
                    Variant(QString::fromUtf8(d.year)), Variant(QString::fromUtf8(d.month)), Variant(d.amount),
                    Variant(d.count)});
    // Builds the cross-tab with or without totals and returns the page as one string per table
    // row, so that a whole layout can be compared at once. It reloads the same window, so the two
    // calls differ in ShowTotals alone.
    auto grid = [&](bool totals) {
        // The field names are parted by character references because an XML parser turns a plain
        // line break inside an attribute into a space, which would run the two names together.
        w.load(definition(
            QStringLiteral(
                "<TfrxReportTitle Name=\"T\" Height=\"30\" Stretched=\"True\"><TfrxDBCrossView Name=\"X\" Width=\"700\" "
                "Height=\"20\" DataSetName=\"Visits\" ShowTotals=\"%1\" RowFields.Text=\"科室&#13;&#10;医生\" "
                "ColumnFields.Text=\"年&#13;&#10;月\" CellFields.Text=\"金额&#13;&#10;次数\"/></TfrxReportTitle>")
                .arg(totals ? QStringLiteral("True") : QStringLiteral("False")),
            {}, {QStringLiteral("Visits")}));
        EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        // Each line of the table: its boxes left to right as "column:text", with "(rows x columns)"
        // for a box that spans more than one.
        const PPage &page = w.report->preparedReport().page(0);
        // Boxes are placed from the paper's edge, so the margins, converted from millimetres, are
        // taken off before counting rows and columns.
        const double x0 = page.leftMargin * kUnitsPerMm, y0 = page.topMargin * kUnitsPerMm;
        // The narrowest box gives the width of one column, as a spanning box is a multiple of it.
        // This holds only while the columns are equally wide and at least one box spans a single
        // column.
        double cw = 1e9;
        for (const PObject &o : page.objects)
            cw = std::min(cw, o.width);
        // Keyed by row and then column, so the result comes out top to bottom and left to right
        // whatever order the page holds its boxes in.
        QMap<int, QMap<int, QString>> lines;
        for (const PObject &o : page.objects) {
            // Rows are 20 high. Rounding to the nearest whole number absorbs small floating-point
            // errors, where plain truncation could drop a box into the row or column before.
            const int r = int(std::lround((o.top - y0) / 20)), c = int(std::lround((o.left - x0) / cw));
            const int h = int(std::lround(o.height / 20)), wd = int(std::lround(o.width / cw));
            // A spanning box is recorded only at its top left cell; the other columns or rows it
            // covers get no entry, which is why some lines below start at 1 or 2.
            lines[r][c] = QStringLiteral("%1:%2").arg(c).arg(o.text) +
                          (h > 1 || wd > 1 ? QStringLiteral("(%1x%2)").arg(h).arg(wd) : QString());
        }
        QStringList out;
        for (const auto &line : std::as_const(lines))
            out.append(QStringList(line.values()).join(QLatin1Char(' ')));
        return out;
    };
    // Fourteen columns: 2 of row headings, (2 months + subtotal) x 2 cells = 6 for 2024, (1 + 1) x
    // 2 = 4 for 2025, and 2 for the grand total. The bottom right cells hold 10 + 20 + 5 + 7 + 1 =
    // 43 and the count 6. A group of one doctor still gets its subtotal row.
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
    // Without totals 2 + 4 + 2 = 8 columns remain, and three rows under the three heading rows.
    // The second department has a single doctor, so its heading no longer spans and carries no
    // size.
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

// The dataset is named on the report itself and the page has no data band, so three rows give
// three pages, and the page at index 2 shows the third row.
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
    // The memo holding "end" stands directly on the page at 500, outside any band.
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>%2")
            .arg(memo("A", "[frxDBDataset1.\"项目类型\"]"), memo("T", "end", 0, 500)),
        QStringLiteral("DataSetName=\"frxDBDataset1\"")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 3);
    // The page's own memo comes first in the list although it lies below the rows, so the texts
    // follow the order of building, not the position. Each page starts again at the first row, so
    // the band must rewind the dataset without losing the row the outer run has reached.
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(texts(r, p), (QStringList{"end", "项目0001", "项目0002", "项目0003"})) << p;
}

// Covers a row of nulls and a row of values through the same three memos: plain text, a number
// that hides zeros, and a number with its own separators.
TEST(Builder, ConvertNullsAndDisplayFormats)
{
    fixtures::Window w;
    w.data->addRow({Variant(), Variant()});
    // Currency counts ten-thousandths: 12345600 / 10000 = 1234.56.
    w.data->addRow({Variant(QStringLiteral("x")), Variant(Currency{12345600})});
    const QString band =
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>");
    // The band's marker is filled by a single arg call. A second one would take the %2 inside the
    // inserted format %2.2n for a place marker and spoil it.
    w.load(definition(
        band.arg(memo("A", "<[frxDBDataset1.\"项目类型\"]>") +
                 memo("B", "[frxDBDataset1.\"Expr1001\"]", 0, 0, 200, 18,
                      "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" HideZeros=\"True\"") +
                 // Written where the separators are the other way round.
                 memo("C", "[frxDBDataset1.\"Expr1001\"]", 300, 0, 200, 18,
                      "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\" "
                      "DisplayFormat.DecimalSeparator=\",\" DisplayFormat.ThousandSeparator=\".\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // A null prints as empty text in A. As a number it counts as zero, so B hides it through
    // HideZeros while C, which does not, prints 0,00 with its own decimal comma.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"<>", "", "0,00", "<x>", "1,234.56", "1.234,56"}));
}

// Runs a whole report file of the project over 100 rows and checks its pages, its totals and its
// saved form.
TEST(Builder, ExampleReportOverTheStatistics)
{
    fixtures::Window w;
    const int rows = 100;
    w.fill(rows);
    ASSERT_TRUE(w.report->loadFromFile(QStringLiteral(MZSF_EXAMPLE_REPORT)));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // With a single page the checks on repeated headings and page numbers would prove little, so
    // the rows have to fill more than one.
    ASSERT_GT(r.count(), 1);
    int seen = 0;
    for (int p = 0; p < r.count(); ++p) {
        const QStringList t = texts(r, p);
        if (p == 0) {
            EXPECT_EQ(t[0], QStringLiteral("门诊收费项目类型统计表"));
            // Only the start of the year is compared, so the test does not depend on the day it
            // runs.
            EXPECT_TRUE(t[1].startsWith(QStringLiteral("打印日期: 20"))) << t[1].toStdString();
        }
        EXPECT_TRUE(t.contains(QStringLiteral("项目类型")));
        // The page count is known only once the last page is built, yet the first page has to show
        // it too.
        EXPECT_EQ(t.last(), QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(r.count()));
        // Four digits are required between the anchors, so the column heading, which starts with
        // the same two characters, is not counted as a row.
        seen += int(t.filter(QRegularExpression(QStringLiteral("^项目\\d{4}$"))).size());
    }
    // Summed over the pages, this shows that no row is lost or printed twice at a page break.
    EXPECT_EQ(seen, rows);
    // 1.5 + 2.5 + ... + 100.5
    const QStringList last = texts(r, r.count() - 1);
    // The last page ends with the total's label, its amount and then the page number, hence the
    // offsets 3 and 2 from the end. The amount is 5050 for the whole numbers plus 100 x 0.5 = 50,
    // so 5100.
    EXPECT_EQ(last[last.size() - 3], QStringLiteral("合计"));
    EXPECT_EQ(last[last.size() - 2], QStringLiteral("5,100.00"));
    EXPECT_EQ(texts(r, 0)[5], QStringLiteral("1.50"));
    // Boxes share their looks; the pages save and reopen unchanged.
    EXPECT_LE(r.styles().size(), 8);
    PreparedReport back;
    back.fromXml(r.toXml());
    EXPECT_TRUE(back == r);
    // Searching the reopened copy also shows that its texts can be found: the last row lies on the
    // last page.
    EXPECT_EQ(back.find(QStringLiteral("项目0100"), true).page, r.count() - 1);
}

TEST(Builder, VariablesAndSystemValues)
{
    fixtures::Window w;
    w.fill(2);
    QString xml =
        definition(memo("A", "[<标题>]-[Line#]") + memo("B", "[单位]", 0, 40) + memo("C", "[Page] [Page#]", 0, 80));
    // Variables are put in by replacing the fixture's empty element, which must come before the
    // load. One value is an expression joining two strings, the other a bare word.
    xml.replace(
        QStringLiteral("<Variables/>"),
        QStringLiteral(
            "<Variables><item Name=\"标题\" Value=\"'统计' + '表'\"/><item Name=\"单位\" Value=\"元\"/></Variables>"));
    w.load(xml);
    // Confirms that the replacement took effect; had the text not matched, the load would see no
    // variables.
    ASSERT_EQ(w.report->variables()->count(), 2);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    // A value that is no expression reads as its text.
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"统计表-0", "元", "1 1"}));
}

// A data band's Filter passes over the rows it is false for: those of the band itself, and
// of a detail the rows that are not its master's.
TEST(Builder, DataBandFilterPassesOverRows)
{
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
    // The third head has no items, and the items of the last one lie at the end of the other
    // dataset. Each master row must therefore search the items from their start again, and a
    // master without matches still prints.
    for (const char *g : {"甲", "乙", "丁", "丙"})
        heads->addRow({Variant(QString::fromUtf8(g))});
    struct Case {
        const char *what;
        QString page;
        QStringList expected;
    };
    // Shared by the first two cases; the footer shows what the aggregates and the band's end do
    // when rows are passed over.
    const QString odd = QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"Items\" "
                                       "Filter=\"%1\">%2</TfrxMasterData>"
                                       "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"20\">%3</TfrxFooter>");
    // In the first case 1, 3 and 5 pass, so the footer counts 3 and sums 9: rows passed over stay
    // out of the aggregates. In the second no value exceeds 10, and with no row printed the footer
    // is left out too. Its filter is also written in brackets, so both forms are accepted.
    const Case cases[] = {
        {"own rows",
         odd.arg(QStringLiteral("&lt;Items.&quot;值&quot;&gt; mod 2 = 1"), memo("V", "[Items.\"值\"]"),
                 memo("S", "[COUNT(M)] [SUM(<Items.\"值\">, M)]")),
         {"1", "3", "5", "3 9"}},
        {"none",
         odd.arg(QStringLiteral("[&lt;Items.&quot;值&quot;&gt; &gt; 10]"), memo("V", "[Items.\"值\"]"), memo("S", "x")),
         {}},
        {"a detail keeps to its master's rows",
         QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"Heads\">%1</TfrxMasterData>"
                        "<TfrxDetailData Name=\"D\" Top=\"40\" Height=\"20\" DataSetName=\"Items\" "
                        "Filter=\"&lt;Items.&quot;组&quot;&gt; = &lt;Heads.&quot;组&quot;&gt;\">%2</TfrxDetailData>")
             .arg(memo("G", "[Heads.\"组\"]"), memo("V", "[Items.\"值\"]")),
         {"甲", "1", "2", "乙", "3", "丁", "丙", "4", "5", "6"}},
    };
    for (const Case &c : cases) {
        // Both datasets are listed in each case, even where the page uses only Items, so one call
        // fits them.
        w.load(definition(c.page, {}, {QStringLiteral("Items"), QStringLiteral("Heads")}));
        ASSERT_TRUE(w.report->prepareReport(true))
            << c.what << ": " << w.report->errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(texts(w.report->preparedReport(), 0), c.expected) << c.what;
    }
}
