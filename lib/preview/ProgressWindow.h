#pragma once

// The small window shown while a report is being built (or its definition read, or its
// pages exported), once the work has taken longer than about half a second: how far it has
// come and a Cancel button.

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

namespace mzsf::preview {

class ProgressWindow : public QDialog {
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget *parent = nullptr);
    void setPages(int pages);
    // What the window says: its title, and the count's text with %1 for the pages.
    void setTexts(const QString &title, const QString &pagesFormat);
    bool cancelled() const { return m_cancelled; }
    void cancel();
    // Esc and the title bar's close button cancel too, rather than hiding the window while
    // the build runs on unseen.
    void reject() override;

private:
    QLabel *m_label;
    QPushButton *m_cancelButton;
    QString m_pagesFormat = QStringLiteral("已生成 %1 页");
    bool m_cancelled = false;
};

// The time the window's delay is measured in, milliseconds from any fixed point. Empty: the
// steady clock. Tests put in their own to show the window without waiting; returns the
// clock it replaces.
using ProgressClock = std::function<qint64()>;
ProgressClock setProgressClock(ProgressClock clock);

// Follows a build: call update() after each page. The window appears after `delayMs`, is
// kept responsive while it shows, and goes away with this object.
class PrepareProgress {
public:
    explicit PrepareProgress(QWidget *parent = nullptr, int delayMs = 500);
    ~PrepareProgress();
    PrepareProgress(const PrepareProgress &) = delete;
    PrepareProgress &operator=(const PrepareProgress &) = delete;

    // Returns false once the user has pressed Cancel.
    bool update(int pagesBuilt);
    // For work other than building: the window's title and count text (see ProgressWindow).
    void setTexts(const QString &title, const QString &pagesFormat);
    bool cancelled() const { return m_cancelled; }
    ProgressWindow *window() const { return m_window; }

private:
    QWidget *m_parent;
    int m_delayMs;
    qint64 m_start;
    qint64 m_lastEvents = -1000;
    QPointer<ProgressWindow> m_window;
    QString m_title, m_pagesFormat;
    bool m_cancelled = false;
};

} // namespace mzsf::preview
