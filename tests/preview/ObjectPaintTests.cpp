// Two-dimensional codes, tables and rich text as the one painter draws them (preview, PDF,
// PNG and printer alike), at the screen's scale and at twice it.

#include "Fixtures.h"

#include "pagepaint/PagePainter.h"
#include "reporting/TfrxReport.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <gtest/gtest.h>

#include <functional>

using namespace mzsf;
using namespace mzsf::reporting;
using namespace mzsf::preview;

namespace {

constexpr double mm = kUnitsPerMm;
const double originX = 10 * mm + 100, originY = 10 * mm + 100; // a view at (100, 100) of the title

struct Painted {
    QImage image;
    double scale;
    // The colour at a point given in report units from the view's top left corner.
    QColor at(double x, double y) const
    {
        return QColor(image.pixel(int((originX + x) * scale), int((originY + y) * scale)));
    }
    // Pixels in a rectangle (report units from the view's corner) that pass `test`.
    int count(const QRectF &r, const std::function<bool(const QColor &)> &test) const
    {
        int n = 0;
        for (int y = int((originY + r.top()) * scale); y < int((originY + r.bottom()) * scale); ++y)
            for (int x = int((originX + r.left()) * scale); x < int((originX + r.right()) * scale); ++x)
                n += test(QColor(image.pixel(x, y)));
        return n;
    }
};

Painted painted(const QString &views, double scale)
{
    fixtures::Window w;
    w.load(fixtures::definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"400\">%1</TfrxReportTitle>").arg(views)));
    EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    QImage img(int(r.page(0).widthUnits() * scale), int(r.page(0).heightUnits() * scale), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(scale, scale);
    paintPage(r, r.page(0), p);
    p.end();
    return {img, scale};
}

bool dark(const QColor &c)
{
    return c.lightness() < 80;
}
bool light(const QColor &c)
{
    return c.lightness() > 200;
}
bool reddish(const QColor &c)
{
    return c.red() > 150 && c.green() < 110 && c.blue() < 110;
}

} // namespace

TEST(ObjectPaint, CodesTablesAndRichTextByPixels)
{
    struct Case {
        const char *name;
        QString views;
        std::function<void(const Painted &)> check;
    };
    const Case cases[] = {
        {"QR code: modules of 4 units from the corner, finder patterns and their light rings",
         QStringLiteral(
             "<TfrxBarcode2DView Name=\"Q\" Left=\"100\" Top=\"100\" Width=\"120\" Height=\"120\" Text=\"12345678\" "
             "ShowText=\"False\" BarProperties.PixelSize=\"4\"/>"),
         [](const Painted &p) {
             for (const QPointF corner : {QPointF(0, 0), QPointF(14, 0), QPointF(0, 14)}) {
                 const double x = corner.x() * 4, y = corner.y() * 4;
                 EXPECT_TRUE(dark(p.at(x + 2, y + 2)));
                 EXPECT_TRUE(light(p.at(x + 6, y + 6)));
                 EXPECT_TRUE(dark(p.at(x + 14, y + 14)));
             }
             EXPECT_TRUE(light(p.at(30, 2)));  // the separator right of the first finder
             EXPECT_TRUE(light(p.at(90, 90))); // past the symbol's 84 units
             // Neighbouring modules leave no seam between them.
             EXPECT_EQ(p.count(QRectF(0.5, 0.5, 27, 3), [](const QColor &c) { return !dark(c); }), 0);
         }},
        {"table: a cell spanning two columns fills both, no frame line between them",
         QStringLiteral(
             "<TfrxTableObject Name=\"Table1\" Left=\"100\" Top=\"100\">"
             "<TfrxTableColumn Name=\"C1\" Width=\"50\"/><TfrxTableColumn Name=\"C2\" Width=\"80\"/>"
             "<TfrxTableColumn Name=\"C3\" Width=\"70\"/>"
             "<TfrxTableRow Name=\"R1\" Height=\"30\">"
             "<TfrxTableCell Name=\"A\" Color=\"255\" Frame.Typ=\"15\" ColSpan=\"2\"/><TfrxTableCell Name=\"B\"/>"
             "<TfrxTableCell Name=\"C\" Color=\"16711680\" Frame.Typ=\"15\"/></TfrxTableRow>"
             "<TfrxTableRow Name=\"R2\" Height=\"30\"><TfrxTableCell Name=\"D\" Frame.Typ=\"15\"/>"
             "<TfrxTableCell Name=\"E\" Frame.Typ=\"15\"/><TfrxTableCell Name=\"F\" Color=\"255\"/></TfrxTableRow>"
             "</TfrxTableObject>"),
         [](const Painted &p) {
             EXPECT_TRUE(reddish(p.at(25, 15)));
             EXPECT_TRUE(reddish(p.at(50, 15))); // where the columns meet, inside the span
             EXPECT_TRUE(reddish(p.at(125, 15)));
             EXPECT_EQ(p.at(165, 15), QColor(0, 0, 255));
             EXPECT_TRUE(dark(p.at(130, 15))); // the frame between the span and the third cell
             EXPECT_TRUE(dark(p.at(50, 45)));  // the second row's cells are framed apart
             EXPECT_TRUE(light(p.at(25, 45)));
             EXPECT_TRUE(reddish(p.at(165, 45)));
             EXPECT_TRUE(light(p.at(100, 70))); // below the table
         }},
        {"rich text: a red word in red, a centred title in the middle, nothing past the text",
         QStringLiteral("<TfrxRichView Name=\"R\" Left=\"100\" Top=\"100\" Width=\"300\" Height=\"80\" RichEdit=\""
                        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                        "\\pard\\qc\\f0\\fs40\\b WWWW\\b0\\par\\pard\\fs24 black \\cf1 REDREDRED\\cf0\\par}\"/>"),
         [](const Painted &p) {
             // The title's ink, centred in the 300 units of the view.
             double first = -1, last = -1;
             for (double x = 0; x < 300; x += 0.5)
                 if (p.count(QRectF(x, 2, 0.5, 20), dark) > 0) {
                     if (first < 0)
                         first = x;
                     last = x;
                 }
             ASSERT_GE(first, 0);
             EXPECT_NEAR((first + last) / 2, 150, 3);
             EXPECT_GT(first, 80);
             // The second line, under the title: black ink, then red ink to its right.
             const int red = p.count(QRectF(0, 26, 300, 22), reddish);
             EXPECT_GT(red, 40 * p.scale * p.scale);
             EXPECT_EQ(p.count(QRectF(0, 26, 40, 22), reddish), 0);
             EXPECT_GT(p.count(QRectF(0, 26, 40, 22), dark), 20);
             EXPECT_EQ(p.count(QRectF(0, 52, 300, 28), dark), 0);
         }},
    };
    for (const Case &c : cases)
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            c.check(painted(c.views, scale));
        }
}
