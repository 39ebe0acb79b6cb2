#include "preview/ProgressWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mzsf::preview {

ProgressWindow::ProgressWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("正在生成报表"));
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("pagesLabel"));
    m_label->setMinimumWidth(220);
    layout->addWidget(m_label);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton, &QPushButton::clicked, this, &ProgressWindow::cancel);
    layout->addWidget(buttons);
    setPages(0);
}

void ProgressWindow::setPages(int pages)
{
    m_label->setText(QStringLiteral("已生成 %1 页").arg(pages));
}

void ProgressWindow::cancel()
{
    m_cancelled = true;
}

PrepareProgress::PrepareProgress(QWidget *parent, int delayMs) : m_parent(parent), m_delayMs(delayMs)
{
    m_timer.start();
}

PrepareProgress::~PrepareProgress()
{
    delete m_window;
}

bool PrepareProgress::update(int pagesBuilt)
{
    const qint64 now = m_timer.elapsed();
    if (!m_window && now >= m_delayMs) {
        m_window = new ProgressWindow(m_parent);
        m_window->show();
    }
    if (m_window) {
        m_window->setPages(pagesBuilt);
        // Let the window paint and the Cancel button be pressed, without spending the
        // build's time on it.
        if (now - m_lastEvents >= 30) {
            m_lastEvents = now;
            QApplication::processEvents();
        }
        if (m_window && m_window->cancelled())
            m_cancelled = true;
    }
    return !m_cancelled;
}

} // namespace mzsf::preview
