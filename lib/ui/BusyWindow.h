#pragma once

// The one small window shown while long work runs (a statement reading a large table, a
// report being built, read or exported), once the work has taken longer than about half a
// second: how far it has come, a bar that only shows work goes on (how much is left is not
// known ahead), and 取消. Esc and the title bar's close button cancel too, rather than hiding
// the window while the work runs on unseen.

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

namespace mzsf::ui {

class BusyWindow : public QDialog {
    Q_OBJECT

public:
    // `countFormat` says how far the work has come, with %1 for the count; `labelName` is the
    // object name of the label that says it.
    BusyWindow(const QString &title, const QString &countFormat, const QString &labelName, QWidget *parent = nullptr);
    void setCount(qint64 count);
    void setTexts(const QString &title, const QString &countFormat);
    bool cancelled() const { return m_cancelled; }
    void cancel();
    void reject() override;

private:
    QLabel *m_label;
    QPushButton *m_cancelButton;
    QString m_countFormat;
    bool m_cancelled = false;
};

// The time the window's delay is measured in, milliseconds from any fixed point. Empty: the
// steady clock. Tests put in their own to show the window without waiting; returns the
// clock it replaces.
using ProgressClock = std::function<qint64()>;
ProgressClock setProgressClock(ProgressClock clock);

// Follows long work: call update() as it goes. The window `make` gives appears after
// `delayMs`, is kept responsive while it shows, and goes away with this object.
class BusyProgress {
public:
    using MakeWindow = std::function<BusyWindow *()>;
    BusyProgress(MakeWindow make, int delayMs);
    ~BusyProgress();
    BusyProgress(const BusyProgress &) = delete;
    BusyProgress &operator=(const BusyProgress &) = delete;

    // Returns false once the user has cancelled.
    bool update(qint64 count);
    bool cancelled() const { return m_cancelled; }
    BusyWindow *window() const { return m_window; }

private:
    MakeWindow m_make;
    int m_delayMs;
    qint64 m_start;
    qint64 m_lastEvents = -1000;
    qint64 m_shown = -1; // the count the window shows
    QPointer<BusyWindow> m_window;
    bool m_cancelled = false;
};

} // namespace mzsf::ui
