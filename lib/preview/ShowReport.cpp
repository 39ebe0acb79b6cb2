#include "preview/ShowReport.h"

#include "preview/ProgressWindow.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

PreviewShownHook g_shownHook;

// One preparing run at a time (everything runs on the GUI thread). A run has no end signal
// of its own: it is over when no page has come for a moment, or when its pages are shown.
struct ProgressState {
    std::unique_ptr<PrepareProgress> progress;
    int lastPages = 0;
    QTimer *idle = nullptr;

    void finish()
    {
        progress.reset();
        lastPages = 0;
        if (idle)
            idle->stop();
    }
};

ProgressState &progressState()
{
    static ProgressState state;
    return state;
}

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

void attachProgress(TfrxReport &report)
{
    report.setProgressHandler([](TfrxReport &, int pagesBuilt) {
        ProgressState &st = progressState();
        if (pagesBuilt <= st.lastPages || !st.progress) {
            st.finish();
            st.progress = std::make_unique<PrepareProgress>();
        }
        st.lastPages = pagesBuilt;
        if (!st.idle) {
            st.idle = new QTimer;
            st.idle->setSingleShot(true);
            QObject::connect(st.idle, &QTimer::timeout, [] { progressState().finish(); });
        }
        st.idle->start(400);
        return st.progress->update(pagesBuilt);
    });
}

void showPreparedReport(TfrxReport &report)
{
    progressState().finish();
    PreparedReport &pages = report.preparedReport();
    // Owned by the application (no parent window), destroyed when closed.
    QPointer<TfrxPreviewForm> form = new TfrxPreviewForm(&pages, previewSettingsFor(report));
    form->setPageSetupHandler([&report](const PageSetupValues &v) {
        for (TfrxPage *page : report.pages()) {
            auto *rp = qobject_cast<TfrxReportPage *>(page);
            if (!rp)
                continue;
            rp->setPaperSize(v.paperSize);
            rp->setOrientation(v.landscape ? TfrxReportPage::poLandscape : TfrxReportPage::poPortrait);
            rp->setPaperWidth(v.paperWidth);
            rp->setPaperHeight(v.paperHeight);
            rp->setLeftMargin(v.leftMargin);
            rp->setTopMargin(v.topMargin);
            rp->setRightMargin(v.rightMargin);
            rp->setBottomMargin(v.bottomMargin);
        }
        report.prepareReport(true);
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
}

} // namespace mzsf::preview
