/*
 * Holds the compiler's token cursor, its error reporting and its name lookup, on which the parsing
 * methods are built. The cursor is one current token, m_tok: a method tests its kind and then
 * moves past it with accept, expect or next, and the constructor reads the first token so that
 * parsing can start at once. Errors raised here leave as a ScriptError with a line and column, so
 * a failed parse unwinds to whoever catches it.
 */
#include "script/Compiler.h"

namespace mzsf::script::detail {

Compiler::NestGuard::NestGuard(Compiler &cc) : c(cc)
{
    if (++c.m_nest > MaxNestingDepth)
        c.error(QStringLiteral("Stack overflow"));
}

// The text is kept by reference, so the caller's string must outlive the compiler.
Compiler::Compiler(std::shared_ptr<ProgramState> ps, const QString &text, Syntax syntax)
    : m_ps(std::move(ps)), m_text(text), m_lex(text, syntax == Syntax::PascalScript  ? Lexer::Dialect::Pascal
                                                     : syntax == Syntax::BasicScript ? Lexer::Dialect::Basic
                                                                                     : Lexer::Dialect::CLike),
      m_syntax(syntax)
{
    if (text.size() > MaxSourceLength)
        throw ScriptError(QStringLiteral("Program too large"), 1, 1);
    next();
}

// ---- tokens ---------------------------------------------------------------------------

void Compiler::next()
{
    m_prevEnd = m_tok.end;
    m_tok = m_lex.next();
}

void Compiler::restore(const Saved &s)
{
    m_tok = s.tok;
    m_prevEnd = s.prevEnd;
    // Lexing resumes just behind the saved token: one with offset 4, end 7 and column 5 gives
    // column 8.
    m_lex.reset(m_tok.end, m_tok.line, m_tok.column + int(m_tok.end - m_tok.offset), m_tok.kind);
}

bool Compiler::accept(Tok k)
{
    if (m_tok.kind != k)
        return false;
    next();
    return true;
}

void Compiler::expect(Tok k)
{
    if (m_tok.kind != k)
        expected(k);
    next();
}

void Compiler::error(const QString &message) const
{
    errorAt(m_tok.line, m_tok.column, message);
}

void Compiler::errorAt(int line, int column, const QString &message) const
{
    throw ScriptError(message, line, column);
}

void Compiler::expected(Tok k) const
{
    if (k == Tok::Ident)
        error(QStringLiteral("Identifier expected"));
    QString d = QString::fromLatin1(Lexer::describe(k));
    if (m_syntax == Syntax::BasicScript && d.size() > 1 && d == d.toUpper() && d[0].isLetter())
        d = d.left(1) + d.mid(1).toLower(); // the keywords it shares with Pascal: 'Then' expected
    if (m_syntax == Syntax::CppScript || m_syntax == Syntax::JScript) {
        if (k == Tok::KwBegin)
            d = QStringLiteral("'{'");
        else if (k == Tok::KwEnd)
            d = QStringLiteral("'}'");
        else if (k == Tok::Assign)
            d = QStringLiteral("'='");
        else if (k == Tok::Eq)
            d = QStringLiteral("'=='");
    }
    if (!d.startsWith(QLatin1Char('\'')))
        d = QLatin1Char('\'') + d + QLatin1Char('\'');
    error(QStringLiteral("%1 expected").arg(d));
}

QString Compiler::identifierText()
{
    if (m_tok.kind != Tok::Ident)
        error(QStringLiteral("Identifier expected"));
    QString t = m_tok.text;
    next();
    return t;
}

std::vector<Token> Compiler::identifierList()
{
    std::vector<Token> names;
    do {
        if (m_tok.kind != Tok::Ident)
            error(QStringLiteral("Identifier expected"));
        names.push_back(m_tok);
        next();
    } while (accept(Tok::Comma));
    return names;
}

Compiler::Found Compiler::lookup(const QString &key) const
{
    if (m_routine) {
        auto it = m_locals.constFind(key);
        if (it != m_locals.constEnd())
            return {&*it, 0};
        // Enclosing routines are searched from the innermost outwards, so the nearest declaration
        // hides the others. With two of them, k = 1 gives 1 hop and k = 0 gives 2. The pointer
        // returned leads into the hash itself, so a later insert there may leave it dangling.
        for (size_t k = m_outer.size(); k-- > 0;) {
            auto o = m_outer[k].locals.constFind(key);
            if (o != m_outer[k].locals.constEnd())
                return {&*o, int(m_outer.size() - k)};
        }
    }
    auto it = m_ps->globalScope.constFind(key);
    if (it != m_ps->globalScope.constEnd())
        return {&*it, -1};
    return {};
}

} // namespace mzsf::script::detail
