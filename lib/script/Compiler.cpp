#include "script/Compiler.h"

#include "script/Builtins.h"
#include "script/Intrinsics.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QRegularExpression>

namespace mzsf::script::detail {

namespace {

constexpr int MaxTreeDepth = 1000;

} // namespace

Compiler::NestGuard::NestGuard(Compiler &cc) : c(cc)
{
    if (++c.m_nest > MaxNestingDepth)
        c.error(QStringLiteral("Stack overflow"));
}

Compiler::Compiler(std::shared_ptr<ProgramState> ps, const QString &text, Syntax syntax)
    : m_ps(std::move(ps)), m_text(text),
      m_lex(text, syntax == Syntax::PascalScript ? Lexer::Dialect::Pascal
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

void Compiler::error(const QString &message) const { errorAt(m_tok.line, m_tok.column, message); }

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

// ---- declarations ---------------------------------------------------------------------

void Compiler::compileProgram()
{
    if (m_tok.kind == Tok::Eof)
        return; // an empty text is an empty script
    if (m_syntax == Syntax::BasicScript) {
        bProgram();
        return;
    }
    if (m_syntax != Syntax::PascalScript) {
        cProgram();
        return;
    }
    if (accept(Tok::KwProgram)) {
        identifierText();
        expect(Tok::Semi);
    }
    if (accept(Tok::KwUses)) {
        do {
            identifierText();
        } while (accept(Tok::Comma));
        expect(Tok::Semi);
    }
    declarations(true);
    checkForwards();
    if (m_tok.kind != Tok::KwBegin)
        expected(Tok::KwBegin);
    Token at = m_tok;
    next();
    auto block = mk<BlockStmt>(at);
    statementList(block->body, {Tok::KwEnd});
    expect(Tok::KwEnd);
    if (m_tok.kind != Tok::Dot)
        expected(Tok::Dot);
    for (const StmtP &s : block->body)
        if (!dynamic_cast<EmptyStmt *>(s.get()))
            m_ps->mainHasStatements = true;
    m_ps->main = std::move(block);
}

void Compiler::declarations(bool global)
{
    for (;;) {
        switch (m_tok.kind) {
        case Tok::KwConst: constSection(global); break;
        case Tok::KwVar: varSection(global); break;
        case Tok::KwType: typeSection(global); break;
        case Tok::KwProcedure:
        case Tok::KwFunction: routineDecl(); break;
        default: return;
        }
    }
}

void Compiler::declare(const QString &name, const Symbol &sym, bool global, int line, int column)
{
    QString key = name.toLower();
    auto &scope = global ? m_ps->globalScope : m_locals;
    if (scope.contains(key))
        errorAt(line, column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
    scope.insert(key, sym);
}

int Compiler::newLocalSlot(TypeRef t)
{
    m_routine->slotTypes.push_back(t.st);
    m_routine->slotDescs.push_back(t.desc);
    return m_routine->slotCount++;
}

// The default of a declared variable, built now: what it takes is reserved against the
// budget first, so that declarations cannot build more than it holds before the check.
Value Compiler::declaredDefault(TypeRef t)
{
    if (t.desc) {
        try {
            reserve(m_ps->context(), defaultBytes(t.desc));
        } catch (const FatalScriptError &e) {
            error(e.message());
        }
    }
    const std::int64_t later = t_laterCharges;
    Value v = defaultValue(t.st, t.desc);
    t_laterCharges = later;
    return v;
}

Symbol Compiler::newVariable(TypeRef t, bool global, const Value &init)
{
    // Declared fixed arrays are built now; what they come to counts against the budget.
    if (t_laterCharges != 0) {
        try {
            takeLaterCharges(m_ps->context());
        } catch (const FatalScriptError &e) {
            error(e.message());
        }
    }
    Symbol sym;
    sym.type = t.st;
    sym.desc = t.desc;
    if (global) {
        sym.kind = Symbol::Global;
        sym.index = int(m_ps->globals.size());
        m_ps->globals.push_back(init);
        m_ps->globalTypes.push_back(t.st);
    } else {
        sym.kind = Symbol::Local;
        sym.index = newLocalSlot(t);
    }
    return sym;
}

NodeP Compiler::constantExpression(Value &out)
{
    Token at = m_tok;
    NodeP n = expression();
    if (auto *set = dynamic_cast<SetLiteralNode *>(n.get()); set && set->isConstant) {
        Value v = set->cached;
        n = mk<ConstNode>(at, v, ST::Set);
    }
    if (!n->isConst())
        errorAt(at.line, at.column, QStringLiteral("Constant expression expected"));
    out = static_cast<ConstNode &>(*n).value;
    return n;
}

// The value of a typed constant or initialised variable: a constant expression, or for
// arrays a parenthesised list of them.
Value Compiler::initialValue(TypeRef t)
{
    Token at = m_tok;
    if (t.desc && t.desc->kind == TypeDesc::Kind::StaticArray) {
        expect(Tok::LParen);
        Value v = defaultValue(t.st, t.desc);
        Compound *a = v.mutableCompound();
        for (size_t i = 0; i < a->items.size(); ++i) {
            if (i > 0)
                expect(Tok::Comma);
            a->items[i] = initialValue({t.desc->elemSt, t.desc->elem});
        }
        expect(Tok::RParen);
        return v;
    }
    Value v;
    NodeP n = constantExpression(v);
    if (!accepts(t, n))
        errorAt(at.line, at.column, incompatible(t.st, n->type));
    try {
        return coerce(static_cast<ConstNode &>(*n).value, t.st);
    } catch (const mzsf::Exception &e) {
        errorAt(at.line, at.column, e.message());
    }
}

void Compiler::constSection(bool global)
{
    next();
    do {
        Token at = m_tok;
        QString name = identifierText();
        std::optional<TypeRef> typed;
        if (accept(Tok::Colon))
            typed = parseType();
        expect(Tok::Eq);
        Symbol sym;
        if (typed) {
            // A typed constant is an initialised variable.
            Value v = initialValue(*typed);
            sym = newVariable(*typed, global, v);
            if (!global) {
                auto init = mk<AssignVarStmt>(at);
                init->target = mk<LocalVarNode>(at, sym.index, typed->st);
                init->value = mk<ConstNode>(at, v, typed->st);
                init->targetType = typed->st;
                m_localInits.push_back(std::move(init));
            }
        } else {
            Value v;
            NodeP n = constantExpression(v);
            sym.kind = Symbol::Const;
            sym.type = n->type;
            sym.desc = n->desc;
            sym.constValue = v;
        }
        declare(name, sym, global, at.line, at.column);
        expect(Tok::Semi);
    } while (m_tok.kind == Tok::Ident);
}

void Compiler::varSection(bool global)
{
    next();
    do {
        std::vector<Token> names = identifierList();
        expect(Tok::Colon);
        TypeRef t = parseType();
        std::optional<Value> init;
        if (accept(Tok::Eq)) {
            if (names.size() != 1)
                error(QStringLiteral("';' expected"));
            init = initialValue(t);
        }
        for (const Token &nt : names) {
            Symbol sym = newVariable(t, global, init ? *init : declaredDefault(t));
            if (!global && init) {
                auto s = mk<AssignVarStmt>(nt);
                s->target = mk<LocalVarNode>(nt, sym.index, t.st);
                s->value = mk<ConstNode>(nt, *init, t.st);
                s->targetType = t.st;
                m_localInits.push_back(std::move(s));
            }
            declare(nt.text, sym, global, nt.line, nt.column);
        }
        expect(Tok::Semi);
    } while (m_tok.kind == Tok::Ident);
}

void Compiler::typeSection(bool global)
{
    next();
    do {
        Token at = m_tok;
        QString name = identifierText();
        expect(Tok::Eq);
        TypeRef t = parseType(name);
        Symbol sym;
        sym.kind = Symbol::Type;
        sym.type = t.st;
        sym.desc = t.desc;
        declare(name, sym, global, at.line, at.column);
        expect(Tok::Semi);
    } while (m_tok.kind == Tok::Ident);
}

std::optional<TypeRef> Compiler::typeByName(const QString &name)
{
    static const QHash<QString, ST> types = {
        {QStringLiteral("integer"), ST::Integer}, {QStringLiteral("cardinal"), ST::Integer},
        {QStringLiteral("longint"), ST::Integer}, {QStringLiteral("longword"), ST::Integer},
        {QStringLiteral("int64"), ST::Integer}, {QStringLiteral("byte"), ST::Integer},
        {QStringLiteral("word"), ST::Integer}, {QStringLiteral("smallint"), ST::Integer},
        {QStringLiteral("shortint"), ST::Integer},
        {QStringLiteral("string"), ST::String}, {QStringLiteral("ansistring"), ST::String},
        {QStringLiteral("widestring"), ST::String}, {QStringLiteral("unicodestring"), ST::String},
        {QStringLiteral("shortstring"), ST::String}, {QStringLiteral("char"), ST::String},
        {QStringLiteral("widechar"), ST::String}, {QStringLiteral("ansichar"), ST::String},
        {QStringLiteral("double"), ST::Float}, {QStringLiteral("extended"), ST::Float},
        {QStringLiteral("real"), ST::Float}, {QStringLiteral("single"), ST::Float},
        {QStringLiteral("currency"), ST::Currency}, {QStringLiteral("boolean"), ST::Boolean},
        {QStringLiteral("tdatetime"), ST::DateTime}, {QStringLiteral("tdate"), ST::DateTime},
        {QStringLiteral("ttime"), ST::DateTime}, {QStringLiteral("variant"), ST::Variant},
        {QStringLiteral("olevariant"), ST::Variant},
    };
    if (auto found = lookup(name.toLower()); found.sym && found.sym->kind == Symbol::Type)
        return TypeRef{found.sym->type, found.sym->desc};
    auto it = types.constFind(name.toLower());
    if (it != types.constEnd())
        return TypeRef{*it, nullptr};
    if (name.compare(QLatin1String("exception"), Qt::CaseInsensitive) == 0)
        return TypeRef{ST::Exception, nullptr};
    for (const char *local : {"tstringlist", "tstrings", "tlist"})
        if (name.compare(QLatin1String(local), Qt::CaseInsensitive) == 0)
            return TypeRef{ST::Object, nullptr};
    if (m_ps->host->isObjectType(name))
        return TypeRef{ST::Object, nullptr};
    return std::nullopt;
}

TypeDesc *Compiler::newType(TypeDesc::Kind kind, ST st, const QString &name)
{
    auto d = std::make_unique<TypeDesc>();
    d->kind = kind;
    d->st = st;
    d->name = name;
    TypeDesc *p = d.get();
    m_ps->types.push_back(std::move(d));
    return p;
}

// The bounds of a subrange "lo..hi" of constants (integers or characters).
std::pair<std::int64_t, std::int64_t> Compiler::subrange()
{
    Token at = m_tok;
    Value lo, hi;
    constantExpression(lo);
    expect(Tok::DotDot);
    constantExpression(hi);
    try {
        std::int64_t a = ordinalOf(lo), b = ordinalOf(hi);
        if (a > b)
            errorAt(at.line, at.column, QStringLiteral("Low bound exceeds high bound"));
        return {a, b};
    } catch (const ScriptError &e) {
        if (e.line() != 0)
            throw;
        errorAt(at.line, at.column, e.message());
    }
}

TypeRef Compiler::parseType(const QString &declaredName)
{
    Token at = m_tok;
    if (accept(Tok::KwArray)) {
        if (accept(Tok::LBracket)) {
            // array[a..b, c..d] of T is an array of arrays.
            std::vector<std::pair<std::int64_t, std::int64_t>> dims;
            do {
                Token dat = m_tok;
                if (m_tok.kind == Tok::Ident) {
                    // array[TEnum] of T
                    Saved s = save();
                    QString n = identifierText();
                    auto t = typeByName(n);
                    if (t && t->desc && t->desc->kind == TypeDesc::Kind::Ordinal && m_tok.kind != Tok::DotDot) {
                        dims.emplace_back(t->desc->low, t->desc->high);
                        continue;
                    }
                    restore(s);
                }
                dims.push_back(subrange());
                if (dims.back().second - dims.back().first >= MaxArrayLength)
                    errorAt(dat.line, dat.column, QStringLiteral("Data type too large"));
            } while (accept(Tok::Comma));
            expect(Tok::RBracket);
            expect(Tok::KwOf);
            TypeRef elem = parseType();
            std::int64_t total = 1;
            for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
                total *= it->second - it->first + 1;
                if (total > MaxArrayLength)
                    errorAt(at.line, at.column, QStringLiteral("Data type too large"));
                TypeDesc *d = newType(TypeDesc::Kind::StaticArray, ST::Array, declaredName);
                d->low = it->first;
                d->high = it->second;
                d->hasBounds = true;
                d->elemSt = elem.st;
                d->elem = elem.desc;
                elem = {ST::Array, d};
            }
            return elem;
        }
        expect(Tok::KwOf);
        TypeDesc *d = newType(TypeDesc::Kind::DynArray, ST::Array, declaredName);
        if (m_tok.kind == Tok::KwConst) { // array of const
            next();
        } else {
            TypeRef elem = parseType();
            d->elemSt = elem.st;
            d->elem = elem.desc;
        }
        return {ST::Array, d};
    }
    if (m_tok.kind == Tok::Ident && m_tok.text.compare(QLatin1String("record"), Qt::CaseInsensitive) == 0) {
        next();
        TypeDesc *d = newType(TypeDesc::Kind::Record, ST::Record, declaredName);
        while (!(m_tok.kind == Tok::KwEnd)) {
            std::vector<Token> names = identifierList();
            expect(Tok::Colon);
            TypeRef ft = parseType();
            for (const Token &nt : names) {
                if (d->fieldIndex(nt.text) >= 0)
                    errorAt(nt.line, nt.column, QStringLiteral("Identifier redeclared: '%1'").arg(nt.text));
                d->fields.push_back({nt.text, ft.st, ft.desc});
            }
            if (!accept(Tok::Semi))
                break;
        }
        expect(Tok::KwEnd);
        return {ST::Record, d};
    }
    if (m_tok.kind == Tok::Ident && m_tok.text.compare(QLatin1String("set"), Qt::CaseInsensitive) == 0) {
        Saved s = save();
        next();
        if (accept(Tok::KwOf)) {
            TypeRef base = parseType();
            if (base.st != ST::Integer && base.st != ST::String && base.st != ST::Boolean)
                errorAt(at.line, at.column, QStringLiteral("Ordinal type required"));
            TypeDesc *d = newType(TypeDesc::Kind::Set, ST::Set, declaredName);
            d->elemSt = base.st;
            d->elem = base.desc;
            return {ST::Set, d};
        }
        restore(s);
    }
    if (accept(Tok::LParen))
        return enumeration(declaredName, Tok::RParen);
    if (m_tok.kind != Tok::Ident || (m_tok.kind == Tok::Ident && !typeByName(m_tok.text))) {
        if (m_tok.kind == Tok::Int || m_tok.kind == Tok::String || m_tok.kind == Tok::Minus || m_tok.kind == Tok::Ident) {
            // A subrange: 1..12, 'a'..'z'.
            Saved s = save();
            Value lo;
            bool isRange = false;
            try {
                constantExpression(lo);
                isRange = m_tok.kind == Tok::DotDot;
            } catch (const ScriptError &) {
            }
            restore(s);
            if (isRange) {
                auto [a, b] = subrange();
                TypeDesc *d = newType(TypeDesc::Kind::Ordinal, lo.isString() ? ST::String : ST::Integer, declaredName);
                d->hasBounds = true;
                d->low = a;
                d->high = b;
                return {d->st, d};
            }
        }
    }
    QString name = identifierText();
    auto t = typeByName(name);
    if (!t)
        errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
    return *t;
}

// ---- routines, shared by the front ends ----------------------------------------------

std::unique_ptr<Routine> Compiler::newRoutine(const QString &name, bool isFunction, const Token &at) const
{
    auto r = std::make_unique<Routine>();
    r->name = name;
    r->isFunction = isFunction;
    r->line = at.line;
    r->column = at.column;
    r->level = m_routine ? m_routine->level + 1 : 1;
    if (isFunction) {
        r->slotCount = 1; // Result, typed once the result type is known
        r->slotTypes.push_back(ST::Variant);
        r->slotDescs.push_back(nullptr);
    }
    return r;
}

namespace {

Symbol paramSymbol(const Routine::Param &p)
{
    Symbol sym;
    sym.kind = p.byRef ? Symbol::RefParam : Symbol::Local;
    sym.index = p.index;
    sym.type = p.type;
    sym.desc = p.desc;
    return sym;
}

} // namespace

void Compiler::addParam(Routine &r, QHash<QString, Symbol> &params, const Token &nt, TypeRef t, bool byRef)
{
    Routine::Param p;
    p.name = nt.text;
    p.type = t.st;
    p.desc = t.desc;
    p.byRef = byRef;
    if (byRef) {
        p.index = r.refCount++;
    } else {
        p.index = r.slotCount++;
        r.slotTypes.push_back(t.st);
        r.slotDescs.push_back(t.desc);
    }
    QString key = nt.text.toLower();
    if (params.contains(key))
        errorAt(nt.line, nt.column, QStringLiteral("Identifier redeclared: '%1'").arg(nt.text));
    params.insert(key, paramSymbol(p));
    r.params.push_back(p);
}

Routine *Compiler::declareRoutine(std::unique_ptr<Routine> r, TypeRef result)
{
    if (r->isFunction) {
        r->result = result.st;
        r->resultDesc = result.desc;
        r->slotTypes[0] = result.st;
        r->slotDescs[0] = result.desc;
    }
    Routine *rp = r.get();
    Symbol sym;
    sym.kind = Symbol::Func;
    sym.routine = rp;
    sym.type = rp->result;
    sym.desc = rp->resultDesc;
    (m_routine ? m_locals : m_ps->globalScope).insert(rp->name.toLower(), sym);
    m_ps->routines.push_back(std::move(r));
    return rp;
}

void Compiler::enterRoutine(Routine *r, QHash<QString, Symbol> params)
{
    if (r->isFunction) {
        Symbol res;
        res.kind = Symbol::Local;
        res.index = 0;
        res.type = r->result;
        res.desc = r->resultDesc;
        params.insert(QStringLiteral("result"), res);
    }
    // The enclosing routine's scope stays reachable from the nested one's body.
    if (m_routine)
        m_outer.push_back({m_routine, std::move(m_locals), std::move(m_localInits)});
    m_routine = r;
    m_locals = std::move(params);
    m_localInits.clear();
}

void Compiler::leaveRoutine(StmtP body)
{
    if (!m_localInits.empty()) {
        auto block = std::make_unique<BlockStmt>(body->pos());
        for (StmtP &s : m_localInits)
            block->body.push_back(std::move(s));
        block->body.push_back(std::move(body));
        body = std::move(block);
        m_localInits.clear();
    }
    m_routine->body = std::move(body);
    if (!m_outer.empty()) {
        Scope &outer = m_outer.back();
        m_routine = outer.routine;
        m_locals = std::move(outer.locals);
        m_localInits = std::move(outer.inits);
        m_outer.pop_back();
    } else {
        m_routine = nullptr;
        m_locals.clear();
    }
}

// The names of an enumeration, after its opening bracket: constants 0, 1, 2, ... of the type.
TypeRef Compiler::enumeration(const QString &declaredName, Tok closer)
{
    TypeDesc *d = newType(TypeDesc::Kind::Ordinal, ST::Integer, declaredName);
    d->hasBounds = true;
    d->low = 0;
    std::int64_t n = 0;
    do {
        Token nt = m_tok;
        QString name = identifierText();
        Symbol sym;
        sym.kind = Symbol::Const;
        sym.type = ST::Integer;
        sym.desc = d;
        sym.constValue = Value(n++);
        declare(name, sym, m_routine == nullptr, nt.line, nt.column);
    } while (accept(Tok::Comma));
    expect(closer);
    d->high = n - 1;
    return {ST::Integer, d};
}

// A routine declared ahead of its definition (forward, or a hoisted JScript function) must
// be defined in the same scope.
void Compiler::checkForwards() const
{
    const auto &scope = m_routine ? m_locals : m_ps->globalScope;
    for (const auto &r : m_ps->routines)
        if (!r->body && scope.value(r->name.toLower()).routine == r.get())
            errorAt(r->line, r->column, QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(r->name));
}

void Compiler::routineDecl()
{
    bool isFunc = m_tok.kind == Tok::KwFunction;
    next();
    Token at = m_tok;
    QString name = identifierText();
    QString key = name.toLower();
    auto &scope = m_routine ? m_locals : m_ps->globalScope;
    Routine *r = nullptr;
    auto existing = scope.constFind(key);
    bool forwardDone = false;
    if (existing != scope.constEnd()) {
        if (existing->kind == Symbol::Func && !existing->routine->body && existing->routine->isFunction == isFunc) {
            r = existing->routine;
            forwardDone = true;
        } else {
            errorAt(at.line, at.column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
        }
    }
    // A definition after "forward" may repeat or omit the parameter list; it is parsed again
    // into a fresh routine shape and must match.
    std::unique_ptr<Routine> fresh = newRoutine(name, isFunc, at);
    QHash<QString, Symbol> params;
    bool hasParams = false;
    if (accept(Tok::LParen)) {
        hasParams = true;
        if (m_tok.kind != Tok::RParen) {
            for (;;) {
                bool byRef = false;
                if (accept(Tok::KwVar))
                    byRef = true;
                else if (accept(Tok::KwConst))
                    byRef = false;
                else if (m_tok.kind == Tok::Ident && m_tok.text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0) {
                    Saved s = save();
                    next();
                    if (m_tok.kind == Tok::Ident)
                        byRef = true;
                    else
                        restore(s);
                }
                std::vector<Token> names = identifierList();
                TypeRef t;
                if (accept(Tok::Colon)) {
                    Token tat = m_tok;
                    t = parseType();
                    // "array of T" in a parameter list is an open array: any array of T.
                    if (t.desc && t.desc->kind == TypeDesc::Kind::DynArray && tat.kind == Tok::KwArray)
                        t = openArrayOf(t.desc);
                }
                for (const Token &nt : names)
                    addParam(*fresh, params, nt, t, byRef);
                if (accept(Tok::Semi))
                    continue;
                break;
            }
        }
        expect(Tok::RParen);
    }
    TypeRef result;
    if (isFunc) {
        if (m_tok.kind == Tok::Colon) {
            next();
            result = parseType();
        } else if (!forwardDone) {
            expected(Tok::Colon);
        }
    }
    if (forwardDone) {
        bool same = !hasParams || (fresh->params.size() == r->params.size());
        if (same && hasParams)
            for (size_t i = 0; i < r->params.size(); ++i)
                same = same && r->params[i].type == fresh->params[i].type && r->params[i].byRef == fresh->params[i].byRef;
        if (!same)
            errorAt(at.line, at.column, QStringLiteral("Declaration of '%1' differs from previous declaration").arg(name));
        // The body uses the forward declaration's slots and names.
        params.clear();
        for (const Routine::Param &p : r->params)
            params.insert(p.name.toLower(), paramSymbol(p));
    } else {
        r = declareRoutine(std::move(fresh), result);
    }
    expect(Tok::Semi);
    if (m_tok.kind == Tok::KwForward) {
        if (forwardDone)
            error(QStringLiteral("Identifier redeclared: '%1'").arg(name));
        next();
        expect(Tok::Semi);
        return;
    }
    enterRoutine(r, std::move(params));
    declarations(false);
    checkForwards();
    if (m_tok.kind != Tok::KwBegin)
        expected(Tok::KwBegin);
    StmtP body = compound();
    leaveRoutine(std::move(body));
    expect(Tok::Semi);
}

TypeRef Compiler::openArrayOf(const TypeDesc *array)
{
    TypeDesc *open = newType(TypeDesc::Kind::OpenArray, ST::Array, QString());
    open->elemSt = array ? array->elemSt : ST::Variant;
    open->elem = array ? array->elem : nullptr;
    return {ST::Array, open};
}

// ---- statements -----------------------------------------------------------------------

void Compiler::statementList(std::vector<StmtP> &out, std::initializer_list<Tok> terminators)
{
    auto isTerm = [&](Tok k) {
        for (Tok t : terminators)
            if (t == k)
                return true;
        return false;
    };
    for (;;) {
        out.push_back(statement());
        if (accept(Tok::Semi))
            continue;
        if (isTerm(m_tok.kind))
            return;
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
        Flow f = m_tok.kind == Tok::KwBreak ? Flow::Break : Flow::Continue;
        next();
        return mk<FlowStmt>(at, f);
    }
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
        s->grow = true;
        return s;
    }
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
        s->targetType = target->type;
        s->target = std::move(target);
        s->value = std::move(value);
        return s;
    }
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
    while (m_tok.kind != Tok::KwElse && m_tok.kind != Tok::KwEnd) {
        CaseStmt::Branch b;
        do {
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
    ++m_handlers;
    if (m_tok.kind == Tok::KwOn) {
        while (accept(Tok::KwOn)) {
            TryExceptStmt::Handler h;
            Token nat = m_tok;
            QString first = identifierText();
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

void Compiler::handlerBody(TryExceptStmt::Handler &h, const QString &varName, const std::function<StmtP()> &body)
{
    if (varName.isEmpty()) {
        h.body = body();
        return;
    }
    // The exception, by that name, within the handler only.
    QString key = varName.toLower();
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
    m_with.push_back(static_cast<ConstNode &>(*obj).value.objectValue());
    StmtP body = statement();
    m_with.pop_back();
    return body;
}

NodeP Compiler::withMember(const QString &name, const Token &at)
{
    QByteArray key = name.toUtf8();
    for (auto it = m_with.rbegin(); it != m_with.rend(); ++it) {
        QObject *o = *it;
        const QMetaObject *mo = o->metaObject();
        bool found = false;
        for (int i = 0; i < mo->propertyCount() && !found; ++i)
            found = qstricmp(mo->property(i).name(), key.constData()) == 0;
        for (int i = 0; i < mo->methodCount() && !found; ++i)
            found = (mo->method(i).methodType() == QMetaMethod::Slot || mo->method(i).methodType() == QMetaMethod::Method) &&
                    qstricmp(mo->method(i).name().constData(), key.constData()) == 0;
        const auto dyn = o->dynamicPropertyNames();
        for (const QByteArray &d : dyn)
            found = found || qstricmp(d.constData(), key.constData()) == 0;
        if (!found)
            continue;
        NodeP self = mk<ConstNode>(at, Value(o), ST::Object);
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
                errorAt(a.line, a.column, QStringLiteral("Types of actual and formal var parameters must be identical"));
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
    if (const Intrinsic *r = findIntrinsic(builtin); r && (r->reach != Intrinsic::Reach::WithParens || m_tok.kind == Tok::LParen))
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
        const bool basicIndex = m_syntax == Syntax::BasicScript && m_tok.kind == Tok::LParen &&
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

} // namespace mzsf::script::detail
