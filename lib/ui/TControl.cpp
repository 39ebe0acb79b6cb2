/*
 * Keeps a control's bounds, font, colour, caption and tab settings in its own fields and copies
 * them to a Qt widget when there is one. Setters therefore work before setWidget, which applies
 * the stored state. setParentControl links controls into a tree: it puts the widget inside the
 * parent's client widget and subscribes to the parent's font, while colour is handed down by
 * direct calls. Setting a font or colour on the control itself ends its following of the parent.
 * Scaling and tab order walk the same tree.
 */
#include "TControl.h"

#include "WindowFonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mzsf {

// Maps a system colour index to a palette role. An index without a case, such as 25, gives NoRole,
// which colorToQColor turns into the window background.
QPalette::ColorRole systemColorRole(int index)
{
    switch (index) {
    case 1:  // desktop background
    case 4:  // menu
    case 15: // button face
    case 30: // menu bar
        return QPalette::Button;
    case 5: // window background
        return QPalette::Base;
    case 7: // menu text
    case 8: // window text
        return QPalette::Text;
    case 9:  // caption text
    case 14: // highlighted text
        return QPalette::HighlightedText;
    case 2:  // active caption
    case 13: // highlight
    case 27: // gradient of the active caption
    case 29: // menu highlight
        return QPalette::Highlight;
    case 3: // inactive caption
    case 28: return QPalette::Mid;
    case 0:  // scroll bar
    case 12: // application work space
    case 16: // button shadow
        return QPalette::Dark;
    case 6:  // window frame
    case 21: // dark 3D shadow
        return QPalette::Shadow;
    case 10: // active border
    case 11: // inactive border
    case 22: // 3D light
        return QPalette::Midlight;
    case 18: // button text
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 19: // inactive caption text
        return QPalette::WindowText;
    case 17: // grey text
        return QPalette::PlaceholderText;
    case 23: // tool tip text
        return QPalette::ToolTipText;
    case 24: // tool tip background
        return QPalette::ToolTipBase;
    case 26: // hot-tracked item
        return QPalette::Link;
    default: return QPalette::NoRole;
    }
}

QColor colorToQColor(TColor color, const QPalette &palette)
{
    const auto c = quint32(color);
    // The top bit marks a system colour and the low byte is its index: 0x80000005 is index 5 and
    // gives the active Base colour.
    if (c & 0x80000000u) {
        QPalette::ColorRole role = systemColorRole(int(c & 0xFF));
        if (role == QPalette::NoRole)
            return palette.color(QPalette::Window);
        // PlaceholderText only stands for grey text here; the colour returned is that of disabled
        // text.
        if (role == QPalette::PlaceholderText)
            return palette.color(QPalette::Disabled, QPalette::Text);
        return palette.color(QPalette::Active, role);
    }
    // The invalid colour tells applyFont and applyColor to leave the widget's palette as it is.
    if (color == clNone || color == clDefault)
        return {};
    // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor colorToQColor(TColor color)
{
    return colorToQColor(color, QApplication::palette());
}

QFont fontToQFont(const TFont &font)
{
    QFont f;
    f.setFamilies(ui::windowFontFamilies(font.name()));
    f.setStyleHint(QFont::SansSerif);
    int h = font.height();
    // Sizes are in points, 72 to the inch: size 9 at 96 pixels per inch gives -12, an em of 12
    // pixels.
    if (h == 0)
        h = -qRound(font.size() * font.pixelsPerInch() / 72.0);
    if (h < 0) {
        // Character height without internal leading: the em size.
        f.setPixelSize(std::max(1, -h));
    } else {
        // Cell height including internal leading: shrink the em size to fit it.
        f.setPixelSize(h);
        QFontMetrics fm(f);
        int cell = fm.ascent() + fm.descent();
        // With h = 16 and a measured cell of 20, the em becomes 16 * 16 / 20 = 12.8, rounded to 13
        // pixels.
        if (cell > 0 && cell != h)
            f.setPixelSize(std::max(1, int(std::lround(double(h) * h / cell))));
    }
    const auto st = font.style();
    f.setBold(st.testFlag(TFont::fsBold));
    f.setItalic(st.testFlag(TFont::fsItalic));
    f.setUnderline(st.testFlag(TFont::fsUnderline));
    f.setStrikeOut(st.testFlag(TFont::fsStrikeOut));
    return f;
}

TControl::TControl(TComponent *owner) : TComponent(owner), m_font(new TFont(this))
{
    connect(m_font, &TFont::changed, this, &TControl::fontEdited);
}

TControl::~TControl()
{
    // Children go first, while this control and its widget still exist. Leaving the parent then
    // takes this control out of the parent's list, which would otherwise keep a dangling pointer.
    destroyControls();
    setParentControl(nullptr);
    delete m_widget.data();
}

void TControl::destroyControls()
{
    while (!m_controls.isEmpty()) {
        TControl *last = m_controls.last();
        // Owned by some component: let the owner forget it before it goes.
        delete last;
        m_controls.removeAll(last);
    }
}

void TControl::setWidget(QWidget *widget)
{
    m_widget = widget;
    if (!widget)
        return;
    // Properties may have been set before the widget came, so the stored values are applied now.
    // m_widget must already be assigned, since the apply methods and captionChanged overrides read
    // it.
    widget->setObjectName(name());
    if (m_parent && m_parent->clientWidget())
        widget->setParent(m_parent->clientWidget());
    widget->setFocusPolicy(m_tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setEnabled(m_enabled);
    applyBounds();
    applyFont();
    applyColor();
    captionChanged();
    applyVisible();
}

void TControl::setParentControl(TControl *parent)
{
    if (parent == m_parent)
        return;
    if (m_parent) {
        m_parent->m_controls.removeAll(this);
        disconnect(m_parent->m_font, &TFont::changed, this, &TControl::parentFontChanged);
    }
    m_parent = parent;
    // Qt hides a widget and moves it to the origin when its parent changes, so bounds and
    // visibility are applied again below. With no new parent it stays hidden.
    if (m_widget)
        m_widget->setParent(parent ? parent->clientWidget() : nullptr);
    if (!parent)
        return;
    parent->m_controls.append(this);
    connect(parent->m_font, &TFont::changed, this, &TControl::parentFontChanged);
    if (m_parentFont)
        parentFontChanged();
    if (m_parentColor)
        parentColorChanged();
    applyBounds();
    applyVisible();
}

void TControl::setBounds(int left, int top, int width, int height)
{
    m_left = left;
    m_top = top;
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    applyBounds();
    if (m_parent)
        m_parent->childBoundsChanged(this);
}

// Only records the bounds: unlike setBounds it neither moves the widget nor tells the parent, and
// it stores sizes without clamping them at 0.
void TControl::updateBounds(int left, int top, int width, int height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

int mulDiv(int value, int multiplier, int divider)
{
    if (divider == 0)
        return value;
    // Halves round away from zero: 7 * 3 / 2 gives 11, and -7 gives -11. The product is formed in
    // double, so it cannot overflow int.
    return int(std::lround(double(value) * multiplier / divider));
}

void TControl::changeScale(int multiplier, int divider)
{
    const int l = mulDiv(m_left, multiplier, divider);
    const int t = mulDiv(m_top, multiplier, divider);
    // Edges are scaled rather than sizes, so touching controls still touch: at 3/2, left 3 and
    // width 3 give edges 5 and 9, and a neighbour starting at 6 also moves to 9.
    const int r = mulDiv(m_left + m_width, multiplier, divider);
    const int b = mulDiv(m_top + m_height, multiplier, divider);
    setBounds(l, t, r - l, b - t);
    for (TControl *c : std::as_const(m_controls))
        c->changeScale(multiplier, divider);
}

void TControl::scaleFonts(int multiplier, int divider)
{
    // A control that follows its parent's font copies the scaled one in parentFontChanged; scaling
    // it here as well would count twice.
    if (!m_parentFont)
        m_font->setHeight(mulDiv(m_font->height(), multiplier, divider));
    for (TControl *c : std::as_const(m_controls))
        c->scaleFonts(multiplier, divider);
}

void TControl::applyBounds()
{
    if (m_widget)
        m_widget->setGeometry(m_left, m_top, m_width, m_height);
}

void TControl::setTabOrder(int v)
{
    m_tabOrder = v;
}

void TControl::setTabStop(bool v)
{
    m_tabStop = v;
    // Without a tab stop the widget can still be focused by a click.
    if (m_widget)
        m_widget->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControl::setVisible(bool v)
{
    m_visible = v;
    applyVisible();
}

void TControl::applyVisible()
{
    // A widget without a parent would become a window of its own.
    if (m_widget && m_widget->parentWidget())
        m_widget->setVisible(m_visible);
}

void TControl::setEnabled(bool v)
{
    m_enabled = v;
    if (m_widget)
        m_widget->setEnabled(v);
}

void TControl::setParentFont(bool v)
{
    m_parentFont = v;
    if (v)
        parentFontChanged();
}

void TControl::fontEdited()
{
    // An edit made directly on the font ends the following of the parent; the flag marks changes
    // that come from parentFontChanged, which must not.
    if (!m_takingParentFont)
        m_parentFont = false;
    applyFont();
}

void TControl::parentFontChanged()
{
    if (!m_parentFont || !m_parent)
        return;
    m_takingParentFont = true;
    m_font->assign(*m_parent->m_font);
    m_takingParentFont = false;
    applyFont();
}

void TControl::applyFont()
{
    if (!m_widget)
        return;
    m_widget->setFont(fontToQFont(*m_font));
    QPalette pal = m_widget->palette();
    QColor c = colorToQColor(m_font->color(), QApplication::palette());
    // All three text roles are set because widgets differ in which one they draw with.
    if (c.isValid()) {
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::ButtonText, c);
        m_widget->setPalette(pal);
    }
}

void TControl::setColor(TColor v)
{
    m_color = v;
    m_parentColor = false;
    applyColor();
    for (TControl *c : std::as_const(m_controls))
        c->parentColorChanged();
}

void TControl::setParentColor(bool v)
{
    m_parentColor = v;
    if (v)
        parentColorChanged();
}

void TControl::parentColorChanged()
{
    if (!m_parentColor || !m_parent)
        return;
    // The copy keeps m_color current although applyColor leaves the palette alone while the
    // parent's colour is followed.
    m_color = m_parent->m_color;
    applyColor();
}

void TControl::applyColor()
{
    // Controls that take the parent's colour draw on the parent's background.
    if (!m_widget || m_parentColor)
        return;
    QColor c = colorToQColor(m_color, QApplication::palette());
    if (!c.isValid())
        return;
    QPalette pal = m_widget->palette();
    // Window is the general background, Base that of text entry fields and lists.
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    m_widget->setPalette(pal);
}

void TControl::setCaption(const QString &text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    captionChanged();
}

QList<TControl *> TControl::tabList() const
{
    // Sorts a copy, so m_controls keeps its placing order. Tab orders 2, -1, 0 come out as 0, 2,
    // -1, and equal ones stay as placed.
    QList<TControl *> list = m_controls;
    std::stable_sort(list.begin(), list.end(), [](TControl *a, TControl *b) {
        // Controls that never got a TabOrder keep their placing order, after the others.
        auto key = [](TControl *c) { return c->m_tabOrder < 0 ? INT_MAX : c->m_tabOrder; };
        return key(a) < key(b);
    });
    return list;
}

// Searches depth first in tab order, trying a control before its children. A hidden or disabled
// control rules out everything inside it; null means nothing qualifies.
TControl *TControl::firstTabStop() const
{
    for (TControl *c : tabList()) {
        if (!c->m_visible || !c->m_enabled)
            continue;
        if (c->m_tabStop && c->m_widget)
            return c;
        if (TControl *inner = c->firstTabStop())
            return inner;
    }
    return nullptr;
}

// Links each sibling to the one before it, then does the same among that sibling's own children. A
// control without a widget is passed over together with its children.
void TControl::applyTabOrder()
{
    QWidget *prev = nullptr;
    for (TControl *c : tabList()) {
        if (!c->m_widget)
            continue;
        if (prev)
            QWidget::setTabOrder(prev, c->m_widget);
        prev = c->m_widget;
        c->applyTabOrder();
    }
}

} // namespace mzsf
