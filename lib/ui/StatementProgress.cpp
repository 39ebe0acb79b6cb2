/*
 * Ties statement progress to a busy window: the installed handler makes a new progress object per
 * call, whose callback builds the window under whichever window is active when the callback runs.
 */
#include "ui/StatementProgress.h"

#include <QApplication>

namespace mzsf::ui {

StatementProgressWindow::StatementProgressWindow(QWidget *parent)
    : BusyWindow(QStringLiteral("正在统计"), QStringLiteral("已读取 %1 行"), QStringLiteral("rowsLabel"), parent)
{
    setObjectName(QStringLiteral("StatementProgressWindow"));
}

WindowStatementProgress::WindowStatementProgress(int delayMs)
    : m_busy([] { return new StatementProgressWindow(QApplication::activeWindow()); }, delayMs)
{
}

void installStatementProgress(int delayMs)
{
    db::setStatementProgressHandler([delayMs] { return std::make_unique<WindowStatementProgress>(delayMs); });
}

} // namespace mzsf::ui
