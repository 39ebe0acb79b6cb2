// Dot-matrix pages: their views snapped to the character grid of the page, text
// broken into rows of cells, and what a file of such a page keeps through the prepared file.

#include "Fixtures.h"

#include "core/Exceptions.h"

#include "reporting/DotMatrix.h"
#include "reporting/PreparedReport.h"
#include "reporting/TfrxReport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

constexpr double margin = 10 * kUnitsPerMm; // the fixture page's margins

// A definition with a dot-matrix page of the fixtures' paper, with the page's own attributes.
QString dmpDefinition(const QString &content, const QString &pageAttrs = {})
{
    // Builds on the ordinary fixture by rewriting its text, so paper, margins and data set stay
    // the same as in the other report tests.
    QString xml = fixtures::definition(content);
    // The page's own attributes go in right after the name, ahead of those the fixture already
    // writes. Both the opening and the closing tag must be renamed, or the XML would no longer
    // match up.
    xml.replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""),
                QStringLiteral("<TfrxDMPPage Name=\"Page1\" ") + pageAttrs);
    xml.replace(QStringLiteral("</TfrxReportPage>"), QStringLiteral("</TfrxDMPPage>"));
    return xml;
}

// Puts the views in a single title band at the top of the page. The band prints once and needs no
// records, and a view's Left and Top are then also its offsets from the printable corner.
QString title(const QString &views)
{
    return QStringLiteral("<TfrxReportTitle Name=\"T\" Top=\"0\" "
                          "Height=\"200\">%1</TfrxReportTitle>")
        .arg(views);
}

QByteArray formFile(const char *name)
{
    QFile f(QStringLiteral(MZSF_SOURCE_DIR "/tests/reporting/forms/") + QString::fromLatin1(name));
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace

TEST(DotMatrix, ViewsSitOnTheCharacterGrid)
{
    // One view per case with the single object it must become, all figures in report units.
    struct Case {
        const char *what;
        // Attributes that change the page's grid. At 12 characters an inch a cell is 8 units, so a
        // width of 48 is 6 cells instead of 5; at eight lines an inch a row is 12 units, so Top 26
        // lands on row 2 at 24, where 16-unit rows would give 32.
        const char *pageAttrs;
        const char *view;
        PKind kind;
        // Text after wrapping and cutting. With 10 cells, "ONE TWO THREE" needs 13 and breaks
        // after TWO, while "THREE FOUR" fits exactly. With 5 cells, two Chinese characters take 4
        // and a third would need 6, so five characters make three rows.
        QString text;
        // Each figure is rounded to whole cells: Left 100 is 10.4 cells, so 10 and 96 units; Top
        // 30 is 1.9 rows, so 2 and 32 units; Width 50 is 5.2 cells, so 5 and 48 units. Lines then
        // move half a cell inward: Top 20 falls on row 1, whose middle is 16 + 8 = 24, and Left 20
        // on column 2, whose middle is 19.2 + 4.8 = 24.
        double left, top, width, height; // from the printable corner
        // A memo with its own pitch is measured in that pitch: 56 units at 5.6 a cell hold 10
        // characters. Lines carry no cells, so they expect 0.
        double cellWidth;                // of a text's cells
    };
    // Pica (9.6 units a cell) at six lines an inch (16 units a row) unless the page says other.
    const Case cases[] = {
        {"snapped to the nearest cell", "",
         "<TfrxDMPMemoView Name=\"M\" Left=\"100\" Top=\"30\" Width=\"50\" "
         "Height=\"16\" Text=\"ABC\"/>",
         PKind::Text, QStringLiteral("ABC"), 96, 32, 48, 16, 9.6},
        {"wrapped at a space, stretched", "",
         "<TfrxDMPMemoView Name=\"M\" Width=\"96\" Height=\"16\" "
         "StretchMode=\"smActualHeight\" Text=\"ONE TWO THREE FOUR\"/>",
         PKind::Text, QStringLiteral("ONE TWO\r\nTHREE FOUR"), 0, 0, 96, 32, 9.6},
        {"Chinese characters take two cells", "",
         "<TfrxDMPMemoView Name=\"M\" Width=\"48\" Height=\"16\" "
         "StretchMode=\"smActualHeight\" Text=\"项目类型费\"/>",
         PKind::Text, QStringLiteral("项目\r\n类型\r\n费"), 0, 0, 48, 48, 9.6},
        {"cut at its width and height", "",
         "<TfrxDMPMemoView Name=\"M\" Width=\"48\" Height=\"16\" "
         "WordWrap=\"False\" Text=\"ABCDEFGH&#13;&#10;second\"/>",
         PKind::Text, QStringLiteral("ABCDE"), 0, 0, 48, 16, 9.6},
        {"elite page", "FontStyle=\"[fsx12cpi]\"",
         "<TfrxDMPMemoView Name=\"M\" Left=\"98\" Width=\"48\" Height=\"16\" "
         "Text=\"X\"/>",
         PKind::Text, QStringLiteral("X"), 96, 0, 48, 16, 8},
        {"eight lines an inch", "LinesPerInch=\"8\"",
         "<TfrxDMPMemoView Name=\"M\" Top=\"26\" Width=\"48\" Height=\"12\" "
         "Text=\"X\"/>",
         PKind::Text, QStringLiteral("X"), 0, 24, 48, 12, 9.6},
        {"the memo's own condensed pitch", "",
         "<TfrxDMPMemoView Name=\"M\" Width=\"56\" Height=\"16\" "
         "FontStyle=\"[fsxCondensed,fsxBold]\" WordWrap=\"False\" "
         "Text=\"ABCDEFGHIJKL\"/>",
         PKind::Text, QStringLiteral("ABCDEFGHIJ"), 0, 0, 56, 16, 5.6},
        {"a memo reaching past the last column is cut there", "",
         "<TfrxDMPMemoView Name=\"M\" Left=\"672\" Width=\"200\" Height=\"16\" "
         "WordWrap=\"False\" Text=\"0123456789\"/>",
         PKind::Text, QStringLiteral("0123"), 672, 0, 38.4, 16, 9.6},
        {"a line through the middle of its row", "",
         "<TfrxDMPLineView Name=\"L\" Left=\"5\" Top=\"20\" Width=\"100\" "
         "Height=\"0\"/>",
         PKind::Line, QString(), 9.6, 24, 96, 0, 0},
        {"an upright line through the middle of its column", "",
         "<TfrxDMPLineView Name=\"L\" Left=\"20\" Top=\"5\" Width=\"0\" "
         "Height=\"40\"/>",
         PKind::Line, QString(), 24, 0, 0, 48, 0},
    };
    for (const Case &c : cases) {
        // A new window for each case, so that no errors or pages carry over from the one before.
        fixtures::Window w;
        // The views hold Chinese text, so the narrow strings must be read as UTF-8.
        w.load(dmpDefinition(title(QString::fromUtf8(c.view)), QString::fromUtf8(c.pageAttrs)));
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what << ": " << w.report->errors().join(u'\n').toStdString();
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), 1) << c.what;
        // Asserted along with the page count, since the lines after it index the first page and
        // its first object.
        ASSERT_EQ(r.page(0).objects.size(), 1) << c.what;
        const PObject &o = r.page(0).objects[0];
        EXPECT_EQ(o.kind, c.kind) << c.what;
        EXPECT_EQ(o.text, c.text) << c.what;
        // Objects are placed from the corner of the paper, while the table counts from the
        // printable corner, so the margin is taken off. The margin is not a whole number of units,
        // hence the tolerance.
        EXPECT_NEAR(o.left - margin, c.left, 1e-6) << c.what;
        EXPECT_NEAR(o.top - margin, c.top, 1e-6) << c.what;
        EXPECT_NEAR(o.width, c.width, 1e-6) << c.what;
        EXPECT_NEAR(o.height, c.height, 1e-6) << c.what;
        // Cell size and font are kept in the report's style table; the object only holds an index
        // into it.
        const PStyle &s = r.style(o.style);
        EXPECT_NEAR(s.cellWidth, c.cellWidth, 1e-6) << c.what;
        if (c.kind == PKind::Text) {
            // No memo in the table names a font, so this is the one dot-matrix text gets by
            // itself.
            EXPECT_EQ(s.font.name, QStringLiteral("Courier New")) << c.what;
        }
    }
}

// A command holds the printer's escape codes: nothing of it is on the page, and it is no error.
TEST(DotMatrix, ACommandPrintsNothing)
{
    fixtures::Window w;
    w.load(dmpDefinition(title(QStringLiteral("<TfrxDMPCommand Name=\"C\" Width=\"10\" "
                                              "Height=\"10\" Command=\"#27#64\"/>"
                                              "<TfrxDMPMemoView Name=\"M\" Left=\"96\" "
                                              "Width=\"48\" Height=\"16\" Text=\"X\"/>"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    EXPECT_EQ(fixtures::texts(w.report->preparedReport(), 0), QStringList{QStringLiteral("X")});
    // Counts objects of every kind, so a command that left a box without text would be noticed
    // too.
    EXPECT_EQ(w.report->preparedReport().page(0).objects.size(), 1);
}

// A memo whose corner is off the grid is left out with a line naming it; the rest prints.
TEST(DotMatrix, AMemoOffTheGridIsNamedAndTheRestPrints)
{
    fixtures::Window w;
    w.fill(2);
    // Before starts 40 units left of the first column and Beyond far to the right of the last. A
    // memo that starts inside the grid and only reaches past its edge is cut instead, as in the
    // table of cases above.
    w.load(dmpDefinition(title(QStringLiteral("<TfrxDMPMemoView Name=\"Before\" Left=\"-40\" "
                                              "Width=\"48\" Height=\"16\" Text=\"lost\"/>"
                                              "<TfrxDMPMemoView Name=\"Kept\" Left=\"0\" "
                                              "Width=\"48\" Height=\"16\" Text=\"kept\"/>")) +
                         QStringLiteral("<TfrxMasterData Name=\"MD\" Top=\"300\" Height=\"16\" "
                                        "DataSetName=\"frxDBDataset1\">"
                                        "<TfrxDMPMemoView Name=\"Beyond\" Left=\"5000\" "
                                        "Width=\"48\" Height=\"16\" Text=\"far\"/>"
                                        "<TfrxDMPMemoView Name=\"Row\" Width=\"96\" Height=\"16\" "
                                        "Text=\"[frxDBDataset1.&quot;项目类型&quot;]\"/>"
                                        "</TfrxMasterData>")));
    // The run reports failure although the page was built, so a false result here does not mean
    // that there is nothing to show.
    EXPECT_FALSE(w.report->prepareReport(true));
    // Beyond stands in a band that prints for two records, yet it gets one line, not one per
    // record. The lines follow the order of printing, title before data.
    EXPECT_EQ(w.report->errors(), (QStringList{QStringLiteral("Before: 不在页面的字符网格内, 没有打印"),
                                               QStringLiteral("Beyond: 不在页面的字符网格内, 没有打印")}));
    // Both lines share a single box.
    EXPECT_EQ(w.boxes.size(), 1);
    EXPECT_EQ(fixtures::texts(w.report->preparedReport(), 0),
              (QStringList{QStringLiteral("kept"), QStringLiteral("项目0001"), QStringLiteral("项目0002")}));
}

// A file as a dot-matrix designer writes it: rows one line apart, its command
// left out, numbers right-aligned in their cells; the prepared file keeps every box and its grid.
TEST(DotMatrix, AFileOfSuchAPagePrintsAndItsPreparedFileKeepsTheGrid)
{
    fixtures::Window w;
    // Three records with amounts 1.5, 2.5 and 3.5, which add up to the 7.5 in the last text. The
    // rows show two decimals, the total does not.
    w.fill(3);
    w.report->loadFromBytes(formFile("dot-matrix.fr3"));
    ASSERT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(u'\n').toStdString();
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(fixtures::texts(r, 0), (QStringList{"门诊收费分类统计", "项目0001", "1.50", "项目0002", "2.50",
                                                  "项目0003", "3.50", "合计 7.5"}));
    // Gathers the top of each record's name only, so the title, the amounts and the total do not
    // mix into the row spacing.
    QList<double> rowTops;
    for (const PObject &o : r.page(0).objects)
        if (o.kind == PKind::Text && o.text.startsWith(QStringLiteral("项目")))
            rowTops << o.top;
    // The title band (two rows) and then one row per record, the page without margins.
    EXPECT_EQ(rowTops, (QList<double>{32, 48, 64}));

    PreparedReport back;
    back.fromXml(r.toXml());
    // Reading back what was written must give an equal report, cell sizes in the styles included.
    EXPECT_TRUE(back == r);
    // Writing the copy again must also give the same bytes, so repeated saving does not alter the
    // file.
    EXPECT_EQ(back.toXml(), r.toXml());
}

TEST(DotMatrix, PreparedFilesRefuseCellsTooSmallToDraw)
{
    // Built by hand instead of from a definition, so the file holds one style and one text whose
    // cell size is known exactly.
    PreparedReport r;
    PStyle s;
    s.cellWidth = 9.6;
    s.cellHeight = 16;
    // Enters the style in the report's table and returns the index the object must carry. The
    // object has to refer to it for the cell size to matter to a text.
    const int style = r.styleIndex(s);
    PObject o;
    o.style = style;
    o.text = QStringLiteral("X");
    o.width = 9.6;
    o.height = 16;
    r.page(r.addPage(PaperGeometry{})).objects << o;
    QByteArray xml = r.toXml();
    // Makes sure there is something to replace. If the number were written differently, the
    // replacement would do nothing and the file would be read unchanged.
    ASSERT_TRUE(xml.contains("CellWidth=\"9.6\""));
    // At 0.001 units a cell, this 9.6-unit box would span 9600 cells instead of one.
    xml.replace("CellWidth=\"9.6\"", "CellWidth=\"0.001\"");
    PreparedReport back;
    EXPECT_THROW(back.fromXml(xml), Exception);
    // A refused file must leave the report empty, not holding pages or styles read before the
    // exception.
    EXPECT_TRUE(back.isEmpty());
}
