/*
 * Turns RTF bytes into paragraphs of formatted runs in a single pass. read() walks the bytes,
 * saves and restores the formatting state at braces, and hands backslashes to control(), which
 * passes words on to word_(). Plain bytes collect in a buffer until flushBytes() decodes them by
 * the font in force, so the buffer must be flushed before that state changes. text() then adds the
 * decoded characters to the open paragraph, and endParagraph() moves it to the result.
 * richPlainText() flattens such a result into plain lines.
 */
#include "reporting/RtfReader.h"

#include "core/Text.h"

#include <QHash>

#include <algorithm>

#include <cstring>
#include <vector>

namespace mzsf::reporting {

namespace {

// Says where a group's bytes go: into the document, into the font name being read, into the colour
// table, where just the semicolons count, or nowhere.
enum class Dest : std::uint8_t { Text, FontTable, ColorTable, Skip };

// What a group carries and gives back at its end.
struct State {
    Dest dest = Dest::Text;
    int font = -1; // number in the font table; -1 the document's default
    int halfPoints = 24;
    int style = 0; // FontStyleBit
    int color = 0; // index into the colour table; 0 the automatic colour
    int uc = 1;    // characters that stand in for each \u character
    HAlign align = HAlign::Left;
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0; // twips
};

struct FontEntry {
    QString name;
    // 1 is not listed in codePageOfCharset(), so such a font is decoded in the document's own code
    // page.
    int charset = 1;
};

// A charset not listed falls back to the document's page: 204 gives 1251 whatever the document
// says, while 1 in a document with \ansicpg936 gives 936.
int codePageOfCharset(int charset, int documentPage)
{
    switch (charset) {
    case 0:
    case 2: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return documentPage;
    }
}

// Destinations whose text is not the document's.
bool passedOver(const QByteArray &word)
{
    // Whole words are compared, case included. A word that neither this list nor word_() knows is
    // ignored, and the text after it still reaches the document.
    static const char *const names[] = {
        "stylesheet", "info",      "pict",     "header", "headerl",  "headerr",   "headerf",      "footer",
        "footerl",    "footerr",   "footerf",  "object", "fldinst",  "themedata", "listtable",    "listoverridetable",
        "rsidtbl",    "generator", "filetbl",  "revtbl", "footnote", "datastore", "latentstyles", "colorschememapping",
        "xmlnstbl",   "mmathPr",   "pgdsctbl", "author", "operator", "title",     "subject",      "keywords",
        "comment"};
    for (const char *n : names)
        if (word == n)
            return true;
    return false;
}

class Reader {
public:
    explicit Reader(const QByteArray &in) : m_in(in) {}

    RichText read()
    {
        qsizetype i = 0;
        const qsizetype n = m_in.size();
        // strchr() also finds the terminating zero of its list, so without the test of m_in[i] a
        // zero byte would pass for white space.
        while (i < n && m_in[i] && std::strchr(" \t\r\n", m_in[i]))
            ++i;
        if (!m_in.mid(i, 5).startsWith("{\\rtf")) {
            m_out.error = QStringLiteral("不是 RTF 文本");
            return m_out;
        }
        m_paragraph = {};
        while (i < n) {
            const char c = m_in[i];
            if (c == '{') {
                flushBytes();
                // The check comes before the push, so the stack never grows past kMaxRtfDepth.
                // Paragraphs already read are dropped, and the caller gets the error without
                // partial text.
                if (int(m_stack.size()) >= kMaxRtfDepth) {
                    m_out.paragraphs.clear();
                    m_out.error = QStringLiteral("RTF 文本嵌套过深");
                    return m_out;
                }
                // The new group starts with a copy of the outer formatting and destination, so a
                // group nested in a skipped one is skipped too.
                m_stack.push_back(m_state);
                ++i;
            } else if (c == '}') {
                // Must run before the outer state comes back, or the group's last bytes would be
                // decoded and styled with the outer font.
                flushBytes();
                // Stores an entry that closes without a semicolon. After a semicolon the font
                // number is already -1, so this call just resets the fields.
                if (m_state.dest == Dest::FontTable)
                    endFontEntry();
                m_fallback = 0;
                ++i;
                if (m_stack.empty())
                    break;
                m_state = m_stack.back();
                m_stack.pop_back();
                if (m_stack.empty())
                    break; // the document's own group ends
            } else if (c == '\\') {
                i = control(i + 1);
            } else if (c == '\r' || c == '\n') {
                ++i;
            } else {
                textByte(c);
                ++i;
            }
        }
        flushBytes();
        endParagraph(false);
        return m_out;
    }

private:
    // A control word or symbol after its backslash; returns where reading goes
    // on.
    qsizetype control(qsizetype i)
    {
        const qsizetype n = m_in.size();
        if (i >= n)
            return i;
        const char c = m_in[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const qsizetype start = i;
            // A word holds at most 32 letters; letters beyond that go back to read() as ordinary
            // text.
            while (i < n && i - start < 32 &&
                   ((m_in[i] >= 'a' && m_in[i] <= 'z') || (m_in[i] >= 'A' && m_in[i] <= 'Z')))
                ++i;
            const QByteArray word = m_in.mid(start, i - start);
            bool hasParam = false;
            bool negative = false;
            long long param = 0;
            if (i < n && m_in[i] == '-') {
                negative = true;
                ++i;
            }
            while (i < n && m_in[i] >= '0' && m_in[i] <= '9') {
                // Further digits are consumed but no longer counted. The value therefore stays at
                // or below 999999999, which fits the int that word_() takes.
                if (param < 100000000)
                    param = param * 10 + (m_in[i] - '0');
                hasParam = true;
                ++i;
            }
            // One space ends the word and belongs to it; a second one is text.
            if (i < n && m_in[i] == ' ')
                ++i;
            // Raw bytes follow \bin: they may hold braces and backslashes of no meaning.
            if (word == "bin")
                return negative ? i : i + std::min<qsizetype>(param, n - i);
            word_(word, hasParam, int(negative ? -param : param));
            return i;
        }
        // These bytes are buffered without a flush, so a double-byte character stays whole:
        // \'d6\'d0 in code page 936 is decoded as one character, 中.
        if (c == '\'') {
            if (i + 2 < n) {
                bool ok = false;
                const int byte = m_in.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    if (m_fallback > 0)
                        --m_fallback;
                    else if (m_state.dest == Dest::FontTable)
                        m_fontName.append(char(byte));
                    else if (m_state.dest == Dest::Text)
                        m_bytes.append(char(byte));
                }
            }
            // Near the end of the input this can point past it; the loop in read() then stops.
            return i + 3;
        }
        flushBytes();
        switch (c) {
        // Skips the rest of the group unless the word that follows names a destination known here,
        // as in \*\fonttbl, which sets dest again.
        case '*': m_state.dest = Dest::Skip; break;
        case '\\':
        case '{':
        case '}': textByte(c); break;
        case '~': text(QString(QChar(0xA0))); break;
        case '_': text(QStringLiteral("-")); break;
        // A backslash at a line's end works like \par. With \r\n the \n is left for read(), which
        // drops it, so the paragraph ends once.
        case '\r':
        case '\n': endParagraph(true); break;
        default: break; // \- and the rest show nothing
        }
        return i + 1;
    }

    void word_(const QByteArray &w, bool hasParam, int param)
    {
        // Bytes read so far belong to the formatting before this word.
        flushBytes();
        // \b and \b1 switch on and \b0 switches off. Without a number param is also 0, hence the
        // look at hasParam.
        const bool on = !hasParam || param != 0;
        auto styleBit = [&](int bit) { m_state.style = on ? m_state.style | bit : m_state.style & ~bit; };
        if (w == "par" || w == "sect" || w == "page" || w == "row") {
            endParagraph(true);
        } else if (w == "line") {
            text(QStringLiteral("\n"));
        } else if (w == "tab") {
            text(QStringLiteral("    "));
        } else if (w == "cell") {
            text(QStringLiteral("  "));
        } else if (w == "pard") {
            // Resets the paragraph's layout and leaves font, size and style alone; \plain does the
            // reverse.
            m_state.align = HAlign::Left;
            m_state.li = m_state.ri = m_state.fi = m_state.sb = m_state.sa = 0;
        } else if (w == "li" || w == "ri" || w == "fi" || w == "sb" || w == "sa") {
            // Only the first-line indent may be negative, for a hanging indent: \li720\fi-360 ends
            // up as 48 and -24 report units.
            const int v = std::clamp(param, -31680, 31680); // 22 inches either way
            (w == "li"   ? m_state.li
             : w == "ri" ? m_state.ri
             : w == "fi" ? m_state.fi
             : w == "sb" ? m_state.sb
                         : m_state.sa) = w == "fi" ? v : std::max(0, v);
        } else if (w == "ql") {
            m_state.align = HAlign::Left;
        } else if (w == "qr") {
            m_state.align = HAlign::Right;
        } else if (w == "qc") {
            m_state.align = HAlign::Center;
        } else if (w == "qj") {
            m_state.align = HAlign::Block;
        } else if (w == "plain") {
            // The same values as the initialisers in State; keep the two in step.
            m_state.font = -1;
            m_state.halfPoints = 24;
            m_state.style = 0;
            m_state.color = 0;
        } else if (w == "b") {
            styleBit(fbBold);
        } else if (w == "i") {
            styleBit(fbItalic);
        } else if (w == "ul") {
            styleBit(fbUnderline);
        } else if (w == "ulnone") {
            m_state.style &= ~fbUnderline;
        } else if (w == "strike") {
            styleBit(fbStrikeOut);
        } else if (w == "f") {
            // Inside the font table \f names the entry being defined; elsewhere it selects a font.
            if (m_state.dest == Dest::FontTable)
                m_fontNumber = param;
            else
                m_state.font = param;
        } else if (w == "fcharset") {
            m_fontCharset = param;
        } else if (w == "fs") {
            // A size out of range leaves the current one in force.
            if (param > 0 && param <= 3276)
                m_state.halfPoints = param;
        } else if (w == "cf") {
            m_state.color = param;
        } else if (w == "red" || w == "green" || w == "blue") {
            const int v = qBound(0, param, 255);
            // Red takes the low byte, green the next and blue the third: \red255\green128\blue0
            // gives 255 + 128 * 256 = 33023. The -1 for "no colour yet" has all bits set, so it
            // must become 0 before the parts are merged.
            m_color = (m_color < 0 ? 0 : m_color) | (v << (w == "red" ? 0 : w == "green" ? 8 : 16));
        } else if (w == "deff") {
            m_defaultFont = param;
        } else if (w == "ansicpg") {
            if (param > 0)
                m_codePage = param;
        } else if (w == "uc") {
            m_state.uc = qBound(0, param, 8);
        } else if (w == "u") {
            text(QString(QChar(char16_t(param < 0 ? param + 65536 : param))));
            m_fallback = m_state.uc;
        } else if (w == "fonttbl") {
            m_state.dest = Dest::FontTable;
        } else if (w == "colortbl") {
            m_state.dest = Dest::ColorTable;
        } else if (w == "emdash") {
            text(QString(QChar(0x2014)));
        } else if (w == "endash") {
            text(QString(QChar(0x2013)));
        } else if (w == "bullet") {
            text(QString(QChar(0x2022)));
        } else if (w == "lquote") {
            text(QString(QChar(0x2018)));
        } else if (w == "rquote") {
            text(QString(QChar(0x2019)));
        } else if (w == "ldblquote") {
            text(QString(QChar(0x201C)));
        } else if (w == "rdblquote") {
            text(QString(QChar(0x201D)));
        } else if (passedOver(w)) {
            m_state.dest = Dest::Skip;
        }
    }

    void textByte(char c)
    {
        if (m_fallback > 0) {
            --m_fallback;
            return;
        }
        switch (m_state.dest) {
        case Dest::Text: m_bytes.append(c); break;
        case Dest::FontTable:
            if (c == ';')
                endFontEntry();
            else
                m_fontName.append(c);
            break;
        case Dest::ColorTable:
            if (c == ';') {
                // In \colortbl;\red255\green0\blue0; the first semicolon stores -1, the automatic
                // colour, at index 0, and the second stores 255 at index 1, so \cf1 is red.
                m_colors.append(m_color);
                m_color = -1;
            }
            break;
        case Dest::Skip: break;
        }
    }

    void endFontEntry()
    {
        // The first definition of a font number wins. The name is decoded with the code page known
        // at this moment, so \ansicpg has to come before the font table to affect it.
        if (m_fontNumber >= 0 && !m_fonts.contains(m_fontNumber)) {
            FontEntry e;
            e.charset = m_fontCharset;
            e.name = decodeCodePage(m_fontName, codePageOfCharset(m_fontCharset, m_codePage)).trimmed();
            m_fonts.insert(m_fontNumber, e);
        }
        m_fontName.clear();
        m_fontNumber = -1;
        m_fontCharset = 1;
    }

    // Gives null when the table lacks the number. The pointer leads into m_fonts and must not be
    // kept across an insert.
    const FontEntry *fontEntry() const
    {
        auto it = m_fonts.constFind(m_state.font >= 0 ? m_state.font : m_defaultFont);
        return it == m_fonts.constEnd() ? nullptr : &*it;
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        const FontEntry *f = fontEntry();
        const QByteArray bytes = std::exchange(m_bytes, {});
        // Without a font entry, charset 1 leads to the document's code page.
        text(decodeCodePage(bytes, codePageOfCharset(f ? f->charset : 1, m_codePage)));
    }

    PFont font() const
    {
        PFont f;
        if (const FontEntry *e = fontEntry()) {
            if (!e->name.isEmpty())
                f.name = e->name;
            f.charset = e->charset;
        }
        f.size = m_state.halfPoints / 2.0;
        f.style = m_state.style;
        // Index 0, a negative index and one beyond the table all count as automatic, which becomes
        // 0 below.
        const int c = m_state.color > 0 && m_state.color < m_colors.size() ? m_colors[m_state.color] : -1;
        f.color = c < 0 ? 0 : c;
        return f;
    }

    void text(const QString &t)
    {
        // Words such as \emdash also turn up in skipped groups and tables; this test keeps their
        // characters out of the document.
        if (m_state.dest != Dest::Text || t.isEmpty())
            return;
        const PFont f = font();
        // Text in an unchanged font extends the last run, so control words that alter nothing do
        // not split it.
        if (!m_paragraph.runs.isEmpty() && m_paragraph.runs.last().font == f)
            m_paragraph.runs.last().text += t;
        else
            m_paragraph.runs.append({t, f});
    }

    // A paragraph ends at its \par, in the alignment then in force; the text
    // after the last one is a paragraph only when it holds something.
    void endParagraph(bool marked)
    {
        // A \par inside a skipped group or a table must not end the document's open paragraph.
        if (m_state.dest != Dest::Text && marked)
            return;
        flushBytes();
        // A marked paragraph is kept even when empty, so two \par in a row give a blank line.
        if (!marked && m_paragraph.runs.isEmpty())
            return;
        m_paragraph.align = m_state.align;
        // Twips: 1440 an inch, report units 96.
        m_paragraph.leftIndent = m_state.li / 15.0;
        m_paragraph.rightIndent = m_state.ri / 15.0;
        m_paragraph.firstIndent = m_state.fi / 15.0;
        m_paragraph.spaceBefore = m_state.sb / 15.0;
        m_paragraph.spaceAfter = m_state.sa / 15.0;
        m_out.paragraphs.append(std::exchange(m_paragraph, {}));
    }

    // A reference, so the caller's array must outlive the Reader.
    const QByteArray &m_in;
    RichText m_out;
    RichParagraph m_paragraph;
    State m_state;
    std::vector<State> m_stack;
    QByteArray m_bytes; // code-page bytes waiting to be decoded together
    int m_fallback = 0; // characters still to pass over after a \u character
    QHash<int, FontEntry> m_fonts;
    QByteArray m_fontName;
    int m_fontNumber = -1, m_fontCharset = 1;
    // Position is the \cf index; -1 stands for the automatic colour.
    QVector<int> m_colors;
    int m_color = -1;
    int m_defaultFont = 0;
    int m_codePage = 1252;
};

} // namespace

// On failure the result has its error set and no paragraphs.
RichText readRtf(const QByteArray &rtf)
{
    return Reader(rtf).read();
}

// Paragraphs are separated by \r\n with none after the last, and an empty paragraph gives an empty
// line. A \line inside a paragraph stays a bare \n.
QString richPlainText(const RichText &text)
{
    QStringList lines;
    for (const RichParagraph &p : text.paragraphs) {
        QString line;
        for (const RichRun &r : p.runs)
            line += r.text;
        lines << line;
    }
    return lines.join(QLatin1String("\r\n"));
}

} // namespace mzsf::reporting
