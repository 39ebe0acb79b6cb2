/*
 * Shows a small modal window with a count and a cancel button, driven from inside the long work
 * itself. BusyProgress notes the time when it is built; each update may then create the window,
 * pass it the count, let Qt handle events and read back the cancelled flag. Cancelling only sets
 * that flag, so the work must stop by itself when update returns false.
 */
#include "ui/BusyWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace mzsf::ui {

BusyWindow::BusyWindow(const QString &title, const QString &countFormat, const QString &labelName, QWidget *parent)
    : QDialog(parent), m_countFormat(countFormat)
{
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    m_label = new QLabel(this);
    m_label->setObjectName(labelName);
    m_label->setMinimumWidth(260);
    layout->addWidget(m_label);
    auto *bar = new QProgressBar(this);
    // An empty range makes Qt show a moving bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(14);
    layout->addWidget(bar);
    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &BusyWindow::cancel);
    layout->addWidget(buttons);
    // The window follows its label's width and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setCount(0);
}

// After a cancel, later counts must not overwrite the cancelling message.
void BusyWindow::setCount(qint64 count)
{
    if (!m_cancelled)
        m_label->setText(m_countFormat.arg(count));
}

// The label keeps its old text until the next setCount.
void BusyWindow::setTexts(const QString &title, const QString &countFormat)
{
    setWindowTitle(title);
    m_countFormat = countFormat;
}

void BusyWindow::cancel()
{
    m_cancelled = true;
    m_label->setText(QStringLiteral("正在取消…"));
    m_cancelButton->setEnabled(false);
}

// QDialog::reject is not called, as it would hide the window.
void BusyWindow::reject()
{
    cancel();
}

namespace {

ProgressClock g_clock;

qint64 nowMs()
{
    if (g_clock)
        return g_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ProgressClock setProgressClock(ProgressClock clock)
{
    // The old clock ends up in the parameter, so the caller can put it back later.
    std::swap(clock, g_clock);
    return clock;
}

BusyProgress::BusyProgress(MakeWindow make, int delayMs) : m_make(std::move(make)), m_delayMs(delayMs), m_start(nowMs())
{
}

BusyProgress::~BusyProgress()
{
    // The QPointer is null if the window was never made or is already destroyed; deleting null
    // does nothing.
    delete m_window;
}

bool BusyProgress::update(qint64 count)
{
    const qint64 now = nowMs() - m_start;
    if (!m_window && now >= m_delayMs) {
        m_window = m_make();
        m_window->show();
    }
    if (m_window) {
        // Work polls far more often than its count changes (a build, for every band).
        if (count != m_shown) {
            m_window->setCount(count);
            m_shown = count;
        }
        // Let the window paint and the Cancel button be pressed, without spending the
        // work's time on it.
        if (now - m_lastEvents >= 30) {
            // Noted before events run, so an update called from within them does not process
            // events again at once.
            m_lastEvents = now;
            QApplication::processEvents();
        }
        // The window is tested again because handling events may have destroyed it.
        if (m_window && m_window->cancelled())
            m_cancelled = true;
    }
    return !m_cancelled;
}

} // namespace mzsf::ui
