/*
 * Writes report pages to a PDF in two passes. writePdfFile first paints the pages through
 * QPdfWriter and closes the file, then reads it back, passes it through mendPdfText and
 * completePdf, and rewrites it. completePdf adds what the first pass leaves out, the outline and
 * the tagged font names, as an update appended to the bytes. The helpers find objects by searching
 * the text of the file, so they rely on the plain layout Qt writes. Throughout, `sequence` maps a
 * position in the output to a page of the report.
 */
#include "export/PdfExport.h"

#include "core/Exceptions.h"
#include "export/Filters.h"
#include "preview/PagePainter.h"
#include "preview/PdfTextMend.h"
#include "preview/PdfUpdate.h"
#include "preview/PictureCache.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>

namespace mzsf::exporting {

using namespace mzsf::reporting;

QPageLayout pageLayoutFor(const PPage &page)
{
    // Each missing dimension falls back to A4 by itself. A page 297 wide and 210 high is returned
    // as 210 x 297 in landscape. The margins are zero so that painting starts at the paper's edge.
    const double w = page.paperWidth > 0 ? page.paperWidth : 210;
    const double h = page.paperHeight > 0 ? page.paperHeight : 297;
    // Printers know sizes upright; a wide page is the upright size turned.
    if (w > h)
        return QPageLayout(QPageSize(QSizeF(h, w), QPageSize::Millimeter), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0));
    return QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

namespace {

// --- reading just enough of the file Qt wrote -------------------------------------------

// The latest body of object `n` (later updates come later in the file).
QByteArray objectDict(const QByteArray &pdf, int n)
{
    // Searches backwards so that the newest version is met first. The check for a line break
    // before the number keeps a search for object 2 from stopping at "12 0 obj". The result is
    // empty when the object is not found, and callers put the "<<" and ">>" back when they write
    // the body again.
    const QByteArray head = QByteArray::number(n) + " 0 obj";
    qsizetype at = pdf.size();
    while ((at = pdf.lastIndexOf(head, at - 1)) >= 0) {
        if (at == 0 || pdf[at - 1] == '\n' || pdf[at - 1] == '\r')
            return preview::pdfDictAt(pdf, at + head.size());
        if (at == 0)
            break;
    }
    return {};
}

int refAfter(const QByteArray &dict, const char *key)
{
    // For key "Root", "/Root 12 0 R" gives 12. The result is -1 when the key is absent or holds
    // something other than a reference to generation 0.
    const QRegularExpression re(QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(QLatin1String(key)));
    const auto m = re.match(QString::fromLatin1(dict));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page objects in document order, following the page tree.
bool collectPages(const QByteArray &pdf, int node, QList<int> &pages, int depth = 0)
{
    // The limit ends the walk should the tree refer back to itself. On failure `pages` may be
    // partly filled, so the caller must go by the result.
    if (depth > 32)
        return false;
    const QByteArray dict = objectDict(pdf, node);
    if (dict.isEmpty())
        return false;
    // A node that is not a /Pages node counts as a page; the word boundary matters because the two
    // type names differ by one letter.
    if (!QString::fromLatin1(dict).contains(QRegularExpression(QStringLiteral("/Type\\s*/Pages\\b")))) {
        pages.append(node);
        return true;
    }
    const qsizetype k = dict.indexOf("/Kids");
    const qsizetype open = dict.indexOf('[', k);
    const qsizetype close = dict.indexOf(']', open);
    if (k < 0 || open < 0 || close < 0)
        return false;
    static const QRegularExpression refRe(QStringLiteral("(\\d+)\\s+0\\s+R"));
    auto it = refRe.globalMatch(QString::fromLatin1(dict.mid(open + 1, close - open - 1)));
    while (it.hasNext())
        if (!collectPages(pdf, it.next().captured(1).toInt(), pages, depth + 1))
            return false;
    return true;
}

QByteArray pdfText(const QString &s)
{
    // Text goes out as hexadecimal UTF-16 with its byte-order mark, so Chinese titles survive and
    // brackets need no escaping: "A" gives <FEFF0041>.
    QByteArray out = "<FEFF";
    for (QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// An outline entry that has a place in the exported file.
struct Mark {
    QString title;
    int page = 0; // position in the output
    double y = 0; // report units
    QList<Mark> children;
};

void gatherMarks(const POutlineItem &item, const QList<int> &sequence, QList<Mark> &into)
{
    for (const POutlineItem &c : item.children) {
        const qsizetype at = sequence.indexOf(c.page);
        // An entry whose page is not exported is left out, but its children are still looked at
        // and move up to its level. A page exported twice is found at its first position.
        if (at < 0) {
            gatherMarks(c, sequence, into);
            continue;
        }
        Mark m{c.title, int(at), c.y, {}};
        gatherMarks(c, sequence, m.children);
        into.append(std::move(m));
    }
}

int countMarks(const QList<Mark> &marks)
{
    // Counts the entries of all levels. Used as a positive /Count, this makes readers show the
    // outline unfolded.
    int n = int(marks.size());
    for (const Mark &m : marks)
        n += countMarks(m.children);
    return n;
}

// Qt embeds subsets of the fonts and tags their descriptors' names as such, but not the
// names the font dictionaries give, which is what readers go by.
QList<std::pair<int, QByteArray>> subsetFontNames(const QByteArray &pdf)
{
    QList<std::pair<int, QByteArray>> out;
    static const QRegularExpression objRe(QStringLiteral("(?:^|\\n)(\\d+) 0 obj\\s*<<"));
    static const QRegularExpression baseRe(QStringLiteral("/BaseFont\\s*/([^\\s/<>\\[\\]()]+)"));
    static const QRegularExpression nameRe(QStringLiteral("/FontName\\s*/([^\\s/<>\\[\\]()]+)"));
    static const QRegularExpression kidRe(QStringLiteral("/DescendantFonts\\s*\\[\\s*(\\d+)\\s+0\\s+R"));
    const QString text = QString::fromLatin1(pdf);
    QSet<int> seen;
    auto it = objRe.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const int n = m.captured(1).toInt();
        // An object may occur several times in an updated file; objectDict gives the latest, so
        // one visit is enough.
        if (seen.contains(n))
            continue;
        seen.insert(n);
        const QByteArray dict = objectDict(pdf, n);
        const auto base = baseRe.match(QString::fromLatin1(dict));
        // A plus sign means the name already carries its subset tag.
        if (!base.hasMatch() || base.captured(1).contains(QLatin1Char('+')))
            continue;
        int descriptor = refAfter(dict, "FontDescriptor");
        // A composite font has no descriptor of its own; it is found through its descendant font.
        if (descriptor < 0) {
            const auto kid = kidRe.match(QString::fromLatin1(dict));
            if (kid.hasMatch())
                descriptor = refAfter(objectDict(pdf, kid.captured(1).toInt()), "FontDescriptor");
        }
        if (descriptor < 0)
            continue;
        const auto tagged = nameRe.match(QString::fromLatin1(objectDict(pdf, descriptor)));
        // The tagged name must end in the font's own name: "ABCDEF+Song" fits "Song". Otherwise
        // the font is left as it is.
        if (!tagged.hasMatch() || !tagged.captured(1).endsWith(QLatin1Char('+') + base.captured(1)))
            continue;
        QString body = QString::fromLatin1(dict);
        // Replaces just the captured name. Latin-1 maps each byte to one character, so positions
        // agree and the other bytes come back unchanged.
        body.replace(base.capturedStart(1), base.capturedLength(1), tagged.captured(1));
        out.append({n, "<<" + body.toLatin1() + ">>"});
    }
    return out;
}

} // namespace

QByteArray completePdf(const QByteArray &pdf, const POutlineItem &outline, const QList<int> &sequence,
                       const PreparedReport &report)
{
    // Without a readable trailer and catalog nothing can be appended, and the bytes are returned
    // as they came.
    const auto trailer = preview::readPdfTrailer(pdf);
    const int root = trailer ? refAfter(trailer->dict, "Root") : -1;
    if (root < 0)
        return pdf;
    // The trailer's size is one above the highest object number in use, so new objects are
    // numbered from there.
    int next = trailer->size;
    QList<std::pair<int, QByteArray>> objects = subsetFontNames(pdf); // number, body

    QList<Mark> marks;
    gatherMarks(outline, sequence, marks);
    QByteArray catalog = objectDict(pdf, root);
    QList<int> pageObjects;
    // The outline is written when the page tree yields as many pages as were exported, since
    // Mark::page is used as an index into pageObjects. collectPages stands before the size test
    // because it fills that list.
    if (!marks.isEmpty() && !catalog.isEmpty() && !catalog.contains("/Outlines") &&
        collectPages(pdf, refAfter(catalog, "Pages"), pageObjects) && pageObjects.size() == sequence.size()) {
        const int outlineRoot = next++;
        // Numbers first, so that siblings can name each other.
        auto number = [&](const QList<Mark> &list) {
            QList<int> ids;
            // With 40 as the next number, the outline root takes 40 and two top entries 41 and 42;
            // a child of the first then gets 43.
            for (qsizetype i = 0; i < list.size(); ++i)
                ids.append(next++);
            return ids;
        };
        auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
        // A std::function rather than a plain lambda, because it calls itself for the children.
        std::function<void(const QList<Mark> &, const QList<int> &, int)> writeMarks =
            [&](const QList<Mark> &list, const QList<int> &ids, int parent) {
                for (qsizetype i = 0; i < list.size(); ++i) {
                    const Mark &m = list[i];
                    const PPage &page = report.page(sequence[m.page]);
                    // PDF measures up from the bottom in points, the report down from the top in
                    // 96ths of an inch. On paper 297 mm high, 841.89 points, a y of 96 lies 72
                    // points down and gives 769.89. A mark below the paper is held at 0.
                    const double heightPt = page.paperHeight / 25.4 * 72.0;
                    const double topPt = std::max(0.0, heightPt - m.y * 72.0 / 96.0);
                    QByteArray body = "<< /Title " + pdfText(m.title) + " /Parent " + ref(parent);
                    if (i > 0)
                        body += " /Prev " + ref(ids[i - 1]);
                    if (i + 1 < list.size())
                        body += " /Next " + ref(ids[i + 1]);
                    // The children get their numbers before this entry is written, since it must
                    // name the first and the last of them.
                    const QList<int> kids = number(m.children);
                    if (!kids.isEmpty())
                        body += " /First " + ref(kids.first()) + " /Last " + ref(kids.last()) + " /Count " +
                                QByteArray::number(countMarks(m.children));
                    // The null leaves the reader's zoom as it is.
                    body += " /Dest [" + ref(pageObjects[m.page]) + " /XYZ 0 " + QByteArray::number(topPt, 'f', 2) +
                            " null] >>";
                    objects.append({ids[i], body});
                    writeMarks(m.children, kids, ids[i]);
                }
            };
        const QList<int> top = number(marks);
        writeMarks(marks, top, outlineRoot);
        objects.append({outlineRoot, "<< /Type /Outlines /First " + ref(top.first()) + " /Last " + ref(top.last()) +
                                         " /Count " + QByteArray::number(countMarks(marks)) + " >>"});
        // The catalog keeps its number, so the trailer's reference to it stays valid; its old
        // entries are carried over because the new body replaces the old one whole.
        objects.append({root, "<<" + catalog + " /Outlines " + ref(outlineRoot) + " /PageMode /UseOutlines >>"});
    }
    if (objects.isEmpty())
        return pdf;

    // By now `next` is one past the last number handed out.
    return preview::appendPdfUpdate(pdf, *trailer, objects, next);
}

// The page numbers in `sequence` must exist in the report; PdfFilter gets them from exportPages,
// which drops the others.
void writePdfFile(const PreparedReport &report, const QList<int> &sequence, const QString &title,
                  const QString &fileName, const std::function<bool(int, int)> &progress)
{
    // Declared outside the block because the writer has to be destroyed, and the file closed,
    // before it is removed or read back.
    bool stopped = false;
    {
        QPdfWriter writer(fileName);
        writer.setResolution(1200);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("mzsf"));
        // Beginning to paint opens the first page, so its layout must be set before that; later
        // pages get theirs just before newPage.
        if (!sequence.isEmpty())
            writer.setPageLayout(pageLayoutFor(report.page(sequence.first())));
        QPainter painter;
        if (!painter.begin(&writer))
            throwCannotCreate(fileName);
        // 1200 / 96 = 12.5 device dots for each report unit.
        const double scale = writer.resolution() / 96.0;
        // Each picture decoded once for the file, at the resolution it is written at.
        preview::PictureCache pictures;
        preview::PaintOptions paint;
        paint.pictures = &pictures;
        for (qsizetype i = 0; i < sequence.size(); ++i) {
            const PPage &page = report.page(sequence[i]);
            if (i > 0) {
                writer.setPageLayout(pageLayoutFor(page));
                writer.newPage();
            }
            // Saved and restored around each page so that the scale does not multiply: the second
            // page would otherwise be painted at 12.5 x 12.5.
            painter.save();
            painter.scale(scale, scale);
            preview::paintPage(report, page, painter, paint);
            painter.restore();
            // The callback is asked here rather than through pageDone, which would throw while the
            // file is still open. A false after the last page also discards the export.
            if (progress && !progress(int(i) + 1, int(sequence.size()))) {
                stopped = true;
                break;
            }
        }
        painter.end();
    }
    if (stopped) {
        QFile::remove(fileName);
        throw EAbort(QStringLiteral("Operation aborted"));
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throwCannotCreate(fileName, f.errorString());
    const QByteArray written = f.readAll();
    f.close();
    // The text is mended first, so that completePdf searches and extends the bytes that are
    // finally written.
    const QByteArray done = completePdf(preview::mendPdfText(written), report.outline(), sequence, report);
    if (done.size() != written.size()) {
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(done) != done.size())
            throwCannotCreate(fileName, f.errorString());
    }
}

namespace {

// Has no use for the dpi option, as the writer's resolution is fixed.
class PdfFilter : public ExportFilter {
public:
    QString name() const override { return QStringLiteral("pdf"); }
    QString caption() const override { return QStringLiteral("PDF 文件"); }
    QString extension() const override { return QStringLiteral(".pdf"); }
    void write(const PreparedReport &report, const QString &fileName, const ExportOptions &options) const override
    {
        writePdfFile(report, exportPages(report, options), options.title, fileName, options.progress);
    }
};

} // namespace

const ExportFilter &pdfFilter()
{
    // Built on the first call and kept until the program ends, so pointers handed out by
    // exportFilters stay valid.
    static const PdfFilter filter;
    return filter;
}

} // namespace mzsf::exporting
