/*
 * Parses script statements by recursive descent and builds the statement tree from them.
 * statement() looks at the current token and hands over to the parser for that construct, which
 * reads its expressions and nested statements and returns one node. Assignments and calls share
 * simpleStatement(), which reads the left side first and decides by the token after it. Three
 * members follow the nesting: m_loops permits BREAK and CONTINUE, m_handlers permits a bare RAISE,
 * and m_with holds the objects that withMember() searches. They are consulted while a body is
 * being parsed, so they must be set before it and put back after it.
 */
#include "script/Compiler.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

namespace mzsf::script::detail {

// ---- statements -----------------------------------------------------------------------

void Compiler::statementList(std::vector<StmtP> &out, std::initializer_list<Tok> terminators)
{
    auto isTerm = [&](Tok k) {
        for (Tok t : terminators)
            if (t == k)
                return true;
        return false;
    };
    // Stops at a terminator without consuming it, so the caller still has to expect() it.
    // statement() gives an EmptyStmt in front of a terminator: "begin a; end" yields two entries,
    // a and an empty statement, and "begin end" yields one. The list therefore never comes out
    // empty.
    for (;;) {
        out.push_back(statement());
        if (accept(Tok::Semi))
            continue;
        if (isTerm(m_tok.kind))
            return;
        // Tested before the general message, so that a missing END is reported as the end of the
        // file and not as a missing semicolon.
        if (m_tok.kind == Tok::Eof)
            error(QStringLiteral("Unexpected end of file"));
        error(QStringLiteral("';' expected"));
    }
}

StmtP Compiler::compound()
{
    NestGuard g(*this);
    Token at = m_tok;
    expect(Tok::KwBegin);
    auto b = mk<BlockStmt>(at);
    statementList(b->body, {Tok::KwEnd});
    expect(Tok::KwEnd);
    return b;
}

// Leaves m_tok on the first token that is not part of the statement. A semicolon after it belongs
// to the enclosing list or construct and is not consumed here.
StmtP Compiler::statement()
{
    NestGuard g(*this);
    Token at = m_tok;
    switch (m_tok.kind) {
    case Tok::KwBegin: return compound();
    case Tok::KwIf: return ifStatement();
    case Tok::KwWhile: return whileStatement();
    case Tok::KwRepeat: return repeatStatement();
    case Tok::KwFor: return forStatement();
    case Tok::KwCase: return caseStatement();
    case Tok::KwTry: return tryStatement();
    case Tok::KwRaise: return raiseStatement();
    case Tok::KwExit: return exitStatement();
    case Tok::KwWith: return withStatement();
    case Tok::KwBreak:
    case Tok::KwContinue: {
        if (m_loops == 0)
            error(QStringLiteral("BREAK or CONTINUE outside of loop"));
        // Must be read before next(), which replaces m_tok.
        Flow f = m_tok.kind == Tok::KwBreak ? Flow::Break : Flow::Continue;
        next();
        return mk<FlowStmt>(at, f);
    }
    // A token that closes or separates statements means an empty statement here and stays unread
    // for the enclosing construct. This is what lets "if a then else b" and "a;;b" parse.
    case Tok::Semi:
    case Tok::KwEnd:
    case Tok::KwElse:
    case Tok::KwUntil:
    case Tok::KwExcept:
    case Tok::KwFinally:
    case Tok::Eof: return mk<EmptyStmt>(at);
    case Tok::Ident:
    case Tok::Lt:
    case Tok::LParen: return simpleStatement();
    default: error(QStringLiteral("Statement expected"));
    }
}

StmtP Compiler::simpleStatement()
{
    Token at = m_tok;
    // Reads a primary with its postfix parts, not a full expression, so that an operator is left
    // standing. For "x = 5" the target is x and the current token is '=', which leads to the hint
    // about ':=' below.
    NodeP target = postfix(primary());
    if (m_tok.kind == Tok::Assign) {
        next();
        Token vat = m_tok;
        NodeP value = expression();
        return assignment(std::move(target), std::move(value), at, vat);
    }
    if (m_tok.kind == Tok::Eq)
        error(QStringLiteral("':=' expected"));
    return callStatement(std::move(target), at);
}

// Chooses the statement node by the kind of the left side. at is the position of the target and
// vat that of the value, so each error points at the side that caused it. The needed parts are
// moved out of the target node, whose remains are freed on return.
StmtP Compiler::assignment(NodeP target, NodeP value, const Token &at, const Token &vat)
{
    if (value->type == ST::Void)
        errorAt(vat.line, vat.column, QStringLiteral("Expression expected"));
    if (auto *p = dynamic_cast<DynamicIndexNode *>(target.get())) {
        // An element of an array or a character of a string, as the value turns out.
        if (!p->string->isVariable())
            errorAt(at.line, at.column, QStringLiteral("Left side cannot be assigned to"));
        auto s = mk<AssignCharStmt>(at);
        s->target = std::move(p->string);
        s->index = std::move(p->index);
        s->value = std::move(value);
        // Set on this path only; the StringIndexNode path at the end leaves grow at its default.
        s->grow = true;
        return s;
    }
    // The length of an array can be assigned when it was written as a property. With a String
    // operand this branch is passed over and the later ones decide.
    if (auto *p = dynamic_cast<ArrayBoundNode *>(target.get()); p && p->property && p->operand->type != ST::String) {
        auto s = mk<ArrayLengthStmt>(at);
        s->array = std::move(p->operand);
        s->length = std::move(value);
        return s;
    }
    if (target->isVariable()) {
        if (!accepts({target->type, target->desc}, value))
            errorAt(vat.line, vat.column, incompatible(target->type, value->type));
        auto s = mk<AssignVarStmt>(at);
        // Copied before the next line moves target away and leaves it null.
        s->targetType = target->type;
        s->target = std::move(target);
        s->value = std::move(value);
        return s;
    }
    // Unlike a variable, a property gets no accepts() check: the statement carries just the
    // object, the name and the value.
    if (auto *p = dynamic_cast<PropertyNode *>(target.get())) {
        auto s = mk<AssignPropStmt>(at);
        s->object = std::move(p->object);
        s->name = p->name;
        s->value = std::move(value);
        s->listAsSet = m_syntax == Syntax::JScript;
        return s;
    }
    if (auto *p = dynamic_cast<IndexedNode *>(target.get())) {
        auto s = mk<AssignPropStmt>(at);
        s->object = std::move(p->object);
        s->name = p->name;
        s->index = std::move(p->index);
        s->value = std::move(value);
        s->listAsSet = m_syntax == Syntax::JScript;
        return s;
    }
    // Replacing a character needs a string that is a variable. For another string, such as the
    // result of a call, control falls through to the error.
    if (auto *p = dynamic_cast<StringIndexNode *>(target.get()); p && p->string->isVariable()) {
        auto s = mk<AssignCharStmt>(at);
        s->target = std::move(p->string);
        s->index = std::move(p->index);
        s->value = std::move(value);
        return s;
    }
    errorAt(at.line, at.column, QStringLiteral("Left side cannot be assigned to"));
}

StmtP Compiler::callStatement(NodeP target, const Token &at)
{
    Node *n = target.get();
    // Only these kinds of node may stand alone as a statement; a ConstNode, for example, is
    // refused. PropertyNode is among them because a method named without parentheses is parsed as
    // a property, as withMember() does.
    if (dynamic_cast<RoutineCallNode *>(n) || dynamic_cast<BuiltinCallNode *>(n) || dynamic_cast<MethodCallNode *>(n) ||
        dynamic_cast<PropertyNode *>(n) || dynamic_cast<IncDecNode *>(n) || dynamic_cast<ShowMessageNode *>(n) ||
        dynamic_cast<ArrayCallNode *>(n) || dynamic_cast<IndexedNode *>(n) || dynamic_cast<SetLengthNode *>(n) ||
        dynamic_cast<IncludeNode *>(n) || dynamic_cast<StringEditNode *>(n)) {
        auto s = mk<ExprStmt>(at);
        s->expr = std::move(target);
        return s;
    }
    errorAt(at.line, at.column, QStringLiteral("Statement expected"));
}

// A Variant passes too, because its static type does not tell what it will hold.
void Compiler::checkBoolean(const Node &n)
{
    if (n.type != ST::Boolean && n.type != ST::Variant)
        errorAt(n.line, n.column, QStringLiteral("Type of expression must be BOOLEAN"));
}

StmtP Compiler::ifStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<IfStmt>(at);
    s->cond = expression();
    checkBoolean(*s->cond);
    expect(Tok::KwThen);
    s->then = statement();
    // An ELSE goes to the nearest IF: in "if a then if b then x else y" the inner call takes it
    // before the outer one gets to look.
    if (accept(Tok::KwElse))
        s->otherwise = statement();
    return s;
}

StmtP Compiler::whileStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<WhileStmt>(at);
    s->cond = expression();
    checkBoolean(*s->cond);
    expect(Tok::KwDo);
    s->body = loopBody();
    return s;
}

// Raises m_loops for the body alone. The loop's header has been parsed by then, so it does not
// count as being inside the loop.
StmtP Compiler::loopBody()
{
    ++m_loops;
    StmtP body = statement();
    --m_loops;
    return body;
}

StmtP Compiler::repeatStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<RepeatStmt>(at);
    ++m_loops;
    // The list needs no BEGIN and END, as UNTIL closes it. The condition is parsed after m_loops
    // has been lowered again.
    statementList(s->body, {Tok::KwUntil});
    --m_loops;
    expect(Tok::KwUntil);
    s->cond = expression();
    checkBoolean(*s->cond);
    return s;
}

StmtP Compiler::forStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<ForStmt>(at);
    Token vat = m_tok;
    if (m_tok.kind != Tok::Ident)
        error(QStringLiteral("Identifier expected"));
    NodeP var = identifier();
    if (!var->isVariable())
        errorAt(vat.line, vat.column, QStringLiteral("Variable required"));
    if (var->type != ST::Integer && var->type != ST::Variant)
        errorAt(vat.line, vat.column, QStringLiteral("For loop control variable must have ordinal type"));
    // A Variant control variable is accepted, but the loop still counts in Integer.
    s->varType = var->type == ST::Variant ? ST::Integer : var->type;
    s->var = std::move(var);
    expect(Tok::Assign);
    s->from = expression();
    if (m_tok.kind == Tok::KwDownto)
        s->down = true;
    else if (m_tok.kind != Tok::KwTo)
        error(QStringLiteral("'TO' or 'DOWNTO' expected"));
    next();
    s->to = expression();
    // Both bounds follow the same rule as the control variable, Integer or Variant, and the error
    // points at the bound that breaks it.
    for (Node *b : {s->from.get(), s->to.get()})
        if (b->type != ST::Integer && b->type != ST::Variant)
            errorAt(b->line, b->column, incompatible(ST::Integer, b->type));
    expect(Tok::KwDo);
    s->body = loopBody();
    return s;
}

StmtP Compiler::caseStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<CaseStmt>(at);
    s->selector = expression();
    expect(Tok::KwOf);
    // The loop may run zero times, so a CASE without branches is accepted.
    while (m_tok.kind != Tok::KwElse && m_tok.kind != Tok::KwEnd) {
        CaseStmt::Branch b;
        do {
            // A single label is stored as a range of one value: "1, 3..5:" gives the pairs (1, 1)
            // and (3, 5).
            Value lo, hi;
            constantExpression(lo);
            hi = lo;
            if (accept(Tok::DotDot))
                constantExpression(hi);
            b.labels.emplace_back(lo, hi);
        } while (accept(Tok::Comma));
        expect(Tok::Colon);
        b.body = statement();
        s->branches.push_back(std::move(b));
        // Without a semicolon this must be the last branch, and ELSE or END has to follow. The
        // semicolon also decides who owns an ELSE: after "1: if a then x;" it belongs to the CASE,
        // without the semicolon to the IF.
        if (!accept(Tok::Semi))
            break;
    }
    if (accept(Tok::KwElse)) {
        auto blk = mk<BlockStmt>(m_tok);
        statementList(blk->body, {Tok::KwEnd});
        s->otherwise = std::move(blk);
    }
    expect(Tok::KwEnd);
    return s;
}

StmtP Compiler::tryStatement()
{
    Token at = m_tok;
    next();
    auto body = mk<BlockStmt>(at);
    // The guarded statements are read before it is known which form this is; the token that ended
    // the list decides.
    statementList(body->body, {Tok::KwExcept, Tok::KwFinally});
    if (accept(Tok::KwFinally)) {
        auto s = mk<TryFinallyStmt>(at);
        s->body = std::move(body);
        auto fin = mk<BlockStmt>(m_tok);
        statementList(fin->body, {Tok::KwEnd});
        expect(Tok::KwEnd);
        s->finally = std::move(fin);
        return s;
    }
    expect(Tok::KwExcept);
    auto s = mk<TryExceptStmt>(at);
    s->body = std::move(body);
    // Covers the ON handlers, their ELSE part and a plain handler, but not a FINALLY part, where a
    // bare RAISE stays an error unless an outer handler encloses it.
    ++m_handlers;
    if (m_tok.kind == Tok::KwOn) {
        while (accept(Tok::KwOn)) {
            TryExceptStmt::Handler h;
            Token nat = m_tok;
            QString first = identifierText();
            // "on E: EError do" names a variable and a class, "on EError do" just the class. The
            // first identifier is taken as the class until a colon shows that it was the variable.
            QString varName, cls = first;
            if (accept(Tok::Colon)) {
                varName = first;
                cls = identifierText();
            }
            h.className = cls.toLower();
            expect(Tok::KwDo);
            handlerBody(h, varName, [this] { return statement(); });
            s->handlers.push_back(std::move(h));
            accept(Tok::Semi);
        }
        if (accept(Tok::KwElse)) {
            // The ELSE part lands in the same field as the body of an EXCEPT without ON.
            auto blk = mk<BlockStmt>(m_tok);
            statementList(blk->body, {Tok::KwEnd});
            s->plain = std::move(blk);
        }
    } else {
        auto blk = mk<BlockStmt>(m_tok);
        statementList(blk->body, {Tok::KwEnd});
        s->plain = std::move(blk);
    }
    --m_handlers;
    expect(Tok::KwEnd);
    return s;
}

// Parses a handler's body through the callback, with the exception's name in scope if it has one.
// The callback must run between the insertion and the removal of the name, since identifiers are
// resolved during parsing.
void Compiler::handlerBody(TryExceptStmt::Handler &h, const QString &varName, const std::function<StmtP()> &body)
{
    if (varName.isEmpty()) {
        h.body = body();
        return;
    }
    // The exception, by that name, within the handler only.
    QString key = varName.toLower();
    // Inside a routine the variable is a local, otherwise a global; h.global records which of the
    // two h.slot refers to.
    auto &scope = m_routine ? m_locals : m_ps->globalScope;
    std::optional<Symbol> hidden;
    if (auto it = scope.constFind(key); it != scope.constEnd())
        hidden = *it;
    Symbol sym = newVariable({ST::Exception, nullptr}, m_routine == nullptr, Value(QString()));
    h.hasVar = true;
    h.global = m_routine == nullptr;
    h.slot = sym.index;
    scope.insert(key, sym);
    h.body = body();
    // Puts back a variable of the same name that the handler had covered. With an outer E and "on
    // E: EError do", E means the exception inside the handler and the outer variable again after
    // it.
    if (hidden)
        scope.insert(key, *hidden);
    else
        scope.remove(key);
}

NodeP Compiler::raisedValue()
{
    NodeP v = expression();
    if (v->type != ST::Exception && v->type != ST::Variant && v->type != ST::String)
        errorAt(v->line, v->column, incompatible(ST::Exception, v->type));
    return v;
}

// EXIT with a value is valid in a function only, and the value must be acceptable for the declared
// result type, which is stored along with it.
void Compiler::resultValue(ExitStmt &s)
{
    if (!m_routine || !m_routine->isFunction)
        error(QStringLiteral("Too many actual parameters"));
    Token vat = m_tok;
    s.value = expression();
    if (!accepts({m_routine->result, m_routine->resultDesc}, s.value))
        errorAt(vat.line, vat.column, incompatible(m_routine->result, s.value->type));
    s.resultType = m_routine->result;
}

StmtP Compiler::raiseStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<RaiseStmt>(at);
    // A token that ends the statement right after RAISE means there is no value, which is allowed
    // only while a handler is being parsed.
    if (m_tok.kind == Tok::Semi || m_tok.kind == Tok::KwEnd || m_tok.kind == Tok::KwElse ||
        m_tok.kind == Tok::KwUntil || m_tok.kind == Tok::KwExcept || m_tok.kind == Tok::KwFinally) {
        if (m_handlers == 0)
            error(QStringLiteral("Re-raising an exception only allowed in exception handler"));
        return s;
    }
    s->value = raisedValue();
    return s;
}

StmtP Compiler::exitStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<ExitStmt>(at);
    if (accept(Tok::LParen)) {
        // Empty parentheses are accepted and mean the same as EXIT alone.
        if (m_tok.kind != Tok::RParen)
            resultValue(*s);
        expect(Tok::RParen);
    }
    return s;
}

StmtP Compiler::withStatement()
{
    next();
    Token oat = m_tok;
    NodeP obj = expression();
    // Members are resolved while compiling, so the object must be a report object known then.
    if (!obj->isConst() || obj->type != ST::Object || !static_cast<ConstNode &>(*obj).value.objectValue())
        errorAt(oat.line, oat.column, QStringLiteral("Report object expected"));
    expect(Tok::KwDo);
    // No node is made for the WITH itself: the object is on the stack while the body is parsed,
    // withMember() puts it into the nodes as a constant, and the body is returned as the whole
    // statement.
    m_with.push_back(static_cast<ConstNode &>(*obj).value.objectValue());
    StmtP body = statement();
    m_with.pop_back();
    return body;
}

// Resolves a bare name against the objects of the open WITH statements and returns null if none of
// them has it. Nothing is consumed in that case.
NodeP Compiler::withMember(const QString &name, const Token &at)
{
    QByteArray key = name.toUtf8();
    // Searches from the innermost WITH outwards, so an inner object hides a member of the same
    // name in an outer one.
    for (auto it = m_with.rbegin(); it != m_with.rend(); ++it) {
        QObject *o = *it;
        const QMetaObject *mo = o->metaObject();
        bool found = false;
        for (int i = 0; i < mo->propertyCount() && !found; ++i)
            found = qstricmp(mo->property(i).name(), key.constData()) == 0;
        // Only slots and invokable methods count; a signal of that name is passed over.
        for (int i = 0; i < mo->methodCount() && !found; ++i)
            found = (mo->method(i).methodType() == QMetaMethod::Slot ||
                     mo->method(i).methodType() == QMetaMethod::Method) &&
                    qstricmp(mo->method(i).name().constData(), key.constData()) == 0;
        const auto dyn = o->dynamicPropertyNames();
        for (const QByteArray &d : dyn)
            found = found || qstricmp(d.constData(), key.constData()) == 0;
        if (!found)
            continue;
        NodeP self = mk<ConstNode>(at, Value(o), ST::Object);
        // Parentheses decide between a call with arguments and a PropertyNode. A method written
        // without them also becomes a PropertyNode.
        if (accept(Tok::LParen)) {
            auto m = mk<MethodCallNode>(at);
            m->object = std::move(self);
            m->name = key;
            m->args = argumentList();
            return m;
        }
        auto p = mk<PropertyNode>(at);
        p->object = std::move(self);
        p->name = key;
        return p;
    }
    return nullptr;
}

} // namespace mzsf::script::detail
