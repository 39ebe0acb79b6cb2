#include "preview/ShowReport.h"

#include "preview/DialogWindow.h"
#include "preview/ProgressWindow.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

PreviewShownHook g_shownHook;

// Counts the dialog pages closed in the process.
int g_dialogsClosed = 0;

// The progress window over one build: it appears once the build has taken half a second
// and goes when the build ends. A build that waited for the user at a dialog page counts its
// half second from the dialog's close, so a short one after it shows no window.
class WindowProgress : public BuildProgress {
public:
    bool pageFinished(int pagesBuilt) override { return progress().update(pagesBuilt); }
    bool working(int pagesBuilt) override { return progress().update(pagesBuilt); }

private:
    PrepareProgress &progress()
    {
        if (m_dialogsSeen != g_dialogsClosed) {
            m_dialogsSeen = g_dialogsClosed;
            m_progress.emplace();
        }
        return *m_progress;
    }

    int m_dialogsSeen = g_dialogsClosed;
    std::optional<PrepareProgress> m_progress{std::in_place};
};

// The same window over one load of a definition file, with how much of it is read.
class WindowLoadProgress : public LoadProgress {
public:
    WindowLoadProgress() { m_progress.setTexts(QStringLiteral("正在读取报表"), QStringLiteral("已读取 %1%")); }
    bool bytesRead(qint64 done, qint64 total) override
    {
        // The percentage is computed in 64 bits before narrowing, so large files do not overflow:
        // 1000 of 4000 bytes gives 25. An unknown or zero total shows 0 instead of dividing by it.
        return m_progress.update(total > 0 ? int(done * 100 / total) : 0);
    }

private:
    PrepareProgress m_progress;
};

} // namespace

PreviewShownHook setPreviewShownHook(PreviewShownHook hook)
{
    std::swap(hook, g_shownHook);
    return hook;
}

PreviewSettings previewSettingsFor(const TfrxReport &report)
{
    PreviewSettings s;
    const QString name = report.reportOptions()->name();
    s.caption = name.isEmpty() ? QStringLiteral("预览") : name;
    s.reportName = name;
    const TfrxPreviewOptions *po = report.previewOptions();
    s.zoom = po->zoom() > 0 ? po->zoom() : 1.0;
    s.maximized = po->maximized();
    s.allowEdit = po->allowEdit();
    s.showCaptions = po->showCaptions();
    s.outlineVisible = po->outlineVisible();
    s.outlineWidth = po->outlineWidth();
    const TfrxPrintOptions *pr = report.printOptions();
    s.print.printer = pr->printer();
    s.print.copies = pr->copies();
    s.print.collate = pr->collate();
    s.print.pageNumbers = pr->pageNumbers();
    s.print.showDialog = pr->showDialog();
    s.print.pageSet = pr->printPages() == TfrxPrintOptions::ppOdd    ? PrintSettings::OddPages
                      : pr->printPages() == TfrxPrintOptions::ppEven ? PrintSettings::EvenPages
                                                                     : PrintSettings::AllPages;
    return s;
}

void showPreparedReport(TfrxReport &report)
{
    PreparedReport &pages = report.preparedReport();
    // Owned by the application (no parent window), destroyed when closed.
    QPointer<TfrxPreviewForm> form = new TfrxPreviewForm(&pages, previewSettingsFor(report));
    form->setPageSetupHandler([&report](const PageSetupValues &v) {
        for (TfrxPage *page : report.pages()) {
            auto *rp = qobject_cast<TfrxReportPage *>(page);
            if (!rp)
                continue;
            rp->setPaper(v);
        }
        // Built again with what was entered in its dialogs, which are not shown again.
        report.setReuseEnteredValues(true);
        report.prepareReport(true);
        report.setReuseEnteredValues(false);
    });
    if (g_shownHook) {
        PreviewShownHook hook = g_shownHook;
        QTimer::singleShot(0, form, [form, hook] {
            if (form)
                hook(*form);
        });
    }
    form->setWindowModality(Qt::ApplicationModal);
    form->exec();
    delete form;
}

void installPreview()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    setShowReportHandler([](TfrxReport &report) { showPreparedReport(report); });
    setBuildProgressHandler([](TfrxReport &) { return std::make_unique<WindowProgress>(); });
    setLoadProgressHandler([](TfrxReport &) { return std::make_unique<WindowLoadProgress>(); });
    setDialogHandler([](TfrxDialogPage &page, DialogRun &run) {
        const int result = showDialogPage(page, run);
        ++g_dialogsClosed;
        return result;
    });
}

} // namespace mzsf::preview
