/*
 * Draws a page's objects one by one in list order, so later ones cover earlier ones. paintPage
 * finds the style, applies any mirroring and hands the box, in report units, to the drawer for its
 * kind. Text, pictures and charts are built up alike: paintFill first, the content over it, the
 * frame last. They all share one painter, so the drawers set the pen they need and keep clips and
 * transforms between save and restore.
 */
#include "pagepaint/PagePainter.h"

#include "pagepaint/ChartPainter.h"
#include "pagepaint/Fonts.h"
#include "pagepaint/PictureCache.h"
#include "reporting/DotMatrix.h"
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

// A width of zero or less becomes 1 unit, because Qt draws a pen of width 0 one device pixel wide
// at any scale.
QPen framePen(const PFrame &f)
{
    QPen pen(reportColor(f.color));
    pen.setWidthF(f.width > 0 ? f.width : 1);
    pen.setStyle(penStyle(f.style));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// `inward` is a unit vector into the box. The second stroke of a double line lies two widths
// further in, which leaves a gap one width wide: with w = 1 the strokes are centred at 0 and 2.
void drawFrameLine(QPainter &p, const PFrame &f, QPointF a, QPointF b, QPointF inward)
{
    if (f.style == FrameStyle::Double) {
        QPen pen = framePen(f);
        pen.setStyle(Qt::SolidLine);
        p.setPen(pen);
        const double w = f.width > 0 ? f.width : 1;
        p.drawLine(a, b);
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
    if (f.sides & fsTop)
        drawFrameLine(p, f, r.topLeft(), r.topRight(), {0, 1});
    if (f.sides & fsBottom)
        drawFrameLine(p, f, r.bottomLeft(), r.bottomRight(), {0, -1});
    if (f.sides & fsLeft)
        drawFrameLine(p, f, r.topLeft(), r.bottomLeft(), {1, 0});
    if (f.sides & fsRight)
        drawFrameLine(p, f, r.topRight(), r.bottomRight(), {-1, 0});
}

// A value outside the listed styles gives a solid brush, which covers the plain fill.
Qt::BrushStyle hatchPattern(std::uint8_t style)
{
    switch (HatchStyle(style)) {
    case HatchStyle::Horizontal: return Qt::HorPattern;
    case HatchStyle::Vertical: return Qt::VerPattern;
    case HatchStyle::FDiagonal: return Qt::BDiagPattern; // rising to the right
    case HatchStyle::BDiagonal: return Qt::FDiagPattern;
    case HatchStyle::Cross: return Qt::CrossPattern;
    case HatchStyle::DiagCross: return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

QColor mixColors(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Lays the style's fill over `area` (the box, or the shape in it): a gradient as the painter's
// own, so that PDF keeps it as one.
void paintFill(QPainter &p, const PStyle &s, const QRectF &r, const QPainterPath &area)
{
    const PFill &f = s.fillStyle;
    const QColor main = reportColor(s.fill, Qt::white);
    auto fill = [&](const QBrush &b, const QPainterPath &where) { p.fillPath(where, b); };
    switch (f.kind) {
    case FillKind::Solid:
        if (s.fill != kColorNone)
            fill(main, area);
        return;
    case FillKind::Hatch:
        if (s.fill != kColorNone)
            fill(main, area);
        // A second layer: between the hatch lines the plain fill shows, or the page if there is
        // none.
        if (f.color2 != kColorNone)
            fill(QBrush(reportColor(f.color2), hatchPattern(f.style)), area);
        return;
    case FillKind::Glass: {
        // The upper half lighter, the lower half the colour itself.
        const QColor light = mixColors(main, Qt::white, f.blend);
        QPainterPath upper, lower;
        upper.addRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2));
        lower.addRect(QRectF(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2));
        fill(light, area.intersected(upper));
        fill(main, area.intersected(lower));
        if (f.hatch)
            fill(QBrush(main.darker(125), Qt::BDiagPattern), area);
        return;
    }
    case FillKind::Gradient: break;
    }
    // Only gradients come this far. kColorNone becomes a transparent stop here, so the gradient
    // fades out instead of being skipped.
    const QColor a = main, b = reportColor(f.color2, Qt::white);
    const QPointF c = r.center();
    switch (GradientStyle(f.style)) {
    case GradientStyle::Horizontal:
    case GradientStyle::Vertical:
    case GradientStyle::VertCenter:
    case GradientStyle::HorizCenter: {
        const bool across =
            GradientStyle(f.style) == GradientStyle::Horizontal || GradientStyle(f.style) == GradientStyle::HorizCenter;
        QLinearGradient g(across ? QPointF(r.left(), c.y()) : QPointF(c.x(), r.top()),
                          across ? QPointF(r.right(), c.y()) : QPointF(c.x(), r.bottom()));
        g.setColorAt(0, a);
        if (GradientStyle(f.style) == GradientStyle::VertCenter ||
            GradientStyle(f.style) == GradientStyle::HorizCenter) {
            g.setColorAt(0.5, b);
            g.setColorAt(1, a);
        } else {
            g.setColorAt(1, b);
        }
        fill(g, area);
        return;
    }
    case GradientStyle::Elliptic: {
        // From the middle to the corners, on the box's own proportions.
        QRadialGradient g(QPointF(0, 0), std::sqrt(2.0));
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        QBrush brush(g);
        // The gradient is made for a box from -1 to 1 both ways, then stretched to the real one.
        // Its radius, 1.414, is the distance to a corner, so corners get the full second colour
        // and the middle of an edge 1 / 1.414, about 71 % of it. The limit of 1e-6 keeps the
        // transform invertible for a flat box.
        brush.setTransform(QTransform::fromTranslate(c.x(), c.y())
                               .scale(std::max(r.width() / 2, 1e-6), std::max(r.height() / 2, 1e-6)));
        fill(brush, area);
        return;
    }
    case GradientStyle::Rectangle: {
        // From the middle to each edge: four triangles, each a gradient towards its edge.
        // Edges drawn without smoothing meet exactly, with no seam along the diagonals.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        // `edges[i]` is the middle of the side from corner i to corner i + 1, so both lists must
        // keep the same clockwise order. The modulo below closes the round at the left side.
        const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        const QPointF edges[] = {QPointF(c.x(), r.top()), QPointF(r.right(), c.y()), QPointF(c.x(), r.bottom()),
                                 QPointF(r.left(), c.y())};
        for (int i = 0; i < 4; ++i) {
            QPainterPath tri;
            tri.addPolygon(QPolygonF({c, corners[i], corners[(i + 1) % 4], c}));
            QLinearGradient g(c, edges[i]);
            g.setColorAt(0, a);
            g.setColorAt(1, b);
            fill(g, area.intersected(tri));
        }
        p.restore();
        return;
    }
    }
}

QPainterPath rectPath(const QRectF &r)
{
    QPainterPath path;
    path.addRect(r);
    return path;
}

void drawText(QPainter &p, const PObject &o, const PStyle &s, const QRectF &r)
{
    paintFill(p, s, r, rectPath(r));
    if (!o.text.isEmpty()) {
        // Turned text is laid out in the box as it reads, then turned into place.
        const bool sideways = s.rotation == 90 || s.rotation == 270;
        // At 90 or 270 degrees lines run along the box's height: a box 20 wide and 100 high is
        // laid out as 100 by 20.
        const double w = sideways ? o.height : o.width;
        const double h = sideways ? o.width : o.height;
        const TextBlock block = TextLayout::layout(o.text, s, w, h);
        p.save();
        // The clip is set before the turn, while `r` is still in page coordinates.
        if (!s.overflow)
            p.setClipRect(r, Qt::IntersectClip);
        const QColor ink = reportColor(s.font.color);
        p.setPen(ink);
        // Moving to the centre, turning, and moving back by half the layout size puts (0, 0) at
        // the start of the text as it reads. In the 20 by 100 box turned by 90 that is the
        // bottom-left corner, with lines running upwards.
        p.translate(r.center());
        if (s.rotation != 0)
            p.rotate(-s.rotation); // counter-clockwise on the page
        p.translate(-w / 2, -h / 2);
        const qsizetype shown = s.overflow ? block.lines.size() : TextLayout::linesShown(block, h);
        for (qsizetype i = 0; i < shown; ++i) {
            const LaidLine &line = block.lines[i];
            if (line.runs.isEmpty()) {
                // Each character in the cell the layout measured for it.
                TextLayout::drawLine(p, QPointF(line.x, line.baseline), line.text, s.font, s.charSpacing);
                continue;
            }
            for (const TextRun &run : line.runs) {
                // Only a run with its own colour changes the pen, and it puts `ink` back for the
                // next run.
                if (run.font.color != s.font.color)
                    p.setPen(reportColor(run.font.color));
                TextLayout::drawLine(p, QPointF(run.x, line.baseline), run.text, run.font, s.charSpacing);
                if (run.font.color != s.font.color)
                    p.setPen(ink);
            }
        }
        p.restore();
    }
    drawFrame(p, s.frame, r);
}

// A dot-matrix text: each line in a row of cells, each character in its cell(s), placed in the
// box by the cells it takes.
void drawGridText(QPainter &p, const PObject &o, const PStyle &s, const QRectF &r)
{
    paintFill(p, s, r, rectPath(r));
    // The divisions by `cw` rely on paintPage sending only boxes with a cell width above zero; the
    // height is checked below.
    const double cw = s.cellWidth, ch = s.cellHeight;
    const QStringList lines = o.text.split(QStringLiteral("\r\n"));
    if (!o.text.isEmpty() && ch > 0) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        p.setPen(reportColor(s.font.color));
        const int columns = int(std::lround(r.width() / cw));
        const int rows = int(std::lround(r.height() / ch));
        // With 5 rows and 2 lines `spare` is 3, so the text starts at row 3 for bottom, 1 for
        // centre and 0 for top. Too many lines make it 0.
        const int spare = std::max<int>(0, rows - int(lines.size()));
        const int firstRow = s.vAlign == VAlign::Bottom ? spare : s.vAlign == VAlign::Center ? spare / 2 : 0;
        // Narrow characters are drawn as runs, spaced out to the cell; a wide one on its own.
        const double spacing = cw - TextLayout::textWidth(QStringLiteral("0"), s.font);
        // Centres the line in its cell: a cell 20 high, a line height of 16 and an ascent of 13
        // give 2 + 13 = 15.
        const double baseline = (ch - TextLayout::lineHeight(s.font)) / 2 + TextLayout::ascent(s.font);
        // One row past the rounded count is allowed, as it may show in part: a box 2.4 cells high
        // has `rows` = 2, yet its third row is drawn and cut by the clip.
        for (qsizetype i = 0; i < lines.size() && firstRow + i < rows + 1; ++i) {
            const QString &line = lines[i];
            // A line wider than the box has no free cells: it starts at the left edge and the clip
            // cuts its end.
            const int free = std::max(0, columns - dmpCells(line));
            int cell = s.hAlign == HAlign::Right ? free : s.hAlign == HAlign::Center ? free / 2 : 0;
            const double y = r.top() + (firstRow + i) * ch + baseline;
            QString run;
            int runCell = cell;
            auto flush = [&] {
                if (!run.isEmpty())
                    TextLayout::drawLine(p, QPointF(r.left() + runCell * cw, y), run, s.font, spacing);
                run.clear();
            };
            // nextChar moves `at` on, as the loop has no step of its own. With two narrow
            // characters, one of 2 cells and another narrow one, the first two are flushed as a
            // run at cell 0, the wide one goes to cell 2 and the last starts a run at cell 4.
            for (qsizetype at = 0; at < line.size();) {
                const char32_t c = nextChar(line, at);
                const int w = dmpCellsOf(c);
                if (w > 1) {
                    flush();
                    TextLayout::drawLine(p, QPointF(r.left() + cell * cw, y), QString::fromUcs4(&c, 1), s.font);
                    runCell = cell + w;
                } else {
                    if (run.isEmpty())
                        runCell = cell;
                    run += QString::fromUcs4(&c, 1);
                }
                cell += w;
            }
            flush();
        }
        p.restore();
    }
    drawFrame(p, s.frame, r);
}

QPolygonF shapePolygon(ShapeKind k, const QRectF &r)
{
    switch (k) {
    case ShapeKind::Triangle: return QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()});
    case ShapeKind::Diamond:
        return QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                          QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())});
    default: return {};
    }
}

// The diagonals leave `outline` empty and so get no fill. The frame's side bits do not count here:
// its pen follows the whole outline.
void drawShape(QPainter &p, const PObject &o, const PStyle &s, const QRectF &r)
{
    QPainterPath outline;
    switch (o.shape) {
    case ShapeKind::Rectangle: outline.addRect(r); break;
    case ShapeKind::RoundRectangle: {
        const double rad = std::min(r.width(), r.height()) / 4;
        outline.addRoundedRect(r, rad, rad);
        break;
    }
    case ShapeKind::Ellipse: outline.addEllipse(r); break;
    case ShapeKind::Triangle:
    case ShapeKind::Diamond:
        outline.addPolygon(shapePolygon(o.shape, r));
        outline.closeSubpath();
        break;
    case ShapeKind::Diagonal1:
    case ShapeKind::Diagonal2: break;
    }
    if (!outline.isEmpty())
        paintFill(p, s, r, outline);
    if (s.frame.color == kColorNone)
        return;
    p.setPen(framePen(s.frame));
    p.setBrush(Qt::NoBrush);
    if (o.shape == ShapeKind::Diagonal1)
        p.drawLine(r.bottomLeft(), r.topRight());
    else if (o.shape == ShapeKind::Diagonal2)
        p.drawLine(r.topLeft(), r.bottomRight());
    else
        p.drawPath(outline);
}

// Where a picture of `own` pixels (report units) goes in its box `r`.
QRectF fitted(const QRectF &r, QSizeF own, PFit fit, bool centred)
{
    if (fit == PFit::Stretch || own.isEmpty())
        return r;
    // A 200 by 100 picture in a 100 by 100 box becomes 100 by 50, starting 25 down if centred. At
    // its own size it may overrun the box, so drawPicture clips.
    const QSizeF size = fit == PFit::OwnSize ? own : own.scaled(r.size(), Qt::KeepAspectRatio);
    return QRectF(centred ? r.center() - QPointF(size.width() / 2, size.height() / 2) : r.topLeft(), size);
}

void drawPicture(QPainter &p, const PObject &o, const QByteArray &bytes, const PStyle &s, const QRectF &r,
                 PictureCache *cache)
{
    paintFill(p, s, r, rectPath(r));
    if (bytes.isEmpty()) {
        drawFrame(p, s.frame, r);
        return;
    }
    // Without a cache the picture is decoded for this paint alone, the same way.
    PictureCache once(0);
    // A budget of 0 still works, because trimming spares the entry in use.
    PictureCache &pictures = cache ? *cache : once;
    const QRectF at = o.fit == PFit::Stretch ? r : fitted(r, pictures.size(bytes), o.fit, o.centred);
    const QTransform t = p.transform();
    const QRectF device = t.mapRect(at);
    // The cache takes device pixels: 100 units at a scale of 1.5 ask for 150. A box that rounds to
    // zero pixels gets no image, only its fill and frame.
    const QSize shown(int(std::lround(device.width())), int(std::lround(device.height())));
    const QImage image = pictures.image(bytes, shown);
    if (!image.isNull()) {
        p.save();
        // Set before the transform is reset below, while `r` is still in report units.
        if (at != r)
            p.setClipRect(r, Qt::IntersectClip);
        // The plain copy needs a transform that only moves and scales, without mirroring, and an
        // image of exactly the size shown. The cache does not enlarge raster pictures: one of 100
        // pixels shown at 300 comes back at 100, and the painter scales it.
        if (image.size() == shown && t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 && at.width() > 0 &&
            at.height() > 0) {
            // Already at the size it is shown at: copied, not scaled again.
            p.resetTransform();
            p.drawImage(QPointF(std::round(device.left()), std::round(device.top())), image);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(at, image);
        }
        p.restore();
    }
    drawFrame(p, s.frame, r);
}

} // namespace

// kColorNone is tested first so that it is not read as a system colour or as RGB. Red is the
// lowest byte: 0x0000FF is full red, 0xFF0000 full blue.
QColor reportColor(int color, const QColor &fallback)
{
    if (color == kColorNone)
        return Qt::transparent;
    if (color & 0xFF000000) {
        switch (color & 0xFF) {
        case 5: return Qt::white;              // window
        case 8: return Qt::black;              // window text
        case 15: return QColor(240, 240, 240); // button face
        default: return fallback;
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// A 300 dpi printer gives 300 / 96 = 3.125; without a device the scale is 1.
double unitsToDevice(const QPaintDevice *device)
{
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
        // An object whose style index is out of range is still drawn, with a default style.
        const PStyle &s = o.style >= 0 && o.style < styleCount ? report.style(o.style) : plain;
        const QRectF r(o.left, o.top, o.width, o.height);
        if (s.mirror) {
            // Mirrored about the box's middle: its drawing, text and frame alike.
            p.save();
            const QPointF c = r.normalized().center();
            // Moves the centre to the origin, flips there and moves back. In a box from x = 10 to
            // 30, a point at 12 goes to -8, then 8, then 28.
            p.translate(c);
            p.scale(s.mirror & mirrorHorizontal ? -1 : 1, s.mirror & mirrorVertical ? -1 : 1);
            p.translate(-c);
        }
        switch (o.kind) {
        case PKind::Text:
            if (s.cellWidth > 0)
                drawGridText(p, o, s, r);
            else
                drawText(p, o, s, r);
            break;
        case PKind::Line:
            if (s.frame.color != kColorNone) {
                p.setPen(framePen(s.frame));
                // The size is the way from start to end, so a negative one runs left or up.
                p.drawLine(QPointF(o.left, o.top), QPointF(o.left + o.width, o.top + o.height));
            }
            break;
        case PKind::Shape: drawShape(p, o, s, r); break;
        case PKind::Picture: drawPicture(p, o, report.picture(o.picture), s, r, options.pictures); break;
        case PKind::Chart:
            paintFill(p, s, r, rectPath(r));
            if (const std::optional<PChart> chart = PChart::fromText(o.text))
                paintChart(p, *chart, r);
            drawFrame(p, s.frame, r);
            break;
        }
        if (s.mirror)
            p.restore();
        // Drawn after the mirroring is undone but before the next objects, which can cover it. An
        // index of -1 marks nothing.
        if (i == options.highlightObject) {
            // A tint over the box and a firm edge round it, so the match stands out on any fill.
            p.fillRect(r, options.highlight);
            QColor edgeColor = options.highlight.darker(160);
            edgeColor.setAlpha(255);
            QPen edge(edgeColor);
            // Keeps the edge 2 device pixels wide at any zoom.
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
