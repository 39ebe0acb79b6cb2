#include "MessageBox.h"

#include <QApplication>
#include <QPointer>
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
    box.setWindowModality(Qt::ApplicationModal);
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
        button = request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                                                               : firstButton(request.buttons);
    return button;
}

MessageBoxRecorder::MessageBoxRecorder()
{
    m_previous = setMessageBoxHandler([this](const MessageBoxRequest &r) {
        m_boxes.append(r);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return r.defaultButton != QMessageBox::NoButton ? r.defaultButton
                                                        : firstButton(r.buttons);
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBoxHandler(std::move(m_previous));
}

} // namespace mzsf
