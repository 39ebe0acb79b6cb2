#include "preview/PagePainter.h"

#include "preview/Fonts.h"
#include "preview/PictureCache.h"
#include "reporting/TextLayout.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

Qt::PenStyle penStyle(FrameStyle s)
{
    switch (s) {
    case FrameStyle::Dash: return Qt::DashLine;
    case FrameStyle::Dot: return Qt::DotLine;
    case FrameStyle::DashDot: return Qt::DashDotLine;
    case FrameStyle::DashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

QPen framePen(const PFrame &f)
{
    QPen pen(reportColor(f.color));
    // A Qt pen of width 0 is a hairline one device pixel wide at any scale, so a missing width
    // becomes 1 unit, which grows with the zoom.
    pen.setWidthF(f.width > 0 ? f.width : 1);
    pen.setStyle(penStyle(f.style));
    // Flat caps stop the stroke at the corner; Qt's default square cap would run half a width past
    // it and lengthen every dash.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void drawFrameLine(QPainter &p, const PFrame &f, QPointF a, QPointF b, QPointF inward)
{
    if (f.style == FrameStyle::Double) {
        QPen pen = framePen(f);
        pen.setStyle(Qt::SolidLine);
        p.setPen(pen);
        const double w = f.width > 0 ? f.width : 1;
        p.drawLine(a, b);
        // inward is a unit vector into the box. With width 1 the second stroke is centred 2 units
        // in, which leaves a gap of 1 unit between the two.
        p.drawLine(a + inward * (2 * w), b + inward * (2 * w));
        return;
    }
    p.setPen(framePen(f));
    p.drawLine(a, b);
}

void drawFrame(QPainter &p, const PFrame &f, const QRectF &r)
{
    if (!f.sides || f.color == kColorNone)
        return;
    // Page y grows downward, so inward is +1 from the top edge and -1 from the bottom edge.
    if (f.sides & fsTop)
        drawFrameLine(p, f, r.topLeft(), r.topRight(), {0, 1});
    if (f.sides & fsBottom)
        drawFrameLine(p, f, r.bottomLeft(), r.bottomRight(), {0, -1});
    if (f.sides & fsLeft)
        drawFrameLine(p, f, r.topLeft(), r.bottomLeft(), {1, 0});
    if (f.sides & fsRight)
        drawFrameLine(p, f, r.topRight(), r.bottomRight(), {-1, 0});
}

void drawText(QPainter &p, const PObject &o, const PStyle &s, const QRectF &r)
{
    if (s.fill != kColorNone)
        p.fillRect(r, reportColor(s.fill, Qt::white));
    if (!o.text.isEmpty()) {
        // Turned text is laid out in the box as it reads, then turned into place.
        const bool sideways = s.rotation == 90 || s.rotation == 270;
        const double w = sideways ? o.height : o.width;
        const double h = sideways ? o.width : o.height;
        const TextBlock block = TextLayout::layout(o.text, s, w, h);
        p.save();
        // Set before the painter is turned, so the clip is the box as it stands on the page;
        // intersecting keeps a clip the caller had set.
        p.setClipRect(r, Qt::IntersectClip);
        const QColor ink = reportColor(s.font.color);
        p.setPen(ink);
        p.translate(r.center());
        if (s.rotation != 0)
            p.rotate(-s.rotation); // counter-clockwise on the page
        // After turning about the centre, this puts (0,0) at the top left of the text as it reads:
        // for w 100 and h 40, 50 back and 20 up.
        p.translate(-w / 2, -h / 2);
        const qsizetype shown = TextLayout::linesShown(block, h);
        for (qsizetype i = 0; i < shown; ++i) {
            const LaidLine &line = block.lines[i];
            if (line.runs.isEmpty()) {
                // Each character in the cell the layout measured for it.
                TextLayout::drawLine(p, QPointF(line.x, line.baseline), line.text, s.font, s.charSpacing);
                continue;
            }
            for (const TextRun &run : line.runs) {
                // The pen holds the style's colour between runs, so a run of another colour must
                // put it back or the next run would inherit it.
                if (run.font.color != s.font.color)
                    p.setPen(reportColor(run.font.color));
                TextLayout::drawLine(p, QPointF(run.x, line.baseline), run.text, run.font, s.charSpacing);
                if (run.font.color != s.font.color)
                    p.setPen(ink);
            }
        }
        p.restore();
    }
    // Drawn after the restore, so the frame is not turned with the text and the outer half of its
    // stroke is not clipped away.
    drawFrame(p, s.frame, r);
}

QPolygonF shapePolygon(ShapeKind k, const QRectF &r)
{
    switch (k) {
    case ShapeKind::Triangle:
        return QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()});
    case ShapeKind::Diamond:
        return QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                          QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())});
    default:
        return {};
    }
}

void drawShape(QPainter &p, const PObject &o, const PStyle &s, const QRectF &r)
{
    // The outline depends on the frame's colour alone; its sides, which drawFrame goes by, play no
    // part for shapes.
    QPen pen = s.frame.color == kColorNone ? QPen(Qt::NoPen) : framePen(s.frame);
    p.setPen(pen);
    p.setBrush(s.fill == kColorNone ? QBrush(Qt::NoBrush) : QBrush(reportColor(s.fill, Qt::white)));
    switch (o.shape) {
    case ShapeKind::Rectangle: p.drawRect(r); break;
    case ShapeKind::RoundRectangle: {
        // A quarter of the shorter side: a box of 80 by 40 gets corners of radius 10.
        const double rad = std::min(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, rad, rad);
        break;
    }
    case ShapeKind::Ellipse: p.drawEllipse(r); break;
    case ShapeKind::Triangle:
    case ShapeKind::Diamond: p.drawPolygon(shapePolygon(o.shape, r)); break;
    case ShapeKind::Diagonal1: p.drawLine(r.bottomLeft(), r.topRight()); break;
    case ShapeKind::Diagonal2: p.drawLine(r.topLeft(), r.bottomRight()); break;
    }
    p.setBrush(Qt::NoBrush);
}

void drawPicture(QPainter &p, const PObject &o, const PStyle &s, const QRectF &r, PictureCache *cache)
{
    if (s.fill != kColorNone)
        p.fillRect(r, reportColor(s.fill, Qt::white));
    if (o.picture.isEmpty()) {
        drawFrame(p, s.frame, r);
        return;
    }
    const QTransform t = p.transform();
    const QRectF device = t.mapRect(r);
    // Without a cache the picture is decoded for this paint alone, the same way.
    PictureCache once(0);
    const QImage image = (cache ? cache : &once)
                             ->image(o.picture, QSize(int(std::lround(device.width())), int(std::lround(device.height()))));
    if (!image.isNull()) {
        p.save();
        if (image.size() == QSize(int(std::lround(device.width())), int(std::lround(device.height()))) &&
            t.type() <= QTransform::TxScale && r.width() > 0 && r.height() > 0) {
            // Already at the size it is shown at: copied, not scaled again.
            p.resetTransform();
            p.drawImage(QPointF(std::round(device.left()), std::round(device.top())), image);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, image);
        }
        p.restore();
    }
    drawFrame(p, s.frame, r);
}

} // namespace

QColor reportColor(int color, const QColor &fallback)
{
    if (color == kColorNone)
        return Qt::transparent;
    if (color & 0xFF000000) {
        switch (color & 0xFF) {
        case 5: return Qt::white;               // window
        case 8: return Qt::black;               // window text
        case 15: return QColor(240, 240, 240);  // button face
        default: return fallback;
        }
    }
    // Red sits in the low byte: 0x000080FF gives red 255, green 128, blue 0.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

double unitsToDevice(const QPaintDevice *device)
{
    // A 300 dpi printer gives 3.125 pixels to the unit; a null device counts as 96 dpi.
    return device ? device->logicalDpiX() / 96.0 : 1.0;
}

void paintPage(const PreparedReport &report, const PPage &page, QPainter &p, const PaintOptions &options)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (options.paper)
        p.fillRect(QRectF(0, 0, page.widthUnits(), page.heightUnits()), Qt::white);
    const int styleCount = int(report.styles().size());
    static const PStyle plain;
    for (int i = 0; i < page.objects.size(); ++i) {
        const PObject &o = page.objects[i];
        // A style index outside the report's list falls back to a default style instead of reading
        // past its end.
        const PStyle &s = o.style >= 0 && o.style < styleCount ? report.style(o.style) : plain;
        const QRectF r(o.left, o.top, o.width, o.height);
        switch (o.kind) {
        case PKind::Text: drawText(p, o, s, r); break;
        case PKind::Line:
            if (s.frame.color != kColorNone) {
                p.setPen(framePen(s.frame));
                // Width and height are the offset to the far end, so a height of 0 gives a level
                // line.
                p.drawLine(QPointF(o.left, o.top), QPointF(o.left + o.width, o.top + o.height));
            }
            break;
        case PKind::Shape: drawShape(p, o, s, r); break;
        case PKind::Picture: drawPicture(p, o, s, r, options.pictures); break;
        }
        if (i == options.highlightObject) {
            // A tint over the box and a firm edge round it, so the match stands out on any fill.
            p.fillRect(r, options.highlight);
            QColor edgeColor = options.highlight.darker(160);
            // darker() keeps the tint's alpha, 110 by default, so the edge has to be made opaque
            // here.
            edgeColor.setAlpha(255);
            QPen edge(edgeColor);
            // A cosmetic pen ignores the transform, so the edge stays 2 device pixels wide at any
            // zoom.
            edge.setCosmetic(true);
            edge.setWidthF(2);
            p.setPen(edge);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    }
    p.restore();
}

} // namespace mzsf::preview
