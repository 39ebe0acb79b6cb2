#include "reporting/TextMarkup.h"

#include "reporting/PreparedReport.h"

#include <QColor>

#include <algorithm>
#include <utility>

namespace mzsf::reporting {

namespace {

struct State {
    int bold = 0, italic = 0, underline = 0;
    // Open font tags: the colour each gives and the tag as written, to open it again.
    QVector<std::pair<int, QStringView>> fonts;

    int style(int base) const
    {
        return base | (bold ? fbBold : 0) | (italic ? fbItalic : 0) | (underline ? fbUnderline : 0);
    }
    int color(int base) const { return fonts.isEmpty() ? base : fonts.last().first; }
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// An HTML colour (#RRGGBB, #RGB or a colour name) as 0x00BBGGRR; -1 when it is none.
int htmlColor(QStringView value)
{
    const QColor c = QColor::fromString(value.trimmed());
    if (!c.isValid() || c.alpha() != 255)
        return -1;
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// The colour a font tag's attributes give, or -1 when they give none; false when the
// attributes are not well formed (the tag is then text).
bool fontAttributes(QStringView attrs, int &color)
{
    color = -1;
    qsizetype i = 0;
    const qsizetype n = attrs.size();
    while (true) {
        while (i < n && isBlank(attrs[i]))
            ++i;
        if (i >= n)
            return true;
        const qsizetype nameStart = i;
        while (i < n && (isLetter(attrs[i]) || attrs[i] == QLatin1Char('-')))
            ++i;
        if (i == nameStart)
            return false;
        const QStringView name = attrs.mid(nameStart, i - nameStart);
        while (i < n && isBlank(attrs[i]))
            ++i;
        QStringView value;
        if (i < n && attrs[i] == QLatin1Char('=')) {
            ++i;
            while (i < n && isBlank(attrs[i]))
                ++i;
            if (i < n && (attrs[i] == QLatin1Char('"') || attrs[i] == QLatin1Char('\''))) {
                const QChar quote = attrs[i++];
                const qsizetype end = attrs.indexOf(quote, i);
                if (end < 0)
                    return false;
                value = attrs.mid(i, end - i);
                i = end + 1;
            } else {
                const qsizetype start = i;
                while (i < n && !isBlank(attrs[i]))
                    ++i;
                value = attrs.mid(start, i - start);
            }
        }
        if (name.compare(QLatin1String("color"), Qt::CaseInsensitive) == 0)
            color = htmlColor(value);
    }
}

enum class TagKind { None, Bold, Italic, Underline, Font };

struct Tag {
    TagKind kind = TagKind::None; // None: the "<" is text
    bool closing = false;
    qsizetype end = 0; // just after the ">"
    int color = -1;    // an opening font tag's colour, -1 none
};

// The tag this text knows that starts at `i`, if any.
Tag readTag(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    qsizetype j = i + 1;
    Tag t;
    t.closing = j < n && s[j] == QLatin1Char('/');
    if (t.closing)
        ++j;
    const qsizetype nameStart = j;
    while (j < n && isLetter(s[j]))
        ++j;
    const QStringView name = QStringView(s).mid(nameStart, j - nameStart);
    qsizetype end = j;
    while (end < n && s[end] != QLatin1Char('>') && s[end] != QLatin1Char('<') && s[end] != QLatin1Char('\r') &&
           s[end] != QLatin1Char('\n'))
        ++end;
    if (end >= n || s[end] != QLatin1Char('>'))
        return {};
    const QStringView rest = QStringView(s).mid(j, end - j);
    if (!rest.isEmpty() && !isBlank(rest[0]))
        return {};
    const auto is = [&name](const char *tag) { return name.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0; };
    t.kind = is("b")      ? TagKind::Bold
             : is("i")    ? TagKind::Italic
             : is("u")    ? TagKind::Underline
             : is("font") ? TagKind::Font
                          : TagKind::None;
    if (t.kind == TagKind::None)
        return {};
    if (t.closing || t.kind != TagKind::Font) {
        if (!rest.trimmed().isEmpty())
            return {};
    } else if (!fontAttributes(rest, t.color)) {
        return {};
    }
    t.end = end + 1;
    return t;
}

int *counter(State &state, TagKind k)
{
    switch (k) {
    case TagKind::Bold: return &state.bold;
    case TagKind::Italic: return &state.italic;
    case TagKind::Underline: return &state.underline;
    default: return nullptr;
    }
}

// Applies the tag at `at` of `s` to the state.
void apply(const Tag &t, const QString &s, qsizetype at, State &state, int baseColor)
{
    if (int *count = counter(state, t.kind)) {
        if (!t.closing)
            ++*count;
        else if (*count > 0)
            --*count;
    } else if (t.closing) {
        if (!state.fonts.isEmpty())
            state.fonts.removeLast();
    } else {
        // A font tag without a colour this text knows keeps the colour it is in.
        state.fonts.append({t.color >= 0 ? t.color : state.color(baseColor), QStringView(s).mid(at, t.end - at)});
    }
}

} // namespace

MarkedText parseMarkup(const QString &source, int style, int color)
{
    MarkedText m;
    m.text.reserve(source.size());
    m.at.reserve(source.size() + 1);
    State state;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        if (source[i] == QLatin1Char('<')) {
            const Tag t = readTag(source, i);
            if (t.kind != TagKind::None) {
                apply(t, source, i, state, color);
                i = t.end;
                continue;
            }
        }
        const int s = state.style(style), c = state.color(color);
        if (m.spans.isEmpty() || m.spans.last().style != s || m.spans.last().color != c)
            m.spans.append({m.text.size(), 0, s, c});
        ++m.spans.last().length;
        m.text.append(source[i]);
        m.at.append(i);
        ++i;
    }
    m.at.append(n);
    return m;
}

QString markupPlainText(const QString &source)
{
    if (!source.contains(QLatin1Char('<')))
        return source;
    return parseMarkup(source, 0, 0).text;
}

QString markupPiece(const QString &source, qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, source.size());
    to = std::clamp<qsizetype>(to, from, source.size());
    // The state at `from`, and how many of each tag the piece closes.
    State state;
    State closes;
    int fontCloses = 0;
    for (qsizetype i = 0; i < to;) {
        const Tag t = source[i] == QLatin1Char('<') ? readTag(source, i) : Tag{};
        if (t.kind == TagKind::None || t.end > to) {
            ++i;
            continue;
        }
        if (i < from) {
            apply(t, source, i, state, 0);
        } else if (t.closing) {
            if (int *count = counter(closes, t.kind))
                ++*count;
            else
                ++fontCloses;
        }
        i = t.end;
    }
    // Only what the piece's own closing tags can reach needs opening more than once: so a
    // text with thousands of tags open does not repeat them all before every line.
    const auto opened = [](int open, int closed) { return std::min(open, closed + 1); };
    State open;
    open.bold = opened(state.bold, closes.bold);
    open.italic = opened(state.italic, closes.italic);
    open.underline = opened(state.underline, closes.underline);
    open.fonts = state.fonts.mid(std::max<qsizetype>(0, state.fonts.size() - (fontCloses + 1)));
    QString piece = QStringLiteral("<b>").repeated(open.bold) + QStringLiteral("<i>").repeated(open.italic) +
                    QStringLiteral("<u>").repeated(open.underline);
    for (const auto &f : std::as_const(open.fonts))
        piece += f.second;
    for (qsizetype i = from; i < to;) {
        const Tag t = source[i] == QLatin1Char('<') ? readTag(source, i) : Tag{};
        if (t.kind == TagKind::None || t.end > to) {
            piece += source[i++];
            continue;
        }
        apply(t, source, i, open, 0);
        piece += QStringView(source).mid(i, t.end - i);
        i = t.end;
    }
    piece += QStringLiteral("</font>").repeated(open.fonts.size()) + QStringLiteral("</u>").repeated(open.underline) +
             QStringLiteral("</i>").repeated(open.italic) + QStringLiteral("</b>").repeated(open.bold);
    return piece;
}

} // namespace mzsf::reporting
