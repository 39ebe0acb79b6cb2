/*
 * Puts a toolkit window behind a form and keeps the two in step. Calls on the form change stored
 * values and are applied to the window, while the window's events come back through
 * windowGeometryChanged, windowActivated and windowClosed. The form stores outer frame bounds but
 * the toolkit sizes the client area, so the frame margins last applied are kept to convert between
 * them. A definition is scaled to the screen once it has been read, and show() then places and
 * maps the window. Controls live in a client widget inside a scroll area, whose minimum size
 * follows the extent of the visible controls.
 */
#include "TForm.h"

#include "TApplication.h"
#include "TButton.h"
#include "component/DefinitionReader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

namespace mzsf {

// The toolkit window of a form: it reports moves, resizes, activation and closing back.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm *form) : m_form(form) {}

protected:
    void moveEvent(QMoveEvent *e) override
    {
        QWidget::moveEvent(e);
        if (m_form)
            m_form->windowGeometryChanged();
    }
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (m_form)
            m_form->windowGeometryChanged();
    }
    void changeEvent(QEvent *e) override
    {
        QWidget::changeEvent(e);
        if (m_form && e->type() == QEvent::ActivationChange && isActiveWindow())
            m_form->windowActivated();
    }
    bool event(QEvent *e) override
    {
        // The frame's size is known only once the window manager has framed the window.
        bool done = QWidget::event(e);
        if (m_form &&
            (e->type() == QEvent::Show || e->type() == QEvent::Expose || e->type() == QEvent::WindowStateChange))
            m_form->windowGeometryChanged();
        return done;
    }
    void closeEvent(QCloseEvent *e) override
    {
        // Accepting only hides the window, because the form's constructor turned WA_DeleteOnClose
        // off; the form can be shown again afterwards.
        e->accept();
        if (m_form)
            m_form->windowClosed();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Escape without modifiers clicks the first cancel button, in component order, that is
        // both visible and enabled. Without such a button the key goes on to the toolkit's own
        // handling.
        if (m_form && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            for (TComponent *c : m_form->components()) {
                auto *b = qobject_cast<TButton *>(c);
                if (b && b->cancel() && b->visible() && b->enabled()) {
                    b->click();
                    return;
                }
            }
        }
        QWidget::keyPressEvent(e);
    }

private:
    friend class TForm;

    // The window manager reads the whole icon while it maps the window, and the large
    // pictures are most of it. Until the first frame is painted the window carries the
    // pictures a frame shows; the rest follow right after.
    void carrySmallIconUntilPainted()
    {
        // A window that has its own icon, or that has been created already, is left alone, so the
        // swap can happen only before the first show.
        if (testAttribute(Qt::WA_SetWindowIcon) || testAttribute(Qt::WA_WState_Created))
            return;
        const QIcon full = QApplication::windowIcon();
        QIcon small;
        for (const QSize &s : full.availableSizes())
            if (s.width() <= kLargestFramePicture)
                small.addPixmap(full.pixmap(s));
        // With no small picture there would be no icon at all, and with equal lists there is
        // nothing large to postpone.
        if (small.isNull() || small.availableSizes() == full.availableSizes())
            return;
        setWindowIcon(small);
        m_smallIcon = true;
    }

    // Once the window exists: the window, not the widget, is told that it is exposed.
    void restoreIconWhenExposed()
    {
        if (m_smallIcon && windowHandle())
            windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (m_smallIcon && watched == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed()) {
            // Cleared, and the filter removed, at the first exposure, so the full icon is set just
            // once.
            m_smallIcon = false;
            windowHandle()->removeEventFilter(this);
            // Queued, so that the exposed window is painted first.
            QMetaObject::invokeMethod(
                this, [this] { setWindowIcon(QApplication::windowIcon()); }, Qt::QueuedConnection);
        }
        return QWidget::eventFilter(watched, e);
    }

    static constexpr int kLargestFramePicture = 64;
    // Set to null by the form's destructor, which is why the handlers test it before calling back.
    TForm *m_form;
    bool m_smallIcon = false;
};

TForm::TForm(TComponent *owner) : TControl(owner)
{
    // Nesting from the outside in: window, layout, scroll area, client widget. The controls are
    // placed in the client widget.
    m_window = new FormWindow(this);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scroll = new QScrollArea(m_window);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The client widget fills the viewport while there is room; below the minimum size that
    // updateExtent sets, the scroll area starts to scroll.
    m_scroll->setWidgetResizable(true);
    m_client = new QWidget;
    m_client->setFocusPolicy(Qt::NoFocus);
    m_client->setAutoFillBackground(true);
    m_scroll->setWidget(m_client);
    m_scroll->viewport()->setAutoFillBackground(true);
    layout->addWidget(m_scroll);
    // The platform's construction defaults; the definition overrides them.
    setVisible(false);
    setBounds(0, 0, 320, 240);
    setWidget(m_window);
    m_window->setFocusPolicy(Qt::NoFocus);
    setColor(clBtnFace);
    setCaption(QString());
}

TForm::~TForm()
{
    if (m_window) {
        // The link is cut before hiding, so events caused by hide() can't call into a form that is
        // being destroyed.
        m_window->m_form = nullptr;
        m_window->hide();
    }
    destroyControls();
    destroyComponents();
}

void TForm::readDefinitionResource(const QString &name)
{
    readDefinition(this, definitionResource(name));
}

QWidget *TForm::clientWidget() const
{
    return m_client;
}

void TForm::insertChild(TComponent *child)
{
    // Only controls get a place in the window; other components are left without a parent control.
    if (auto *control = qobject_cast<TControl *>(child))
        control->setParentControl(this);
}

QSize TForm::controlsExtent() const
{
    // Takes the furthest right and bottom edges. Controls at left 10, width 100 and left 50, width
    // 200 give a width of 250. Without visible controls the extent is 0 by 0.
    int w = 0, h = 0;
    for (TControl *c : controls()) {
        if (!c->visible())
            continue;
        w = std::max(w, c->left() + c->width());
        h = std::max(h, c->top() + c->height());
    }
    return {w, h};
}

void TForm::updateExtent()
{
    // The client area never gets smaller than what the controls cover; the scroll area then
    // shows scroll bars, and the controls stay where they are.
    m_client->setMinimumSize(m_autoScroll ? controlsExtent() : QSize(0, 0));
    m_scroll->setHorizontalScrollBarPolicy(m_autoScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(m_autoScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TForm::childBoundsChanged(TControl *)
{
    // The whole extent is measured again, since a control that shrinks or moves back can lower the
    // maximum.
    updateExtent();
}

void TForm::setAutoScroll(bool v)
{
    m_autoScroll = v;
    updateExtent();
}

QMargins TForm::frameMargins() const
{
    // Only a visible window has a frame to ask about. Until then the margins applied last stand
    // in, which are zero at the start.
    if (QWindow *w = m_window->windowHandle(); w && m_window->isVisible())
        return w->frameMargins();
    return m_appliedMargins;
}

void TForm::applyBounds()
{
    if (!m_window || m_applying)
        return;
    // move() and resize() can deliver their events before they return; the flag keeps
    // windowGeometryChanged from storing half-applied bounds.
    m_applying = true;
    const QMargins fm = frameMargins();
    m_appliedMargins = fm;
    // From outer to client size: a width of 320 with margins of 4 on both sides gives 312. The
    // result never drops below 1.
    m_appliedClientSize =
        QSize(std::max(1, width() - fm.left() - fm.right()), std::max(1, height() - fm.top() - fm.bottom()));
    // A visible maximized or minimized window keeps its place. A hidden one still gets the normal
    // bounds, whatever state it will be shown in.
    if (m_windowState == wsNormal || !m_window->isVisible()) {
        // For a window, the position is that of its outer frame.
        m_window->move(left(), top());
        m_window->resize(m_appliedClientSize);
    }
    m_applying = false;
}

void TForm::windowGeometryChanged()
{
    if (m_applying || !m_window || !m_window->isVisible())
        return;
    // The stored bounds stay those of the normal state, so setWindowState can go back to them.
    if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const QMargins fm = m_window->windowHandle() ? m_window->windowHandle()->frameMargins() : QMargins();
    // A new frame around an unchanged client size did not come from the user. Bounds of 320 by 240
    // applied with no margins, then framed by 4 left, right and below and 30 above, lead to a
    // client of 312 by 206.
    if (fm != m_appliedMargins && m_window->size() == m_appliedClientSize) {
        // The frame became known, or changed: keep the stored outer geometry.
        applyBounds();
        return;
    }
    const QRect outer = m_window->frameGeometry();
    // Remembered as the size now in force, so that a later change of the frame alone is still
    // recognized by the comparison above.
    m_appliedClientSize = m_window->size();
    updateBounds(outer.x(), outer.y(), outer.width(), outer.height());
}

int TForm::clientWidth() const
{
    return m_window->isVisible() ? m_window->width() : width() - m_appliedMargins.left() - m_appliedMargins.right();
}

int TForm::clientHeight() const
{
    return m_window->isVisible() ? m_window->height() : height() - m_appliedMargins.top() - m_appliedMargins.bottom();
}

void TForm::setClientWidth(int v)
{
    // The reverse of applyBounds: a client width of 300 with margins of 4 and 4 stores a Width of
    // 308.
    setWidth(v + m_appliedMargins.left() + m_appliedMargins.right());
}

void TForm::setClientHeight(int v)
{
    setHeight(v + m_appliedMargins.top() + m_appliedMargins.bottom());
}

void TForm::setBorderStyle(TFormBorderStyle v)
{
    m_borderStyle = v;
    Qt::WindowFlags flags = Qt::Window;
    switch (v) {
    case bsNone: flags |= Qt::FramelessWindowHint; break;
    case bsDialog:
        flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool; break;
    default: break;
    }
    // setWindowFlags hides a visible window, so its state is noted first and the window is shown
    // again at the end.
    const bool shown = m_window->isVisible();
    m_window->setWindowFlags(flags);
    const bool fixed = v == bsSingle || v == bsDialog || v == bsToolWindow;
    if (fixed)
        m_window->setFixedSize(m_window->size());
    else
        m_window->setMinimumSize(0, 0), m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (shown)
        m_window->show();
}

void TForm::setWindowState(TWindowState v)
{
    m_windowState = v;
    // For a hidden window the state is only stored; show() applies it.
    if (!m_window->isVisible())
        return;
    switch (v) {
    case wsMaximized: m_window->showMaximized(); break;
    case wsMinimized: m_window->showMinimized(); break;
    case wsNormal:
        m_window->showNormal();
        // Bounds set while the window was maximized or minimized were not applied, so they are
        // applied now.
        applyBounds();
        break;
    }
}

void TForm::applyVisible()
{
    // Showing is explicit (show()); a hidden window stays hidden until then.
    if (!visible() && m_window)
        m_window->hide();
}

void TForm::applyColor()
{
    QColor c = colorToQColor(color(), QApplication::palette());
    if (!c.isValid())
        return;
    // All three fill their own background, so each needs the colour in its palette.
    for (QWidget *w : {static_cast<QWidget *>(m_window), m_scroll->viewport(), m_client}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, c);
        w->setPalette(pal);
    }
}

void TForm::captionChanged()
{
    if (m_window)
        m_window->setWindowTitle(caption());
}

int TForm::screenPixelsPerInch()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInchY()) : 96;
}

int TForm::measuredTextHeight() const
{
    QFontMetrics fm(fontToQFont(*font()));
    // The box around "0" only tells whether the font can be measured; the result is the font's
    // full line height. Zero makes scaleTo leave the controls alone.
    return fm.boundingRect(QStringLiteral("0")).height() > 0 ? fm.height() : 0;
}

void TForm::scaleTo(int screenPpi)
{
    if (!m_scaled)
        return;
    if (screenPpi != m_pixelsPerInch) {
        TFont screenDefault;
        // The default font is 8 points: at 96 pixels per inch 8 * 96 / 72, about 10.7 pixels. A
        // form font equal to it already fits the screen and is not scaled, and neither are the
        // controls' fonts here.
        screenDefault.setHeight(-mulDiv(8, screenPpi, 72));
        if (!(*font() == screenDefault)) {
            font()->setHeight(mulDiv(font()->height(), screenPpi, m_pixelsPerInch));
            for (TControl *c : controls())
                c->scaleFonts(screenPpi, m_pixelsPerInch);
        }
    }
    // Measured after the font has been scaled, because the controls must follow the font really
    // used. A measured 16 against a TextHeight of 13 scales them by 16/13.
    const int measured = measuredTextHeight();
    if (measured > 0 && m_textHeight > 0 && measured != m_textHeight) {
        for (TControl *c : controls())
            c->changeScale(measured, m_textHeight);
        // Storing the new height, and the new resolution below, makes a second call with the same
        // screen change nothing.
        m_textHeight = measured;
    }
    if (screenPpi > 0)
        m_pixelsPerInch = screenPpi;
    updateExtent();
}

void TForm::definitionRead()
{
    scaleTo(screenPixelsPerInch());
}

void TForm::loaded()
{
    TControl::loaded();
    updateExtent();
    applyTabOrder();
}

void TForm::show()
{
    setVisible(true);
    if (m_position == poScreenCenter || m_position == poDesktopCenter || m_position == poMainFormCenter ||
        m_position == poOwnerFormCenter) {
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            QRect a = s->availableGeometry();
            // Centred in the primary screen's free area: 320 by 240 in 1920 by 1040 at the origin
            // lands at 800, 400.
            updateBounds(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2, width(), height());
        }
    }
    applyBounds();
    // Must come before the window is created by showing it, while restoreIconWhenExposed needs the
    // window handle and so comes after.
    m_window->carrySmallIconUntilPainted();
    switch (m_windowState) {
    case wsMaximized: m_window->showMaximized(); break;
    case wsMinimized: m_window->showMinimized(); break;
    case wsNormal: m_window->show(); break;
    }
    m_window->restoreIconWhenExposed();
    m_window->raise();
    m_window->activateWindow();
}

void TForm::hide()
{
    setVisible(false);
}

void TForm::close()
{
    m_window->close();
}

void TForm::windowClosed()
{
    setVisible(false);
    TApplication *app = TApplication::instance();
    // Closing the main form ends the application; closing another form just hides it.
    if (app && app->mainForm() == this)
        app->terminate();
}

void TForm::windowActivated()
{
    // Focus is placed at the first activation, or when nothing in the window holds it; otherwise
    // coming back keeps the user's place.
    if (!m_focusedOnce || !m_window->focusWidget()) {
        m_focusedOnce = true;
        focusFirstControl();
    }
}

void TForm::focusFirstControl()
{
    if (TControl *c = firstTabStop())
        c->widget()->setFocus(Qt::TabFocusReason);
}

} // namespace mzsf
