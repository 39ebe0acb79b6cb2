// The print command's showing step over a real report component.
#include "Fixtures.h"

#include "core/Variant.h"
#include "preview/PreviewView.h"
#include "preview/ProgressWindow.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxDataSet.h"
#include "reporting/TfrxReport.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QPushButton>
#include <QLabel>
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

QString definition(const QString &rootAttrs = {})
{
    return fixtures::definition(fixtures::carriedPage(), rootAttrs);
}

// The shared window, with the preview installed and item types of five digits.
struct Window : fixtures::Window {
    Window() { installPreview(); }
    void fill(int rows) { fixtures::Window::fill(rows, 5); }
};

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
    return [&seen, also](TfrxPreviewForm &f) {
        ++seen.shown;
        seen.modal = f.isModal() && f.windowModality() == Qt::ApplicationModal;
        seen.maximized = f.windowState() & Qt::WindowMaximized;
        seen.zoom = f.zoom();
        seen.caption = f.windowTitle();
        seen.pages = f.pageCount();
        seen.outline = f.outlineShown();
        seen.outlineWidth = f.outlineTree()->width();
        if (f.pageCount() > 0)
            for (const PObject &o : f.report()->page(0).objects)
                seen.firstPageTexts << o.text;
        seen.allButtons = true;
        for (const char *name :
             {"printAction", "openAction", "saveAction", "exportAction", "zoomInAction", "findAction", "outlineAction",
              "pageSetupAction", "thumbnailsAction", "editAction", "nextPageAction"})
            seen.allButtons =
                seen.allButtons && f.action(QLatin1String(name)) && f.action(QLatin1String(name))->isVisible();
        seen.form = &f;
        if (also)
            also(f);
        f.close();
    };
}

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
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(definition(QStringLiteral("PreviewOptions.Zoom=\"2\" PreviewOptions.Maximized=\"False\" "
                                          "PreviewOptions.OutlineVisible=\"True\" PreviewOptions.OutlineWidth=\"150\""))
                    .toUtf8());
    }
    ASSERT_TRUE(w.report->loadFromFile(file));
    Seen seen;
    const fixtures::ScopedHook shownHook(setPreviewShownHook, recordAndClose(seen));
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
    EXPECT_TRUE(seen.form.isNull()) << "the window outlives its close";
    EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join(u'|').toStdString();

    // Again: a new window, same pages.
    w.report->showReport();
    EXPECT_EQ(seen.shown, 2);
    EXPECT_EQ(seen.pages, 1);
}

TEST(ShowReport, CaptionIsTheReportName)
{
    Window w;
    w.fill(1);
    w.report->loadFromText(definition());
    w.report->reportOptions()->setName(QStringLiteral("门诊日报"));
    Seen seen;
    const fixtures::ScopedHook shownHook(setPreviewShownHook, recordAndClose(seen));
    w.report->showReport();
    EXPECT_EQ(seen.caption, QStringLiteral("门诊日报"));
}

TEST(ShowReport, EmptyDefinitionOpensAnEmptyPreview)
{
    Window w;
    w.report->clear();
    MessageBoxRecorder boxes;
    Seen seen;
    const fixtures::ScopedHook shownHook(setPreviewShownHook, recordAndClose(seen));
    w.report->showReport();
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.pages, 0);
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_TRUE(w.boxes.isEmpty());
}

TEST(ShowReport, PageSetupPreparesAgainOnTheNewPaper)
{
    Window w;
    w.fill(3);
    w.report->loadFromText(definition());
    Seen seen;
    double width = 0, height = 0;
    int pages = 0;
    const fixtures::ScopedHook shownHook(setPreviewShownHook, recordAndClose(seen, [&](TfrxPreviewForm &f) {
                                             PageSetupValues v = f.currentPageSetup();
                                             v.landscape = true;
                                             v.paperWidth = 297;
                                             v.paperHeight = 210;
                                             v.leftMargin = 25;
                                             f.applyPageSetup(v);
                                             pages = f.pageCount();
                                             width = f.report()->page(0).paperWidth;
                                             height = f.report()->page(0).paperHeight;
                                         }));
    w.report->showReport();
    EXPECT_EQ(pages, 1);
    EXPECT_DOUBLE_EQ(width, 297);
    EXPECT_DOUBLE_EQ(height, 210);
}

// The build's time as the progress window sees it: each page the report's handler is asked
// about takes `pageMs`, so a long build needs no long wait.
class PageClock {
public:
    explicit PageClock(qint64 pageMs) : m_pageMs(pageMs) {}
    void page() { m_now += m_pageMs; }
    qint64 now() const { return m_now; }

private:
    qint64 m_pageMs;
    qint64 m_now = 0;
    fixtures::ScopedHook<ProgressClock> m_clock{setProgressClock, [this] { return m_now; }};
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
    const int fullPages = w.report->preparedReport().count();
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
    w.report->setProgressHandler({});
    EXPECT_TRUE(windowSeen);
    EXPECT_GT(w.report->preparedReport().count(), 0);
    EXPECT_LT(w.report->preparedReport().count(), fullPages);
    // The window went with the build, not some time after it.
    EXPECT_TRUE(progressWindows().isEmpty());

    // The pages built so far are what the preview shows.
    Seen seen;
    const fixtures::ScopedHook shownHook(setPreviewShownHook, recordAndClose(seen));
    w.report->showPreparedReport();
    EXPECT_EQ(seen.pages, w.report->preparedReport().count());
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
        seenQuick = seenQuick || !progressWindows().isEmpty();
        return true;
    });
    ASSERT_TRUE(other->prepareReport(true));
    EXPECT_FALSE(seenQuick);

    // A long one shows it from about half a second on, with the pages so far, until the last
    // page; it is gone when prepareReport returns.
    int rows = 2000;
    qint64 took = 0;
    for (;; rows *= 2) {
        w.fill(rows);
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
    other->setProgressHandler({});
}

TEST(ShowReport, LoadingALargeFileShowsTheProgressWindowAndItsCancelStopsTheLoad)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.fr3")), large = dir.filePath(QStringLiteral("123.fr3"));
    auto write = [](const QString &name, const QByteArray &memoText) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\">"
            "<TfrxReportTitle Name=\"T\" Height=\"40\"><TfrxMemoView Name=\"M\" Width=\"100\" Height=\"18\" Text=\"" +
            memoText + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>");
    };
    write(small, "标题");
    // A memo of megabytes: the file is read in many pieces.
    write(large, QByteArray(4 << 20, 'x'));

    for (const bool byEsc : {false, true}) {
        Window w;
        // Each look at the clock finds it 50 ms on: the window is due after ten pieces.
        qint64 now = 0;
        const fixtures::ScopedHook clock(setProgressClock, [&now] { return now += 50; });
        struct Log {
            int calls = 0, pressedAt = -1;
            qint64 firstSeenAt = -1;
            QString title, label;
        } log;
        const fixtures::ScopedHook loads(setLoadProgressHandler, LoadProgressHandler{});
        const LoadProgressHandler &window = loads.previous();
        // Between the loader and the window: presses 取消 (or Esc) once the window shows and
        // half the file is read, as the user would inside the window's event handling.
        class Pressing : public LoadProgress {
        public:
            Pressing(std::unique_ptr<LoadProgress> inner, Log &log, bool byEsc, qint64 &now)
                : m_inner(std::move(inner)), m_log(log), m_byEsc(byEsc), m_now(now)
            {
            }
            bool bytesRead(qint64 done, qint64 total) override
            {
                ++m_log.calls;
                const QList<ProgressWindow *> shown = progressWindows();
                if (!shown.isEmpty() && shown.first()->isVisible()) {
                    if (m_log.firstSeenAt < 0)
                        m_log.firstSeenAt = m_now;
                    if (m_log.pressedAt < 0 && done >= total / 2) {
                        ProgressWindow *pw = shown.first();
                        m_log.title = pw->windowTitle();
                        if (auto *label = pw->findChild<QLabel *>(QStringLiteral("pagesLabel")))
                            m_log.label = label->text();
                        m_log.pressedAt = m_log.calls;
                        if (m_byEsc)
                            QTest::keyClick(pw, Qt::Key_Escape);
                        else
                            QTest::mouseClick(pw->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                                              Qt::LeftButton);
                    }
                }
                return m_inner->bytesRead(done, total);
            }

        private:
            std::unique_ptr<LoadProgress> m_inner;
            Log &m_log;
            bool m_byEsc;
            qint64 &m_now;
        };
        setLoadProgressHandler([&](TfrxReport &r) { return std::make_unique<Pressing>(window(r), log, byEsc, now); });

        // A quick load shows no window.
        ASSERT_TRUE(w.report->loadFromFile(small));
        EXPECT_LT(log.firstSeenAt, 0);
        EXPECT_EQ(w.report->pages().size(), 1);

        log = Log{};
        now = 0;
        try {
            w.report->loadFromFile(large);
            ADD_FAILURE() << "not cancelled";
        } catch (const EAbort &e) {
            EXPECT_EQ(e.message(), QStringLiteral("操作已被用户取消"));
        }
        EXPECT_GE(log.firstSeenAt, 450);
        EXPECT_EQ(log.title, QStringLiteral("正在读取报表"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^已读取 (4\\d|5\\d)%$")).match(log.label).hasMatch())
            << log.label.toStdString();
        // The load stopped at the piece the press was seen at; nothing half-read is kept, and
        // the window went with the load.
        EXPECT_GT(log.pressedAt, 0);
        EXPECT_EQ(log.calls, log.pressedAt);
        EXPECT_TRUE(w.report->pages().isEmpty());
        EXPECT_FALSE(w.report->findObject(QStringLiteral("M")));
        EXPECT_TRUE(progressWindows().isEmpty());
        EXPECT_TRUE(w.boxes.isEmpty());
    }
}

TEST(ProgressWindowTest, EscAndTheCloseButtonCancelLikeCancel)
{
    // Closing the window must not leave the build running unseen.
    for (const bool byEsc : {true, false}) {
        PrepareProgress progress(nullptr, 0);
        ASSERT_TRUE(progress.update(1));
        ProgressWindow *pw = progress.window();
        ASSERT_NE(pw, nullptr);
        if (byEsc)
            QTest::keyClick(pw, Qt::Key_Escape);
        else
            pw->close();
        EXPECT_FALSE(progress.update(2)) << (byEsc ? "Esc" : "close");
        EXPECT_TRUE(progress.cancelled());
    }
}
