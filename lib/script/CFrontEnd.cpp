// The C-like front ends, C++Script and JScript: the same language as the Pascal dialect, with
// C's statements and operators, compiled onto the same tree by the same Compiler.

#include "script/Compiler.h"

#include <QHash>

namespace mzsf::script::detail {

namespace {

// A block counts as empty when all it holds is empty, however deep. cDeclaration returns a block
// with just the initialisers, so "int x;" is empty and "int x = 1;" is not.
bool isEmptyStatement(const Stmt &s)
{
    if (dynamic_cast<const EmptyStmt *>(&s))
        return true;
    if (auto *b = dynamic_cast<const BlockStmt *>(&s)) {
        for (const StmtP &c : b->body)
            if (!isEmptyStatement(*c))
                return false;
        return true;
    }
    return false;
}

// Binary operators by precedence, loosest first; each maps onto the operator of the tree.
bool binaryAt(int level, Tok k, Tok &op)
{
    // op is written even when the answer is false, so it counts only on true. The tree has one
    // "and" and one "or": "&&" and "&" differ in level alone, as do "||" and "|". Since "==" binds
    // tighter than "|", a | b == c reads as a | (b == c).
    switch (level) {
    case 1: op = Tok::KwOr; return k == Tok::OrOr;
    case 2: op = Tok::KwAnd; return k == Tok::AndAnd;
    case 3: op = Tok::KwOr; return k == Tok::Pipe;
    case 4: op = Tok::KwXor; return k == Tok::Caret;
    case 5: op = Tok::KwAnd; return k == Tok::Amp;
    case 6: op = k; return k == Tok::Eq || k == Tok::Ne;
    case 7: op = k; return k == Tok::Lt || k == Tok::Gt || k == Tok::Le || k == Tok::Ge;
    case 8: op = k; return k == Tok::KwShl || k == Tok::KwShr;
    case 9: op = k; return k == Tok::Plus || k == Tok::Minus;
    case 10:
        op = k == Tok::Percent ? Tok::KwMod : k;
        return k == Tok::Star || k == Tok::Slash || k == Tok::Percent;
    default: return false;
    }
}
// One past the last level of binaryAt. A new level there has to move this number too.
constexpr int UnaryLevel = 11;

} // namespace

// Compiles functions as they are met and gathers all other statements, in source order, into the
// main block.
void Compiler::cProgram()
{
    auto block = mk<BlockStmt>(m_tok);
    while (m_tok.kind != Tok::Eof) {
        if (m_syntax == Syntax::JScript && m_tok.kind == Tok::KwFunction) {
            next();
            cFunction(TypeRef{ST::Variant, nullptr}, true);
            continue;
        }
        if (m_syntax == Syntax::CppScript) {
            // Two positions are kept: s before the type and afterType on the name. A function goes
            // on from the name, since cFunction expects to stand there. A variable goes back to
            // the type, because cStatement reads the whole declaration again.
            Saved s = save();
            if (auto t = cTypeAhead()) {
                // int Name(...) { } is a function, int Name; a variable.
                Saved afterType = save();
                next();
                bool isFunction = m_tok.kind == Tok::LParen;
                restore(afterType);
                if (isFunction) {
                    cFunction(*t, t->st != ST::Void);
                    continue;
                }
                restore(s);
            }
        }
        block->body.push_back(cStatement());
    }
    // A script that only declares functions and variables without values leaves mainHasStatements
    // as it was.
    for (const StmtP &s : block->body)
        if (!isEmptyStatement(*s))
            m_ps->mainHasStatements = true;
    m_ps->main = std::move(block);
}

// Looks at the current token without consuming it, so the caller has to call next() on success.
// Case does not matter for the built-in names; other names are left to typeByName. JScript has no
// type names and gets nullopt.
std::optional<TypeRef> Compiler::cTypeName()
{
    if (m_syntax != Syntax::CppScript || m_tok.kind != Tok::Ident)
        return std::nullopt;
    static const QHash<QString, ST> names = {
        {QStringLiteral("void"), ST::Void},       {QStringLiteral("int"), ST::Integer},
        {QStringLiteral("long"), ST::Integer},    {QStringLiteral("short"), ST::Integer},
        {QStringLiteral("byte"), ST::Integer},    {QStringLiteral("float"), ST::Float},
        {QStringLiteral("double"), ST::Float},    {QStringLiteral("string"), ST::String},
        {QStringLiteral("char"), ST::String},     {QStringLiteral("bool"), ST::Boolean},
        {QStringLiteral("variant"), ST::Variant},
    };
    if (auto it = names.constFind(m_tok.text.toLower()); it != names.constEnd())
        return TypeRef{*it, nullptr};
    return typeByName(m_tok.text);
}

// On success the type is consumed and the current token is the name; on failure the position is
// unchanged. So "string s" is a declaration, while "string(" is left for the expression parser.
std::optional<TypeRef> Compiler::cTypeAhead()
{
    std::optional<TypeRef> t = cTypeName();
    if (!t)
        return std::nullopt;
    // Only a declaration when a name follows the type.
    Saved s = save();
    next();
    if (m_tok.kind != Tok::Ident) {
        restore(s);
        return std::nullopt;
    }
    return t;
}

// Starts on the first name, with the type already consumed. The variables are entered in the scope
// at once, and the returned block holds just the assignments for those with an initial value.
StmtP Compiler::cDeclaration(TypeRef t, const Token &at)
{
    if (t.st == ST::Void)
        errorAt(at.line, at.column, QStringLiteral("Incompatible types"));
    auto block = mk<BlockStmt>(at);
    const bool global = m_routine == nullptr;
    do {
        Token nt = m_tok;
        QString name = identifierText();
        QString key = name.toLower();
        auto &scope = global ? m_ps->globalScope : m_locals;
        // Declaring a name again in the same routine (for (int i ...) twice) reuses it.
        auto it = scope.constFind(key);
        // A reused name must be a variable of the same type; any other clash is an error. Reuse
        // adds no code, so without an initial value nothing resets the variable.
        if (it == scope.constEnd() || (it->kind != Symbol::Global && it->kind != Symbol::Local) || it->type != t.st) {
            if (it != scope.constEnd())
                errorAt(nt.line, nt.column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
            declare(name, newVariable(t, global, defaultValue(t.st, t.desc)), global, nt.line, nt.column);
        }
        if (m_tok.kind == Tok::Assign) {
            next();
            Token vat = m_tok;
            // Goes back to the name and parses it as an ordinary target, so an initial value takes
            // the same path as an assignment. vat was read first to keep the position of the
            // value.
            restore(Saved{nt, m_prevEnd});
            NodeP target = postfix(primary());
            next(); // "="
            block->body.push_back(assignment(std::move(target), expression(), nt, vat));
        }
    } while (accept(Tok::Comma));
    return block;
}

// Expects the function name as the current token, with the type or the "function" keyword already
// consumed.
void Compiler::cFunction(std::optional<TypeRef> result, bool isFunction)
{
    if (m_routine)
        error(QStringLiteral("Nested functions are not supported"));
    Token at = m_tok;
    QString name = identifierText();
    // Functions share the global scope with variables, so neither can take the other's name.
    if (m_ps->globalScope.contains(name.toLower()))
        errorAt(at.line, at.column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
    std::unique_ptr<Routine> r = newRoutine(name, isFunction, at);
    QHash<QString, Symbol> params;
    expect(Tok::LParen);
    if (m_tok.kind != Tok::RParen) {
        do {
            TypeRef t;
            if (m_syntax == Syntax::CppScript) {
                Token tat = m_tok;
                auto pt = cTypeName();
                if (!pt)
                    errorAt(tat.line, tat.column, QStringLiteral("Type expected"));
                t = *pt;
                next();
            }
            // A "&" between type and name passes the parameter by reference.
            bool byRef = accept(Tok::Amp);
            Token nt = m_tok;
            identifierText();
            addParam(*r, params, nt, t, byRef);
        } while (accept(Tok::Comma));
    }
    expect(Tok::RParen);
    // Declared before the body is compiled, so the body can already refer to its own routine.
    // Ownership moves into declareRoutine; rp only points to it.
    Routine *rp = declareRoutine(std::move(r), result.value_or(TypeRef{ST::Variant, nullptr}));
    // Has to come before cBlock: cDeclaration tells local from global by m_routine.
    enterRoutine(rp, std::move(params));
    leaveRoutine(cBlock());
}

// KwBegin and KwEnd are the braces. A block opens no scope, so a variable declared inside stays
// known until the routine ends.
StmtP Compiler::cBlock()
{
    NestGuard g(*this);
    Token at = m_tok;
    expect(Tok::KwBegin);
    auto b = mk<BlockStmt>(at);
    while (m_tok.kind != Tok::KwEnd) {
        if (m_tok.kind == Tok::Eof)
            error(QStringLiteral("Unexpected end of file"));
        b->body.push_back(cStatement());
    }
    next();
    return b;
}

// Picks the statement by its first token. Simple statements get their semicolon here and not in
// cSimple, because cFor uses cSimple for parts that end differently.
StmtP Compiler::cStatement()
{
    NestGuard g(*this);
    Token at = m_tok;
    switch (m_tok.kind) {
    case Tok::KwBegin: return cBlock();
    case Tok::KwIf: return cIf();
    case Tok::KwWhile: return cWhile();
    case Tok::KwDo: return cDoWhile();
    case Tok::KwFor: return cFor();
    case Tok::KwSwitch: return cSwitch();
    case Tok::KwTry: return cTry();
    case Tok::KwReturn: return cReturn();
    case Tok::KwBreak:
    case Tok::KwContinue: {
        bool isBreak = m_tok.kind == Tok::KwBreak;
        // A break may leave a loop or a switch, but continue needs a loop. Inside a switch within
        // a loop both are allowed.
        if (m_loops == 0 && !(isBreak && m_switches > 0))
            error(QStringLiteral("BREAK or CONTINUE outside of loop"));
        next();
        expect(Tok::Semi);
        return mk<FlowStmt>(at, isBreak ? Flow::Break : Flow::Continue);
    }
    case Tok::KwThrow: {
        next();
        auto s = mk<RaiseStmt>(at);
        s->value = raisedValue();
        expect(Tok::Semi);
        return s;
    }
    case Tok::Semi: next(); return mk<EmptyStmt>(at);
    case Tok::KwFunction:
        // JScript allows functions at the top level, hence its own message. error() must not
        // return, or control would run on into the next case.
        if (m_syntax == Syntax::JScript)
            error(QStringLiteral("Nested functions are not supported"));
        error(QStringLiteral("Statement expected"));
    case Tok::Eof: error(QStringLiteral("Unexpected end of file"));
    default: {
        StmtP s = cSimple();
        expect(Tok::Semi);
        return s;
    }
    }
}

// A declaration, an assignment, an increment or a call, with the token that ends it left in place.
// Types are tried first, since a type name is an identifier too and would otherwise be read as a
// target.
StmtP Compiler::cSimple()
{
    Token at = m_tok;
    if (m_syntax == Syntax::JScript && accept(Tok::KwVar))
        return cDeclaration(TypeRef{ST::Variant, nullptr}, at);
    if (auto t = cTypeAhead())
        return cDeclaration(*t, at);
    auto constOne = [&](const Token &t) { return mk<ConstNode>(t, Value(std::int64_t(1)), ST::Integer); };
    if (m_tok.kind == Tok::PlusPlus || m_tok.kind == Tok::MinusMinus) {
        // ++x: x = x + 1, the target read and written.
        Tok op = m_tok.kind == Tok::PlusPlus ? Tok::Plus : Tok::Minus;
        next();
        // The assignment needs one node to write and another to read, and a node has a single
        // owner, so the same text is parsed twice. An index in the target thus stands in the tree
        // twice.
        Saved s0 = save();
        NodeP target = postfix(primary());
        restore(s0);
        NodeP read = postfix(primary());
        return assignment(std::move(target), makeBinary(op, std::move(read), constOne(at), at), at, at);
    }
    if (m_tok.kind != Tok::Ident && m_tok.kind != Tok::Lt && m_tok.kind != Tok::LParen)
        error(QStringLiteral("Statement expected"));
    Saved s0 = save();
    NodeP target = postfix(primary());
    Token opAt = m_tok;
    switch (m_tok.kind) {
    case Tok::Assign: {
        next();
        Token vat = m_tok;
        return assignment(std::move(target), expression(), at, vat);
    }
    case Tok::PlusAssign:
    case Tok::MinusAssign:
    case Tok::StarAssign:
    case Tok::SlashAssign: {
        Tok op = opAt.kind == Tok::PlusAssign    ? Tok::Plus
                 : opAt.kind == Tok::MinusAssign ? Tok::Minus
                 : opAt.kind == Tok::StarAssign  ? Tok::Star
                                                 : Tok::Slash;
        // x += 2 is built as x = x + 2. The second parse ends on the operator again, and next()
        // steps over it.
        restore(s0);
        NodeP read = postfix(primary());
        next();
        Token vat = m_tok;
        NodeP rhs = expression();
        return assignment(std::move(target), makeBinary(op, std::move(read), std::move(rhs), opAt), at, vat);
    }
    // As a statement x++ has no value to hand on, so it builds the same assignment as ++x.
    case Tok::PlusPlus:
    case Tok::MinusMinus: {
        Tok op = opAt.kind == Tok::PlusPlus ? Tok::Plus : Tok::Minus;
        restore(s0);
        NodeP read = postfix(primary());
        next();
        return assignment(std::move(target), makeBinary(op, std::move(read), constOne(opAt), opAt), at, opAt);
    }
    // A comparison cannot stand as a statement, so "==" after a target is reported as a mistaken
    // "=".
    case Tok::Eq: error(QStringLiteral("'=' expected"));
    default: return callStatement(std::move(target), at);
    }
}

// Used where the parentheses are part of the statement. cFor checks its own condition, which may
// be missing and stands between semicolons.
NodeP Compiler::cCondition()
{
    expect(Tok::LParen);
    NodeP n = expression();
    expect(Tok::RParen);
    checkBoolean(*n);
    return n;
}

StmtP Compiler::cIf()
{
    Token at = m_tok;
    next();
    auto s = mk<IfStmt>(at);
    s->cond = cCondition();
    s->then = cStatement();
    // The inner cStatement sees an "else" first, so it belongs to the nearest "if": in if (a) if
    // (b) x(); else y(); it goes with b.
    if (accept(Tok::KwElse))
        s->otherwise = cStatement();
    return s;
}

StmtP Compiler::cWhile()
{
    Token at = m_tok;
    next();
    auto s = mk<WhileStmt>(at);
    s->cond = cCondition();
    // Raised just around the body, which is where cStatement accepts break and continue.
    ++m_loops;
    s->body = cStatement();
    --m_loops;
    return s;
}

StmtP Compiler::cDoWhile()
{
    Token at = m_tok;
    next();
    auto s = mk<RepeatStmt>(at);
    ++m_loops;
    s->body.push_back(cStatement());
    --m_loops;
    expect(Tok::KwWhile);
    Token cat = m_tok;
    // RepeatStmt runs until its condition is true, so the condition is negated: while (i < 3)
    // becomes until not (i < 3).
    s->cond = makeUnary(Tok::KwNot, cCondition(), cat);
    expect(Tok::Semi);
    return s;
}

// Any of the three parts may be missing; its field is then left unset. A variable declared in the
// first part belongs to the routine and not to the loop.
StmtP Compiler::cFor()
{
    Token at = m_tok;
    next();
    auto s = mk<CForStmt>(at);
    expect(Tok::LParen);
    if (m_tok.kind != Tok::Semi)
        s->init = cSimple();
    expect(Tok::Semi);
    if (m_tok.kind != Tok::Semi) {
        s->cond = expression();
        checkBoolean(*s->cond);
    }
    expect(Tok::Semi);
    if (m_tok.kind != Tok::RParen)
        s->step = cSimple();
    expect(Tok::RParen);
    ++m_loops;
    s->body = cStatement();
    --m_loops;
    return s;
}

// Keeps the statements of all cases in one flat list, and a label is the index where execution
// enters it. For case 1: a(); b(); break; case 2: c(); the labels are 0 and 3. Without a break,
// execution therefore runs on into the next case, and labels in a row share an index.
StmtP Compiler::cSwitch()
{
    Token at = m_tok;
    next();
    auto s = mk<SwitchStmt>(at);
    expect(Tok::LParen);
    s->selector = expression();
    expect(Tok::RParen);
    expect(Tok::KwBegin);
    // Lets break through in cStatement; m_loops stays as it is, so continue still needs a loop
    // around the switch.
    ++m_switches;
    while (m_tok.kind != Tok::KwEnd) {
        if (accept(Tok::KwCase)) {
            Value v;
            constantExpression(v);
            expect(Tok::Colon);
            s->labels.push_back({v, s->body.size()});
        } else if (m_tok.kind == Tok::KwDefault) {
            // SIZE_MAX means that no default has been seen yet.
            if (s->defaultStart != SIZE_MAX)
                error(QStringLiteral("Multiple default labels in one switch"));
            next();
            expect(Tok::Colon);
            s->defaultStart = s->body.size();
        } else if (m_tok.kind == Tok::Eof) {
            error(QStringLiteral("Unexpected end of file"));
        } else {
            s->body.push_back(cStatement());
        }
    }
    --m_switches;
    next();
    return s;
}

// The catch wraps the body first, and finally then wraps the result, so the finally block also
// covers the handler. At least one of the two must follow.
StmtP Compiler::cTry()
{
    Token at = m_tok;
    next();
    StmtP body = cBlock();
    bool handled = false;
    if (m_tok.kind == Tok::KwCatch) {
        next();
        auto s = mk<TryExceptStmt>(at);
        s->body = std::move(body);
        TryExceptStmt::Handler h;
        // The syntax names no class, so the handler is entered under "exception". The variable is
        // optional and its name stays empty without parentheses.
        h.className = QStringLiteral("exception");
        QString varName;
        if (accept(Tok::LParen)) {
            varName = identifierText();
            expect(Tok::RParen);
        }
        ++m_handlers;
        // The block is passed as a callback, so it is parsed inside handlerBody, which has the
        // variable's name by then.
        handlerBody(h, varName, [this] { return cBlock(); });
        --m_handlers;
        s->handlers.push_back(std::move(h));
        body = std::move(s);
        handled = true;
    }
    if (accept(Tok::KwFinally)) {
        auto s = mk<TryFinallyStmt>(at);
        s->body = std::move(body);
        s->finally = cBlock();
        return s;
    }
    if (!handled)
        error(QStringLiteral("'catch' expected"));
    return body;
}

StmtP Compiler::cReturn()
{
    Token at = m_tok;
    next();
    auto s = mk<ExitStmt>(at);
    // A bare return adds no value to the ExitStmt.
    if (m_tok.kind != Tok::Semi)
        resultValue(*s);
    expect(Tok::Semi);
    return s;
}

// Level 0 is the conditional operator, 1 to 10 are the binary operators and 11 goes to cUnary. In
// 1 + 2 * 3, level 9 takes 1 and "+", and its right operand is read at level 10, which takes 2 * 3
// whole.
NodeP Compiler::cExpression(int level)
{
    if (level == 0) {
        NestGuard g(*this);
        NodeP c = cExpression(1);
        if (m_tok.kind != Tok::Question)
            return c;
        Token at = m_tok;
        next();
        checkBoolean(*c);
        // Both branches start again at level 0, so a ? b : c ? d : e groups as a ? b : (c ? d :
        // e).
        NodeP a = cExpression(0);
        expect(Tok::Colon);
        NodeP b = cExpression(0);
        return makeChoice(at.pos(), std::move(c), std::move(a), std::move(b));
    }
    if (level >= UnaryLevel)
        return cUnary();
    NodeP l = cExpression(level + 1);
    for (;;) {
        Tok op;
        if (!binaryAt(level, m_tok.kind, op))
            return l;
        Token at = m_tok;
        next();
        // The right operand is read one level tighter and the loop collects the rest, so a - b - c
        // becomes (a - b) - c.
        NodeP r = cExpression(level + 1);
        l = makeBinary(op, std::move(l), std::move(r), at);
    }
}

// Prefix operators call cUnary again, so they nest from right to left and bind tighter than binary
// ones: -a * b is (-a) * b.
NodeP Compiler::cUnary()
{
    NestGuard g(*this);
    Token at = m_tok;
    // "!" and "~" become the same operator, as "&&" and "&" do.
    if (accept(Tok::KwNot) || accept(Tok::Tilde))
        return makeUnary(Tok::KwNot, cUnary(), at);
    if (accept(Tok::Minus))
        return makeUnary(Tok::Minus, cUnary(), at);
    if (accept(Tok::Plus))
        return makeUnary(Tok::Plus, cUnary(), at);
    if (accept(Tok::KwNew)) {
        // new TStringList() is TStringList.Create.
        Token nat = m_tok;
        QString cls = identifierText().toLower();
        // Intrinsics are looked up in lower case as class and method, here "tstringlist.create".
        // The error shows the name as it was written.
        const Intrinsic *create = findIntrinsic(cls + QLatin1String(".create"));
        if (!create)
            errorAt(nat.line, nat.column, QStringLiteral("Undeclared identifier: '%1'").arg(nat.text));
        return postfix(intrinsicCall(*create, at));
    }
    return postfix(primary());
}

} // namespace mzsf::script::detail
