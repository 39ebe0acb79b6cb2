#pragma once

#include "TControl.h"

#include <QMargins>
#include <QSize>

class QScrollArea;

namespace mzsf {

class FormWindow;

// A top-level window. Left, Top, Width and Height are its outer frame; the controls sit in a
// client area that scrolls when it is smaller than the area they cover.
class TForm : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int ClientWidth READ clientWidth WRITE setClientWidth)
    Q_PROPERTY(int ClientHeight READ clientHeight WRITE setClientHeight)
    Q_PROPERTY(bool OldCreateOrder READ oldCreateOrder WRITE setOldCreateOrder)
    Q_PROPERTY(int PixelsPerInch READ pixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ textHeight WRITE setTextHeight)
    Q_PROPERTY(bool Scaled READ scaled WRITE setScaled)
    Q_PROPERTY(bool AutoScroll READ autoScroll WRITE setAutoScroll)
    Q_PROPERTY(TFormBorderStyle BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(TPosition Position READ position WRITE setPosition)
    Q_PROPERTY(TWindowState WindowState READ windowState WRITE setWindowState)

public:
    enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
    Q_ENUM(TFormBorderStyle)
    enum TPosition {
        poDesigned,
        poDefault,
        poDefaultPosOnly,
        poDefaultSizeOnly,
        poScreenCenter,
        poDesktopCenter,
        poMainFormCenter,
        poOwnerFormCenter
    };
    Q_ENUM(TPosition)
    enum TWindowState { wsNormal, wsMinimized, wsMaximized };
    Q_ENUM(TWindowState)

    explicit TForm(TComponent *owner = nullptr);
    // Hides the window, destroys its controls (last placed first), then its other
    // components (last created first).
    ~TForm() override;

    // Reads the window definition embedded under the name (":/definitions/<NAME>").
    void readDefinitionResource(const QString &name);

    QWidget *clientWidget() const override;
    QScrollArea *scrollArea() const { return m_scroll; }

    int clientWidth() const;
    int clientHeight() const;
    void setClientWidth(int v);
    void setClientHeight(int v);
    // The area the visible controls cover, from the client area's top-left corner.
    QSize controlsExtent() const;

    bool oldCreateOrder() const { return m_oldCreateOrder; }
    void setOldCreateOrder(bool v) { m_oldCreateOrder = v; }
    int pixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int v) { m_pixelsPerInch = v; }
    int textHeight() const { return m_textHeight; }
    void setTextHeight(int v) { m_textHeight = v; }
    bool scaled() const { return m_scaled; }
    void setScaled(bool v) { m_scaled = v; }
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool v);
    TFormBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TFormBorderStyle v);
    TPosition position() const { return m_position; }
    void setPosition(TPosition v) { m_position = v; }
    TWindowState windowState() const { return m_windowState; }
    void setWindowState(TWindowState v);

    // Adapts a definition laid out at PixelsPerInch with TextHeight to a screen of the given
    // resolution: the font height by resolution (when the font is not the screen's default
    // one), the controls by the measured height of "0" in the window's font.
    void scaleTo(int screenPixelsPerInch);
    // Height in pixels of the text "0" in the window's font, as the toolkit measures it.
    int measuredTextHeight() const;
    // The vertical resolution of the screen the window goes to.
    static int screenPixelsPerInch();

    void show();
    void hide();
    void close();
    // The focus goes to the first control in tab order.
    void focusFirstControl();

    void insertChild(TComponent *child) override;
    void definitionRead() override;
    void loaded() override;

protected:
    void applyBounds() override;
    void applyVisible() override;
    void applyColor() override;
    void captionChanged() override;
    void childBoundsChanged(TControl *child) override;

private:
    friend class FormWindow;
    void updateExtent();
    QMargins frameMargins() const;
    void windowGeometryChanged();
    void windowActivated();
    void windowClosed();

    FormWindow *m_window;
    QScrollArea *m_scroll;
    QWidget *m_client;
    QMargins m_appliedMargins;
    QSize m_appliedClientSize;
    bool m_applying = false;
    bool m_focusedOnce = false;
    bool m_oldCreateOrder = false;
    int m_pixelsPerInch = 96;
    int m_textHeight = 13;
    bool m_scaled = true;
    bool m_autoScroll = true;
    TFormBorderStyle m_borderStyle = bsSizeable;
    TPosition m_position = poDesigned;
    TWindowState m_windowState = wsNormal;
};

} // namespace mzsf
