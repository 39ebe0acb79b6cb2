#include "script/Compiler.h"

#include "script/Builtins.h"
#include "script/Intrinsics.h"

#include <QRegularExpression>

namespace mzsf::script::detail {

namespace {

constexpr int MaxTreeDepth = 1000;

} // namespace

// ---- expressions ----------------------------------------------------------------------

NodeP Compiler::finish(NodeP n, int childDepth)
{
    n->depth = childDepth + 1;
    if (n->depth > MaxTreeDepth)
        errorAt(n->line, n->column, QStringLiteral("Expression too complex"));
    return fold(std::move(n));
}

NodeP Compiler::fold(NodeP n)
{
    bool allConst = false;
    if (auto *b = dynamic_cast<BinaryNode *>(n.get()))
        allConst = b->left->isConst() && b->right->isConst();
    else if (auto *b2 = dynamic_cast<BinaryConstNode *>(n.get()))
        allConst = b2->left->isConst();
    else if (auto *a = dynamic_cast<AndNode *>(n.get()))
        allConst = a->left->isConst() && a->right->isConst();
    else if (auto *cmp = dynamic_cast<CompareNode *>(n.get()))
        allConst = cmp->left->isConst() && cmp->right->isConst();
    else if (auto *u = dynamic_cast<UnaryNode *>(n.get()))
        allConst = u->operand->isConst();
    if (!allConst)
        return n;
    Ctx c = m_ps->context();
    try {
        Value v = n->eval(c);
        return mk<ConstNode>(n->pos(), v, n->type);
    } catch (const ScriptError &e) {
        errorAt(n->line, n->column, e.message());
    } catch (const mzsf::Exception &e) {
        errorAt(n->line, n->column, e.message());
    }
}

NodeP Compiler::makeBinary(Tok op, NodeP l, NodeP r, const Token &at)
{
    std::optional<OperatorRule> rule = binaryRule(op, l->type, r->type);
    if (!rule)
        errorAt(at.line, at.column, incompatible(l->type, r->type));
    int depth = std::max(l->depth, r->depth);
    NodeP n;
    switch (rule->shape) {
    case OperatorRule::ShortCircuit: n = mk<AndNode>(at, rule->isOr, std::move(l), std::move(r)); break;
    case OperatorRule::Comparison: n = mk<CompareNode>(at, rule->compare, std::move(l), std::move(r)); break;
    case OperatorRule::Arithmetic:
        if (r->isConst() && !l->isConst()) {
            Value rv = static_cast<ConstNode &>(*r).value;
            BinFn fn = rule->fn;
            if (fn == opAdd)
                n = mk<ArithConstNode<ArithOp::Add>>(at, fn, std::move(l), std::move(rv));
            else if (fn == opSub)
                n = mk<ArithConstNode<ArithOp::Sub>>(at, fn, std::move(l), std::move(rv));
            else if (fn == opMul)
                n = mk<ArithConstNode<ArithOp::Mul>>(at, fn, std::move(l), std::move(rv));
            else
                n = mk<BinaryConstNode>(at, fn, std::move(l), std::move(rv));
        } else {
            n = mk<BinaryNode>(at, rule->fn, std::move(l), std::move(r));
        }
        break;
    }
    n->type = rule->result;
    return finish(std::move(n), depth);
}

NodeP Compiler::makeUnary(Tok op, NodeP o, const Token &at)
{
    std::optional<ST> t = unaryRule(op, o->type);
    if (!t)
        errorAt(at.line, at.column, QStringLiteral("Operator not applicable to this operand type"));
    if (op == Tok::Plus)
        return o;
    int depth = o->depth;
    auto n = mk<UnaryNode>(at, op == Tok::Minus ? opNeg : opNot, std::move(o));
    n->type = *t;
    return finish(std::move(n), depth);
}

NodeP Compiler::compileExpression()
{
    while (m_tok.kind == Tok::EndOfLine) // BasicScript: lines around the expression
        next();
    if (m_tok.kind == Tok::Eof)
        error(QStringLiteral("Expression expected"));
    NodeP n = expression();
    while (m_tok.kind == Tok::EndOfLine)
        next();
    if (m_tok.kind != Tok::Eof)
        error(QStringLiteral("Operator or semicolon missing"));
    if (n->type == ST::Void)
        errorAt(n->line, n->column, QStringLiteral("Expression expected"));
    return n;
}

NodeP Compiler::expression()
{
    if (m_syntax == Syntax::BasicScript)
        return bExpression(0);
    if (m_syntax != Syntax::PascalScript)
        return cExpression(0);
    NestGuard g(*this);
    NodeP l = simpleExpression();
    for (;;) {
        Tok k = m_tok.kind;
        Token at = m_tok;
        if (k == Tok::Eq || k == Tok::Ne || k == Tok::Lt || k == Tok::Gt || k == Tok::Le || k == Tok::Ge) {
            next();
            NodeP r = simpleExpression();
            l = makeBinary(k, std::move(l), std::move(r), at);
        } else if (k == Tok::KwIn) {
            next();
            l = membership(std::move(l), at, [this] { return simpleExpression(); });
        } else {
            return l;
        }
    }
}

// x in [a, b..c], or x in S with S a set value; after "in".
NodeP Compiler::membership(NodeP value, const Token &at, const std::function<NodeP()> &operand)
{
    if (m_tok.kind == Tok::LBracket)
        return setMembership(std::move(value), at);
    NodeP r = operand();
    if (r->type != ST::Set && r->type != ST::Variant && r->type != ST::Integer)
        errorAt(r->line, r->column, QStringLiteral("Set type required"));
    auto n = mk<SetInNode>(at);
    int d = std::max(value->depth, r->depth);
    n->value = std::move(value);
    n->set = std::move(r);
    n->type = ST::Boolean;
    return finish(std::move(n), d);
}

NodeP Compiler::setMembership(NodeP value, const Token &at)
{
    expect(Tok::LBracket);
    auto n = mk<InNode>(at);
    int depth = value->depth;
    n->value = std::move(value);
    n->type = ST::Boolean;
    if (m_tok.kind != Tok::RBracket) {
        do {
            InNode::Range r;
            r.lo = expression();
            if (accept(Tok::DotDot))
                r.hi = expression();
            depth = std::max(depth, r.lo->depth);
            n->set.push_back(std::move(r));
        } while (accept(Tok::Comma));
    }
    expect(Tok::RBracket);
    return finish(std::move(n), depth);
}

NodeP Compiler::simpleExpression()
{
    NodeP l = term();
    for (;;) {
        Tok k = m_tok.kind;
        if (k != Tok::Plus && k != Tok::Minus && k != Tok::KwOr && k != Tok::KwXor)
            return l;
        Token at = m_tok;
        next();
        NodeP r = term();
        l = makeBinary(k, std::move(l), std::move(r), at);
    }
}

NodeP Compiler::term()
{
    NodeP l = factor();
    for (;;) {
        Tok k = m_tok.kind;
        if (k != Tok::Star && k != Tok::Slash && k != Tok::KwDiv && k != Tok::KwMod && k != Tok::KwAnd &&
            k != Tok::KwShl && k != Tok::KwShr)
            return l;
        Token at = m_tok;
        next();
        NodeP r = factor();
        l = makeBinary(k, std::move(l), std::move(r), at);
    }
}

NodeP Compiler::factor()
{
    NestGuard g(*this);
    Token at = m_tok;
    if (accept(Tok::KwNot))
        return makeUnary(Tok::KwNot, factor(), at);
    if (accept(Tok::Minus))
        return makeUnary(Tok::Minus, factor(), at);
    if (accept(Tok::Plus))
        return makeUnary(Tok::Plus, factor(), at);
    return postfix(primary());
}

NodeP Compiler::primary()
{
    Token at = m_tok;
    switch (m_tok.kind) {
    case Tok::Int: next(); return mk<ConstNode>(at, Value(at.intValue), ST::Integer);
    case Tok::Float: next(); return mk<ConstNode>(at, Value(at.floatValue), ST::Float);
    case Tok::QuotedName:
        // Pascal quotes only field names so; the C-like languages quote strings either way.
        if (m_syntax == Syntax::PascalScript)
            error(QStringLiteral("Expression expected"));
        [[fallthrough]];
    case Tok::String: next(); return mk<ConstNode>(at, Value(at.text), ST::String);
    case Tok::KwTrue: next(); return mk<ConstNode>(at, Value(true), ST::Boolean);
    case Tok::KwFalse: next(); return mk<ConstNode>(at, Value(false), ST::Boolean);
    case Tok::KwNil: next(); return mk<ConstNode>(at, Value(static_cast<QObject *>(nullptr)), ST::Object);
    case Tok::LParen: {
        next();
        NodeP n = expression();
        expect(Tok::RParen);
        return n;
    }
    case Tok::Lt: return angleReference();
    case Tok::Ident: return identifier();
    case Tok::Dot:
        // BasicScript's .Text inside With: the member of the With's object, which postfix reads.
        if (m_syntax == Syntax::BasicScript && !m_basicWith.empty())
            return bRef(m_basicWith.back(), at.pos());
        error(QStringLiteral("Expression expected"));
    case Tok::LBracket: {
        next();
        if (m_syntax == Syntax::JScript)
            return jsArrayLiteral(at);
        // A set, [a, b..c]; where an array is expected it is an array constructor instead.
        auto n = mk<SetLiteralNode>(at);
        if (m_tok.kind != Tok::RBracket) {
            do {
                SetLiteralNode::Range r;
                r.lo = setMember();
                if (accept(Tok::DotDot))
                    r.hi = setMember();
                n->items.push_back(std::move(r));
            } while (accept(Tok::Comma));
        }
        expect(Tok::RBracket);
        return finishSet(std::move(n));
    }
    case Tok::KwBegin:
        if (m_syntax == Syntax::JScript)
            return jsObjectLiteral(at);
        error(QStringLiteral("Expression expected"));
    case Tok::KwFunction:
        if (m_syntax == Syntax::JScript)
            return jsFunctionValue(at);
        error(QStringLiteral("Expression expected"));
    case Tok::Eof: error(QStringLiteral("Unexpected end of file"));
    default: error(QStringLiteral("Expression expected"));
    }
}

NodeP Compiler::setMember()
{
    NodeP e = expression();
    checkOrdinal(*e);
    return e;
}

void Compiler::checkOrdinal(const Node &e) const
{
    if (e.type != ST::Integer && e.type != ST::String && e.type != ST::Boolean && e.type != ST::Variant)
        errorAt(e.line, e.column, QStringLiteral("Ordinal type required"));
}

// A set literal of checked members; one made of constants gets its value now.
NodeP Compiler::finishSet(std::unique_ptr<SetLiteralNode> n)
{
    n->type = ST::Set;
    bool allConst = true;
    int depth = 0;
    for (const SetLiteralNode::Range &r : n->items) {
        for (Node *e : {r.lo.get(), r.hi.get()}) {
            if (!e)
                continue;
            allConst = allConst && e->isConst();
            depth = std::max(depth, e->depth);
        }
    }
    n->depth = depth + 1;
    if (allConst) {
        // Kept with its members so that an array constructor can still be made of it.
        Ctx c = m_ps->context();
        try {
            n->cached = n->eval(c);
            n->isConstant = true;
        } catch (const mzsf::Exception &e) {
            errorAt(n->line, n->column, e.message());
        }
    }
    return n;
}

NodeP Compiler::angleReference()
{
    Token at = m_tok;
    QString inner = m_lex.scanAngleRef(m_tok.end, m_tok.line, m_tok.column);
    m_tok.end = m_tok.offset + inner.size() + 2;
    next();
    static const QRegularExpression fieldRe(QStringLiteral("^\\s*([^.\"]+?)\\s*\\.\\s*\"([^\"]*)\"\\s*$"));
    auto m = fieldRe.match(inner);
    if (m.hasMatch()) {
        QString alias = m.captured(1), field = m.captured(2);
        auto ref = m_ps->host->resolveField(alias, field);
        if (!ref)
            errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(alias));
        auto n = mk<FieldNode>(at, *ref);
        return n;
    }
    QString name = inner.trimmed();
    if (name.isEmpty())
        errorAt(at.line, at.column, QStringLiteral("Identifier expected"));
    if (auto sys = systemValueNamed(name.toLower()))
        return makeSystemValue(at.pos(), *sys);
    if (auto h = m_ps->host->findVariable(name))
        return mk<HostVariableNode>(at, *h);
    errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
}

bool Compiler::argumentsFollow()
{
    if (m_bareCall && m_tok.kind == Tok::LParen) {
        // Foo (a + b) * 2, c: the parentheses open the first bare argument, unless the
        // statement ends after them.
        Saved s = save();
        int depth = 0;
        do {
            depth += m_tok.kind == Tok::LParen ? 1 : m_tok.kind == Tok::RParen ? -1 : 0;
            next();
        } while (depth > 0 && m_tok.kind != Tok::EndOfLine && m_tok.kind != Tok::Eof);
        const bool whole = depth == 0 && (m_tok.kind == Tok::EndOfLine || m_tok.kind == Tok::Colon ||
                                          m_tok.kind == Tok::Eof || m_tok.kind == Tok::KwElse);
        restore(s);
        if (!whole) {
            m_bareCall = false;
            m_bareList = true;
            return true;
        }
    }
    if (accept(Tok::LParen)) {
        m_bareCall = false;
        return true;
    }
    if (!m_bareCall)
        return false;
    switch (m_tok.kind) {
    case Tok::Dot: // " .Member" inside With; ".Member" right after the name goes on with it
        if (m_basicWith.empty() || m_tok.offset == m_prevEnd)
            return false;
        [[fallthrough]];
    case Tok::Int:
    case Tok::Float:
    case Tok::String:
    case Tok::QuotedName:
    case Tok::Ident:
    case Tok::KwTrue:
    case Tok::KwFalse:
    case Tok::KwNil:
    case Tok::KwNot:
    case Tok::Minus:
    case Tok::Lt:
        m_bareCall = false;
        m_bareList = true;
        return true;
    default: return false;
    }
}

std::vector<NodeP> Compiler::argumentList(const Intrinsic *routine)
{
    std::vector<NodeP> args;
    if (std::exchange(m_bareList, false)) {
        // Up to the end of the statement: Foo 1, "a".
        do {
            args.push_back(argument(routine, args.size()));
            if (args.back()->type == ST::Void)
                errorAt(args.back()->line, args.back()->column, QStringLiteral("Expression expected"));
        } while (accept(Tok::Comma));
        return args;
    }
    if (m_tok.kind != Tok::RParen) {
        do {
            args.push_back(argument(routine, args.size()));
            if (args.back()->type == ST::Void)
                errorAt(args.back()->line, args.back()->column, QStringLiteral("Expression expected"));
        } while (accept(Tok::Comma));
    }
    expect(Tok::RParen);
    return args;
}

NodeP Compiler::argument(const Intrinsic *routine, size_t index)
{
    Token at = m_tok;
    if (routine && routine->args == Intrinsic::Args::TypeOrValue && index == 0 && m_tok.kind == Tok::Ident) {
        // Low(TKind), High(TDigits): bounds of a type.
        Saved s = save();
        QString name = m_tok.text;
        next();
        if (m_tok.kind == Tok::RParen) {
            Found f = lookup(name.toLower());
            if (f.sym && f.sym->kind == Symbol::Type) {
                auto n = mk<TypeNameNode>(at);
                n->type = f.sym->type;
                n->desc = f.sym->desc;
                return n;
            }
        }
        restore(s);
    }
    if (routine && routine->args == Intrinsic::Args::OpenArray && int(index) == routine->maxArgs - 1 &&
        accept(Tok::LBracket)) {
        auto list = mk<ArrayLiteralNode>(at);
        if (m_tok.kind != Tok::RBracket) {
            do {
                list->items.push_back(expression());
                list->depth = std::max(list->depth, list->items.back()->depth + 1);
            } while (accept(Tok::Comma));
        }
        expect(Tok::RBracket);
        list->type = ST::Array;
        return list;
    }
    return expression();
}

// Fewer arguments than a routine needs are reported at its name, the first one too many at
// that argument.
void Compiler::checkArity(const Token &at, const std::vector<NodeP> &args, int fewest, int most) const
{
    if (int(args.size()) < fewest)
        errorAt(at.line, at.column, QStringLiteral("Not enough actual parameters"));
    if (int(args.size()) > most)
        errorAt(args[size_t(most)]->line, args[size_t(most)]->column, QStringLiteral("Too many actual parameters"));
}

NodeP Compiler::intrinsicCall(const Intrinsic &routine, const Token &at)
{
    std::vector<NodeP> args;
    if (argumentsFollow())
        args = argumentList(&routine);
    checkArity(at, args, routine.minArgs, routine.maxArgs);
    int depth = 0;
    for (const NodeP &a : args)
        depth = std::max(depth, a->depth);
    IntrinsicCall call{routine, at.pos(), std::move(args)};
    NodeP n = routine.build(call);
    n->depth = std::max(n->depth, depth + 1);
    return n;
}

NodeP Compiler::callRoutine(const Routine &r, const Token &at)
{
    std::vector<NodeP> args;
    if (argumentsFollow())
        args = argumentList();
    checkArity(at, args, int(r.params.size()), int(r.params.size()));
    int depth = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const Routine::Param &p = r.params[i];
        if (p.byRef) {
            const Node &a = *args[i];
            if (!a.isVariable())
                errorAt(a.line, a.column, QStringLiteral("Variable required"));
            bool same = p.type == ST::Variant || a.type == p.type;
            if (same && p.desc && p.desc->kind != TypeDesc::Kind::Ordinal && p.desc->kind != TypeDesc::Kind::OpenArray)
                same = a.desc == p.desc;
            if (!same)
                errorAt(a.line, a.column,
                        QStringLiteral("Types of actual and formal var parameters must be identical"));
        } else if (!accepts({p.type, p.desc}, args[i])) {
            errorAt(args[i]->line, args[i]->column, incompatible(p.type, args[i]->type));
        }
        depth = std::max(depth, args[i]->depth);
    }
    m_callsRoutines = true;
    auto n = mk<RoutineCallNode>(at);
    n->routine = &r;
    if (r.level > 1)
        n->hops = (m_routine ? m_routine->level : 0) - (r.level - 1);
    n->desc = r.resultDesc;
    n->args = std::move(args);
    n->type = r.isFunction ? r.result : ST::Void;
    n->depth = depth + 1;
    return n;
}

bool Compiler::accepts(TypeRef t, NodeP &value)
{
    ST src = value->type;
    if (t.st == ST::Array) {
        if (auto *set = dynamic_cast<SetLiteralNode *>(value.get())) {
            if (t.desc && t.desc->kind == TypeDesc::Kind::StaticArray)
                return false;
            auto a = mk<ArrayLiteralNode>(set->pos());
            a->depth = set->depth;
            a->elemSt = t.desc ? t.desc->elemSt : ST::Variant;
            for (auto &r : set->items) {
                if (r.hi || !assignable(a->elemSt, r.lo->type))
                    return false;
                a->items.push_back(std::move(r.lo));
            }
            a->type = ST::Array;
            a->desc = t.desc && t.desc->kind == TypeDesc::Kind::DynArray ? t.desc : nullptr;
            value = std::move(a);
            return true;
        }
        if (src == ST::Variant)
            return true;
        if (src != ST::Array)
            return false;
        const TypeDesc *d = value->desc;
        if (!t.desc || !d || t.desc == d)
            return true;
        if (t.desc->kind == TypeDesc::Kind::OpenArray)
            return t.desc->elemSt == ST::Variant || t.desc->elemSt == d->elemSt;
        return t.desc->kind == d->kind && t.desc->elemSt == d->elemSt && t.desc->elem == d->elem &&
               (t.desc->kind != TypeDesc::Kind::StaticArray || (t.desc->low == d->low && t.desc->high == d->high));
    }
    if (t.st == ST::Record)
        return src == ST::Variant || (src == ST::Record && (!t.desc || !value->desc || t.desc == value->desc));
    return assignable(t.st, src);
}

NodeP Compiler::aggregate(AggregateKind kind, const Token &at)
{
    expect(Tok::LParen);
    Expression expr;
    if (kind != AggregateKind::Count) {
        // The argument is evaluated by the host per row, outside any routine.
        qsizetype start = m_tok.offset;
        Routine *savedRoutine = m_routine;
        QHash<QString, Symbol> savedLocals;
        std::swap(savedLocals, m_locals);
        m_routine = nullptr;
        bool savedCalls = m_callsRoutines;
        m_callsRoutines = false;
        NodeP arg = expression();
        bool argCalls = m_callsRoutines;
        m_callsRoutines = savedCalls || argCalls;
        m_routine = savedRoutine;
        std::swap(savedLocals, m_locals);
        auto st = std::make_shared<ExprState>();
        st->prog = m_ps;
        st->root = std::move(arg);
        st->text = m_text.mid(start, m_prevEnd - start);
        st->callsRoutines = argCalls;
        expr = Access::makeExpression(std::move(st));
        if (m_tok.kind != Tok::RParen)
            expect(Tok::Comma);
    }
    QString band;
    if (m_tok.kind == Tok::Ident) {
        band = m_tok.text;
        next();
    } else if (m_tok.kind == Tok::String || m_tok.kind == Tok::QuotedName) {
        band = m_tok.text;
        next();
    } else if (kind == AggregateKind::Count && m_tok.kind != Tok::RParen) {
        error(QStringLiteral("Identifier expected"));
    }
    int flags = 0;
    if (!band.isEmpty() && accept(Tok::Comma)) {
        Value f;
        constantExpression(f);
        try {
            flags = int(f.toInt());
        } catch (const mzsf::Exception &e) {
            error(e.message());
        }
    }
    expect(Tok::RParen);
    int handle;
    try {
        handle = m_ps->host->registerAggregate(kind, expr, band, flags);
    } catch (const mzsf::Exception &e) {
        errorAt(at.line, at.column, e.message());
    }
    return mk<AggregateNode>(at, handle);
}

NodeP Compiler::identifier()
{
    Token at = m_tok;
    QString name = m_tok.text;
    QString key = name.toLower();
    next();

    // Alias."Field"
    if (m_tok.kind == Tok::Dot) {
        Saved s = save();
        next();
        if (m_tok.kind == Tok::QuotedName) {
            QString field = m_tok.text;
            next();
            auto ref = m_ps->host->resolveField(name, field);
            if (!ref)
                errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
            return mk<FieldNode>(at, *ref);
        }
        restore(s);
    }

    if (!m_with.empty() && m_syntax != Syntax::BasicScript)
        if (NodeP member = withMember(name, at))
            return member;

    // BasicScript's own names of built-in routines: Len, UBound, MsgBox ...
    const QString builtin = m_syntax == Syntax::BasicScript ? basicBuiltinName(key) : key;
    if (m_tok.kind == Tok::LParen)
        if (const Intrinsic *r = findReservedIntrinsic(builtin))
            return intrinsicCall(*r, at);

    if (Found f = lookup(key); f.sym)
        return scriptName(f, at);

    if (m_syntax == Syntax::BasicScript && key == QLatin1String("array") && m_tok.kind == Tok::LParen)
        return bArrayLiteral(at);

    if (m_tok.kind == Tok::LParen) {
        if (auto t = typeByName(name); t && t->st != ST::Exception)
            return conversion(*t, at);
        static const QHash<QString, AggregateKind> aggs = {
            {QStringLiteral("sum"), AggregateKind::Sum}, {QStringLiteral("count"), AggregateKind::Count},
            {QStringLiteral("avg"), AggregateKind::Avg}, {QStringLiteral("min"), AggregateKind::Min},
            {QStringLiteral("max"), AggregateKind::Max},
        };
        if (auto it = aggs.constFind(key); it != aggs.constEnd())
            return aggregate(*it, at);
    }

    if (m_tok.kind == Tok::Dot && isIntrinsicClass(key)) {
        // TStringList.Create, Exception.CreateFmt
        next();
        Token mat = m_tok;
        QString method = identifierText();
        const Intrinsic *r = findIntrinsic(key + QLatin1Char('.') + method.toLower());
        if (!r)
            errorAt(mat.line, mat.column, QStringLiteral("Undeclared identifier: '%1'").arg(method));
        return intrinsicCall(*r, at);
    }
    if (m_syntax == Syntax::BasicScript)
        if (const Intrinsic *r = findBasicIntrinsic(builtin))
            return intrinsicCall(*r, at);
    if (const Intrinsic *r = findIntrinsic(builtin);
        r && (r->reach != Intrinsic::Reach::WithParens || m_tok.kind == Tok::LParen))
        return intrinsicCall(*r, at);

    Host &host = *m_ps->host;
    std::optional<Value> v = builtinConstant(key);
    if (!v)
        v = host.constant(name);
    if (v) {
        ST t = ST::Variant;
        switch (v->type()) {
        case Value::Type::Int: t = ST::Integer; break;
        case Value::Type::Double: t = ST::Float; break;
        case Value::Type::String: t = ST::String; break;
        case Value::Type::Bool: t = ST::Boolean; break;
        case Value::Type::Currency: t = ST::Currency; break;
        case Value::Type::DateTime: t = ST::DateTime; break;
        case Value::Type::Object: t = ST::Object; break;
        default: break;
        }
        return mk<ConstNode>(at, *v, t);
    }
    if (QObject *o = host.findObject(name))
        return mk<ConstNode>(at, Value(o), ST::Object);
    if (auto h = host.findVariable(name))
        return mk<HostVariableNode>(at, *h);
    errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
}

// A name the script declared: a variable, constant, routine or type.
NodeP Compiler::scriptName(const Found &f, const Token &at)
{
    const Symbol *sym = f.sym;
    NodeP n;
    switch (sym->kind) {
    case Symbol::Local:
    case Symbol::RefParam:
        if (f.hops > 0)
            n = mk<OuterVarNode>(at, f.hops, sym->index, sym->kind == Symbol::RefParam, sym->type);
        else if (sym->kind == Symbol::Local)
            n = mk<LocalVarNode>(at, sym->index, sym->type);
        else
            n = mk<RefParamNode>(at, sym->index, sym->type);
        break;
    case Symbol::Global: n = mk<GlobalVarNode>(at, sym->index, sym->type); break;
    case Symbol::Const: n = mk<ConstNode>(at, sym->constValue, sym->type); break;
    case Symbol::Func:
        // Inside a function, its own name on the left of ":=" is the result; in BasicScript
        // wherever no argument list follows it.
        if (m_routine == sym->routine && m_routine->isFunction &&
            (m_tok.kind == Tok::Assign || (m_syntax == Syntax::BasicScript && m_tok.kind != Tok::LParen))) {
            return mk<LocalVarNode>(at, 0, m_routine->result);
        }
        return callRoutine(*sym->routine, at);
    case Symbol::Type: return conversion({sym->type, sym->desc}, at);
    }
    n->desc = sym->desc;
    return n;
}

// A type name used as a conversion: TKind(1), Integer(x). Arrays, records and sets keep
// their value and take the named type.
NodeP Compiler::conversion(TypeRef t, const Token &at)
{
    expect(Tok::LParen);
    NodeP o = expression();
    expect(Tok::RParen);
    if (t.st == ST::Array || t.st == ST::Record || t.st == ST::Set) {
        if (o->type != t.st && o->type != ST::Variant)
            errorAt(o->line, o->column, incompatible(t.st, o->type));
        o->desc = t.desc;
        return o;
    }
    int d = o->depth;
    NodeP cast = finish(mk<CastNode>(at, t.st, std::move(o)), d);
    cast->desc = t.desc;
    return cast;
}

NodeP Compiler::postfix(NodeP n)
{
    for (;;) {
        Token at = m_tok;
        // BasicScript: a(i) of an array, or of a variable holding an array, a list or a text.
        const bool basicIndex =
            m_syntax == Syntax::BasicScript && m_tok.kind == Tok::LParen &&
            (n->type == ST::Array || ((n->type == ST::Variant || n->type == ST::Object) && n->isVariable()));
        if (m_tok.kind == Tok::Dot) {
            next();
            Token nat = m_tok;
            QString name = identifierText();
            if (n->type == ST::Exception) {
                QString k = name.toLower();
                if (k == QLatin1String("message")) {
                    int d = n->depth;
                    n = finish(mk<CastNode>(nat, ST::String, std::move(n)), d);
                    continue;
                }
                if (k == QLatin1String("classname")) {
                    n = mk<ConstNode>(nat, Value(QStringLiteral("Exception")), ST::String);
                    continue;
                }
                errorAt(nat.line, nat.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
            }
            if (n->type == ST::Record && n->desc) {
                int f = n->desc->fieldIndex(name);
                if (f < 0)
                    errorAt(nat.line, nat.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
                const TypeDesc::Field &fd = n->desc->fields[size_t(f)];
                auto rf = mk<RecordFieldNode>(nat);
                int d = n->depth;
                rf->record = std::move(n);
                rf->index = f;
                rf->type = fd.st;
                n = finish(std::move(rf), d);
                n->desc = fd.desc;
                continue;
            }
            if (m_syntax == Syntax::JScript && name == QLatin1String("length") &&
                (n->type == ST::Array || n->type == ST::String || n->type == ST::Variant)) {
                auto len = mk<ArrayBoundNode>(nat);
                int d = n->depth;
                len->which = ArrayBoundNode::Length;
                len->property = true;
                len->operand = std::move(n);
                len->type = ST::Integer;
                n = finish(std::move(len), d);
                continue;
            }
            if (n->type != ST::Object && n->type != ST::Variant)
                errorAt(at.line, at.column, QStringLiteral("Record, object or class type required"));
            int d = n->depth;
            if (argumentsFollow()) {
                auto m = mk<MethodCallNode>(nat);
                m->object = std::move(n);
                m->name = name.toUtf8();
                m->args = argumentList();
                for (const NodeP &a : m->args)
                    d = std::max(d, a->depth);
                n = finish(std::move(m), d);
            } else {
                auto p = mk<PropertyNode>(nat);
                p->object = std::move(n);
                p->name = name.toUtf8();
                n = finish(std::move(p), d);
            }
        } else if ((m_tok.kind == Tok::LBracket || basicIndex) && n->type == ST::Array) {
            // a[i, j] is a[i][j]; in BasicScript a(i, j).
            const Tok close = m_tok.kind == Tok::LParen ? Tok::RParen : Tok::RBracket;
            next();
            do {
                Token iat = m_tok;
                if (n->type != ST::Array)
                    errorAt(iat.line, iat.column, QStringLiteral("Array type required"));
                NodeP idx = expression();
                if (idx->type != ST::Integer && idx->type != ST::Variant)
                    errorAt(iat.line, iat.column, incompatible(ST::Integer, idx->type));
                const TypeDesc *ad = n->desc;
                auto e = mk<ElementNode>(at);
                int d = std::max(n->depth, idx->depth);
                e->zeroBased = ad && ad->kind == TypeDesc::Kind::OpenArray;
                e->array = std::move(n);
                e->index = std::move(idx);
                e->type = ad ? ad->elemSt : ST::Variant;
                n = finish(std::move(e), d);
                n->desc = ad ? ad->elem : nullptr;
            } while (accept(Tok::Comma));
            expect(close);
        } else if (m_tok.kind == Tok::LBracket || basicIndex) {
            const Tok close = m_tok.kind == Tok::LParen ? Tok::RParen : Tok::RBracket;
            next();
            NodeP idx = expression();
            expect(close);
            int d = std::max(n->depth, idx->depth);
            if (auto *p = dynamic_cast<PropertyNode *>(n.get())) {
                auto ix = mk<IndexedNode>(at);
                ix->object = std::move(p->object);
                ix->name = p->name;
                ix->index = std::move(idx);
                n = finish(std::move(ix), d);
            } else if (n->type == ST::Object) {
                // The default indexed property: List[i].
                auto ix = mk<IndexedNode>(at);
                ix->object = std::move(n);
                ix->index = std::move(idx);
                n = finish(std::move(ix), d);
            } else if (n->type == ST::Variant && (m_syntax == Syntax::JScript || m_syntax == Syntax::BasicScript)) {
                auto di = mk<DynamicIndexNode>(at);
                di->string = std::move(n);
                di->index = std::move(idx);
                n = finish(std::move(di), d);
            } else if (n->type == ST::String || n->type == ST::Variant) {
                auto si = mk<StringIndexNode>(at);
                si->string = std::move(n);
                si->index = std::move(idx);
                si->type = ST::String;
                n = finish(std::move(si), d);
            } else {
                errorAt(at.line, at.column, QStringLiteral("Array type required"));
            }
        } else {
            return n;
        }
    }
}

// The values of an array literal up to `close`, which ends it: [a, b] and Array(a, b).
NodeP Compiler::arrayItems(const Token &at, Tok close)
{
    auto list = mk<ArrayLiteralNode>(at);
    if (m_tok.kind != close) {
        do {
            NodeP item = expression();
            if (item->type == ST::Void)
                errorAt(item->line, item->column, QStringLiteral("Expression expected"));
            list->depth = std::max(list->depth, item->depth + 1);
            list->items.push_back(std::move(item));
        } while (accept(Tok::Comma));
    }
    expect(close);
    list->type = ST::Array;
    return list;
}

} // namespace mzsf::script::detail
