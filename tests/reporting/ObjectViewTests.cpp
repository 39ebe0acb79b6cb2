// Two-dimensional codes, tables and rich text: the boxes the builder prepares
// for them, what bad values give, and that the prepared file keeps them.

#include "Fixtures.h"

#include "reporting/NotApplied.h"
#include "reporting/ObjectViews.h"
#include "reporting/RtfReader.h"
#include "reporting/TextLayout.h"
#include "reporting/TfrxReport.h"

#include <QBuffer>
#include <QFile>
#include <QRectF>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;

namespace {

// Positions in the tests are page units. A view's place on the page is the margin plus its band's
// offset plus its own Left and Top; the title band starts at the margin, so there the two margins
// are enough.
constexpr double mm = kUnitsPerMm;
const double pageLeft = 10 * mm, pageTop = 10 * mm; // the fixtures' margins

// The report of `views` in a title band 400 high, prepared; errors left in the
// report.
std::unique_ptr<fixtures::Window> prepared(const QString &views, int rows = 0, const QString &more = {})
{
    // The result of prepareReport is dropped on purpose of both uses: cases that expect errors
    // read them from the report, and the others have to assert that errors() is empty before they
    // look at the page.
    auto w = std::make_unique<fixtures::Window>();
    w->fill(rows);
    w->load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"400\" "
                                      "Stretched=\"True\">%1</TfrxReportTitle>%2")
                           .arg(views, more)));
    w->report->prepareReport(true);
    return w;
}

// One string for all errors, empty when there are none, so that a failed assertion can print them.
QString errors(const fixtures::Window &w)
{
    return w.report->errors().join(QLatin1Char('|'));
}

// Modules of a symbol drawn from (left, top) in modules `module` units wide:
// dark or not.
struct Modules {
    // Dark areas in page units. bounds encloses the dark ones only, so a quiet zone around the
    // symbol is not part of it.
    QVector<QRectF> dark;
    QRectF bounds;
    bool at(double x, double y) const
    {
        // QRectF::contains counts the edges as inside, so a point on the border of a light module
        // next to a dark one reads as dark. Callers therefore ask at module centres, such as (mx +
        // 0.5) * 4 for modules of 4 units.
        for (const QRectF &r : dark)
            if (r.contains(x, y))
                return true;
        return false;
    }
};

// Takes every shape on the page as part of one symbol, so the page may hold only one symbol and no
// other shapes. Since at() asks by area, it makes no difference whether a shape covers one module
// or several.
Modules modules(const PPage &page)
{
    Modules m;
    for (const PObject &o : page.objects)
        if (o.kind == PKind::Shape) {
            // Uniting with the null rectangle that bounds starts as gives the first shape's own
            // rectangle, so the page's origin is not drawn into the bounds.
            m.dark.append(QRectF(o.left, o.top, o.width, o.height));
            m.bounds = m.bounds.united(m.dark.last());
        }
    return m;
}

// The default box of 200 by 200 has room for the symbols of the shape tests at their asked size,
// except where a case wants it too small. attrs comes last and holds whatever the case is about.
QString code(const QString &attrs, double left = 20, double top = 10, double width = 200, double height = 200)
{
    return QStringLiteral("<TfrxBarcode2DView Name=\"Q\" Left=\"%1\" Top=\"%2\" "
                          "Width=\"%3\" Height=\"%4\" %5/>")
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(height)
        .arg(attrs);
}

} // namespace

// Each symbology from its top left corner, a module PixelSize units, in its own
// shape.
TEST(Barcode2D, EachSymbologyInItsShape)
{
    struct Case {
        const char *name;
        QString attrs;
        // x0 and y0 are the top left corner of the view's box on the page, not of the symbol; the
        // two differ when there is a quiet zone.
        std::function<void(const Modules &, double x0, double y0)> check;
    };
    // Sizes follow from modules times PixelSize. Eight digits fit a QR symbol of 21 modules; the
    // longer text at level ecH needs the next size of 25, which at 2 units a module is 50 wide.
    // Cases without a BarType expect a QR symbol as well.
    const Case cases[] = {
        {"QR: 21 modules, finder patterns in three corners",
         QStringLiteral("BarType=\"bcCodeQR\" ShowText=\"False\" "
                        "Text=\"12345678\" BarProperties.PixelSize=\"4\""),
         [](const Modules &m, double x0, double y0) {
             // 21 modules of 4 units are 84.
             EXPECT_NEAR(m.bounds.width(), 84, 1e-6);
             EXPECT_NEAR(m.bounds.height(), 84, 1e-6);
             // A finder pattern is 7 modules wide, so the far ones begin at module 21 - 7 = 14.
             // The fourth corner has none and is left out.
             for (const QPointF corner : {QPointF(0, 0), QPointF(14, 0), QPointF(0, 14)}) {
                 // Adding 0.5, 1.5 and 3.5 modules to the corner walks the diagonal through the
                 // centres of the outer ring, the light ring and the solid middle.
                 EXPECT_TRUE(m.at(x0 + (corner.x() + 0.5) * 4,
                                  y0 + (corner.y() + 0.5) * 4)); // outer ring
                 EXPECT_FALSE(m.at(x0 + (corner.x() + 1.5) * 4,
                                   y0 + (corner.y() + 1.5) * 4)); // light ring
                 EXPECT_TRUE(m.at(x0 + (corner.x() + 3.5) * 4,
                                  y0 + (corner.y() + 3.5) * 4)); // centre
             }
             // Module 7 of the top row lies just right of the first finder pattern, which takes
             // modules 0 to 6.
             EXPECT_FALSE(m.at(x0 + 7.5 * 4, y0 + 0.5 * 4)); // the separator
         }},
        {"QR at the highest error level is larger",
         QStringLiteral("BarType=\"bcCodeQR\" ShowText=\"False\" Text=\"HELLO WORLD 12345\" "
                        "BarProperties.ErrorLevels=\"ecH\" BarProperties.PixelSize=\"2\""),
         [](const Modules &m, double, double) { EXPECT_NEAR(m.bounds.width(), 25 * 2, 1e-6); }},
        {"quiet zone moves the symbol in",
         QStringLiteral("ShowText=\"False\" Text=\"12345678\" BarProperties.QuietZone=\"4\" "
                        "BarProperties.PixelSize=\"3\""),
         [](const Modules &m, double x0, double y0) {
             // The quiet zone is counted in modules: 4 of them at 3 units move the first dark
             // module in by 12. The symbol itself keeps its 21 * 3 = 63 units.
             EXPECT_NEAR(m.bounds.left(), x0 + 12, 1e-6);
             EXPECT_NEAR(m.bounds.top(), y0 + 12, 1e-6);
             EXPECT_NEAR(m.bounds.width(), 63, 1e-6);
         }},
        {"Data Matrix: solid left column and bottom row",
         QStringLiteral("BarType=\"bcCodeDataMatrix\" ShowText=\"False\" "
                        "Text=\"12345678\" BarProperties.PixelSize=\"5\""),
         [](const Modules &m, double x0, double y0) {
             EXPECT_NEAR(m.bounds.width(), m.bounds.height(), 1e-6);
             // Rounded, because the division can come out a hair under the whole number and a
             // plain cast would then lose a module.
             const int n = int(std::lround(m.bounds.width() / 5));
             // The smallest square Data Matrix has 10 modules a side. The check also keeps the
             // loop below from passing with nothing to look at.
             EXPECT_GE(n, 10);
             for (int i = 0; i < n; ++i) {
                 // 2.5 is half a module, so both points are module centres: the first runs down
                 // the left column, the second along the bottom row n - 1.
                 EXPECT_TRUE(m.at(x0 + 2.5, y0 + i * 5 + 2.5)) << i;
                 EXPECT_TRUE(m.at(x0 + i * 5 + 2.5, y0 + (n - 1) * 5 + 2.5)) << i;
             }
             // 7.5 is the centre of the second module in the top row, the first light one of the
             // alternating track.
             EXPECT_FALSE(m.at(x0 + 7.5, y0 + 2.5)); // the clock track on top alternates
         }},
        {"PDF417: rows wider than high",
         QStringLiteral("BarType=\"bcCodePDF417\" ShowText=\"False\" "
                        "Text=\"PDF417 TEST\" BarProperties.PixelSize=\"1\""),
         [](const Modules &m, double, double) { EXPECT_GT(m.bounds.width(), 2 * m.bounds.height()); }},
        {"Aztec: square, bullseye in the middle",
         QStringLiteral("BarType=\"bcCodeAztec\" ShowText=\"False\" "
                        "Text=\"AZTEC\" BarProperties.PixelSize=\"4\""),
         [](const Modules &m, double, double) {
             EXPECT_NEAR(m.bounds.width(), m.bounds.height(), 1e-6);
             // The symbol has an odd number of modules a side, so the centre of the bounds is the
             // centre of a module. Steps of 4 units then go one module outwards each: dark, light,
             // dark.
             const QPointF c = m.bounds.center();
             EXPECT_TRUE(m.at(c.x(), c.y()));
             EXPECT_FALSE(m.at(c.x() + 4, c.y()));
             EXPECT_TRUE(m.at(c.x() + 8, c.y()));
         }},
        {"too large for its box: made smaller, square modules",
         QStringLiteral("ShowText=\"False\" Text=\"12345678\" "
                        "BarProperties.PixelSize=\"20\""),
         [](const Modules &m, double, double) {
             // At 20 units a module the 21 modules would need 420, more than the 200 of the box.
             // Both sides come down to 200, which leaves about 9.5 units a module.
             EXPECT_NEAR(m.bounds.width(), 200, 1e-6);
             EXPECT_NEAR(m.bounds.height(), 200, 1e-6);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = prepared(code(c.attrs));
        // The bounds and the checks mean something only for a symbol that was built, so an error
        // ends the test here with its text.
        ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
        const Modules m = modules(w->report->preparedReport().page(0));
        ASSERT_FALSE(m.dark.isEmpty());
        // Holds for each symbology: the symbol may begin inside its box but not left of it or
        // above it. The small allowance takes up rounding.
        EXPECT_GE(m.bounds.left(), pageLeft + 20 - 1e-6);
        EXPECT_GE(m.bounds.top(), pageTop + 10 - 1e-6);
        c.check(m, pageLeft + 20, pageTop + 10);
    }
}

// Turned, every module stands where the turn takes it; the text turns with the
// symbol.
TEST(Barcode2D, RotationTurnsTheWholeSymbolAndItsText)
{
    // ShowText is not given, and the text is expected in the result, so it is shown by default.
    // The box is higher than wide to leave room for it under the symbol of 84 units.
    const QString attrs = QStringLiteral("Text=\"ROTATE\" BarProperties.PixelSize=\"4\" Rotation=\"%1\"");
    auto flat = prepared(code(attrs.arg(0), 20, 10, 100, 120));
    ASSERT_TRUE(errors(*flat).isEmpty()) << errors(*flat).toStdString();
    const Modules m0 = modules(flat->report->preparedReport().page(0));
    const double n = m0.bounds.width() / 4;
    // The loops and the mapping below count on 21 modules of 4 units, so a symbol shrunk to fit
    // its box has to stop the test here.
    ASSERT_NEAR(n, 21, 1e-6);
    for (int turn : {90, 180, 270}) {
        SCOPED_TRACE(turn);
        // A quarter turn swaps the sides of the box. Giving the view 120 by 100 for 90 and 270
        // lets the unturned layout be 100 by 120 in each case, the same as the flat symbol it is
        // compared with.
        const bool sideways = turn != 180;
        auto w = prepared(code(attrs.arg(turn), 20, 10, sideways ? 120 : 100, sideways ? 100 : 120));
        ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
        const PreparedReport &r = w->report->preparedReport();
        const Modules m = modules(r.page(0));
        // The frame laid out unturned is 100 wide and 120 high, the symbol in its
        // top left.
        const double W = 100, H = 120, x0 = pageLeft + 20, y0 = pageTop + 10;
        // Goes over the symbol's 21 by 21 modules as they stand unturned; the mapping gives the
        // place of each on the turned page.
        for (int my = 0; my < n; ++my)
            for (int mx = 0; mx < n; ++mx) {
                // Centre of the module in the unturned frame. For module (0, 0) u and v are 2, and
                // the mapping gives (2, 98) for 90, (98, 118) for 180 and (118, 2) for 270. So 90
                // turns against the clock: the top left corner ends up at the bottom left.
                const double u = (mx + 0.5) * 4, v = (my + 0.5) * 4;
                const QPointF p = turn == 90    ? QPointF(v, W - u)
                                  : turn == 180 ? QPointF(W - u, H - v)
                                                : QPointF(H - v, u);
                // Light modules are compared as well as dark ones. An assertion, so that a wrong
                // turn reports its first module and not hundreds.
                ASSERT_EQ(m.at(x0 + p.x(), y0 + p.y()), m0.at(x0 + u, y0 + v)) << mx << "," << my;
            }
        const PObject *text = nullptr;
        for (const PObject &o : r.page(0).objects)
            if (o.kind == PKind::Text)
                text = &o;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, QStringLiteral("ROTATE"));
        // The box carries the turn in its style; its text stays the plain value.
        EXPECT_EQ(r.style(text->style).rotation, turn);
        // Beside the symbol where the turn puts the space below it.
        const QPointF c = QRectF(text->left, text->top, text->width, text->height).center();
        // The text lies below the flat symbol, at large v. Under the mapping above, large v
        // becomes large x for 90, small y for 180 and small x for 270.
        if (turn == 90)
            EXPECT_GT(c.x(), m.bounds.right() - 1e-6);
        else if (turn == 180)
            EXPECT_LT(c.y(), m.bounds.top() + 1e-6);
        else
            EXPECT_LT(c.x(), m.bounds.left() + 1e-6);
    }
}

// The value: a field per row, an expression, [expressions] in the text; shown
// below when asked.
TEST(Barcode2D, ValuesFromFieldsExpressionsAndText)
{
    // Built by hand and not through prepared(), since the symbols have to stand in a data band
    // that prints once for each of the three rows.
    auto w = std::make_unique<fixtures::Window>();
    w->fill(3);
    // One view for each source of a value. The brackets of <Line> are written as &lt; and &gt;
    // because they stand inside an XML attribute.
    w->load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"120\" "
                                      "DataSetName=\"frxDBDataset1\">"
                                      "<TfrxBarcode2DView Name=\"F\" Width=\"100\" Height=\"110\" "
                                      "DataSetName=\"frxDBDataset1\" DataField=\"项目类型\"/>"
                                      "<TfrxBarcode2DView Name=\"E\" Left=\"200\" Width=\"100\" Height=\"110\" "
                                      "Expression=\"'R' + IntToStr(&lt;Line&gt;)\"/>"
                                      "<TfrxQRCodeView Name=\"X\" Left=\"400\" Width=\"100\" Height=\"110\" "
                                      "Text=\"第[&lt;Line&gt;]行\"/>"
                                      "</TfrxMasterData>")));
    ASSERT_TRUE(w->report->prepareReport(true)) << errors(*w).toStdString();
    QStringList texts;
    QSet<QString> drawings; // each row's symbols differ
    for (const PObject &o : w->report->preparedReport().page(0).objects)
        if (o.kind == PKind::Text)
            texts << o.text;
    // Boxes come row by row and, within a row, in the order of the views. Each text is the value
    // after evaluation, so "第[<Line>]行" shows as 第1行 in the first row.
    EXPECT_EQ(texts, (QStringList{"项目0001", "R1", "第1行", "项目0002", "R2", "第2行", "项目0003", "R3", "第3行"}));
}

// A value the symbol cannot hold: one line naming the object, no symbol, and
// the rest prints.
TEST(Barcode2D, AValueThatCannotBeEncodedGivesOneLine)
{
    struct Case {
        const char *name;
        QString attrs;
        // Left empty where only the beginning of the message is compared.
        QString line;
    };
    // Numeric mode takes digits only, and alphanumeric mode has capitals but no small letters. The
    // last case has no mode and fails by length: 8000 digits are more than the 7089 that the
    // largest QR symbol can hold.
    const Case cases[] = {
        {"letters in numeric mode", QStringLiteral("Text=\"12AB\" BarProperties.Encoding=\"qrNumeric\""),
         QStringLiteral("Q: 无法按 qrNumeric 编码 \"12AB\"")},
        {"lower case in alphanumeric mode", QStringLiteral("Text=\"abc\" BarProperties.Encoding=\"qrAlphanumeric\""),
         QStringLiteral("Q: 无法按 qrAlphanumeric 编码 \"abc\"")},
        {"more than the largest symbol holds", QStringLiteral("Text=\"%1\"").arg(QString(8000, QLatin1Char('9'))), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The memo at 300 stands clear below the symbol's box, which ends at 10 + 200. It shows
        // that the band goes on after the failed view.
        auto w = prepared(code(c.attrs) + QStringLiteral("<TfrxMemoView Name=\"After\" Top=\"300\" "
                                                         "Width=\"100\" Height=\"20\" Text=\"后面\"/>"));
        ASSERT_EQ(w->report->errors().size(), 1) << errors(*w).toStdString();
        if (!c.line.isEmpty())
            EXPECT_EQ(w->report->errors()[0], c.line);
        else
            EXPECT_TRUE(w->report->errors()[0].startsWith(QStringLiteral("Q: 无法编码 \"")))
                << errors(*w).toStdString();
        const PPage &page = w->report->preparedReport().page(0);
        // No shapes at all, so a refused value leaves no part of a symbol behind. The list of
        // texts checked next holds the memo alone, so the value is not printed under the missing
        // symbol either.
        EXPECT_TRUE(modules(page).dark.isEmpty());
        EXPECT_EQ(fixtures::texts(w->report->preparedReport(), 0), QStringList{"后面"});
    }
}

namespace {

// Three columns 50, 80 and 70 wide; three rows 20 high, the second sizing
// itself. The first cell spans two columns, the second row's middle cell two
// rows.
QString table(const QString &cellExtra = {})
{
    // Builds one cell. Every cell has a frame, which lets a test check the box's frame along with
    // its place.
    auto cell = [](const char *name, const QString &text, const QString &extra = {}) {
        return QStringLiteral("<TfrxTableCell Name=\"%1\" Text=\"%2\" Frame.Typ=\"15\" %3/>")
            .arg(QLatin1String(name), text, extra);
    };
    // The nine cells go in through a single arg call, which replaces %1 to %9 in one pass, so a %
    // inside a cell would not be taken for a place marker. The columns add up to the table's width
    // of 200. B1 lies under the span of A1 and B3 under that of B2; both say "hidden" so that
    // printing them would be noticed.
    return QStringLiteral("<TfrxTableObject Name=\"Table1\" Left=\"30\" Top=\"40\" "
                          "Width=\"200\" Height=\"60\">"
                          "<TfrxTableColumn Name=\"Col1\" Width=\"50\"/><TfrxTableColumn "
                          "Name=\"Col2\" Width=\"80\"/>"
                          "<TfrxTableColumn Name=\"Col3\" Width=\"70\"/>"
                          "<TfrxTableRow Name=\"Row1\" Height=\"20\">%1%2%3</TfrxTableRow>"
                          "<TfrxTableRow Name=\"Row2\" Height=\"20\" "
                          "AutoSize=\"True\">%4%5%6</TfrxTableRow>"
                          "<TfrxTableRow Name=\"Row3\" Height=\"20\">%7%8%9</TfrxTableRow>"
                          "</TfrxTableObject>")
        .arg(cell("A1", QStringLiteral("甲乙"), QStringLiteral("ColSpan=\"2\"")), cell("B1", QStringLiteral("hidden")),
             cell("C1", QStringLiteral("丙")),
             cell("A2", QStringLiteral("一段很长的文字要在这个窄的格子里折成好几行才放得下"), cellExtra),
             cell("B2", QStringLiteral("跨两行"), QStringLiteral("RowSpan=\"2\"")), cell("C2", QStringLiteral("y")),
             cell("A3", QStringLiteral("[1 + 2]")), cell("B3", QStringLiteral("hidden")),
             cell("C3", QStringLiteral("z")));
}

// First text box on the first page whose text is exactly this, or null. The pointer leads into the
// prepared report and is good only while that stays as it is. A text that was broken into lines is
// not found, as its line breaks are part of it.
const PObject *box(const PreparedReport &r, const QString &text)
{
    for (const PObject &o : r.page(0).objects)
        if (o.kind == PKind::Text && o.text == text)
            return &o;
    return nullptr;
}

} // namespace

// Cells are memos in their columns and rows; spans cover the cells under them;
// a row that sizes itself grows to its tallest text and pushes the rows below
// down.
TEST(Table, CellsTakeTheirColumnsAndRows)
{
    // The summary band shows where the title band ends. Its designed Top of 500 has no part in
    // that: it prints straight after the title.
    auto w = prepared(table(), 0,
                      QStringLiteral("<TfrxReportSummary Name=\"S\" Top=\"500\" "
                                     "Height=\"20\"><TfrxMemoView Name=\"Below\" "
                                     "Width=\"100\" Height=\"20\" Text=\"下面\"/></TfrxReportSummary>"));
    ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
    const PreparedReport &r = w->report->preparedReport();
    // Covered cells give no box at all, not even an empty one.
    EXPECT_FALSE(box(r, QStringLiteral("hidden")));
    const PObject *a2 = nullptr; // its text broken into the lines it shows
    // The line breaks depend on the font in use, so they are taken out before the comparison and
    // box() cannot be used.
    for (const PObject &o : r.page(0).objects)
        if (QString(o.text).remove(QLatin1String("\r\n")) ==
            QStringLiteral("一段很长的文字要在这个窄的格子里折成好几行才放得下"))
            a2 = &o;
    ASSERT_TRUE(a2);
    // The height of the second row as built; the places of the cells beside and below it are
    // worked out from it.
    const double h2 = a2->height;
    EXPECT_GT(h2, 60); // many lines in 50 units
    const PStyle &st = r.style(a2->style);
    // The expected height is measured with the same layout code, at the column's width of 50 and
    // the designed height of 20, so the test holds for other fonts too.
    EXPECT_NEAR(h2, TextLayout::layout(a2->text, st, 50, 20).textHeight, 1e-6);
    const double x = pageLeft + 30, y = pageTop + 40;
    struct Want {
        const char *text;
        double left, top, width, height;
    };
    // Worked out from the table's corner. A1 covers two columns, 50 + 80 = 130. B2 covers the
    // grown row and the third, h2 + 20. C2 has a short text but gets the whole h2, and the third
    // row starts at y + 20 + h2. The "3" is cell A3, whose text [1 + 2] is evaluated.
    const Want wants[] = {
        {"甲乙", x, y, 130, 20},        {"丙", x + 130, y, 70, 20},    {"跨两行", x + 50, y + 20, 80, h2 + 20},
        {"y", x + 130, y + 20, 70, h2}, {"3", x, y + 20 + h2, 50, 20}, {"z", x + 130, y + 20 + h2, 70, 20},
    };
    for (const Want &want : wants) {
        SCOPED_TRACE(want.text);
        const PObject *o = box(r, QString::fromUtf8(want.text));
        ASSERT_TRUE(o);
        EXPECT_NEAR(o->left, want.left, 1e-6);
        EXPECT_NEAR(o->top, want.top, 1e-6);
        EXPECT_NEAR(o->width, want.width, 1e-6);
        EXPECT_NEAR(o->height, want.height, 1e-6);
        EXPECT_EQ(r.style(o->style).frame.sides, 15);
    }
    // A box remembers the name of the cell it came from, not that of the table.
    EXPECT_EQ(r.sourceName(box(r, QStringLiteral("丙"))->source), QStringLiteral("C1"));
    // The band grew with the table: the summary follows the title's 400 units.
    const PObject *below = box(r, QStringLiteral("下面"));
    ASSERT_TRUE(below);
    // The table ends at 40 + 20 + h2 + 20 inside the title, which keeps its designed 400 as long
    // as that is enough.
    EXPECT_NEAR(below->top, pageTop + 400, 1e-6);
}

// A cell that spans past the table's last column or row: one line naming it and
// its table; it prints over what the table has, and the rest prints.
TEST(Table, ACellSpanningPastItsTableGivesOneLine)
{
    struct Case {
        const char *span;
        double width, height;
    };
    // A3 is the first cell of the last row. Five columns from there are cut to the three that
    // exist, 50 + 80 + 70 = 200; a row span leaves the width at the first column's 50.
    const Case cases[] = {{"ColSpan=\"5\"", 200, 20}, {"RowSpan=\"9\"", 50, 20 + 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.span);
        auto w = std::make_unique<fixtures::Window>();
        QString t = table();
        // Adds the span to A3 by replacing its attributes in the finished XML; the other cells
        // stay as table() wrote them.
        t.replace(QStringLiteral("Name=\"A3\" Text=\"[1 + 2]\""),
                  QStringLiteral("Name=\"A3\" Text=\"[1 + 2]\" %1").arg(QLatin1String(c.span)));
        w = prepared(t);
        // The whole list is compared, so the cell is named once, together with its table, and
        // nothing else is reported.
        EXPECT_EQ(w->report->errors(), QStringList{QStringLiteral("A3: 单元格跨出表格 Table1")});
        const PreparedReport &r = w->report->preparedReport();
        const PObject *a3 = box(r, QStringLiteral("3"));
        ASSERT_TRUE(a3);
        EXPECT_NEAR(a3->width, c.width, 1e-6);
        EXPECT_TRUE(box(r, QStringLiteral("甲乙")));
    }
}

namespace {

// RTF as a rich edit writes it: a font table with a GBK face, a colour table,
// text in code-page bytes and \u characters.
const char *const kRtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{"
                         "\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
                         "{\\f1\\fswiss\\fcharset0 Arial;}}\r\n"
                         "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
                         "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
                         "\\pard\\qc\\f0\\fs32 \\'b1\\'ea\\'cc\\'e2\\par\r\n"
                         "\\pard\\f1\\fs20 plain \\b bold\\b0  \\i italic\\i0  \\ul under\\ulnone  "
                         "\\cf1 red\\cf0  [1 + 1] \\u20013?\\par\r\n"
                         "\\pard\\qr\\cf2\\fs20 right\\par\r\n"
                         "}\r\n";

// The view stands at (20, 10) in its band, 300 by 100 unless a test needs less room. attrs carries
// the rich text in one of its stored forms.
QString richView(const QString &attrs, double width = 300, double height = 100)
{
    return QStringLiteral("<TfrxRichView Name=\"R\" Left=\"20\" Top=\"10\" "
                          "Width=\"%1\" Height=\"%2\" %3/>")
        .arg(width)
        .arg(height)
        .arg(attrs);
}

// Capital hex digits without separators, the form in which PropData holds its bytes.
QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex().toUpper());
}

// The stored binary property RichEdit holding `rtf`, as older definitions keep
// it.
QByteArray propData(const QByteArray &rtf)
{
    // The layout is a length byte, the property name of that length, the byte 0x0A, the size of
    // the data in four bytes, the data and a closing zero. The 8 is the length of "RichEdit" and
    // has to change with the name.
    QByteArray d;
    d.append(char(8)).append("RichEdit").append(char(0x0A));
    // Written lowest byte first: a size of 300, 0x12C, gives 2C 01 00 00.
    const quint32 n = quint32(rtf.size());
    for (int i = 0; i < 4; ++i)
        d.append(char((n >> (8 * i)) & 0xFF));
    return d + rtf + char(0);
}

} // namespace

// Works on the reader alone, without a report. Besides looks it covers what must leave no text:
// groups of unknown meaning, and binary data. In the \bin3 sample the three bytes "}}{" are
// skipped by count, so the next brace closes the picture and b follows a.
TEST(Rtf, ReadsParagraphsRunsAndTheirLooks)
{
    const RichText t = readRtf(kRtf);
    ASSERT_TRUE(t.error.isEmpty());
    // Three \par give three paragraphs; the last one does not open an empty fourth.
    ASSERT_EQ(t.paragraphs.size(), 3);
    EXPECT_EQ(richPlainText(t), QStringLiteral("标题\r\nplain bold italic under red [1 + 1] 中\r\nright"));
    EXPECT_EQ(t.paragraphs[0].align, HAlign::Center);
    EXPECT_EQ(t.paragraphs[1].align, HAlign::Left);
    EXPECT_EQ(t.paragraphs[2].align, HAlign::Right);
    const RichRun &title = t.paragraphs[0].runs[0];
    EXPECT_EQ(title.font.name, QStringLiteral("宋体"));
    // \fs counts half points, so 32 is 16 and the 20 further down is 10.
    EXPECT_EQ(title.font.size, 16);
    EXPECT_EQ(title.font.charset, 134);
    struct Want {
        const char *text;
        int style, color;
    };
    // Each change of look starts a new run, so the spaces between the words are runs of their own:
    // in "\b0  \i" the first space ends the control word and the second is text. Colours keep red
    // in the lowest byte, so red is 0x0000FF and blue 0xFF0000.
    const Want wants[] = {{"plain ", 0, 0}, {"bold", fbBold, 0},       {" ", 0, 0}, {"italic", fbItalic, 0},
                          {" ", 0, 0},      {"under", fbUnderline, 0}, {" ", 0, 0}, {"red", 0, 0x0000FF}};
    const QVector<RichRun> &runs = t.paragraphs[1].runs;
    // Eight runs are compared one by one; the ninth or later ones hold the rest of the line.
    // Checked first, because the loop indexes into the list.
    ASSERT_GE(runs.size(), 9);
    for (int i = 0; i < int(std::size(wants)); ++i) {
        SCOPED_TRACE(wants[i].text);
        EXPECT_EQ(runs[i].text, QString::fromLatin1(wants[i].text));
        EXPECT_EQ(runs[i].font.style, wants[i].style);
        EXPECT_EQ(runs[i].font.color, wants[i].color);
        EXPECT_EQ(runs[i].font.name, QStringLiteral("Arial"));
        EXPECT_EQ(runs[i].font.size, 10);
    }
    EXPECT_EQ(t.paragraphs[2].runs[0].font.color, 0xFF0000);

    // Destinations passed over, escaped braces, a line break inside a paragraph.
    const RichText u = readRtf("{\\rtf1{\\info{\\title x}}{\\*\\unknown "
                               "y}a\\{b\\}\\line c{\\pict 0102}\\par}");
    // The \info and \* groups and the picture leave nothing behind, and escaped braces are text.
    // \line gives a bare \n inside the paragraph, unlike the \r\n that stands between paragraphs.
    EXPECT_EQ(richPlainText(u), QStringLiteral("a{b}\nc"));
    // Binary data of a picture holds bytes that would read as groups.
    EXPECT_EQ(richPlainText(readRtf(QByteArray("{\\rtf1 a{\\pict\\bin3 }}{}b\\par}"))), QStringLiteral("ab"));
}

TEST(Rtf, TextThatIsNotRtfOrNestedTooDeepIsRefused)
{
    EXPECT_EQ(readRtf("just text").error, QStringLiteral("不是 RTF 文本"));
    EXPECT_EQ(readRtf("").error, QStringLiteral("不是 RTF 文本"));
    // One million open groups, each closed again, so the text is refused for its depth and not for
    // being cut off. A reader that called itself for each group would run out of stack here.
    const QByteArray deep = "{\\rtf1 " + QByteArray(1000000, '{') + "x" + QByteArray(1000000, '}') + "}";
    const RichText t = readRtf(deep);
    EXPECT_EQ(t.error, QStringLiteral("RTF 文本嵌套过深"));
    // A refused text gives no paragraphs, so callers don't print the part that was read before the
    // limit.
    EXPECT_TRUE(t.paragraphs.isEmpty());
    // Unclosed groups and a cut-off escape end the text without harm.
    EXPECT_EQ(richPlainText(readRtf("{\\rtf1 abc{\\b def\\'")), QStringLiteral("abcdef"));
}

// The text as pieces in their own looks, lines one under another, each
// paragraph aligned in the view; [expressions] replaced. Both stored forms
// print the same.
TEST(RichView, PrintsItsParagraphsInTheirLooks)
{
    // As plain text the RTF is escaped for the attribute, and its line ends become character
    // references, because an XML parser turns raw line breaks in an attribute into spaces. The hex
    // form needs none of this.
    const QString stored[] = {
        QStringLiteral("RichEdit=\"%1\"")
            .arg(QString::fromLatin1(kRtf).toHtmlEscaped().replace(QLatin1String("\r\n"), QLatin1String("&#13;&#10;"))),
        QStringLiteral("PropData=\"%1\"").arg(hex(propData(kRtf)))};
    // The prepared XML of the first form; the second one has to match it to the byte.
    QByteArray first;
    for (const QString &s : stored) {
        SCOPED_TRACE(s.left(20).toStdString());
        auto w = prepared(richView(s + QStringLiteral(" Frame.Typ=\"15\"")));
        ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
        const PreparedReport &r = w->report->preparedReport();
        const QVector<PObject> &objs = r.page(0).objects;
        // The view's own box and one for each of the three paragraphs. The body is later taken by
        // its index, so the order matters as well.
        ASSERT_GE(objs.size(), 4);
        // The view's own box with its frame first, then the text.
        EXPECT_TRUE(objs[0].text.isEmpty());
        EXPECT_EQ(r.style(objs[0].style).frame.sides, 15);
        const double x = pageLeft + 20, y = pageTop + 10;
        QStringList shown;
        for (const PObject &o : objs)
            if (!o.text.isEmpty())
                shown << r.shownText(o);
        // shownText gives the text without its tags, which the second paragraph carries in its
        // stored text. [1 + 1] has become 2.
        EXPECT_EQ(shown, (QStringList{"标题", "plain bold italic under red 2 中", "right"}));
        const PObject *title = box(r, QStringLiteral("标题"));
        ASSERT_TRUE(title);
        const PStyle &ts = r.style(title->style);
        EXPECT_EQ(ts.font.name, QStringLiteral("宋体"));
        EXPECT_EQ(ts.font.size, 16);
        // Centred in the view between its gaps.
        const double titleWidth = TextLayout::textWidth(QStringLiteral("标题"), ts.font);
        // The view keeps a gap of 2 at each side, so 300 leaves 296 for the text. The title starts
        // at x + 2 plus half of what it leaves free.
        EXPECT_NEAR(title->left - x - 2, (296 - titleWidth) / 2, 1e-6);
        // The gap at the top is 1.
        EXPECT_NEAR(title->top, y + 1, 1e-6);
        // The second paragraph under it, its looks in tags of one face.
        const PObject &body = objs[2];
        // A paragraph with several looks is one box with tags, not a box for each run, and its
        // style has to say that the tags count.
        const PStyle &bs = r.style(body.style);
        EXPECT_TRUE(bs.htmlTags);
        EXPECT_NEAR(body.left, x + 2, 1e-6);
        // Starts one line of the title's font lower, that is by the 16 point line and not by the
        // body's own smaller one.
        EXPECT_NEAR(body.top, y + 1 + TextLayout::lineHeight(ts.font), 1e-6);
        EXPECT_TRUE(body.text.contains(QLatin1String("<b><font color=\"#000000\">bold</font></b>")))
            << body.text.toStdString();
        EXPECT_TRUE(body.text.contains(QLatin1String("<font color=\"#ff0000\">red</font>"))) << body.text.toStdString();
        // The last ends at the view's right gap, in blue.
        const PObject *right = box(r, QStringLiteral("right"));
        ASSERT_TRUE(right);
        // The box reaches one unit past the edge of the text, so 1 is taken off before comparing
        // with the gap at x + 298. The same holds in the other tests that check a right edge.
        EXPECT_NEAR(right->left + right->width - 1, x + 300 - 2, 1e-6);
        EXPECT_EQ(r.style(right->style).font.color, 0xFF0000);
        const QByteArray xml = r.toXml();
        if (first.isEmpty())
            first = xml;
        else
            EXPECT_EQ(xml, first);
    }
}

// Long text wraps at spaces inside the view; a stretching view grows to hold
// it, one that does not keeps only the lines that fit.
TEST(RichView, WrapsAndStretches)
{
    const QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 one two "
                           "three four five six seven eight nine ten\\par}";
    // The same text and box twice, so only the stretch mode makes the difference.
    for (const bool stretch : {false, true}) {
        SCOPED_TRACE(stretch);
        auto w = prepared(richView(QStringLiteral("PropData=\"%1\" %2")
                                       .arg(hex(propData(rtf)), stretch ? "StretchMode=\"smActualHeight\"" : ""),
                                   80, 20));
        ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
        const QVector<PObject> &objs = w->report->preparedReport().page(0).objects;
        QStringList lines;
        for (const PObject &o : objs)
            if (!o.text.isEmpty()) {
                lines << o.text;
                // No line may pass the right gap: a view 80 wide leaves 76 for the text.
                EXPECT_LE(o.left + o.width - 1, pageLeft + 20 + 80 - 2 + 1e-6) << o.text.toStdString();
            }
        // Joining the lines with one space gives back the full text, so the space at a break
        // belongs to neither line and no word is lost. The frame's box, first in the list, has
        // grown to more than twice its 20 units.
        if (stretch) {
            EXPECT_GE(lines.size(), 3);
            EXPECT_EQ(lines.join(QLatin1Char(' ')), QStringLiteral("one two three four five six seven eight nine ten"));
            EXPECT_GT(objs[0].height, 20 * 2);
        } else {
            // A height of 20 has room for one line here. The rest is left out without an error,
            // and the box keeps its designed height.
            EXPECT_EQ(lines.size(), 1);
            EXPECT_NEAR(objs[0].height, 20, 1e-6);
        }
    }
}

// Rich text that is not RTF, or nested a million groups deep: one line naming
// the view, and the rest of the report prints.
TEST(RichView, BadRtfGivesOneLineAndTheRestPrints)
{
    struct Case {
        const char *name;
        QString attrs;
        QString line;
    };
    // The depth that the reader refuses, here sent through a stored property and a whole report.
    const QByteArray deep = "{\\rtf1 " + QByteArray(1000000, '{') + "x" + QByteArray(1000000, '}') + "}";
    // The second case is a well-formed property with another name, so there is no RichEdit to
    // find. Its literal is split before "abc" because those letters are hex digits and would
    // otherwise be read as part of the \x03 escape.
    const Case cases[] = {
        {"plain text", QStringLiteral("RichEdit=\"just some text\""), QStringLiteral("R: 不是 RTF 文本")},
        {"property data without RTF",
         QStringLiteral("PropData=\"%1\"")
             .arg(hex("\x04Junk\x06\x03"
                      "abc")),
         QStringLiteral("R: 不是 RTF 文本")},
        {"a million groups deep", QStringLiteral("PropData=\"%1\"").arg(hex(propData(deep))),
         QStringLiteral("R: RTF 文本嵌套过深")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<fixtures::Window>();
        // Two rows build the bad view twice, which is what lets the test see that its error is
        // reported once.
        w->fill(2);
        w->load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"120\" "
                                          "DataSetName=\"frxDBDataset1\">%1"
                                          "<TfrxMemoView Name=\"After\" Left=\"400\" "
                                          "Width=\"100\" Height=\"20\" Text=\"[Line]\"/>"
                                          "</TfrxMasterData>")
                               .arg(richView(c.attrs))));
        // False tells of the errors; the prepared pages are there all the same and are checked
        // next.
        EXPECT_FALSE(w->report->prepareReport(true));
        EXPECT_EQ(w->report->errors(), QStringList{c.line}); // once, not once a row
        QStringList shown = fixtures::texts(w->report->preparedReport(), 0);
        shown.removeAll(QString()); // the view's own box, framed as designed
        EXPECT_EQ(shown, (QStringList{"1", "2"}));
    }
}

// The prepared file keeps every box of the three kinds as it was built.
TEST(ObjectViews, PreparedFileKeepsTheirBoxes)
{
    // The table moves down to 240, below the symbol that ends at 210, and the rich view moves
    // right to 300, so the three objects stand clear of each other.
    auto w =
        prepared(code(QStringLiteral("Text=\"FP3\"")) +
                 table().replace(QLatin1String("Left=\"30\" Top=\"40\""), QLatin1String("Left=\"30\" Top=\"240\"")) +
                 richView(QStringLiteral("PropData=\"%1\"").arg(hex(propData(kRtf))), 300, 100)
                     .replace(QLatin1String("Left=\"20\""), QLatin1String("Left=\"300\"")));
    ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
    const PreparedReport &r = w->report->preparedReport();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    r.saveToDevice(buffer);
    // Saving leaves the buffer at its end; without going back to the start, loading would find
    // nothing to read.
    buffer.seek(0);
    PreparedReport back;
    back.loadFromDevice(buffer);
    EXPECT_TRUE(back == r);
    // Two empty reports would be equal as well, so the count makes sure that there was something
    // to keep.
    EXPECT_GT(back.page(0).objects.size(), 50);
}

// A definition written the way other programs write them (decimal commas, settings this
// program has no use for, the rich text as stored property data in a GBK face): it prints
// all three objects, and the check finds nothing left unapplied.
TEST(ObjectViews, ADefinitionOfAnotherProgramPrintsThemAll)
{
    QFile f(QStringLiteral(MZSF_SOURCE_DIR "/tests/reporting/forms/objects.fr3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    fixtures::Window w;
    w.fill(2);
    // Hands over the raw bytes of the file, so the loader deals with the encoding itself.
    w.report->loadFromBytes(f.readAll());
    // Uses the program's own table. It is asked before preparing, as it looks at the definition
    // and not at the result.
    EXPECT_EQ(notAppliedLines(*w.report), QStringList());
    ASSERT_TRUE(w.report->prepareReport(true)) << errors(w).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    QStringList shown;
    // Counts shapes, and inside this test hides the helper function of the same name.
    int modules = 0;
    for (const PObject &o : r.page(0).objects) {
        if (o.kind == PKind::Shape)
            ++modules;
        else if (!o.text.isEmpty())
            shown << r.shownText(o);
    }
    // The heading and the rich text come once, then five texts for each of the two rows, in the
    // order in which they print.
    EXPECT_EQ(shown, (QStringList{"门诊收费日报", "打印于 2 页", "项目类型", "单项累计", "项目0001", "1.50", "元",
                                  "项目类型", "单项累计", "项目0002", "2.50", "元"}));
    // The symbols have to be drawn, not just passed over without an error.
    EXPECT_GT(modules, 25);
    const PObject *title = box(r, QStringLiteral("门诊收费日报"));
    ASSERT_TRUE(title);
    EXPECT_EQ(r.style(title->style).font.name, QStringLiteral("宋体"));
    EXPECT_EQ(r.style(title->style).font.style, fbBold);
}

// Scripts reach the objects' settings as they reach a memo's.
TEST(ObjectViews, ScriptsReachTheirSettings)
{
    // The script both sets and reads properties, on a symbol, a cell, a table, a row and a rich
    // view. Its line breaks are character references, as it is stored in an attribute. With Row2
    // no longer sizing itself, the third row starts at 40 + 20 + 20 = 80 below the margin.
    const QString script =
        QStringLiteral("begin&#13;&#10;  Q.Text := 'SCRIPT';&#13;&#10;  Q.BarProperties.PixelSize := 2;&#13;&#10;"
                       "  A1.Text := 'cell' + IntToStr(Table1.Width);&#13;&#10;  Row2.AutoSize := False;&#13;&#10;"
                       "  R.RichEdit := '{\\rtf1 from script\\par}';&#13;&#10;end.");
    // The symbol starts with the text "x" and the rich view with no text at all, so what the
    // checks find can only come from the script.
    auto w = std::make_unique<fixtures::Window>();
    w->load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"400\">%1%2%3</TfrxReportTitle>")
                           .arg(code(QStringLiteral("Text=\"x\" ShowText=\"True\"")), table(),
                                richView(QString()).replace(QLatin1String("Top=\"10\""), QLatin1String("Top=\"300\""))),
                       QStringLiteral("ScriptText.Text=\"%1\"").arg(script)));
    ASSERT_TRUE(w->report->prepareReport(true)) << errors(*w).toStdString();
    const PreparedReport &r = w->report->preparedReport();
    EXPECT_TRUE(box(r, QStringLiteral("SCRIPT")));
    // The script read the table's width of 200 and put it into the cell's text.
    EXPECT_TRUE(box(r, QStringLiteral("cell200")));
    EXPECT_TRUE(box(r, QStringLiteral("from script")));
    // 21 modules at the 2 units that the script asked for.
    EXPECT_NEAR(modules(r.page(0)).bounds.width(), 21 * 2, 1e-6);
    // The second row keeps its designed height once the script turns its sizing off.
    EXPECT_NEAR(box(r, QStringLiteral("3"))->top, pageTop + 40 + 40, 1e-6);
}

// Indents (left, right, the first line's) and the room above and below paragraphs, in twips.
TEST(RichView, IndentsAndParagraphSpacing)
{
    // Three paragraphs of one font and size. \pard clears the paragraph settings, so the indents
    // of the second do not carry over to the third.
    const QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 top\\par"
                           "\\pard\\li720\\fi-360\\sb300\\sa150 aaaa bbbb cccc dddd eeee ffff gggg\\par"
                           "\\pard\\qr\\ri1440 right\\par}";
    auto w = prepared(
        richView(QStringLiteral("PropData=\"%1\" StretchMode=\"smActualHeight\"").arg(hex(propData(rtf))), 200, 20));
    ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
    const PreparedReport &r = w->report->preparedReport();
    // The corner where text starts, after the view's gaps of 2 at the left and 1 at the top.
    const double x = pageLeft + 20 + 2, y = pageTop + 10 + 1;
    const PObject *top = box(r, QStringLiteral("top"));
    ASSERT_TRUE(top);
    // One line's height, good for all three paragraphs because they share the font.
    const double line = top->height;
    // Picks the lines with the first and the last word of the wrapped paragraph. Lines between
    // them are not collected.
    QVector<const PObject *> indented;
    for (const PObject &o : r.page(0).objects)
        if (o.text.contains(QLatin1String("aaaa")) || o.text.contains(QLatin1String("gggg")))
            indented << &o;
    // Both words on one line would leave a single entry, and there would be no second line to show
    // the plain left indent.
    ASSERT_GE(indented.size(), 2);
    // 720 twips are 48 units, the first line 24 less; 300 twips above are 20 units.
    EXPECT_NEAR(indented[0]->left, x + 24, 1e-6);
    // One line of "top", then the 300 twips of \sb. A unit is 15 twips, as 1440 twips make an inch
    // of 96 units.
    EXPECT_NEAR(indented[0]->top, y + line + 20, 1e-6);
    // Later lines stand at the full left indent, since \fi applies to the first line only.
    EXPECT_NEAR(indented[1]->left, x + 48, 1e-6);
    const PObject *right = box(r, QStringLiteral("right"));
    ASSERT_TRUE(right);
    // 200 less the two gaps is 196, and the right indent of 1440 twips takes 96 of it, so the text
    // ends at x + 100.
    EXPECT_NEAR(right->left + right->width - 1, x + 196 - 96, 1e-6);
    // The 150 twips below the wrapped paragraph are 10 units, counted from the bottom of its last
    // line.
    EXPECT_NEAR(right->top, indented.last()->top + line + 10, 1e-6);
}

// RTF kept in a dataset's field prints row by row.
TEST(RichView, RtfFromADatasetField)
{
    fixtures::Window w;
    // Replaces the rows of the fixture with three whose first field is the rich text. The bad one
    // is in the middle, so there is a good row on either side of it.
    w.data->clearRows();
    for (const char *rtf : {"{\\rtf1 \\b first\\b0\\par}", "not rtf", "{\\rtf1 third\\par}"})
        w.data->addRow({Variant(QString::fromLatin1(rtf)), Variant(Currency{0})});
    w.load(definition(
        QStringLiteral(
            "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(richView(QStringLiteral("DataSetName=\"frxDBDataset1\" DataField=\"项目类型\""), 200, 25))));
    w.report->prepareReport(true);
    // The two good rows add no errors, and the row that failed does not stop the one after it.
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("R: 不是 RTF 文本")});
    QStringList shown = fixtures::texts(w.report->preparedReport(), 0);
    // Takes out the views' own boxes, which have no text.
    shown.removeAll(QString());
    EXPECT_EQ(shown, (QStringList{"first", "third"}));
    // A paragraph in a single look carries it in the style of its box and needs no tags, which is
    // why box() finds "first" as plain text.
    EXPECT_EQ(
        w.report->preparedReport().style(box(w.report->preparedReport(), QStringLiteral("first"))->style).font.style,
        fbBold);
}

// A justified paragraph's lines reach the right edge, all but its last, which keeps left.
TEST(RichView, JustifiedLinesReachTheRightEdge)
{
    // \qj asks for justified text. The view is 120 wide, so the sentence breaks into several
    // lines.
    const QByteArray rtf =
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\qj\\f0\\fs20 one two three four five six seven eight nine ten eleven\\par}";
    auto w = prepared(
        richView(QStringLiteral("PropData=\"%1\" StretchMode=\"smActualHeight\"").arg(hex(propData(rtf))), 120, 20));
    ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
    const PreparedReport &r = w->report->preparedReport();
    QVector<const PObject *> lines;
    for (const PObject &o : r.page(0).objects)
        if (!o.text.isEmpty())
            lines << &o;
    // At least two full lines and a last one, so that both rules are tested.
    ASSERT_GE(lines.size(), 3);
    const double right = pageLeft + 20 + 120 - 2;
    for (const PObject *o : lines) {
        const PStyle &st = r.style(o->style);
        // Each line is laid out again in its own box, because the width of the box alone does not
        // tell where the last word ends.
        const TextBlock b = TextLayout::layout(o->text, st, o->width, o->height);
        ASSERT_EQ(b.lines.size(), 1);
        const LaidLine &l = b.lines[0];
        // A line with runs ends where its last run ends; one without runs ends at its own start
        // plus width.
        const double end = o->left + (l.runs.isEmpty() ? l.x + l.width : l.runs.last().x + l.runs.last().width);
        // The last line has to stop at least 5 units short, well beyond the half unit allowed to
        // the others.
        if (o == lines.last())
            EXPECT_LT(end, right - 5) << o->text.toStdString();
        else
            EXPECT_NEAR(end, right, 0.5) << o->text.toStdString();
    }
}

// A column that sizes itself takes its widest cell's text with the gaps, within its
// MinWidth and MaxWidth; the columns right of it move along.
TEST(Table, ColumnsThatSizeThemselves)
{
    struct Case {
        const char *bounds;
        // Gives the expected width from the natural one, which is known only after the text has
        // been measured.
        std::function<double(double natural)> width;
    };
    // The long name is wider than 40 and narrower than 300, so the second case cuts the width down
    // and the third one raises it.
    const Case cases[] = {
        {"", [](double n) { return n; }},
        {"MaxWidth=\"40\"", [](double) { return 40.0; }},
        {"MinWidth=\"300\"", [](double) { return 300.0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bounds);
        // The designed width of 20 is too small for the long name and must not show in the result.
        // The table has no size of its own, so its columns and rows alone decide.
        auto w = prepared(
            QStringLiteral(
                "<TfrxTableObject Name=\"Table1\" Left=\"30\" Top=\"40\">"
                "<TfrxTableColumn Name=\"Col1\" Width=\"20\" AutoSize=\"True\" %1/>"
                "<TfrxTableColumn Name=\"Col2\" Width=\"50\"/>"
                "<TfrxTableRow Name=\"Row1\" Height=\"20\"><TfrxTableCell Name=\"A\" Text=\"短\"/>"
                "<TfrxTableCell Name=\"B\" Text=\"b\"/></TfrxTableRow>"
                "<TfrxTableRow Name=\"Row2\" Height=\"20\"><TfrxTableCell Name=\"C\" Text=\"比较长的项目名称\"/>"
                "<TfrxTableCell Name=\"D\" Text=\"d\"/></TfrxTableRow></TfrxTableObject>")
                .arg(QLatin1String(c.bounds)));
        ASSERT_TRUE(errors(*w).isEmpty()) << errors(*w).toStdString();
        const PreparedReport &r = w->report->preparedReport();
        const PObject *longest = box(r, QStringLiteral("比较长的项目名称"));
        ASSERT_TRUE(longest);
        // The text's width in the style of its box plus the gap of 2 at each side.
        const double natural = TextLayout::textWidth(longest->text, r.style(longest->style)) + 4;
        const double want = c.width(natural);
        EXPECT_NEAR(longest->width, want, 1e-6);
        // The cell with the short text gets the same width, as the column is sized by its widest
        // cell.
        EXPECT_NEAR(box(r, QStringLiteral("短"))->width, want, 1e-6);
        // The second column starts where the first one now ends and keeps its own 50.
        EXPECT_NEAR(box(r, QStringLiteral("d"))->left, pageLeft + 30 + want, 1e-6);
        EXPECT_NEAR(box(r, QStringLiteral("d"))->width, 50, 1e-6);
    }
}
