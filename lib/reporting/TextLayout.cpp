#include "reporting/TextLayout.h"

#include "reporting/ReportFonts.h"
#include "reporting/TextMarkup.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QHash>
#include <QImage>
#include <QPaintDevice>

#include <QPainter>

#include <algorithm>
#include <vector>
#include <cmath>
#include <memory>
#include <optional>

namespace mzsf::reporting {

namespace {

// Characters between which a line may break anywhere: CJK ideographs, kana, hangul, CJK
// punctuation and full-width forms.
bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// A 96 dpi device, so metrics come out in report units.
const QPaintDevice *unitDevice()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.setDotsPerMeterX(3780);
        i.setDotsPerMeterY(3780);
        return i;
    }();
    return &image;
}

struct Metrics {
    QFont font;
    QFontMetricsF fm;
    explicit Metrics(const QFont &f) : font(f), fm(f, unitDevice()) {}
};

// Characters one em wide in every face a report names: ideographs, CJK punctuation, kana,
// hangul and the full-width forms (not the half-width ones).
bool isFullWidth(char32_t c)
{
    if (c >= 0xFF61 && c <= 0xFFDC)
        return false;
    return isWide(c);
}

struct Measured {
    std::shared_ptr<Metrics> metrics;
    std::optional<NamedFace> named;
    double em = 0;
    double ascent = 0;
    double descent = 0;
    double ascii[128] = {};
    double ideograph = 0; // CJK ideographs share one advance
    QHash<ushort, double> others;
    // Half-width Latin cells of a Chinese system face are drawn with a fixed-pitch face.
    std::shared_ptr<Metrics> cell;

    // Width of a line as the sum of its characters' advances (kerning is off), for the
    // characters whose advance does not depend on their neighbours; false otherwise.
    bool sum(const QString &line, double &width)
    {
        double w = 0;
        for (QChar c : line) {
            const ushort u = c.unicode();
            if (u < 128) {
                w += ascii[u];
            } else if (u >= 0x4E00 && u <= 0x9FFF) {
                w += ideograph;
            } else if (named && (c.isSurrogate() || isFullWidth(u))) {
                // A pair stands for one character of an extension block: one em.
                w += c.isLowSurrogate() ? 0 : em;
            } else if ((u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF) ||
                       (u >= 0xA0 && u < 0x2000 && !c.isMark() && c.direction() != QChar::DirR &&
                        c.direction() != QChar::DirAL)) {
                auto it = others.constFind(u);
                if (it == others.constEnd())
                    it = others.insert(u, metrics->fm.horizontalAdvance(c));
                w += *it;
            } else {
                return false;
            }
        }
        width = w;
        return true;
    }

    // A character's cell as the layout counts it, and its advance in the face that draws it
    // (the fixed-pitch one for half-width cells); looked up once per character and font.
    struct Cell {
        double width = 0;
        double natural = 0;
    };
    Cell asciiCells[128];
    Cell ideographCell;
    QHash<char32_t, Cell> cells;

    Cell cellOf(const QString &s, qsizetype i, int len, char32_t c)
    {
        if (c < 128)
            return asciiCells[c];
        if (c >= 0x4E00 && c <= 0x9FFF)
            return ideographCell;
        auto it = cells.constFind(c);
        if (it == cells.constEnd()) {
            const QString ch = s.mid(i, len);
            Cell found;
            if (!sum(ch, found.width))
                found.width = metrics->fm.horizontalAdvance(ch);
            found.natural = metrics->fm.horizontalAdvance(ch);
            it = cells.insert(c, found);
        }
        return *it;
    }
};

const Measured &measured(const PFont &f)
{
    // Most calls ask for the font of the call before.
    thread_local PFont lastFont;
    thread_local const Measured *last = nullptr;
    if (last && f == lastFont)
        return *last;
    // Few distinct fonts per report: a small cache keeps measuring cheap on every row. Only
    // the face, size and style change the measures.
    struct Entry {
        QString name;
        double size;
        int style;
        std::shared_ptr<Measured> measured;
    };
    static std::vector<Entry> cache;
    auto it = std::find_if(cache.begin(), cache.end(),
                           [&f](const Entry &e) { return e.size == f.size && e.style == f.style && e.name == f.name; });
    if (it == cache.end()) {
        if (cache.size() > 256) {
            cache.clear();
            last = nullptr;
        }
        auto m = std::make_shared<Measured>();
        const QFont font = TextLayout::font(f);
        m->metrics = std::make_shared<Metrics>(font);
        m->named = namedFace(f.name);
        m->em = font.pointSizeF() * 96.0 / 72.0;
        m->ascent = m->named ? m->named->ascent * m->em : m->metrics->fm.ascent();
        m->descent = m->named ? m->named->descent * m->em : m->metrics->fm.descent();
        const bool halfWidth = m->named && m->named->halfWidthLatin;
        for (int c = 0; c < 128; ++c)
            m->ascii[c] = c < 32 ? 0 : halfWidth ? m->em / 2 : m->metrics->fm.horizontalAdvance(QChar(c));
        m->ideograph = m->named ? m->em : m->metrics->fm.horizontalAdvance(QChar(0x4E2D));
        if (halfWidth) {
            const QString cellFamily = latinCellFamily(f.name);
            if (!cellFamily.isEmpty()) {
                QFont cell = font;
                cell.setFamilies({cellFamily});
                m->cell = std::make_shared<Metrics>(cell);
            }
        }
        for (int c = 32; c < 128; ++c) {
            const QChar ch(c);
            const bool inCell = m->cell && c < 0x7F;
            m->asciiCells[c] = {m->ascii[c], (inCell ? m->cell->fm : m->metrics->fm).horizontalAdvance(ch)};
        }
        m->ideographCell = {m->ideograph, m->metrics->fm.horizontalAdvance(QChar(0x4E2D))};
        cache.push_back({f.name, f.size, f.style, m});
        it = cache.end() - 1;
    }
    lastFont = f;
    last = it->measured.get();
    return *last;
}

// Length of the code point at i (1, or 2 for a surrogate pair).
int cpLen(const QString &s, qsizetype i)
{
    return (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
}

char32_t cpAt(const QString &s, qsizetype i)
{
    if (cpLen(s, i) == 2)
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}

// Widths and runs of pieces of the text laid out: all in the style's font, or in the looks
// its tags give.
class Measure {
public:
    Measure(const QString &text, const PFont &font, double spacing, const QVector<TextSpan> *spans)
        : m_text(text), m_font(font), m_spacing(spacing), m_spans(spans)
    {
    }

    double width(qsizetype from, qsizetype to) const
    {
        if (!m_spans)
            return TextLayout::textWidth(m_text.mid(from, to - from), m_font, m_spacing);
        double w = 0;
        forPieces(from, to, [&](qsizetype a, qsizetype b, const PFont &f) {
            w += TextLayout::textWidth(m_text.mid(a, b - a), f, m_spacing);
        });
        return w;
    }

    // Width of the hyphen a split word ends its line with.
    double hyphen() const { return TextLayout::textWidth(QStringLiteral("-"), m_font, m_spacing); }

    // Appends the runs of [from, to), the first at `x`.
    void runs(qsizetype from, qsizetype to, double x, QVector<TextRun> &out) const
    {
        if (!m_spans) {
            const QString t = m_text.mid(from, to - from);
            const double w = TextLayout::textWidth(t, m_font, m_spacing);
            out.append({t, x, w, m_font});
            return;
        }
        forPieces(from, to, [&](qsizetype a, qsizetype b, const PFont &f) {
            const QString t = m_text.mid(a, b - a);
            const double w = TextLayout::textWidth(t, f, m_spacing);
            out.append({t, x, w, f});
            x += w;
        });
    }

private:
    template <typename F> void forPieces(qsizetype from, qsizetype to, F &&f) const
    {
        auto it = std::upper_bound(m_spans->begin(), m_spans->end(), from,
                                   [](qsizetype at, const TextSpan &sp) { return at < sp.start; });
        if (it != m_spans->begin())
            --it;
        PFont font = m_font;
        for (; it != m_spans->end() && it->start < to; ++it) {
            const qsizetype a = std::max(from, it->start), b = std::min(to, it->start + it->length);
            if (a >= b)
                continue;
            font.style = it->style;
            font.color = it->color;
            f(a, b, font);
        }
    }

    const QString &m_text;
    const PFont &m_font;
    double m_spacing;
    const QVector<TextSpan> *m_spans;
};

struct LineRange {
    qsizetype from = 0, to = 0;
    bool first = false;  // a paragraph's first line
    bool hyphen = false; // ends inside a word, with a hyphen
};

// Where a word [from, to) that does not fit the rest of a line begun at `start` splits, so
// that with a hyphen it fills the line: between letters, two or more on either side; -1 where
// it does not.
qsizetype wordSplit(const QString &text, qsizetype start, qsizetype from, qsizetype to, const Measure &m,
                    double maxWidth)
{
    const double hyphen = m.hyphen();
    qsizetype best = -1;
    for (qsizetype k = from + 2; k + 2 <= to; ++k) {
        if (text[k - 1].isHighSurrogate() || !text[k - 1].isLetter() || !text[k].isLetter())
            continue;
        if (m.width(start, k) + hyphen > maxWidth)
            break;
        best = k;
    }
    return best;
}

// Breaks the paragraph [from, to) of `text`; its first line is `indent` narrower than the others.
// With wordBreak, a word that does not fit the rest of a line is split there with a hyphen.
void wrapParagraph(const QString &text, qsizetype from, qsizetype to, const Measure &m, double lineWidth, double indent,
                   bool wordBreak, QVector<LineRange> &out)
{
    const qsizetype first = out.size();
    double maxWidth = lineWidth - indent;
    if (from == to || m.width(from, to) <= maxWidth) {
        out.append({from, to});
        return;
    }
    // Every line after the first has the whole width.
    const auto append = [&](qsizetype a, qsizetype b) {
        out.append({a, b});
        if (out.size() > first)
            maxWidth = lineWidth;
    };
    // The line so far is [start, end), empty when they meet. Units: a wide character, a run of
    // other non-space characters, or a run of spaces.
    qsizetype start = from, end = from;
    qsizetype i = from;
    while (i < to) {
        qsizetype j = i;
        const char32_t c = cpAt(text, i);
        if (c == U' ') {
            while (j < to && text[j] == QLatin1Char(' '))
                ++j;
        } else if (isWide(c)) {
            j += cpLen(text, i);
        } else {
            while (j < to && text[j] != QLatin1Char(' ') && !isWide(cpAt(text, j)))
                j += cpLen(text, j);
        }
        const qsizetype unit = i;
        i = j;
        if (start == end)
            start = end = unit;
        const bool spaces = text[unit] == QLatin1Char(' ');
        if (m.width(start, j) <= maxWidth) {
            end = j;
            continue;
        }
        if (spaces) {
            // Spaces at a break vanish.
            if (start != end) {
                append(start, end);
                start = end = j;
            }
            continue;
        }
        qsizetype word = unit;
        if (start != end) {
            if (const qsizetype split = wordBreak ? wordSplit(text, start, unit, j, m, maxWidth) : -1; split > 0) {
                out.append({start, split, false, true});
                if (out.size() > first)
                    maxWidth = lineWidth;
                word = split;
            } else {
                // Trailing spaces do not count at the end of a line.
                while (end > start && text[end - 1] == QLatin1Char(' '))
                    --end;
                append(start, end);
            }
        }
        start = end = word;
        if (m.width(word, j) <= maxWidth) {
            end = j;
            continue;
        }
        // A word wider than the line breaks between characters; at least one per line.
        for (qsizetype k = word; k < j;) {
            const int len = cpLen(text, k);
            if (start != end && m.width(start, k + len) > maxWidth) {
                append(start, end);
                start = end = k;
            }
            end = k + len;
            k += len;
        }
    }
    while (end - start > 1 && text[end - 1] == QLatin1Char(' '))
        --end;
    if (start != end)
        append(start, end);
}

// `continued`: the text begins inside a paragraph, so its first line is not indented.
QVector<LineRange> breakInto(const QString &text, const Measure &m, double maxWidth, bool wordWrap, double paragraphGap,
                             bool continued, bool wordBreak = false)
{
    QVector<LineRange> out;
    const bool wrap = wordWrap && maxWidth > 0;
    const auto paragraph = [&](qsizetype from, qsizetype to) {
        const qsizetype at = out.size();
        const bool opens = from > 0 || !continued;
        if (wrap)
            wrapParagraph(text, from, to, m, maxWidth, opens ? paragraphGap : 0, wordBreak, out);
        else
            out.append({from, to});
        if (out.size() > at) // a paragraph of nothing but spaces too wide for the line has none
            out[at].first = opens;
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            paragraph(start, i);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    paragraph(start, text.size());
    return out;
}

// A text laid out with or without its tags: what shows, and the looks of its pieces.
struct Shown {
    MarkedText marked;
    const QString *text = nullptr;
    const QVector<TextSpan> *spans = nullptr; // none when all of it is in the style's font

    Shown(const QString &source, const PStyle &style)
    {
        text = &source;
        if (!style.htmlTags || !source.contains(QLatin1Char('<')))
            return;
        marked = parseMarkup(source, style.font.style, style.font.color);
        text = &marked.text;
        const bool plain = marked.spans.size() == 1 && marked.spans[0].style == style.font.style &&
                           marked.spans[0].color == style.font.color;
        if (!marked.spans.isEmpty() && !plain)
            spans = &marked.spans;
    }
    Shown(const Shown &) = delete; // `text` may point into `marked`
    Shown &operator=(const Shown &) = delete;
    bool hasTags() const { return !marked.at.isEmpty(); }
    // Where the shown text's position `i` stands in the source.
    qsizetype source(qsizetype i) const { return hasTags() ? marked.at[i] : i; }
};

} // namespace

QFont TextLayout::font(const PFont &f)
{
    QFont q(f.name);
    // The faces the page is painted with, so measured and painted widths are the same.
    q.setFamilies(fallbackFamilies(f.name));
    q.setPointSizeF(f.size > 0 ? f.size : 10);
    q.setBold(f.style & fbBold);
    q.setItalic(f.style & fbItalic);
    q.setUnderline(f.style & fbUnderline);
    q.setStrikeOut(f.style & fbStrikeOut);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(false);
    return q;
}

QFont TextLayout::fontForDevice(const PFont &f, const QPaintDevice *device)
{
    QFont q = font(f);
    const int dpi = device ? device->logicalDpiY() : 96;
    if (dpi > 0)
        q.setPointSizeF(q.pointSizeF() * 96.0 / dpi);
    return q;
}

bool TextLayout::fits(const QString &line, const PFont &f, double width, double charSpacing)
{
    return textWidth(line, f, charSpacing) <= width;
}

double TextLayout::lineHeight(const PFont &f)
{
    const Measured &m = measured(f);
    return m.ascent + m.descent;
}

double TextLayout::ascent(const PFont &f)
{
    return measured(f).ascent;
}

namespace {
bool hasRightToLeft(const QString &t)
{
    for (QChar c : t)
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            return true;
    return false;
}

QVector<PaintRun> runsOf(const QString &line, const PFont &f, double charSpacing, double *width);

// The advance of a line as shaped: joined scripts take less than their letters one by one,
// and only a full layout, with the faces that stand in for the font's missing letters, says
// how much.
double shapedWidth(const QString &line, const QFont &font)
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    if (l.isValid())
        l.setLineWidth(1e7);
    const double w = l.isValid() ? l.naturalTextWidth() : 0;
    layout.endLayout();
    return w;
}
} // namespace

double TextLayout::textWidth(const QString &line, const PFont &f, double charSpacing)
{
    Measured &m = const_cast<Measured &>(measured(f));
    double extra = 0;
    if (charSpacing != 0)
        for (qsizetype i = 0; i < line.size(); i += cpLen(line, i))
            extra += charSpacing;
    double w = 0;
    if (m.sum(line, w))
        return w + extra;
    if (charSpacing != 0) {
        // Spaced characters stand apart: each is as wide as its own cell.
        for (qsizetype i = 0; i < line.size();) {
            const int len = cpLen(line, i);
            w += m.cellOf(line, i, len, cpAt(line, i)).width;
            i += len;
        }
        return w + extra;
    }
    if (hasRightToLeft(line)) {
        // As painted: shaped pieces and the cells of the rest.
        double painted = 0;
        runsOf(line, f, 0, &painted);
        return painted;
    }
    return m.metrics->fm.horizontalAdvance(line);
}

namespace {
// Whether the paragraph that starts at `from` reads right to left: its first strong character
// is Arabic, Hebrew or of another right-to-left script.
bool paragraphIsRightToLeft(const QString &t, qsizetype from)
{
    for (qsizetype i = from; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'\n' || c == u'\r')
            return false;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL: return true;
        case QChar::DirL: return false;
        default: break;
        }
    }
    return false;
}
} // namespace

QVector<PaintRun> TextLayout::paintRuns(const QString &line, const PFont &f, double charSpacing)
{
    return runsOf(line, f, charSpacing, nullptr);
}

namespace {
// The pieces of a line as painted, and the width they take.
QVector<PaintRun> runsOf(const QString &line, const PFont &f, double charSpacing, double *width)
{
    Measured &m = const_cast<Measured &>(measured(f));
    QVector<PaintRun> runs;
    double x = 0;
    bool open = false;      // whether the last run takes further characters of the main font
    bool openCells = false; // or further half-width cells
    for (qsizetype i = 0; i < line.size();) {
        const int len = cpLen(line, i);
        const char32_t c = cpAt(line, i);
        const Measured::Cell cell = m.cellOf(line, i, len, c);
        const qsizetype at = i;
        i += len;
        if (m.cell && c >= 0x20 && c < 0x7F) {
            // Half-width cells: the fixed-pitch glyphs narrowed to them, all by the same
            // factor, so a run of them stays one piece of text.
            const double scale = cell.natural > 0 ? cell.width / cell.natural : 1;
            if (openCells && std::abs(runs.last().scaleX - scale) < 1e-9)
                runs.last().text += QStringView(line).mid(at, len);
            else
                runs.append({line.mid(at, len), x, m.cell->font, scale});
            openCells = true;
            open = false;
        } else if (std::abs(cell.natural - cell.width) < 1e-3) {
            // Drawn as the face draws it: runs of such characters stay one piece of text.
            if (open)
                runs.last().text += QStringView(line).mid(at, len);
            else
                runs.append({line.mid(at, len), x, m.metrics->font, 1});
            open = true;
            openCells = false;
        } else {
            runs.append({line.mid(at, len), x, m.metrics->font, cell.natural > 0 ? cell.width / cell.natural : 1});
            open = openCells = false;
        }
        x += cell.width + charSpacing;
        if (charSpacing != 0)
            open = openCells = false; // each character at its own place
    }
    if (!runs.isEmpty() && hasRightToLeft(line)) {
        // Joined scripts take the width their shaped pieces take, not that of their letters
        // one by one; and a line that reads right to left has its pieces from its right end
        // on, each drawn in its own direction.
        QVector<double> widths(runs.size());
        double total = 0;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            const double end = r + 1 < runs.size() ? runs[r + 1].x : x;
            widths[r] =
                runs[r].scaleX == 1 && charSpacing == 0 ? shapedWidth(runs[r].text, runs[r].font) : end - runs[r].x;
            runs[r].x = total;
            total += widths[r];
        }
        if (paragraphIsRightToLeft(line, 0))
            for (qsizetype r = 0; r < runs.size(); ++r)
                runs[r].x = total - runs[r].x - widths[r];
        x = total;
    }
    if (width)
        *width = x;
    return runs;
}
} // namespace

void TextLayout::drawLine(QPainter &p, QPointF origin, const QString &line, const PFont &f, double charSpacing)
{
    const QPaintDevice *device = p.device();
    const int dpi = device ? device->logicalDpiY() : 96;
    // The faces of a line are few (the main one, the fixed-pitch one): their device fonts are
    // kept instead of being made again for every line.
    struct DeviceFont {
        QFont base;
        int dpi = 0;
        QFont font;
    };
    thread_local DeviceFont kept[2];
    thread_local int next = 0;
    auto deviceFont = [dpi](const QFont &base) -> const QFont & {
        for (const DeviceFont &k : kept)
            if (k.dpi == dpi && k.base.isCopyOf(base))
                return k.font;
        DeviceFont &k = kept[next];
        next ^= 1;
        k.base = base;
        k.dpi = dpi;
        k.font = base;
        if (dpi > 0)
            k.font.setPointSizeF(base.pointSizeF() * 96.0 / dpi);
        return k.font;
    };
    for (const PaintRun &run : paintRuns(line, f, charSpacing)) {
        const QFont &font = deviceFont(run.font);
        if (!p.font().isCopyOf(font))
            p.setFont(font);
        if (run.scaleX == 1) {
            p.drawText(QPointF(origin.x() + run.x, origin.y()), run.text);
            continue;
        }
        p.save();
        p.translate(origin.x() + run.x, origin.y());
        p.scale(run.scaleX, 1);
        p.drawText(QPointF(0, 0), run.text);
        p.restore();
    }
}

QStringList TextLayout::breakLines(const QString &text, const PFont &f, double maxWidth, bool wordWrap,
                                   double charSpacing, double paragraphGap)
{
    QStringList out;
    for (const LineRange &r :
         breakInto(text, Measure(text, f, charSpacing, nullptr), maxWidth, wordWrap, paragraphGap, false))
        out.append(text.mid(r.from, r.to - r.from));
    return out;
}

TextBlock TextLayout::layout(const QString &text, const PStyle &style, double boxWidth, double boxHeight)
{
    TextBlock b;
    const Shown shown(text, style);
    const QString &t = *shown.text;
    const Measure measure(t, style.font, style.charSpacing, shown.spans);
    const Measured &m = measured(style.font);
    const double inner = boxWidth - 2 * style.gapX;
    const QVector<LineRange> lines =
        breakInto(t, measure, inner, style.wordWrap, style.paragraphGap, style.continuesParagraph, style.wordBreak);
    b.lineHeight = m.ascent + m.descent + style.lineSpacing;
    const double ascent = m.ascent;
    const double textInner = lines.size() * b.lineHeight;
    b.textHeight = textInner + 2 * style.gapY;
    double top = style.gapY;
    if (style.vAlign == VAlign::Bottom)
        top = boxHeight - style.gapY - textInner;
    else if (style.vAlign == VAlign::Center)
        top = (boxHeight - textInner) / 2;
    double widest = 0;
    b.lines.reserve(lines.size());
    bool rtl = false; // the paragraph under way reads right to left
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineRange &r = lines[i];
        if (r.first || i == 0)
            rtl = paragraphIsRightToLeft(t, r.from);
        LaidLine l;
        l.text = t.mid(r.from, r.to - r.from);
        l.width = measure.width(r.from, r.to);
        if (r.hyphen) {
            l.text += QLatin1Char('-');
            l.width += measure.hyphen();
            l.hyphenated = true;
        }
        // A paragraph's first line starts further in; the indent counts as part of it.
        const double indent = r.first ? style.paragraphGap : 0;
        widest = std::max(widest, l.width + indent);
        switch (style.hAlign) {
        case HAlign::Right: l.x = boxWidth - style.gapX - l.width; break;
        case HAlign::Center: l.x = (boxWidth - l.width + indent) / 2; break;
        // Right to left, a line starts at the box's right, the indent there too.
        case HAlign::Left: l.x = rtl ? boxWidth - style.gapX - indent - l.width : style.gapX + indent; break;
        default: l.x = rtl ? boxWidth - style.gapX - indent - l.width : style.gapX + indent; break;
        }
        l.baseline = top + i * b.lineHeight + style.lineSpacing / 2 + ascent;
        if (shown.hasTags()) {
            l.sourceFrom = shown.source(r.from);
            l.sourceTo = r.to > r.from ? shown.source(r.to - 1) + 1 : l.sourceFrom;
        } else {
            l.sourceFrom = r.from;
            l.sourceTo = r.to;
        }
        // A paragraph's last line keeps to the left, as does the text's, unless its paragraph
        // goes on in the next box.
        const bool endsParagraph = i + 1 == lines.size() ? !style.paragraphGoesOn : lines[i + 1].first;
        if (style.hAlign == HAlign::Block && !endsParagraph && l.text.contains(QLatin1Char(' ')) &&
            (rtl ? style.gapX + indent : l.x) + l.width < boxWidth - style.gapX) {
            // Justified: the spare width spread over the blanks of the line.
            QVector<std::pair<qsizetype, qsizetype>> words;
            double natural = 0;
            for (qsizetype w = r.from;;) {
                qsizetype e = w;
                while (e < r.to && t[e] != QLatin1Char(' '))
                    ++e;
                words.append({w, e});
                natural += measure.width(w, e);
                if (e >= r.to)
                    break;
                w = e + 1;
            }
            // Right to left, the words are spread from the right: laid from the left here and
            // turned round below.
            if (rtl)
                l.x = style.gapX;
            const double right = boxWidth - style.gapX - (rtl ? indent : 0);
            const double spare = (right - l.x - natural) / std::max<qsizetype>(1, words.size() - 1);
            double x = l.x;
            for (const auto &[from, to] : words) {
                const double w = measure.width(from, to);
                if (to > from)
                    measure.runs(from, to, x, l.runs);
                x += w + spare;
            }
        } else if (shown.spans) {
            measure.runs(r.from, r.to, l.x, l.runs);
        }
        if (r.hyphen && !l.runs.isEmpty()) {
            const TextRun &last = l.runs.constLast();
            l.runs.append({QStringLiteral("-"), last.x + last.width, measure.hyphen(), last.font});
        }
        if (rtl && !l.runs.isEmpty()) {
            // The words and looks of a right-to-left line follow each other from its right end.
            const double from = l.runs.constFirst().x, to = l.runs.constLast().x + l.runs.constLast().width;
            const double right = style.hAlign == HAlign::Block && !endsParagraph ? boxWidth - style.gapX - indent : to;
            for (TextRun &run : l.runs)
                run.x = from + right - run.x - run.width;
        }
        b.lines.append(std::move(l));
    }
    b.textWidth = widest + 2 * style.gapX;
    return b;
}

qsizetype TextLayout::linesThatFit(double height, const PStyle &style)
{
    const double lh = lineHeight(style.font) + style.lineSpacing;
    if (lh <= 0)
        return 0;
    return std::max<qsizetype>(0, qsizetype(std::floor((height - 2 * style.gapY) / lh + 1e-6)));
}

qsizetype TextLayout::linesShown(const TextBlock &block, double boxHeight)
{
    qsizetype n = 0;
    while (n < block.lines.size() && block.lines[n].baseline - block.lineHeight <= boxHeight)
        ++n;
    return n;
}

QString TextLayout::textOfLines(const QString &text, const PStyle &style, const TextBlock &block, qsizetype from,
                                qsizetype to)
{
    const bool tags = style.htmlTags && text.contains(QLatin1Char('<'));
    QStringList parts;
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, block.lines.size()); ++i) {
        const LaidLine &l = block.lines[i];
        parts.append(tags ? markupPiece(text, l.sourceFrom, l.sourceTo) : l.text);
    }
    return parts.join(QLatin1String("\r\n"));
}

TextLayout::TextCut TextLayout::cutBefore(const QString &text, const PStyle &style, const TextBlock &block,
                                          qsizetype at)
{
    TextCut c;
    if (at <= 0 || at >= block.lines.size()) {
        (at <= 0 ? c.tail : c.head) = text;
        return c;
    }
    const qsizetype end = block.lines[at - 1].sourceTo, start = block.lines[at].sourceFrom;
    const QStringView between = QStringView(text).mid(end, start - end);
    c.insideParagraph = !between.contains(QLatin1Char('\r')) && !between.contains(QLatin1Char('\n'));
    if (style.htmlTags && text.contains(QLatin1Char('<'))) {
        c.head = markupPiece(text, 0, end);
        c.tail = markupPiece(text, start, text.size());
    } else {
        c.head = text.left(end);
        c.tail = text.mid(start);
        // The part before the cut ends in the word's first half, as it showed.
        if (block.lines[at - 1].hyphenated)
            c.head += QLatin1Char('-');
    }
    return c;
}

QString TextLayout::plainText(const QString &text, const PStyle &style)
{
    return style.htmlTags ? markupPlainText(text) : text;
}

double TextLayout::textWidth(const QString &text, const PStyle &style)
{
    // Every memo of every row asks whether its text fits: most have no tags.
    if (!style.htmlTags)
        return textWidth(text, style.font, style.charSpacing);
    const Shown shown(text, style);
    return Measure(*shown.text, style.font, style.charSpacing, shown.spans).width(0, shown.text->size());
}

} // namespace mzsf::reporting
