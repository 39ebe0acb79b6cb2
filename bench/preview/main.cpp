// Preview at scale: time from showing the preview to its first painted page, for a 1-page
// and a 3 000-page report side by side (the pages are painted lazily, so the two should be
// close); paging through all pages beside painting the same pages onto an image, with the
// memory while paging; repainting a page of ten large pictures; printing 541 and 3 000 pages
// to PDF beside a plain QPdfWriter loop over the same pages, pairs alternating.
//
//   bench_preview [repeats] [paging|pictures|pdf]
//   bench_preview --pdf|--plain-pdf FILE.fp3 OUT.pdf
//                       one prepared report to PDF as printing writes it, or by the plain loop:
//                       the two whole processes to time side by side

#include "export/PdfExport.h"
#include "pagepaint/PagePainter.h"
#include "preview/Printing.h"
#include "preview/PreviewView.h"
#include "preview/TfrxPreviewForm.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
        page.objects.append(
            PObject{.left = 170, .top = 53, .width = 94, .height = 19, .text = QStringLiteral("报表标题"), .style = s});
        for (int row = 0; row < 40; ++row) {
            const double top = 90 + row * 24;
            const int n = p * 40 + row + 1;
            page.objects.append(PObject{.left = 56,
                                        .top = top,
                                        .width = 200,
                                        .height = 20,
                                        .text = QStringLiteral("西药费%1").arg(n),
                                        .style = f});
            page.objects.append(PObject{.left = 260,
                                        .top = top,
                                        .width = 120,
                                        .height = 20,
                                        .text = QString::number(n * 12.5, 'f', 2),
                                        .style = f});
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

// The floor: the same pages painted by the page painter into QPdfWriter, nothing else.
void plainPdf(const PreparedReport &report, const QString &file)
{
    QPdfWriter writer(file);
    writer.setResolution(1200);
    writer.setPageLayout(mzsf::exporting::pageLayoutFor(report.page(0)));
    QPainter painter(&writer);
    const double scale = writer.resolution() / 96.0;
    for (int p = 0; p < report.count(); ++p) {
        if (p > 0) {
            writer.setPageLayout(mzsf::exporting::pageLayoutFor(report.page(p)));
            writer.newPage();
        }
        painter.save();
        painter.scale(scale, scale);
        paintPage(report, report.page(p), painter);
        painter.restore();
    }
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
    if (argc == 4 && (std::strcmp(argv[1], "--pdf") == 0 || std::strcmp(argv[1], "--plain-pdf") == 0)) {
        PreparedReport report;
        report.loadFromFile(QString::fromLocal8Bit(argv[2]));
        if (std::strcmp(argv[1], "--pdf") == 0) {
            PrintJob job;
            job.title = QStringLiteral("bench");
            writePdf(report, job, QString::fromLocal8Bit(argv[3]));
        } else {
            plainPdf(report, QString::fromLocal8Bit(argv[3]));
        }
        return 0;
    }
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    // One part alone: "paging" or "pictures".
    const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    PreparedReport many = makeReport(3000);
    if (part.isEmpty()) {
        PreparedReport one = makeReport(1);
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
    }

    if (part.isEmpty() || part == "paging") {
        PreviewSettings settings;
        settings.maximized = false;
        TfrxPreviewForm form(&many, settings);
        form.resize(1200, 900);
        form.show();
        QApplication::processEvents();
        const long before = rssKb();
        // Paging as a user pages: the page changes, then the window catches up with every
        // event that caused (the view, the page box, the buttons) before the next page.
        QElapsedTimer t;
        t.start();
        for (int p = 0; p < many.count(); ++p) {
            form.setCurrentPage(p);
            QApplication::processEvents();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        const double perPage = ms / many.count();
        const long after = rssKb();
        // Back and forth over the last pages, and scrolling through them a step at a time:
        // the pages seen lately are copied, and a step paints only the strip it uncovers.
        t.restart();
        int steps = 0;
        for (int round = 0; round < 10; ++round)
            for (int p = many.count() - 1; p >= many.count() - 8; --p, ++steps) {
                form.setCurrentPage(p);
                QApplication::processEvents();
            }
        const double backPerPage = t.nsecsElapsed() / 1e6 / steps;
        form.setCurrentPage(100);
        QApplication::processEvents();
        t.restart();
        for (int i = 0; i < 500; ++i) {
            QTest::keyClick(form.view(), Qt::Key_Down);
            QApplication::processEvents();
        }
        const double perStep = t.nsecsElapsed() / 1e6 / 500;

        // The floor: the same pages painted onto an image of the view's size with QPainter.
        QWidget *vp = form.view()->viewport();
        QImage image(vp->size() * vp->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(vp->devicePixelRatio());
        t.restart();
        for (int p = 0; p < many.count(); ++p) {
            image.fill(QColor(0x8a, 0x90, 0x96));
            QPainter painter(&image);
            painter.translate(10, 10);
            paintPage(many, many.page(p), painter);
        }
        const double ownPerPage = t.nsecsElapsed() / 1e6 / many.count();
        // And with QPainter alone: each box's text at its place in one font, frames as rectangles.
        const QFont font(QStringLiteral("Noto Sans CJK SC"), 10);
        t.restart();
        for (int p = 0; p < many.count(); ++p) {
            image.fill(QColor(0x8a, 0x90, 0x96));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(10, 10);
            painter.fillRect(QRectF(0, 0, many.page(p).widthUnits(), many.page(p).heightUnits()), Qt::white);
            painter.setFont(font);
            for (const PObject &o : many.page(p).objects) {
                painter.setPen(Qt::black);
                painter.drawText(QPointF(o.left + 2, o.top + 15), o.text);
                if (o.style != 0)
                    painter.drawRect(QRectF(o.left, o.top, o.width, o.height));
            }
        }
        const double floorPerPage = t.nsecsElapsed() / 1e6 / many.count();
        std::printf("paging through 3000 pages: %.3f ms a page; the same page onto an image: %.3f ms with the page "
                    "painter, %.3f ms with QPainter alone; ratio to QPainter %.2f (target <= 2); resident memory "
                    "%ld kB -> %ld kB\n",
                    perPage, ownPerPage, floorPerPage, perPage / floorPerPage, before, after);
        std::printf("paging back over pages seen lately: %.3f ms a page; scrolling by the arrow key: %.3f ms a step; "
                    "resident memory %ld kB\n",
                    backPerPage, perStep, rssKb());
    }
    if (part.isEmpty() || part == "pictures") {
        // Ten large pictures on one page (5 500 x 5 500 pixels each, 121 MB decoded).
        QImage big(5500, 5500, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(big.scanLine(y));
            for (int x = 0; x < big.width(); ++x)
                line[x] = qRgb((x / 50) % 256, (y / 50) % 256, ((x + y) / 100) % 256);
        }
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        big.save(&buffer, "PNG");
        PreparedReport pictures;
        PPage &page = pictures.page(pictures.addPage(PPage{}));
        for (int i = 0; i < 10; ++i) {
            PObject o;
            o.kind = PKind::Picture;
            o.left = 20 + 140 * (i % 5);
            o.top = 20 + 140 * (i / 5);
            o.width = o.height = 130;
            // Bytes after the image's end make each picture a different file.
            o.picture = pictures.pictureIndex(encoded + QByteArray::number(i));
            page.objects.append(o);
        }
        PreviewSettings settings;
        settings.maximized = false;
        TfrxPreviewForm form(&pictures, settings);
        form.resize(1200, 900);
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QObject::connect(&form, &TfrxPreviewForm::firstPagePainted, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        form.show();
        loop.exec();
        const double first = t.nsecsElapsed() / 1e6;
        std::vector<double> again;
        for (int i = 0; i < repeats; ++i) {
            form.view()->verticalScrollBar()->setValue(i % 2 ? 0 : 40);
            t.restart();
            form.view()->viewport()->repaint();
            again.push_back(t.nsecsElapsed() / 1e6);
        }
        // The view copies the page it keeps; a paint that draws the pictures from their decoded
        // copies is what printing, the thumbnails and a page too large to keep cost.
        QImage image(form.view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        PaintOptions fromDecoded;
        fromDecoded.pictures = form.view()->pictureCache().get();
        std::vector<double> drawn;
        for (int i = 0; i < repeats; ++i) {
            t.restart();
            QPainter painter(&image);
            paintPage(pictures, pictures.page(0), painter, fromDecoded);
            painter.end();
            drawn.push_back(t.nsecsElapsed() / 1e6);
        }
        // Without keeping decoded pictures every paint decodes them all again.
        t.restart();
        {
            QPainter painter(&image);
            paintPage(pictures, pictures.page(0), painter);
        }
        const double undecoded = t.nsecsElapsed() / 1e6;
        std::printf("page of ten 5500 x 5500 pictures (%.0f kB each): first paint %.0f ms, each paint after it %.2f ms "
                    "(median of %d; target <= 50), a paint from the decoded pictures %.2f ms, a paint that decodes "
                    "them %.0f ms\n",
                    encoded.size() / 1024.0, first, median(again), repeats, median(drawn), undecoded);
    }

    if (!part.isEmpty() && part != "pdf")
        return 0;
    const auto plainLoop = plainPdf;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.pdf"));
    const QString plainFile = dir.filePath(QStringLiteral("plain.pdf"));
    const int pdfRepeats = argc > 1 ? repeats : 3;
    PreparedReport fewer = makeReport(541);
    for (PreparedReport *r : {&fewer, &many}) {
        std::vector<double> ours, plain, ratios;
        for (int i = 0; i < pdfRepeats; ++i) {
            QElapsedTimer t;
            t.start();
            PrintJob job;
            job.title = QStringLiteral("bench");
            writePdf(*r, job, file);
            ours.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            plainLoop(*r, plainFile);
            plain.push_back(t.nsecsElapsed() / 1e6);
            ratios.push_back(ours.back() / plain.back());
        }
        std::printf("print %d pages to PDF (median of %d pairs): %.0f ms (%.3f ms a page, %.1f MB); plain QPdfWriter "
                    "loop %.0f ms (%.3f ms a page); ratio %.2f (target <= 1.5)\n",
                    r->count(), pdfRepeats, median(ours), median(ours) / r->count(), QFileInfo(file).size() / 1048576.0,
                    median(plain), median(plain) / r->count(), median(ratios));
        std::fflush(stdout);
    }
    return 0;
}
