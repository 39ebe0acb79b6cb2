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

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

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

// When a tag this text knows starts at `i`: applies it to `state` and returns the position
// after it. Otherwise returns `i`, and the "<" is text.
qsizetype applyTag(const QString &s, qsizetype i, State &state, int baseColor)
{
    const qsizetype n = s.size();
    qsizetype j = i + 1;
    const bool closing = j < n && s[j] == QLatin1Char('/');
    if (closing)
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
        return i;
    const QStringView rest = QStringView(s).mid(j, end - j);
    if (!rest.isEmpty() && !isBlank(rest[0]))
        return i;
    const auto is = [&name](const char *tag) { return name.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0; };
    int *count = is("b") ? &state.bold : is("i") ? &state.italic : is("u") ? &state.underline : nullptr;
    if (count || closing) {
        if (!rest.trimmed().isEmpty() || (!count && !is("font")))
            return i;
        if (!closing)
            ++*count;
        else if (count && *count > 0)
            --*count;
        else if (!count && !state.fonts.isEmpty())
            state.fonts.removeLast();
        return end + 1;
    }
    if (!is("font"))
        return i;
    int color = -1;
    if (!fontAttributes(rest, color))
        return i;
    // A font tag without a colour this text knows keeps the colour it is in.
    state.fonts.append({color >= 0 ? color : state.color(baseColor), QStringView(s).mid(i, end + 1 - i)});
    return end + 1;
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
            const qsizetype after = applyTag(source, i, state, color);
            if (after != i) {
                i = after;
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
    const auto opening = [](const State &st) {
        QString o = QStringLiteral("<b>").repeated(st.bold) + QStringLiteral("<i>").repeated(st.italic) +
                    QStringLiteral("<u>").repeated(st.underline);
        for (const auto &f : st.fonts)
            o += f.second;
        return o;
    };
    State state;
    QString piece;
    bool opened = false;
    for (qsizetype i = 0; i < to;) {
        if (!opened && i >= from) {
            piece = opening(state);
            opened = true;
        }
        if (source[i] == QLatin1Char('<')) {
            State next = state;
            const qsizetype after = applyTag(source, i, next, 0);
            if (after != i) {
                if (after > to)
                    break; // a tag that runs past the piece is not in it
                if (opened)
                    piece += QStringView(source).mid(i, after - i);
                state = std::move(next);
                i = after;
                continue;
            }
        }
        if (opened)
            piece += source[i];
        ++i;
    }
    if (!opened)
        piece = opening(state);
    piece += QStringLiteral("</font>").repeated(state.fonts.size()) + QStringLiteral("</u>").repeated(state.underline) +
             QStringLiteral("</i>").repeated(state.italic) + QStringLiteral("</b>").repeated(state.bold);
    return piece;
}

} // namespace mzsf::reporting
