#pragma once

#include "script/SourcePos.h"

#include <QString>
#include <cstdint>

namespace mzsf::script::detail {

enum class Tok : std::uint8_t {
    Eof,
    Ident,
    Int,
    Float,
    String,
    QuotedName, // "Field" in Alias."Field"; in the C-like front ends also a string
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Assign,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semi,
    Colon,
    Dot,
    DotDot,
    Caret,
    At,
    // keywords
    KwAnd,
    KwArray,
    KwBegin,
    KwCase,
    KwConst,
    KwDiv,
    KwDo,
    KwDownto,
    KwElse,
    KwEnd,
    KwExcept,
    KwExit,
    KwFinally,
    KwFor,
    KwForward,
    KwFunction,
    KwIf,
    KwIn,
    KwMod,
    KwNil,
    KwNot,
    KwOf,
    KwOn,
    KwOr,
    KwProcedure,
    KwProgram,
    KwRaise,
    KwRepeat,
    KwShl,
    KwShr,
    KwThen,
    KwTo,
    KwTry,
    KwType,
    KwUntil,
    KwUses,
    KwVar,
    KwWhile,
    KwXor,
    KwBreak,
    KwContinue,
    KwTrue,
    KwFalse,
    KwWith,
    // the C-like front ends ("{" and "}" come as KwBegin and KwEnd, "=" as Assign, "==" as Eq)
    KwSwitch,
    KwDefault,
    KwReturn,
    KwCatch,
    KwThrow,
    KwNew,
    Question,
    AndAnd,
    OrOr,
    Amp,
    Pipe,
    Percent,
    Tilde,
    PlusPlus,
    MinusMinus,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    // BasicScript: a line ends a statement; "&" is Amp, "\" KwDiv, "Nothing" KwNil
    EndOfLine,
    KwSub,
    KwNext,
    KwStep,
    KwEach,
    KwWend,
    KwLoop,
    KwSelect,
    KwDim,
    KwAs,
    KwElseIf,
    KwByRef,
    KwByVal,
    KwIs,
    KwReDim,
    KwPreserve,
    KwCall,
};

struct Token {
    Tok kind = Tok::Eof;
    int line = 1;
    int column = 1;
    qsizetype offset = 0; // of the first character
    qsizetype end = 0;    // one past the last character
    QString text;         // identifier as written, or the string literal's value
    std::int64_t intValue = 0;
    double floatValue = 0;
    SourcePos pos() const { return {line, column}; }
};

// Turns script text into tokens on demand. A name followed directly by "#" keeps it (the
// report's Page#): the lexer leaves what such names mean to the compiler and its host. A "#"
// before a digit or "$" is a character code as always.
class Lexer {
public:
    enum class Dialect : std::uint8_t {
        Pascal,
        // The C-like front ends: // and /* */ comments, strings in either quote with
        // backslash escapes, 0x numbers, C operators and case-sensitive keywords.
        CLike,
        // BasicScript (BasicLexer.cpp): line ends as tokens, ' and Rem comments, " _"
        // continuing a line, "..." strings with "" inside, &H numbers.
        Basic,
    };
    explicit Lexer(const QString &text, Dialect dialect = Dialect::Pascal);

    Token next(); // throws ScriptError for malformed input

    // Reads a report reference after "<": everything up to the matching ">" on the same line.
    // `from` is the offset just after "<". Returns the raw inner text; repositions the lexer
    // after ">". Throws "'>' expected" when there is none.
    QString scanAngleRef(qsizetype from, int line, int column);

    // Repositions to the offset of a token already returned; `previous` is the token that
    // ends there (after a "." BasicScript reads no keyword).
    void reset(qsizetype offset, int line, int column, Tok previous = Tok::Eof);

    static const char *describe(Tok t); // "';'", "identifier", ...

private:
    void skipBlanks();
    QChar peek(qsizetype k = 0) const { return m_pos + k < m_text.size() ? m_text[m_pos + k] : QChar(); }
    void advance();

    Token nextC(Token t);
    Token nextBasic();
    Token number(Token t);                           // decimal, at its first digit
    Token finish(Token t, Tok kind, int length = 0); // moves past the token's last `length` characters
    Token hexNumber(Token t);                        // the digits after "$" or "0x"
    void skipComment(int openLength, QLatin1StringView close);
    [[noreturn]] void illegalCharacter(const Token &t) const;

    const QString &m_text;
    bool m_cLike = false;
    bool m_basic = false;
    Tok m_previous = Tok::Eof;
    qsizetype m_pos = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
};

} // namespace mzsf::script::detail
