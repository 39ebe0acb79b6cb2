#pragma once

// The scrolling column of pages. Only the pages in view are painted, so opening and paging do
// not depend on the report's length. Pages painted lately are kept as images at the current
// zoom, within a fixed budget, so going back and scrolling copy them instead of painting again.
//
// Positions are kept in floating point: a long report at a high zoom is far taller than an
// int can count. Qt's scroll bar, which counts in int, gets a scaled copy of the position.

#include "reporting/PreparedReport.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QVector>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace mzsf::preview {

class PictureCache;

class PreviewView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PreviewView(QWidget *parent = nullptr);

    // The pages shown; the view does not own them. Call after the pages changed.
    void setReport(const reporting::PreparedReport *report);
    void reportChanged();
    const reporting::PreparedReport *report() const { return m_report; }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    // Zoom that fits the current page whole, or its width, into the view.
    double wholePageZoom() const;
    double pageWidthZoom() const;

    int pageCount() const;
    // The page the user is on (0-based); -1 with no pages. Going to a page, a match or an
    // entry makes that page current; scrolling freely makes it the page that holds the line a
    // third of the way down the view.
    int currentPage() const;
    void setCurrentPage(int page);
    // Scrolls, if need be, so that a point of a page (report units) is in view; the page
    // becomes current.
    void showPagePoint(int page, double y);
    // Scrolls so that a point of a page is at the top of the view; the page becomes current.
    void scrollToPagePoint(int page, double y);
    // Content position of the view's top edge, in device-independent pixels.
    double contentY() const { return m_y; }

    // Fit the widest page into the view's width whenever it is resized (the thumbnails).
    void setFitWidth(bool fit);
    // A page drawn with a frame (the page the main view shows, in the thumbnails); -1 none.
    void setMarkedPage(int page);
    int markedPage() const { return m_markedPage; }

    void setHighlight(int page, int object);
    int highlightPage() const { return m_hlPage; }
    int highlightObject() const { return m_hlObject; }
    // Page and object under a viewport position; object -1 for the paper around boxes.
    std::pair<int, int> hitTest(const QPoint &pos) const;

    // Pages drawn in view since the last reset, and of them those painted afresh rather than
    // copied from a kept image: tests and benchmarks watch the lazy painting.
    qint64 pagesPainted() const { return m_pagesPainted; }
    qint64 pagesRendered() const { return m_pagesRendered; }
    void resetPaintCount() { m_pagesPainted = m_pagesRendered = 0; }
    // A page's content changed (an edit): its kept image is dropped.
    void pageChanged(int page);
    // Bytes of page images kept.
    qint64 keptPageBytes() const { return m_keptBytes; }

    // Decoded pictures of the report shown; views of the same report may share them.
    std::shared_ptr<PictureCache> pictureCache() const { return m_pictures; }
    void setPictureCache(std::shared_ptr<PictureCache> cache);

    // Page rectangle in viewport coordinates.
    QRectF pageRect(int page) const;

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);
    void pagePainted(int page);
    void pageClicked(int page, int object);
    void pageDoubleClicked(int page, int object);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    double scale() const; // device-independent pixels per report unit
    void relayout();
    void updateScrollBars();
    int pageAtY(double y) const;
    double pageTop(int page) const; // content y of a page's top edge
    double maxY() const;
    void scrollToY(double y, int current);
    void syncScrollBar();
    double originY() const { return std::floor(m_y); }
    void moveContentTo(double y);
    QImage pageImage(int page, const QRectF &rect);
    void dropKeptPages();
    int pageAtReadingLine() const;
    void emitCurrentIfChanged();

    const reporting::PreparedReport *m_report = nullptr;
    double m_zoom = 1.0;
    QVector<double> m_tops;    // page tops in unscaled units, with gaps
    QVector<double> m_heights; // page heights in units
    double m_totalHeight = 0;
    double m_maxWidth = 0;
    double m_y = 0;       // content y of the view's top edge
    double m_barUnit = 1; // content pixels per step of the vertical scroll bar
    bool m_settingBar = false;
    int m_current = -1;
    int m_lastCurrent = -1;
    int m_hlPage = -1, m_hlObject = -1;
    int m_markedPage = -1;
    bool m_fitWidth = false;
    qint64 m_pagesPainted = 0;
    qint64 m_pagesRendered = 0;
    struct KeptPage {
        int page;
        double scale;
        int highlight;
        QImage image;
        std::uint64_t used;
    };
    QVector<KeptPage> m_kept;
    qint64 m_keptBytes = 0;
    std::uint64_t m_keptClock = 0;
    qreal m_keptRatio = 0; // the screen the kept images are for
    QSize m_keptDpi;
    std::array<int, 8> m_seen{-1, -1, -1, -1, -1, -1, -1, -1}; // pages painted lately, not kept
    int m_seenNext = 0;
    std::shared_ptr<PictureCache> m_pictures;
};

} // namespace mzsf::preview
