#pragma once

// The busy window over a statement that reads a large table (ui/BusyWindow.h): the rows read
// so far. Cancelling fails the statement silently, so the query stays closed as after a
// failed open.

#include "db/Provider.h"
#include "ui/BusyWindow.h"

namespace mzsf::ui {

class StatementProgressWindow : public BusyWindow {
    Q_OBJECT

public:
    explicit StatementProgressWindow(QWidget *parent = nullptr);
    void setRows(long long rows) { setCount(rows); }
};

// Follows one statement; the window appears after delayMs and goes away with this object.
class WindowStatementProgress : public db::StatementProgress {
public:
    explicit WindowStatementProgress(int delayMs = 500);
    bool rowsRead(long long rows) override { return m_busy.update(rows); }
    StatementProgressWindow *window() const { return static_cast<StatementProgressWindow *>(m_busy.window()); }

private:
    BusyProgress m_busy;
};

// Makes every later statement show the window.
void installStatementProgress(int delayMs = 500);

} // namespace mzsf::ui
