/*
 * Paints a chart description onto a QPainter inside a given rectangle. paintChart draws the
 * background and title, then the legend, and each of these shrinks the area left for the next.
 * What remains is cut into places of equal width: one per pie series, drawn by drawPie, and one
 * shared by the other series, drawn by drawAxes. Series travel as indices into the chart, because
 * a series without a colour of its own takes its palette colour from that index. The helpers leave
 * their pen and brush set, so each drawing step sets its own first.
 */
#include "pagepaint/ChartPainter.h"

#include "pagepaint/PagePainter.h"
#include "reporting/TextLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

constexpr double kPad = 4;

PFont labelFont()
{
    PFont f;
    f.size = 8;
    return f;
}

// Formats a value for ticks and marks. Fifteen significant digits hide binary rounding noise, so a
// tick summed to 0.30000000000000004 prints as 0.3. Anything nearer to zero than 1e-12 prints as
// plain 0, which also catches the tiny remainder left where summed ticks cross zero.
QString numberText(double v)
{
    if (std::abs(v) < 1e-12)
        v = 0;
    return QString::number(v, 'g', 15);
}

// The first colour found wins: the point's own, then the palette by point when the series colours
// each point, then the series' colour, then the palette by series. pointIndex must be a valid
// index into the points.
int pointColor(const PChartSeries &s, int seriesIndex, int pointIndex)
{
    const PChartPoint &pt = s.points[pointIndex];
    if (pt.color != kColorNone)
        return pt.color;
    if (s.colorEachPoint)
        return PChart::paletteColor(pointIndex);
    return s.color != kColorNone ? s.color : PChart::paletteColor(seriesIndex);
}

// The colour for things that stand for a whole series, such as a line, an area or a legend entry;
// colours of single points play no part.
int seriesColor(const PChartSeries &s, int seriesIndex)
{
    return s.color != kColorNone ? s.color : PChart::paletteColor(seriesIndex);
}

// Where a line of text goes that is aligned so to `at`.
QRectF textRect(const QString &t, const PFont &f, QPointF at, Qt::Alignment align)
{
    const double w = TextLayout::textWidth(t, f), h = TextLayout::lineHeight(f);
    // With neither flag of an axis set, `at` is the left or top edge. A text 30 wide aligned right
    // to x = 100 starts at 70, and centred it starts at 85.
    double x = at.x(), y = at.y();
    if (align & Qt::AlignHCenter)
        x -= w / 2;
    else if (align & Qt::AlignRight)
        x -= w;
    if (align & Qt::AlignVCenter)
        y -= h / 2;
    else if (align & Qt::AlignBottom)
        y -= h;
    return QRectF(x, y, w, h);
}

// Draws one line aligned to a point. It changes the painter's pen to the font's colour, so callers
// set their pen again before drawing more shapes. drawLine is given the baseline, hence the ascent
// added to the top of the box.
void text(QPainter &p, const QString &t, const PFont &f, QPointF at, Qt::Alignment align)
{
    if (t.isEmpty())
        return;
    const QRectF r = textRect(t, f, at, align);
    p.setPen(reportColor(f.color));
    TextLayout::drawLine(p, QPointF(r.left(), r.top() + TextLayout::ascent(f)), t, f);
}

// total is the sum that shares are taken from. drawAxes passes 0, which leaves the percentage
// empty instead of dividing by zero.
QString markText(const PChartSeries &s, const PChartPoint &pt, double total)
{
    const QString pct = total > 0 ? QString::number(100 * pt.value / total, 'f', 0) + QLatin1Char('%') : QString();
    switch (s.marks) {
    case ChartMarks::None: return {};
    case ChartMarks::Value: return numberText(pt.value);
    case ChartMarks::Percent: return pct;
    case ChartMarks::Label: return pt.label;
    case ChartMarks::LabelValue: return pt.label + QLatin1Char(' ') + numberText(pt.value);
    case ChartMarks::LabelPercent: return pt.label + QLatin1Char(' ') + pct;
    }
    return {};
}

// Steps of 1, 2 or 5 times a power of ten, about `count` of them over the range.
double niceStep(double range, int count)
{
    // The range must be above zero, or the logarithm has no usable value. For a range of 37 and a
    // count of 5, raw is 7.4, mag is 1 and f is 7.4, so the step is 10; a range of 100 gives raw
    // 20, f 2 and a step of 20.
    const double raw = range / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
}

void fillPoly(QPainter &p, const QPolygonF &poly, const QColor &c)
{
    p.setPen(QPen(c.darker(150), 0.5));
    p.setBrush(c);
    p.drawPolygon(poly);
}

void drawPie(QPainter &p, const PChart &c, const PChartSeries &s, int si, const QRectF &slot)
{
    // Negative values count as zero here and in eachSector, so the spans add up to a full circle.
    double total = 0;
    for (const PChartPoint &pt : s.points)
        total += std::max(0.0, pt.value);
    const PFont lf = labelFont();
    const double lh = TextLayout::lineHeight(lf);
    // A depthPercent of 100 makes the side half as deep as the slot's shorter edge. A slot of 200
    // by 200 at 15 percent gets a depth of 15, and the radius becomes 185 / 2 - 4 = 88.5.
    const double depth = c.view3D ? std::min(slot.width(), slot.height()) * c.depthPercent / 200.0 : 0;
    double radius = std::min(slot.width(), slot.height() - depth) / 2 - kPad;
    if (s.marks != ChartMarks::None) {
        // The labels beside the pie stay inside its place.
        double widest = 0;
        for (const PChartPoint &pt : s.points)
            widest = std::max(widest, TextLayout::textWidth(markText(s, pt, total), lf));
        // The first limit keeps a line of text free above and below the disc, the second keeps the
        // widest label free on both sides.
        radius = std::min(radius - lh - kPad, slot.width() / 2 - widest - 2 * kPad);
    }
    // Spans are divided by total, so a pie without a positive, finite sum is not drawn, nor is one
    // whose labels leave no room for a disc.
    if (radius <= 1 || total <= 0 || !std::isfinite(total))
        return;
    // The top face sits half the depth above the slot's middle, so that disc and side together are
    // centred.
    const QPointF centre(slot.center().x(), slot.top() + (slot.height() - depth) / 2);
    const QRectF disc(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    auto sector = [&](double start, double span, QPointF shift) {
        QPainterPath path;
        path.moveTo(centre + shift);
        path.arcTo(disc.translated(shift), start, span);
        path.closeSubpath();
        return path;
    };
    // From the top, clockwise.
    auto eachSector = [&](auto draw) {
        // Qt measures angles counter-clockwise from three o'clock, so 90 is the top and a negative
        // span runs clockwise. Values 1 and 3 give a span of -90 starting at 90, then one of -270
        // starting at 0.
        double start = 90;
        for (int i = 0; i < s.points.size(); ++i) {
            const double v = std::max(0.0, s.points[i].value);
            const double span = -360 * v / total;
            draw(i, start, span);
            start += span;
        }
    };
    p.setPen(Qt::NoPen);
    if (depth > 0) {
        // The side is a stack of darker discs at most 2 units apart, drawn from the lowest up so
        // that each covers the one below. A depth of 15 gives 8 layers, shifted by 15 down to
        // 1.875; the top face follows at shift 0.
        const int steps = std::max(1, int(std::ceil(depth / 2)));
        for (int k = steps; k >= 1; --k)
            eachSector([&](int i, double start, double span) {
                p.setBrush(reportColor(pointColor(s, si, i)).darker(140));
                p.drawPath(sector(start, span, QPointF(0, depth * k / steps)));
            });
    }
    eachSector([&](int i, double start, double span) {
        const QColor col = reportColor(pointColor(s, si, i));
        p.setPen(QPen(col.darker(150), 0.5));
        p.setBrush(col);
        p.drawPath(sector(start, span, {}));
    });
    if (s.marks == ChartMarks::None)
        return;
    // A label that would run into one drawn before it is left out (the sectors of the smallest
    // shares crowd together).
    QVector<QRectF> drawn;
    eachSector([&](int i, double start, double span) {
        // The middle angle of the sector in radians. Screen y grows downwards, so the sine is
        // negated when the label is placed just outside the rim.
        const double mid = (start + span / 2) * std::numbers::pi / 180;
        const QPointF at = centre + QPointF(std::cos(mid), -std::sin(mid)) * (radius + kPad);
        // Labels grow away from the pie: one on the right is left-aligned, one on the left
        // right-aligned. Within about 11.5 degrees of the vertical it is centred instead, and the
        // vertical alignment works the same way.
        const Qt::Alignment h = std::cos(mid) > 0.2    ? Qt::AlignLeft
                                : std::cos(mid) < -0.2 ? Qt::AlignRight
                                                       : Qt::AlignHCenter;
        const Qt::Alignment v = std::sin(mid) > 0.2    ? Qt::AlignBottom
                                : std::sin(mid) < -0.2 ? Qt::AlignTop
                                                       : Qt::AlignVCenter;
        const QString t = markText(s, s.points[i], total);
        const QRectF r = textRect(t, lf, at, h | v);
        // Only labels really drawn are remembered, so a skipped one does not block those after it.
        // Where two collide, the earlier point keeps its label.
        if (t.isEmpty() || std::any_of(drawn.begin(), drawn.end(), [&](const QRectF &d) { return d.intersects(r); }))
            return;
        drawn.append(r);
        text(p, t, lf, at, h | v);
    });
}

void drawAxes(QPainter &p, const PChart &c, const QVector<int> &which, const QRectF &slot)
{
    const PFont lf = labelFont();
    const double lh = TextLayout::lineHeight(lf);
    // The value axis lies horizontally only if every series here is a HorizBar. In a mix with
    // other kinds, HorizBar series are drawn as upright bars.
    bool horizontal = true;
    qsizetype categories = 0;
    // Starting both ends at 0 keeps zero within the scale, which bars and areas need as their base
    // line.
    double lo = 0, hi = 0;
    int bars = 0;
    QStringList labels;
    for (int si : which) {
        const PChartSeries &s = c.series[si];
        horizontal = horizontal && s.kind == ChartKind::HorizBar;
        if (s.kind == ChartKind::Bar || s.kind == ChartKind::HorizBar)
            ++bars;
        categories = std::max(categories, s.points.size());
        for (qsizetype i = 0; i < s.points.size(); ++i) {
            lo = std::min(lo, s.points[i].value);
            hi = std::max(hi, s.points[i].value);
            // A category takes the first non-empty label that any series gives it, in series
            // order.
            if (labels.size() <= i)
                labels.append(s.points[i].label);
            else if (labels[i].isEmpty())
                labels[i] = s.points[i].label;
        }
    }
    // Happens when there are no values or all are zero; the scale then runs from 0 to 1, so the
    // step and the divisions by hi - lo stay valid.
    if (hi - lo <= 0)
        hi = lo + 1;
    // Values near the ends of the double range have no scale between them.
    if (!std::isfinite(hi - lo) || !std::isfinite(niceStep(hi - lo, 5)))
        return;
    const double step = niceStep(hi - lo, 5);
    // Widens the range to whole steps: values from -3 to 37 give a step of 10 and a scale from -10
    // to 40. The 1e-9 absorbs rounding, so an end that already lies on a step, with a quotient
    // such as 3.0000000000000004, does not gain an extra one.
    lo = std::floor(lo / step + 1e-9) * step;
    hi = std::ceil(hi / step - 1e-9) * step;
    QStringList ticks;
    // The extra half step keeps the last tick when the summed t ends slightly above hi.
    for (double t = lo; t <= hi + step / 2; t += step)
        ticks.append(numberText(t));
    double valueWidth = 0;
    for (const QString &t : ticks)
        valueWidth = std::max(valueWidth, TextLayout::textWidth(t, lf));
    double categoryWidth = 0;
    for (const QString &l : labels)
        categoryWidth = std::max(categoryWidth, TextLayout::textWidth(l, lf));
    // Room for the labels of the axes and their titles.
    QRectF plot = slot.adjusted(kPad, kPad, -kPad, -kPad);
    if (c.axes) {
        // Category labels get at most a third of the slot's width.
        const double leftRoom = (horizontal ? std::min(categoryWidth, slot.width() / 3) : valueWidth) + kPad +
                                (c.leftTitle.isEmpty() ? 0 : lh + kPad);
        const double bottomRoom = lh + kPad + (c.bottomTitle.isEmpty() ? 0 : lh + kPad);
        // Tick labels are centred on their ticks, so the outermost ones stick out by half a line
        // at the top, or half a width at the right.
        plot.adjust(leftRoom, lh / 2, -valueWidth / 2, -bottomRoom);
    }
    const double depth = c.view3D ? std::min(plot.width(), plot.height()) * c.depthPercent / 200.0 : 0;
    // The front plane gives up the depth at the top and right, which is where the back plane,
    // shifted by (depth, -depth), goes.
    plot.adjust(0, depth, -depth, 0);
    // This has to come before slotSize, which divides by the number of categories.
    if (plot.width() <= 1 || plot.height() <= 1 || categories == 0)
        return;
    const QPointF back(depth, -depth);
    // Value to position along the value axis, and category to the middle of its slot.
    auto along = [&](double v) {
        // On a scale from 0 to 40, the value 10 gives t = 0.25: a quarter of the way from the
        // left, or up from the bottom since y grows downwards.
        const double t = (v - lo) / (hi - lo);
        return horizontal ? plot.left() + t * plot.width() : plot.bottom() - t * plot.height();
    };
    const double slotSize = (horizontal ? plot.height() : plot.width()) / double(categories);
    // Whole numbers are the starting edges of the slots and halves their middles, so across(0.5)
    // is the centre of the first category. Horizontal charts count categories from the top down.
    auto across = [&](double i) { return horizontal ? plot.top() + i * slotSize : plot.left() + i * slotSize; };
    // cat is a position already passed through across, while v is still a plain value.
    auto at = [&](double cat, double v) { return horizontal ? QPointF(along(v), cat) : QPointF(cat, along(v)); };

    // The walls and grid, then the axes with their labels.
    QPen grid(QColor(200, 200, 200), 0.5);
    p.setPen(grid);
    if (depth > 0) {
        p.drawLine(plot.topLeft() + back, plot.topRight() + back);
        p.drawLine(plot.topRight() + back, plot.bottomRight() + back);
    }
    for (int k = 0; k < ticks.size(); ++k) {
        const double pos = along(lo + k * step);
        const QPointF a = horizontal ? QPointF(pos, plot.bottom()) : QPointF(plot.left(), pos);
        const QPointF b = horizontal ? QPointF(pos, plot.top()) : QPointF(plot.right(), pos);
        // The grid line lies on the back wall; with depth, a short slanted line joins it to the
        // tick on the front plane.
        p.drawLine(a + back, b + back);
        if (depth > 0)
            p.drawLine(a, a + back);
    }
    if (c.axes) {
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(plot.bottomLeft(), plot.bottomRight());
        p.drawLine(plot.bottomLeft(), plot.topLeft());
        for (int k = 0; k < ticks.size(); ++k) {
            const double pos = along(lo + k * step);
            if (horizontal)
                text(p, ticks[k], lf, QPointF(pos, plot.bottom() + kPad / 2), Qt::AlignHCenter | Qt::AlignTop);
            else
                text(p, ticks[k], lf, QPointF(plot.left() - kPad, pos), Qt::AlignRight | Qt::AlignVCenter);
        }
        // Every label where they fit side by side, else every second, third ... one.
        double labelRoom = horizontal ? lh : categoryWidth + kPad;
        // With labels needing 50 units and slots 20 wide, 2.5 rounds up to 3, so labels 0, 3, 6
        // and so on are drawn. The lower bound on slotSize keeps the quotient finite.
        const qsizetype every = std::max<qsizetype>(1, qsizetype(std::ceil(labelRoom / std::max(slotSize, 1e-6))));
        for (qsizetype i = 0; i < labels.size(); i += every) {
            const double mid = across(i + 0.5);
            if (horizontal)
                text(p, labels[i], lf, QPointF(plot.left() - kPad, mid), Qt::AlignRight | Qt::AlignVCenter);
            else
                text(p, labels[i], lf, QPointF(mid, plot.bottom() + kPad / 2), Qt::AlignHCenter | Qt::AlignTop);
        }
        if (!c.bottomTitle.isEmpty())
            text(p, c.bottomTitle, lf, QPointF(plot.center().x(), slot.bottom() - kPad),
                 Qt::AlignHCenter | Qt::AlignBottom);
        if (!c.leftTitle.isEmpty()) {
            p.save();
            // The origin moves to the left edge at mid-height before turning, so the title can be
            // drawn at (0, 0). It reads upwards, and its top alignment makes it extend to the
            // right from there.
            p.translate(slot.left() + kPad, plot.center().y());
            p.rotate(-90);
            text(p, c.leftTitle, lf, QPointF(0, 0), Qt::AlignHCenter | Qt::AlignTop);
            p.restore();
        }
    }

    // Bars share 70 percent of a slot and the rest is split between both sides. Two bar series in
    // a slot of 100 get bars of 35 at offsets 15 and 50.
    const double group = slotSize * 0.7;
    const double barSize = bars > 0 ? group / bars : 0;
    // Counts bar series only, so a line or area among them leaves no gap in the group.
    int barIndex = 0;
    // Marks are gathered here and drawn after all series, so that a later series does not paint
    // over them.
    QVector<std::pair<QPointF, QString>> marks;
    for (int si : which) {
        const PChartSeries &s = c.series[si];
        const QColor col = reportColor(seriesColor(s, si));
        switch (s.kind) {
        case ChartKind::Bar:
        case ChartKind::HorizBar: {
            const double offset = (slotSize - group) / 2 + barIndex++ * barSize;
            // Limits the depth of thin bars to 80 percent of their thickness.
            const double d = std::min(depth, barSize * 0.8);
            for (qsizetype i = 0; i < s.points.size(); ++i) {
                const double from = across(double(i)) + offset;
                const QPointF a = at(from, 0), b = at(from + barSize, s.points[i].value);
                // Negative values run the other way from the zero line; normalizing makes topLeft
                // and bottomRight true corners again, which the side faces rely on.
                const QRectF bar = QRectF(a, b).normalized();
                const QColor pc = reportColor(pointColor(s, si, int(i)));
                if (d > 0) {
                    const QPointF o(d, -d);
                    // The lighter top face and darker right face come first, then the front over
                    // them.
                    fillPoly(p, QPolygonF({bar.topLeft(), bar.topLeft() + o, bar.topRight() + o, bar.topRight()}),
                             pc.lighter(120));
                    fillPoly(p,
                             QPolygonF({bar.topRight(), bar.topRight() + o, bar.bottomRight() + o, bar.bottomRight()}),
                             pc.darker(130));
                }
                p.setPen(Qt::NoPen);
                p.setBrush(pc);
                p.drawRect(bar);
                if (s.marks != ChartMarks::None)
                    marks.append({horizontal ? QPointF(bar.right() + d + kPad, bar.center().y())
                                             : QPointF(bar.center().x(), bar.top() - d - kPad / 2),
                                  markText(s, s.points[i], 0)});
            }
            break;
        }
        case ChartKind::Line:
        case ChartKind::Area:
        case ChartKind::Point: {
            QPolygonF line;
            for (qsizetype i = 0; i < s.points.size(); ++i)
                line.append(at(across(i + 0.5), s.points[i].value));
            if (line.isEmpty())
                break;
            if (s.kind == ChartKind::Area) {
                // The outline is closed along the value 0, not along the bottom of the plot: a
                // zero point is added under the last category and another under the first.
                QPolygonF area = line;
                area.append(at(across(s.points.size() - 0.5), 0));
                area.prepend(at(across(0.5), 0));
                if (depth > 0)
                    fillPoly(p, area.translated(back * 0.5), col.darker(130));
                fillPoly(p, area, col);
            } else if (s.kind == ChartKind::Line) {
                // With depth, a ribbon: each segment with its depth behind it.
                if (depth > 0)
                    for (qsizetype i = 0; i + 1 < line.size(); ++i)
                        fillPoly(p, QPolygonF({line[i], line[i] + back * 0.5, line[i + 1] + back * 0.5, line[i + 1]}),
                                 col.darker(115));
                QPen pen(col, 2);
                pen.setJoinStyle(Qt::RoundJoin);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawPolyline(line);
            } else {
                for (qsizetype i = 0; i < line.size(); ++i) {
                    p.setPen(QPen(Qt::black, 0.5));
                    p.setBrush(reportColor(pointColor(s, si, int(i))));
                    p.drawEllipse(line[i], 3, 3);
                }
            }
            if (s.marks != ChartMarks::None)
                for (qsizetype i = 0; i < line.size(); ++i)
                    marks.append({line[i] - QPointF(0, kPad), markText(s, s.points[i], 0)});
            break;
        }
        // paintChart puts pies in a list of their own, so none reaches this switch.
        case ChartKind::Pie: break;
        }
    }
    for (const auto &[where, t] : marks)
        text(p, t, lf, where, horizontal ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignBottom);
}

} // namespace

// Everything is clipped to r within the clip already set, and the painter's state is restored at
// the end. Without a background colour, what lies under the chart stays visible.
void paintChart(QPainter &p, const PChart &c, const QRectF &r)
{
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    if (c.back != kColorNone)
        p.fillRect(r, reportColor(c.back, QColor(240, 240, 240)));
    QRectF area = r.adjusted(kPad, kPad, -kPad, -kPad);
    const double th = TextLayout::lineHeight(c.titleFont);
    for (const QString &line : c.title) {
        text(p, line, c.titleFont, QPointF(area.center().x(), area.top()), Qt::AlignHCenter | Qt::AlignTop);
        area.setTop(area.top() + th);
    }
    if (!c.title.isEmpty())
        area.setTop(area.top() + kPad);

    // Indices are kept instead of a renumbered list, so a series has the same palette colour in
    // the plot and in the legend.
    QVector<int> pies, others;
    for (int i = 0; i < c.series.size(); ++i)
        (c.series[i].kind == ChartKind::Pie ? pies : others).append(i);

    if (c.legend && !c.series.isEmpty()) {
        // One entry per point for a chart of one series coloured by point, else per series.
        QVector<std::pair<QString, int>> entries;
        const PChartSeries &first = c.series[0];
        if (c.series.size() == 1 && (first.kind == ChartKind::Pie || first.colorEachPoint)) {
            for (int i = 0; i < first.points.size(); ++i)
                entries.append({first.points[i].label, pointColor(first, 0, i)});
        } else {
            for (int i = 0; i < c.series.size(); ++i)
                entries.append({c.series[i].title, seriesColor(c.series[i], i)});
        }
        const PFont lf = labelFont();
        const double lh = TextLayout::lineHeight(lf);
        double widest = 0;
        for (const auto &e : entries)
            widest = std::max(widest, TextLayout::textWidth(e.first, lf));
        // The width is swatch column, text and padding, but at most a third of the area. A line
        // height of 10 and a widest text of 40 give 10 + 4 + 40 + 8 = 62; longer texts are cut off
        // by the clip to the box below.
        const double width = std::min(area.width() / 3, lh + kPad + widest + 2 * kPad);
        const QRectF box(area.right() - width, area.center().y() - (entries.size() * lh + 2 * kPad) / 2, width,
                         entries.size() * lh + 2 * kPad);
        p.setPen(QPen(Qt::black, 0.5));
        p.setBrush(Qt::white);
        p.drawRect(box);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const double y = box.top() + kPad + i * lh;
            p.setPen(QPen(Qt::black, 0.5));
            p.setBrush(reportColor(entries[i].second));
            // The swatch is 0.6 of a line high with 0.2 left above and below, so it sits in the
            // middle of its line.
            p.drawRect(QRectF(box.left() + kPad, y + lh * 0.2, lh * 0.6, lh * 0.6));
            p.save();
            p.setClipRect(box, Qt::IntersectClip);
            text(p, entries[i].first, lf, QPointF(box.left() + kPad + lh, y), Qt::AlignLeft | Qt::AlignTop);
            p.restore();
        }
        // Must come before the places are worked out, as it keeps the charts clear of the legend.
        area.setRight(box.left() - kPad);
    }

    // Pies side by side, and the series on axes in one more place beside them.
    const int places = int(pies.size()) + (others.isEmpty() ? 0 : 1);
    // Also keeps a chart without series from dividing the width by zero.
    if (places > 0 && area.width() > 1 && area.height() > 1) {
        const double w = area.width() / places;
        int k = 0;
        for (int si : pies) {
            drawPie(p, c, c.series[si], si, QRectF(area.left() + k * w, area.top(), w, area.height()));
            ++k;
        }
        if (!others.isEmpty())
            drawAxes(p, c, others, QRectF(area.left() + k * w, area.top(), w, area.height()));
    }
    p.restore();
}

} // namespace mzsf::preview
