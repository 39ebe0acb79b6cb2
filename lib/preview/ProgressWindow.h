#pragma once

// The busy window (ui/BusyWindow.h) while a report is being built, or its definition read, or
// its pages exported: how many pages so far.

#include "ui/BusyWindow.h"

namespace mzsf::preview {

class ProgressWindow : public ui::BusyWindow {
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget *parent = nullptr);
    void setPages(int pages) { setCount(pages); }
};

using ui::ProgressClock;
using ui::setProgressClock;

// Follows a build: call update() after each page. The window appears after `delayMs`, is
// kept responsive while it shows, and goes away with this object.
class PrepareProgress {
public:
    explicit PrepareProgress(QWidget *parent = nullptr, int delayMs = 500);

    // Returns false once the user has pressed Cancel.
    bool update(int pagesBuilt) { return m_busy.update(pagesBuilt); }
    // For work other than building: the window's title and count text, with %1 for the count.
    void setTexts(const QString &title, const QString &pagesFormat);
    bool cancelled() const { return m_busy.cancelled(); }
    ProgressWindow *window() const { return static_cast<ProgressWindow *>(m_busy.window()); }

private:
    ProgressWindow *makeWindow() const;

    QWidget *m_parent;
    QString m_title, m_pagesFormat;
    ui::BusyProgress m_busy;
};

} // namespace mzsf::preview
