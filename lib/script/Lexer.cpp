/*
 * Splits script text into tokens, one per call of next(), for Pascal-like, C-like and Basic
 * scripts; Basic text is handed on to nextBasic. The shared state is the cursor: the offset, the
 * line number and the offset where that line starts, from which columns are worked out. advance()
 * keeps the three in step, while reset() and scanAngleRef() set them directly. A null character
 * from peek() is taken as the end of the text. A token's position is stamped before its text is
 * consumed, so a ScriptError for malformed text points at where the token begins.
 */
#include "script/Lexer.h"

#include "script/Script.h"
#include "script/ScriptError.h"

#include <QHash>
#include <cmath>

namespace mzsf::script::detail {

namespace {

// Words of the Pascal-like dialect. The keys are lower case because next() lowers a word before
// looking it up; a key with a capital would never match.
const QHash<QString, Tok> &keywords()
{
    static const QHash<QString, Tok> k = {
        {QStringLiteral("and"), Tok::KwAnd},
        {QStringLiteral("array"), Tok::KwArray},
        {QStringLiteral("begin"), Tok::KwBegin},
        {QStringLiteral("case"), Tok::KwCase},
        {QStringLiteral("const"), Tok::KwConst},
        {QStringLiteral("div"), Tok::KwDiv},
        {QStringLiteral("do"), Tok::KwDo},
        {QStringLiteral("downto"), Tok::KwDownto},
        {QStringLiteral("else"), Tok::KwElse},
        {QStringLiteral("end"), Tok::KwEnd},
        {QStringLiteral("except"), Tok::KwExcept},
        {QStringLiteral("exit"), Tok::KwExit},
        {QStringLiteral("finally"), Tok::KwFinally},
        {QStringLiteral("for"), Tok::KwFor},
        {QStringLiteral("forward"), Tok::KwForward},
        {QStringLiteral("function"), Tok::KwFunction},
        {QStringLiteral("if"), Tok::KwIf},
        {QStringLiteral("in"), Tok::KwIn},
        {QStringLiteral("mod"), Tok::KwMod},
        {QStringLiteral("nil"), Tok::KwNil},
        {QStringLiteral("not"), Tok::KwNot},
        {QStringLiteral("of"), Tok::KwOf},
        {QStringLiteral("on"), Tok::KwOn},
        {QStringLiteral("or"), Tok::KwOr},
        {QStringLiteral("procedure"), Tok::KwProcedure},
        {QStringLiteral("program"), Tok::KwProgram},
        {QStringLiteral("raise"), Tok::KwRaise},
        {QStringLiteral("repeat"), Tok::KwRepeat},
        {QStringLiteral("shl"), Tok::KwShl},
        {QStringLiteral("shr"), Tok::KwShr},
        {QStringLiteral("then"), Tok::KwThen},
        {QStringLiteral("to"), Tok::KwTo},
        {QStringLiteral("try"), Tok::KwTry},
        {QStringLiteral("type"), Tok::KwType},
        {QStringLiteral("until"), Tok::KwUntil},
        {QStringLiteral("uses"), Tok::KwUses},
        {QStringLiteral("var"), Tok::KwVar},
        {QStringLiteral("while"), Tok::KwWhile},
        {QStringLiteral("xor"), Tok::KwXor},
        {QStringLiteral("break"), Tok::KwBreak},
        {QStringLiteral("continue"), Tok::KwContinue},
        {QStringLiteral("true"), Tok::KwTrue},
        {QStringLiteral("false"), Tok::KwFalse},
        {QStringLiteral("with"), Tok::KwWith},
    };
    return k;
}

// Words of the C-like dialect, matched exactly as written, so `If` is an identifier here. Both
// `null` and `nil` give KwNil.
const QHash<QString, Tok> &cKeywords()
{
    static const QHash<QString, Tok> k = {
        {QStringLiteral("if"), Tok::KwIf},
        {QStringLiteral("else"), Tok::KwElse},
        {QStringLiteral("while"), Tok::KwWhile},
        {QStringLiteral("do"), Tok::KwDo},
        {QStringLiteral("for"), Tok::KwFor},
        {QStringLiteral("switch"), Tok::KwSwitch},
        {QStringLiteral("case"), Tok::KwCase},
        {QStringLiteral("default"), Tok::KwDefault},
        {QStringLiteral("break"), Tok::KwBreak},
        {QStringLiteral("continue"), Tok::KwContinue},
        {QStringLiteral("return"), Tok::KwReturn},
        {QStringLiteral("var"), Tok::KwVar},
        {QStringLiteral("function"), Tok::KwFunction},
        {QStringLiteral("try"), Tok::KwTry},
        {QStringLiteral("catch"), Tok::KwCatch},
        {QStringLiteral("finally"), Tok::KwFinally},
        {QStringLiteral("throw"), Tok::KwThrow},
        {QStringLiteral("true"), Tok::KwTrue},
        {QStringLiteral("false"), Tok::KwFalse},
        {QStringLiteral("null"), Tok::KwNil},
        {QStringLiteral("nil"), Tok::KwNil},
        {QStringLiteral("new"), Tok::KwNew},
    };
    return k;
}

// Letters are those of Unicode, so accented or Cyrillic names are accepted. A digit can continue a
// name but not start one.
bool isIdentStart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetter();
}
bool isIdentPart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetterOrNumber();
}
bool isHexDigit(QChar c)
{
    return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c);
}

} // namespace

// With both flags false the Pascal-like rules apply.
Lexer::Lexer(const QString &text, Dialect dialect)
    : m_text(text), m_cLike(dialect == Dialect::CLike), m_basic(dialect == Dialect::Basic)
{
}

// Only '\n' counts as a line end, so "\r\n" is one line break. The character under the cursor is
// read without a bounds test, so callers peek first and don't step past the end.
void Lexer::advance()
{
    if (m_text[m_pos] == QLatin1Char('\n')) {
        ++m_line;
        m_lineStart = m_pos + 1;
    }
    ++m_pos;
}

// Moves the cursor to a place whose line and column are already known. The line start is derived
// from them: offset 40 at column 5 gives 36, so a token found there gets column 40 - 36 + 1 = 5
// again. `previous` takes the place of the kind that next() records for Basic.
void Lexer::reset(qsizetype offset, int line, int column, Tok previous)
{
    m_previous = previous;
    m_pos = offset;
    m_line = line;
    m_lineStart = offset - (column - 1);
}

// Comments don't nest: the first closing mark ends them. `close` has to be one or two characters
// long, as the comparison looks no further.
void Lexer::skipComment(int openLength, QLatin1StringView close)
{
    // Kept before anything is consumed, so an unclosed comment is reported at its opening and not
    // at the end of the text.
    int line = m_line, col = int(m_pos - m_lineStart) + 1;
    // The opening mark is consumed whole, so its star can't double as the start of the closing
    // one: "(*)" is still open.
    for (int i = 0; i < openLength; ++i)
        advance();
    for (;;) {
        if (peek().isNull())
            throw ScriptError(QStringLiteral("Unterminated comment"), line, col);
        if (peek() == close[0] && (close.size() == 1 || peek(1) == close[1])) {
            for (qsizetype i = 0; i < close.size(); ++i)
                advance();
            return;
        }
        advance();
    }
}

// Loops because blanks and comments may follow one another in any order. It has to run before a
// token is read; otherwise "//" would come out as two slashes and "(*" as a parenthesis and a
// star.
void Lexer::skipBlanks()
{
    for (;;) {
        QChar c = peek();
        if (c.isNull())
            return;
        if (c.isSpace()) {
            advance();
        } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
            while (!peek().isNull() && peek() != QLatin1Char('\n'))
                advance();
        } else if (m_cLike && c == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
            skipComment(2, QLatin1StringView("*/"));
        } else if (!m_cLike && c == QLatin1Char('{')) {
            // Braces are left alone in the C-like dialect, where nextC turns them into KwBegin and
            // KwEnd.
            skipComment(1, QLatin1StringView("}"));
        } else if (!m_cLike && c == QLatin1Char('(') && peek(1) == QLatin1Char('*')) {
            skipComment(2, QLatin1StringView("*)"));
        } else {
            return;
        }
    }
}

// Consumes the remaining `length` characters of a token and closes it; `end` is the offset just
// past its text. Callers that have already read the whole token leave the length out.
Token Lexer::finish(Token t, Tok kind, int length)
{
    for (int i = 0; i < length; ++i)
        advance();
    t.kind = kind;
    t.end = m_pos;
    return t;
}

// Expects the cursor behind the prefix, `$` or `0x`.
Token Lexer::hexNumber(Token t)
{
    qsizetype hs = m_pos;
    while (isHexDigit(peek()))
        advance();
    bool ok = false;
    // Parsed as unsigned and then reinterpreted, so all 64 bits can be written: $FFFFFFFFFFFFFFFF
    // gives -1. A value that needs more bits makes the parse fail.
    t.intValue = qint64(m_text.mid(hs, m_pos - hs).toULongLong(&ok, 16));
    if (!ok)
        throw ScriptError(QStringLiteral("Integer constant too large"), t.line, t.column);
    return finish(t, Tok::Int);
}

// Reports the character under the cursor with its hexadecimal code, such as '!' ($21), but at the
// token's position. Nothing may be consumed before the call, or the wrong character is named.
void Lexer::illegalCharacter(const Token &t) const
{
    QChar c = peek();
    throw ScriptError(QStringLiteral("Illegal character in input file: '%1' ($%2)")
                          .arg(c)
                          .arg(QString::number(c.unicode(), 16).toUpper()),
                      t.line, t.column);
}

Token Lexer::next()
{
    // next() records the token kind on this path alone; the other dialects leave m_previous as it
    // is.
    if (m_basic) {
        Token t = nextBasic();
        m_previous = t.kind;
        return t;
    }
    skipBlanks();
    Token t;
    // Stamped once the blanks are gone. The lambdas below capture `t` by reference, so they also
    // see text that is set later.
    t.line = m_line;
    t.column = int(m_pos - m_lineStart) + 1;
    t.offset = m_pos;
    auto done = [&](Tok k, int len) { return finish(t, k, len); };
    auto error = [&](const QString &msg) -> Token { throw ScriptError(msg, t.line, t.column); };
    QChar c = peek();
    if (c.isNull())
        return done(Tok::Eof, 0);
    if (isIdentStart(c)) {
        qsizetype s = m_pos;
        while (isIdentPart(peek()))
            advance();
        t.text = m_text.mid(s, m_pos - s);
        // A '#' touching a name belongs to it, as in Page#, unless a digit or '$' follows. Then it
        // opens a character code, so `s#13` is a name and a string. A name ending in '#' skips the
        // keyword lookup.
        if (peek() == QLatin1Char('#') && !peek(1).isDigit() && peek(1) != QLatin1Char('$')) {
            advance();
            t.text += QLatin1Char('#');
            return finish(t, Tok::Ident);
        }
        if (m_cLike) {
            auto it = cKeywords().constFind(t.text);
            return finish(t, it == cKeywords().constEnd() ? Tok::Ident : *it);
        }
        // Only the lookup uses lower case; t.text keeps the script's spelling.
        auto it = keywords().constFind(t.text.toLower());
        return finish(t, it == keywords().constEnd() ? Tok::Ident : *it);
    }
    // Identifiers are dealt with by now, so C-like text gets past this point only when it starts
    // with a digit.
    if (m_cLike && !c.isDigit())
        return nextC(t);
    if (m_cLike && c == QLatin1Char('0') && (peek(1) == QLatin1Char('x') || peek(1) == QLatin1Char('X'))) {
        advance();
        advance();
        return hexNumber(t);
    }
    // A '$' with no hex digit after it is left to illegalCharacter at the end.
    if (!m_cLike && c == QLatin1Char('$') && isHexDigit(peek(1))) {
        advance();
        return hexNumber(t);
    }
    if (c.isDigit())
        return number(t);
    // Quoted parts and character codes that touch form one token: 'ab'#13#10'cd' is a single
    // string of six characters.
    if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
        QString value;
        for (;;) {
            if (peek() == QLatin1Char('\'')) {
                advance();
                for (;;) {
                    QChar d = peek();
                    if (d.isNull() || d == QLatin1Char('\n') || d == QLatin1Char('\r'))
                        error(QStringLiteral("Unterminated string"));
                    if (d == QLatin1Char('\'')) {
                        // A doubled quote stands for one, so 'It''s' reads as It's. This has to be
                        // tested before the quote is taken as the end.
                        if (peek(1) == QLatin1Char('\'')) {
                            value += d;
                            advance();
                            advance();
                            continue;
                        }
                        advance();
                        break;
                    }
                    value += d;
                    advance();
                }
            } else if (peek() == QLatin1Char('#')) {
                advance();
                std::int64_t code = 0;
                bool hex = peek() == QLatin1Char('$');
                if (hex)
                    advance();
                int digits = 0;
                while (hex ? isHexDigit(peek()) : peek().isDigit()) {
                    // For #$41 this gives 4, then 4 * 16 + 1 = 65, the letter A. The limit is
                    // tested after each digit, so `code` can't overflow however many digits
                    // follow.
                    code = code * (hex ? 16 : 10) +
                           (peek().isDigit() ? peek().digitValue() : peek().toLower().unicode() - 'a' + 10);
                    if (code > 0x10FFFF)
                        error(QStringLiteral("Constant expression violates subrange bounds"));
                    advance();
                    ++digits;
                }
                if (digits == 0)
                    error(QStringLiteral("Illegal character in input file: '#'"));
                // A code above $FFFF doesn't fit one QChar and is stored as a surrogate pair:
                // #$1F600 adds the two units D83D and DE00 and counts as two towards the length
                // limit.
                if (code > 0xFFFF) {
                    char32_t u = char32_t(code);
                    value += QString::fromUcs4(&u, 1);
                } else {
                    value += QChar(char16_t(code));
                }
            } else {
                break;
            }
            // Tested after each quoted part or character code, not after each character.
            if (value.size() > MaxStringLength)
                error(QStringLiteral("String too long"));
        }
        t.text = value;
        return finish(t, Tok::String);
    }
    // Only Pascal-like text gets this far. Where operators begin alike the longer one is tried
    // first, so `<=` isn't split into `<` and `=`.
    QChar n = peek(1);
    switch (c.unicode()) {
    case '+': return done(Tok::Plus, 1);
    case '-': return done(Tok::Minus, 1);
    case '*': return done(Tok::Star, 1);
    case '/': return done(Tok::Slash, 1);
    case '=': return done(Tok::Eq, 1);
    case '<':
        if (n == QLatin1Char('>'))
            return done(Tok::Ne, 2);
        if (n == QLatin1Char('='))
            return done(Tok::Le, 2);
        return done(Tok::Lt, 1);
    case '>':
        if (n == QLatin1Char('='))
            return done(Tok::Ge, 2);
        return done(Tok::Gt, 1);
    case ':':
        if (n == QLatin1Char('='))
            return done(Tok::Assign, 2);
        return done(Tok::Colon, 1);
    case '(': return done(Tok::LParen, 1);
    case ')': return done(Tok::RParen, 1);
    case '[': return done(Tok::LBracket, 1);
    case ']': return done(Tok::RBracket, 1);
    case ',': return done(Tok::Comma, 1);
    case ';': return done(Tok::Semi, 1);
    case '.':
        if (n == QLatin1Char('.'))
            return done(Tok::DotDot, 2);
        return done(Tok::Dot, 1);
    case '^': return done(Tok::Caret, 1);
    case '@': return done(Tok::At, 1);
    case '"': {
        // Double-quoted names appear only in field references: Alias."Field".
        advance();
        // There is no escape in a quoted name: the next double quote ends it, and the quotes
        // aren't part of t.text.
        QString value;
        for (;;) {
            QChar d = peek();
            if (d.isNull() || d == QLatin1Char('\n'))
                error(QStringLiteral("Unterminated string"));
            advance();
            if (d == QLatin1Char('"'))
                break;
            value += d;
        }
        t.text = value;
        return finish(t, Tok::QuotedName);
    }
    default: break;
    }
    // Nothing has been consumed on the way here, so the cursor still stands on the character to
    // report.
    illegalCharacter(t);
}

// Gives Int, or Float as soon as there is a fraction or an exponent, so 1E3 is Float although its
// value is whole.
Token Lexer::number(Token t)
{
    auto error = [&](const QString &msg) -> Token { throw ScriptError(msg, t.line, t.column); };
    qsizetype s = m_pos;
    while (peek().isDigit())
        advance();
    bool isFloat = false;
    // The dot counts only with a digit behind it, which leaves `1..5` as Int, DotDot, Int.
    if (peek() == QLatin1Char('.') && peek(1).isDigit()) {
        isFloat = true;
        advance();
        while (peek().isDigit())
            advance();
    }
    // The exponent is taken only if a digit follows, directly or after a sign. Otherwise the
    // letter starts the next token, so `1else` gives the number 1 and a keyword.
    if ((peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) &&
        (peek(1).isDigit() || ((peek(1) == QLatin1Char('+') || peek(1) == QLatin1Char('-')) && peek(2).isDigit()))) {
        isFloat = true;
        advance();
        // What isn't a digit here can only be the sign that the condition above has already seen.
        if (!peek().isDigit())
            advance();
        while (peek().isDigit())
            advance();
    }
    QString num = m_text.mid(s, m_pos - s);
    bool ok = false;
    // An integer beyond 64 bits is no error but falls through to Float: 9223372036854775808, one
    // above the largest, becomes a real constant.
    if (!isFloat) {
        t.intValue = num.toLongLong(&ok);
        if (ok)
            return finish(t, Tok::Int);
    }
    t.floatValue = num.toDouble(&ok);
    if (!ok || !std::isfinite(t.floatValue))
        error(QStringLiteral("Invalid floating point constant"));
    return finish(t, Tok::Float);
}

// Strings and operators of the C-like front ends.
Token Lexer::nextC(Token t)
{
    auto done = [&](Tok k, int len) { return finish(t, k, len); };
    QChar c = peek(), n = peek(1);
    // Either quote may open a string and only the same one closes it, so "it's" needs no escape.
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        advance();
        QString value;
        for (;;) {
            QChar d = peek();
            if (d.isNull() || d == QLatin1Char('\n') || d == QLatin1Char('\r'))
                throw ScriptError(QStringLiteral("Unterminated string"), t.line, t.column);
            advance();
            // Tested before escapes are decoded, so a quote after a backslash goes into the text
            // and doesn't end it.
            if (d == c)
                break;
            if (d == QLatin1Char('\\')) {
                QChar e = peek();
                // A backslash at the very end of the text: the next round meets the end and
                // reports the string as unterminated.
                if (e.isNull())
                    continue;
                advance();
                switch (e.unicode()) {
                case 'n': d = QLatin1Char('\n'); break;
                case 'r': d = QLatin1Char('\r'); break;
                case 't': d = QLatin1Char('\t'); break;
                case '0': d = QChar(); break;
                // Other escapes stand for the character itself, which covers the backslash and
                // both quotes. A line feed after a backslash is kept the same way, so a string can
                // run on to the next line.
                default: d = e; break;
                }
            }
            value += d;
            // Tested after the character is added, so a string of exactly MaxStringLength is
            // accepted.
            if (value.size() > MaxStringLength)
                throw ScriptError(QStringLiteral("String too long"), t.line, t.column);
        }
        // Text in double quotes can't be told from a field name at this level, so both come out as
        // QuotedName and whoever reads the tokens has to decide by context.
        t.text = value;
        // Alias."Field" reads the same in every language.
        return finish(t, c == QLatin1Char('"') ? Tok::QuotedName : Tok::String);
    }
    // Operators with a Pascal-like counterpart share its kind, such as `!` with KwNot and `<<`
    // with KwShl. Longer operators are tested before their shorter beginnings.
    switch (c.unicode()) {
    case '+':
        if (n == QLatin1Char('+'))
            return done(Tok::PlusPlus, 2);
        if (n == QLatin1Char('='))
            return done(Tok::PlusAssign, 2);
        return done(Tok::Plus, 1);
    case '-':
        if (n == QLatin1Char('-'))
            return done(Tok::MinusMinus, 2);
        if (n == QLatin1Char('='))
            return done(Tok::MinusAssign, 2);
        return done(Tok::Minus, 1);
    case '*':
        if (n == QLatin1Char('='))
            return done(Tok::StarAssign, 2);
        return done(Tok::Star, 1);
    case '/':
        if (n == QLatin1Char('='))
            return done(Tok::SlashAssign, 2);
        return done(Tok::Slash, 1);
    case '%': return done(Tok::Percent, 1);
    // `===` gives the same token as `==`, with the third character merely consumed. A single `=`
    // assigns here, whereas next() reads it as a comparison in Pascal-like text.
    case '=':
        if (n == QLatin1Char('='))
            return done(Tok::Eq, peek(2) == QLatin1Char('=') ? 3 : 2);
        return done(Tok::Assign, 1);
    case '!':
        if (n == QLatin1Char('='))
            return done(Tok::Ne, peek(2) == QLatin1Char('=') ? 3 : 2);
        return done(Tok::KwNot, 1);
    case '<':
        if (n == QLatin1Char('<'))
            return done(Tok::KwShl, 2);
        if (n == QLatin1Char('='))
            return done(Tok::Le, 2);
        return done(Tok::Lt, 1);
    case '>':
        if (n == QLatin1Char('>'))
            return done(Tok::KwShr, 2);
        if (n == QLatin1Char('='))
            return done(Tok::Ge, 2);
        return done(Tok::Gt, 1);
    case '&':
        if (n == QLatin1Char('&'))
            return done(Tok::AndAnd, 2);
        return done(Tok::Amp, 1);
    case '|':
        if (n == QLatin1Char('|'))
            return done(Tok::OrOr, 2);
        return done(Tok::Pipe, 1);
    case '^': return done(Tok::Caret, 1);
    case '~': return done(Tok::Tilde, 1);
    case '?': return done(Tok::Question, 1);
    case ':': return done(Tok::Colon, 1);
    case '{': return done(Tok::KwBegin, 1);
    case '}': return done(Tok::KwEnd, 1);
    case '(': return done(Tok::LParen, 1);
    case ')': return done(Tok::RParen, 1);
    case '[': return done(Tok::LBracket, 1);
    case ']': return done(Tok::RBracket, 1);
    case ',': return done(Tok::Comma, 1);
    case ';': return done(Tok::Semi, 1);
    case '.': return done(Tok::Dot, 1);
    default: break;
    }
    illegalCharacter(t);
}

// Gives the raw text between `<` and `>`. `from` is the offset just after the `<`, while line and
// column are those of the `<` itself, so the scan doesn't depend on where the cursor stands. The
// cursor moves only on success.
QString Lexer::scanAngleRef(qsizetype from, int line, int column)
{
    qsizetype i = from;
    bool inQuote = false;
    while (i < m_text.size()) {
        QChar c = m_text[i];
        // A reference has to close on its own line, or a missing `>` could be matched by one far
        // below.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        // A `>` between double quotes belongs to the field name: <A."x>y"> gives A."x>y".
        if (c == QLatin1Char('"'))
            inQuote = !inQuote;
        else if (c == QLatin1Char('>') && !inQuote) {
            QString inner = m_text.mid(from, i - from);
            m_pos = i + 1;
            m_line = line;
            // With "<" at offset 20 and column 8, `from` is 21 and the line start becomes 13; 20 -
            // 13 + 1 is 8 again.
            m_lineStart = from - column; // column of "<" is column; "<" sits at from - 1
            return inner;
        }
        ++i;
    }
    throw ScriptError(QStringLiteral("'>' expected"), line, column);
}

// The result points to a string literal, so the caller never frees it. Only the kind is known
// here, so tokens shared between dialects have one spelling: a C-like `==` is described as '='.
const char *Lexer::describe(Tok t)
{
    switch (t) {
    case Tok::Eof: return "end of file";
    case Tok::Ident: return "identifier";
    case Tok::Int: return "integer constant";
    case Tok::Float: return "real constant";
    case Tok::String: return "string constant";
    case Tok::QuotedName: return "quoted name";
    case Tok::Plus: return "'+'";
    case Tok::Minus: return "'-'";
    case Tok::Star: return "'*'";
    case Tok::Slash: return "'/'";
    case Tok::Eq: return "'='";
    case Tok::Ne: return "'<>'";
    case Tok::Lt: return "'<'";
    case Tok::Gt: return "'>'";
    case Tok::Le: return "'<='";
    case Tok::Ge: return "'>='";
    case Tok::Assign: return "':='";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::Comma: return "','";
    case Tok::Semi: return "';'";
    case Tok::Colon: return "':'";
    case Tok::Dot: return "'.'";
    case Tok::DotDot: return "'..'";
    case Tok::Caret: return "'^'";
    case Tok::At: return "'@'";
    case Tok::KwAnd: return "AND";
    case Tok::KwArray: return "ARRAY";
    case Tok::KwBegin: return "BEGIN";
    case Tok::KwCase: return "CASE";
    case Tok::KwConst: return "CONST";
    case Tok::KwDiv: return "DIV";
    case Tok::KwDo: return "DO";
    case Tok::KwDownto: return "DOWNTO";
    case Tok::KwElse: return "ELSE";
    case Tok::KwEnd: return "END";
    case Tok::KwExcept: return "EXCEPT";
    case Tok::KwExit: return "EXIT";
    case Tok::KwFinally: return "FINALLY";
    case Tok::KwFor: return "FOR";
    case Tok::KwForward: return "FORWARD";
    case Tok::KwFunction: return "FUNCTION";
    case Tok::KwIf: return "IF";
    case Tok::KwIn: return "IN";
    case Tok::KwMod: return "MOD";
    case Tok::KwNil: return "NIL";
    case Tok::KwNot: return "NOT";
    case Tok::KwOf: return "OF";
    case Tok::KwOn: return "ON";
    case Tok::KwOr: return "OR";
    case Tok::KwProcedure: return "PROCEDURE";
    case Tok::KwProgram: return "PROGRAM";
    case Tok::KwRaise: return "RAISE";
    case Tok::KwRepeat: return "REPEAT";
    case Tok::KwShl: return "SHL";
    case Tok::KwShr: return "SHR";
    case Tok::KwThen: return "THEN";
    case Tok::KwTo: return "TO";
    case Tok::KwTry: return "TRY";
    case Tok::KwType: return "TYPE";
    case Tok::KwUntil: return "UNTIL";
    case Tok::KwUses: return "USES";
    case Tok::KwVar: return "VAR";
    case Tok::KwWhile: return "WHILE";
    case Tok::KwXor: return "XOR";
    case Tok::KwBreak: return "BREAK";
    case Tok::KwContinue: return "CONTINUE";
    case Tok::KwTrue: return "TRUE";
    case Tok::KwFalse: return "FALSE";
    case Tok::KwWith: return "WITH";
    case Tok::KwSwitch: return "switch";
    case Tok::KwDefault: return "default";
    case Tok::KwReturn: return "return";
    case Tok::KwCatch: return "catch";
    case Tok::KwThrow: return "throw";
    case Tok::KwNew: return "new";
    case Tok::Question: return "'?'";
    case Tok::AndAnd: return "'&&'";
    case Tok::OrOr: return "'||'";
    case Tok::Amp: return "'&'";
    case Tok::Pipe: return "'|'";
    case Tok::Percent: return "'%'";
    case Tok::Tilde: return "'~'";
    case Tok::PlusPlus: return "'++'";
    case Tok::MinusMinus: return "'--'";
    case Tok::PlusAssign: return "'+='";
    case Tok::MinusAssign: return "'-='";
    case Tok::StarAssign: return "'*='";
    case Tok::SlashAssign: return "'/='";
    case Tok::EndOfLine: return "end of line";
    case Tok::KwSub: return "Sub";
    case Tok::KwNext: return "Next";
    case Tok::KwStep: return "Step";
    case Tok::KwEach: return "Each";
    case Tok::KwWend: return "Wend";
    case Tok::KwLoop: return "Loop";
    case Tok::KwSelect: return "Select";
    case Tok::KwDim: return "Dim";
    case Tok::KwAs: return "As";
    case Tok::KwElseIf: return "ElseIf";
    case Tok::KwByRef: return "ByRef";
    case Tok::KwByVal: return "ByVal";
    case Tok::KwIs: return "Is";
    case Tok::KwReDim: return "ReDim";
    case Tok::KwPreserve: return "Preserve";
    case Tok::KwCall: return "Call";
    }
    // Reached by a kind that has no case above. Without a default label, a compiler can warn when
    // a new kind is left out of the switch.
    return "token";
}

} // namespace mzsf::script::detail
