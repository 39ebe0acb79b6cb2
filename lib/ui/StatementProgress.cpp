/*
 * Shows how far a statement has read and carries the user's wish to stop back to the reader. The
 * reading code calls rowsRead again and again on the GUI thread; once the delay has passed, that
 * call creates the window, updates it and handles pending events. Cancelling just sets a flag in
 * the window, and the next return value of rowsRead hands it on as false.
 */
#include "ui/StatementProgress.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace mzsf::ui {

StatementProgressWindow::StatementProgressWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StatementProgressWindow"));
    setWindowTitle(QStringLiteral("正在统计"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("rowsLabel"));
    m_label->setMinimumWidth(260);
    layout->addWidget(m_label);
    // The table's row count is not trusted ahead, so the bar only shows that work goes on.
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(14);
    layout->addWidget(bar);
    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &StatementProgressWindow::cancel);
    layout->addWidget(buttons);
    // The dialog keeps to its layout's size hint, so it grows with the row text and cannot be
    // resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setRows(0);
}

void StatementProgressWindow::setRows(long long rows)
{
    if (!m_cancelled)
        m_label->setText(QStringLiteral("已读取 %1 行").arg(rows));
}

void StatementProgressWindow::cancel()
{
    m_cancelled = true;
    m_label->setText(QStringLiteral("正在取消…"));
    m_cancelButton->setEnabled(false);
}

// QDialog::reject is not called, so the window stays up with its cancelling text until
// WindowStatementProgress deletes it.
void StatementProgressWindow::reject() { cancel(); }

WindowStatementProgress::WindowStatementProgress(int delayMs) : m_delayMs(delayMs) { m_timer.start(); }

// The active window is the parent and may have destroyed the dialog already; the QPointer is then
// null and the delete does nothing.
WindowStatementProgress::~WindowStatementProgress() { delete m_window; }

bool WindowStatementProgress::rowsRead(long long rows)
{
    const qint64 now = m_timer.elapsed();
    if (!m_window && now >= m_delayMs) {
        m_window = new StatementProgressWindow(QApplication::activeWindow());
        m_window->show();
    }
    if (!m_window)
        return true;
    m_window->setRows(rows);
    // Let the window paint and take the Cancel click, without spending the statement's
    // time on it.
    if (now - m_lastEvents >= 30) {
        // Noted before the events run, so the time they take counts towards the next 30 ms. With
        // events handled at 510 ms, a call at 530 skips them and one at 541 handles them again.
        m_lastEvents = now;
        QApplication::processEvents();
    }
    return !(m_window && m_window->cancelled());
}

void installStatementProgress(int delayMs)
{
    db::setStatementProgressHandler([delayMs] { return std::make_unique<WindowStatementProgress>(delayMs); });
}

} // namespace mzsf::ui
