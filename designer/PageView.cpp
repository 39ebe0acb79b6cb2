/*
 * Draws a report page for editing and turns mouse, keyboard and drops into changes of its objects.
 * Two coordinate systems meet here: paper units, in which objects are laid out, and widget pixels,
 * which toPaper() and toWidget() convert between using zoom, ruler and margin. refresh() lays the
 * page out anew into m_design, which is painted, and m_boxes, which hit tests and band drawing
 * use, so it has to follow each change of geometry. A mouse drag runs from press through move to
 * release, with its state in m_drag, m_start and m_changed. Changes are bracketed by the
 * beginChange and endChange callbacks, while inserting and dropping are left to callbacks
 * altogether.
 */
#include "PageView.h"

#include "pagepaint/PagePainter.h"
#include "reporting/ReportObjects.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace mzsf::designer {

using namespace reporting;

namespace {
constexpr int kRuler = 22;  // ruler strips along the top and the left
constexpr int kMargin = 16; // grey around the paper
constexpr int kHandle = 3;  // half the side of a selection handle, pixels
const char *const kFieldMime = "application/x-mzsf-expression";
} // namespace

PageView::PageView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    // Tells Qt not to clear the background first, which obliges paintEvent() to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageView::setPage(TfrxReportPage *page)
{
    m_page = page;
    // The old selection belongs to the previous page, so it goes before refresh() lays out the new
    // one.
    m_selection.clear();
    refresh();
}

void PageView::setZoom(double zoom)
{
    // Limited before the comparison, so that zooming on at 0.25 or 4 ends here without a resize or
    // a signal.
    zoom = std::clamp(zoom, 0.25, 4.0);
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    updateGeometry();
    resize(sizeHint());
    update();
    emit zoomChanged(zoom);
}

void PageView::setTool(const QString &className)
{
    // An empty class name means the selection arrow. The early return keeps toolChanged from being
    // emitted when nothing changed, so a listener may call back with the same value.
    if (m_tool == className)
        return;
    m_tool = className;
    setCursor(m_tool.isEmpty() ? Qt::ArrowCursor : Qt::CrossCursor);
    emit toolChanged(m_tool);
}

QRect PageView::titleStrip(const DesignBox &b) const
{
    // Must be given the box of a band, as the cast is not checked. The strip is 15 pixels high and
    // lies above the band's top edge, with a width taken from the text in pixels, so it stays
    // readable at any zoom. paintEvent() draws the title with the same font size; the two must
    // match for clicks to land on what is seen.
    auto *band = qobject_cast<TfrxBand *>(b.object);
    QFont f = font();
    f.setPixelSize(11);
    const QString title = QStringLiteral("%1: %2").arg(band->className(), band->name());
    const QRect r(toWidget(b.rect.topLeft()), toWidget(b.rect.bottomRight()));
    return QRect(r.left(), r.top() - 15, QFontMetrics(f).horizontalAdvance(title) + 10, 15);
}

TfrxBand *PageView::bandTitleAt(const QPoint &w) const
{
    // Goes backwards so that of two overlapping strips the one painted later, and therefore
    // visible, wins.
    for (auto it = m_boxes.rbegin(); it != m_boxes.rend(); ++it)
        if (auto *band = qobject_cast<TfrxBand *>(it->object); band && titleStrip(*it).contains(w))
            return band;
    return nullptr;
}

double PageView::fittingZoom(const QSize &viewport, bool wholePage) const
{
    // Without a usable paper size there is nothing to fit, and the present zoom is returned; this
    // also avoids dividing by zero.
    if (!m_page || m_page->paperWidth() <= 0 || m_page->paperHeight() <= 0)
        return m_zoom;
    // Takes off the ruler and both margins, the same amount that sizeHint() adds, so the page just
    // fits. For the whole page the smaller factor counts, otherwise the width alone.
    const double w = (viewport.width() - kRuler - 2 * kMargin) / (m_page->paperWidth() * kUnitsPerMm);
    const double h = (viewport.height() - kRuler - 2 * kMargin) / (m_page->paperHeight() * kUnitsPerMm);
    return std::clamp(wholePage ? std::min(w, h) : w, 0.25, 4.0);
}

void PageView::setUnit(RulerUnit unit)
{
    m_unit = unit;
    update();
}

void PageView::setShowGrid(bool on)
{
    m_grid = on;
    update();
}

double PageView::gridStep() const
{
    switch (m_unit) {
    case RulerUnit::Centimetre: return 2.5 * kUnitsPerMm; // a quarter centimetre
    case RulerUnit::Millimetre: return kUnitsPerMm;
    // The inch grid has ten steps, 9.6 units each; snapping, the painted grid and the Ctrl+arrow
    // step share this value.
    case RulerUnit::Inch: return 96.0 / 10;
    case RulerUnit::Pixel: return 4;
    }
    return 4;
}

double PageView::scale() const
{
    return m_zoom;
}

QPointF PageView::toPaper(const QPoint &w) const
{
    return QPointF(w.x() - kRuler - kMargin, w.y() - kRuler - kMargin) / scale();
}

QPoint PageView::toWidget(const QPointF &p) const
{
    // At zoom 2 the paper point (10, 20) lands on 20 + 22 + 16 = 58 and 40 + 22 + 16 = 78;
    // toPaper() goes back with (58 - 38) / 2 = 10. Pixels are rounded, so a round trip may be off
    // by up to half a pixel.
    return QPoint(int(std::lround(p.x() * scale())) + kRuler + kMargin,
                  int(std::lround(p.y() * scale())) + kRuler + kMargin);
}

QSize PageView::sizeHint() const
{
    if (!m_page)
        return {400, 300};
    const double w = m_page->paperWidth() * kUnitsPerMm * scale();
    const double h = m_page->paperHeight() * kUnitsPerMm * scale();
    return {int(w) + kRuler + 2 * kMargin, int(h) + kRuler + 2 * kMargin};
}

void PageView::refresh()
{
    // designPage() fills the boxes along with the prepared page, so both describe the same state.
    // Without a page both are emptied.
    m_boxes.clear();
    if (m_page)
        m_design = designPage(*m_page, &m_boxes);
    else
        m_design = PreparedReport();
    // Drop what no longer exists (an undo may have rebuilt the objects).
    for (qsizetype i = m_selection.size() - 1; i >= 0; --i)
        if (!m_selection[i])
            m_selection.removeAt(i);
    // A view lying wholly outside its band is never printed: it is marked and listed.
    m_outside.clear();
    for (const DesignBox &b : m_boxes) {
        // Looks just at views that sit directly in a band: bands themselves and objects with
        // another parent are passed over.
        auto *band = qobject_cast<TfrxBand *>(b.object ? b.object->parentObject() : nullptr);
        if (!band || qobject_cast<TfrxBand *>(b.object))
            continue;
        const TfrxComponent *o = b.object;
        // Half a unit of tolerance keeps a view that merely touches the edge off the list. In a
        // band 50 high, a top of 50.5 still passes, while 51 is reported.
        constexpr double slack = 0.5;
        const double width = band->width() > 0 ? band->width() : 1e9; // a band without a width spans the page
        if (o->top() > band->height() + slack || o->top() + o->height() < -slack || o->left() > width + slack ||
            o->left() + o->width() < -slack)
            m_outside << QPointer<TfrxComponent>(b.object);
    }
    updateGeometry();
    resize(sizeHint());
    update();
    emit laidOut();
}

QStringList PageView::outsideBands() const
{
    QStringList names;
    for (const auto &o : m_outside)
        if (o)
            names << o->name();
    return names;
}

QList<TfrxComponent *> PageView::selection() const
{
    // Returns a copy without the deleted objects, so callers can loop over it while they change
    // m_selection or the objects.
    QList<TfrxComponent *> out;
    for (const auto &p : m_selection)
        if (p)
            out << p.data();
    return out;
}

void PageView::setSelection(const QList<TfrxComponent *> &objects)
{
    m_selection.clear();
    for (TfrxComponent *o : objects)
        m_selection << QPointer<TfrxComponent>(o);
    update();
    emit selectionChanged();
}

QRectF PageView::paperRectOf(const TfrxComponent *object) const
{
    return m_page ? paperRect(*m_page, *object) : QRectF();
}

TfrxComponent *PageView::objectAt(const QPointF &pt) const
{
    // Views, the last painted first; a band's own area is where a selection rectangle starts.
    for (auto it = m_boxes.rbegin(); it != m_boxes.rend(); ++it)
        if (!qobject_cast<TfrxBand *>(it->object) && it->rect.normalized().adjusted(-2, -2, 2, 2).contains(pt))
            return it->object;
    return nullptr;
}

TfrxBand *PageView::bandAt(const QPointF &pt) const
{
    // Tests the band's area without its title strip, which bandTitleAt() handles in widget pixels.
    for (auto it = m_boxes.rbegin(); it != m_boxes.rend(); ++it)
        if (auto *band = qobject_cast<TfrxBand *>(it->object); band && it->rect.contains(pt))
            return band;
    return nullptr;
}

int PageView::handleAt(const QPoint &p, TfrxComponent **object) const
{
    // Returns the index of the handle under the point and sets object, or returns -1 and leaves
    // object as it was. The handles are numbered clockwise from the top left: 0, 2, 4, 6 are the
    // corners, 1 top, 3 right, 5 bottom, 7 left. The painting, the cursor shapes and the resizing
    // in mouseMoveEvent() depend on this order.
    for (const auto &sel : m_selection) {
        if (!sel)
            continue;
        const QRect r(toWidget(paperRectOf(sel).topLeft()), toWidget(paperRectOf(sel).bottomRight()));
        const QPoint pts[8] = {
            r.topLeft(),     QPoint(r.center().x(), r.top()),    r.topRight(),   QPoint(r.right(), r.center().y()),
            r.bottomRight(), QPoint(r.center().x(), r.bottom()), r.bottomLeft(), QPoint(r.left(), r.center().y())};
        for (int i = 0; i < 8; ++i) {
            // Bands change only their height, from the bottom edge.
            if (qobject_cast<TfrxBand *>(sel.data()) && i != 5)
                continue;
            // The hit area reaches one pixel beyond the drawn handle, so 4 pixels from its centre
            // in both directions.
            if (std::abs(p.x() - pts[i].x()) <= kHandle + 1 && std::abs(p.y() - pts[i].y()) <= kHandle + 1) {
                *object = sel;
                return i;
            }
        }
    }
    return -1;
}

namespace {
// Positions as the files keep them: five decimals, no binary noise from the grid arithmetic.
double tidy(double v)
{
    // For example, 0.1 added three times gives 0.30000000000000004 and becomes 0.3.
    return std::round(v * 1e5) / 1e5;
}
} // namespace

double PageView::snap(double v) const
{
    if (!m_snap)
        return tidy(v);
    // Rounds to the nearest grid line: with a step of 4, 9 gives round(2.25) * 4 = 8 and 11 gives
    // 12. With snapping off the value is still rounded to five decimals.
    const double g = gridStep();
    return tidy(std::round(v / g) * g);
}

void PageView::paintEvent(QPaintEvent *)
{
    // The order of painting is the order of stacking: paper, grid, bands, objects, marks,
    // selection, and the rulers last so that they cover whatever has scrolled beneath them.
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    if (!m_page)
        return;
    const QRect paper(toWidget({0, 0}),
                      toWidget({m_page->paperWidth() * kUnitsPerMm, m_page->paperHeight() * kUnitsPerMm}));
    p.fillRect(paper.translated(3, 3), QColor(0x50, 0x50, 0x50));
    p.fillRect(paper, Qt::white);

    // The grid inside the margins.
    const QRectF content(
        QPointF(m_page->leftMargin(), m_page->topMargin()) * kUnitsPerMm,
        QPointF(m_page->paperWidth() - m_page->rightMargin(), m_page->paperHeight() - m_page->bottomMargin()) *
            kUnitsPerMm);
    // Leaves the grid out when its points would be less than 4 pixels apart: a step of 4 units at
    // zoom 0.5 would mean 2 pixels, a grey haze that is slow to draw.
    if (m_grid && gridStep() * scale() >= 4) {
        p.setPen(QColor(0xD8, 0xD8, 0xD8));
        for (double x = content.left(); x <= content.right(); x += gridStep())
            for (double y = content.top(); y <= content.bottom(); y += gridStep())
                p.drawPoint(toWidget({x, y}));
    }
    p.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1, Qt::DotLine));
    p.drawRect(QRect(toWidget(content.topLeft()), toWidget(content.bottomRight())));

    // Bands: their area and their title strip.
    for (const DesignBox &b : m_boxes) {
        auto *band = qobject_cast<TfrxBand *>(b.object);
        if (!band)
            continue;
        const QRect r(toWidget(b.rect.topLeft()), toWidget(b.rect.bottomRight()));
        // Fills the band over the grid, so the dots remain visible only between and beside the
        // bands.
        p.fillRect(r, QColor(0xF4, 0xF7, 0xFB));
        p.setPen(QPen(QColor(0x9A, 0xB0, 0xCC), 1, Qt::DashLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QString title = QStringLiteral("%1: %2").arg(band->className(), band->name());
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        const QRect strip = titleStrip(b);
        p.fillRect(strip, QColor(0xDD, 0xE6, 0xF2));
        p.setPen(QColor(0x30, 0x40, 0x60));
        p.drawText(strip.adjusted(5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
    }

    // The objects, by the preview's painter.
    if (!m_design.isEmpty()) {
        // The painter works in paper units for this one call. restore() is needed because
        // everything after it is drawn in widget pixels again.
        p.save();
        p.translate(kRuler + kMargin, kRuler + kMargin);
        p.scale(scale(), scale());
        preview::PaintOptions options;
        // The paper has been drawn above, with grid and bands on top of it, so the page painter is
        // asked to leave it out.
        options.paper = false;
        preview::paintPage(m_design, m_design.page(0), p, options);
        p.restore();
    }
    // Views without a frame still show where they are.
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1, Qt::DotLine));
    for (const DesignBox &b : m_boxes)
        if (!qobject_cast<TfrxBand *>(b.object))
            p.drawRect(QRect(toWidget(b.rect.topLeft()), toWidget(b.rect.bottomRight())).adjusted(0, 0, -1, -1));

    // Views no band prints: hatched in red.
    for (const auto &o : m_outside) {
        if (!o)
            continue;
        const QRect r = QRect(toWidget(paperRectOf(o).topLeft()), toWidget(paperRectOf(o).bottomRight()))
                            .normalized()
                            .adjusted(0, 0, -1, -1);
        p.fillRect(r, QBrush(QColor(0xD0, 0x20, 0x20, 90), Qt::BDiagPattern));
        p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }

    // Selection handles.
    for (const auto &sel : m_selection) {
        if (!sel)
            continue;
        const QRectF pr = paperRectOf(sel);
        const QRect r(toWidget(pr.topLeft()), toWidget(pr.bottomRight()));
        p.setPen(QPen(QColor(0x20, 0x60, 0xD0), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.setBrush(QColor(0x20, 0x60, 0xD0));
        const QPoint pts[8] = {
            r.topLeft(),     QPoint(r.center().x(), r.top()),    r.topRight(),   QPoint(r.right(), r.center().y()),
            r.bottomRight(), QPoint(r.center().x(), r.bottom()), r.bottomLeft(), QPoint(r.left(), r.center().y())};
        // A band shows the bottom handle alone, the same one that handleAt() accepts for bands.
        for (int i = 0; i < 8; ++i)
            if (!qobject_cast<TfrxBand *>(sel.data()) || i == 5)
                p.drawRect(QRect(pts[i] - QPoint(kHandle, kHandle), QSize(2 * kHandle, 2 * kHandle)));
        p.setBrush(Qt::NoBrush);
    }
    if (m_drag == Drag::Rubber || m_drag == Drag::Insert) {
        p.setPen(QPen(QColor(0x20, 0x60, 0xD0), 1, Qt::DotLine));
        p.setBrush(QColor(0x20, 0x60, 0xD0, 30));
        // m_rubber runs from the press point to the mouse and may point up or left, hence
        // normalized().
        p.drawRect(m_rubber.normalized());
    }
    paintRulers(p);
}

void PageView::paintRulers(QPainter &p)
{
    // The rulers stay at the edges of the part of the page in sight, however it is scrolled.
    const QRect seen = visibleRegion().boundingRect().isEmpty() ? rect() : visibleRegion().boundingRect();
    const int x0 = seen.left(), y0 = seen.top();
    const QColor back(0xEE, 0xEE, 0xEE);
    p.fillRect(QRect(seen.left(), y0, seen.width(), kRuler), back);
    p.fillRect(QRect(x0, seen.top(), kRuler, seen.height()), back);
    p.setPen(QColor(0x60, 0x60, 0x60));
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    // Starts out with the centimetre values: a labelled mark every 10 mm, ten divisions, labels
    // counting by 1. Other units change what differs; millimetres use the same marks and merely
    // multiply the label by 10.
    double major = 10 * kUnitsPerMm; // a labelled mark
    int minorPerMajor = 10;
    double labelPer = 1;
    switch (m_unit) {
    case RulerUnit::Centimetre: break;
    case RulerUnit::Millimetre: labelPer = 10; break;
    case RulerUnit::Inch:
        major = 96;
        minorPerMajor = 8;
        break;
    case RulerUnit::Pixel:
        major = 100;
        minorPerMajor = 10;
        labelPer = 100;
        break;
    }
    // Labels closer than 30 pixels would run into each other, so the marks are spread to twice the
    // distance. Inches at zoom 0.25 are 24 pixels apart, so major becomes 192 units and the labels
    // read 2, 4, 6.
    if (major * scale() < 30) {
        major *= 2;
        labelPer *= 2;
    }
    const double minor = major / minorPerMajor;
    const double w = m_page ? m_page->paperWidth() * kUnitsPerMm : 0;
    const double h = m_page ? m_page->paperHeight() * kUnitsPerMm : 0;
    // Counts in whole steps and multiplies, so that errors do not add up along the ruler; the 0.01
    // lets the last mark at the paper's edge through despite rounding.
    for (int i = 0; i * minor <= w + 0.01; ++i) {
        const int x = toWidget({i * minor, 0}).x();
        const bool isMajor = i % minorPerMajor == 0;
        p.drawLine(x, y0 + kRuler - (isMajor ? 10 : 4), x, y0 + kRuler - 1);
        if (isMajor && i > 0)
            p.drawText(x + 2, y0 + 10, QString::number(i / minorPerMajor * labelPer));
    }
    for (int i = 0; i * minor <= h + 0.01; ++i) {
        const int y = toWidget({0, i * minor}).y();
        const bool isMajor = i % minorPerMajor == 0;
        p.drawLine(x0 + kRuler - (isMajor ? 10 : 4), y, x0 + kRuler - 1, y);
        if (isMajor && i > 0)
            p.drawText(x0 + 1, y - 2, QString::number(i / minorPerMajor * labelPer));
    }
    // Drawn last to cover marks and labels of either strip that run into the corner.
    p.fillRect(QRect(x0, y0, kRuler, kRuler), back);
}

void PageView::mousePressEvent(QMouseEvent *e)
{
    setFocus();
    if (e->button() != Qt::LeftButton || !m_page)
        return;
    // The press point is kept in both systems: pixels to tell a click from a drag, paper units to
    // measure the distance moved.
    m_pressAt = e->pos();
    m_pressPaper = toPaper(e->pos());
    m_changed = false;
    // The choices are tried in a fixed order: an active tool, then the handles, then the objects.
    // Handles have to come before objects because they lie on the edges, where a neighbouring view
    // might otherwise take the click.
    if (!m_tool.isEmpty()) {
        m_drag = Drag::Insert;
        m_rubber = QRect(e->pos(), QSize());
        update();
        return;
    }
    TfrxComponent *handled = nullptr;
    const int handle = handleAt(e->pos(), &handled);
    if (handle >= 0) {
        m_drag = Drag::Resize;
        m_handle = handle;
    } else {
        TfrxComponent *hit = objectAt(m_pressPaper);
        if (!hit)
            hit = bandTitleAt(e->pos()); // a band moves by its title strip
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        if (!hit) {
            // With Shift the present selection stays, and the rectangle adds to it.
            if (!shift)
                m_selection.clear();
            m_drag = Drag::Rubber;
            m_rubber = QRect(e->pos(), QSize());
            update();
            emit selectionChanged();
            return;
        }
        const bool selected = selection().contains(hit);
        // Shift toggles the object under the mouse. Without Shift, pressing on an object that is
        // already selected leaves the selection as it is, so a group can be dragged by any of its
        // members.
        if (shift) {
            if (selected)
                m_selection.removeIf([hit](const QPointer<TfrxComponent> &p) { return p == hit; });
            else
                m_selection << QPointer<TfrxComponent>(hit);
        } else if (!selected) {
            m_selection = {QPointer<TfrxComponent>(hit)};
        }
        // An object that Shift has just removed must not start a move of the remaining ones.
        m_drag = selection().contains(hit) ? Drag::Move : Drag::None;
        emit selectionChanged();
    }
    // Taken after the selection is settled. Moves are calculated from these first rectangles and
    // not from the last position, otherwise the snapping of each step would add up and small
    // movements would get lost.
    m_start.clear();
    for (TfrxComponent *o : selection())
        m_start << Start{o, QRectF(o->left(), o->top(), o->width(), o->height())};
    update();
}

void PageView::mouseMoveEvent(QMouseEvent *e)
{
    if (m_drag == Drag::None) {
        TfrxComponent *o = nullptr;
        const int h = handleAt(e->pos(), &o);
        static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        setCursor(h >= 0 ? shapes[h] : Qt::ArrowCursor);
        return;
    }
    if (m_drag == Drag::Rubber || m_drag == Drag::Insert) {
        m_rubber = QRect(m_pressAt, e->pos());
        update();
        return;
    }
    // Below three pixels it still counts as a click, so a slightly unsteady hand does not shift an
    // object.
    if (!m_changed && (e->pos() - m_pressAt).manhattanLength() < 3)
        return;
    if (!m_changed) {
        // Called once per drag and before the first object is altered, so that the owner can still
        // see the old state. m_changed makes sure that mouseReleaseEvent() calls endChange only
        // for a drag that got this far.
        if (beginChange)
            beginChange();
        m_changed = true;
    }
    const QPointF d = toPaper(e->pos()) - m_pressPaper;
    for (const Start &s : m_start) {
        if (!s.object)
            continue;
        QRectF r = s.rect;
        if (m_drag == Drag::Move) {
            // A band moves up and down only; its left edge is left as it was.
            if (qobject_cast<TfrxBand *>(s.object.data())) {
                r.moveTop(snap(s.rect.top() + d.y()));
            } else {
                r.moveLeft(snap(s.rect.left() + d.x()));
                r.moveTop(snap(s.rect.top() + d.y()));
            }
        } else {
            // A corner handle appears in one horizontal and one vertical test: handle 4 moves the
            // right and the bottom edge, handle 5 the bottom alone. The edge itself is snapped,
            // not the size.
            const int h = m_handle;
            if (h == 0 || h == 6 || h == 7)
                r.setLeft(snap(s.rect.left() + d.x()));
            if (h == 2 || h == 3 || h == 4)
                r.setRight(snap(s.rect.right() + d.x()));
            if (h == 0 || h == 1 || h == 2)
                r.setTop(snap(s.rect.top() + d.y()));
            if (h == 4 || h == 5 || h == 6)
                r.setBottom(snap(s.rect.bottom() + d.y()));
            // An edge dragged past the opposite one stops at size 0 instead of turning the object
            // inside out.
            if (r.width() < 0)
                r.setWidth(0);
            if (r.height() < 0)
                r.setHeight(0);
        }
        s.object->setLeft(r.left());
        s.object->setTop(r.top());
        s.object->setWidth(r.width());
        s.object->setHeight(r.height());
    }
    refresh();
}

void PageView::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_drag == Drag::Insert) {
        m_drag = Drag::None;
        update();
        TfrxBand *band = bandAt(m_pressPaper);
        // Pressed outside any band nothing is inserted, and the tool stays chosen for another try.
        if (!band || !insertObject)
            return;
        // Positions handed to insertObject are relative to the band, so its corner on the paper is
        // subtracted.
        const QRectF br = paperRectOf(band);
        const QPointF from = m_pressPaper - br.topLeft(), to = toPaper(e->pos()) - br.topLeft();
        QRectF r;
        if ((e->pos() - m_pressAt).manhattanLength() < 4) {
            r = QRectF(QPointF(snap(from.x()), snap(from.y())), QSizeF()); // a click: the default size
        } else {
            // The corners are put in order and snapped one by one. With a step of 4, dragging from
            // (10, 10) to (3, 30) gives left 4, top 12, right 12, bottom 32.
            r = QRectF(QPointF(snap(std::min(from.x(), to.x())), snap(std::min(from.y(), to.y()))),
                       QPointF(snap(std::max(from.x(), to.x())), snap(std::max(from.y(), to.y()))));
            // Snapping can bring both edges onto the same grid line; such a side then gets one
            // grid step.
            if (r.isEmpty())
                r.setSize(QSizeF(std::max(r.width(), gridStep()), std::max(r.height(), gridStep())));
            r.setSize(QSizeF(tidy(r.width()), tidy(r.height()))); // five decimals, as the files keep them
        }
        // Copied because setTool() clears m_tool; the arrow is active again by the time the
        // callback runs.
        const QString cls = m_tool;
        setTool(QString());
        insertObject(cls, band, r);
        return;
    }
    if (m_drag == Drag::Rubber) {
        const QRectF area(toPaper(m_rubber.normalized().topLeft()), toPaper(m_rubber.normalized().bottomRight()));
        // A click, not a drag, in a band's empty space selects the band.
        if ((e->pos() - m_pressAt).manhattanLength() < 4) {
            if (TfrxBand *band = bandAt(m_pressPaper); band && !selection().contains(band))
                m_selection << QPointer<TfrxComponent>(band);
        } else {
            // Touching the rectangle is enough, a view need not lie inside it. Bands are left out,
            // or nearly every drag would pick one up.
            for (const DesignBox &b : m_boxes)
                if (!qobject_cast<TfrxBand *>(b.object) && area.intersects(b.rect.normalized()) &&
                    !selection().contains(b.object))
                    m_selection << QPointer<TfrxComponent>(b.object);
        }
        m_drag = Drag::None;
        update();
        emit selectionChanged();
        return;
    }
    if (m_changed && m_drag == Drag::Move) {
        // A view dropped into another band moves into it.
        for (TfrxComponent *o : selection()) {
            if (qobject_cast<TfrxBand *>(o) || !qobject_cast<TfrxBand *>(o->parentObject()))
                continue;
            // Read before the parent changes, since the position on the paper depends on the
            // parent. The new left and top are then measured from the target band, so the view
            // stays where it was dropped: 130 on the paper in a band starting at 100 becomes 30.
            const QRectF r = paperRectOf(o);
            TfrxBand *target = bandAt(r.center());
            // The band under the view's centre decides, and it may refuse the object through
            // acceptsChild().
            if (target && target != o->parentObject() && target->acceptsChild(o)) {
                const QRectF tr = paperRectOf(target);
                o->setParentObject(target);
                o->setLeft(tidy(r.left() - tr.left()));
                o->setTop(tidy(r.top() - tr.top()));
            }
        }
        refresh();
    }
    // Comes after the change of parent, so that this belongs to the same step as the move.
    if (m_changed && endChange)
        endChange(m_drag == Drag::Move ? QStringLiteral("移动") : QStringLiteral("改变大小"));
    m_drag = Drag::None;
    m_changed = false;
    update();
}

void PageView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_page)
        return;
    // A view, else the band (its strip or its empty space), else the page.
    const QPointF at = toPaper(e->pos());
    TfrxComponent *hit = objectAt(at);
    if (!hit)
        hit = bandTitleAt(e->pos());
    if (!hit)
        hit = bandAt(at);
    // Emits the page when neither a view nor a band was hit, so a double-click with the left
    // button always names an object.
    emit objectActivated(hit ? hit : m_page.data());
}

void PageView::moveSelection(double dx, double dy)
{
    // Adds the offset without snapping to the grid. The caller has to bracket the call with
    // beginChange and endChange and to call refresh().
    for (TfrxComponent *o : selection()) {
        if (!qobject_cast<TfrxBand *>(o))
            o->setLeft(tidy(o->left() + dx));
        o->setTop(tidy(o->top() + dy));
    }
}

void PageView::resizeSelection(double dw, double dh)
{
    for (TfrxComponent *o : selection()) {
        // Sizes end at 0; for bands the width is left alone, as with dragging.
        if (!qobject_cast<TfrxBand *>(o))
            o->setWidth(std::max(0.0, tidy(o->width() + dw)));
        o->setHeight(std::max(0.0, tidy(o->height() + dh)));
    }
}

void PageView::keyPressEvent(QKeyEvent *e)
{
    int dx = 0, dy = 0;
    switch (e->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Escape:
        if (!m_tool.isEmpty()) {
            setTool(QString());
            // Also gives up a rectangle that is being drawn, so releasing the button afterwards
            // inserts nothing.
            if (m_drag == Drag::Insert)
                m_drag = Drag::None;
            update();
            return;
        }
        QWidget::keyPressEvent(e);
        return;
    default: QWidget::keyPressEvent(e); return;
    }
    if (selection().isEmpty())
        return;
    // One pixel, or one grid step with Ctrl; Shift changes the size instead.
    const double step = e->modifiers() & Qt::ControlModifier ? gridStep() : 1;
    // Each key press is a change of its own with its own begin and end. refresh() sits between
    // them, so the layout is up to date when endChange runs.
    if (beginChange)
        beginChange();
    if (e->modifiers() & Qt::ShiftModifier)
        resizeSelection(dx * step, dy * step);
    else
        moveSelection(dx * step, dy * step);
    refresh();
    if (endChange)
        endChange(e->modifiers() & Qt::ShiftModifier ? QStringLiteral("改变大小") : QStringLiteral("移动"));
}

void PageView::wheelEvent(QWheelEvent *e)
{
    if (e->modifiers() & Qt::ControlModifier) {
        // The factors are reciprocal: one notch up and one down lead from 1 to 1.25 and back to 1.
        setZoom(m_zoom * (e->angleDelta().y() > 0 ? 1.25 : 0.8));
        e->accept();
        return;
    }
    QWidget::wheelEvent(e);
}

void PageView::dragEnterEvent(QDragEnterEvent *e)
{
    // Other data is not accepted on entry, and Qt then sends no move or drop events for it.
    if (e->mimeData()->hasFormat(QLatin1String(kFieldMime)))
        e->acceptProposedAction();
}

void PageView::dragMoveEvent(QDragMoveEvent *e)
{
    // Checked at each movement, so the cursor shows that a drop works only over a band.
    if (e->mimeData()->hasFormat(QLatin1String(kFieldMime)) && bandAt(toPaper(e->position().toPoint())))
        e->acceptProposedAction();
    else
        e->ignore();
}

void PageView::dropEvent(QDropEvent *e)
{
    const QPointF at = toPaper(e->position().toPoint());
    TfrxBand *band = bandAt(at);
    if (!band || !dropExpression)
        return;
    // The data is text with up to two lines. value() returns an empty string for a line that is
    // not there, so a single line is enough.
    const QStringList parts = QString::fromUtf8(e->mimeData()->data(QLatin1String(kFieldMime))).split(u'\n');
    const QRectF br = paperRectOf(band);
    dropExpression(band, QPointF(snap(at.x() - br.left()), snap(at.y() - br.top())), parts.value(0), parts.value(1));
    e->acceptProposedAction();
}

} // namespace mzsf::designer
