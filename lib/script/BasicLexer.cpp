// The tokens of BasicScript. Keywords and names ignore letter case; a line ends
// a statement, so its end is a token, except where " _" continues it.

#include "script/Lexer.h"

#include "script/Script.h"
#include "script/ScriptError.h"

#include <QHash>

namespace mzsf::script::detail {

namespace {

// Keys are in lower case because nextBasic lowers a name before looking it up; an entry with a
// capital would never match. The table is built on the first call and shared after that.
const QHash<QString, Tok> &basicKeywords()
{
    static const QHash<QString, Tok> k = {
        {QStringLiteral("and"), Tok::KwAnd},
        {QStringLiteral("or"), Tok::KwOr},
        {QStringLiteral("not"), Tok::KwNot},
        {QStringLiteral("xor"), Tok::KwXor},
        {QStringLiteral("mod"), Tok::KwMod},
        {QStringLiteral("if"), Tok::KwIf},
        {QStringLiteral("then"), Tok::KwThen},
        {QStringLiteral("else"), Tok::KwElse},
        {QStringLiteral("elseif"), Tok::KwElseIf},
        {QStringLiteral("end"), Tok::KwEnd},
        {QStringLiteral("for"), Tok::KwFor},
        {QStringLiteral("to"), Tok::KwTo},
        {QStringLiteral("step"), Tok::KwStep},
        {QStringLiteral("next"), Tok::KwNext},
        {QStringLiteral("each"), Tok::KwEach},
        {QStringLiteral("in"), Tok::KwIn},
        {QStringLiteral("while"), Tok::KwWhile},
        {QStringLiteral("wend"), Tok::KwWend},
        {QStringLiteral("do"), Tok::KwDo},
        {QStringLiteral("loop"), Tok::KwLoop},
        {QStringLiteral("until"), Tok::KwUntil},
        {QStringLiteral("select"), Tok::KwSelect},
        {QStringLiteral("case"), Tok::KwCase},
        {QStringLiteral("sub"), Tok::KwSub},
        {QStringLiteral("function"), Tok::KwFunction},
        {QStringLiteral("exit"), Tok::KwExit},
        {QStringLiteral("return"), Tok::KwReturn},
        {QStringLiteral("continue"), Tok::KwContinue},
        {QStringLiteral("dim"), Tok::KwDim},
        {QStringLiteral("redim"), Tok::KwReDim},
        {QStringLiteral("preserve"), Tok::KwPreserve},
        {QStringLiteral("as"), Tok::KwAs},
        {QStringLiteral("const"), Tok::KwConst},
        {QStringLiteral("byref"), Tok::KwByRef},
        {QStringLiteral("byval"), Tok::KwByVal},
        {QStringLiteral("is"), Tok::KwIs},
        {QStringLiteral("call"), Tok::KwCall},
        {QStringLiteral("true"), Tok::KwTrue},
        {QStringLiteral("false"), Tok::KwFalse},
        {QStringLiteral("nothing"), Tok::KwNil},
        {QStringLiteral("try"), Tok::KwTry},
        {QStringLiteral("catch"), Tok::KwCatch},
        {QStringLiteral("finally"), Tok::KwFinally},
        {QStringLiteral("throw"), Tok::KwThrow},
    };
    return k;
}

// A line feed is left out because it is a token of its own. A carriage return counts as blank, so
// nextBasic has to test for the one that belongs to a CR LF pair before it skips.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

} // namespace

// Skips blanks, comments and continued line ends first, then notes where the token starts and
// picks its kind from the first character.
Token Lexer::nextBasic()
{
    for (;;) {
        QChar c = peek();
        if (isBlank(c) && !(c == QLatin1Char('\r') && peek(1) == QLatin1Char('\n'))) {
            advance();
        } else if (c == QLatin1Char('\'')) {
            // Stops in front of the line feed, so a line with a comment still yields its EndOfLine
            // token.
            while (!peek().isNull() && peek() != QLatin1Char('\n'))
                advance();
        } else if (c == QLatin1Char('_') &&
                   !(m_pos > 0 && (m_text[m_pos - 1].isLetterOrNumber() || m_text[m_pos - 1] == QLatin1Char('_')))) {
            // " _" at the end of a line: the statement goes on on the next one.
            qsizetype k = 1;
            // isBlank takes a carriage return too, so the scan ends on the line feed for both
            // kinds of line end.
            while (isBlank(peek(k)))
                ++k;
            if (!peek(k).isNull() && peek(k) != QLatin1Char('\n'))
                break; // a name that begins with "_"
            // Consumes k + 1 characters: the underscore, the blanks and the line feed. For "_",
            // one space and a line feed, k is 2, so three are taken and no EndOfLine token
            // appears. At the end of the text the loop stops early.
            for (qsizetype i = 0; i <= k && !peek().isNull(); ++i)
                advance();
        } else {
            break;
        }
    }
    Token t;
    // Taken after the skipping, so the position is that of the token itself. The column counts
    // from 1: with m_lineStart 10 and m_pos 12 it is 3.
    t.line = m_line;
    t.column = int(m_pos - m_lineStart) + 1;
    t.offset = m_pos;
    auto done = [&](Tok k, int len) { return finish(t, k, len); };
    QChar c = peek();
    if (c.isNull())
        return done(Tok::Eof, 0);
    if (c == QLatin1Char('\n'))
        return done(Tok::EndOfLine, 1);
    // A carriage return gets this far only in front of a line feed; a lone one was skipped as a
    // blank above.
    if (c == QLatin1Char('\r')) // before "\n": the line ends where the text does
        return done(Tok::EndOfLine, 2);
    if (c == QLatin1Char('_') || c.isLetter()) {
        qsizetype s = m_pos;
        while (peek() == QLatin1Char('_') || peek().isLetterOrNumber())
            advance();
        t.text = m_text.mid(s, m_pos - s);
        // A "#" directly after a name joins it, and the result is an Ident even if the letters
        // spell a keyword. With a digit or "$" behind it, the "#" stays out of the name.
        if (peek() == QLatin1Char('#') && !peek(1).isDigit() && peek(1) != QLatin1Char('$')) {
            advance();
            t.text += QLatin1Char('#');
            return finish(t, Tok::Ident);
        }
        // After "." a name is a member's, whatever it spells: DataSet.Next,
        // Band.End.
        if (m_previous == Tok::Dot)
            return finish(t, Tok::Ident);
        const QString key = t.text.toLower();
        // The whole word has to match, so "remark" stays a name. The call below starts at the line
        // feed or the end of the text, so it does not nest further.
        if (key == QLatin1String("rem")) {
            while (!peek().isNull() && peek() != QLatin1Char('\n'))
                advance();
            return nextBasic();
        }
        auto it = basicKeywords().constFind(key);
        return finish(t, it == basicKeywords().constEnd() ? Tok::Ident : *it);
    }
    if (c.isDigit())
        return number(t);
    // Needs a letter or digit after the H; otherwise "&" drops through to the Amp operator below.
    if (c == QLatin1Char('&') && (peek(1) == QLatin1Char('H') || peek(1) == QLatin1Char('h')) &&
        peek(2).isLetterOrNumber()) {
        advance();
        advance();
        return hexNumber(t);
    }
    if (c == QLatin1Char('"')) {
        // "" inside is one quote. Alias."Field" reads as in the other languages.
        advance();
        QString value;
        for (;;) {
            QChar d = peek();
            // A string has to close on its own line. The error carries the position of the opening
            // quote, not of the line end.
            if (d.isNull() || d == QLatin1Char('\n') || d == QLatin1Char('\r'))
                throw ScriptError(QStringLiteral("Unterminated string"), t.line, t.column);
            advance();
            if (d == QLatin1Char('"')) {
                // Looks one character past the quote: in "a""b" another quote follows, so that one
                // is dropped and a single quote is added to the value. Otherwise the string is
                // closed.
                if (peek() != QLatin1Char('"'))
                    break;
                advance();
            }
            value += d;
            if (value.size() > MaxStringLength)
                throw ScriptError(QStringLiteral("String too long"), t.line, t.column);
        }
        t.text = value;
        return finish(t, Tok::QuotedName);
    }
    QChar n = peek(1);
    switch (c.unicode()) {
    case '+': return done(Tok::Plus, 1);
    case '-': return done(Tok::Minus, 1);
    case '*': return done(Tok::Star, 1);
    case '/': return done(Tok::Slash, 1);
    // The backslash is integer division; the keyword table has no word for it.
    case '\\': return done(Tok::KwDiv, 1);
    case '^': return done(Tok::Caret, 1);
    case '&': return done(Tok::Amp, 1);
    case '=': return done(Tok::Eq, 1);
    case '<':
        // Two-character operators are tried before the single "<", or "<=" would come out as Lt
        // and Eq.
        if (n == QLatin1Char('>'))
            return done(Tok::Ne, 2);
        if (n == QLatin1Char('='))
            return done(Tok::Le, 2);
        return done(Tok::Lt, 1);
    case '>':
        if (n == QLatin1Char('='))
            return done(Tok::Ge, 2);
        return done(Tok::Gt, 1);
    case '(': return done(Tok::LParen, 1);
    case ')': return done(Tok::RParen, 1);
    case ',': return done(Tok::Comma, 1);
    case ':': return done(Tok::Colon, 1);
    case '.': return done(Tok::Dot, 1);
    default: break;
    }
    // Nothing is returned after this, so illegalCharacter must not come back.
    illegalCharacter(t);
}

} // namespace mzsf::script::detail
