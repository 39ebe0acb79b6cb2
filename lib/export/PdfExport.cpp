/*
 * Paints prepared pages into a PDF with QPdfWriter, then appends an update holding mended text
 * maps, tagged font names and the outline. PdfSink gives the bytes to the output and to a
 * PdfScanner alike, so the update is worked out without reading the file back. This needs the
 * writer to have finished first, as the scanner must have seen the trailer. Pages are known by two
 * numbers, the index in the report and the position in `sequence`, and sequence[position] leads
 * from the second to the first.
 */
#include "export/PdfExport.h"

#include "core/Exceptions.h"
#include "core/OutputFile.h"
#include "export/Filters.h"
#include "export/PdfTextMend.h"
#include "export/PdfUpdate.h"
#include "pagepaint/PagePainter.h"
#include "pagepaint/PictureCache.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>

namespace mzsf::exporting {

using namespace mzsf::reporting;

QPageLayout pageLayoutFor(const PPage &page)
{
    // A side that is missing falls back to that of A4, each on its own.
    const double w = page.paperWidth > 0 ? page.paperWidth : 210;
    const double h = page.paperHeight > 0 ? page.paperHeight : 297;
    // Printers know sizes upright; a wide page is the upright size turned.
    if (w > h)
        return QPageLayout(QPageSize(QSizeF(h, w), QPageSize::Millimeter), QPageLayout::Landscape,
                           QMarginsF(0, 0, 0, 0));
    return QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

namespace {

// The number of the object a key refers to: "/Root 12 0 R" gives 12 for "Root". It gives -1 when
// the key is absent or its value is not a reference of generation 0.
int refAfter(const QByteArray &dict, const char *key)
{
    const QRegularExpression re(QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(QLatin1String(key)));
    const auto m = re.match(QString::fromLatin1(dict));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page objects in document order, following the page tree.
bool collectPages(const PdfScanner &pdf, int node, QList<int> &pages, int depth = 0)
{
    // Stops a tree whose nodes refer back to each other.
    if (depth > 32)
        return false;
    const QByteArray dict = pdf.dict(node);
    if (dict.isEmpty())
        return false;
    // A node not marked as /Pages counts as a page. The word boundary keeps longer names from
    // matching.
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
    // Kids are followed in the order listed, which is the order of the pages in the document.
    auto it = refRe.globalMatch(QString::fromLatin1(dict.mid(open + 1, close - open - 1)));
    while (it.hasNext())
        if (!collectPages(pdf, it.next().captured(1).toInt(), pages, depth + 1))
            return false;
    return true;
}

// A PDF hex string in UTF-16, big end first, led by its byte-order mark: "A" gives <FEFF0041>. A
// character outside the basic plane comes out as its two surrogates.
QByteArray pdfText(const QString &s)
{
    QByteArray out = "<FEFF";
    for (QChar c : s)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

struct Mark {
    QString title;
    int page = 0; // position in the output
    double y = 0; // report units
    QList<Mark> children;
};

// Turns report pages into output positions: with the sequence {4, 2}, an item on page 2 gets
// position 1. An item whose page is not exported is dropped, but its children move up to its
// level. For a page exported twice the first position is taken.
void gatherMarks(const POutlineItem &item, const QList<int> &sequence, QList<Mark> &into)
{
    for (const POutlineItem &c : item.children) {
        const qsizetype at = sequence.indexOf(c.page);
        if (at < 0) {
            gatherMarks(c, sequence, into);
            continue;
        }
        Mark m{c.title, int(at), c.y, {}};
        gatherMarks(c, sequence, m.children);
        into.append(std::move(m));
    }
}

// Counts the marks at all levels, as /Count wants for an outline shown fully open.
int countMarks(const QList<Mark> &marks)
{
    int n = int(marks.size());
    for (const Mark &m : marks)
        n += countMarks(m.children);
    return n;
}

// Qt embeds subsets of the fonts and tags their descriptors' names as such, but not the
// names the font dictionaries give, which is what readers go by.
QList<std::pair<int, QByteArray>> subsetFontNames(const PdfScanner &pdf)
{
    QList<std::pair<int, QByteArray>> out;
    static const QRegularExpression baseRe(QStringLiteral("/BaseFont\\s*/([^\\s/<>\\[\\]()]+)"));
    static const QRegularExpression nameRe(QStringLiteral("/FontName\\s*/([^\\s/<>\\[\\]()]+)"));
    static const QRegularExpression kidRe(QStringLiteral("/DescendantFonts\\s*\\[\\s*(\\d+)\\s+0\\s+R"));
    for (int n : pdf.order()) {
        const PdfScanner::Object *o = pdf.object(n);
        // The replacement written below is a dictionary alone, so an object with a stream would
        // lose its data.
        if (o->hasStream || !o->body.contains("/BaseFont"))
            continue;
        const QByteArray dict = pdfDictAt(o->body, 0);
        const auto base = baseRe.match(QString::fromLatin1(dict));
        // A plus sign means that the name already has its subset tag.
        if (!base.hasMatch() || base.captured(1).contains(QLatin1Char('+')))
            continue;
        // A composite font has no descriptor of its own; it is found through the descendant font.
        int descriptor = refAfter(dict, "FontDescriptor");
        if (descriptor < 0) {
            const auto kid = kidRe.match(QString::fromLatin1(dict));
            if (kid.hasMatch())
                descriptor = refAfter(pdf.dict(kid.captured(1).toInt()), "FontDescriptor");
        }
        if (descriptor < 0)
            continue;
        const auto tagged = nameRe.match(QString::fromLatin1(pdf.dict(descriptor)));
        // The descriptor's name is taken only if it is the same name behind a tag, as
        // "ABCDEF+Arial" is for "Arial".
        if (!tagged.hasMatch() || !tagged.captured(1).endsWith(QLatin1Char('+') + base.captured(1)))
            continue;
        // Latin-1 gives one character a byte, so the match positions hold in this copy too.
        QString body = QString::fromLatin1(dict);
        body.replace(base.capturedStart(1), base.capturedLength(1), tagged.captured(1));
        out.append({n, "<<" + body.toLatin1() + ">>"});
    }
    return out;
}

// The code points the pages draw, for the text maps to give each glyph the character drawn.
QSet<char32_t> drawnText(const PreparedReport &report, const QList<int> &sequence)
{
    // A page that occurs twice in the sequence is read once, since it can add nothing new to the
    // set.
    QSet<char32_t> out;
    QSet<int> seen;
    for (int n : sequence) {
        if (seen.contains(n))
            continue;
        seen.insert(n);
        for (const PObject &o : report.page(n).objects) {
            const QString &t = o.text;
            for (qsizetype i = 0; i < t.size(); ++i) {
                char32_t c = t[i].unicode();
                // A surrogate pair is joined into one code point; a surrogate without its partner
                // goes in as it stands.
                if (QChar::isHighSurrogate(c) && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(t[i].unicode(), t[i + 1].unicode());
                    ++i;
                }
                out.insert(c);
            }
        }
    }
    return out;
}

} // namespace

// Returns object numbers with their new bodies. Numbers already in the file replace those objects;
// new ones count up from the trailer's size, the first free number. With a size of 40, two top
// marks and a child under the first, the outline root is 40, the marks are 41 and 42, the child is
// 43, and `size` becomes 44. Without a root reference the list is empty and `size` is left
// untouched.
QList<std::pair<int, QByteArray>> completionObjects(const PdfScanner &pdf, const POutlineItem &outline,
                                                    const QList<int> &sequence, const PreparedReport &report, int &size)
{
    const auto trailer = pdf.trailer();
    const int root = trailer ? refAfter(trailer->dict, "Root") : -1;
    if (root < 0)
        return {};
    int next = trailer->size;
    QList<std::pair<int, QByteArray>> objects = mendedTextMaps(pdf, drawnText(report, sequence)); // number, body
    objects += subsetFontNames(pdf);

    QList<Mark> marks;
    gatherMarks(outline, sequence, marks);
    QByteArray catalog = pdf.dict(root);
    QList<int> pageObjects;
    // The marks index pageObjects by output position, so the outline is written only if the page
    // tree yields exactly one object for each page of the sequence. Otherwise the text maps and
    // font names are still returned.
    if (!marks.isEmpty() && !catalog.isEmpty() && !catalog.contains("/Outlines") &&
        collectPages(pdf, refAfter(catalog, "Pages"), pageObjects) && pageObjects.size() == sequence.size()) {
        const int outlineRoot = next++;
        // Numbers first, so that siblings can name each other.
        auto number = [&](const QList<Mark> &list) {
            QList<int> ids;
            for (qsizetype i = 0; i < list.size(); ++i)
                ids.append(next++);
            return ids;
        };
        auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
        // A std::function, so that the lambda can call itself for the children.
        std::function<void(const QList<Mark> &, const QList<int> &, int)> writeMarks =
            [&](const QList<Mark> &list, const QList<int> &ids, int parent) {
                for (qsizetype i = 0; i < list.size(); ++i) {
                    const Mark &m = list[i];
                    const PPage &page = report.page(sequence[m.page]);
                    // Report units run down from the top at 96 to the inch, PDF points run up from
                    // the bottom at 72. On a page 297 mm high, 841.89 pt, a mark at y = 96 lands
                    // at 769.89. A mark below the paper's edge is held at 0.
                    const double heightPt = page.paperHeight / 25.4 * 72.0;
                    const double topPt = std::max(0.0, heightPt - m.y * 72.0 / 96.0);
                    QByteArray body = "<< /Title " + pdfText(m.title) + " /Parent " + ref(parent);
                    if (i > 0)
                        body += " /Prev " + ref(ids[i - 1]);
                    if (i + 1 < list.size())
                        body += " /Next " + ref(ids[i + 1]);
                    // The children get their numbers before this body is built, since it names the
                    // first and the last of them; their own bodies follow in the recursive call.
                    const QList<int> kids = number(m.children);
                    if (!kids.isEmpty())
                        body += " /First " + ref(kids.first()) + " /Last " + ref(kids.last()) + " /Count " +
                                QByteArray::number(countMarks(m.children));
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
        // The catalog keeps its number, so in the update it takes the place of the first one.
        // /PageMode asks the reader to open with the outline showing.
        objects.append({root, "<<" + catalog + " /Outlines " + ref(outlineRoot) + " /PageMode /UseOutlines >>"});
    }
    size = next;
    return objects;
}

namespace {

// Hands what Qt writes to the output and, on the way, to the scanner the update is made from.
class PdfSink : public QIODevice {
public:
    explicit PdfSink(OutputFile &out) : m_out(out) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    PdfScanner scanner;
    // Nothing can seek back, so the scanner and the output both take the bytes strictly in file
    // order.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // After a failed write the pages are only finished, not kept.
        if (m_out.error())
            return size;
        scanner.feed(data, qsizetype(size));
        m_out.write(data, size);
        // The full size is reported even if this write failed, so the writer carries on; writePdf
        // looks for the failure through out.check().
        return size;
    }

private:
    OutputFile &m_out;
};

} // namespace

void writePdf(const PreparedReport &report, const QList<int> &sequence, const QString &title, OutputFile &out,
              const std::function<bool(int, int)> &progress)
{
    PdfSink sink(out);
    {
        // The block ends the painter and the writer, so that the whole file has passed through the
        // sink before the scanner is asked for its trailer.
        QPdfWriter writer(&sink);
        writer.setResolution(1200);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("mzsf"));
        // Must come before the painter begins, because that starts the first page with the layout
        // then set.
        if (!sequence.isEmpty())
            writer.setPageLayout(pageLayoutFor(report.page(sequence.first())));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EWriteError(cannotWriteText(out.target(), EIO));
        // From report units at 96 to the inch to the writer's 1200: a factor of 12.5.
        const double scale = writer.resolution() / 96.0;
        // Each picture decoded once for the file, at the resolution it is written at.
        preview::PictureCache pictures;
        preview::PaintOptions paint;
        paint.pictures = &pictures;
        for (qsizetype i = 0; i < sequence.size(); ++i) {
            const PPage &page = report.page(sequence[i]);
            if (i > 0) {
                // A new layout applies from the next page on, so it is set before that page is
                // started.
                writer.setPageLayout(pageLayoutFor(page));
                writer.newPage();
            }
            // Saved and restored for each page, or the scale would multiply from one page to the
            // next.
            painter.save();
            painter.scale(scale, scale);
            preview::paintPage(report, page, painter, paint);
            painter.restore();
            // Checked after each page, so a failed write ends the export here and the page is not
            // reported as done.
            out.check();
            if (progress && !progress(int(i) + 1, int(sequence.size())))
                throw EAbort(QStringLiteral("Operation aborted"));
        }
        painter.end();
    }
    // After a write error the sink stops feeding the scanner, so what it holds would be only part
    // of the file.
    out.check();
    int size = 0;
    const QList<std::pair<int, QByteArray>> objects =
        completionObjects(sink.scanner, report.outline(), sequence, report, size);
    // With no trailer found or nothing to add, the file stays as the writer made it.
    if (const auto trailer = sink.scanner.trailer(); trailer && !objects.isEmpty())
        out.write(pdfUpdate(sink.scanner, *trailer, objects, size));
    out.check();
}

// An exception from writePdf, a stop by the callback included, passes by the commit.
void writePdfFile(const PreparedReport &report, const QList<int> &sequence, const QString &title,
                  const QString &fileName, const std::function<bool(int, int)> &progress)
{
    OutputFile out(fileName);
    out.begin();
    writePdf(report, sequence, title, out, progress);
    out.commit();
}

namespace {

// The dpi option has no effect here: writePdf sets its own resolution, and hasResolution keeps its
// default of false.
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

// Built on the first call and kept until the program ends, so the pointer that exportFilters()
// hands out stays valid.
const ExportFilter &pdfFilter()
{
    static const PdfFilter filter;
    return filter;
}

} // namespace mzsf::exporting
