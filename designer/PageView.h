#pragma once

// One report page being designed: the paper at its size with the bands in their designed
// order, every object drawn by the preview's page painter, and the mouse and keyboard
// editing of the objects on it.

#include "reporting/DesignPage.h"
#include "reporting/ReportObjects.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mzsf::reporting {
class TfrxReport;
class TfrxReportPage;
class TfrxComponent;
class TfrxBand;
} // namespace mzsf::reporting

namespace mzsf::designer {

enum class RulerUnit { Centimetre, Millimetre, Inch, Pixel };

class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget *parent = nullptr);

    void setPage(reporting::TfrxReportPage *page);
    reporting::TfrxReportPage *page() const { return m_page; }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom); // 0.25 to 4
    // The zoom at which the paper's width (or the whole paper) fits a viewport of that size.
    double fittingZoom(const QSize &viewport, bool wholePage) const;

    RulerUnit unit() const { return m_unit; }
    void setUnit(RulerUnit unit);
    // One grid step in report units for the unit in use.
    double gridStep() const;
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool on) { m_snap = on; }
    bool showGrid() const { return m_grid; }
    void setShowGrid(bool on);

    QList<reporting::TfrxComponent *> selection() const;
    void setSelection(const QList<reporting::TfrxComponent *> &objects);

    // Calls around every change made with the mouse or the keys: begin before the first
    // change, end after the last one, with a text naming it for the undo list.
    std::function<void()> beginChange;
    std::function<void(const QString &what)> endChange;
    // A drop of a field or an expression (text) onto a band, at a point in report units
    // relative to the band.
    std::function<void(reporting::TfrxBand *band, const QPointF &at, const QString &expression, const QString &title)>
        dropExpression;

    // An insertion tool: the class the next drag (or click, at its default size) places in a
    // band; empty for selecting. Esc or one insertion leaves it.
    QString tool() const { return m_tool; }
    void setTool(const QString &className);
    std::function<void(const QString &className, reporting::TfrxBand *band, const QRectF &rect)> insertObject;

    // The band under a point in report units from the paper's corner.
    reporting::TfrxBand *bandAt(const QPointF &paperPoint) const;
    QPointF toPaper(const QPoint &widgetPoint) const;
    QPoint toWidget(const QPointF &paperPoint) const;

    QSize sizeHint() const override;

    // Views placed where no band prints them (below or beside their band), by name.
    QStringList outsideBands() const;

public slots:
    void refresh(); // the page changed: lay it out and paint it again

signals:
    void selectionChanged();
    void laidOut();                                         // after every refresh
    void objectActivated(reporting::TfrxComponent *object); // a double-click on it
    void toolChanged(const QString &className);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void dragEnterEvent(QDragEnterEvent *) override;
    void dragMoveEvent(QDragMoveEvent *) override;
    void dropEvent(QDropEvent *) override;

private:
    enum class Drag { None, Move, Resize, Rubber, Insert };
    // The band whose title strip lies under a widget point.
    reporting::TfrxBand *bandTitleAt(const QPoint &widgetPoint) const;
    QRect titleStrip(const reporting::DesignBox &band) const;
    // Handles: 0..7 clockwise from the top-left corner.
    int handleAt(const QPoint &p, reporting::TfrxComponent **object) const;
    reporting::TfrxComponent *objectAt(const QPointF &paperPoint) const;
    QRectF paperRectOf(const reporting::TfrxComponent *object) const;
    double scale() const; // widget pixels per report unit
    double snap(double v) const;
    void paintRulers(QPainter &p);
    void moveSelection(double dx, double dy);
    void resizeSelection(double dw, double dh);

    QPointer<reporting::TfrxReportPage> m_page;
    reporting::PreparedReport m_design;
    std::vector<reporting::DesignBox> m_boxes;
    QList<QPointer<reporting::TfrxComponent>> m_outside;
    QList<QPointer<reporting::TfrxComponent>> m_selection;
    double m_zoom = 1;
    RulerUnit m_unit = RulerUnit::Centimetre;
    bool m_snap = true;
    bool m_grid = true;
    QString m_tool;

    Drag m_drag = Drag::None;
    int m_handle = -1;
    QPoint m_pressAt;
    QPointF m_pressPaper;
    QRect m_rubber;
    struct Start {
        QPointer<reporting::TfrxComponent> object;
        QRectF rect; // Left, Top, Width, Height as designed
    };
    QList<Start> m_start;
    bool m_changed = false;
};

} // namespace mzsf::designer
