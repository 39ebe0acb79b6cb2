// The print command's showing step over a real report component.
#include "core/Variant.h"
#include "preview/PreviewView.h"
#include "preview/ProgressWindow.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QFile>

#include <memory>

using namespace mzsf;
using namespace mzsf::preview;
using namespace mzsf::reporting;

namespace {

// Shared page content: a header, a data band with two memos, a footer and one memo outside the
// bands. Memo1 names its field through DataSetName and DataField as well as in its text, Memo2
// only inside its expression. The quotes around field names are entities because they stand inside
// XML attributes; a bare quote would end the attribute.
const QString kPage = QStringLiteral(
    "<TfrxHeader Name=\"Header1\" Top=\"18.89765\" Width=\"718.1107\" Height=\"22.67718\"/>"
    "<TfrxMasterData Name=\"MasterData1\" Top=\"64.25201\" Width=\"718.1107\" Height=\"34.01577\" "
    "DataSetName=\"frxDBDataset1\" RowCount=\"0\">"
    "<TfrxMemoView Name=\"Memo1\" Left=\"18.89765\" Top=\"11.33859\" Width=\"94.48825\" Height=\"18.89765\" "
    "DataSetName=\"frxDBDataset1\" DataField=\"项目类型\" Text=\"[frxDBDataset1.&quot;项目类型&quot;]\"/>"
    "<TfrxMemoView Name=\"Memo2\" Left=\"120.94496\" Top=\"11.33859\" Width=\"94.48825\" Height=\"18.89765\" "
    "Text=\"[frxDBDataset1.&quot;Expr1001&quot;]\"/>"
    "</TfrxMasterData>"
    "<TfrxFooter Name=\"Footer1\" Top=\"120.94496\" Width=\"718.1107\" Height=\"22.67718\">"
    "<TfrxMemoView Name=\"Memo4\" Left=\"128.50402\" Top=\"0\" Width=\"94.48825\" Height=\"18.89765\" Text=\"报表结尾\"/>"
    "</TfrxFooter>"
    "<TfrxMemoView Name=\"Memo3\" Left=\"132.28355\" Top=\"15.11812\" Width=\"94.48825\" Height=\"18.89765\" "
    "Text=\"报表标题\"/>");

// Both markers are filled by one two-argument arg call, so a percent sign inside the attributes is
// not taken for a marker. The attributes land on the root element, which is where the
// PreviewOptions settings of a test belong.
QString definition(const QString &rootAttrs = {})
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<TfrxReport ScriptLanguage=\"PascalScript\" %1>"
                          "<Datasets><item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/></Datasets>"
                          "<Variables/><Style/>"
                          "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                          "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">%2"
                          "</TfrxReportPage></TfrxReport>")
        .arg(rootAttrs, kPage);
}

// The report and the dataset are created on the form and the struct never deletes them itself, so
// both pointers are good just as long as the form is. With its unique_ptr and its own destructor
// the struct can be neither copied nor moved, which keeps the captured this in the error handler
// valid.
struct Window {
    std::unique_ptr<TComponent> form = std::make_unique<TComponent>();
    TfrxReport *report;
    TfrxMemoryDataSet *data;
    QStringList errorBoxes;

    Window()
    {
        form->setName(QStringLiteral("Form1"));
        report = new TfrxReport(form.get());
        report->setName(QStringLiteral("frxReport1"));
        data = new TfrxMemoryDataSet(form.get());
        data->setName(QStringLiteral("frxDBDataset1"));
        data->setUserName(QStringLiteral("frxDBDataset1"));
        data->setFields({QStringLiteral("项目类型"), QStringLiteral("Expr1001")});
        setErrorBoxHandler([this](const ReportErrorBox &b) { errorBoxes.append(b.text); });
        installPreview();
    }
    // The handler writes to errorBoxes of this object, so it has to be taken out before the
    // members go; an error raised by a later test would otherwise write into a dead list.
    ~Window() { setErrorBoxHandler({}); }

    // Replaces all rows, so a test may call it again with another count. Currency counts
    // ten-thousandths: row 1 holds 1 * 10000 + 5000, which is 1.5, and its name is padded to five
    // digits, 项目00001.
    void fill(int rows)
    {
        data->clearRows();
        for (int i = 0; i < rows; ++i)
            data->addRow({Variant(QStringLiteral("项目%1").arg(i + 1, 5, 10, QLatin1Char('0'))),
                          Variant(Currency{std::int64_t(i + 1) * 10000 + 5000})});
    }
};

// The starting values show whether the hook ran: pages stays -1 until then, while an empty preview
// gives 0. The QPointer turns null when the window is destroyed, which lets a test check its
// lifetime without owning it.
struct Seen {
    int shown = 0;
    bool modal = false, maximized = false;
    double zoom = 0;
    QString caption;
    int pages = -1;
    QStringList firstPageTexts;
    bool allButtons = false;
    bool outline = false;
    int outlineWidth = 0;
    QPointer<TfrxPreviewForm> form;
};

// Records what the preview looks like when it comes up, then closes it like the user.
PreviewShownHook recordAndClose(Seen &seen, std::function<void(TfrxPreviewForm &)> also = {})
{
    // The hook keeps a reference to the caller's Seen but a copy of the extra callback. The caller
    // must therefore put the previous hook back before its Seen goes out of scope.
    return [&seen, also](TfrxPreviewForm &f) {
        ++seen.shown;
        seen.modal = f.isModal() && f.windowModality() == Qt::ApplicationModal;
        seen.maximized = f.windowState() & Qt::WindowMaximized;
        seen.zoom = f.zoom();
        seen.caption = f.windowTitle();
        seen.pages = f.pageCount();
        seen.outline = f.outlineShown();
        seen.outlineWidth = f.outlineTree()->width();
        // An empty report has no page 0 to read, so the texts are taken only when there is one.
        if (f.pageCount() > 0)
            for (const PObject &o : f.report()->page(0).objects)
                seen.firstPageTexts << o.text;
        // Starts true and is lowered by the first name that has no action or a hidden one. The
        // null test comes before isVisible, so an unknown name fails the check instead of
        // crashing.
        seen.allButtons = true;
        for (const char *name : {"printAction", "openAction", "saveAction", "exportAction", "zoomInAction",
                                 "findAction", "outlineAction", "pageSetupAction", "thumbnailsAction", "editAction",
                                 "nextPageAction"})
            seen.allButtons = seen.allButtons && f.action(QLatin1String(name)) &&
                              f.action(QLatin1String(name))->isVisible();
        seen.form = &f;
        if (also)
            also(f);
        // Closing comes last: the callback still needs a live window, and the test gets control
        // back from showReport only once the window is closed.
        f.close();
    };
}

// Hidden windows are listed too. An empty list therefore means that no progress window exists at
// all, and callers who care about what is on screen ask isVisible themselves.
QList<ProgressWindow *> progressWindows()
{
    QList<ProgressWindow *> out;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *pw = qobject_cast<ProgressWindow *>(top))
            out.append(pw);
    return out;
}

} // namespace

TEST(ShowReport, OpensANewModalMaximizedWindowEachTimeAndDestroysIt)
{
    Window w;
    w.fill(3);
    // A file that asks for other preview options: only the outline's come from it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("123.fr3"));
    {
        // The inner block destroys the QFile at its end, which flushes and closes it before the
        // report loads the same path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(definition(QStringLiteral("PreviewOptions.Zoom=\"2\" PreviewOptions.Maximized=\"False\" "
                                          "PreviewOptions.OutlineVisible=\"True\" PreviewOptions.OutlineWidth=\"150\""))
                    .toUtf8());
    }
    ASSERT_TRUE(w.report->loadFromFile(file));
    Seen seen;
    auto previous = setPreviewShownHook(recordAndClose(seen));
    w.report->showReport();
    EXPECT_EQ(seen.shown, 1);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.maximized);
    EXPECT_DOUBLE_EQ(seen.zoom, 1.0);
    EXPECT_TRUE(seen.outline);
    EXPECT_EQ(seen.outlineWidth, 150);
    EXPECT_TRUE(seen.allButtons);
    EXPECT_EQ(seen.caption, QStringLiteral("预览"));
    EXPECT_EQ(seen.pages, 1);
    EXPECT_TRUE(seen.firstPageTexts.contains(QStringLiteral("项目00003")));
    EXPECT_TRUE(seen.firstPageTexts.contains(QStringLiteral("报表结尾")));
    // Null straight after showReport returns, so the window was destroyed within the call and not
    // left for a later turn of the event loop.
    EXPECT_TRUE(seen.form.isNull()) << "the window outlives its close";
    EXPECT_TRUE(w.errorBoxes.isEmpty()) << w.errorBoxes.join(u'|').toStdString();

    // Again: a new window, same pages.
    w.report->showReport();
    EXPECT_EQ(seen.shown, 2);
    EXPECT_EQ(seen.pages, 1);
    setPreviewShownHook(previous);
}

TEST(ShowReport, CaptionIsTheReportName)
{
    Window w;
    w.fill(1);
    w.report->loadFromText(definition());
    w.report->reportOptions()->setName(QStringLiteral("门诊日报"));
    Seen seen;
    auto previous = setPreviewShownHook(recordAndClose(seen));
    w.report->showReport();
    EXPECT_EQ(seen.caption, QStringLiteral("门诊日报"));
    setPreviewShownHook(previous);
}

// Zero pages is a valid result here, not a failure: the window still comes up, and neither a
// message box nor a report error box appears.
TEST(ShowReport, EmptyDefinitionOpensAnEmptyPreview)
{
    Window w;
    w.report->clear();
    MessageBoxRecorder boxes;
    Seen seen;
    auto previous = setPreviewShownHook(recordAndClose(seen));
    w.report->showReport();
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.pages, 0);
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_TRUE(w.errorBoxes.isEmpty());
    setPreviewShownHook(previous);
}

TEST(ShowReport, PageSetupPreparesAgainOnTheNewPaper)
{
    Window w;
    w.fill(3);
    w.report->loadFromText(definition());
    Seen seen;
    double width = 0, height = 0;
    int pages = 0;
    auto previous = setPreviewShownHook(recordAndClose(seen, [&](TfrxPreviewForm &f) {
        // Starts from the current values so that the fields not set below keep theirs. Turning the
        // page is more than the flag: width and height are swapped here by hand.
        PageSetupValues v = f.currentPageSetup();
        v.landscape = true;
        v.paperWidth = 297;
        v.paperHeight = 210;
        v.leftMargin = 25;
        f.applyPageSetup(v);
        // Read before the window closes, straight after applyPageSetup, so the count and the paper
        // size are those of the newly prepared pages.
        pages = f.pageCount();
        width = f.report()->page(0).paperWidth;
        height = f.report()->page(0).paperHeight;
    }));
    w.report->showReport();
    EXPECT_EQ(pages, 1);
    EXPECT_DOUBLE_EQ(width, 297);
    EXPECT_DOUBLE_EQ(height, 210);
    setPreviewShownHook(previous);
}

// The build's time as the progress window sees it: each page the report's handler is asked
// about takes `pageMs`, so a long build needs no long wait.
class PageClock {
public:
    // The lambda holds this, hence no copying. m_now is declared before m_previous and so is
    // already 0 when the clock is installed during the latter's initialisation.
    explicit PageClock(qint64 pageMs) : m_pageMs(pageMs), m_previous(setProgressClock([this] { return m_now; })) {}
    ~PageClock() { setProgressClock(std::move(m_previous)); }
    PageClock(const PageClock &) = delete;
    PageClock &operator=(const PageClock &) = delete;
    void page() { m_now += m_pageMs; }
    qint64 now() const { return m_now; }

private:
    qint64 m_pageMs;
    qint64 m_now = 0;
    ProgressClock m_previous;
};

TEST(ShowReport, CancelInTheProgressWindowStopsTheBuild)
{
    Window w;
    w.report->loadFromText(definition());
    // Pages of a tenth of a second: the window shows after the fifth.
    PageClock clock(100);
    w.fill(2000);
    w.report->setProgressHandler([&](TfrxReport &, int) {
        clock.page();
        return true;
    });
    w.report->prepareReport(true);
    // Copied as a number because the next prepareReport replaces the pages it was counted from.
    const int fullPages = w.report->preparedReport().count();
    // Thirty rows of 34 units fill a page, so 2000 rows take about 67 pages or 6700 ms on this
    // clock, far past the moment the window shows.
    ASSERT_GT(clock.now(), 1000);
    bool windowSeen = false;
    // Pressed from the build's own page handler, which runs inside the window's event handling,
    // as a user's press does.
    w.report->setProgressHandler([&](TfrxReport &, int) {
        clock.page();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *pw = qobject_cast<ProgressWindow *>(top); pw && pw->isVisible()) {
                windowSeen = true;
                pw->cancel();
            }
        return true;
    });
    w.report->prepareReport(true);
    // The handler refers to locals of this test and would go on cancelling; it is dropped before
    // anything else is prepared.
    w.report->setProgressHandler({});
    EXPECT_TRUE(windowSeen);
    EXPECT_GT(w.report->preparedReport().count(), 0);
    EXPECT_LT(w.report->preparedReport().count(), fullPages);
    // The window went with the build, not some time after it.
    EXPECT_TRUE(progressWindows().isEmpty());

    // The pages built so far are what the preview shows.
    Seen seen;
    auto previous = setPreviewShownHook(recordAndClose(seen));
    w.report->showPreparedReport();
    EXPECT_EQ(seen.pages, w.report->preparedReport().count());
    setPreviewShownHook(previous);
}

TEST(ShowReport, ProgressWindowOnlyWhileALongBuildRuns)
{
    // A second report of the window: installing the preview is all it takes.
    Window w;
    auto *other = new TfrxReport(w.form.get());
    other->setName(QStringLiteral("frxReport2"));
    other->loadFromText(definition());
    PageClock clock(50);

    // A quick build shows no window.
    w.fill(20);
    bool seenQuick = false;
    other->setProgressHandler([&](TfrxReport &, int) {
        clock.page();
        // Counts a window that exists but is still hidden as seen, which makes this stricter than
        // a check of what is visible.
        seenQuick = seenQuick || !progressWindows().isEmpty();
        return true;
    });
    ASSERT_TRUE(other->prepareReport(true));
    EXPECT_FALSE(seenQuick);

    // A long one shows it from about half a second on, with the pages so far, until the last
    // page; it is gone when prepareReport returns.
    int rows = 2000;
    qint64 took = 0;
    // At 50 ms a page, 2000 rows take roughly 3350 ms, so the first round is normally enough. The
    // doubling covers layouts with fewer pages, and the row limit ends the loop if the time never
    // grows.
    for (;; rows *= 2) {
        w.fill(rows);
        // The clock runs on through all rounds, so times are measured from the start of this
        // build.
        const qint64 start = clock.now();
        qint64 firstSeenAt = -1;
        int lastPages = 0;
        bool shownAtLastPage = false;
        other->setProgressHandler([&](TfrxReport &, int pages) {
            clock.page();
            lastPages = pages;
            // Asked before the follower, so this sees the window as the page before left it.
            const bool shown = !progressWindows().isEmpty() && progressWindows().first()->isVisible();
            if (shown && firstSeenAt < 0)
                firstSeenAt = clock.now() - start;
            shownAtLastPage = shown;
            return true;
        });
        ASSERT_TRUE(other->prepareReport(true));
        took = clock.now() - start;
        EXPECT_TRUE(progressWindows().isEmpty()) << rows;
        if (took > 1500 || rows > 2000000) {
            EXPECT_GE(firstSeenAt, 450) << took;
            EXPECT_TRUE(shownAtLastPage) << lastPages;
            EXPECT_EQ(lastPages, other->preparedReport().count());
            break;
        }
    }
    // The last handler refers to variables of the loop body, which are gone by now; no further
    // build may call it.
    other->setProgressHandler({});
}

TEST(ProgressWindowTest, EscAndTheCloseButtonCancelLikeCancel)
{
    // Closing the window must not leave the build running unseen.
    for (const bool byEsc : {true, false}) {
        // With 0 as the second argument the window is there after the first update, so no clock
        // has to be moved.
        PrepareProgress progress(nullptr, 0);
        ASSERT_TRUE(progress.update(1));
        ProgressWindow *pw = progress.window();
        ASSERT_NE(pw, nullptr);
        if (byEsc)
            QTest::keyClick(pw, Qt::Key_Escape);
        else
            pw->close();
        // False from update is the answer that tells a build to stop; cancelled then keeps the
        // reason.
        EXPECT_FALSE(progress.update(2)) << (byEsc ? "Esc" : "close");
        EXPECT_TRUE(progress.cancelled());
    }
}
