/*
 * Checks the preview from its rules, such as page ranges, printer choice and print order, through
 * picture cache and page painter to the whole window and real printing. Most tests build a
 * PreparedReport in memory with makeReport(), hand it to the code under test and read back pixels,
 * widget state or the text of a PDF. PreviewFormTest holds the report and the window that points
 * at it. Hooks and MessageBoxRecorder answer dialogs in place of a user; where a modal dialog
 * really opens, its answer is queued on a timer before the call that opens it. main() picks the
 * offscreen platform first.
 */
#include "Fixtures.h"
#include "ScopedHook.h"

#include "export/PdfTextMend.h"
#include "pagepaint/Fonts.h"
#include "pagepaint/PagePainter.h"
#include "pagepaint/PictureCache.h"
#include "pagepaint/PageRanges.h"
#include "preview/PreviewView.h"
#include "preview/PrinterChoice.h"
#include "preview/Printing.h"
#include "preview/TfrxPreviewForm.h"
#include "preview/Translations.h"
#include "reporting/Metafile.h"
#include "reporting/TextLayout.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QInputDialog>
#include <QRadioButton>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QAbstractButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintEngine>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

using namespace mzsf;
using namespace mzsf::preview;
using namespace mzsf::reporting;

namespace {

// A report of `pages` A4 pages; page i holds "第i+1页" and a text that only it holds.
PreparedReport makeReport(int pages, const QStringList &extra = {})
{
    // Each page gets the same objects in the same order, which the tests count on: index 0 is the
    // title, index 1 the framed yellow box, and the texts of `extra` follow from index 2. The
    // outline gets one entry for each page.
    PreparedReport r;
    PStyle plain;
    const int s = r.styleIndex(plain);
    PStyle framed;
    framed.frame.sides = fsLeft | fsRight | fsTop | fsBottom;
    framed.fill = 0x00FFFF; // yellow (BGR)
    const int f = r.styleIndex(framed);
    PPage like;
    for (int i = 0; i < pages; ++i) {
        const int p = r.addPage(like);
        PObject title;
        title.style = std::uint16_t(s);
        title.left = 37.8;
        title.top = 37.8;
        title.width = 300;
        title.height = 20;
        title.text = QStringLiteral("第%1页").arg(i + 1);
        r.page(p).objects.append(title);
        // Copied from the title, so the box keeps its left edge, width and height; style, top and
        // text are replaced.
        PObject box = title;
        box.style = std::uint16_t(f);
        box.top = 80;
        // Padded to four digits, so that one number is not the beginning of another: page index 16
        // holds 项目0017, while an unpadded 项目1 would also be found in 项目10.
        box.text = QStringLiteral("项目%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        r.page(p).objects.append(box);
        for (qsizetype k = 0; k < extra.size(); ++k) {
            PObject e = title;
            e.top = 120 + 24 * k;
            e.width = 600;
            e.text = extra[k];
            r.page(p).objects.append(e);
        }
        POutlineItem item;
        item.title = title.text;
        item.page = p;
        r.outline().children.append(item);
    }
    return r;
}

QString tool(const char *name)
{
    // Gives an empty string when the program is not installed, by which a test can skip itself.
    return QStandardPaths::findExecutable(QLatin1String(name));
}

QString pdfText(const QString &file)
{
    QProcess p;
    // -layout keeps the words of a printed line together, and "-" sends the text to standard
    // output. pdftotext ends each page with a form feed, by which a caller can tell the pages
    // apart.
    p.start(tool("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &file)
{
    QProcess p;
    p.start(tool("pdfinfo"), {file});
    p.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    // No "Pages:" line was found, as when the program did not run; -1 matches no expected count.
    return -1;
}

} // namespace

TEST(PageRanges, ParsesTheRangesUsersType)
{
    // `pages` counts from 0. Duplicates are dropped and the typed order is kept, " 2 , 2, 1 "
    // giving {1, 0}; a range typed backwards is turned round, 4-2 giving {1, 2, 3}; an open end
    // runs to the first or the last page.
    struct Case {
        const char *text;
        int count;
        bool ok;
        QList<int> pages;
    } cases[] = {
        {"1,3-5", 10, true, {0, 2, 3, 4}},
        {" 2 , 2, 1 ", 10, true, {1, 0}},
        {"4-2", 10, true, {1, 2, 3}},
        {"8-", 10, true, {7, 8, 9}},
        {"-2", 10, true, {0, 1}},
        {"3-99", 5, true, {2, 3, 4}},
        {"7", 5, true, {}},
        {"", 5, true, {}},
        {"a", 5, false, {}},
        {"0", 5, false, {}},
        {"1-x", 5, false, {}},
    };
    for (const Case &c : cases) {
        QList<int> pages;
        EXPECT_EQ(parsePageRanges(QString::fromUtf8(c.text), c.count, pages), c.ok) << c.text;
        // A page past the end is not an error: 7 of 5 pages succeeds with an empty list, so a
        // caller has to look at both the result and the list. After a failure the list is not
        // compared.
        if (c.ok) {
            EXPECT_EQ(pages, c.pages) << c.text;
        }
    }
}

TEST(PrinterChoice, FollowsThePrinterRule)
{
    const QStringList installed = {QStringLiteral("Office"), QStringLiteral("MZSF_PDF")};
    struct Case {
        // The names are tried in the order wanted, current, default, first installed; one that is
        // not installed falls through to the next.
        const char *wanted, *current, *def, *expected;
    } cases[] = {
        {"mzsf_pdf", "Office", "Office", "MZSF_PDF"}, // other letter case selects it
        {"预设", "MZSF_PDF", "Office", "MZSF_PDF"},   // names none: current selection
        {"预设", "", "Office", "Office"},             // at first the system default
        {"Gone", "", "", "Office"},                   // no default: the first installed
        {"", "Removed", "MZSF_PDF", "MZSF_PDF"},      // current no longer installed
    };
    for (const Case &c : cases)
        EXPECT_EQ(choosePrinter(QString::fromUtf8(c.wanted), installed, QString::fromUtf8(c.current),
                                QString::fromUtf8(c.def)),
                  QString::fromUtf8(c.expected))
            << c.wanted;
    // With no printer installed the result is empty, even though wanted, current and default name
    // one.
    EXPECT_EQ(choosePrinter(QStringLiteral("x"), {}, QStringLiteral("x"), QStringLiteral("x")), QString());
}

TEST(Printing, CopiesAndCollateComeOutInOrderEachOnce)
{
    PrintJob job;
    // Collated, the whole choice is repeated, 0 2 0 2; otherwise each page is repeated before the
    // next one comes, 0 0 2 2. The copies are written out in the sequence itself.
    job.pages = {0, 2};
    job.copies = 2;
    job.collate = true;
    EXPECT_EQ(printSequence(job, 3), (QList<int>{0, 2, 0, 2}));
    job.collate = false;
    EXPECT_EQ(printSequence(job, 3), (QList<int>{0, 0, 2, 2}));
    job.pages = {};
    job.copies = 1;
    EXPECT_EQ(printSequence(job, 3), (QList<int>{0, 1, 2}));
    // Index 5 is past the three pages and is left out without an error.
    job.pages = {5, 1};
    EXPECT_EQ(printSequence(job, 3), (QList<int>{1}));
}

TEST(PdfTextMend, RadicalsBecomeTheIdeographsTheyShareGlyphsWith)
{
    // The numbers from 0x2EC4 to 0x2FA6 are CJK radicals, which look like ordinary characters but
    // do not match them in a search. A tab becomes a space, and ordinary characters stay as they
    // are.
    struct Case {
        char32_t in, out;
    } cases[] = {{0x2ED4, U'门'}, {0x2F6C, U'目'}, {0x2FA6, U'金'}, {0x2EDA, U'页'}, {0x2EC4, U'西'},
                 {0x2F00, U'一'}, {0x09, U' '},    {U'门', U'门'},  {U'A', U'A'}};
    for (const Case &c : cases)
        EXPECT_EQ(exporting::unifiedIdeograph(c.in), c.out) << std::hex << uint(c.in);
    // Unreadable input comes back as it was.
    EXPECT_EQ(exporting::mendPdfText("not a pdf"), QByteArray("not a pdf"));
}

TEST(PdfTextMend, PdfTextReadsBackAsPrinted)
{
    if (tool("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext not installed";
    // The words hold 门, 目, 金, 页 and 西, which the test above maps back from their radicals, so a
    // PDF that reads back with radicals in their place fails here.
    const QString text = QStringLiteral("门诊 目录 金额 页码 西药费 项目类型 报表结尾 Arial 123.45");
    const PreparedReport r = makeReport(1, {text});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    // A default PrintJob has no pages chosen, which stands for the whole report, here its one
    // page.
    writePdf(r, PrintJob{}, file);
    const QString got = pdfText(file);
    EXPECT_TRUE(got.contains(text)) << got.toStdString();
    EXPECT_TRUE(got.contains(QStringLiteral("第1页"))) << got.toStdString();
}

TEST(Fonts, ReportFontsFallBackToFacesWithChineseGlyphs)
{
    for (const QString &name : {QStringLiteral("Arial"), QStringLiteral("宋体"), QStringLiteral("NoSuchFont")}) {
        const QStringList families = fallbackFamilies(name);
        bool chinese = false;
        // One family that covers Simplified Chinese is enough, wherever it stands in the list.
        for (const QString &f : families)
            chinese = chinese || QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese);
        EXPECT_TRUE(chinese) << name.toStdString() << " → " << families.join(u',').toStdString();
        // Latin text from a Latin face (see Fonts.cpp).
        EXPECT_FALSE(families.first().contains(QLatin1String("CJK"))) << families.join(u',').toStdString();
    }
}

namespace {

// A PNG of `side` pixels, its left half `left` and its right half `right`.
QByteArray png(int side, QColor left, QColor right)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(right);
    // The painter is a temporary and ends with this statement, so the image is no longer being
    // painted on when it is saved.
    QPainter(&img).fillRect(0, 0, side / 2, side, left);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// One page with `pictures`, each in a box of 150 x 150 units, five to a row.
PreparedReport pictureReport(const QList<QByteArray> &pictures)
{
    PreparedReport r;
    const int page = r.addPage(PPage{});
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        PObject o;
        o.kind = PKind::Picture;
        // Column from the remainder, row from the quotient: picture 7 goes to column 2 of row 1,
        // at left 320 and top 170.
        o.left = 20 + 150 * (i % 5);
        o.top = 20 + 150 * (i / 5);
        o.width = o.height = 150;
        o.picture = r.pictureIndex(pictures[i]);
        r.page(page).objects.append(o);
    }
    return r;
}

} // namespace

TEST(PictureCache, EachPictureIsDecodedOnceAndDrawnAtItsPlace)
{
    QList<QByteArray> pictures;
    // Ten pictures told apart by the red of their left half, 20 * i, so picture 3 shows QColor(60,
    // 0, 0) and one drawn in the wrong box is noticed.
    for (int i = 0; i < 10; ++i)
        pictures.append(png(1200, QColor(20 * i, 0, 0), QColor(0, 0, 200)));
    // An eleventh entry that cannot be decoded, at column 0 of the third row.
    pictures.append(QByteArray("not a picture"));
    const PreparedReport r = pictureReport(pictures);

    PreviewView view;
    view.resize(900, 700);
    view.setReport(&r);
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint();
    PictureCache &cache = *view.pictureCache();
    // Ten pictures and the broken one. As the count stays at 11 below, a failure has to be
    // remembered too and not be tried again at each repaint.
    EXPECT_EQ(cache.decodes(), 11);
    // Repainting, scrolling and zooming decode nothing again; the thumbnails' sizes come from
    // the same decoded pictures.
    view.viewport()->repaint();
    QTest::keyClick(&view, Qt::Key_Down);
    view.viewport()->repaint();
    for (double zoom : {1.5, 0.15, 1.0}) {
        view.setZoom(zoom);
        view.viewport()->repaint();
    }
    EXPECT_EQ(cache.decodes(), 11);

    // What is drawn from the cache is the picture, in its box, at every scale.
    for (double s : {1.0, 2.5}) {
        QImage img(int(r.page(0).widthUnits() * s), int(r.page(0).heightUnits() * s), QImage::Format_RGB32);
        // Grey appears nowhere in the report, so the white expected below shows that the paper
        // itself was painted.
        img.fill(Qt::gray);
        QPainter p(&img);
        p.scale(s, s);
        PaintOptions opt;
        opt.pictures = &cache;
        paintPage(r, r.page(0), p, opt);
        p.end();
        const auto at = [&](double x, double y) { return QColor(img.pixel(int(x * s), int(y * s))); };
        EXPECT_EQ(at(20 + 150 * 3 + 30, 20 + 75), QColor(60, 0, 0)) << s;   // fourth picture, left half
        EXPECT_EQ(at(20 + 150 * 3 + 120, 20 + 75), QColor(0, 0, 200)) << s; // its right half
        EXPECT_EQ(at(20 + 75, 20 + 300 + 75), QColor(Qt::white)) << s;      // the undecodable one
        EXPECT_EQ(at(10, 10), QColor(Qt::white)) << s;
    }
    // The two scales have added nothing to the count: a raster picture is decoded once, whatever
    // size it is drawn at.
    EXPECT_EQ(cache.decodes(), 11);

    // A small budget keeps memory bounded: older pictures give way, and are decoded again
    // when drawn again.
    PictureCache small(8 << 20);
    for (int round = 0; round < 2; ++round)
        for (const QByteArray &pic : pictures) {
            // Decoded, one picture takes 1200 * 1200 * 4 = 5.76 million bytes, so the budget of
            // 8.39 million has room for one and not for two. The check below allows two more on
            // top of the budget.
            small.image(pic, QSize(600, 600));
            EXPECT_LE(small.bytes(), (8 << 20) + 2 * 1200 * 1200 * 4);
        }
    // 11 would mean that the second round came from memory, so a higher count shows that pictures
    // had been given up.
    EXPECT_GT(small.decodes(), 11);

    // Pictures are told apart by their bytes: equal bytes in another buffer are the same
    // picture, a shorter run of bytes at the same address is another one.
    PictureCache bytes;
    const QByteArray &first = pictures.first();
    EXPECT_FALSE(bytes.image(first, QSize(100, 100)).isNull());
    // This QByteArray constructor copies, so the same bytes now lie at another address; no second
    // decode may follow.
    EXPECT_FALSE(bytes.image(QByteArray(first.constData(), first.size()), QSize(100, 100)).isNull());
    EXPECT_EQ(bytes.decodes(), 1);
    // fromRawData() shares the address without copying. Forty bytes are not a whole PNG, so the
    // result must be null and not the picture already held for that address.
    EXPECT_TRUE(bytes.image(QByteArray::fromRawData(first.constData(), 40), QSize(100, 100)).isNull());
    EXPECT_FALSE(bytes.image(QByteArray::fromRawData(first.constData(), first.size()), QSize(100, 100)).isNull());
    // One decode for the full bytes and one for the failed forty; the other two calls were
    // answered from the cache.
    EXPECT_EQ(bytes.decodes(), 2);
}

// Metafiles come as drawings, drawn sharp at the size of their box at every scale, beside raster
// pictures; a drawing that names a file on the machine is not drawn.
TEST(PictureCache, DrawingsAreDrawnInTheirBoxAtEveryScale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString onDisk = dir.filePath(QStringLiteral("red.png"));
    QFile file(onDisk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Red, so that a drawing which did follow its link to this file would colour its box instead
    // of leaving it white.
    file.write(png(40, Qt::red, Qt::red));
    file.close();
    const QByteArray emf = metafileToSvg(fixtures::enhancedMetafile());
    const QByteArray wmf = metafileToSvg(fixtures::windowsMetafile());
    ASSERT_FALSE(emf.isEmpty());
    ASSERT_FALSE(wmf.isEmpty());
    const QByteArray namesAFile = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
                                                 "height=\"40\"><image width=\"40\" height=\"40\" "
                                                 "xlink:href=\"%1\"/></svg>")
                                      .arg(onDisk)
                                      .toUtf8();
    const PreparedReport r = pictureReport({png(120, Qt::red, Qt::blue), emf, wmf, namesAFile});

    PictureCache cache;
    for (double s : {1.0, 2.5}) {
        QImage img(int(r.page(0).widthUnits() * s), int(r.page(0).heightUnits() * s), QImage::Format_RGB32);
        img.fill(Qt::gray);
        QPainter p(&img);
        p.scale(s, s);
        PaintOptions opt;
        opt.pictures = &cache;
        paintPage(r, r.page(0), p, opt);
        p.end();
        const auto at = [&](double x, double y) { return QColor(img.pixel(int(x * s), int(y * s))); };
        // Each of these boxes is red in its left half and blue in its right, with the border at 75
        // units. Samples 5 units on either side of it must be the pure colours, at both scales.
        for (int box : {0, 1, 2}) {
            const double left = 20 + 150 * box;
            EXPECT_EQ(at(left + 5, 20 + 75), QColor(Qt::red)) << box << " at " << s;
            EXPECT_EQ(at(left + 70, 20 + 140), QColor(Qt::red)) << box << " at " << s;
            EXPECT_EQ(at(left + 80, 20 + 10), QColor(Qt::blue)) << box << " at " << s;
            EXPECT_EQ(at(left + 145, 20 + 75), QColor(Qt::blue)) << box << " at " << s;
        }
        // The fourth box, whose drawing names the file on disk, stays paper.
        EXPECT_EQ(at(20 + 450 + 75, 20 + 75), QColor(Qt::white)) << s;
        EXPECT_EQ(at(20 + 600 + 10, 20 + 75), QColor(Qt::white)) << s;
        EXPECT_EQ(at(10, 10), QColor(Qt::white)) << s;
    }
    // The raster picture once, each drawing once for each of the two sizes.
    EXPECT_EQ(cache.decodes(), 5);

    // A drawing repeated on every page of a long report is drawn once for all of them.
    PreparedReport pages;
    for (int i = 0; i < 3000; ++i) {
        const int page = pages.addPage(PPage{});
        PObject o;
        o.kind = PKind::Picture;
        o.left = 20;
        o.top = 20;
        o.width = 100;
        o.height = 50;
        o.picture = pages.pictureIndex(emf);
        pages.page(page).objects.append(o);
    }
    PictureCache once;
    // Smaller than the page, as just the corner with the box matters. The box spans 20 to 120
    // across, so 30 lies in the red half and 110 in the blue one.
    QImage img(200, 100, QImage::Format_RGB32);
    for (int i = 0; i < pages.count(); ++i) {
        QPainter p(&img);
        PaintOptions opt;
        opt.pictures = &once;
        paintPage(pages, pages.page(i), p, opt);
    }
    EXPECT_EQ(once.decodes(), 1);
    EXPECT_EQ(QColor(img.pixel(30, 45)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(110, 45)), QColor(Qt::blue));
}

// A picture takes its box as its view says: stretched over it, in its own proportions, or at
// its own size (cut at the box's edges), at the top left or in the middle; raster pictures and
// drawings alike.
TEST(PagePainter, PicturesTakeTheirBoxAsTheirFitSays)
{
    // 100 by 50, so that its own proportions, 2 to 1, differ from the square box and the fits give
    // different results.
    QImage halves(100, 50, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    QPainter(&halves).fillRect(0, 0, 50, 50, Qt::red);
    QByteArray raster;
    QBuffer buffer(&raster);
    buffer.open(QIODevice::WriteOnly);
    halves.save(&buffer, "PNG");
    const QByteArray drawing = metafileToSvg(fixtures::windowsMetafile());
    // Recorded on a printer: its own size is its frame's, not its bounds in printer pixels.
    const QByteArray printed = metafileToSvg(fixtures::enhancedMetafile(false, 6));
    ASSERT_FALSE(drawing.isEmpty());
    ASSERT_FALSE(printed.isEmpty());

    using P = QPointF;
    // white1 and white2 lie where the picture must not reach. Kept in proportion, 100 by 50 grows
    // by 1.5 to 150 by 75 and covers rows 0 to 75, or 37.5 to 112.5 when centred. At its own size
    // and centred it covers 25 to 125 across and 50 to 100 down. The box of 60 by 30 cuts it,
    // leaving 10 units of blue.
    const struct Case {
        const char *what;
        PFit fit;
        bool centred;
        QSizeF box;
        P red, blue, white1, white2; // from the box's top left
    } cases[] = {
        {"stretched", PFit::Stretch, false, {150, 150}, {5, 75}, {145, 75}, {-5, 75}, {75, 155}},
        {"proportional", PFit::Proportional, false, {150, 150}, {5, 37}, {145, 37}, {75, 110}, {75, 145}},
        {"proportional, centred", PFit::Proportional, true, {150, 150}, {5, 75}, {145, 75}, {75, 20}, {75, 130}},
        {"own size", PFit::OwnSize, false, {150, 150}, {5, 25}, {95, 25}, {120, 25}, {50, 100}},
        {"own size, centred", PFit::OwnSize, true, {150, 150}, {30, 75}, {120, 75}, {10, 75}, {75, 30}},
        {"own size, cut", PFit::OwnSize, false, {60, 30}, {5, 15}, {55, 15}, {65, 15}, {30, 35}},
    };
    // Three pictures, six fits and two scales. Each run has its own report and cache, so nothing
    // decoded for one helps another.
    for (const QByteArray &picture : {raster, drawing, printed})
        for (const Case &c : cases)
            for (double scale : {1.0, 2.0}) {
                const std::string what = std::string(c.what) +
                                         (picture == raster    ? ", raster"
                                          : picture == drawing ? ", WMF"
                                                               : ", EMF") +
                                         " at " + std::to_string(scale);
                PreparedReport r;
                const int page = r.addPage(PPage{});
                PObject o;
                o.kind = PKind::Picture;
                o.left = o.top = 20;
                o.width = c.box.width();
                o.height = c.box.height();
                o.picture = r.pictureIndex(picture);
                o.fit = c.fit;
                o.centred = c.centred;
                r.page(page).objects.append(o);
                QImage img(int(200 * scale), int(200 * scale), QImage::Format_RGB32);
                img.fill(Qt::gray);
                QPainter p(&img);
                p.scale(scale, scale);
                PictureCache cache;
                PaintOptions opt;
                opt.pictures = &cache;
                paintPage(r, r.page(page), p, opt);
                p.end();
                // Points may lie outside the box, such as (-5, 75); the 20 units added here keep
                // them inside the image.
                const auto at = [&](P q) {
                    return QColor(img.pixel(int((20 + q.x()) * scale), int((20 + q.y()) * scale)));
                };
                EXPECT_EQ(at(c.red), QColor(Qt::red)) << what;
                EXPECT_EQ(at(c.blue), QColor(Qt::blue)) << what;
                EXPECT_EQ(at(c.white1), QColor(Qt::white)) << what;
                EXPECT_EQ(at(c.white2), QColor(Qt::white)) << what;
            }
}

TEST(PagePainter, SameGeometryAtEveryResolution)
{
    const PreparedReport r = makeReport(1);
    // The framed, filled box of makeReport at 37.8, 80, size 300 x 20 units.
    for (int dpi : {96, 192, 300}) {
        // 96 dpi is one pixel to a unit, so 300 dpi scales by 3.125.
        const double s = dpi / 96.0;
        QImage img(int(r.page(0).widthUnits() * s), int(r.page(0).heightUnits() * s), QImage::Format_RGB32);
        // QImage wants dots per metre, and an inch is 0.0254 m: 96 dpi becomes 3780.
        img.setDotsPerMeterX(qRound(dpi / 0.0254));
        img.setDotsPerMeterY(qRound(dpi / 0.0254));
        img.fill(Qt::gray);
        QPainter p(&img);
        p.scale(s, s);
        paintPage(r, r.page(0), p);
        p.end();
        const auto at = [&](double x, double y) { return QColor(img.pixel(int(x * s), int(y * s))); };
        EXPECT_EQ(at(5, 5), QColor(Qt::white)) << dpi;
        // Inside the box, right of its text: the fill.
        EXPECT_EQ(at(320, 97), QColor(Qt::yellow)) << dpi;
        // Just outside the box: paper.
        EXPECT_EQ(at(345, 90), QColor(Qt::white)) << dpi;
        // Its frame line at the left edge.
        EXPECT_LT(at(37.8, 90).lightness(), 100) << dpi;
        // Some dark text pixels where the title is.
        int dark = 0;
        // The area covers the start of the title, whose box begins at 37.8 and is 20 high. Asking
        // for more than ten dark pixels avoids depending on the shapes of one font.
        for (int y = int(40 * s); y < int(56 * s); ++y)
            for (int x = int(40 * s); x < int(100 * s); ++x)
                dark += QColor(img.pixel(x, y)).lightness() < 128;
        EXPECT_GT(dark, 10) << dpi;
    }
}

// The form is given the address of `report`, so a test can change what is shown through the form
// and read it in the report. `report` is declared first and so outlives the form when a test ends.
class PreviewFormTest : public ::testing::Test {
protected:
    // May be called again within a test: it fills the report anew and replaces the form.
    // Maximizing is switched off so that the fixed size, on which the zoom and scroll checks rest,
    // takes effect.
    void open(int pages, PreviewSettings settings = {})
    {
        report = makeReport(pages);
        settings.maximized = false;
        form = std::make_unique<TfrxPreviewForm>(&report, settings);
        form->resize(1000, 800);
        form->show();
        QApplication::processEvents();
    }
    PreparedReport report;
    std::unique_ptr<TfrxPreviewForm> form;
};

TEST_F(PreviewFormTest, ToolbarHasEveryGroupInChinese)
{
    open(2);
    const QList<std::pair<const char *, const char *>> expected = {
        {"printAction", "打印"},         {"openAction", "打开"},          {"saveAction", "保存"},
        {"exportAction", "导出"},        {"zoomInAction", "放大"},        {"zoomOutAction", "缩小"},
        {"zoomWholePageAction", "整页"}, {"zoomPageWidthAction", "页宽"}, {"findAction", "查找"},
        {"outlineAction", "大纲"},       {"pageSetupAction", "页面设置"}, {"fullScreenAction", "全屏"},
        {"thumbnailsAction", "缩略图"},  {"editAction", "编辑"},          {"firstPageAction", "第一页"},
        {"priorPageAction", "上一页"},   {"nextPageAction", "下一页"},    {"lastPageAction", "最后一页"}};
    for (const auto &[name, text] : expected) {
        QAction *a = form->action(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(), QString::fromUtf8(text)) << name;
        EXPECT_FALSE(a->toolTip().isEmpty()) << name;
        EXPECT_TRUE(a->isVisible()) << name;
    }
    ASSERT_NE(form->action(QStringLiteral("exportAction"))->menu(), nullptr);
    // Its entries, one per export filter, are checked with the export itself.
    EXPECT_FALSE(form->action(QStringLiteral("exportAction"))->menu()->actions().isEmpty());
    EXPECT_NE(form->findChild<QComboBox *>(QStringLiteral("zoomBox")), nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("预览"));
    EXPECT_DOUBLE_EQ(form->zoom(), 1.0);
}

TEST_F(PreviewFormTest, NavigatesByButtonsKeysAndPageBox)
{
    open(5);
    auto *label = form->findChild<QLabel *>(QStringLiteral("pageCountLabel"));
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("pageEdit"));
    EXPECT_TRUE(label->text().contains(QLatin1String("5")));
    EXPECT_EQ(form->currentPage(), 0);
    EXPECT_FALSE(form->action(QStringLiteral("priorPageAction"))->isEnabled());
    form->action(QStringLiteral("nextPageAction"))->trigger();
    EXPECT_EQ(form->currentPage(), 1);
    // The page box counts from 1, currentPage() from 0.
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    form->action(QStringLiteral("lastPageAction"))->trigger();
    EXPECT_EQ(form->currentPage(), 4);
    EXPECT_FALSE(form->action(QStringLiteral("nextPageAction"))->isEnabled());
    form->action(QStringLiteral("priorPageAction"))->trigger();
    EXPECT_EQ(form->currentPage(), 3);
    form->action(QStringLiteral("firstPageAction"))->trigger();
    EXPECT_EQ(form->currentPage(), 0);

    QWidget *view = form->view();
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(form->currentPage(), 2);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(form->currentPage(), 1);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(form->currentPage(), 4);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(form->currentPage(), 0);

    edit->setText(QStringLiteral("4"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->currentPage(), 3);
    // A number past the end goes to the last page and is not refused.
    edit->setText(QStringLiteral("99"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->currentPage(), 4);

    // The wheel scrolls the pages.
    form->setCurrentPage(0);
    const int before = form->view()->verticalScrollBar()->value();
    // Ten wheel notches in one event, 120 each and negative for scrolling down. It goes to the
    // viewport, which is the widget that lies under the pointer.
    QWheelEvent wheel(QPointF(100, 100), form->view()->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -120 * 10), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->view()->viewport(), &wheel);
    EXPECT_GT(form->view()->verticalScrollBar()->value(), before);
}

TEST_F(PreviewFormTest, ButtonsHaveIconsOfTheirOwnAndTipsNameTheirKeys)
{
    open(1);
    // Two buttons that look alike are a copy-and-paste slip; a blank icon says nothing.
    QMap<qint64, QString> seen;
    for (QAction *a : form->toolBar()->actions()) {
        if (a->isSeparator() || a->objectName().isEmpty() || !a->isVisible())
            continue;
        const QImage img = a->icon().pixmap(24, 24).toImage();
        ASSERT_FALSE(img.isNull()) << a->objectName().toStdString();
        // Counts pixels that are not fully transparent, so an icon that exists but draws next to
        // nothing also fails.
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(inked, 24) << a->objectName().toStdString();
        // A hash of the pixels as drawn, so two actions with the same picture collide even if
        // their icons come from different names.
        const qint64 key = qint64(qHashBits(img.constBits(), img.sizeInBytes()));
        EXPECT_FALSE(seen.contains(key)) << a->objectName().toStdString() << " looks like "
                                         << seen.value(key).toStdString();
        seen.insert(key, a->objectName());
    }
    // Guards the loop itself: if its filter skipped too much, the checks above would pass without
    // having compared much.
    EXPECT_GE(seen.size(), 20);
    for (const auto &[name, key] : QList<std::pair<const char *, const char *>>{
             {"printAction", "Ctrl+P"}, {"findAction", "Ctrl+F"}, {"nextPageAction", "PgDown"}, {"closeAction", "Esc"}})
        EXPECT_TRUE(form->action(QLatin1String(name))->toolTip().contains(QLatin1String(key))) << name;
}

TEST_F(PreviewFormTest, KeyboardReachesTheCommands)
{
    open(5);
    form->activateWindow();
    // Shortcuts act in the active window, so keys sent before it is active could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    {
        // With no printer installed the print command stops at an error box before its dialog, as
        // the PrintReport tests show, so one name is supplied. Both hooks last until the end of
        // this block.
        const fixtures::ScopedHook printers(setPrinterListProvider,
                                            [] { return QStringList{QStringLiteral("Office")}; });
        int dialogs = 0;
        const fixtures::ScopedHook dialog(setPrintDialogHandler, [&](QPrinter &, int, int) {
            ++dialogs;
            // false stands for a cancelled dialog, so nothing is printed.
            return false;
        });
        QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(dialogs, 1);
    }

    // Ctrl+F opens the find bar with the focus in it; Esc there closes the bar, not the window.
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    auto *findEdit = form->findChild<QLineEdit *>(QStringLiteral("findEdit"));
    ASSERT_TRUE(form->findBarShown());
    EXPECT_TRUE(findEdit->hasFocus());
    QTest::keyClick(findEdit, Qt::Key_Escape);
    EXPECT_FALSE(form->findBarShown());
    EXPECT_TRUE(form->isVisible());

    QTest::keyClick(form.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_GT(form->zoom(), 1.0);
    QTest::keyClick(form.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(form->zoom(), 1.0);

    // Paging keys work wherever the focus is, the page box included.
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("pageEdit"));
    edit->setFocus();
    // Sent to the line edit that has the focus: the key must still turn the page, and the box must
    // follow to 2.
    QTest::keyClick(edit, Qt::Key_PageDown);
    EXPECT_EQ(form->currentPage(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("2"));

    // Esc leaves full screen first, then closes.
    QTest::keyClick(form.get(), Qt::Key_F11);
    EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

// The commands without a key of their own before: each by its key alone, its tool tip naming
// that key.
TEST_F(PreviewFormTest, EveryCommandHasAKeyNamedInItsTip)
{
    open(3);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->setPageSetupHandler([](const PageSetupValues &) {});
    QMenu *exportMenu = form->action(QStringLiteral("exportAction"))->menu();
    exportMenu->addAction(QStringLiteral("PDF 文件"));
    // The second page, so that the edit case can tell the current page's text from that of the
    // first page.
    form->setCurrentPage(1);

    // A dialog the key opens is read and closed from inside its own event loop.
    QString dialogTitle, dialogText;
    const auto readDialog = [&] {
        dialogTitle.clear();
        dialogText.clear();
        // A modal dialog holds keyClick() until it is closed, so the reading is queued beforehand
        // and runs in the dialog's own loop. Closing it there lets keyClick() return. Without a
        // modal window the callback does nothing.
        QTimer::singleShot(0, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                dialogTitle = w->windowTitle();
                if (auto *input = w->findChild<QPlainTextEdit *>())
                    dialogText = input->toPlainText();
                w->close();
            }
        });
    };
    const auto visible = [&](const char *name) { return form->findChild<QWidget *>(QLatin1String(name))->isVisible(); };
    // `done` is asked after the key. For the panels and the menu it looks at what is visible; for
    // the dialogs, which are closed by then, at the title and text that readDialog stored.
    struct Case {
        const char *action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *tip;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"outlineAction", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+O",
         [&] { return visible("outline"); }},
        {"thumbnailsAction", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+T",
         [&] { return visible("thumbnails"); }},
        {"exportAction", Qt::Key_E, Qt::ControlModifier, "Ctrl+E", [&] { return exportMenu->isVisible(); }},
        {"pageSetupAction", Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+P",
         [&] { return dialogTitle == QStringLiteral("页面设置"); }},
        // Nothing clicked: the first text of the current page.
        {"editAction", Qt::Key_F2, Qt::NoModifier, "F2",
         [&] { return dialogTitle == QStringLiteral("编辑") && dialogText == QStringLiteral("第2页"); }},
    };
    // The window becomes the active one again after each dialog or menu, as on a desktop.
    const auto activate = [&] {
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(activate());
        readDialog();
        QTest::keyClick(form.get(), c.key, c.modifiers);
        // Runs the queued reading for the commands that open no dialog; left pending, it would
        // fire during the next case.
        QApplication::processEvents();
        EXPECT_TRUE(c.done()) << c.action << ": " << dialogTitle.toStdString() << " " << dialogText.toStdString();
        EXPECT_TRUE(form->action(QLatin1String(c.action))->toolTip().contains(QLatin1String(c.tip)))
            << c.action << ": " << form->action(QLatin1String(c.action))->toolTip().toStdString();
        // An open menu would take the next case's key. Hiding one that is not open does no harm,
        // so this needs no condition.
        exportMenu->hide();
    }
    // The keys toggle: the outline and the thumbnails go again.
    ASSERT_TRUE(activate());
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(visible("outline"));
    EXPECT_FALSE(visible("thumbnails"));

    // Enter on an outline entry goes to it, as a click does.
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTreeWidget *tree = form->outlineTree();
    tree->setFocus();
    // The third entry, which makeReport() ties to page index 2.
    tree->setCurrentItem(tree->topLevelItem(2));
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(form->currentPage(), 2);
}

// A screen reader gets a name and a hint for each part of the window.
TEST_F(PreviewFormTest, ScreenReadersNameEachPart)
{
    open(2);
    // Opens the find bar first, so that its parts are asked for while they are in use.
    form->findDialog();
    for (const char *name : {"pages", "outline", "thumbnails", "findBar", "findEdit", "findClose"}) {
        // Asks the interface a screen reader uses, not the widget's own property, so a name that
        // Qt derives by itself counts too.
        QAccessibleInterface *a =
            QAccessible::queryAccessibleInterface(form->findChild<QWidget *>(QLatin1String(name)));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
    }
    for (const char *name : {"pages", "outline", "thumbnails", "findBar"})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(form->findChild<QWidget *>(QLatin1String(name)))
                         ->text(QAccessible::Description)
                         .isEmpty())
            << name;
}

TEST_F(PreviewFormTest, ZoomsByButtonsBoxAndCtrlWheel)
{
    open(3);
    form->action(QStringLiteral("zoomInAction"))->trigger();
    EXPECT_GT(form->zoom(), 1.0);
    form->action(QStringLiteral("zoom100Action"))->trigger();
    EXPECT_DOUBLE_EQ(form->zoom(), 1.0);
    form->action(QStringLiteral("zoomOutAction"))->trigger();
    EXPECT_LT(form->zoom(), 1.0);
    auto *box = form->findChild<QComboBox *>(QStringLiteral("zoomBox"));
    // The box shows the zoom rounded to whole percent: 0.75 would read 75%.
    EXPECT_EQ(box->currentText(), QString::number(qRound(form->zoom() * 100)) + QLatin1Char('%'));

    form->action(QStringLiteral("zoomWholePageAction"))->trigger();
    QRectF page = form->view()->pageRect(form->currentPage());
    const QSize vp = form->view()->viewport()->size();
    EXPECT_LE(page.height(), vp.height());
    EXPECT_LE(page.width(), vp.width());
    // The upper bounds alone would hold for a tiny page as well. The lower ones ask that the page
    // really fills the window, over 80% of the height here and over 85% of the width below.
    EXPECT_GT(page.height(), vp.height() * 0.8);

    form->action(QStringLiteral("zoomPageWidthAction"))->trigger();
    page = form->view()->pageRect(form->currentPage());
    EXPECT_LE(page.width(), form->view()->viewport()->width());
    EXPECT_GT(page.width(), form->view()->viewport()->width() * 0.85);

    box->lineEdit()->setText(QStringLiteral("200%"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(form->zoom(), 2.0);

    // One notch towards the user with Ctrl held makes the page smaller; without Ctrl the wheel
    // scrolls.
    QWheelEvent wheel(QPointF(100, 100), form->view()->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->view()->viewport(), &wheel);
    EXPECT_LT(form->zoom(), 2.0);
}

TEST_F(PreviewFormTest, FindsAcrossPagesAndHighlights)
{
    open(30);
    ASSERT_TRUE(form->find(QStringLiteral("项目0017")));
    // makeReport() puts 项目0017 on page index 16, in the framed box, which is object 1 of its page.
    EXPECT_EQ(form->currentPage(), 16);
    EXPECT_EQ(form->view()->highlightPage(), 16);
    EXPECT_EQ(form->view()->highlightObject(), 1);
    // Every page's title holds "页": next match moves on page by page.
    ASSERT_TRUE(form->find(QStringLiteral("页")));
    EXPECT_EQ(form->view()->highlightPage(), 0);
    // findNext() leaves the page after one match, as each page holds 页 once in its objects.
    ASSERT_TRUE(form->findNext());
    EXPECT_EQ(form->view()->highlightPage(), 1);
    ASSERT_TRUE(form->find(QStringLiteral("第30")));
    EXPECT_EQ(form->currentPage(), 29);
    // The title of the last page is the sole match for 第30. The search does not wrap round: it
    // returns false and takes the highlight away.
    EXPECT_FALSE(form->findNext());
    EXPECT_EQ(form->view()->highlightPage(), -1);
    EXPECT_FALSE(form->find(QStringLiteral("nowhere")));
}

TEST_F(PreviewFormTest, TheFoundPageIsTheCurrentPage)
{
    // At a small zoom the next match is often already in view, and near the end the view
    // cannot scroll to it: either way the page box must say the page of the match.
    struct Case {
        double zoom;
        const char *text;
        int page;
    };
    const Case cases[] = {{0.25, "项目0002", 1}, {0.25, "项目0005", 4}, {0.5, "项目0006", 5}, {1.0, "项目0006", 5}};
    for (const Case &c : cases) {
        // A new window for each case, so that neither the search position nor the scrolling of one
        // case helps the next.
        open(6);
        form->setZoom(c.zoom);
        ASSERT_TRUE(form->find(QString::fromUtf8(c.text))) << c.text;
        EXPECT_EQ(form->currentPage(), c.page) << c.zoom << c.text;
        EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("pageEdit"))->text(), QString::number(c.page + 1))
            << c.zoom << c.text;
        // Being the current page is not enough: some part of it must also be on the screen.
        const QRectF found = form->view()->pageRect(c.page);
        EXPECT_TRUE(found.intersects(QRectF(form->view()->viewport()->rect()))) << c.zoom << c.text;
    }
    // Scrolling by hand afterwards takes the page box with it again.
    open(6);
    ASSERT_TRUE(form->find(QStringLiteral("项目0003")));
    QTest::keyClick(form->view(), Qt::Key_Home);
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("pageEdit"))->text(), QStringLiteral("1"));
}

TEST_F(PreviewFormTest, OutlineEntryGoesToItsBand)
{
    report = makeReport(6);
    // An entry is a title, a page index, a distance from the top of the page in units, and its
    // children. 700 and 900 lie well down an A4 page of about 1122 units. open() is not used here
    // because it would build the outline of makeReport() over this one.
    report.outline().children = {POutlineItem{QStringLiteral("band"), 3, 700, {}},
                                 POutlineItem{QStringLiteral("last"), 5, 900, {}}};
    PreviewSettings settings;
    settings.maximized = false;
    settings.outlineVisible = true;
    form = std::make_unique<TfrxPreviewForm>(&report, settings);
    form->resize(1000, 800);
    form->show();
    QApplication::processEvents();
    QTreeWidget *tree = form->outlineTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // Pixels per unit, taken from a page as it is laid out, so the checks hold at whatever zoom
    // the form opens.
    const double scale = form->view()->pageRect(0).width() / report.page(0).widthUnits();

    // The band's top comes to the top of the view.
    emit tree->itemClicked(tree->topLevelItem(0), 0);
    EXPECT_EQ(form->currentPage(), 3);
    EXPECT_NEAR(form->view()->pageRect(3).top() + 700 * scale, 0, 10);

    // On the last page the view stops at the end, with the band still in view and its page current.
    emit tree->itemClicked(tree->topLevelItem(1), 0);
    EXPECT_EQ(form->currentPage(), 5);
    const double band = form->view()->pageRect(5).top() + 900 * scale;
    EXPECT_GE(band, 0);
    EXPECT_LT(band, form->view()->viewport()->height());
    EXPECT_EQ(form->findChild<QLineEdit *>(QStringLiteral("pageEdit"))->text(), QStringLiteral("6"));
}

TEST_F(PreviewFormTest, FindBarGoesOnWithEnterAndSaysWhenItRunsOut)
{
    open(3);
    form->findDialog();
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("findEdit"));
    auto *status = form->findChild<QLabel *>(QStringLiteral("findStatus"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(status, nullptr);
    // Every page's title holds "页": Enter walks the pages, then says it reached the end,
    // and the next Enter starts over.
    edit->setText(QStringLiteral("页"));
    for (int page : {0, 1, 2}) {
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(form->view()->highlightPage(), page);
        EXPECT_EQ(form->currentPage(), page);
        // The status names the page counted from 1, while highlightPage() counts from 0.
        EXPECT_TRUE(status->text().contains(QString::number(page + 1))) << status->text().toStdString();
    }
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->view()->highlightPage(), -1);
    EXPECT_TRUE(status->text().contains(QStringLiteral("最后"))) << status->text().toStdString();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form->view()->highlightPage(), 0);

    // A new text starts from the first page; no match is said in the bar, no box pops up.
    MessageBoxRecorder boxes;
    // The text is cleared and typed key by key, as a user would change it, so the bar has to
    // notice the edit by itself.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("nowhere"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(status->text().contains(QStringLiteral("找不到"))) << status->text().toStdString();
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_TRUE(form->findBarShown());
}

TEST_F(PreviewFormTest, OutlineFollowsItsOptionsAndGoesToPages)
{
    PreviewSettings s;
    s.outlineVisible = true;
    s.outlineWidth = 150;
    open(8, s);
    QTreeWidget *tree = form->outlineTree();
    EXPECT_TRUE(form->outlineShown());
    EXPECT_EQ(tree->width(), 150);
    ASSERT_EQ(tree->topLevelItemCount(), 8);
    EXPECT_EQ(tree->topLevelItem(5)->text(0), QStringLiteral("第6页"));
    // The signal is emitted directly, which reaches the same slots as a click without having to
    // find the entry's place on the screen.
    emit tree->itemClicked(tree->topLevelItem(5), 0);
    EXPECT_EQ(form->currentPage(), 5);
    form->action(QStringLiteral("outlineAction"))->trigger();
    EXPECT_FALSE(form->outlineShown());

    // Default settings start with the outline closed; the new window does not take over what the
    // earlier one showed.
    open(2);
    EXPECT_FALSE(form->outlineShown());
}

TEST_F(PreviewFormTest, ToolsShowThumbnailsAndFullScreen)
{
    open(12);
    EXPECT_FALSE(form->thumbnailsShown());
    form->action(QStringLiteral("thumbnailsAction"))->trigger();
    EXPECT_TRUE(form->thumbnailsShown());
    auto *thumbs = form->findChild<PreviewView *>(QStringLiteral("thumbnails"));
    ASSERT_NE(thumbs, nullptr);
    EXPECT_EQ(thumbs->pageCount(), 12);
    // A strip of small pages: the same kind of view as the main one, at less than half size.
    EXPECT_LT(thumbs->zoom(), 0.5);
    emit thumbs->pageClicked(7, -1);
    EXPECT_EQ(form->currentPage(), 7);

    form->action(QStringLiteral("fullScreenAction"))->trigger();
    EXPECT_TRUE(form->windowState() & Qt::WindowFullScreen);
    form->action(QStringLiteral("fullScreenAction"))->trigger();
    EXPECT_FALSE(form->windowState() & Qt::WindowFullScreen);
}

TEST_F(PreviewFormTest, PaintsOnlyThePagesInView)
{
    open(3000);
    QApplication::processEvents();
    form->view()->viewport()->repaint();
    EXPECT_GT(form->pagesPainted(), 0);
    // The number painted must follow from the size of the window, not from the 3000 pages. Ten
    // leaves room for several paints while the window opens; after the reset, the jump to the last
    // page may use four.
    EXPECT_LE(form->pagesPainted(), 10);
    form->view()->resetPaintCount();
    form->action(QStringLiteral("lastPageAction"))->trigger();
    form->view()->viewport()->repaint();
    EXPECT_EQ(form->currentPage(), 2999);
    EXPECT_LE(form->pagesPainted(), 4);
}

TEST(PreviewView, ScrollsToEveryPageOfAReportTallerThanAnIntCounts)
{
    // 600 000 A4 pages at zoom 10 are about 7 * 10^9 pixels tall.
    PreparedReport r;
    const PPage a4;
    // The 600000 pages are copies of one blank page; what is tested is the arithmetic of
    // positions, not painting.
    for (int i = 0; i < 600000; ++i)
        r.addPage(a4);
    PObject last;
    last.text = QStringLiteral("end");
    last.top = 1000;
    last.width = 100;
    last.height = 20;
    // An object on the last page, 1000 units down, for showPagePoint() and the hit test further
    // on.
    r.page(599999).objects.append(last);
    PreviewView view;
    view.resize(800, 600);
    view.setReport(&r);
    view.show();
    QApplication::processEvents();
    view.setZoom(10);
    // A scroll bar counts in int, which ends at about 2.1 * 10^9, so at this height one step of it
    // cannot be one pixel and positions have to be converted.
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QRectF vp(view.viewport()->rect());

    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.currentPage(), 599999);
    EXPECT_TRUE(view.pageRect(599999).intersects(vp));
    // Within a hundred-thousandth of the end, which is six pages out of 600000; the exact maximum
    // is not asked for.
    EXPECT_GT(bar->value(), bar->maximum() - bar->maximum() / 100000);

    // The scroll bar dragged to its ends and its middle.
    bar->setValue(0);
    EXPECT_EQ(view.currentPage(), 0);
    bar->setValue(bar->maximum());
    EXPECT_EQ(view.currentPage(), 599999);
    EXPECT_NEAR(view.pageRect(599999).bottom(), vp.bottom(), 12);
    bar->setValue(bar->maximum() / 2);
    // Half of the bar is half of the pages, 600000 / 2 = 300000, and the conversion may be off by
    // two pages.
    EXPECT_NEAR(view.currentPage(), 300000, 2);

    // Any page, and any point of it, can be reached; the pages in view are the ones painted.
    view.setCurrentPage(412345);
    EXPECT_EQ(view.currentPage(), 412345);
    // A page that is made current lands about 5 pixels below the top of the viewport.
    EXPECT_NEAR(view.pageRect(412345).top(), 5, 1);
    view.showPagePoint(599999, 1000);
    EXPECT_EQ(view.currentPage(), 599999);
    view.resetPaintCount();
    view.viewport()->repaint();
    EXPECT_GE(view.pagesPainted(), 1);
    EXPECT_LE(view.pagesPainted(), 2);
    // At zoom 10 a unit is 10 pixels, so this points 5 units right and 1001 down from the page's
    // corner, just inside the object that begins at 1000. The answer is the page index with the
    // object's index on that page.
    EXPECT_EQ(view.hitTest(view.pageRect(599999).topLeft().toPoint() + QPoint(5 * 10, 1001 * 10)),
              std::make_pair(599999, 0));
    // Zooming keeps the page.
    view.setZoom(0.1);
    EXPECT_EQ(view.currentPage(), 599999);
    view.setZoom(10);
    EXPECT_EQ(view.currentPage(), 599999);
}

TEST_F(PreviewFormTest, PagesSeenLatelyAreCopiedNotPaintedAgain)
{
    open(300);
    PreviewView *view = form->view();
    // grab() draws the viewport into a pixmap, so each call is one paint, which may take its pages
    // from kept images.
    const auto shown = [&] { return view->viewport()->grab().toImage(); };
    form->setCurrentPage(10);
    const QImage direct = shown();
    const QImage kept = shown(); // the second paint keeps the page as an image
    view->resetPaintCount();
    const QImage copied = shown();
    // pagesRendered() counts the pages drawn from their objects and pagesPainted() also those
    // copied from a kept image. None of the first and at least one of the second mean that the
    // copy was used.
    EXPECT_EQ(view->pagesRendered(), 0);
    EXPECT_GE(view->pagesPainted(), 1);
    // What the copy shows is what painting showed.
    ASSERT_EQ(direct.size(), copied.size());
    int differ = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            differ += direct.pixel(x, y) != copied.pixel(x, y);
    // One pixel in a thousand may differ, which leaves room for rounding at edges between painting
    // directly and painting into an image.
    EXPECT_LT(differ, direct.width() * direct.height() / 1000);
    EXPECT_EQ(kept, copied);

    // Back to a page seen lately, and scrolling a step within it: nothing painted afresh.
    form->setCurrentPage(11);
    shown();
    view->resetPaintCount();
    form->setCurrentPage(10);
    shown();
    QTest::keyClick(view, Qt::Key_Down);
    shown();
    EXPECT_EQ(view->pagesRendered(), 0);

    // An edit, a found box and another zoom show at once.
    ASSERT_TRUE(form->editText(10, 0, QStringLiteral("改过的标题")));
    view->resetPaintCount();
    const QImage edited = shown();
    // The kept image of page index 10 still shows the old title, so an edit has to discard it and
    // render the page afresh.
    EXPECT_GE(view->pagesRendered(), 1);
    EXPECT_NE(edited, copied);
    view->resetPaintCount();
    // 项目0011 is on page index 10, which is already showing, so the new rendering comes from the
    // highlight and not from turning the page.
    ASSERT_TRUE(form->find(QStringLiteral("项目0011")));
    shown();
    EXPECT_GE(view->pagesRendered(), 1);
    form->setZoom(1.5);
    view->resetPaintCount();
    shown();
    EXPECT_GE(view->pagesRendered(), 1);

    // However far the user pages, the kept images stay within their budget.
    for (int round = 0; round < 2; ++round)
        for (int p = 0; p < 300; p += 3) {
            // A hundred pages in each round. Each is shown twice, because it is the second paint
            // that keeps the image, and the budget they must share is 64 MiB.
            form->setCurrentPage(p);
            shown();
            shown();
        }
    EXPECT_GT(view->keptPageBytes(), 0);
    EXPECT_LE(view->keptPageBytes(), qint64(64) << 20);
}

// Two screens of different pixel ratios need a platform set up before the application starts,
// so the test runs itself again in a child process on such a platform.
TEST(PreviewView, KeptPagesFollowTheWindowToAScreenOfAnotherRatio)
{
    // value(1) is null where there is a single screen. That is the parent run, which starts the
    // child, judges it by its output and returns. In the child the second screen exists and the
    // code after this block does the test.
    const QScreen *second = QGuiApplication::screens().value(1);
    if (!second) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("screens.json"));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"screens": [
            {"name": "one", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1},
            {"name": "two", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 2}]})");
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        child.setProcessEnvironment(env);
        // Both channels are read as one, so that the child's failure messages appear in the
        // parent's report.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PreviewView.KeptPagesFollowTheWindowToAScreenOfAnotherRatio")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // An exit code of 0 is not enough: a filter that matches no test ends with 0 as well, so
        // the number of tests passed is checked too.
        EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    PreparedReport r = makeReport(3);
    const auto shown = [](PreviewView &v) { return v.viewport()->grab().toImage(); };
    PreviewView moved;
    moved.setReport(&r);
    moved.setGeometry(20, 20, 500, 400);
    moved.show();
    QApplication::processEvents();
    shown(moved);
    shown(moved); // painted again: now kept, at ratio 1
    moved.resetPaintCount();
    shown(moved);
    ASSERT_EQ(moved.pagesRendered(), 0);

    // 20 pixels into the second screen. The change of screen reaches the view through events, so
    // they have to run before its ratio is read.
    moved.move(second->geometry().topLeft() + QPoint(20, 20));
    QApplication::processEvents();
    ASSERT_EQ(moved.viewport()->devicePixelRatioF(), 2.0);
    // Twice again, as on the first screen: the image kept at ratio 1 must not be used, and the
    // second paint keeps a new one at ratio 2.
    shown(moved);
    shown(moved);
    moved.resetPaintCount();
    const QImage after = shown(moved); // kept again, now for this screen
    EXPECT_EQ(moved.pagesRendered(), 0);

    // What it shows is what a view opened on that screen paints: sharp, not a ratio-1 image
    // stretched.
    PreviewView fresh;
    fresh.setReport(&r);
    // The place and size of the moved view, so that the two images can be compared pixel by pixel.
    fresh.setGeometry(QRect(second->geometry().topLeft() + QPoint(20, 20), QSize(500, 400)));
    fresh.show();
    QApplication::processEvents();
    const QImage direct = shown(fresh);
    ASSERT_EQ(direct.size(), after.size());
    EXPECT_EQ(direct.devicePixelRatio(), 2.0);
    int differ = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            differ += direct.pixel(x, y) != after.pixel(x, y);
    EXPECT_LT(differ, direct.width() * direct.height() / 1000);
}

TEST_F(PreviewFormTest, EmptyReportOpensEmpty)
{
    MessageBoxRecorder boxes;
    open(0);
    form->view()->viewport()->repaint();
    EXPECT_EQ(form->pageCount(), 0);
    // -1 says that there is no current page; the commands triggered below have to cope with it.
    EXPECT_EQ(form->currentPage(), -1);
    form->action(QStringLiteral("nextPageAction"))->trigger();
    form->action(QStringLiteral("zoomWholePageAction"))->trigger();
    EXPECT_FALSE(form->find(QStringLiteral("x")));
    // On an empty report the commands do nothing and the failed search stays silent; no box may
    // interrupt the user.
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_F(PreviewFormTest, EditCorrectsATextBoxWhenAllowed)
{
    open(2);
    // Takes the page index, the object's index on it and the new text. The change goes into the
    // report behind the form, which the next line reads directly.
    EXPECT_TRUE(form->editText(1, 1, QStringLiteral("改正")));
    EXPECT_EQ(report.page(1).objects[1].text, QStringLiteral("改正"));
    // There is no object 9 on the page: the edit is refused with false and nothing is thrown.
    EXPECT_FALSE(form->editText(1, 9, QStringLiteral("x")));

    PreviewSettings s;
    // The setting has to hold in editText() as well as in the button: the call returns false and
    // the text stays.
    s.allowEdit = false;
    open(2, s);
    EXPECT_FALSE(form->action(QStringLiteral("editAction"))->isEnabled());
    EXPECT_FALSE(form->editText(0, 0, QStringLiteral("x")));
    EXPECT_EQ(report.page(0).objects[0].text, QStringLiteral("第1页"));
}

// The edit dialog by the keys: Enter breaks the line, Ctrl+Enter accepts, Esc cancels and the
// text's marker goes with it.
TEST_F(PreviewFormTest, TheEditDialogTakesItsKeys)
{
    open(2);
    // The cases share one form, and each starts from the text the one before left: "a" from the
    // first is still there when the second adds "b", and the third ends with that same text. A
    // line break is stored as \r\n.
    struct Case {
        const char *what;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        const char *expected; // the text afterwards
        bool highlighted;     // the marker stays
    };
    const Case cases[] = {
        {"Enter is a new line, Ctrl+Enter accepts",
         {{Qt::Key_End, Qt::ControlModifier},
          {Qt::Key_Return, {}},
          {Qt::Key_A, {}},
          {Qt::Key_Return, Qt::ControlModifier}},
         "第1页\r\na",
         true},
        {"Ctrl with the keypad's Enter accepts too",
         {{Qt::Key_End, Qt::ControlModifier},
          {Qt::Key_B, {}},
          {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}},
         "第1页\r\nab",
         true},
        {"Esc cancels", {{Qt::Key_C, {}}, {Qt::Key_Escape, {}}}, "第1页\r\nab", false},
    };
    for (const Case &c : cases) {
        bool shown = false;
        // Queued before editSelected(), because that call returns once the dialog has closed; the
        // keys are typed from inside the dialog's event loop.
        QTimer::singleShot(0, [&] {
            QWidget *w = QApplication::activeModalWidget();
            // Another window, or none, leaves `shown` false, and the check after editSelected()
            // fails.
            if (!w || w->objectName() != QStringLiteral("editTextDialog"))
                return;
            shown = true;
            auto *edit = w->findChild<QPlainTextEdit *>();
            for (const auto &[key, modifiers] : c.keys)
                QTest::keyClick(edit, key, modifiers);
            // If the keys did not close the dialog, it is closed here; otherwise editSelected()
            // would wait for ever and the test run with it.
            if (QApplication::activeModalWidget() == w) {
                ADD_FAILURE() << c.what << ": the dialog stayed open";
                w->close();
            }
        });
        form->editSelected();
        EXPECT_TRUE(shown) << c.what;
        EXPECT_EQ(report.page(0).objects[0].text, QString::fromUtf8(c.expected)) << c.what;
        EXPECT_EQ(form->view()->highlightObject() >= 0, c.highlighted) << c.what;
    }
}

// The page setup dialog shows width and height as the paper lies: landscape A4 is 297 × 210.
TEST_F(PreviewFormTest, PageSetupShowsThePaperAsItLies)
{
    open(2);
    PageSetupValues got;
    form->setPageSetupHandler([&](const PageSetupValues &v) { got = v; });
    // Goes through the page setup once. `act` plays the user inside the modal dialog and has to
    // end with accept() or reject(), because trigger() does not return before the dialog closes.
    const auto run = [&](const std::function<void(QDialog &)> &act) {
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || d->objectName() != QStringLiteral("pageSetupDialog")) {
                ADD_FAILURE() << "no page setup dialog";
                return;
            }
            act(*d);
        });
        form->action(QStringLiteral("pageSetupAction"))->trigger();
    };
    const auto size = [](QDialog &d) {
        return std::pair(d.findChild<QDoubleSpinBox *>(QStringLiteral("paperWidth"))->value(),
                         d.findChild<QDoubleSpinBox *>(QStringLiteral("paperHeight"))->value());
    };
    run([&](QDialog &d) {
        EXPECT_EQ(size(d), std::pair(210.0, 297.0));
        d.findChild<QRadioButton *>(QStringLiteral("landscape"))->click();
        EXPECT_EQ(size(d), std::pair(297.0, 210.0));
        d.accept();
    });
    // The handler gets the sizes as the dialog showed them: with landscape set the width is
    // already 297, so they must not be swapped again.
    EXPECT_TRUE(got.landscape);
    EXPECT_DOUBLE_EQ(got.paperWidth, 297);
    EXPECT_DOUBLE_EQ(got.paperHeight, 210);

    // A landscape report opens as it lies; another paper keeps the orientation chosen.
    for (PPage &p : const_cast<QVector<PPage> &>(report.pages())) {
        // The flag and the sizes go together: a landscape page stores its width and height already
        // exchanged.
        p.landscape = true;
        p.paperWidth = 297;
        p.paperHeight = 210;
    }
    run([&](QDialog &d) {
        EXPECT_EQ(size(d), std::pair(297.0, 210.0));
        auto *paper = d.findChild<QComboBox *>();
        paper->setCurrentIndex(paper->findText(QStringLiteral("A5")));
        // A5 is 148 by 210 upright, so with landscape still chosen it shows as 210 by 148.
        EXPECT_EQ(size(d), std::pair(210.0, 148.0));
        d.findChild<QRadioButton *>(QStringLiteral("portrait"))->click();
        EXPECT_EQ(size(d), std::pair(148.0, 210.0));
        d.reject();
    });
}

TEST_F(PreviewFormTest, SavedFilesReopenWithEqualPages)
{
    open(4);
    form->editText(2, 0, QStringLiteral("改过的"));
    // A copy, because open(1) below refills `report`; the comparison needs the pages as they were
    // saved, the edit included.
    const PreparedReport saved = report;
    QTemporaryDir dir;
    // The extension is added when it is missing, and not a second time when it is there.
    form->saveToFile(dir.filePath(QStringLiteral("copy")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("copy.fp3"))));
    form->saveToFile(dir.filePath(QStringLiteral("kept.fp3")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("kept.fp3"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("kept.fp3.fp3"))));

    open(1);
    // Reads into the report the form was given, so `report` itself changes from one page to four
    // and can be compared.
    form->openFile(dir.filePath(QStringLiteral("copy.fp3")));
    EXPECT_EQ(form->pageCount(), 4);
    EXPECT_TRUE(report == saved);
    EXPECT_EQ(form->outlineTree()->topLevelItemCount(), 4);

    // A bad file leaves the shown pages as they were.
    QFile bad(dir.filePath(QStringLiteral("bad.fp3")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    bad.close();
    EXPECT_ANY_THROW(form->openFile(bad.fileName()));
    EXPECT_EQ(form->pageCount(), 4);
}

TEST_F(PreviewFormTest, PageSetupPreparesAgainWithTheNewPaper)
{
    open(2);
    PageSetupValues got;
    int calls = 0;
    form->setPageSetupHandler([&](const PageSetupValues &v) {
        got = v;
        ++calls;
        // Does what preparing again would do: it refills the same report object, going from two
        // pages to three on the new paper. The form has to read the page count afresh once the
        // handler returns.
        report = makeReport(3);
        // pages() gives the pages as const, hence the cast to change their paper.
        for (PPage &p : const_cast<QVector<PPage> &>(report.pages())) {
            p.paperWidth = v.paperWidth;
            p.paperHeight = v.paperHeight;
            p.landscape = v.landscape;
        }
    });
    PageSetupValues v = form->currentPageSetup();
    EXPECT_DOUBLE_EQ(v.paperWidth, 210);
    v.landscape = true;
    v.paperWidth = 297;
    v.paperHeight = 210;
    // Takes the values directly, so the handler's part can be tested without opening the dialog.
    form->applyPageSetup(v);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got.landscape);
    EXPECT_EQ(form->pageCount(), 3);
    const QRectF r = form->view()->pageRect(0);
    EXPECT_GT(r.width(), r.height());
}

TEST(PrintDialog, SpeaksSimplifiedChinese)
{
    // Installed before the dialog is built, since its widgets take their texts when they are
    // created.
    ASSERT_TRUE(installChineseQtTranslation());
    QPrinter printer;
    QPrintDialog dialog(&printer);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("打印"));
    // Its buttons too.
    bool chineseButton = false;
    for (QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
        chineseButton = chineseButton || b->text().contains(QStringLiteral("取消"));
    EXPECT_TRUE(chineseButton);
}

TEST(PrintDialog, OpensWithCopiesAndPageRangeInView)
{
    ASSERT_TRUE(installChineseQtTranslation());
    QPrinter printer;
    QPrintDialog dialog(&printer);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies);
    // Called once the options are set and before the dialog is shown, so the copies box is open
    // from the start.
    unfoldPrintOptions(dialog);
    dialog.show();
    QApplication::processEvents();
    int visibleSpins = 0;
    for (QSpinBox *spin : dialog.findChildren<QSpinBox *>())
        visibleSpins += spin->isVisible();
    EXPECT_GT(visibleSpins, 0) << "the copies box is still folded away";
    dialog.reject();
}

TEST(PrintReport, NoPrinterShowsTheErrorBox)
{
    const PreparedReport r = makeReport(1);
    const fixtures::ScopedHook printers(setPrinterListProvider, [] { return QStringList(); });
    bool dialogShown = false;
    // The assignment is also the return value: if a dialog were asked for, it would be noted and
    // accepted, and the last check would fail.
    const fixtures::ScopedHook dialog(setPrintDialogHandler, [&](QPrinter &, int, int) { return dialogShown = true; });
    MessageBoxRecorder boxes;
    EXPECT_FALSE(printReport(r, PrintSettings{}, 0, nullptr, QStringLiteral("t")));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].caption, QStringLiteral("错误"));
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("在你的系统没有安装打印机"));
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(dialogShown);
}

TEST(PrintReport, DialogRangesCopiesAndPrinterReachTheJob)
{
    if (tool("pdfinfo").isEmpty())
        GTEST_SKIP() << "pdfinfo not installed";
    const PreparedReport r = makeReport(6);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("range.pdf"));
    const fixtures::ScopedHook printers(setPrinterListProvider, [] {
        return QStringList{QStringLiteral("Office"), QStringLiteral("Other")};
    });
    struct Case {
        const char *range; // empty: current page
        int copies;
        bool collate;
        int pages;
        QStringList order;
    } cases[] = {
        {"1,3-5", 1, true, 4, {"第1页", "第3页", "第4页", "第5页"}},
        {"2,6", 2, true, 4, {"第2页", "第6页", "第2页", "第6页"}},
        {"2,6", 2, false, 4, {"第2页", "第2页", "第6页", "第6页"}},
        {"", 1, true, 1, {"第4页"}},
    };
    for (const Case &c : cases) {
        // Plays the dialog: it checks that six pages are offered with index 3 current, then sets
        // the choices on the printer as a user would. The file name makes the output a PDF that
        // can be read back.
        const fixtures::ScopedHook dialog(setPrintDialogHandler, [&](QPrinter &printer, int count, int current) {
            EXPECT_EQ(count, 6);
            EXPECT_EQ(current, 3);
            if (*c.range) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setPageRanges(QPageRanges::fromString(QString::fromUtf8(c.range)));
            } else {
                printer.setPrintRange(QPrinter::CurrentPage);
            }
            printer.setCopyCount(c.copies);
            printer.setCollateCopies(c.collate);
            printer.setOutputFileName(file);
            return true;
        });
        PrintSettings settings;
        // In other letter case than the installed name, which choosePrinter() has to overlook.
        settings.printer = QStringLiteral("other");
        ASSERT_TRUE(printReport(r, settings, 3, nullptr, QStringLiteral("t"))) << c.range;
        // 2,6 in two copies must give four pages in the file, so the copies have to be part of the
        // job itself and not be left to the printer.
        EXPECT_EQ(pdfPages(file), c.pages) << c.range;
        // A form feed ends each page, so without SkipEmptyParts an empty piece would follow the
        // last one.
        const QStringList pages = pdfText(file).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        ASSERT_GE(pages.size(), c.order.size()) << c.range;
        for (qsizetype i = 0; i < c.order.size(); ++i)
            EXPECT_TRUE(pages[i].contains(c.order[i])) << c.range << " page " << i;
    }
}

// Real printing through CUPS to the CUPS-PDF queue of scripts/test-services.sh.
TEST(CupsPrinting, PrintsThroughTheQueueAndReadsBack)
{
    // The queue is named by the environment. Without it, without the tools or without the queue
    // itself the test is skipped, not failed.
    const QString queue = qEnvironmentVariable("MZSF_TEST_PRINTER");
    if (queue.isEmpty() || tool("lp").isEmpty() || tool("pdftotext").isEmpty())
        GTEST_SKIP() << "no CUPS-PDF test queue (MZSF_TEST_PRINTER)";
    if (!QPrinterInfo::availablePrinterNames().contains(queue))
        GTEST_SKIP() << "queue " << queue.toStdString() << " not installed";
    QStringList dirs;
    if (qEnvironmentVariableIsSet("MZSF_TEST_PDF_DIR"))
        dirs << qEnvironmentVariable("MZSF_TEST_PDF_DIR");
    // Places where the queue may put its files, after the one the environment names. A folder that
    // does not exist simply lists no files.
    dirs << QStringLiteral("/var/spool/cups-pdf/") + queue << QDir::homePath() + QStringLiteral("/PDF")
         << QStringLiteral("/var/spool/cups-pdf/ANONYMOUS");
    const auto listPdfs = [&] {
        QStringList all;
        for (const QString &d : dirs)
            for (const QFileInfo &fi : QDir(d).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
                all << fi.absoluteFilePath();
        return all;
    };
    // The PDFs that are already there; the job's own file is later recognised by not being in this
    // list.
    const QStringList before = listPdfs();

    const QString items = QStringLiteral("西药费 1234.50 门诊费 88.00 金额 页码");
    PreparedReport r = makeReport(3, {items});
    // The sample report's face: digits after Chinese text in a Chinese font name.
    PStyle song;
    song.font.name = QStringLiteral("宋体");
    const QString songText = QStringLiteral("检查费 49.38 合计 185.18 目录");
    for (int p = 0; p < r.count(); ++p) {
        // A copy of the page's title, moved down to 400 and given the other face. It is appended,
        // so the objects before it keep their indexes.
        PObject o = r.page(p).objects[0];
        o.style = std::uint16_t(r.styleIndex(song));
        o.top = 400;
        o.text = songText;
        r.page(p).objects.append(o);
    }
    // The report names the queue in other letter case; the dialog opens on the queue, and
    // its "Pages" field asks for pages 1 and 3 as Qt's CUPS dialog does: as an option for CUPS.
    QString dialogPrinter;
    {
        const fixtures::ScopedHook dialog(setPrintDialogHandler, [&](QPrinter &printer, int, int) {
            dialogPrinter = printer.printerName();
            // The print range says all pages, so the two pages expected below can come from the
            // page-ranges option alone.
            printer.setPrintRange(QPrinter::AllPages);
            printer.printEngine()->setProperty(QPrintEngine::PrintEnginePropertyKey(0xfe00),
                                               QStringList{QStringLiteral("page-ranges"), QStringLiteral("1,3")});
            return true;
        });
        PrintSettings settings;
        settings.printer = queue.toLower();
        ASSERT_TRUE(printReport(r, settings, 0, nullptr, QStringLiteral("mzsf-test")));
    }
    EXPECT_EQ(dialogPrinter, queue);
    EXPECT_EQ(selectedPrinter(), queue);

    QString pdf;
    QElapsedTimer t;
    t.start();
    // The queue prints in its own time, after printReport() has returned, so the folders are
    // searched every 200 ms for up to a minute.
    while (pdf.isEmpty() && t.elapsed() < 60000) {
        // A new file counts once it has bytes in it, since it may exist before anything has been
        // written.
        for (const QString &f : listPdfs())
            if (!before.contains(f) && QFileInfo(f).size() > 0)
                pdf = f;
        QTest::qWait(200);
    }
    ASSERT_FALSE(pdf.isEmpty()) << "the queue wrote no PDF";
    QTest::qWait(500); // let the backend finish writing
    const QString text = pdfText(pdf);
    EXPECT_EQ(pdfPages(pdf), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("第1页"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第3页"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("第2页"))) << text.toStdString();
    EXPECT_TRUE(text.contains(items)) << text.toStdString();
    EXPECT_TRUE(text.contains(songText)) << text.toStdString();
    QFile::remove(pdf);
}

// The platform has to be chosen before QApplication exists. A value that already starts with
// offscreen is kept, because the child process of the two-screen test passes its configuration
// that way. The tests defined after this function run too: they register themselves before main()
// starts.
int main(int argc, char **argv)
{
    // A test that needs other screens starts itself again with an offscreen platform of its own.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform reports every window it cannot size.
    static const QtMessageHandler previousHandler = qInstallMessageHandler(nullptr);
    // A message handler is a plain function pointer, so the lambda captures nothing, and
    // previousHandler is static to be reachable from it. Other messages go on to the handler that
    // was there before.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &msg) {
        if (!msg.contains(QLatin1String("propagateSizeHints")) && previousHandler)
            previousHandler(type, context, msg);
    });
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// The first page painted at 96 dpi.
QImage painted(const PreparedReport &r)
{
    QImage img(int(r.page(0).widthUnits()), int(r.page(0).heightUnits()), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(r, r.page(0), p);
    p.end();
    return img;
}

// Where the ink of a page painted at 96 dpi lies: the bounding rectangle of its dark pixels.
QRect inkOf(const PreparedReport &r)
{
    const QImage img = painted(r);
    // Starts null, and uniting a null rectangle with another gives the other, so the first dark
    // pixel sets it. A page without ink returns an empty rectangle.
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)).lightness() < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

PreparedReport oneBox(const QString &text, const PStyle &s, QRectF box)
{
    // A page with this one box and no others, so whatever ink is found belongs to its text, or to
    // the frame if the style has one.
    PreparedReport r;
    r.addPage(PPage{});
    PObject o;
    o.style = r.styleIndex(s);
    o.left = box.left();
    o.top = box.top();
    o.width = box.width();
    o.height = box.height();
    o.text = text;
    r.page(0).objects.append(o);
    return r;
}

} // namespace

// Turned text is drawn inside its box, reading up at 90, upside down at 180, down at 270:
// its first line along the side the top of the text faces.
TEST(PagePainter, RotatedTextStaysInItsBoxTurned)
{
    PStyle s;
    s.font.size = 14;
    // `left` and `top` say in which half of the box the ink lies. At 90 the line starts at the
    // bottom of a tall box and the tops of its letters face left, so the ink is left and low; at
    // 270 it is right and high.
    const struct {
        int rotation;
        bool sideways;
        bool left; // ink in the left half of the box
        bool top;  // ink in the top half
    } cases[] = {{0, false, true, true}, {90, true, true, false}, {180, false, false, false}, {270, true, false, true}};
    for (const auto &c : cases) {
        s.rotation = c.rotation;
        // The box is turned with the text, so that in each case the line runs along the long side,
        // 300 units, and fits without breaking.
        const QRectF box = c.sideways ? QRectF(100, 100, 60, 300) : QRectF(100, 100, 300, 60);
        const QRect ink = inkOf(oneBox(QStringLiteral("MMMM"), s, box));
        ASSERT_FALSE(ink.isEmpty()) << c.rotation;
        EXPECT_TRUE(box.contains(QRectF(ink))) << c.rotation;
        EXPECT_EQ(ink.height() > ink.width(), c.sideways) << c.rotation;
        EXPECT_EQ(ink.center().x() < box.center().x(), c.left) << c.rotation;
        EXPECT_EQ(ink.center().y() < box.center().y(), c.top) << c.rotation;
    }
}

// Spaced characters are painted where the layout put them: the ink spreads by the spacing
// between every two characters.
TEST(PagePainter, CharSpacingSpreadsTheInkAsLaidOut)
{
    PStyle s;
    s.font.size = 14;
    const QString text = QStringLiteral("MMMM");
    const QRectF box(100, 100, 400, 60);
    const QRect plain = inkOf(oneBox(text, s, box));
    s.charSpacing = 10;
    const QRect spaced = inkOf(oneBox(text, s, box));
    EXPECT_NEAR(spaced.left(), plain.left(), 1);
    // Four letters have three gaps between them, so the ink grows by 3 * 10 = 30 units and not by
    // 40.
    EXPECT_NEAR(spaced.width() - plain.width(), 3 * 10, 2);
}

// Tagged text is painted run by run in the runs' looks: the red run's ink is red and lies
// where the layout put the run, a bold run carries more ink than the same word plain, and
// turned text turns its runs with it.
TEST(PagePainter, TaggedRunsArePaintedInTheirLooks)
{
    PStyle s;
    s.font.size = 14;
    s.htmlTags = true;
    const QString text = QStringLiteral("<font color=\"#ff0000\">MMMM</font> MMMM <b>MMMM</b>");
    // Ink counted by column serves the upright text and by row the turned one, where the line runs
    // along the rows.
    struct Ink {
        QRect red, dark;
        QVector<int> darkByColumn;
        QVector<int> darkByRow;
    };
    const auto paint = [&](const QRectF &box) {
        const QImage img = painted(oneBox(text, s, box));
        Ink ink;
        ink.darkByColumn.resize(img.width());
        ink.darkByRow.resize(img.height());
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c(img.pixel(x, y));
                // Asked before darkness: pure red has a lightness of 127 and would otherwise be
                // counted as dark ink as well.
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                    ink.red |= QRect(x, y, 1, 1);
                } else if (c.lightness() < 128) {
                    ink.dark |= QRect(x, y, 1, 1);
                    ++ink.darkByColumn[x];
                    ++ink.darkByRow[y];
                }
            }
        }
        return ink;
    };
    // Adds the counts from `from` up to but not including `to`, rounded outwards so that a run's
    // partial pixels count, and cut to the ends of the vector.
    const auto sum = [](const QVector<int> &v, double from, double to) {
        int n = 0;
        for (int i = std::max(0, int(from)); i < std::min<int>(v.size(), int(std::ceil(to))); ++i)
            n += v[i];
        return n;
    };

    const QRectF box(100, 100, 500, 60);
    // Laid out from the same text, style and box size as the painting, so the runs tell where each
    // piece of ink has to be. Their positions count from the left edge of the box, one unit to a
    // pixel.
    const TextBlock laid = TextLayout::layout(text, s, box.width(), box.height());
    ASSERT_EQ(laid.lines.size(), 1);
    const QVector<TextRun> &runs = laid.lines[0].runs;
    ASSERT_EQ(runs.size(), 3); // red, " MMMM ", bold
    const Ink upright = paint(box);
    ASSERT_FALSE(upright.red.isEmpty());
    EXPECT_GE(upright.red.left(), int(box.left() + runs[0].x) - 1);
    EXPECT_LE(upright.red.right(), int(std::ceil(box.left() + runs[0].x + runs[0].width)) + 1);
    EXPECT_GE(upright.dark.left(), upright.red.right() - 1); // nothing black in the red run
    const double plainFrom = box.left() + runs[1].x, plainTo = plainFrom + runs[1].width;
    const double boldFrom = box.left() + runs[2].x, boldTo = boldFrom + runs[2].width;
    EXPECT_EQ(runs[2].font.style, fbBold);
    // Both runs hold the same word, and the spaces round the plain one leave no ink, so the
    // difference is the weight of the letters.
    EXPECT_GT(sum(upright.darkByColumn, boldFrom, boldTo), 1.2 * sum(upright.darkByColumn, plainFrom, plainTo));

    // At 90 degrees the line reads up the box: the red run at the bottom, the bold one at the top.
    s.rotation = 90;
    // Width and height change places, so the line still has 500 units to run along and the
    // positions in `laid` remain true.
    const QRectF tall(100, 100, 60, 500);
    const Ink turned = paint(tall);
    ASSERT_FALSE(turned.red.isEmpty());
    EXPECT_TRUE(tall.contains(QRectF(turned.red)));
    EXPECT_GT(turned.red.height(), turned.red.width());
    // Distance along the line is now measured upwards from the bottom of the box: a run from x to
    // x + w covers the rows from bottom - x - w to bottom - x.
    EXPECT_NEAR(turned.red.bottom(), tall.bottom() - runs[0].x, 3);
    EXPECT_LE(turned.dark.bottom(), turned.red.top() + 1);
    // The bounds change places for the same reason: the end of a run is its smaller row and is
    // passed first.
    EXPECT_GT(
        sum(turned.darkByRow, tall.bottom() - (boldTo - box.left()), tall.bottom() - (boldFrom - box.left())),
        1.2 * sum(turned.darkByRow, tall.bottom() - (plainTo - box.left()), tall.bottom() - (plainFrom - box.left())));
}
