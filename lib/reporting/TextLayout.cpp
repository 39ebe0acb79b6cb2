#include "reporting/TextLayout.h"

#include "reporting/ReportFonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintDevice>

#include <QPainter>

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
            } else if ((u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0xA0 && u < 0x2000 && !c.isMark())) {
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
            Cell cell;
            if (!sum(ch, cell.width))
                cell.width = metrics->fm.horizontalAdvance(ch);
            cell.natural = metrics->fm.horizontalAdvance(ch);
            it = cells.insert(c, cell);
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
    // Few distinct fonts per report: a small cache keeps measuring cheap on every row.
    static QHash<QString, std::shared_ptr<Measured>> cache;
    const QString key = f.name + QLatin1Char('|') + QString::number(f.size, 'g', 17) + QLatin1Char('|') +
                        QString::number(f.style);
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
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
        it = cache.insert(key, m);
    }
    lastFont = f;
    last = it->get();
    return *last;
}

QStringList splitParagraphs(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    out.append(text.mid(start));
    return out;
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

// Breaks one paragraph; its first line is `indent` narrower than the others.
void wrapParagraph(const QString &para, const PFont &fm, double lineWidth, double spacing, double indent,
                   QStringList &out)
{
    const auto width = [spacing](const PFont &f, const QString &s) { return TextLayout::textWidth(s, f, spacing); };
    const qsizetype first = out.size();
    double maxWidth = lineWidth - indent;
    if (para.isEmpty() || width(fm, para) <= maxWidth) {
        out.append(para);
        return;
    }
    // Every line after the first has the whole width.
    const auto append = [&](const QString &line) {
        out.append(line);
        if (out.size() > first)
            maxWidth = lineWidth;
    };
    // Units: a wide character, a run of other non-space characters, or a run of spaces.
    QString line;
    qsizetype i = 0;
    const qsizetype n = para.size();
    while (i < n) {
        qsizetype j = i;
        const char32_t c = cpAt(para, i);
        if (c == U' ') {
            while (j < n && para[j] == QLatin1Char(' '))
                ++j;
        } else if (isWide(c)) {
            j += cpLen(para, i);
        } else {
            while (j < n && para[j] != QLatin1Char(' ') && !isWide(cpAt(para, j)))
                j += cpLen(para, j);
        }
        const QString unit = para.mid(i, j - i);
        i = j;
        const bool spaces = unit[0] == QLatin1Char(' ');
        if (width(fm, line + unit) <= maxWidth) {
            line += unit;
            continue;
        }
        if (spaces) {
            // Spaces at a break vanish.
            if (!line.isEmpty()) {
                append(line);
                line.clear();
            }
            continue;
        }
        if (!line.isEmpty()) {
            // Trailing spaces do not count at the end of a line.
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            append(line);
            line.clear();
        }
        if (width(fm, unit) <= maxWidth) {
            line = unit;
            continue;
        }
        // A word wider than the line breaks between characters; at least one per line.
        for (qsizetype k = 0; k < unit.size();) {
            const int len = cpLen(unit, k);
            const QString ch = unit.mid(k, len);
            if (!line.isEmpty() && width(fm, line + ch) > maxWidth) {
                append(line);
                line.clear();
            }
            line += ch;
            k += len;
        }
    }
    while (line.endsWith(QLatin1Char(' ')) && line.size() > 1)
        line.chop(1);
    if (!line.isEmpty())
        append(line);
}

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
    return m.metrics->fm.horizontalAdvance(line);
}

QVector<PaintRun> TextLayout::paintRuns(const QString &line, const PFont &f, double charSpacing)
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
    return runs;
}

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

namespace {

// `continued`: the text begins inside a paragraph, so its first line is not indented.
QStringList breakInto(const QString &text, const PFont &f, double maxWidth, bool wordWrap, double charSpacing,
                      double paragraphGap, QVector<bool> *firstOfParagraph, bool continued = false)
{
    const QStringList paras = splitParagraphs(text);
    if (!wordWrap || maxWidth <= 0) {
        if (firstOfParagraph) {
            firstOfParagraph->fill(true, paras.size());
            if (continued && !paras.isEmpty())
                (*firstOfParagraph)[0] = false;
        }
        return paras;
    }
    QStringList out;
    for (const QString &p : paras) {
        const qsizetype at = out.size();
        const bool opens = at > 0 || !continued;
        wrapParagraph(p, f, maxWidth, charSpacing, opens ? paragraphGap : 0, out);
        if (firstOfParagraph) {
            firstOfParagraph->resize(out.size(), false);
            (*firstOfParagraph)[at] = opens;
        }
    }
    return out;
}

} // namespace

QStringList TextLayout::breakLines(const QString &text, const PFont &f, double maxWidth, bool wordWrap,
                                   double charSpacing, double paragraphGap)
{
    return breakInto(text, f, maxWidth, wordWrap, charSpacing, paragraphGap, nullptr);
}

TextBlock TextLayout::layout(const QString &text, const PStyle &style, double boxWidth, double boxHeight)
{
    TextBlock b;
    const Measured &m = measured(style.font);
    const double inner = boxWidth - 2 * style.gapX;
    QVector<bool> first;
    const QStringList lines =
        breakInto(text, style.font, inner, style.wordWrap, style.charSpacing, style.paragraphGap, &first,
                  style.continuesParagraph);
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
    for (qsizetype i = 0; i < lines.size(); ++i) {
        LaidLine l;
        l.text = lines[i];
        l.width = TextLayout::textWidth(l.text, style.font, style.charSpacing);
        // A paragraph's first line starts further in; the indent counts as part of it.
        const double indent = first[i] ? style.paragraphGap : 0;
        widest = std::max(widest, l.width + indent);
        switch (style.hAlign) {
        case HAlign::Right: l.x = boxWidth - style.gapX - l.width; break;
        case HAlign::Center: l.x = (boxWidth - l.width + indent) / 2; break;
        default: l.x = style.gapX + indent; break;
        }
        l.baseline = top + i * b.lineHeight + style.lineSpacing / 2 + ascent;
        b.lines.append(std::move(l));
    }
    b.textWidth = widest + 2 * style.gapX;
    return b;
}

} // namespace mzsf::reporting
