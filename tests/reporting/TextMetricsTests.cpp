#include "reporting/ReportFonts.h"
#include "reporting/TextLayout.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <gtest/gtest.h>

using namespace mzsf::reporting;

namespace {

PFont font(const char *name, double pixels, int style = 0)
{
    PFont f;
    f.name = QString::fromUtf8(name);
    f.size = pixels * 72 / 96;
    f.style = style;
    return f;
}

} // namespace

// Lines and their places come from the named face's published metrics (ascent and descent
// per em; Chinese characters one em; the Latin of the Chinese system faces half an em) and,
// for Arial, Times New Roman and Courier New, the advances their metric-compatible faces
// share with them. Each expected figure is worked out from those numbers by hand.
TEST(TextMetrics, LinesAndPlacesFollowTheNamedFace)
{
    const struct Case {
        const char *face;
        double pixels;
        const char *text;
        double boxWidth, boxHeight;
        int lines;
        double lineHeight; // without spacing
        double firstBaseline;
        double firstWidth;
    } cases[] = {
        // 13 px 宋体: 13 px lines (220 + 36 of 256), 13 px characters; 96 px hold seven.
        {"宋体", 13, "门诊收费项目类型统计表", 100, 40, 2, 13, 1 + 1 + 13 * 220.0 / 256, 7 * 13},
        {"SimSun", 13, "门诊收费项目类型统计表", 100, 40, 2, 13, 1 + 1 + 13 * 220.0 / 256, 7 * 13},
        // Half-width Latin: "打印日期: 2026-12-18" is 4 em and 12 half cells.
        {"宋体", 12, "打印日期: 2026-12-18", 200, 20, 1, 12, 1 + 1 + 12 * 220.0 / 256, 4 * 12 + 12 * 6},
        // The 25 half cells of the Latin line fill 150 px inside the gaps; 146 px take the
        // last word to a new line.
        {"黑体", 12, "Total amount 123456789.00", 154, 40, 1, 12, 1 + 1 + 12 * 220.0 / 256, 25 * 6},
        {"黑体", 12, "Total amount 123456789.00", 150, 40, 2, 12, 1 + 1 + 12 * 220.0 / 256, 12 * 6},
        {"楷体", 16, "合计", 100, 30, 1, 16, 1 + 1 + 16 * 220.0 / 256, 32},
        {"仿宋", 16, "合计ab", 100, 30, 1, 16, 1 + 1 + 16 * 220.0 / 256, 32 + 16},
        // Microsoft YaHei: 2167 + 536 of 2048, its Chinese one em.
        {"Microsoft YaHei", 14, "中文", 100, 30, 1, 14 * 2703.0 / 2048, 1 + 1 + 14 * 2167.0 / 2048, 28},
        {"微软雅黑", 14, "中文", 100, 30, 1, 14 * 2703.0 / 2048, 1 + 1 + 14 * 2167.0 / 2048, 28},
        // Arial 1854 + 434, "Arial" = A 1366, r 682, i 455, a 1139, l 455 of 2048.
        {"Arial", 16, "Arial", 100, 30, 1, 16 * 2288.0 / 2048, 1 + 1 + 16 * 1854.0 / 2048, 16 * 4097.0 / 2048},
        // Times New Roman 1825 + 443; Courier New 1705 + 615 with 1229 of 2048 to a character.
        {"Times New Roman", 16, "x", 100, 30, 1, 16 * 2268.0 / 2048, 1 + 1 + 16 * 1825.0 / 2048, 16 * 1024.0 / 2048},
        {"Courier New", 16, "abc de", 100, 30, 1, 16 * 2320.0 / 2048, 1 + 1 + 16 * 1705.0 / 2048,
         6 * 16 * 1229.0 / 2048},
        {"Tahoma", 16, "中", 100, 30, 1, 16 * 2472.0 / 2048, 1 + 1 + 16 * 2049.0 / 2048, 16},
    };
    for (const Case &c : cases) {
        PStyle s;
        s.font = font(c.face, c.pixels);
        s.gapX = 2;
        s.gapY = 1;
        s.lineSpacing = 2;
        const QString what = QString::fromUtf8(c.face) + u' ' + QString::fromUtf8(c.text);
        EXPECT_NEAR(TextLayout::lineHeight(s.font), c.lineHeight, 1e-6) << what.toStdString();
        const TextBlock b = TextLayout::layout(QString::fromUtf8(c.text), s, c.boxWidth, c.boxHeight);
        ASSERT_EQ(b.lines.size(), c.lines) << what.toStdString();
        EXPECT_NEAR(b.lineHeight, c.lineHeight + 2, 1e-6) << what.toStdString();
        EXPECT_NEAR(b.lines[0].baseline, c.firstBaseline, 1e-6) << what.toStdString();
        // Advances of the drawing faces come in 64ths of a pixel.
        EXPECT_NEAR(b.lines[0].width, c.firstWidth, b.lines[0].text.size() / 64.0) << what.toStdString();
        for (int i = 1; i < c.lines; ++i)
            EXPECT_NEAR(b.lines[i].baseline - b.lines[i - 1].baseline, c.lineHeight + 2, 1e-6);
        EXPECT_NEAR(b.textHeight, c.lines * (c.lineHeight + 2) + 2, 1e-6) << what.toStdString();
    }
}

namespace {

// A device that records where each piece of text is drawn, in device pixels.
class RecordingDevice : public QPaintDevice {
public:
    struct Item {
        QString text;
        double x = 0;
        double advance = 0;
    };
    explicit RecordingDevice(int dpi) : m_engine(this), m_dpi(dpi) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<Item> items;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight: return 10000;
        case PdmWidthMM:
        case PdmHeightMM: return int(10000 * 25.4 / m_dpi);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return m_dpi;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(RecordingDevice *d) : m_device(d) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &st) override
        {
            if (st.state() & DirtyTransform)
                m_transform = st.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &ti) override
        {
            const QFontMetricsF fm(ti.font(), m_device);
            m_device->items.append(
                {ti.text(), m_transform.map(p).x(), fm.horizontalAdvance(ti.text()) * m_transform.m11()});
        }
        Type type() const override { return User; }

    private:
        RecordingDevice *m_device;
        QTransform m_transform;
    };
    mutable Engine m_engine;
    int m_dpi;
};

} // namespace

// What is painted is what was measured: on screen and printer resolutions alike, every
// piece of a line starts where the layout put its first character and fills exactly the
// cells the layout gave its characters, whichever installed faces draw the glyphs.
TEST(TextMetrics, PaintedPiecesFillTheMeasuredCells)
{
    const QStringList texts = {QStringLiteral("项目类型 Total 123.45 元"),
                               QStringLiteral("ABCDEFGHIJ abcdefghij 0123456789"),
                               QStringLiteral("门诊西药费（2024-01）合计：1,234.56"), QStringLiteral("报表结尾")};
    for (const char *face : {"宋体", "黑体", "Arial", "Courier New", "Microsoft YaHei", "NoSuchFont"}) {
        for (int style : {0, int(fbBold), int(fbItalic)}) {
            const PFont f = font(face, 14, style);
            for (int dpi : {96, 300, 600}) {
                for (const QString &t : texts) {
                    RecordingDevice device(dpi);
                    {
                        QPainter p(&device);
                        p.scale(dpi / 96.0, dpi / 96.0);
                        TextLayout::drawLine(p, QPointF(10, 20), t, f);
                    }
                    const std::string what = std::string(face) + " at " + std::to_string(dpi) + ": " + t.toStdString();
                    ASSERT_FALSE(device.items.isEmpty()) << what;
                    QString drawn;
                    qsizetype k = 0;
                    for (const RecordingDevice::Item &item : device.items) {
                        // Blanks between the pieces are cells nobody draws.
                        while (k < t.size() && !t.mid(k).startsWith(item.text))
                            ++k;
                        ASSERT_LT(k, t.size()) << what << ": drawn " << item.text.toStdString();
                        const double units = dpi / 96.0;
                        EXPECT_NEAR(item.x / units, 10 + TextLayout::textWidth(t.left(k), f), 0.02) << what;
                        EXPECT_NEAR(item.advance / units, TextLayout::textWidth(item.text, f), 0.02)
                            << what << ": " << item.text.toStdString();
                        k += item.text.size();
                        drawn += item.text;
                    }
                    QString inked = t;
                    EXPECT_EQ(drawn.remove(u' '), inked.remove(u' ')) << what;
                }
            }
        }
    }
}

// A line that reads right to left is painted from its right end: its first word rightmost, the
// pieces shaped as the face joins them, filling the width the layout measured. In a box, its
// lines start at the right edge, and justified ones spread their words from there.
TEST(TextMetrics, RightToLeftLinesStartAtTheRight)
{
    const QString lines[] = {QStringLiteral("مرحبا بكم في العيادة"), QStringLiteral("שלום עולם ברוכים הבאים"),
                             QStringLiteral("المبلغ 123 ريال")};
    for (const char *face : {"Arial", "宋体", "NoSuchFont"}) {
        const PFont f = font(face, 16);
        for (const QString &t : lines) {
            RecordingDevice device(96);
            {
                QPainter p(&device);
                TextLayout::drawLine(p, QPointF(10, 20), t, f);
            }
            const std::string what = std::string(face) + ": " + t.toStdString();
            ASSERT_FALSE(device.items.isEmpty()) << what;
            double left = 1e9, right = -1e9;
            for (const RecordingDevice::Item &item : device.items) {
                left = std::min(left, item.x);
                right = std::max(right, item.x + item.advance);
            }
            // Within a unit: shaping rounds each joined piece to whole pixels.
            EXPECT_NEAR(left, 10, 1.5) << what;
            EXPECT_NEAR(right, 10 + TextLayout::textWidth(t, f), 1.5) << what;
            // The first word is drawn rightmost.
            const QString first = t.section(u' ', 0, 0);
            for (const RecordingDevice::Item &item : device.items) {
                if (item.text.startsWith(first)) {
                    EXPECT_NEAR(item.x + item.advance, right, 1.5) << what;
                }
            }
        }
    }

    PStyle style;
    style.font = font("Arial", 16);
    style.gapX = 2;
    const QString text = QStringLiteral("المبلغ 123 ريال للمريض في العيادة اليوم");
    for (HAlign align : {HAlign::Left, HAlign::Block}) {
        style.hAlign = align;
        const TextBlock b = TextLayout::layout(text, style, 200, 100);
        ASSERT_GE(b.lines.size(), 2);
        for (qsizetype i = 0; i < b.lines.size(); ++i) {
            const LaidLine &l = b.lines[i];
            const bool justified = align == HAlign::Block && i + 1 < b.lines.size();
            if (!justified) {
                EXPECT_NEAR(l.x + l.width, 200 - 2, 1e-6) << int(align) << " line " << i;
                continue;
            }
            // The first word at the right edge, the last at the left.
            ASSERT_GE(l.runs.size(), 2);
            EXPECT_NEAR(l.runs.first().x + l.runs.first().width, 200 - 2, 1e-6);
            EXPECT_NEAR(l.runs.last().x, 2, 1e-6);
        }
    }
    // Left to right text is left where it was.
    style.hAlign = HAlign::Left;
    EXPECT_NEAR(TextLayout::layout(QStringLiteral("Total 123"), style, 200, 100).lines[0].x, 2, 1e-6);
}
