#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace mzsf {

// Every message box of the program goes through here, so that tests can read each box and
// answer it for the user.
struct MessageBoxRequest {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers a box instead of the user; returns the button pressed.
using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest &)>;

// Installs a handler (an empty one restores real boxes); returns the previous one.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// Shows a modal box: application-modal, the program's other windows disabled meanwhile, the
// previously active window and its focused control restored afterwards.
QMessageBox::StandardButton showMessageBox(const MessageBoxRequest &request);

// For tests: records every box while it lives and answers each with the next queued answer,
// or with the default button (else the first button offered) when none is queued.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    void answer(QMessageBox::StandardButton button) { m_answers.append(button); }
    const QList<MessageBoxRequest> &boxes() const { return m_boxes; }
    void clear() { m_boxes.clear(); }

private:
    QList<MessageBoxRequest> m_boxes;
    QList<QMessageBox::StandardButton> m_answers;
    MessageBoxHandler m_previous;
};

} // namespace mzsf
