#include "export/ReportTable.h"

#include <algorithm>
#include <cmath>

namespace mzsf::exporting {

using namespace mzsf::reporting;

namespace {

// Edges closer than this are one edge: boxes placed by hand rarely line up exactly.
constexpr double kSnap = 2.0;

struct Placed {
    const PObject *object;
    double left, top, right, bottom;
};

// Sorted edges with near ones merged into the first.
QVector<double> snapped(QVector<double> edges)
{
    std::sort(edges.begin(), edges.end());
    QVector<double> out;
    for (double e : edges)
        if (out.isEmpty() || e - out.last() > kSnap)
            out.append(e);
    return out;
}

// Index of the last edge at or before `v` (within the snap distance).
int edgeIndex(const QVector<double> &edges, double v)
{
    auto it = std::upper_bound(edges.begin(), edges.end(), v + kSnap);
    return std::max(0, int(it - edges.begin()) - 1);
}

} // namespace

QString cellText(const PreparedReport &report, const PObject &object)
{
    QString t = report.shownText(object);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

ReportTable buildReportTable(const PreparedReport &report, const QList<int> &pageList)
{
    QList<int> pages = pageList;
    if (pages.isEmpty())
        for (int i = 0; i < report.count(); ++i)
            pages.append(i);

    QVector<Placed> placed;
    double offset = 0; // where the next page's content goes on
    for (qsizetype k = 0; k < pages.size(); ++k) {
        if (pages[k] < 0 || pages[k] >= report.count())
            continue;
        const PPage &page = report.page(pages[k]);
        const bool first = k == 0, last = k + 1 == pages.size();
        double top = 0, bottom = 0;
        bool any = false;
        const qsizetype start = placed.size();
        for (const PObject &o : page.objects) {
            if (o.kind != PKind::Text || o.width <= 0 || o.height <= 0)
                continue;
            if ((o.repeat == PRepeat::PageHeader && !first) || (o.repeat == PRepeat::PageFooter && !last) ||
                o.repeat == PRepeat::Reprint)
                continue;
            placed.append({&o, o.left, o.top, o.left + o.width, o.top + o.height});
            top = any ? std::min(top, o.top) : o.top;
            bottom = any ? std::max(bottom, o.top + o.height) : o.top + o.height;
            any = true;
        }
        if (!any)
            continue;
        // The page's content closes up under the previous page's, keeping its own gaps.
        const double shift = offset - top;
        for (qsizetype i = start; i < placed.size(); ++i) {
            placed[i].top += shift;
            placed[i].bottom += shift;
        }
        offset = bottom + shift;
    }

    ReportTable table;
    if (placed.isEmpty())
        return table;
    // Columns and rows start where boxes start; the far edges only end the last one.
    QVector<double> xs, ys;
    double right = 0, bottom = 0;
    for (const Placed &p : placed) {
        xs.append(p.left);
        ys.append(p.top);
        right = std::max(right, p.right);
        bottom = std::max(bottom, p.bottom);
    }
    xs = snapped(xs);
    ys = snapped(ys);
    for (qsizetype i = 0; i < xs.size(); ++i)
        table.columnWidths.append(std::max(1.0, (i + 1 < xs.size() ? xs[i + 1] : right) - xs[i]));
    for (qsizetype i = 0; i < ys.size(); ++i)
        table.rowHeights.append(std::max(1.0, (i + 1 < ys.size() ? ys[i + 1] : bottom) - ys[i]));

    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.top + kSnap < b.top || (std::abs(a.top - b.top) <= kSnap && a.left < b.left);
    });
    QVector<QVector<bool>> taken(ys.size(), QVector<bool>(xs.size(), false));
    for (const Placed &p : placed) {
        TableCell c;
        c.row = edgeIndex(ys, p.top);
        c.column = edgeIndex(xs, p.left);
        // A box ends with the last column or row that starts inside it.
        const int lastColumn = std::max(c.column, edgeIndex(xs, p.right - 2 * kSnap - 0.01));
        const int lastRow = std::max(c.row, edgeIndex(ys, p.bottom - 2 * kSnap - 0.01));
        c.columnSpan = lastColumn - c.column + 1;
        c.rowSpan = lastRow - c.row + 1;
        // Overlapping boxes: the first keeps the place, unless it is empty and this one is not.
        if (taken[c.row][c.column]) {
            for (TableCell &old : table.cells)
                if (old.row == c.row && old.column == c.column && old.object->text.isEmpty() &&
                    !p.object->text.isEmpty())
                    old.object = p.object;
            continue;
        }
        // Clip the span where it would run into a place already taken.
        int spanColumns = 1;
        while (spanColumns < c.columnSpan && !taken[c.row][c.column + spanColumns])
            ++spanColumns;
        c.columnSpan = spanColumns;
        int spanRows = 1;
        while (spanRows < c.rowSpan) {
            bool free = true;
            for (int k = 0; k < c.columnSpan; ++k)
                free = free && !taken[c.row + spanRows][c.column + k];
            if (!free)
                break;
            ++spanRows;
        }
        c.rowSpan = spanRows;
        for (int r = 0; r < c.rowSpan; ++r)
            for (int k = 0; k < c.columnSpan; ++k)
                taken[c.row + r][c.column + k] = true;
        c.object = p.object;
        table.cells.append(c);
    }
    std::sort(table.cells.begin(), table.cells.end(), [](const TableCell &a, const TableCell &b) {
        return a.row < b.row || (a.row == b.row && a.column < b.column);
    });
    return table;
}

} // namespace mzsf::exporting
