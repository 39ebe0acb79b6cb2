// The page builder: bands and pages.

#include "BuilderTestSupport.h"

// Loads the page from fixtures::carriedPage over three rows and checks the texts in print order,
// then where the title, the rows and the footer stand. A tolerance of 1e-9 units means the builder
// must add up band heights without rounding any of them.
TEST(Builder, CarriedLayoutPositionsAndTexts)
{
    fixtures::Window w;
    w.fill(3);
    w.load(definition(fixtures::carriedPage()));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    // Each row gives two texts, its name and its number plus one half: row 2 gives 项目0002 and 2.5.
    // The whole list is compared, so a text that is missing, extra or out of order fails here.
    EXPECT_EQ(texts(r, 0),
              (QStringList{"报表标题", "项目0001", "1.5", "项目0002", "2.5", "项目0003", "3.5", "报表结尾"}));
    // Objects on a prepared page are placed from the edge of the paper, in units, so both margins
    // of 10 mm have to be added to the offsets the design gives.
    const double left = 10 * mm, top = 10 * mm;
    const PObject *title = find(r, 0, QStringLiteral("报表标题"));
    EXPECT_NEAR(title->left, left + 132.28355, 1e-9);
    EXPECT_NEAR(title->top, top + 15.11812, 1e-9);
    // Header first, then one data band per row, then the footer, stacked from the top.
    const double firstRow = top + 22.67718;
    const PObject *row1 = find(r, 0, QStringLiteral("项目0001"));
    EXPECT_NEAR(row1->left, left + 18.89765, 1e-9);
    EXPECT_NEAR(row1->top, firstRow + 11.33859, 1e-9);
    // The third row lies two row heights below the first: 22.67718 + 2 * 34.01577 + 11.33859 puts
    // its value 102.04731 units under the top margin.
    EXPECT_NEAR(find(r, 0, QStringLiteral("3.5"))->top, firstRow + 2 * 34.01577 + 11.33859, 1e-9);
    // The footer follows the third row directly, at 22.67718 + 3 * 34.01577 = 124.72449 units
    // under the margin.
    EXPECT_NEAR(find(r, 0, QStringLiteral("报表结尾"))->top, firstRow + 3 * 34.01577, 1e-9);
    // A tolerance of 0 asks for exactly 210. The paper size stays in millimetres, unlike the
    // object positions.
    EXPECT_NEAR(r.page(0).paperWidth, 210, 0);
    // An object carries an index of its source, which sourceName turns back into the name of the
    // memo in the design. This is how a printed object can be traced when its text differs from
    // row to row.
    EXPECT_EQ(r.sourceName(row1->source), QStringLiteral("Memo1"));
    // The walk leaves the cursor on the last row, as the grid then shows it.
    EXPECT_EQ(w.data->position(), 2);
    EXPECT_TRUE(w.boxes.isEmpty());
}

// There is no w.fill here, so the dataset has no rows. The header, the data band and the footer
// then all stay away, and the one text left is the title, which belongs to no band.
TEST(Builder, NoRowsPrintsOnlyTheObjectsOutsideBands)
{
    fixtures::Window w;
    w.load(definition(fixtures::carriedPage()));
    EXPECT_TRUE(w.report->prepareReport(true));
    ASSERT_EQ(w.report->preparedReport().count(), 1);
    EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{"报表标题"});

    // Without PrintIfEmpty there is nothing to show.
    w.report->engineOptions()->setPrintIfEmpty(false);
    // The same report is prepared a second time, and the new result replaces the old one: the
    // count falls from 1 to 0. A report with nothing to show is still a success, so the call
    // returns true.
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->preparedReport().count(), 0);
}

// Prints 300 rows over several pages and walks through the texts page by page, checking that the
// headers come again, that no row is lost or repeated, and that page sums, grand total and page
// numbers are right.
TEST(Builder, PageBreaksReprintedHeadersTotalsAndPageNumbers)
{
    fixtures::Window w;
    const int rows = 300;
    w.fill(rows);
    // The two sums differ in scope. SUM with the band M in the footer runs over all rows of that
    // band, while SUM without a band in the page footer covers the rows of its own page. The memo
    // names matter too: those of the page header and page footer start with P, and the last loop
    // below tells them apart by that letter.
    const QString page =
        QStringLiteral("<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"20\">%1</TfrxPageHeader>")
            .arg(memo(QStringLiteral("PHM"), QStringLiteral("统计表"))) +
        QStringLiteral("<TfrxHeader Name=\"H\" Top=\"30\" Height=\"20\" ReprintOnNewPage=\"True\">%1</TfrxHeader>")
            .arg(memo(QStringLiteral("HM"), QStringLiteral("项目类型"))) +
        QStringLiteral(
            "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>")
            .arg(memo(QStringLiteral("A"), QStringLiteral("[frxDBDataset1.\"项目类型\"]")),
                 memo(QStringLiteral("B"), QStringLiteral("[<frxDBDataset1.\"Expr1001\">]"), 300)) +
        QStringLiteral("<TfrxFooter Name=\"F\" Top=\"100\" Height=\"20\">%1</TfrxFooter>")
            .arg(memo(QStringLiteral("FM"), QStringLiteral("合计 [SUM(<frxDBDataset1.\"Expr1001\">, M)] [COUNT(M)]"))) +
        QStringLiteral("<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"25\">%1%2</TfrxPageFooter>")
            .arg(memo(QStringLiteral("PFM"), QStringLiteral("第 [Page#] 页 共 [TotalPages#] 页")),
                 memo(QStringLiteral("PS"), QStringLiteral("本页 [SUM(<frxDBDataset1.\"Expr1001\">)]"), 300));
    // The page footer shows the total number of pages from page 1 on, which is known only after a
    // first pass. WithoutDoublePassTotalPagesCountsPagesSoFar shows the text that comes out
    // otherwise.
    w.load(definition(page, QStringLiteral("EngineOptions.DoublePass=\"True\"")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // The lowest point a row may reach: the paper height less the bottom margin and the 25 units
    // of the page footer.
    const double bottom = 297 * mm - 10 * mm - 25;
    // Each page: page header, column header, rows, page footer; the totals on the last.
    const int perPage = int((bottom - 10 * mm - 20 - 20) / 30);
    // Rounds up. About 982 units are left for rows, so 32 rows of 30 fit and (300 + 31) / 32 gives
    // 10 pages. The last page holds only 12 rows, which leaves room for the totals band, so no
    // page is added for it.
    const int pages = (rows + perPage - 1) / perPage;
    ASSERT_EQ(r.count(), pages);
    // The number of the row expected next. It runs on across the pages, so a row dropped or
    // printed twice at a page break shows up as a wrong name.
    int next = 1;
    for (int p = 0; p < r.count(); ++p) {
        const QStringList t = texts(r, p);
        ASSERT_GE(t.size(), 4);
        EXPECT_EQ(t[0], QStringLiteral("统计表"));
        EXPECT_EQ(t[1], QStringLiteral("项目类型"));
        double pageSum = 0;
        // Starts behind the page header and the column header. The column header's own text also
        // begins with 项目, so starting one earlier would take it for a row.
        int i = 2;
        while (i + 1 < t.size() && t[i].startsWith(QStringLiteral("项目"))) {
            EXPECT_EQ(t[i], QStringLiteral("项目%1").arg(next, 4, 10, QLatin1Char('0')));
            pageSum += t[i + 1].toDouble();
            ++next;
            // A row prints two texts, name and value, so the walk goes on in steps of two and
            // stops at the first text that is no row.
            i += 2;
        }
        if (p + 1 == r.count()) {
            // The values run from 1.5 to 300.5: 45150 for the whole numbers plus 300 halves makes
            // 45300.
            EXPECT_EQ(t[i++], QStringLiteral("合计 45300 300"));
        }
        EXPECT_EQ(t[i++], QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(pages));
        // Compared with the sum of the values just read from this page. Page 1 has rows 1 to 32,
        // so 528 + 16 = 544.
        EXPECT_EQ(t[i++], QStringLiteral("本页 %1").arg(pageSum));
        for (const PObject &o : r.page(p).objects)
            if (!r.sourceName(o.source).startsWith(QStringLiteral("P"))) {
                // Rows, column header and totals must end above the page footer. The page footer's
                // own memos lie below that limit, which is why names starting with P are left out.
                EXPECT_LE(o.top + o.height, bottom + 1e-6) << p;
            }
    }
    EXPECT_EQ(next, rows + 1);
    // Positions count from zero, so the last of 300 rows is 299. Both passes walk the data, and
    // the cursor still has to end there.
    EXPECT_EQ(w.data->position(), rows - 1);
}

// The first pass leaves the dataset at its end; the title of the second reads the first row again.
TEST(Builder, TitleReadsTheFirstRowInEachPass)
{
    // One pass and two passes must give the same texts. Each run gets a window of its own, so the
    // cursor left behind by the first run cannot influence the second.
    for (const bool twoPasses : {false, true}) {
        SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
        fixtures::Window w;
        w.fill(3);
        w.load(definition(
            QStringLiteral(
                "<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"20\">%1</TfrxReportTitle>"
                "<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
                .arg(memo(QStringLiteral("T"), QStringLiteral("首行 [frxDBDataset1.\"项目类型\"]")),
                     memo(QStringLiteral("A"), QStringLiteral("[frxDBDataset1.\"项目类型\"]"))),
            twoPasses ? QStringLiteral("EngineOptions.DoublePass=\"True\"") : QString()));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        // The title is printed before the data band starts its walk, so it shows whatever row the
        // cursor is on. Without going back to the first row, the second pass would print 项目0003 in
        // the title.
        EXPECT_EQ(texts(w.report->preparedReport(), 0),
                  (QStringList{"首行 项目0001", "项目0001", "项目0002", "项目0003"}));
    }
}

// With a single pass the total is the number of pages begun so far, so page 1 reads 1/1 and only
// the last page shows the true total. 100 rows of 30 units, about 34 to a page, make three pages.
TEST(Builder, WithoutDoublePassTotalPagesCountsPagesSoFar)
{
    fixtures::Window w;
    w.fill(100);
    // The data band holds no memo, yet its height still counts and fills the pages. The footer
    // memo is thus the one text on each page.
    w.load(
        definition(QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\"/>"
                                  "<TfrxPageFooter Name=\"PF\" Top=\"200\" Height=\"25\">%1</TfrxPageFooter>")
                       .arg(memo(QStringLiteral("PFM"), QStringLiteral("[Page#]/[TotalPages#]")))));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GT(r.count(), 2);
    EXPECT_EQ(texts(r, 0).last(), QStringLiteral("1/1"));
    // The marker %1 stands twice and a single arg call fills both, giving 3/3 for three pages.
    EXPECT_EQ(texts(r, r.count() - 1).last(), QStringLiteral("%1/%1").arg(r.count()));
}

// Bands that belong to no data band stop the building before anything is output.
TEST(Builder, BandLayoutChecks)
{
    // Each case is a faulty set of bands with the exact error lines it must give. A header belongs
    // to the data band right after it, and a data band takes one footer: with H1 and H2 above M
    // only H1 is reported, and with F1 and F2 below M only F2.
    struct Case {
        const char *what;
        const char *bands;
        QStringList lines;
    };
    const Case cases[] = {
        {"header with no data band",
         "<TfrxHeader Name=\"H\" Top=\"10\" Height=\"20\"/>",
         {"H: 头带之后没有所属的数据带"}},
        {"header above another header",
         "<TfrxHeader Name=\"H1\" Top=\"10\" Height=\"20\"/><TfrxHeader Name=\"H2\" Top=\"40\" Height=\"20\"/>"
         "<TfrxMasterData Name=\"M\" Top=\"70\" Height=\"20\" DataSetName=\"frxDBDataset1\"/>",
         {"H1: 头带之后没有所属的数据带"}},
        {"footer with no data band",
         "<TfrxFooter Name=\"F\" Top=\"10\" Height=\"20\"/>",
         {"F: 尾带之前没有所属的数据带"}},
        {"second footer",
         "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"/>"
         "<TfrxFooter Name=\"F1\" Top=\"40\" Height=\"20\"/><TfrxFooter Name=\"F2\" Top=\"70\" Height=\"20\"/>",
         {"F2: 尾带之前没有所属的数据带"}},
        {"detail with no master",
         "<TfrxDetailData Name=\"D\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"/>",
         {"D: 明细数据带之前没有主数据带"}},
        {"group footer with no group header",
         "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"/><TfrxGroupFooter Name=\"GF\" Top=\"40\" Height=\"20\"/>",
         {"GF: 分组尾没有对应的分组头"}},
        {"group header with no data band",
         "<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" Condition=\"1\"/>",
         {"GH: 分组头之后没有所属的数据带"}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(2);
        // The memo is placed outside the bands, and such an object prints even with no rows at
        // all. If the result has no page in spite of it, the check stopped the run before the
        // first page was made. The two rows from w.fill rule out missing data as the reason.
        w.load(definition(QString::fromUtf8(c.bands) + memo("T", "title", 0, 500)));
        EXPECT_FALSE(w.report->prepareReport(true)) << c.what;
        // The whole list is compared, so a second message for the same mistake would fail as well.
        EXPECT_EQ(w.report->errors(), c.lines) << c.what;
        EXPECT_EQ(w.report->preparedReport().count(), 0) << c.what;
    }
}

// Column header under the page header, column footer above the page footer, overlay beneath
// the content, on every page.
TEST(Builder, ColumnHeaderFooterAndOverlay)
{
    fixtures::Window w;
    // About 48 rows of 20 fit between the four bands that come on each page, so 80 rows fill one
    // page and leave 32 for the second. That gives one full and one partly filled page to check.
    w.fill(80);
    w.load(definition(
        QStringLiteral(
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
        // Five texts are the overlay, the two headers and the two footers. Stopping here keeps the
        // indexes below within the list.
        ASSERT_GE(t.size(), 5) << p;
        EXPECT_EQ(t[0], QStringLiteral("WATERMARK")) << p; // beneath: painted first
        EXPECT_EQ(t[1], QStringLiteral("ph")) << p;
        EXPECT_EQ(t[2], QStringLiteral("ch")) << p;
        EXPECT_EQ(t[t.size() - 2], QStringLiteral("cf")) << p;
        EXPECT_EQ(t.last(), QStringLiteral("pf")) << p;
        const PPage &page = r.page(p);
        const double bottom = (page.paperHeight - page.bottomMargin) * kUnitsPerMm;
        const PObject *cf = find(r, p, QStringLiteral("cf"));
        // The page footer takes the lowest 20 units and the column footer the 20 above it. This
        // also holds on the last page, where the rows end much higher: the column footer does not
        // move up to them.
        EXPECT_NEAR(cf->top, bottom - 40, 1e-6) << p;
        const PObject *ov = find(r, p, QStringLiteral("WATERMARK"));
        // The overlay starts at the top margin, so only the memo's own Top of 200 counts. The Top
        // of 150 that the band has in the design adds nothing.
        EXPECT_NEAR(ov->top, page.topMargin * kUnitsPerMm + 200, 1e-6) << p;
        // No row runs into the column footer.
        for (const PObject &o : page.objects) {
            if (o.text.startsWith(QStringLiteral("项目"))) {
                EXPECT_LE(o.top + o.height, cf->top + 1e-6) << p;
            }
        }
    }
}

// A data band in three columns: rows go across, then down; the footer comes below the last line.
TEST(Builder, DataBandColumns)
{
    fixtures::Window w;
    w.fill(7);
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Width=\"600\" Height=\"20\" Columns=\"3\" "
                       "ColumnWidth=\"150\" ColumnGap=\"10\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
                       "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"20\">%2</TfrxFooter>")
            .arg(memo("A", "[frxDBDataset1.\"项目类型\"]", 5, 0, 140, 18), memo("E", "end"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // The memo's Left of 5 is already part of x0. The band's Top of 10 is not part of y0, because
    // the first band on a page prints at the top margin wherever it was drawn.
    const double x0 = r.page(0).leftMargin * kUnitsPerMm + 5, y0 = r.page(0).topMargin * kUnitsPerMm;
    for (int i = 0; i < 7; ++i) {
        const PObject *o = find(r, 0, QStringLiteral("项目%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(o) << i;
        EXPECT_NEAR(o->left, x0 + (i % 3) * 160, 1e-6) << i;
        EXPECT_NEAR(o->top, y0 + (i / 3) * 20, 1e-6) << i;
    }
    // Seven rows in three columns need three lines. The last line holds a single row but still
    // takes its full 20 units, so the footer stands at 60.
    EXPECT_NEAR(find(r, 0, QStringLiteral("end"))->top, y0 + 60, 1e-6);
}

// A subreport prints its page's bands inside the band that holds it, at its own place; its
// page is not printed by itself.
TEST(Builder, SubreportPrintsInsideItsBand)
{
    fixtures::Window w;
    w.fill(2);
    QString xml = definition(
        QStringLiteral(
            "<TfrxReportTitle Name=\"T\" Height=\"40\">%1"
            "<TfrxSubreport Name=\"Sub\" Left=\"100\" Top=\"20\" Width=\"300\" Height=\"20\" Page=\"Page2\"/>"
            "</TfrxReportTitle><TfrxReportSummary Name=\"S\" Top=\"100\" Height=\"20\">%2</TfrxReportSummary>")
            .arg(memo("t", "title"), memo("s", "summary")));
    // definition builds a report with one page, so the page that the subreport names is put in
    // just before the closing tag.
    xml.replace(
        QStringLiteral("</TfrxReport>"),
        QStringLiteral(
            "<TfrxReportPage Name=\"Page2\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">"
            "<TfrxMasterData Name=\"SM\" Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
            "</TfrxReportPage></TfrxReport>")
            .arg(memo("r", "[frxDBDataset1.\"项目类型\"]", 5)));
    w.load(xml);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    // One page in all: Page2 is named by a subreport and so gives no sheet of its own.
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(texts(r, 0), (QStringList{"title", "项目0001", "项目0002", "summary"}));
    const double x0 = r.page(0).leftMargin * kUnitsPerMm, y0 = r.page(0).topMargin * kUnitsPerMm;
    // The rows are placed from the subreport's corner: its Left of 100 plus the memo's 5 across,
    // and its Top of 20 down. The design Top of the band SM plays no part.
    EXPECT_NEAR(find(r, 0, QStringLiteral("项目0001"))->left, x0 + 100 + 5, 1e-6);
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
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1"
                       "<TfrxSubreport Name=\"Sub\" Left=\"100\" Width=\"300\" Height=\"20\" Page=\"Nowhere\"/>"
                       "</TfrxMasterData>")
            .arg(memo("r", "[frxDBDataset1.\"项目类型\"]"))));
    // The return value is left unchecked; what counts here is the message and that the rows print
    // all the same.
    w.report->prepareReport(true);
    // Three rows each meet the missing page, yet the list holds a single line. It names the
    // subreport and the page that does not exist.
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("Sub: 子报表页 Nowhere 不存在")});
    EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"项目0001", "项目0002", "项目0003"}));
}

// A sub-report that would print a page inside itself (its own page, or one already printing
// around it) prints nothing and says so once; what comes before the recursion prints. A cycle
// of pages that only name each other prints nothing, and says so too.
TEST(Builder, SubreportThatRecursesSaysSo)
{
    // Builds a title band with a memo that shows text and a subreport that points to the page
    // target. The names are made from text, so they stay distinct when several such pages are put
    // into one report.
    const auto title = [](const QString &text, const QString &sub, const QString &target) {
        return QStringLiteral("<TfrxReportTitle Name=\"T%1\" Height=\"40\">%2"
                              "<TfrxSubreport Name=\"%3\" Left=\"100\" Top=\"20\" Width=\"300\" Height=\"20\" "
                              "Page=\"%4\"/></TfrxReportTitle>")
            .arg(text, memo(QStringLiteral("m") + text, text), sub, target);
    };
    // Wraps such a title in a page of the given name, so a chain of pages can be written as a
    // chain of calls.
    const auto page = [&](const QString &name, const QString &text, const QString &sub, const QString &target) {
        return QStringLiteral("<TfrxReportPage Name=\"%1\" PaperWidth=\"210\" PaperHeight=\"297\">%2</TfrxReportPage>")
            .arg(name, title(text, sub, target));
    };
    // Each case gives the bands of Page1, the further pages, and the texts and errors expected. In
    // the cycle below the page, Page1 prints p1 and calls Page2, which prints p2 and calls Page3,
    // which prints p3 and wants Page2 again. Page2 is still printing at that point, so Sub3 stops
    // there with the message.
    const struct {
        const char *name;
        QString page1, more;
        QStringList texts, errors;
    } cases[] = {
        {"its own page", title("p1", "Sub", "Page1"), {}, {}, {"Sub: 子报表 Page1 嵌套过深或引用了自身"}},
        {"a sub-page naming itself",
         title("p1", "Sub", "Page2"),
         page("Page2", "p2", "Sub2", "Page2"),
         {"p1", "p2"},
         {"Sub2: 子报表 Page2 嵌套过深或引用了自身"}},
        {"a cycle below the page",
         title("p1", "Sub", "Page2"),
         page("Page2", "p2", "Sub2", "Page3") + page("Page3", "p3", "Sub3", "Page2"),
         {"p1", "p2", "p3"},
         {"Sub3: 子报表 Page2 嵌套过深或引用了自身"}},
        {"two pages naming each other",
         title("p1", "Sub", "Page2"),
         page("Page2", "p2", "Sub2", "Page1"),
         {},
         {"Sub2: 子报表 Page1 嵌套过深或引用了自身", "Sub: 子报表 Page2 嵌套过深或引用了自身"}},
    };
    for (const auto &c : cases) {
        fixtures::Window w;
        w.fill(2);
        QString xml = definition(c.page1);
        xml.replace(QStringLiteral("</TfrxReport>"), c.more + QStringLiteral("</TfrxReport>"));
        w.load(xml);
        w.report->prepareReport(true);
        const PreparedReport &r = w.report->preparedReport();
        // The texts are gathered over however many pages there are, because in two of the cases
        // nothing is printed and there may be no page to ask for.
        QStringList printed;
        for (int i = 0; i < r.count(); ++i)
            printed += texts(r, i);
        EXPECT_EQ(printed, c.texts) << c.name;
        // The order of the messages counts too. When two pages name each other, neither prints by
        // itself, and the error of the inner Sub2 is expected before that of Sub.
        EXPECT_EQ(w.report->errors(), c.errors) << c.name;
    }
}

// Page columns: rows fill the first column to the page's end, then go on at the top of the
// next; the page header spans the page.
TEST(Builder, PageColumns)
{
    fixtures::Window w;
    w.fill(70);
    QString xml = definition(
        QStringLiteral(
            "<TfrxPageHeader Name=\"PH\" Height=\"40\">%1</TfrxPageHeader>"
            "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
            .arg(memo("ph", "header"), memo("A", "[frxDBDataset1.\"项目类型\"]", 0, 0, 100, 18)));
    // definition is given no columns here, so they are written into the page's tag afterwards. If
    // the tag were not found, the 70 rows would need two pages and the count below would fail.
    xml.replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""),
                QStringLiteral("<TfrxReportPage Name=\"Page1\" Columns=\"2\" ColumnWidth=\"95\""));
    w.load(xml);
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    const PPage &page = r.page(0);
    const double x0 = page.leftMargin * kUnitsPerMm, top = page.topMargin * kUnitsPerMm + 40;
    // About 1007 units under the page header hold 50 rows of 20. The small addition keeps the cast
    // to int from losing a row when the quotient should be whole but comes out a hair below.
    const int perColumn = int(((page.paperHeight - page.bottomMargin) * kUnitsPerMm - top) / 20 + 1e-9);
    // The second column is used only if the first cannot take all 70 rows; otherwise the test
    // would prove nothing.
    ASSERT_LT(perColumn, 70);
    // The first and last row of each column. With 50 rows to a column these are rows 1, 50, 51 and
    // 70, and row 51 must stand at the top of the second column.
    for (int i : {0, perColumn - 1, perColumn, 69}) {
        const PObject *o = find(r, 0, QStringLiteral("项目%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(o) << i;
        // k counts from the top of the row's own column: for i = 69 it is 69 - 50 = 19, so 380
        // units below the page header.
        const int col = i < perColumn ? 0 : 1, k = i < perColumn ? i : i - perColumn;
        EXPECT_NEAR(o->left, x0 + col * 95 * kUnitsPerMm, 1e-6) << i;
        EXPECT_NEAR(o->top, top + k * 20, 1e-6) << i;
    }
    EXPECT_NEAR(find(r, 0, QStringLiteral("header"))->left, x0, 1e-6);
}

// With StartNewPage each row opens a page, except the first, which stays under the header. A break
// before the first row too would leave the header alone on a page and give four pages instead of
// three.
TEST(Builder, StartNewPageBeforeEveryRowButTheFirst)
{
    fixtures::Window w;
    w.fill(3);
    w.load(definition(
        QStringLiteral(
            "<TfrxHeader Name=\"H\" Top=\"0\" Height=\"20\">%1</TfrxHeader>"
            "<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" StartNewPage=\"True\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
            .arg(memo("HM", "标题"), memo("A", "[frxDBDataset1.\"项目类型\"]"))));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 3);
    EXPECT_EQ(texts(r, 0), (QStringList{"标题", "项目0001"}));
    // The header is not marked ReprintOnNewPage, so it does not come again, and the row takes the
    // very top of the page.
    EXPECT_EQ(texts(r, 1), QStringList{"项目0002"});
    EXPECT_NEAR(r.page(1).objects[0].top, 10 * mm, 1e-9);
    EXPECT_EQ(texts(r, 2), QStringList{"项目0003"});
}

// Prints the same four groups with and without KeepTogether. A group that does not fit the rest of
// a page moves as a whole if an empty page can hold it; a group taller than a page is printed on
// from where it stands.
TEST(Builder, KeepTogetherMovesAWholeGroupThatFitsAnEmptyPage)
{
    // Header, rows and footer of 20 each: groups of 140, 140, 100 and 440 (taller than a page).
    const double top = 10 * mm;
    struct Case {
        bool keep;
        std::pair<int, double> c, d; // where group 丙's and group 丁's headers print
        int pages;
    };
    // The page has 302 units. The first two groups end at 280. Kept together, 丙 needs 100 and
    // moves to page 2, so 丁 follows at 100. Not kept, the header of 丙 still fits at 280 to 300,
    // and its three rows and footer take 80 units of page 2, so 丁 starts at 80.
    const Case cases[] = {
        // 丙 would leave its header alone at the foot of page 1; 丁 never fits, so it follows on.
        {true, {1, top}, {1, top + 100}, 3},
        {false, {0, top + 280}, {1, top + 80}, 3},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        // The values run on through the groups from 1 to 33: 甲 has 1 to 5, 乙 6 to 10, 丙 11 to 13
        // and 丁 14 to 33. Each subtotal therefore differs, and one that mixed in a row of another
        // group would show.
        groupedItems(w, {{"甲", 5}, {"乙", 5}, {"丙", 3}, {"丁", 20}});
        const QString page =
            QStringLiteral(
                "<TfrxGroupHeader Name=\"GH\" Top=\"10\" Height=\"20\" KeepTogether=\"%1\" Condition=\"Items.&quot;组&quot;\">%2</TfrxGroupHeader>")
                .arg(c.keep ? "True" : "False", memo("G", "[Items.\"组\"]")) +
            QStringLiteral(
                "<TfrxMasterData Name=\"M\" Top=\"40\" Height=\"20\" DataSetName=\"Items\">%1</TfrxMasterData>")
                .arg(memo("V", "#[Items.\"值\"]")) +
            QStringLiteral("<TfrxGroupFooter Name=\"GF\" Top=\"70\" Height=\"20\">%1</TfrxGroupFooter>")
                .arg(memo("S", "小计 [SUM(<Items.\"值\">)]"));
        w.load(shortPage(page, {QStringLiteral("Items")}));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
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
        // The # written before each value lets the pattern pick out the rows and pass over headers
        // and subtotals. 5 + 5 + 3 + 20 makes 33.
        EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^#\\d+$"))).size(), 33) << c.keep;
        EXPECT_TRUE(all.contains(QStringLiteral("小计 36"))) << c.keep; // 11 + 12 + 13
        EXPECT_EQ(all.last(), QStringLiteral("小计 470")) << c.keep;    // 14 + ... + 33
    }
}

// KeepTogether on a data band ties a row to what prints after it on its behalf, a child band or
// its detail rows. Both cases add 40 units to each row, so the same positions hold for both.
TEST(Builder, KeepTogetherKeepsARowWithItsChildAndDetails)
{
    // A 30-unit title, then master rows of 20 followed by 40 of child or detail rows: the
    // fifth master row fits at 270..290 of the 302 units, what belongs to it does not.
    const double top = 10 * mm;
    const QString title = QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"30\"/>");
    const QString detail =
        QStringLiteral("<TfrxDetailData Name=\"D\" Top=\"100\" Height=\"20\" DataSetName=\"Sub\">%1</TfrxDetailData>")
            .arg(memo("DV", "明细 [Sub.\"组\"]"));
    struct Case {
        const char *what;
        QString master; // the master band's closing part: child link or nothing
        QString after;  // bands after the master
    };
    const Case cases[] = {
        {"child", QStringLiteral(" Child=\"C\""),
         QStringLiteral("<TfrxChild Name=\"C\" Top=\"200\" Height=\"40\">%1</TfrxChild>").arg(memo("CV", "附"))},
        {"details", QString(), detail},
    };
    for (const Case &c : cases) {
        for (const bool keep : {true, false}) {
            fixtures::Window w;
            // Six rows, so that another one waits behind the fifth; the last check could otherwise
            // not tell whether the wrong band came first on page 2.
            w.fill(6);
            // Two rows of 20 make the details as high as the child band. The name must match the
            // DataSetName of the detail band.
            auto *sub = new TfrxMemoryDataSet(w.form.get());
            sub->setName(QStringLiteral("Sub"));
            sub->setFields({QStringLiteral("组")});
            sub->addRow({Variant(QStringLiteral("x"))});
            sub->addRow({Variant(QStringLiteral("y"))});
            const QString page =
                title +
                QStringLiteral(
                    "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"20\" KeepTogether=\"%1\" DataSetName=\"frxDBDataset1\"%2>%3</TfrxMasterData>")
                    .arg(keep ? "True" : "False", c.master, memo("A", "[frxDBDataset1.\"项目类型\"]")) +
                c.after;
            w.load(shortPage(page, {QStringLiteral("frxDBDataset1"), QStringLiteral("Sub")}));
            ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
            const PreparedReport &r = w.report->preparedReport();
            // Each row takes 60 with what belongs to it, so the fourth starts at 30 + 3 * 60 = 210
            // and ends with its child or details at 270, still on page 1.
            EXPECT_EQ(where(r, QStringLiteral("项目0004")), std::make_pair(0, top + 210)) << c.what;
            const auto fifth = where(r, QStringLiteral("项目0005"));
            if (keep) {
                EXPECT_EQ(fifth, std::make_pair(1, top)) << c.what;
            } else {
                EXPECT_EQ(fifth, std::make_pair(0, top + 270)) << c.what;
            }
            // What follows the fifth row opens page 2 either way.
            const PObject &next = r.page(1).objects[keep ? 1 : 0];
            EXPECT_NEAR(next.top, top + (keep ? 20 : 0), 1e-9) << c.what << keep;
            EXPECT_NE(next.text, QStringLiteral("项目0006")) << c.what << keep;
        }
    }
}

// The height that decides whether a band fits is the height after stretching, not the one in the
// design. A band that may not be split then goes to the next page with all its views.
TEST(Builder, AStretchedBandThatDoesNotFitMovesWhole)
{
    fixtures::Window w;
    w.fill(1);
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    const QString page =
        QStringLiteral(
            "<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"250\"/>"
            "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>"
            "<TfrxFooter Name=\"F\" Top=\"400\" Height=\"20\">%3</TfrxFooter>")
            .arg(memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\""),
                 memo("K", "[frxDBDataset1.\"项目类型\"]", 200), memo("FM", "尾"));
    w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 2);
    // The 20-unit band would fit under the title; grown, it does not, and goes on whole.
    const auto &objs = r.page(1).objects;
    ASSERT_EQ(objs.size(), 3);
    // The height expected is measured with the style that was printed and the memo's width of 100,
    // so the test does not depend on the line height of a particular font.
    const double grown = TextLayout::layout(longText, r.style(objs[0].style), 100, 20).textHeight;
    // The title leaves about 52 units on page 1. Should the text need less, the band would fit
    // there and the test would no longer show a move.
    ASSERT_GT(grown, 302.36 - 250);
    // The printed text has a line break wherever it was wrapped; these are taken out before
    // comparing with the source.
    EXPECT_EQ(QString(objs[0].text).remove(QStringLiteral("\r\n")), longText);
    EXPECT_NEAR(objs[0].top, 10 * mm, 1e-9);
    EXPECT_NEAR(objs[0].height, grown, 1e-9);
    EXPECT_NEAR(objs[1].top, 10 * mm, 1e-9);
    // The footer comes after the grown height, not after the 20 units of the design.
    EXPECT_NEAR(objs[2].top, 10 * mm + grown, 1e-9);
}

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
    const QString page =
        QStringLiteral(
            "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"120\" Stretched=\"True\" DataSetName=\"Items\">%1</TfrxMasterData>")
            .arg(memo("S", "[Items.\"文\"]", 0, 0, 100, 30, "StretchMode=\"smActualHeight\"") +
                 memo("A", "a", 0, 40, 100, 18) + memo("E", "e", 150, 40, 100, 18) +
                 memo("D", "d", 50, 60, 100, 18, "ShiftMode=\"smDontShift\"") +
                 memo("W", "w", 0, 100, 100, 18, "ShiftMode=\"smWhenOverlapped\""));
    w.load(definition(page, {}, {QStringLiteral("Items")}));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const auto &objs = r.page(0).objects;
    // Five views for each of two rows, in the order in which the band lists them: S, A, E, D, W.
    ASSERT_EQ(objs.size(), 10);
    const double top = 10 * mm;
    const double grown = TextLayout::layout(longText, r.style(objs[0].style), 100, 30).textHeight;
    // How much S grew beyond its 30 units. A view that shifts moves down by just this amount.
    const double by = grown - 30;
    // W stands at 100 and A ends at 58 + by, so by must exceed 42 for A to reach W. It must exceed
    // 44 for W to end below the 120 units of the band. With by = 60, A moves to 100, W to 118, and
    // the row ends at 136.
    ASSERT_GT(by, 50);
    EXPECT_NEAR(objs[1].top, top + 40 + by, 1e-9);      // A
    EXPECT_NEAR(objs[2].top, top + 40, 1e-9);           // E
    EXPECT_NEAR(objs[3].top, top + 60, 1e-9);           // D
    EXPECT_NEAR(objs[4].top, top + 40 + by + 18, 1e-9); // W, just clear of A
    // The band holds what moved; the second row starts below it.
    const double second = top + 40 + by + 18 + 18;
    EXPECT_NEAR(objs[5].top, second, 1e-9);
    const double designed[] = {0, 40, 40, 60, 100};
    // The second row starts again from the design positions; nothing of the first row's shift may
    // carry over.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(objs[5 + i].top, second + designed[i], 1e-9) << i;
}

TEST(Builder, AlignPlacesViewsInTheirBand)
{
    fixtures::Window w;
    w.fill(1);
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    // Builds a band 400 wide and 30 high, and the expected numbers below rest on that size.
    auto band = [&](const QString &name, double topAt, const QString &attrs, const QString &views) {
        return QStringLiteral(
                   "<TfrxMasterData Name=\"%1\" Top=\"%2\" Width=\"400\" Height=\"30\" %3 DataSetName=\"frxDBDataset1\">%4</TfrxMasterData>")
            .arg(name)
            .arg(topAt)
            .arg(attrs, views);
    };
    // L2 is listed before L1 but drawn further right, so the result shows that left-aligned views
    // line up by their drawn position and not by their order in the file.
    const QString page = band("M", 10, {},
                              memo("L2", "l2", 200, 0, 60, 10, "Align=\"baLeft\"") +
                                  memo("L1", "l1", 100, 0, 50, 10, "Align=\"baLeft\"") +
                                  memo("R", "r", 0, 0, 40, 10, "Align=\"baRight\"") +
                                  memo("Cl", "cl", 0, 5, 10, 10, "Align=\"baClient\"") +
                                  memo("Ce", "ce", 0, 12, 100, 10, "Align=\"baCenter\"") +
                                  memo("Wi", "wi", 30, 14, 100, 10, "Align=\"baWidth\"") +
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
    // Left-aligned views fill from 0: l1 takes 50 and l2 goes on to 110. The right one takes 360
    // to 400, so the client view gets the 250 between and the full height. Centred is (400 - 100)
    // / 2 = 150, and the bottom view stands at 30 - 10 = 20. Each view keeps the sizes its
    // alignment does not set.
    const Expect expected[] = {
        {"l1", 0, 0, 50, 10},     {"l2", 50, 0, 60, 10},  {"r", 360, 0, 40, 10}, {"cl", 110, 0, 250, 30},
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
    // The long text is printed with line breaks in it, so it is looked up with the breaks removed
    // instead of by its exact text.
    for (const PObject &o : r.page(0).objects)
        if (QString(o.text).remove(QStringLiteral("\r\n")) == longText)
            s = &o;
    ASSERT_TRUE(s);
    const PObject *bo2 = find(r, 0, QStringLiteral("bo2"));
    ASSERT_TRUE(bo2);
    EXPECT_NEAR(bo2->top + bo2->height, s->top + s->height, 1e-9);
    // Aligning to the bottom moves a view down only; its Left stays as drawn.
    EXPECT_NEAR(bo2->left, left + 200, 1e-9);
}

TEST(Builder, AllowSplitPrintsWhatFitsAndGoesOn)
{
    // The band of AStretchedBandThatDoesNotFitMovesWhole, allowed to split: its long text is
    // cut between lines at the page bottom; the box beside it stays on page 1.
    fixtures::Window w;
    w.fill(1);
    QString longText;
    for (int i = 0; i < 6; ++i)
        longText += QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    const QString page =
        QStringLiteral(
            "<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"250\"/>"
            "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" AllowSplit=\"True\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>"
            "<TfrxFooter Name=\"F\" Top=\"400\" Height=\"20\">%3</TfrxFooter>")
            .arg(memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\""),
                 memo("K", "[frxDBDataset1.\"项目类型\"]", 200), memo("FM", "尾"));
    w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    // Six times the text needs more than two empty pages of 302 units.
    ASSERT_GE(r.count(), 3);
    // The printing area of the short page lies between these two, 80 mm or about 302 units.
    const double top = 10 * mm, bottom = 90 * mm;
    QString joined;
    for (int p = 0; p < r.count(); ++p) {
        for (const PObject &o : r.page(p).objects) {
            EXPECT_LE(o.top + o.height, bottom + 1e-6) << p;
            if (r.sourceName(o.source) == QStringLiteral("S")) {
                // The first part starts right under the title, at 250, and uses the 52 units left
                // there. Each further part starts at the top margin.
                EXPECT_NEAR(o.top, p == 0 ? top + 250 : top, 1e-9) << p;
                joined += QString(o.text).remove(QStringLiteral("\r\n"));
            }
        }
    }
    // The parts put together in page order give back the whole text, so no character is lost or
    // printed twice where it was cut.
    EXPECT_EQ(joined, longText);
    EXPECT_EQ(where(r, QStringLiteral("项目0001")), std::make_pair(0, top + 250));
    const auto foot = where(r, QStringLiteral("尾"));
    EXPECT_EQ(foot.first, r.count() - 1);
    // The first object on the last page is the rest of the long text, and the footer stands
    // directly under that rest.
    const PObject &lastPart = r.page(r.count() - 1).objects[0];
    EXPECT_NEAR(foot.second, lastPart.top + lastPart.height, 1e-9);
}

// A page printed on the previous one goes on under the last band of the page before, on that
// sheet: without its own page header there and without a second footer; the sheets it needs
// beyond that one are its own, with header and footer.
TEST(Builder, PrintOnPreviousPageGoesOnOnTheSameSheet)
{
    auto page = [](int n, const QString &attrs, const QString &content) {
        return QStringLiteral(
                   "<TfrxReportPage Name=\"Page%1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                   "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" %2>%3</TfrxReportPage>")
            .arg(n)
            .arg(attrs, content);
    };
    // Both pages use this band on the same dataset, so the second part prints the same rows again
    // from the first on.
    auto rows = [](int n) {
        return QStringLiteral(
                   "<TfrxMasterData Name=\"M%1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>")
            .arg(n)
            .arg(memo(QStringLiteral("A%1").arg(n), QStringLiteral("[frxDBDataset1.\"项目类型\"]")));
    };
    auto band = [](const char *cls, const QString &name, double top, const QString &text) {
        return QStringLiteral("<%1 Name=\"%2\" Top=\"%3\" Height=\"20\">%4</%1>")
            .arg(QLatin1String(cls), name)
            .arg(top)
            .arg(memo(name + QStringLiteral("M"), text));
    };
    // An empty list in first means that the texts of the first sheet are not compared, as for the
    // case with 60 rows.
    struct Case {
        const char *what;
        const char *onPrevious;
        int rows;
        int sheets;
        QStringList first; // texts of the first sheet
    };
    const Case cases[] = {
        {"on the previous sheet", "True", 2, 1, {"项目0001", "项目0002", "第二部分", "项目0001", "项目0002", "页脚1"}},
        {"on a sheet of its own", "False", 2, 2, {"项目0001", "项目0002", "页脚1"}},
        // 60 rows of 20 fill a sheet and some: the second part starts on the second sheet and
        // goes on on a third, its own, with its header and footer.
        {"after a part of more than one sheet", "True", 60, 3, {}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        // With 60 rows the first part puts 51 on sheet 1 and 9 on sheet 2. The second part's title
        // and 41 of its rows still fit there, and the other 19 go to sheet 3.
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
        if (!c.first.isEmpty()) {
            QStringList got = texts(r, 0);
            // Both lists are sorted, so this compares which texts are on the sheet and how often,
            // not the order in which they were painted.
            got.sort();
            QStringList want = c.first;
            want.sort();
            EXPECT_EQ(got, want) << c.what;
        }
        // The second part's title stands right under the first part's last row.
        const PObject *title = nullptr;
        int titleSheet = -1;
        // Stops at the first sheet that shows the second part's title and keeps its number for the
        // checks below.
        for (int p = 0; p < r.count() && !title; ++p)
            if ((title = find(r, p, QStringLiteral("第二部分"))))
                titleSheet = p;
        ASSERT_TRUE(title) << c.what;
        if (QLatin1String(c.onPrevious) == QLatin1String("True")) {
            const PObject *last = nullptr;
            // Both parts print a row with this name, so the condition on top picks the one above
            // the title, which is the last row of the first part.
            for (const PObject &o : r.page(titleSheet).objects)
                if (o.text == QStringLiteral("项目%1").arg(c.rows, 4, 10, QLatin1Char('0')) && o.top < title->top)
                    last = &o;
            ASSERT_TRUE(last) << c.what;
            // One row height of 20 below the top of that row: the second part follows without a
            // gap.
            EXPECT_NEAR(title->top, last->top + 20, 1e-6) << c.what;
            // One footer on the shared sheet, the first part's.
            EXPECT_FALSE(find(r, titleSheet, QStringLiteral("页脚2"))) << c.what;
            EXPECT_FALSE(find(r, titleSheet, QStringLiteral("页眉2"))) << c.what;
            // Holds only for the case with 60 rows. There the second part needs a further sheet,
            // which is its own and so carries its page header and footer.
            if (titleSheet + 1 < r.count()) {
                EXPECT_TRUE(find(r, titleSheet + 1, QStringLiteral("页眉2"))) << c.what;
                EXPECT_TRUE(find(r, titleSheet + 1, QStringLiteral("页脚2"))) << c.what;
            }
        }
    }
}
