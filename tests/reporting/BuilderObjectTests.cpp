// The page builder: bar codes, check boxes and gradients.

#include "BuilderTestSupport.h"

// Barcodes are bars (filled boxes) inside the object, with the text the symbology shows below.
TEST(Builder, BarCodes)
{
    struct Case {
        const char *type;
        const char *attrs;
        QString text; // all text boxes joined
    };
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
        w.load(definition(
            QStringLiteral(
                "<TfrxReportTitle Name=\"T\" Height=\"100\"><TfrxBarCodeView Name=\"B\" Left=\"20\" Top=\"10\" "
                "Width=\"200\" Height=\"80\" BarType=\"%1\" %2/></TfrxReportTitle>")
                .arg(QLatin1String(c.type), QLatin1String(c.attrs))));
        ASSERT_TRUE(w.report->prepareReport(true))
            << c.type << ": " << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PPage &page = w.report->preparedReport().page(0);
        int bars = 0;
        QString text;
        double minX = 1e9, maxX = -1e9, left = 0;
        for (const PObject &o : page.objects) {
            if (o.kind == PKind::Shape) {
                ++bars;
                minX = std::min(minX, o.left);
                maxX = std::max(maxX, o.left + o.width);
                EXPECT_EQ(w.report->preparedReport().style(o.style).fill, 0) << c.type;
            } else if (o.kind == PKind::Text) {
                text += o.text;
            }
        }
        left = page.leftMargin * kUnitsPerMm + 20;
        EXPECT_GT(bars, 10) << c.type;
        EXPECT_GE(minX, left - 1e-6) << c.type;
        EXPECT_LE(maxX, left + 200 + 1e-6) << c.type;
        EXPECT_EQ(text, c.text) << c.type;
    }
    // A value the symbology cannot encode: a line naming the object, and no bars.
    fixtures::Window w;
    w.load(definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"100\"><TfrxBarCodeView Name=\"B\" Width=\"200\" "
                       "Height=\"80\" BarType=\"bcCodeEAN13\" Text=\"ABC\"/></TfrxReportTitle>")));
    EXPECT_FALSE(w.report->prepareReport(true));
    ASSERT_EQ(w.report->errors().size(), 1);
    EXPECT_TRUE(w.report->errors()[0].startsWith(QStringLiteral("B: "))) << w.report->errors()[0].toStdString();
    EXPECT_TRUE(w.report->preparedReport().page(0).objects.isEmpty());
}

// A turned barcode turns its text with the bars, counter-clockwise as memos turn: the digits
// under an unturned code stand at its right at 90, above it upside down at 180, at its left
// at 270, and read along the bars from the first digit on.
TEST(Builder, RotatedBarCodesTurnTheirText)
{
    struct Case {
        int rotation;
        QPointF side;    // from the bars' centre towards the text
        QPointF reading; // from the first text box towards the last
    };
    const Case cases[] = {{0, {0, 1}, {1, 0}}, {90, {1, 0}, {0, -1}}, {180, {0, -1}, {-1, 0}}, {270, {-1, 0}, {0, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        const bool sideways = c.rotation % 180 != 0;
        fixtures::Window w;
        w.load(definition(
            QStringLiteral(
                "<TfrxReportTitle Name=\"T\" Height=\"300\"><TfrxBarCodeView Name=\"B\" Left=\"20\" Top=\"10\" "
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
        QRectF bars;
        QVector<QRectF> texts;
        QString text;
        int across = 0, shapes = 0;
        for (const PObject &o : page.objects) {
            const QRectF rect(o.left, o.top, o.width, o.height);
            // The text's descent may reach past the symbol's edge; its middle stays inside.
            EXPECT_TRUE(o.kind == PKind::Text ? box.contains(rect.center())
                                              : box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(rect))
                << o.text.toStdString();
            if (o.kind == PKind::Shape) {
                bars = bars.united(rect);
                ++shapes;
                across += sideways ? o.width > o.height : o.height > o.width;
            } else if (o.kind == PKind::Text) {
                EXPECT_EQ(r.style(o.style).rotation, c.rotation) << o.text.toStdString();
                texts.append(rect);
                text += o.text;
            }
        }
        EXPECT_EQ(text, QStringLiteral("6901234567892"));
        EXPECT_EQ(across, shapes); // every bar runs across the reading direction
        ASSERT_GE(texts.size(), 2);
        QRectF allText;
        for (const QRectF &t : texts) {
            allText = allText.united(t);
            // The font's height stands across the reading direction.
            EXPECT_LT(sideways ? t.width() : t.height(), 20);
        }
        const QPointF towardsText = allText.center() - bars.center();
        EXPECT_GT(QPointF::dotProduct(towardsText, c.side), 10);
        EXPECT_GT(QPointF::dotProduct(texts.last().center() - texts.first().center(), c.reading), 50);
    }
}

TEST(Builder, CheckBoxesAndGradients)
{
    fixtures::Window w;
    w.fill(2);
    w.load(definition(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"30\" DataSetName=\"frxDBDataset1\">"
        "<TfrxCheckBoxView Name=\"C\" Width=\"20\" Height=\"20\" CheckStyle=\"csCheck\" Expression=\"&lt;Line&gt; = 2\"/></TfrxMasterData>"
        "<TfrxReportSummary Name=\"S\" Top=\"100\" Height=\"40\"><TfrxCheckBoxView Name=\"P\" Width=\"20\" Height=\"20\" CheckStyle=\"csPlus\"/>"
        "<TfrxGradientView Name=\"G\" Left=\"50\" Width=\"100\" Height=\"40\" BeginColor=\"255\" EndColor=\"16711680\" Style=\"gsHorizontal\"/>"
        "</TfrxReportSummary>")));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const QVector<PObject> &objs = w.report->preparedReport().page(0).objects;
    auto count = [&](PKind k, double top0, double top1) {
        int n = 0;
        for (const PObject &o : objs)
            n += o.kind == k && o.top >= top0 && o.top < top1;
        return n;
    };
    const double y0 = w.report->preparedReport().page(0).topMargin * kUnitsPerMm;
    // Row 1 unchecked: the box alone; row 2 checked: the box and the two strokes of the tick.
    EXPECT_EQ(count(PKind::Shape, y0, y0 + 30), 1);
    EXPECT_EQ(count(PKind::Line, y0, y0 + 30), 0);
    EXPECT_EQ(count(PKind::Shape, y0 + 30, y0 + 60), 1);
    EXPECT_EQ(count(PKind::Line, y0 + 30, y0 + 60), 2);
    // The summary: a checked plus (box and two strokes) and the gradient as a picture, red to blue.
    EXPECT_EQ(count(PKind::Line, y0 + 60, y0 + 200), 2);
    const PObject *g = nullptr;
    for (const PObject &o : objs)
        if (o.kind == PKind::Picture)
            g = &o;
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->width, 100, 1e-6);
    QImage img = QImage::fromData(w.report->preparedReport().picture(g->picture));
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(QColor(img.pixel(0, 0)).red(), 250);
    EXPECT_LT(QColor(img.pixel(0, 0)).blue(), 5);
    EXPECT_GE(QColor(img.pixel(img.width() - 1, 0)).blue(), 250);
    EXPECT_LT(QColor(img.pixel(img.width() - 1, 0)).red(), 5);
}
