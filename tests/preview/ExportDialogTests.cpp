// The preview's export button: its list of filters, the pages and resolution asked for, the
// file it writes, and 取消 in the progress window.

#include "ScopedHook.h"

#include "core/Exceptions.h"
#include "export/ExportFilter.h"
#include "preview/ExportDialogs.h"
#include "preview/ProgressWindow.h"
#include "preview/TfrxPreviewForm.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <vector>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mzsf;
using namespace mzsf::preview;
using namespace mzsf::reporting;

namespace {

// Page i, counted from 0, gets one box whose text counts from 1, so three pages read 第1页的内容 to
// 第3页的内容. A count of 0 gives a report without pages.
PreparedReport pagesWithText(int count)
{
    PreparedReport r;
    for (int i = 0; i < count; ++i) {
        PPage &p = r.page(r.addPage(PPage{}));
        PObject o;
        o.left = 40, o.top = 40, o.width = 300, o.height = 30;
        o.text = QStringLiteral("第%1页的内容").arg(i + 1);
        o.style = std::uint16_t(r.styleIndex(PStyle{}));
        p.objects.append(o);
    }
    return r;
}

// Works both ways: a test sets the first four fields, which Handler hands over as the user's
// choice, and the seen fields record what the preview passed to the dialog. The pages count from
// 0, and an empty list means the whole report.
struct Answer {
    QString fileName;
    QList<int> pages;
    int dpi = 96;
    bool ok = true;
    int seenCount = -1, seenCurrent = -1;
    QString seenFilter;
};

// Answers the export dialog with `a` while it lives.
struct Handler : fixtures::ScopedHook<ExportDialogHandler> {
    // Keeps a reference, not a copy: a test changes the Answer between two exports and the next
    // one sees the new values. The Answer has to be declared before the Handler, so that it
    // outlives it.
    explicit Handler(Answer &a)
        : ScopedHook(setExportDialogHandler,
                     [&a](const exporting::ExportFilter &f, int count, int current, ExportChoice &c) {
                         a.seenFilter = f.name();
                         a.seenCount = count;
                         a.seenCurrent = current;
                         c.fileName = a.fileName;
                         c.pages = a.pages;
                         c.dpi = a.dpi;
                         // The choice is filled in even when this is false, so a refused dialog is
                         // tried with a complete file name and must still write nothing.
                         return a.ok;
                     })
    {
    }
};

} // namespace

TEST(PreviewExport, ButtonListsEveryFilterAndWritesTheChosenPages)
{
    PreparedReport r = pagesWithText(3);
    PreviewSettings settings;
    settings.caption = settings.reportName = QStringLiteral("日报");
    TfrxPreviewForm form(&r, settings);
    form.show();
    form.setCurrentPage(2);

    QStringList entries;
    for (QAction *a : form.action(QStringLiteral("exportAction"))->menu()->actions())
        entries << a->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(entries.join(QLatin1Char(' ')),
              QStringLiteral("export_pdf=PDF 文件... export_xlsx=Excel 工作簿... export_csv=CSV 文件... "
                             "export_png=PNG 图像..."));

    QTemporaryDir dir;
    Answer a;
    Handler h(a);
    // ASSERT_TRUE leaves the lambda alone, not the test: after a missing action the checks below
    // still run and fail on their own.
    auto trigger = [&](const char *name) {
        QAction *action = form.findChild<QAction *>(QLatin1String(name));
        ASSERT_TRUE(action) << name;
        action->trigger();
    };

    // The extension is added; the page range reaches the file; the report's name is its title.
    a.fileName = dir.filePath(QStringLiteral("日报"));
    // Page index 1 is the second page, so the PDF must report one page, although the report has
    // three and index 2 is the current one.
    a.pages = {1};
    trigger("export_pdf");
    EXPECT_EQ(a.seenFilter, QStringLiteral("pdf"));
    EXPECT_EQ(a.seenCount, 3);
    EXPECT_EQ(a.seenCurrent, 2);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("日报.pdf"))});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Title:\\s+日报\\n")))) << text.toStdString();

    // Pictures: one per page chosen, at the resolution chosen.
    a.fileName = dir.filePath(QStringLiteral("页.png"));
    // Files are numbered by page, not by their place in the choice: indexes 0 and 2 give 页-1.png
    // and 页-3.png, with no 页-2.png.
    a.pages = {0, 2};
    a.dpi = 96;
    trigger("export_png");
    // A4 at 96 dpi is 210 / 25.4 * 96 = 793.7 by 297 / 25.4 * 96 = 1122.5 pixels, which comes out
    // as 794 by 1123.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("页-1.png"))).size(), QSize(794, 1123));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("页-3.png"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("页-2.png"))));

    // Cancel in the dialogs writes nothing; a file that cannot be written is an error box.
    a.ok = false;
    a.fileName = dir.filePath(QStringLiteral("不要.csv"));
    trigger("export_csv");
    EXPECT_FALSE(QFile::exists(a.fileName));
    a.ok = true;
    a.fileName = QStringLiteral("/nonexistent-dir/x.xlsx");
    MessageBoxRecorder boxes;
    trigger("export_xlsx");
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("无法创建文件 \"/nonexistent-dir/x.xlsx\": 文件夹不存在"));
}

TEST(PreviewExport, PageFilesThatExistAreAskedAboutOnce)
{
    PreparedReport r = pagesWithText(3);
    TfrxPreviewForm form(&r, PreviewSettings{});
    QTemporaryDir dir;
    auto put = [&](const char *name) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    };
    auto isOld = [&](const char *name) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        return f.open(QIODevice::ReadOnly) && f.readAll() == "old";
    };
    put("页-1.png");
    put("页-3.png");
    Answer a;
    a.fileName = dir.filePath(QStringLiteral("页.png"));
    Handler h(a);
    // The cases build on one another in one folder: the third writes 页-2.png, which is why the
    // fourth counts three existing files where the first counted two. Reordering them changes the
    // expected questions.
    struct Case {
        const char *name;
        QList<int> pages;
        QMessageBox::StandardButton answer;
        const char *question; // empty: none asked
        bool written;
    } cases[] = {
        {"two exist, No",
         {},
         QMessageBox::No,
         "有 2 个页面文件已经存在 (页-1.png ... 页-3.png)。\n要替换它们吗?",
         false},
        {"one of those chosen exists", {0, 1}, QMessageBox::No, "页-1.png 已经存在。\n要替换它吗?", false},
        {"none of those chosen exists", {1}, QMessageBox::No, "", true},
        {"Yes replaces them all",
         {},
         QMessageBox::Yes,
         "有 3 个页面文件已经存在 (页-1.png ... 页-3.png)。\n要替换它们吗?",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        a.pages = c.pages;
        MessageBoxRecorder boxes;
        // The answer is prepared even where no question is expected: if one came up in the third
        // case, No would keep 页-2.png from being written and the check below would fail.
        boxes.answer(c.answer);
        form.findChild<QAction *>(QStringLiteral("export_png"))->trigger();
        if (*c.question) {
            ASSERT_EQ(boxes.boxes().size(), 1);
            EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8(c.question));
            EXPECT_EQ(boxes.boxes()[0].defaultButton, QMessageBox::No);
        } else {
            EXPECT_TRUE(boxes.boxes().isEmpty());
        }
        EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("页-2.png"))), c.written);
        // 页-1.png keeps its old content when nothing is written, and also when page index 1 alone
        // is exported, as in the third case.
        EXPECT_EQ(isOld("页-1.png"), !c.written || c.pages == QList<int>{1});
    }
    EXPECT_FALSE(isOld("页-3.png"));
}

TEST(PreviewExport, OptionsDialogChoosesPagesAsPrintingDoes)
{
    const exporting::ExportFilter &pdf = *exporting::exportFilter(QStringLiteral("pdf"));
    // Typed numbers count from 1 and results from 0: "5-" of six pages gives {4, 5}. Choosing all
    // gives an empty list, the same sign for the whole report that ExportChoice takes.
    struct Case {
        const char *choice; // all, current, range
        const char *range;
        QList<int> expected;
    } cases[] = {
        {"all", "", {}},
        {"current", "", {3}},
        {"range", "1,3-4", {0, 2, 3}},
        {"range", "5-", {4, 5}},
    };
    for (const Case &c : cases) {
        ExportOptionsDialog d(pdf, 6, 3);
        EXPECT_EQ(d.resolution(), nullptr);
        if (QLatin1String(c.choice) == QLatin1String("current"))
            d.currentPage()->setChecked(true);
        if (QLatin1String(c.choice) == QLatin1String("range"))
            QTest::keyClicks(d.rangeEdit(), QString::fromLatin1(c.range)); // typing chooses the range
        // Starts with a page that no choice contains, so pages() has to replace the list; for
        // "all" a leftover 99 would show.
        QList<int> pages{99};
        EXPECT_TRUE(d.pages(pages)) << c.range;
        // As vectors: Qt's own comparison of an empty list passes a null pointer to memcmp.
        EXPECT_EQ(std::vector<int>(pages.begin(), pages.end()), std::vector<int>(c.expected.begin(), c.expected.end()))
            << c.range;
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted) << c.range;
    }

    // A range that names no page keeps the dialog open with a box saying so.
    for (const char *bad : {"x", "9-12", ""}) {
        ExportOptionsDialog d(pdf, 6, 0);
        d.pageRange()->setChecked(true);
        d.rangeEdit()->setText(QString::fromLatin1(bad));
        MessageBoxRecorder boxes;
        d.accept();
        EXPECT_NE(d.result(), QDialog::Accepted) << bad;
        ASSERT_EQ(boxes.boxes().size(), 1) << bad;
        EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("页码范围不对")));
    }

    ExportOptionsDialog png(*exporting::exportFilter(QStringLiteral("png")), 2, 0);
    ASSERT_NE(png.resolution(), nullptr);
    EXPECT_EQ(png.resolution()->minimum(), 96);
    EXPECT_EQ(png.resolution()->maximum(), 600);
}

TEST(PreviewExport, CancelInTheProgressWindowStopsAndLeavesNoFiles)
{
    const PreparedReport r = pagesWithText(40);
    QTemporaryDir dir;
    ExportChoice choice;
    choice.fileName = dir.filePath(QStringLiteral("大.png"));
    choice.dpi = 600; // long enough per page for the window to come up
    QString title;
    QTimer poll;
    poll.setInterval(5);
    // The export holds this thread until it ends, so the cancel has to come from a timer that
    // fires while the export lets events run. Each tick looks for the visible window; the
    // cancelled() test keeps it from cancelling twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<ProgressWindow *>(w); p && p->isVisible() && !p->cancelled()) {
                title = p->windowTitle();
                p->cancel();
            }
    });
    poll.start();
    EXPECT_THROW(exportWithProgress(*exporting::exportFilter(QStringLiteral("png")), r, choice, QString(), nullptr, 0),
                 EAbort);
    // The title stays empty unless the timer found the window, so this also shows that the EAbort
    // followed a real cancel.
    EXPECT_EQ(title, QStringLiteral("正在导出"));
    // Hidden files are listed too, so that a partial file under a dotted name would be noticed.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}
