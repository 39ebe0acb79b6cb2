#include "MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace mzsf {

namespace {
MessageBoxHandler &currentHandler()
{
    static MessageBoxHandler h;
    return h;
}

QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            return QMessageBox::StandardButton(bit);
    return QMessageBox::NoButton;
}
// Some window managers offer to minimise even a modal dialog. Put away, the box would leave
// the program waiting for an answer nobody can see, its other windows disabled, so the box
// comes straight back.
class KeepBoxShown : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto *box = static_cast<QWidget *>(watched);
            if (box->windowState() & Qt::WindowMinimized)
                QTimer::singleShot(0, box, [box] {
                    box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
                    box->show();
                    box->raise();
                    box->activateWindow();
                });
        }
        return false;
    }
};
} // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(currentHandler(), std::move(handler));
}

QMessageBox::StandardButton showMessageBox(const MessageBoxRequest &request)
{
    if (currentHandler())
        return currentHandler()(request);

    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focused = QApplication::focusWidget();
    QMessageBox box(request.icon, request.caption, request.text, request.buttons);
    // A dialog with a title and a close button only, never minimised or maximised; the box
    // fixes its own size to its text before it is shown, so the window manager is told
    // it cannot be resized.
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box.setWindowModality(Qt::ApplicationModal);
    KeepBoxShown keepShown;
    box.installEventFilter(&keepShown);
    box.setTextFormat(Qt::PlainText);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    // Esc answers like the only button or Cancel, as a system box does.
    if (request.buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (request.buttons == QMessageBox::Ok)
        box.setEscapeButton(QMessageBox::Ok);
    int result = box.exec();
    if (active) {
        active->activateWindow();
        if (focused)
            focused->setFocus(Qt::ActiveWindowFocusReason);
    }
    auto button = QMessageBox::StandardButton(result);
    if (button == QMessageBox::NoButton || !request.buttons.testFlag(button))
        button = request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : firstButton(request.buttons);
    return button;
}

MessageBoxRecorder::MessageBoxRecorder()
{
    m_previous = setMessageBoxHandler([this](const MessageBoxRequest &r) {
        m_boxes.append(r);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return r.defaultButton != QMessageBox::NoButton ? r.defaultButton : firstButton(r.buttons);
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBoxHandler(std::move(m_previous));
}

} // namespace mzsf
