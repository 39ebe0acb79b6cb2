#include "preview/PreviewView.h"

#include "pagepaint/PagePainter.h"
#include "pagepaint/PictureCache.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {
constexpr double kGap = 10; // screen pixels between pages, and around them
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;
// The scroll bar's largest range; longer content moves more than a pixel per step.
constexpr double kBarMax = double(1 << 30);
// Page images kept: a fixed budget, so memory stays flat however far the user pages; a page
// too large for it at this zoom is painted straight into the view.
constexpr qint64 kKeptBudget = qint64(64) << 20;
constexpr qint64 kKeptPageMax = qint64(16) << 20;
} // namespace

PreviewView::PreviewView(QWidget *parent) : QAbstractScrollArea(parent), m_pictures(std::make_shared<PictureCache>())
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Dark, QColor(0x8a, 0x90, 0x96));
    viewport()->setPalette(pal);
}

void PreviewView::setReport(const PreparedReport *report)
{
    m_report = report;
    // Another report, or other pages in the same one: their pictures are decoded afresh.
    m_pictures->clear();
    dropKeptPages();
    m_hlPage = m_hlObject = -1;
    reportChanged();
}

void PreviewView::setPictureCache(std::shared_ptr<PictureCache> cache)
{
    if (cache)
        m_pictures = std::move(cache);
    viewport()->update();
}

void PreviewView::reportChanged()
{
    dropKeptPages();
    relayout();
    if (m_fitWidth)
        setZoom(pageWidthZoom());
    m_lastCurrent = -1;
    scrollToY(0, pageCount() > 0 ? 0 : -1);
    viewport()->update();
}

int PreviewView::pageCount() const
{
    return m_report ? m_report->count() : 0;
}

double PreviewView::scale() const
{
    return m_zoom * logicalDpiX() / 96.0;
}

void PreviewView::relayout()
{
    const int n = pageCount();
    m_tops.resize(n);
    m_heights.resize(n);
    m_maxWidth = 0;
    // Tops are kept in units at zoom 1 plus gaps counted separately, so zooming needs no
    // pass over the pages.
    double y = 0;
    for (int i = 0; i < n; ++i) {
        const PPage &p = m_report->page(i);
        m_tops[i] = y;
        m_heights[i] = p.heightUnits();
        y += p.heightUnits();
        m_maxWidth = std::max(m_maxWidth, p.widthUnits());
    }
    m_totalHeight = y;
    updateScrollBars();
}

double PreviewView::maxY() const
{
    const double contentH = m_totalHeight * scale() + kGap * (pageCount() + 1);
    return std::max(0.0, contentH - viewport()->height());
}

double PreviewView::pageTop(int page) const
{
    return m_tops[page] * scale() + kGap * (page + 1);
}

void PreviewView::updateScrollBars()
{
    const double contentW = m_maxWidth * scale() + 2 * kGap;
    const QSize vp = viewport()->size();
    const double max = maxY();
    m_barUnit = std::max(1.0, max / kBarMax);
    m_settingBar = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::ceil(max / m_barUnit)));
    bar->setPageStep(std::max(1, int(vp.height() / m_barUnit)));
    bar->setSingleStep(std::max(1, int(40 / m_barUnit)));
    m_settingBar = false;
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentW - vp.width()))));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setSingleStep(40);
    m_y = std::clamp(m_y, 0.0, max);
    syncScrollBar();
}

void PreviewView::syncScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    m_settingBar = true;
    bar->setValue(m_y >= maxY() ? bar->maximum() : int(std::llround(m_y / m_barUnit)));
    m_settingBar = false;
}

void PreviewView::scrollToY(double y, int current)
{
    if (!std::isfinite(y))
        return;
    moveContentTo(std::clamp(y, 0.0, maxY()));
    syncScrollBar();
    const int n = pageCount();
    m_current = n == 0 ? -1 : current >= 0 ? std::min(current, n - 1) : pageAtReadingLine();
    emitCurrentIfChanged();
}

void PreviewView::moveContentTo(double y)
{
    // A short move shifts what is shown and paints only the strip that came into view.
    const double dy = originY() - std::floor(y);
    m_y = y;
    if (dy == 0)
        return;
    if (std::abs(dy) < viewport()->height())
        viewport()->scroll(0, int(dy));
    else
        viewport()->update();
}

QRectF PreviewView::pageRect(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    const double s = scale();
    const PPage &p = m_report->page(page);
    const double w = p.widthUnits() * s;
    const double contentW = std::max<double>(m_maxWidth * s + 2 * kGap, viewport()->width());
    // Whole pixels, so a kept image of the page lands where it would have been painted.
    const double x = std::round((contentW - w) / 2) - horizontalScrollBar()->value();
    const double y = std::round(pageTop(page) - originY());
    return QRectF(x, y, w, m_heights[page] * s);
}

int PreviewView::pageAtY(double contentY) const
{
    const int n = pageCount();
    if (n == 0)
        return -1;
    const double s = scale();
    // First page whose bottom (with its gap) is below contentY.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const double bottom = (m_tops[mid] + m_heights[mid]) * s + kGap * (mid + 1);
        if (bottom < contentY)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int PreviewView::pageAtReadingLine() const
{
    return pageAtY(m_y + viewport()->height() / 3.0);
}

int PreviewView::currentPage() const
{
    const int n = pageCount();
    if (n == 0)
        return -1;
    return m_current >= 0 && m_current < n ? m_current : pageAtReadingLine();
}

void PreviewView::setCurrentPage(int page)
{
    const int n = pageCount();
    if (n == 0)
        return;
    page = std::clamp(page, 0, n - 1);
    scrollToY(pageTop(page) - kGap / 2, page);
}

void PreviewView::showPagePoint(int page, double y)
{
    if (page < 0 || page >= pageCount() || !std::isfinite(y))
        return;
    const double contentY = pageTop(page) + y * scale();
    const double h = viewport()->height();
    scrollToY(contentY < m_y + 20 || contentY > m_y + h - 40 ? contentY - h / 3.0 : m_y, page);
}

void PreviewView::scrollToPagePoint(int page, double y)
{
    if (page < 0 || page >= pageCount() || !std::isfinite(y))
        return;
    scrollToY(pageTop(page) + std::max(0.0, y) * scale() - kGap / 2, page);
}

void PreviewView::setZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    // Keep the current page where it is in the view.
    const int page = currentPage();
    const double offsetInPage = page >= 0 ? (m_y - pageTop(page)) / scale() : 0;
    m_zoom = zoom;
    dropKeptPages();
    updateScrollBars();
    if (page >= 0)
        scrollToY(pageTop(page) + offsetInPage * scale(), page);
    viewport()->update();
    emit zoomChanged(m_zoom);
    emitCurrentIfChanged();
}

void PreviewView::zoomIn()
{
    setZoom(m_zoom * 1.25);
}

void PreviewView::zoomOut()
{
    setZoom(m_zoom / 1.25);
}

double PreviewView::wholePageZoom() const
{
    const int page = std::max(0, currentPage());
    if (pageCount() == 0)
        return m_zoom;
    const PPage &p = m_report->page(page);
    const double dpi = logicalDpiX() / 96.0;
    const double zw = (viewport()->width() - 2 * kGap) / (p.widthUnits() * dpi);
    const double zh = (viewport()->height() - 2 * kGap) / (p.heightUnits() * dpi);
    return std::clamp(std::min(zw, zh), kMinZoom, kMaxZoom);
}

double PreviewView::pageWidthZoom() const
{
    if (pageCount() == 0)
        return m_zoom;
    const double dpi = logicalDpiX() / 96.0;
    // Leave room for the vertical scroll bar, which the wider page will need.
    const double avail = viewport()->width() - 2 * kGap -
                         (verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width());
    return std::clamp(avail / (m_maxWidth * dpi), kMinZoom, kMaxZoom);
}

void PreviewView::setFitWidth(bool fit)
{
    m_fitWidth = fit;
    setHorizontalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (fit)
        setZoom(pageWidthZoom());
}

void PreviewView::setMarkedPage(int page)
{
    if (page == m_markedPage)
        return;
    m_markedPage = page;
    // A hidden view follows when it is shown; scrolling it unseen costs paging time.
    if (isVisible() && page >= 0 && page < pageCount()) {
        // Keep the marked page in view.
        const QRectF r = pageRect(page);
        if (r.top() < 0 || r.bottom() > viewport()->height())
            setCurrentPage(page);
    }
    viewport()->update();
}

void PreviewView::setHighlight(int page, int object)
{
    pageChanged(m_hlPage);
    pageChanged(page);
    m_hlPage = page;
    m_hlObject = object;
    viewport()->update();
}

std::pair<int, int> PreviewView::hitTest(const QPoint &pos) const
{
    const int n = pageCount();
    if (n == 0)
        return {-1, -1};
    const int page = pageAtY(originY() + pos.y());
    const QRectF r = pageRect(page);
    if (!r.contains(pos))
        return {-1, -1};
    const double s = scale();
    const QPointF u((pos.x() - r.left()) / s, (pos.y() - r.top()) / s);
    const PPage &p = m_report->page(page);
    // Topmost text box first: later objects are painted over earlier ones.
    for (int i = int(p.objects.size()) - 1; i >= 0; --i) {
        const PObject &o = p.objects[i];
        if (o.kind == PKind::Text && QRectF(o.left, o.top, o.width, o.height).contains(u))
            return {page, i};
    }
    return {page, -1};
}

void PreviewView::dropKeptPages()
{
    m_kept.clear();
    m_keptBytes = 0;
    m_seen.fill(-1);
}

void PreviewView::pageChanged(int page)
{
    for (qsizetype i = m_kept.size() - 1; i >= 0; --i)
        if (m_kept[i].page == page) {
            m_keptBytes -= m_kept[i].image.sizeInBytes();
            m_kept.removeAt(i);
        }
    viewport()->update();
}

QImage PreviewView::pageImage(int page, const QRectF &rect)
{
    const double s = scale();
    const int highlight = page == m_hlPage ? m_hlObject : -1;
    // Kept images are of the screen they were painted for: on a screen of another pixel ratio
    // or resolution (the window moved) they would show blurred or at the wrong size.
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize dpi(logicalDpiX(), logicalDpiY());
    if (dpr != m_keptRatio || dpi != m_keptDpi) {
        dropKeptPages();
        m_keptRatio = dpr;
        m_keptDpi = dpi;
    }
    for (KeptPage &k : m_kept)
        if (k.page == page && k.scale == s && k.highlight == highlight) {
            k.used = ++m_keptClock;
            return k.image;
        }
    // A page seen once (paging on) is painted straight into the view, which costs least; one
    // painted again (paging back, scrolling through it) is worth keeping.
    const auto seen = std::find(m_seen.begin(), m_seen.end(), page);
    if (seen == m_seen.end()) {
        m_seen[m_seenNext] = page;
        m_seenNext = (m_seenNext + 1) % int(m_seen.size());
        return {};
    }
    const QSize size(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
    if (qint64(size.width()) * size.height() * 4 > kKeptPageMax || size.isEmpty())
        return {};
    QImage image;
    while (!m_kept.isEmpty() && m_keptBytes + qint64(size.width()) * size.height() * 4 > kKeptBudget) {
        const auto oldest = std::min_element(m_kept.begin(), m_kept.end(),
                                             [](const KeptPage &a, const KeptPage &b) { return a.used < b.used; });
        m_keptBytes -= oldest->image.sizeInBytes();
        // The pages of a report are mostly of one size: the oldest page's memory is reused.
        if (oldest->image.size() == size)
            image = std::move(oldest->image);
        m_kept.erase(oldest);
    }
    if (image.isNull())
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // The view's resolution, so that fonts come out as they would painted on the screen.
    image.setDotsPerMeterX(qRound(dpi.width() / 0.0254));
    image.setDotsPerMeterY(qRound(dpi.height() / 0.0254));
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.scale(s, s);
        PaintOptions opt;
        opt.pictures = m_pictures.get();
        opt.highlightObject = highlight;
        opt.paper = false;
        paintPage(*m_report, m_report->page(page), p, opt);
    }
    ++m_pagesRendered;
    m_kept.append({page, s, highlight, image, ++m_keptClock});
    m_keptBytes += image.sizeInBytes();
    return image;
}

void PreviewView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int n = pageCount();
    if (n == 0)
        return;
    const double s = scale();
    const QRect dirty = event->rect();
    for (int i = pageAtY(originY() + dirty.top()); i >= 0 && i < n; ++i) {
        const QRectF r = pageRect(i);
        if (r.top() > dirty.bottom())
            break;
        // A soft shadow lifts the paper off the background: lines of fading grey right of and
        // below the paper (drawn as lines, not filled boxes, which cost more per page).
        for (int k = 1; k <= 4; ++k) {
            painter.setPen(QColor(0, 0, 0, 70 - 14 * k));
            const double x = std::round(r.right()) + k - 0.5, y = std::round(r.bottom()) + k - 0.5;
            painter.drawLine(QPointF(x, r.top() + k + 1), QPointF(x, y));
            painter.drawLine(QPointF(r.left() + k + 1, y), QPointF(x - 1, y));
        }
        const QImage image = pageImage(i, r);
        if (!image.isNull()) {
            painter.drawImage(r.topLeft(), image);
        } else {
            painter.save();
            painter.setClipRect(r);
            painter.translate(r.topLeft());
            // The painter's device is the screen at its own resolution; the scale is in
            // device-independent pixels, which QPainter maps to the screen itself.
            painter.scale(s, s);
            PaintOptions opt;
            opt.pictures = m_pictures.get();
            if (i == m_hlPage)
                opt.highlightObject = m_hlObject;
            paintPage(*m_report, m_report->page(i), painter, opt);
            painter.restore();
            ++m_pagesRendered;
        }
        painter.setPen(QColor(0x50, 0x55, 0x5a));
        painter.drawRect(r);
        if (i == m_markedPage) {
            QPen mark(QColor(0x1e, 0x7b, 0xd8), 3);
            mark.setJoinStyle(Qt::MiterJoin);
            painter.setPen(mark);
            painter.drawRect(r.adjusted(-2.5, -2.5, 2.5, 2.5));
        }
        ++m_pagesPainted;
        emit pagePainted(i);
    }
}

void PreviewView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (m_markedPage >= 0 && m_markedPage < pageCount()) {
        const QRectF r = pageRect(m_markedPage);
        if (r.top() < 0 || r.bottom() > viewport()->height())
            setCurrentPage(m_markedPage);
    }
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (m_fitWidth)
        setZoom(pageWidthZoom());
}

void PreviewView::scrollContentsBy(int, int dy)
{
    if (dy != 0 && !m_settingBar) {
        // The user moved the scroll bar: its value stands for a position of the content.
        const QScrollBar *bar = verticalScrollBar();
        moveContentTo(bar->value() >= bar->maximum() ? maxY() : std::min(maxY(), bar->value() * m_barUnit));
        m_current = pageCount() > 0 ? pageAtReadingLine() : -1;
    } else if (dy == 0) {
        viewport()->update();
    }
    emitCurrentIfChanged();
}

void PreviewView::emitCurrentIfChanged()
{
    const int c = currentPage();
    if (c != m_lastCurrent) {
        m_lastCurrent = c;
        emit currentPageChanged(c);
    }
}

void PreviewView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int dy = event->angleDelta().y();
        if (dy > 0)
            zoomIn();
        else if (dy < 0)
            zoomOut();
        event->accept();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const double dy =
        !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * 40;
    if (dy != 0 && !(event->modifiers() & Qt::AltModifier)) {
        scrollToY(m_y - dy, -1);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PreviewView::keyPressEvent(QKeyEvent *event)
{
    const int c = currentPage();
    switch (event->key()) {
    case Qt::Key_PageDown: setCurrentPage(c + 1); break;
    case Qt::Key_PageUp: setCurrentPage(c - 1); break;
    case Qt::Key_Home: setCurrentPage(0); break;
    case Qt::Key_End: setCurrentPage(pageCount() - 1); break;
    case Qt::Key_Down: scrollToY(m_y + 40, -1); break;
    case Qt::Key_Up: scrollToY(m_y - 40, -1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void PreviewView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const auto [page, object] = hitTest(event->position().toPoint());
        if (page >= 0)
            emit pageClicked(page, object);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const auto [page, object] = hitTest(event->position().toPoint());
        if (page >= 0)
            emit pageDoubleClicked(page, object);
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

} // namespace mzsf::preview
