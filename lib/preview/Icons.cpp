/*
 * Draws the preview's icons as vector shapes on a grid of 24 by 24 units. paintPreviewIcon scales
 * that grid to the size asked for and builds the chosen icon from shared helpers and direct
 * drawing; previewIcon renders it at several sizes and keeps the result. The helpers leave their
 * pen and brush set on the painter, so drawing after them has to set its own. Later shapes cover
 * earlier ones, which makes the order within an icon matter.
 */
#include "preview/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace mzsf::preview {

namespace {

const QColor kInk(0x2f, 0x3b, 0x45);
const QColor kLine(0x8a, 0x96, 0xa0); // text lines on paper
const QColor kFold(0xdd, 0xe3, 0xe8);
const QColor kAccent(0x1e, 0x7b, 0xd8);
const QColor kAccentDark(0x13, 0x55, 0x99);
const QColor kLens(0xdc, 0xeb, 0xfa);

// The width is in grid units and scales with the icon: 1.4 becomes 2.8 pixels at size 48. Round
// caps reach half the width past the end points, so a line from 6.5 to 13.5 with width 2.2 covers
// 5.4 to 14.6.
QPen pen(const QColor &c, double w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// A sheet with a folded top-right corner.
void paper(QPainter &p, const QRectF &r, double fold = 4)
{
    // With a fold of 0 the cut corner disappears and the sheet is a plain rectangle.
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(pen(kInk, 1.4));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    // Left open on purpose: the fill closes the triangle by itself, while the pen strokes only the
    // two edges of the fold, as the slanted edge is already part of the sheet's outline.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(kFold);
    p.drawPath(corner);
}

// Grey text lines, `n` of them from `y`.
void textLines(QPainter &p, double x1, double x2, double y, int n, double step = 3)
{
    // The last line stops halfway, like the end of a paragraph. From 5 to 12.5 with y 7 and two
    // lines, the first runs the full width at 7 and the second ends at 8.75 at height 10.
    p.setPen(pen(kLine, 1.2));
    for (int i = 0; i < n; ++i)
        p.drawLine(QPointF(x1, y + i * step), QPointF(i == n - 1 ? (x1 + x2) / 2 : x2, y + i * step));
}

// A magnifying glass: lens centred on `c`, handle to the lower right.
void lens(QPainter &p, QPointF c, double r)
{
    // The cosine of 45 degrees, turning a distance along the diagonal into x and y. For a lens at
    // (10, 10) with radius 7 the handle runs from about 14.95 to 18.84 on both axes. It is drawn
    // first, so the ring covers its start.
    const double k = 0.7071;
    p.setPen(pen(kInk, 3.2));
    p.drawLine(c + QPointF(r * k, r * k), c + QPointF((r + 5.5) * k, (r + 5.5) * k));
    p.setPen(pen(kInk, 1.8));
    p.setBrush(kLens);
    p.drawEllipse(c, r, r);
}

void polygon(QPainter &p, std::initializer_list<QPointF> pts, const QColor &fill, const QColor &edge)
{
    p.setPen(pen(edge, 1.2));
    p.setBrush(fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(pts)));
}

// An accent arrow with a white halo, so it reads over paper.
void arrow(QPainter &p, QPointF from, QPointF to, bool bothEnds = false)
{
    const QLineF l(from, to);
    // The unit vector along the arrow; `n` is perpendicular to it. The two ends must differ, or
    // this divides by zero.
    const QPointF u = (to - from) / l.length();
    const QPointF n(-u.y(), u.x());
    // A triangle reaching 4.5 back from the tip and 3.5 to either side. With the tip at (22.5,
    // 15.5) pointing right, its base is at x 18 from y 12 to 19.
    auto head = [&](QPointF tip, QPointF dir) {
        QPolygonF h;
        h << tip << tip - dir * 4.5 + n * 3.5 << tip - dir * 4.5 - n * 3.5;
        return h;
    };
    // The white pass is 4.5 wide and the accent pass 2, which leaves a halo of 1.25 on each side.
    for (int pass = 0; pass < 2; ++pass) {
        const QColor c = pass == 0 ? QColor(Qt::white) : kAccent;
        const double w = pass == 0 ? 4.5 : 2.0;
        p.setPen(pen(c, w));
        p.setBrush(c);
        // The shaft ends 3 short of the tip, inside the head, so its round cap does not stick out
        // past the point.
        p.drawLine(bothEnds ? from + u * 3 : from, to - u * 3);
        p.drawPolygon(head(to, u));
        if (bothEnds)
            p.drawPolygon(head(from, -u));
    }
}

// Points right when tipX is greater than baseX and left otherwise. It spans 5 to 19 in height, the
// same as navBar.
void navTriangle(QPainter &p, double baseX, double tipX)
{
    polygon(p, {{baseX, 5}, {baseX, 19}, {tipX, 12}}, kAccent, kAccentDark);
}

void navBar(QPainter &p, double x)
{
    p.setPen(pen(kAccentDark, 1.2));
    p.setBrush(kAccent);
    p.drawRect(QRectF(x, 5, 2.5, 14));
}

} // namespace

void paintPreviewIcon(PreviewIcon icon, QPainter &p, double size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates and pen widths are in grid units: size 48 doubles them, size 16
    // takes two thirds.
    p.scale(size / 24.0, size / 24.0);
    switch (icon) {
    case PreviewIcon::Print:
        paper(p, QRectF(6.5, 2.5, 11, 8), 0);
        p.setPen(pen(kInk, 1.4));
        p.setBrush(QColor(0xc9, 0xd1, 0xd8));
        // The body covers the lower end of the first sheet, which reaches down to 10.5; the second
        // sheet is then drawn over the body, so paper seems to go in at the top and come out at
        // the front.
        p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
        paper(p, QRectF(6.5, 14, 11, 7.5), 0);
        textLines(p, 8.5, 15.5, 17, 2, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3d, 0xaa, 0x4a));
        p.drawEllipse(QPointF(18.5, 11.5), 1.2, 1.2);
        break;
    case PreviewIcon::Open: {
        const QColor edge(0x9a, 0x6a, 0x10);
        polygon(p, {{2.5, 4.5}, {9, 4.5}, {11, 6.5}, {19.5, 6.5}, {19.5, 19.5}, {2.5, 19.5}}, QColor(0xe0, 0xa0, 0x30),
                edge);
        // The front is slanted and drawn over the back with its tab, so the folder looks open.
        polygon(p, {{6, 10}, {22.5, 10}, {19.5, 19.5}, {2.5, 19.5}}, QColor(0xf7, 0xc6, 0x5a), edge);
        break;
    }
    case PreviewIcon::Save:
        p.setPen(pen(kAccentDark, 1.4));
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.setBrush(QColor(0xe8, 0xee, 0xf3));
        p.drawRect(QRectF(7, 3, 10, 6.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentDark);
        p.drawRect(QRectF(13, 4.3, 2.2, 3.9));
        p.setPen(pen(kAccentDark, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 12.5, 12, 8.5));
        textLines(p, 8, 16, 15.5, 2, 2.8);
        break;
    case PreviewIcon::Export:
        paper(p, QRectF(2.5, 2.5, 13, 19));
        textLines(p, 5, 12.5, 7, 2);
        // Starts inside the sheet, whose right edge is at 15.5, and ends outside it; the halo
        // keeps the arrow apart from the outline.
        arrow(p, QPointF(8, 15.5), QPointF(22.5, 15.5));
        break;
    case PreviewIcon::ZoomIn:
    case PreviewIcon::ZoomOut:
        lens(p, QPointF(10, 10), 7);
        p.setPen(pen(kAccentDark, 2.2));
        p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
        // Both zoom icons share the horizontal stroke; the vertical one makes the plus.
        if (icon == PreviewIcon::ZoomIn)
            p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
        break;
    case PreviewIcon::WholePage: {
        paper(p, QRectF(7.5, 5, 9, 14), 3);
        textLines(p, 9.5, 14.5, 9, 3, 2.5);
        p.setPen(pen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        // Corner marks around the page: it fits the view.
        const double a = 2.5, b = 21.5, l = 4.5;
        for (double x : {a, b})
            for (double y : {a, b}) {
                // The comparisons are exact because x and y are copies of a and b. Both arms point
                // inwards: at the corner (21.5, 2.5) the mark starts at x 17, turns at the corner
                // and goes down to y 7.
                const double dx = x == a ? l : -l, dy = y == a ? l : -l;
                QPainterPath c;
                c.moveTo(x + dx, y);
                c.lineTo(x, y);
                c.lineTo(x, y + dy);
                p.drawPath(c);
            }
        break;
    }
    case PreviewIcon::PageWidth:
        paper(p, QRectF(5, 2.5, 14, 19));
        textLines(p, 7, 16, 6.5, 2);
        arrow(p, QPointF(1.5, 15), QPointF(22.5, 15), true);
        break;
    case PreviewIcon::Zoom100:
        p.setPen(pen(kInk, 1.4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 5, 21, 14), 2, 2);
        p.setPen(pen(kAccentDark, 2.2));
        // Each digit is a stem with a slanted stroke at its top; the two dots below stand between
        // them as the colon of 1:1.
        for (double x : {7.5, 16.5}) {
            p.drawLine(QPointF(x, 8.5), QPointF(x, 15.5));
            p.drawLine(QPointF(x, 8.5), QPointF(x - 1.8, 10));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentDark);
        p.drawEllipse(QPointF(12, 10), 1.2, 1.2);
        p.drawEllipse(QPointF(12, 14), 1.2, 1.2);
        break;
    case PreviewIcon::Find:
        paper(p, QRectF(2.5, 2.5, 13, 17));
        textLines(p, 5, 12.5, 6.5, 3);
        lens(p, QPointF(14, 13.5), 5);
        break;
    case PreviewIcon::FindNext:
        lens(p, QPointF(8.5, 8.5), 6);
        polygon(p, {{15, 12}, {15, 22}, {22.5, 17}}, kAccent, kAccentDark);
        break;
    case PreviewIcon::Outline:
        p.setPen(pen(kLine, 1.2));
        p.drawLine(QPointF(5, 7), QPointF(5, 18.5));
        p.drawLine(QPointF(5, 12), QPointF(8, 12));
        p.drawLine(QPointF(5, 18.5), QPointF(8, 18.5));
        p.setPen(pen(kAccentDark, 1));
        p.setBrush(kAccent);
        p.drawRect(QRectF(2.5, 3, 5, 4));
        p.drawRect(QRectF(8.5, 10, 3.5, 3.5));
        p.drawRect(QRectF(8.5, 16.5, 3.5, 3.5));
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(10, 5), QPointF(21.5, 5));
        p.drawLine(QPointF(14.5, 11.75), QPointF(21.5, 11.75));
        p.drawLine(QPointF(14.5, 18.25), QPointF(20, 18.25));
        break;
    case PreviewIcon::PageSetup: {
        paper(p, QRectF(3.5, 2.5, 17, 19));
        QPen dash = pen(kAccent, 1.3);
        // The pattern counts in pen widths: dashes of 2.6 and gaps of 1.95 units. Round caps would
        // lengthen each dash by 0.65 at both ends and shrink the gaps to 0.65.
        dash.setCapStyle(Qt::FlatCap);
        dash.setDashPattern({2, 1.5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7, 7, 10, 11));
        textLines(p, 9, 15, 10, 3, 2.5);
        break;
    }
    case PreviewIcon::FullScreen: {
        p.setPen(pen(kInk, 1.4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, 7.5, 9, 9));
        p.setPen(pen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        // Four arrows out of the corners.
        for (double sx : {-1.0, 1.0})
            for (double sy : {-1.0, 1.0}) {
                // The signs pick the corner: sx 1 and sy -1 put the tip at (21.5, 2.5), and the
                // shaft runs back to (16.5, 7.5), the matching corner of the square.
                const QPointF tip(12 + sx * 9.5, 12 + sy * 9.5);
                p.drawLine(tip, tip - QPointF(sx * 5, sy * 5));
                QPainterPath h;
                h.moveTo(tip - QPointF(sx * 4.5, 0));
                h.lineTo(tip);
                h.lineTo(tip - QPointF(0, sy * 4.5));
                p.drawPath(h);
            }
        break;
    }
    case PreviewIcon::Thumbnails:
        for (double x : {3.0, 13.5})
            for (double y : {2.5, 13.0}) {
                // The top-left page alone gets the accent frame and tinted fill, as the selected
                // one.
                p.setPen(pen(x == 3.0 && y == 2.5 ? kAccent : kInk, x == 3.0 && y == 2.5 ? 1.8 : 1.3));
                p.setBrush(x == 3.0 && y == 2.5 ? kLens : QColor(Qt::white));
                p.drawRect(QRectF(x, y, 7.5, 8.5));
                p.setPen(pen(kLine, 1));
                p.drawLine(QPointF(x + 1.8, y + 3), QPointF(x + 5.7, y + 3));
                p.drawLine(QPointF(x + 1.8, y + 5.5), QPointF(x + 5.7, y + 5.5));
            }
        break;
    case PreviewIcon::Edit:
        paper(p, QRectF(2.5, 2.5, 13, 19));
        textLines(p, 5, 12.5, 7, 4);
        p.save();
        // The pencil is described upright around its own origin, with the point at the bottom, and
        // then turned 40 degrees clockwise, which brings the point to the lower left at about
        // (10.7, 18.4).
        p.translate(16.5, 11.5);
        p.rotate(40);
        p.setPen(pen(kInk, 1.2));
        p.setBrush(QColor(0xf2, 0xb3, 0x3d));
        p.drawRect(QRectF(-2.2, -9, 4.4, 13));
        p.setBrush(QColor(0xe5, 0x73, 0x73));
        p.drawRect(QRectF(-2.2, -9, 4.4, 3));
        p.setBrush(QColor(0xf5, 0xde, 0xb3));
        p.drawPolygon(QPolygonF({QPointF(-2.2, 4), QPointF(2.2, 4), QPointF(0, 9)}));
        p.restore();
        break;
    case PreviewIcon::FirstPage:
        navBar(p, 4.5);
        navTriangle(p, 19, 8.5);
        break;
    case PreviewIcon::PriorPage: navTriangle(p, 16.5, 7); break;
    case PreviewIcon::NextPage: navTriangle(p, 7.5, 17); break;
    case PreviewIcon::LastPage:
        navTriangle(p, 5, 15.5);
        navBar(p, 17);
        break;
    case PreviewIcon::Close:
        p.setPen(pen(QColor(0xc6, 0x28, 0x28), 3.2));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
    p.restore();
}

// Call it on the GUI thread once the application object exists: it makes QPixmaps, and the cache
// has no lock.
QIcon previewIcon(PreviewIcon icon)
{
    // Drawn once per run: every preview window shows the same set.
    static QHash<int, QIcon> cache;
    if (const auto it = cache.constFind(int(icon)); it != cache.constEnd())
        return *it;
    QIcon result;
    // Each size is drawn afresh from the shapes, so lines are not blurred by scaling one bitmap.
    for (int size : {16, 20, 24, 32, 48}) {
        QPixmap pm(size, size);
        // A new QPixmap has undefined content; without the fill, the area around the shapes would
        // show it.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paintPreviewIcon(icon, painter, size);
        // Painting has to be finished before the icon takes its copy of the pixmap.
        painter.end();
        result.addPixmap(pm);
    }
    cache.insert(int(icon), result);
    return result;
}

} // namespace mzsf::preview
