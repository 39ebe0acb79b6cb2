#pragma once

// The small window shown while a statement reads a large table, once reading has taken
// longer than about half a second: the rows read so far and a Cancel button. Cancelling
// fails the statement silently, so the query stays closed as after a failed open.

#include "db/Provider.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

class QLabel;
class QPushButton;

namespace mzsf::ui {

class StatementProgressWindow : public QDialog {
    Q_OBJECT

public:
    explicit StatementProgressWindow(QWidget *parent = nullptr);
    void setRows(long long rows);
    bool cancelled() const { return m_cancelled; }
    void cancel();
    // Esc and the title bar's close button cancel too.
    void reject() override;

private:
    QLabel *m_label;
    QPushButton *m_cancelButton;
    bool m_cancelled = false;
};

// Follows one statement; the window appears after delayMs and goes away with this object.
class WindowStatementProgress : public db::StatementProgress {
public:
    explicit WindowStatementProgress(int delayMs = 500);
    ~WindowStatementProgress() override;
    bool rowsRead(long long rows) override;
    StatementProgressWindow *window() const { return m_window; }

private:
    int m_delayMs;
    QElapsedTimer m_timer;
    qint64 m_lastEvents = -1000;
    QPointer<StatementProgressWindow> m_window;
};

// Makes every later statement show the window.
void installStatementProgress(int delayMs = 500);

} // namespace mzsf::ui
