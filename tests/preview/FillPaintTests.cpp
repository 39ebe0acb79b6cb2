// Fills and mirrored views as the one painter draws them (preview, PDF, PNG and printer
// alike), from definitions built through the page builder.

#include "Fixtures.h"

#include "pagepaint/PagePainter.h"
#include "reporting/TfrxReport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace mzsf;
using namespace mzsf::reporting;
using namespace mzsf::preview;

namespace {

// One report unit is one pixel at 96 dpi, so these unscaled paintings can be read by unit. The
// page margins put a view with Left 100 at 10 * mm + 100, about pixel 137.
constexpr double mm = kUnitsPerMm;

// The report built from `views` in a title band, its first page painted at 96 dpi.
QImage paintedViews(const QString &views, PreparedReport *prepared = nullptr)
{
    // Takes the whole way from definition to pixels: load, prepare, paint. Preparation errors are
    // reported as failures but do not stop the painting, and `prepared`, when given, gets a copy
    // because the window ends with this function.
    fixtures::Window w;
    w.load(fixtures::definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"300\">%1</TfrxReportTitle>").arg(views)));
    EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    if (prepared)
        *prepared = r;
    QImage img(int(r.page(0).widthUnits()), int(r.page(0).heightUnits()), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is painted on it.
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(r, r.page(0), p);
    p.end();
    return img;
}

// A memo box at (100, 100) of the title, 200 by 100, with these settings.
QString box(const QString &settings, const QString &cls = QStringLiteral("TfrxMemoView"))
{
    // The two-argument arg() fills both places in one pass, so a % in the settings is not taken
    // for a place marker.
    return QStringLiteral("<%1 Name=\"B\" Left=\"100\" Top=\"100\" Width=\"200\" Height=\"100\" %2/>")
        .arg(cls, settings);
}

// A point of the box, from its top-left corner in fractions of its size.
QColor at(const QImage &img, double fx, double fy)
{
    // (0, 0) is the box's corner and (1, 1) would be just past it. at(img, 0.5, 0.5) reads 137.8 +
    // 100 = 237 across and 137.8 + 50 = 187 down, both cut to whole pixels.
    const double left = 10 * mm + 100, top = 10 * mm + 100;
    return QColor(img.pixel(int(left + fx * 200), int(top + fy * 100)));
}

::testing::AssertionResult near(const QColor &got, const QColor &want, int tolerance = 12)
{
    // Each channel may be off by the tolerance on its own, which leaves room for antialiasing and
    // for rounding in gradients.
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.name().toStdString() << " is not " << want.name().toStdString();
}

// The definitions give colours as numbers with red in the lowest byte: 255 is red, and 16711680 =
// 255 * 65536 is blue.
const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255), black(0, 0, 0);

} // namespace

TEST(PaintFill, EachFillTypeByPixels)
{
    // `view` is one complete tag, painted in a report of its own, so the cases do not affect each
    // other.
    struct Case {
        const char *name;
        QString view;
        std::function<void(const QImage &)> check;
    };
    const Case cases[] = {
        {"Color", box("Color=\"255\""), [](const QImage &i) { EXPECT_TRUE(near(at(i, 0.5, 0.5), red)); }},
        {"Fill.BackColor", box("Fill.BackColor=\"16711680\""),
         [](const QImage &i) { EXPECT_TRUE(near(at(i, 0.1, 0.9), blue)); }},
        {"bsClear", box("Fill.BackColor=\"16711680\" Fill.Style=\"bsClear\""),
         [](const QImage &i) { EXPECT_TRUE(near(at(i, 0.5, 0.5), white)); }},
        {"hatch of the fore colour over the back colour",
         box("Fill.BackColor=\"255\" Fill.ForeColor=\"0\" Fill.Style=\"bsCross\""),
         [](const QImage &i) {
             // Looks at a patch of 60 by 60 pixels that starts 40 right and 20 down in the box, x
             // / 200.0 and y / 100.0 being steps of one pixel. Of its 3600 pixels more than 180
             // must be hatch and more than 1800 background.
             int dark = 0, filled = 0;
             for (int y = 0; y < 60; ++y)
                 for (int x = 0; x < 60; ++x) {
                     const QColor c = at(i, 0.2 + x / 200.0, 0.2 + y / 100.0);
                     dark += near(c, black, 40) ? 1 : 0;
                     filled += near(c, red, 40) ? 1 : 0;
                 }
             EXPECT_GT(dark, 60 * 60 / 20);
             EXPECT_GT(filled, 60 * 60 / 2);
         }},
        {"horizontal gradient",
         box("FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\" Fill.GradientStyle=\"gsHorizontal\""),
         [](const QImage &i) {
             EXPECT_TRUE(near(at(i, 0.01, 0.5), red));
             EXPECT_TRUE(near(at(i, 0.5, 0.5), QColor(128, 0, 128), 20));
             // Read near the top and not at half height: a horizontal gradient must not change
             // from row to row.
             EXPECT_TRUE(near(at(i, 0.99, 0.1), blue));
         }},
        {"vertical gradient",
         box("FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\" Fill.GradientStyle=\"gsVertical\""),
         [](const QImage &i) {
             EXPECT_TRUE(near(at(i, 0.5, 0.01), red));
             EXPECT_TRUE(near(at(i, 0.1, 0.99), blue));
         }},
        {"gradient to the middle line",
         box("FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\" Fill.GradientStyle=\"gsVertCenter\""),
         [](const QImage &i) {
             // The start colour lies at both edges and the end colour on the middle line, so the
             // gradient turns back halfway down.
             EXPECT_TRUE(near(at(i, 0.5, 0.01), red));
             EXPECT_TRUE(near(at(i, 0.5, 0.5), blue));
             EXPECT_TRUE(near(at(i, 0.5, 0.99), red));
         }},
        {"elliptic gradient",
         box("FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\" Fill.GradientStyle=\"gsElliptic\""),
         [](const QImage &i) {
             EXPECT_TRUE(near(at(i, 0.5, 0.5), red));
             EXPECT_TRUE(near(at(i, 0.995, 0.99), blue, 20));
             // The end colour is reached in the corner. This point is 0.99 of the way to the side,
             // so 0.99 / sqrt(2) = 0.7 of the gradient: red 255 * 0.3 = 76 and blue 255 * 0.7 =
             // 179.
             EXPECT_TRUE(near(at(i, 0.995, 0.5), QColor(76, 0, 179), 20)); // 1/sqrt(2) of the way
         }},
        {"rectangular gradient",
         box("FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\" Fill.GradientStyle=\"gsRectangle\""),
         [](const QImage &i) {
             EXPECT_TRUE(near(at(i, 0.5, 0.5), red));
             EXPECT_TRUE(near(at(i, 0.5, 0.99), blue));
             // The direction in which the point lies nearer its edge decides: 0.98 of the way
             // across outweighs 0.4 of the way up, so this is the end colour.
             EXPECT_TRUE(near(at(i, 0.01, 0.3), blue));
             // Half way to the edge, along either direction.
             EXPECT_TRUE(near(at(i, 0.75, 0.5), QColor(128, 0, 128), 20));
             EXPECT_TRUE(near(at(i, 0.5, 0.75), QColor(128, 0, 128), 20));
         }},
        {"glass", box("FillType=\"ftGlass\" Fill.Color=\"16711680\" Fill.Blend=\"0,5\" Fill.Hatch=\"False\""),
         [](const QImage &i) {
             // The upper half is the colour blended halfway to white, 255 * 0.5 = 128 for red and
             // green, and the lower half stays plain. The decimal comma in "0,5" has to be
             // understood as 0.5.
             EXPECT_TRUE(near(at(i, 0.5, 0.25), QColor(128, 128, 255), 3));
             EXPECT_TRUE(near(at(i, 0.5, 0.75), blue));
         }},
        // Only the shape is filled, not the box round it.
        {"gradient in an ellipse",
         box("Shape=\"skEllipse\" Frame.Color=\"536870911\" FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"255\"",
             "TfrxShapeView"),
         [](const QImage &i) {
             EXPECT_TRUE(near(at(i, 0.5, 0.5), red));
             EXPECT_TRUE(near(at(i, 0.02, 0.04), white));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(paintedViews(c.view));
    }
}

TEST(PaintFill, MirroredViewsByPixels)
{
    // A triangle points up; mirrored top to bottom it points down.
    const QString triangle = QStringLiteral("Shape=\"skTriangle\" Color=\"0\" Frame.Color=\"0\"");
    const QImage up = paintedViews(box(triangle, "TfrxShapeView"));
    EXPECT_TRUE(near(at(up, 0.05, 0.95), black));
    EXPECT_TRUE(near(at(up, 0.05, 0.05), white));
    const QImage down = paintedViews(box(triangle + " MirrorMode=\"[mcmBTTContent]\"", "TfrxShapeView"));
    EXPECT_TRUE(near(at(down, 0.05, 0.05), black));
    EXPECT_TRUE(near(at(down, 0.05, 0.95), white));

    // Text set on the left shows on the right, mirrored; a gradient runs the other way.
    auto inkColumns = [](const QImage &i) {
        // First and last of the box's columns, 0 to 199, that hold dark pixels. Without ink the
        // pair stays (200, -1), which the ASSERT_GE on plain.second catches before positions are
        // compared.
        int from = 200, to = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 100; ++y)
                if (at(i, x / 200.0, y / 100.0).lightness() < 100) {
                    from = std::min(from, x);
                    to = std::max(to, x);
                }
        return std::make_pair(from, to);
    };
    const QString text = QStringLiteral("Text=\"门诊\" Font.Height=\"-24\" HAlign=\"haLeft\"");
    const auto plain = inkColumns(paintedViews(box(text)));
    ASSERT_GE(plain.second, 0);
    EXPECT_LT(plain.second, 100);
    PreparedReport prepared;
    const auto mirrored =
        inkColumns(paintedViews(box(text + " MirrorMode=\"[mcmRTLContent,mcmRTLAppearance]\""), &prepared));
    // Column x mirrors to 199 - x, so the two ends change places: ink from 3 to 50 would come back
    // as 149 to 196.
    EXPECT_NEAR(mirrored.first, 199 - plain.second, 2);
    EXPECT_NEAR(mirrored.second, 199 - plain.first, 2);

    const QImage flipped = paintedViews(box(
        "FillType=\"ftGradient\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\" MirrorMode=\"[mcmRTLContent]\""));
    EXPECT_TRUE(near(at(flipped, 0.01, 0.5), blue));
    EXPECT_TRUE(near(at(flipped, 0.99, 0.5), red));

    // The prepared file keeps the mirror, and a box read back paints the same.
    PreparedReport back;
    back.fromXml(prepared.toXml());
    EXPECT_EQ(back, prepared);
}

// Without TruncOutboundText the lines below the box show; with it the box cuts them.
TEST(PaintFill, TextPastItsBoxShowsWithoutTruncOutboundText)
{
    for (const bool trunc : {true, false}) {
        SCOPED_TRACE(trunc);
        const QImage img = paintedViews(
            QStringLiteral(
                "<TfrxMemoView Name=\"B\" Left=\"100\" Top=\"100\" Width=\"200\" Height=\"18\" Font.Height=\"-13\" "
                "Text=\"一&#13;&#10;二&#13;&#10;三\" TruncOutboundText=\"%1\"/>")
                .arg(trunc ? "True" : "False"));
        int below = 0;
        // The box is 18 high: rows 20 to 59 start 2 pixels under its bottom edge, where the lines
        // that do not fit leave their ink.
        for (int y = 20; y < 60; ++y)
            for (int x = 0; x < 40; ++x)
                below += QColor(img.pixel(int(10 * mm + 100 + x), int(10 * mm + 100 + y))).lightness() < 128;
        EXPECT_EQ(below > 0, !trunc) << below;
    }
}

// A page's background picture fills each sheet, paper edge to paper edge, under what the bands
// print; one that cannot be decoded is a line, and the sheet prints without it.
TEST(PaintFill, ABackgroundPictureFillsEverySheetUnderTheBands)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The data is the class name behind its length byte, 9 for the nine letters, then the picture
    // itself. The hex escape ends before the T because T is no hex digit.
    const QByteArray propData = QByteArray("\x09TPngImage") + png;
    const QString rows =
        QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"600\" DataSetName=\"frxDBDataset1\">"
                       "<TfrxMemoView Name=\"R\" Left=\"100\" Width=\"200\" Height=\"100\" Color=\"255\" "
                       "Text=\"[frxDBDataset1.&#34;项目类型&#34;]\"/></TfrxMasterData>");
    struct Case {
        const char *what;
        QByteArray propData;
        QColor corner;
        QStringList errors;
    };
    const Case cases[] = {
        {"a PNG", propData, blue, {}},
        {"a stream that is not what it claims",
         QByteArray("\x09TPngImage") + "not a png",
         white,
         {QStringLiteral("Page1: 无法显示的背景图片 TPngImage")}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(3); // three rows of 600: three sheets
        fixtures::ErrorBoxes shown;
        QString xml = fixtures::definition(rows);
        // The property is put into the page's start tag as hex text, since definition() has
        // already built that tag.
        xml.replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""),
                    QStringLiteral("<TfrxReportPage Name=\"Page1\" BackPicture.PropData=\"%1\"")
                        .arg(QString::fromLatin1(c.propData.toHex())));
        w.load(xml);
        // The undecodable picture is reported as soon as the definition is loaded, and preparing
        // must work all the same.
        EXPECT_EQ(w.report->errors(), c.errors) << c.what;
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what;
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), 3) << c.what;
        for (int p = 0; p < r.count(); ++p) {
            QImage img(int(r.page(p).widthUnits()), int(r.page(p).heightUnits()), QImage::Format_RGB32);
            // White beneath, so a picture that was not drawn leaves the white that the second case
            // expects.
            img.fill(Qt::white);
            QPainter painter(&img);
            paintPage(r, r.page(p), painter);
            painter.end();
            // Read one pixel in from two opposite corners, outside the margins, so a picture that
            // filled just the printable area would fail.
            EXPECT_TRUE(near(QColor(img.pixel(1, 1)), c.corner)) << c.what << " sheet " << p;
            EXPECT_TRUE(near(QColor(img.pixel(img.width() - 2, img.height() - 2)), c.corner))
                << c.what << " sheet " << p;
            // The row's red box is drawn over the picture.
            EXPECT_TRUE(near(QColor(img.pixel(int(10 * mm + 150), int(10 * mm + 50))), red))
                << c.what << " sheet " << p;
        }
    }
}
