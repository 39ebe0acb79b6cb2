/*
 * Shows how far a long task has come and lets the user stop it, without threads. The working code
 * calls PrepareProgress::update() again and again; that call reads the clock, creates the window
 * once the delay has passed, writes the count and now and then lets Qt handle events. Cancelling
 * only sets a flag, which the next update() returns as false, so the task must check that result
 * and stop by itself.
 */
#include "preview/ProgressWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace mzsf::preview {

ProgressWindow::ProgressWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("正在生成报表"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("pagesLabel"));
    m_label->setMinimumWidth(260);
    layout->addWidget(m_label);
    // The page count is not known ahead, so the bar only shows that work goes on.
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(14);
    layout->addWidget(bar);
    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &ProgressWindow::cancel);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Fills the label at once, so that the fixed-size layout has a text to measure.
    setPages(0);
}

void ProgressWindow::setPages(int pages)
{
    // Once cancelled, the label keeps its cancelling message even if the work reports more pages.
    if (!m_cancelled)
        m_label->setText(m_pagesFormat.arg(pages));
}

// The label changes only at the next setPages().
void ProgressWindow::setTexts(const QString &title, const QString &pagesFormat)
{
    setWindowTitle(title);
    m_pagesFormat = pagesFormat;
}

void ProgressWindow::cancel()
{
    m_cancelled = true;
    m_label->setText(QStringLiteral("正在取消…"));
    m_cancelButton->setEnabled(false);
}

void ProgressWindow::reject()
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
    // After the swap the parameter holds the previous clock, which a test can put back later.
    std::swap(clock, g_clock);
    return clock;
}

PrepareProgress::PrepareProgress(QWidget *parent, int delayMs)
    : m_parent(parent), m_delayMs(delayMs), m_start(nowMs())
{
}

PrepareProgress::~PrepareProgress()
{
    delete m_window;
}

void PrepareProgress::setTexts(const QString &title, const QString &pagesFormat)
{
    m_title = title;
    m_pagesFormat = pagesFormat;
}

bool PrepareProgress::update(int pagesBuilt)
{
    const qint64 now = nowMs() - m_start;
    if (!m_window && now >= m_delayMs) {
        m_window = new ProgressWindow(m_parent);
        // An empty title leaves the window's own build texts in place.
        if (!m_title.isEmpty())
            m_window->setTexts(m_title, m_pagesFormat);
        m_window->show();
    }
    if (m_window) {
        // Events run at most about every 30 ms: with updates at 510, 530 and 545 ms they run at
        // 510 and 545. The start value of -1000 lets the first update with a window through.
        m_window->setPages(pagesBuilt);
        // Let the window paint and the Cancel button be pressed, without spending the
        // build's time on it.
        if (now - m_lastEvents >= 30) {
            m_lastEvents = now;
            QApplication::processEvents();
        }
        // Tested again because the events just handled may have destroyed the window, which sets
        // the QPointer to null.
        if (m_window && m_window->cancelled())
            m_cancelled = true;
    }
    return !m_cancelled;
}

} // namespace mzsf::preview
