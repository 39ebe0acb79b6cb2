// Charts as they come out of the one painter: in a PNG image measured by its pixels, in a
// PDF read back by a PDF reader, and each series kind painted inside its box.

#include "ChartFixture.h"
#include "Fixtures.h"

#include "core/Variant.h"
#include "export/ExportFilter.h"
#include "pagepaint/ChartPainter.h"
#include "pagepaint/PagePainter.h"
#include "reporting/ChartData.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace mzsf;
using namespace mzsf::exporting;
using namespace mzsf::reporting;

namespace {

// Both strings are field references with quoted field names. dataItem receives them as the label
// and the value of the bar chart, and the rows added in ChartReport give the values in the same
// order: type, then total.
const QString kType = QStringLiteral("frxDBDataset1.\"项目类型\"");
const QString kTotal = QStringLiteral("frxDBDataset1.\"Expr1001\"");

// A bar chart of the totals (blue, flat, no legend) at the left, a pie of fixed shares 1:1:2
// at the right.
struct ChartReport : fixtures::Window {
    // The rows must be in place before prepareReport runs, and both tests export the prepared
    // report this leaves behind.
    ChartReport()
    {
        data->clearRows();
        // Each amount is multiplied by 10000, so 40 is passed as 400000. The row of 40 comes first
        // because the tests divide the other bar heights by the first one.
        for (const auto &[type, yuan] : {std::pair{"化验费", 40}, {"西药费", 10}, {"挂号费", 20}, {"治疗费", 30}})
            data->addRow({Variant(QString::fromUtf8(type)), Variant(Currency{std::int64_t(yuan) * 10000})});
        // Legend keys in the series colours would be counted by the pixel helpers as bars or
        // sectors, and depth would distort the measured shapes.
        fixtures::ChartLook flat;
        flat.view3D = false;
        flat.legend = false;
        const QString bars = fixtures::chartPropData(
            fixtures::chartStream({{QStringLiteral("TBarSeries"), {}, QStringLiteral("clBlue"), false}}, flat));
        // The bar chart's data is already built at this point, so only the pie gets this title.
        flat.title = {QStringLiteral("收费占比")};
        const QString pie =
            fixtures::chartPropData(fixtures::chartStream({{QStringLiteral("TPieSeries"), {}, {}, false}}, flat));
        // The helpers split the image down the middle, so the bars have to stay in its left half
        // and the pie in its right. The four-argument form of arg fills all the places in one
        // pass, so a percent sign inside an inserted text is not taken for a place marker.
        load(fixtures::definition(
            QStringLiteral(
                "<TfrxReportTitle Name=\"T\" Top=\"0\" Width=\"718\" Height=\"300\">"
                "<TfrxChartView Name=\"Bars\" Left=\"0\" Top=\"0\" Width=\"340\" Height=\"280\" PropData=\"%1\">"
                "<SeriesData>%2</SeriesData></TfrxChartView>"
                "<TfrxChartView Name=\"Pie\" Left=\"370\" Top=\"0\" Width=\"340\" Height=\"280\" PropData=\"%3\">"
                "<SeriesData>%4</SeriesData></TfrxChartView></TfrxReportTitle>")
                .arg(bars, fixtures::dataItem(kType, kTotal), pie,
                     fixtures::fixedItem(QStringLiteral("甲;乙;丙"), QStringLiteral("1;1;2")))));
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failure here is recorded and the test carries on.
        EXPECT_TRUE(report->errors().isEmpty()) << report->errors().join(u'\n').toStdString();
        EXPECT_TRUE(report->prepareReport(true)) << report->errors().join(u'\n').toStdString();
    }
};

// Each channel is compared on its own, limits included, and alpha is ignored. With the default 40,
// pure blue accepts (40, 40, 215) but not white.
bool near(QRgb c, QColor want, int tolerance = 40)
{
    return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance &&
           std::abs(qBlue(c) - want.blue()) <= tolerance;
}

// The runs of columns holding `colour` in the left half, each with its tallest column.
QList<int> barHeights(const QImage &image, QColor colour)
{
    QList<int> heights;
    bool inBar = false;
    for (int x = 0; x < image.width() / 2; ++x) {
        // This counts matching pixels rather than the span from top to bottom, so anything drawn
        // over a bar lowers the count of that column; the tallest column of the run makes up for
        // it.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += near(image.pixel(x, y), colour) ? 1 : 0;
        // A column with the colour after one without it starts a new bar: counts of 0, 5, 7, 0, 3
        // give heights 7 and 3. Bars that touch would merge into one.
        if (n > 0 && !inBar)
            heights.append(0);
        inBar = n > 0;
        if (inBar)
            heights.last() = std::max(heights.last(), n);
    }
    return heights;
}

// Checks the pie in the right half: its sectors by the colours along a circle, and their areas.
void checkPie(const QImage &image)
{
    // The order follows the points of the fixed item, so the index serves for the area as well as
    // for the sector in the samples.
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(255, 192, 0)};
    // The bounds start inside out, so the first matching pixel sets all four of them.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    qint64 area[3] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            for (int k = 0; k < 3; ++k)
                if (near(image.pixel(x, y), colours[k], 20)) {
                    ++area[k];
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    // With no matching pixel right is still -1, and the check ends here before a centre and radius
    // are worked out from nothing. ASSERT leaves only this helper, not the calling test.
    ASSERT_GT(right, left);
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0, r = (right - left) / 2.0;
    EXPECT_NEAR(bottom - top, right - left, 3); // a circle
    // Shares 1:1:2 from the top, clockwise: a quarter, a quarter, a half.
    EXPECT_NEAR(double(area[0]) / area[2], 0.5, 0.02);
    EXPECT_NEAR(double(area[1]) / area[2], 0.5, 0.02);
    // The sectors meet at 0, 90 and 180 degrees. The samples nearest to those borders keep 4
    // degrees away, clear of blended edge pixels.
    const struct {
        double degrees; // clockwise from the top
        int sector;
    } samples[] = {{4, 0}, {45, 0}, {86, 0}, {94, 1}, {135, 1}, {176, 1}, {184, 2}, {270, 2}, {356, 2}};
    for (const auto &s : samples) {
        const double a = s.degrees * std::numbers::pi / 180;
        // Image y grows downwards, so sine for x and minus cosine for y turn clockwise from the
        // top: 90 degrees lands right of the centre. The factor 0.7 keeps the point away from both
        // the centre and the rim.
        const QPoint at(int(std::lround(cx + 0.7 * r * std::sin(a))), int(std::lround(cy - 0.7 * r * std::cos(a))));
        EXPECT_TRUE(near(image.pixel(at), colours[s.sector], 20)) << s.degrees << "°: " << std::hex << image.pixel(at);
    }
}

TEST(ChartExport, PngShowsBarsOfTheirValuesAndPieSectorsOfTheirShares)
{
    ChartReport r;
    QTemporaryDir dir;
    ExportOptions o;
    o.dpi = 150;
    exportFilter(QStringLiteral("png"))->write(r.report->preparedReport(), dir.filePath(QStringLiteral("c.png")), o);
    // The exporter puts the page number before the extension, so c.png becomes c-1.png. A file
    // that is missing or unreadable gives a null image, which the next check catches.
    const QImage image = QImage(dir.filePath(QStringLiteral("c-1.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    const QList<int> bars = barHeights(image, QColor(0, 0, 255));
    // The loop below indexes four bars and divides by the first, so the count has to be settled
    // before it.
    ASSERT_EQ(bars.size(), 4);
    // 40, 10, 20, 30 over one baseline.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(double(bars[i]) / bars[0], (QList<double>{1, 0.25, 0.5, 0.75})[i], 0.02) << i;
    checkPie(image);
}

TEST(ChartExport, PdfHoldsTheChartAsDrawn)
{
    ChartReport r;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("c.pdf"));
    exportFilter(QStringLiteral("pdf"))->write(r.report->preparedReport(), file, {});
    QProcess text;
    // The test needs pdftotext and pdftoppm on the path; if one cannot be started, waitForFinished
    // returns false and the test fails. The dash sends the text to standard output.
    text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &want :
         {QStringLiteral("项目统计"), QStringLiteral("收费占比"), QStringLiteral("化验费"), QStringLiteral("治疗费")})
        EXPECT_TRUE(words.contains(want)) << want.toStdString() << " in\n" << words.toStdString();
    QProcess raster;
    // 150 dpi matches the PNG test, so the same helpers and tolerances apply.
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"), file,
                                              dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(60000));
    // pdftoppm pads page numbers to the width of the last one, so this name holds for a document
    // of fewer than ten pages.
    const QImage image = QImage(dir.filePath(QStringLiteral("page-1.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    const QList<int> bars = barHeights(image, QColor(0, 0, 255));
    ASSERT_EQ(bars.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(double(bars[i]) / bars[0], (QList<double>{1, 0.25, 0.5, 0.75})[i], 0.02) << i;
    checkPie(image);
}

// Each kind, flat and with depth, paints its colour inside its box and nothing outside it;
// the depth adds the colour's darker shade.
TEST(ChartPainter, EveryKindPaintsInsideItsBox)
{
    const struct {
        const char *name;
        ChartKind kind;
    } kinds[] = {{"bar", ChartKind::Bar},     {"horizontal bar", ChartKind::HorizBar},
                 {"line", ChartKind::Line},   {"area", ChartKind::Area},
                 {"point", ChartKind::Point}, {"pie", ChartKind::Pie}};
    const QRect box(40, 30, 300, 200);
    for (const auto &k : kinds)
        for (const bool depth : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (depth ? " 3D" : ""));
            PChart chart;
            chart.title = {QStringLiteral("图")};
            chart.view3D = depth;
            chart.depthPercent = 30;
            PChartSeries s;
            s.kind = k.kind;
            // The value reads the same in RGB and BGR order, so this test does not depend on the
            // byte order of colours.
            s.color = 0x00FF00; // lime
            s.marks = ChartMarks::Value;
            // The values run 1, 2, 3, 1, 2, all above zero, so the pie has a share for each point.
            for (int i = 0; i < 5; ++i)
                s.points.append({QStringLiteral("P%1").arg(i), double(i % 3 + 1)});
            chart.series.append(s);
            PreparedReport prepared;
            PPage page;
            page.paperWidth = 100;
            page.paperHeight = 80;
            PObject o;
            o.kind = PKind::Chart;
            o.left = box.left();
            o.top = box.top();
            o.width = box.width();
            o.height = box.height();
            o.text = chart.toText();
            page.objects.append(o);
            // One pixel stands for one page unit, which lets the box's coordinates be used
            // directly as pixel coordinates below.
            QImage image(page.widthUnits(), page.heightUnits(), QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter p(&image);
                preview::paintPage(prepared, page, p);
            }
            // One pixel of spill around the box still counts as inside, so the accepted area is 39
            // to 340 across and 29 to 230 down.
            int inside = 0, outside = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != qRgb(255, 255, 255))
                        (box.adjusted(-1, -1, 1, 1).contains(x, y) ? inside : outside) += 1;
            int lime = 0, shade = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    lime += near(c, QColor(0, 255, 0), 10) ? 1 : 0;
                    // Dark green only: lime needs a green of at least 245 and this stops below
                    // 225, so no pixel counts as both. Lime blended with white is kept out by its
                    // raised red and blue.
                    shade += qRed(c) < 30 && qBlue(c) < 30 && qGreen(c) > 100 && qGreen(c) < 225 ? 1 : 0;
                }
            EXPECT_EQ(outside, 0);
            EXPECT_GT(inside, 0);
            // Lines and point marks cover few pixels, so they have a much lower threshold than the
            // filled kinds.
            EXPECT_GT(lime, k.kind == ChartKind::Line || k.kind == ChartKind::Point ? 20 : 500) << "series colour";
            if (depth && k.kind != ChartKind::Point) {
                EXPECT_GT(shade, 100) << "depth";
            }
        }
}

// Values at the ends of the double range, as a damaged or made-up prepared file may hold:
// nothing is drawn for them, and nothing goes wrong.
TEST(ChartPainter, ValuesWithoutAScalePaintNothing)
{
    for (const ChartKind kind : {ChartKind::Bar, ChartKind::Line, ChartKind::Pie}) {
        SCOPED_TRACE(int(kind));
        PChart chart;
        // A legend or axes could leave marks of their own, and the check below wants every pixel
        // white.
        chart.legend = false;
        chart.axes = false;
        PChartSeries s;
        s.kind = kind;
        s.color = 0x00FF00;
        // Each value is finite, but combining them overflows a double: the pie's sum and the
        // distance from -1.7e308 to 1.7e308 both come out infinite.
        s.points = {{QStringLiteral("a"), 1.7e308}, {QStringLiteral("b"), kind == ChartKind::Pie ? 1.7e308 : -1.7e308}};
        chart.series.append(s);
        // The values also have to survive being written as text and read back, as they would from
        // a stored file.
        const std::optional<PChart> back = PChart::fromText(chart.toText());
        ASSERT_TRUE(back.has_value());
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            preview::paintChart(p, *back, QRectF(0, 0, 200, 200));
        }
        // ASSERT stops at the first coloured pixel instead of reporting up to 40000 of them.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
}

// A box of a chart kind's text that is no chart, as a damaged file could give: the frame alone.
TEST(ChartPainter, ATextThatIsNoChartPaintsTheFrameAlone)
{
    PreparedReport prepared;
    PStyle framed;
    framed.frame.sides = fsLeft | fsRight | fsTop | fsBottom;
    // The index refers to this prepared report's styles, so the same report has to be passed to
    // paintPage.
    const int style = prepared.styleIndex(framed);
    PPage page;
    page.paperWidth = 50;
    page.paperHeight = 50;
    PObject o;
    o.kind = PKind::Chart;
    o.style = style;
    o.left = 20;
    o.top = 20;
    o.width = 100;
    o.height = 100;
    // This is well-formed JSON with a series in it, so it is the content that has to be turned
    // down, not the syntax.
    o.text = QStringLiteral("{\"s\":[{\"k\":99}]}");
    page.objects.append(o);
    QImage image(page.widthUnits(), page.heightUnits(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        preview::paintPage(prepared, page, p);
    }
    // The box covers 20 to 120 both ways: (20, 70) lies on its left edge, halfway down, and (70,
    // 70) is its centre.
    EXPECT_NE(image.pixel(20, 70), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(70, 70), qRgb(255, 255, 255));
}

} // namespace
