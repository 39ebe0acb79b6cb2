/*
 * Gives the shared busy window its page-counting texts and builds it on request for a running job,
 * with other texts if some were set.
 */
#include "preview/ProgressWindow.h"

namespace mzsf::preview {

ProgressWindow::ProgressWindow(QWidget *parent)
    : BusyWindow(QStringLiteral("正在生成报表"), QStringLiteral("已生成 %1 页"), QStringLiteral("pagesLabel"), parent)
{
    setObjectName(QStringLiteral("ProgressWindow"));
}

PrepareProgress::PrepareProgress(QWidget *parent, int delayMs)
    : m_parent(parent), m_busy([this] { return makeWindow(); }, delayMs)
{
}

ProgressWindow *PrepareProgress::makeWindow() const
{
    auto *w = new ProgressWindow(m_parent);
    if (!m_title.isEmpty())
        w->setTexts(m_title, m_pagesFormat);
    return w;
}

// The texts are read when makeWindow runs, so set them before the window exists.
void PrepareProgress::setTexts(const QString &title, const QString &pagesFormat)
{
    m_title = title;
    m_pagesFormat = pagesFormat;
}

} // namespace mzsf::preview
