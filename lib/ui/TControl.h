#pragma once

#include "component/Persistent.h"
#include "component/TComponent.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace mzsf {

// A colour as definitions store it (0x00BBGGRR, or a system colour 0x80000000 | index) in
// the palette's terms; system colours come from the given palette.
QColor colorToQColor(TColor color, const QPalette &palette);
QColor colorToQColor(TColor color);
// The palette role that stands for a system colour index; QPalette::NoRole when unknown.
QPalette::ColorRole systemColorRole(int index);

// A font description in the toolkit's terms: the faces ui::windowFontFamilies() picks for its
// name; heights in pixels are kept as pixel sizes.
QFont fontToQFont(const TFont &font);

// value * multiplier / divider to the nearest integer, halves away from zero.
int mulDiv(int value, int multiplier, int divider);

// A visual component: a widget with a place on its parent, tab order and font. The
// subclass creates the widget and hands it over with setWidget.
class TControl : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(mzsf::TFont *Font READ font)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)

public:
    explicit TControl(TComponent *owner = nullptr);
    // Destroys the widget (unless its parent already did).
    ~TControl() override;

    QWidget *widget() const { return m_widget; }
    // Where child controls are placed; the widget itself unless overridden.
    virtual QWidget *clientWidget() const { return m_widget; }

    TControl *parentControl() const { return m_parent; }
    // Places the control on a parent control (null removes it).
    void setParentControl(TControl *parent);
    const QList<TControl *> &controls() const { return m_controls; }

    int left() const { return m_left; }
    int top() const { return m_top; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setLeft(int v) { setBounds(v, m_top, m_width, m_height); }
    void setTop(int v) { setBounds(m_left, v, m_width, m_height); }
    void setWidth(int v) { setBounds(m_left, m_top, v, m_height); }
    void setHeight(int v) { setBounds(m_left, m_top, m_width, v); }
    virtual void setBounds(int left, int top, int width, int height);

    int tabOrder() const { return m_tabOrder; }
    void setTabOrder(int v);
    bool tabStop() const { return m_tabStop; }
    void setTabStop(bool v);
    bool visible() const { return m_visible; }
    void setVisible(bool v);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool v);

    TFont *font() const { return m_font; }
    bool parentFont() const { return m_parentFont; }
    void setParentFont(bool v);
    TColor color() const { return m_color; }
    void setColor(TColor v);
    bool parentColor() const { return m_parentColor; }
    void setParentColor(bool v);

    QString caption() const { return m_caption; }
    void setCaption(const QString &text);

    // Child controls in tab order (TabOrder, then creation order).
    QList<TControl *> tabList() const;
    // Tells the toolkit the tab order of the child controls, recursively.
    void applyTabOrder();
    // The first control in tab order that can take the focus, searching children too.
    TControl *firstTabStop() const;

    // Multiplies the four edges by multiplier / divider, each to the nearest integer, and
    // scales the child controls the same way.
    virtual void changeScale(int multiplier, int divider);
    // Scales the heights of the fonts the control keeps of its own (not the parent's).
    virtual void scaleFonts(int multiplier, int divider);

protected:
    // Takes ownership of the widget and applies the current settings to it.
    void setWidget(QWidget *widget);
    // Pushes the geometry to the widget; forms place their frame instead.
    virtual void applyBounds();
    virtual void applyVisible();
    virtual void applyFont();
    virtual void applyColor();
    virtual void captionChanged() {}
    // Destroys the child controls, last placed first.
    void destroyControls();
    // Takes the geometry the toolkit reports without pushing it back.
    void updateBounds(int left, int top, int width, int height);
    // A child control moved or changed its size.
    virtual void childBoundsChanged(TControl *child) {}

private:
    void parentFontChanged();
    void parentColorChanged();
    void fontEdited();

    QPointer<QWidget> m_widget;
    TControl *m_parent = nullptr;
    QList<TControl *> m_controls;
    TFont *m_font;
    QString m_caption;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    int m_tabOrder = -1;
    TColor m_color = clBtnFace;
    bool m_tabStop = true;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_parentFont = true;
    bool m_parentColor = true;
    bool m_takingParentFont = false;
};

} // namespace mzsf
