// Preview at scale: time from showing the preview to its first painted page, for a 1-page
// and a 3 000-page report side by side (the pages are painted lazily, so the two should be
// close), memory while paging through all pages, and printing 3 000 pages to a PDF file.
//
//   bench_preview [repeats]

#include "preview/Printing.h"
#include "preview/PreviewView.h"
#include "preview/TfrxPreviewForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mzsf::preview;
using namespace mzsf::reporting;

namespace {

// Pages like the statistics list: a title, a header, 40 rows of item type and total.
PreparedReport makeReport(int pages)
{
    PreparedReport r;
    PStyle plain;
    const int s = r.styleIndex(plain);
    PStyle framed = plain;
    framed.frame.sides = fsLeft | fsRight | fsTop | fsBottom;
    const int f = r.styleIndex(framed);
    PPage like;
    for (int p = 0; p < pages; ++p) {
        PPage &page = r.page(r.addPage(like));
        page.objects.reserve(82);
        page.objects.append({PKind::Text, ShapeKind::Rectangle, s, -1, 170, 53, 94, 19, QStringLiteral("报表标题"), {}});
        for (int row = 0; row < 40; ++row) {
            const double top = 90 + row * 24;
            const int n = p * 40 + row + 1;
            page.objects.append({PKind::Text, ShapeKind::Rectangle, f, -1, 56, top, 200, 20,
                                 QStringLiteral("西药费%1").arg(n), {}});
            page.objects.append({PKind::Text, ShapeKind::Rectangle, f, -1, 260, top, 120, 20,
                                 QString::number(n * 12.5, 'f', 2), {}});
        }
    }
    return r;
}

double showToFirstPaint(PreparedReport &report)
{
    QElapsedTimer t;
    t.start();
    PreviewSettings settings;
    settings.maximized = false;
    TfrxPreviewForm form(&report, settings);
    form.resize(1200, 900);
    QEventLoop loop;
    QObject::connect(&form, &TfrxPreviewForm::firstPagePainted, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    form.show();
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // The offscreen platform reports every window it cannot size; nothing to act on here.
    if (msg.contains(QLatin1String("propagateSizeHints")) || msg.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    PreparedReport one = makeReport(1);
    PreparedReport many = makeReport(3000);
    showToFirstPaint(one); // warm up fonts and caches
    std::vector<double> t1, t3000;
    for (int i = 0; i < repeats; ++i) {
        t1.push_back(showToFirstPaint(one));
        t3000.push_back(showToFirstPaint(many));
    }
    const double m1 = median(t1), m3000 = median(t3000);
    std::printf("show to first painted page (median of %d)\n", repeats);
    std::printf("  %-12s %10.2f ms\n", "1 page", m1);
    std::printf("  %-12s %10.2f ms   ratio %.2f (target <= 2)\n", "3000 pages", m3000, m3000 / m1);

    {
        PreviewSettings settings;
        settings.maximized = false;
        TfrxPreviewForm form(&many, settings);
        form.resize(1200, 900);
        form.show();
        QApplication::processEvents();
        const long before = rssKb();
        QElapsedTimer t;
        t.start();
        for (int p = 0; p < many.count(); ++p) {
            form.setCurrentPage(p);
            form.view()->viewport()->repaint();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("paging through 3000 pages: %.1f ms (%.3f ms a page), resident memory %ld kB -> %ld kB\n", ms,
                    ms / many.count(), before, rssKb());
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.pdf"));
    QElapsedTimer t;
    t.start();
    PrintJob job;
    job.title = QStringLiteral("bench");
    writePdf(many, job, file);
    std::printf("print 3000 pages to PDF: %.0f ms, %.1f MB\n", t.nsecsElapsed() / 1e6,
                QFileInfo(file).size() / 1048576.0);
    return 0;
}
