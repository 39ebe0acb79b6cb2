#include "script/Compiler.h"

#include "script/Builtins.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QRegularExpression>

namespace mzsf::script::detail {

namespace {

constexpr int MaxTreeDepth = 1000;

bool isNumeric(ST t) { return t == ST::Integer || t == ST::Float || t == ST::Currency || t == ST::DateTime; }

} // namespace

bool assignable(ST target, ST src)
{
    if (src == ST::Void)
        return false;
    if (target == ST::Array || target == ST::Record || target == ST::Set || src == ST::Array || src == ST::Record)
        return target == src || target == ST::Variant || src == ST::Variant;
    if (src == ST::Set) // flags for report objects
        return target == ST::Integer || target == ST::Variant;
    if (target == ST::Variant || src == ST::Variant || target == src)
        return true;
    if ((target == ST::Float || target == ST::Currency || target == ST::DateTime) && isNumeric(src))
        return true;
    if (target == ST::String && src == ST::Exception)
        return false;
    return false;
}

namespace {

std::optional<SystemValue> systemName(const QString &key)
{
    static const QHash<QString, SystemValue> names = {
        {QStringLiteral("date"), SystemValue::Date},
        {QStringLiteral("time"), SystemValue::Time},
        {QStringLiteral("now"), SystemValue::Now},
        {QStringLiteral("page"), SystemValue::Page},
        {QStringLiteral("page#"), SystemValue::PageHash},
        {QStringLiteral("totalpages"), SystemValue::TotalPages},
        {QStringLiteral("totalpages#"), SystemValue::TotalPagesHash},
        {QStringLiteral("line"), SystemValue::Line},
        {QStringLiteral("line#"), SystemValue::LineHash},
    };
    auto it = names.constFind(key);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

ST systemType(SystemValue v)
{
    return v == SystemValue::Date || v == SystemValue::Time || v == SystemValue::Now ? ST::DateTime : ST::Variant;
}

} // namespace

QString incompatible(ST a, ST b)
{
    return QStringLiteral("Incompatible types: '%1' and '%2'").arg(QLatin1String(stName(a)), QLatin1String(stName(b)));
}

Compiler::NestGuard::NestGuard(Compiler &cc) : c(cc)
{
    if (++c.m_nest > MaxNestingDepth)
        c.error(QStringLiteral("Stack overflow"));
}

Compiler::Compiler(std::shared_ptr<ProgramState> ps, const QString &text, Syntax syntax)
    : m_ps(std::move(ps)), m_text(text), m_lex(text, syntax != Syntax::PascalScript), m_syntax(syntax)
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
    m_lex.reset(m_tok.end, m_tok.line, m_tok.column + int(m_tok.end - m_tok.offset));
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
    if (m_syntax != Syntax::PascalScript) {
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
    for (const auto &r : m_ps->routines)
        if (!r->body)
            errorAt(r->line, r->column,
                    QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(r->name));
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

Symbol Compiler::newVariable(TypeRef t, bool global, const Value &init)
{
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
            Symbol sym = newVariable(t, global, init ? *init : defaultValue(t.st, t.desc));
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
    if (m_tok.kind == Tok::LParen) {
        // An enumeration: its names become constants 0, 1, 2, ... of the type.
        next();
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
        expect(Tok::RParen);
        d->high = n - 1;
        return {ST::Integer, d};
    }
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

void Compiler::routineDecl()
{
    bool isFunc = m_tok.kind == Tok::KwFunction;
    next();
    Token at = m_tok;
    QString name = identifierText();
    QString key = name.toLower();
    const bool nested = m_routine != nullptr;
    auto &scope = nested ? m_locals : m_ps->globalScope;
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
    auto fresh = std::make_unique<Routine>();
    fresh->name = name;
    fresh->isFunction = isFunc;
    fresh->line = at.line;
    fresh->column = at.column;
    fresh->level = nested ? m_routine->level + 1 : 1;
    QHash<QString, Symbol> locals;
    if (isFunc) {
        fresh->slotCount = 1; // Result
        fresh->slotTypes.push_back(ST::Variant);
        fresh->slotDescs.push_back(nullptr);
    }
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
                    if (t.desc && t.desc->kind == TypeDesc::Kind::DynArray && tat.kind == Tok::KwArray) {
                        TypeDesc *open = newType(TypeDesc::Kind::OpenArray, ST::Array, QString());
                        open->elemSt = t.desc->elemSt;
                        open->elem = t.desc->elem;
                        t.desc = open;
                    }
                }
                for (const Token &nt : names) {
                    Routine::Param p;
                    p.name = nt.text;
                    p.type = t.st;
                    p.desc = t.desc;
                    p.byRef = byRef;
                    Symbol sym;
                    sym.type = t.st;
                    sym.desc = t.desc;
                    if (byRef) {
                        p.index = fresh->refCount++;
                        sym.kind = Symbol::RefParam;
                    } else {
                        p.index = fresh->slotCount++;
                        fresh->slotTypes.push_back(t.st);
                        fresh->slotDescs.push_back(t.desc);
                        sym.kind = Symbol::Local;
                    }
                    sym.index = p.index;
                    QString pk = nt.text.toLower();
                    if (locals.contains(pk))
                        errorAt(nt.line, nt.column, QStringLiteral("Identifier redeclared: '%1'").arg(nt.text));
                    locals.insert(pk, sym);
                    fresh->params.push_back(p);
                }
                if (accept(Tok::Semi))
                    continue;
                break;
            }
        }
        expect(Tok::RParen);
    }
    if (isFunc) {
        if (m_tok.kind == Tok::Colon) {
            next();
            TypeRef rt = parseType();
            fresh->result = rt.st;
            fresh->resultDesc = rt.desc;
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
        locals.clear();
        for (const Routine::Param &p : r->params) {
            Symbol sym;
            sym.type = p.type;
            sym.desc = p.desc;
            sym.kind = p.byRef ? Symbol::RefParam : Symbol::Local;
            sym.index = p.index;
            locals.insert(p.name.toLower(), sym);
        }
    } else {
        if (isFunc) {
            fresh->slotTypes[0] = fresh->result;
            fresh->slotDescs[0] = fresh->resultDesc;
        }
        r = fresh.get();
        Symbol sym;
        sym.kind = Symbol::Func;
        sym.routine = r;
        sym.type = r->result;
        sym.desc = r->resultDesc;
        scope.insert(key, sym);
        m_ps->routines.push_back(std::move(fresh));
    }
    expect(Tok::Semi);
    if (m_tok.kind == Tok::KwForward) {
        if (forwardDone)
            error(QStringLiteral("Identifier redeclared: '%1'").arg(name));
        next();
        expect(Tok::Semi);
        return;
    }
    if (isFunc) {
        Symbol res;
        res.kind = Symbol::Local;
        res.index = 0;
        res.type = r->result;
        res.desc = r->resultDesc;
        locals.insert(QStringLiteral("result"), res);
    }
    // The enclosing routine's scope stays reachable from the nested one's body.
    if (nested)
        m_outer.push_back({m_routine, std::move(m_locals), std::move(m_localInits)});
    m_routine = r;
    m_locals = std::move(locals);
    m_localInits.clear();
    declarations(false);
    for (const Symbol &s : std::as_const(m_locals))
        if (s.kind == Symbol::Func && !s.routine->body)
            errorAt(s.routine->line, s.routine->column,
                    QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(s.routine->name));
    if (m_tok.kind != Tok::KwBegin)
        expected(Tok::KwBegin);
    StmtP body = compound();
    if (!m_localInits.empty()) {
        auto block = std::make_unique<BlockStmt>();
        block->line = body->line;
        block->column = body->column;
        for (StmtP &s : m_localInits)
            block->body.push_back(std::move(s));
        block->body.push_back(std::move(body));
        body = std::move(block);
        m_localInits.clear();
    }
    r->body = std::move(body);
    expect(Tok::Semi);
    if (nested) {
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
        return s;
    }
    if (auto *p = dynamic_cast<IndexedNode *>(target.get())) {
        auto s = mk<AssignPropStmt>(at);
        s->object = std::move(p->object);
        s->name = p->name;
        s->index = std::move(p->index);
        s->value = std::move(value);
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
            if (!varName.isEmpty()) {
                h.hasVar = true;
                QString key = varName.toLower();
                Symbol sym;
                sym.type = ST::Exception;
                Symbol saved;
                bool hadSaved = false;
                if (m_routine) {
                    sym.kind = Symbol::Local;
                    sym.index = newLocalSlot({ST::Exception, nullptr});
                    if (m_locals.contains(key)) {
                        saved = m_locals.value(key);
                        hadSaved = true;
                    }
                    m_locals.insert(key, sym);
                } else {
                    h.global = true;
                    sym.kind = Symbol::Global;
                    sym.index = int(m_ps->globals.size());
                    m_ps->globals.push_back(Value(QString()));
                    m_ps->globalTypes.push_back(ST::Exception);
                    if (m_ps->globalScope.contains(key)) {
                        saved = m_ps->globalScope.value(key);
                        hadSaved = true;
                    }
                    m_ps->globalScope.insert(key, sym);
                }
                h.slot = sym.index;
                h.body = statement();
                auto &scope = m_routine ? m_locals : m_ps->globalScope;
                if (hadSaved)
                    scope.insert(key, saved);
                else
                    scope.remove(key);
            } else {
                h.body = statement();
            }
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
    s->value = expression();
    if (s->value->type != ST::Exception && s->value->type != ST::Variant && s->value->type != ST::String)
        errorAt(s->value->line, s->value->column, incompatible(ST::Exception, s->value->type));
    return s;
}

StmtP Compiler::exitStatement()
{
    Token at = m_tok;
    next();
    auto s = mk<ExitStmt>(at);
    if (accept(Tok::LParen)) {
        if (m_tok.kind != Tok::RParen) {
            if (!m_routine || !m_routine->isFunction)
                error(QStringLiteral("Too many actual parameters"));
            Token vat = m_tok;
            s->value = expression();
            if (!accepts({m_routine->result, m_routine->resultDesc}, s->value))
                errorAt(vat.line, vat.column, incompatible(m_routine->result, s->value->type));
            s->resultType = m_routine->result;
        }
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

NodeP Compiler::finish(NodeP n, const Token &at, int childDepth)
{
    n->line = at.line;
    n->column = at.column;
    n->depth = childDepth + 1;
    if (n->depth > MaxTreeDepth)
        errorAt(at.line, at.column, QStringLiteral("Expression too complex"));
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
        ST t = n->type;
        Token at;
        at.line = n->line;
        at.column = n->column;
        return mk<ConstNode>(at, v, t);
    } catch (const ScriptError &e) {
        errorAt(n->line, n->column, e.message());
    } catch (const mzsf::Exception &e) {
        errorAt(n->line, n->column, e.message());
    }
}

NodeP Compiler::makeBinary(Tok op, NodeP l, NodeP r, const Token &at)
{
    ST a = l->type, b = r->type;
    auto fail = [&]() { errorAt(at.line, at.column, incompatible(a, b)); };
    if (a == ST::Void || b == ST::Void || a == ST::Exception || b == ST::Exception)
        fail();
    bool var = a == ST::Variant || b == ST::Variant;
    ST arith = ST::Integer;
    if (a == ST::DateTime || b == ST::DateTime)
        arith = ST::DateTime;
    else if (a == ST::Float || b == ST::Float)
        arith = ST::Float;
    else if (a == ST::Currency || b == ST::Currency)
        arith = ST::Currency;
    int depth = std::max(l->depth, r->depth);
    ST result = ST::Variant;
    BinFn fn = nullptr;
    switch (op) {
    case Tok::Plus:
        fn = opAdd;
        if (a == ST::Set || b == ST::Set) {
            // Sets, or a set added to flags read from a report object.
            ST other = a == ST::Set ? b : a;
            if (other != ST::Set && other != ST::Variant && other != ST::Integer)
                fail();
            result = other == ST::Set ? ST::Set : ST::Variant;
        } else if (var)
            result = ST::Variant;
        else if (a == ST::String && b == ST::String)
            result = ST::String;
        else if (isNumeric(a) && isNumeric(b))
            result = arith;
        else
            fail();
        break;
    case Tok::Minus:
    case Tok::Star:
        fn = op == Tok::Minus ? opSub : opMul;
        if (a == ST::Set || b == ST::Set) {
            ST other = a == ST::Set ? b : a;
            if (other != ST::Set && other != ST::Variant && other != ST::Integer)
                fail();
            result = other == ST::Set ? ST::Set : ST::Variant;
        } else if (var)
            result = ST::Variant;
        else if (isNumeric(a) && isNumeric(b))
            result = (op == Tok::Minus && a == ST::DateTime && b == ST::DateTime) ? ST::Float
                     : (op == Tok::Star && arith == ST::DateTime)                 ? ST::Float
                                                                                   : arith;
        else
            fail();
        break;
    case Tok::Slash:
        fn = opDivide;
        if (!var && !(isNumeric(a) && isNumeric(b)))
            fail();
        result = ST::Float;
        break;
    case Tok::KwDiv:
    case Tok::KwMod:
    case Tok::KwShl:
    case Tok::KwShr:
        fn = op == Tok::KwDiv ? opIntDiv : op == Tok::KwMod ? opMod : op == Tok::KwShl ? opShl : opShr;
        if ((a != ST::Integer && a != ST::Variant) || (b != ST::Integer && b != ST::Variant))
            fail();
        result = ST::Integer;
        if (var && (op == Tok::KwDiv || op == Tok::KwMod))
            result = ST::Variant; // Null stays Null
        break;
    case Tok::KwAnd:
    case Tok::KwOr:
    case Tok::KwXor: {
        bool boolOk = (a == ST::Boolean || a == ST::Variant) && (b == ST::Boolean || b == ST::Variant);
        bool intOk = (a == ST::Integer || a == ST::Variant) && (b == ST::Integer || b == ST::Variant);
        if (!boolOk && !intOk)
            fail();
        result = var ? ST::Variant : a;
        if (op != Tok::KwXor) {
            auto n = std::make_unique<AndNode>(op == Tok::KwOr, std::move(l), std::move(r));
            n->type = result;
            return finish(std::move(n), at, depth);
        }
        fn = opXor;
        break;
    }
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Gt:
    case Tok::Le:
    case Tok::Ge: {
        bool ok = var || (a == ST::String && b == ST::String) || (isNumeric(a) && isNumeric(b)) ||
                  (a == ST::Boolean && b == ST::Boolean) ||
                  (a == ST::Set && b == ST::Set && op != Tok::Lt && op != Tok::Gt) ||
                  (a == ST::Object && b == ST::Object && (op == Tok::Eq || op == Tok::Ne));
        if (!ok)
            fail();
        CompareNode::Op cop = op == Tok::Eq   ? CompareNode::Eq
                              : op == Tok::Ne ? CompareNode::Ne
                              : op == Tok::Lt ? CompareNode::Lt
                              : op == Tok::Gt ? CompareNode::Gt
                              : op == Tok::Le ? CompareNode::Le
                                              : CompareNode::Ge;
        return finish(std::make_unique<CompareNode>(cop, std::move(l), std::move(r)), at, depth);
    }
    default: error(QStringLiteral("Operator not applicable to this operand type"));
    }
    NodeP n;
    if (r->isConst() && !l->isConst()) {
        Value rv = static_cast<ConstNode &>(*r).value;
        if (fn == opAdd)
            n = std::make_unique<ArithConstNode<ArithOp::Add>>(fn, std::move(l), std::move(rv));
        else if (fn == opSub)
            n = std::make_unique<ArithConstNode<ArithOp::Sub>>(fn, std::move(l), std::move(rv));
        else if (fn == opMul)
            n = std::make_unique<ArithConstNode<ArithOp::Mul>>(fn, std::move(l), std::move(rv));
        else
            n = std::make_unique<BinaryConstNode>(fn, std::move(l), std::move(rv));
    } else {
        n = std::make_unique<BinaryNode>(fn, std::move(l), std::move(r));
    }
    n->type = result;
    return finish(std::move(n), at, depth);
}

NodeP Compiler::makeUnary(Tok op, NodeP o, const Token &at)
{
    ST t = o->type;
    int depth = o->depth;
    if (op == Tok::Minus) {
        if (t != ST::Variant && !isNumeric(t))
            errorAt(at.line, at.column, QStringLiteral("Operator not applicable to this operand type"));
        auto n = std::make_unique<UnaryNode>(opNeg, std::move(o));
        n->type = t;
        return finish(std::move(n), at, depth);
    }
    if (t != ST::Variant && t != ST::Boolean && t != ST::Integer)
        errorAt(at.line, at.column, QStringLiteral("Operator not applicable to this operand type"));
    auto n = std::make_unique<UnaryNode>(opNot, std::move(o));
    n->type = t;
    return finish(std::move(n), at, depth);
}

NodeP Compiler::compileExpression()
{
    if (m_tok.kind == Tok::Eof)
        error(QStringLiteral("Expression expected"));
    NodeP n = expression();
    if (m_tok.kind != Tok::Eof)
        error(QStringLiteral("Operator or semicolon missing"));
    if (n->type == ST::Void)
        errorAt(n->line, n->column, QStringLiteral("Expression expected"));
    return n;
}

NodeP Compiler::expression()
{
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
            if (m_tok.kind == Tok::LBracket) {
                l = setMembership(std::move(l), at);
            } else {
                NodeP r = simpleExpression();
                if (r->type != ST::Set && r->type != ST::Variant && r->type != ST::Integer)
                    errorAt(r->line, r->column, QStringLiteral("Set type required"));
                auto n = std::make_unique<SetInNode>();
                int d = std::max(l->depth, r->depth);
                n->value = std::move(l);
                n->set = std::move(r);
                n->type = ST::Boolean;
                l = finish(std::move(n), at, d);
            }
        } else {
            return l;
        }
    }
}

NodeP Compiler::setMembership(NodeP value, const Token &at)
{
    expect(Tok::LBracket);
    auto n = std::make_unique<InNode>();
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
    return finish(std::move(n), at, depth);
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
    if (accept(Tok::Plus)) {
        NodeP o = factor();
        if (o->type != ST::Variant && !isNumeric(o->type))
            errorAt(at.line, at.column, QStringLiteral("Operator not applicable to this operand type"));
        return o;
    }
    return postfix(primary());
}

NodeP Compiler::primary()
{
    Token at = m_tok;
    switch (m_tok.kind) {
    case Tok::Int: next(); return mk<ConstNode>(at, Value(at.intValue), ST::Integer);
    case Tok::Float: next(); return mk<ConstNode>(at, Value(at.floatValue), ST::Float);
    case Tok::String:
        if (at.intValue == 1 && m_syntax == Syntax::PascalScript)
            error(QStringLiteral("Expression expected"));
        next();
        return mk<ConstNode>(at, Value(at.text), ST::String);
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
    case Tok::LBracket: {
        // A set, [a, b..c]; where an array is expected it is an array constructor instead.
        next();
        auto n = mk<SetLiteralNode>(at);
        n->type = ST::Set;
        bool allConst = true;
        int depth = 0;
        if (m_tok.kind != Tok::RBracket) {
            do {
                SetLiteralNode::Range r;
                r.lo = expression();
                if (accept(Tok::DotDot))
                    r.hi = expression();
                for (Node *e : {r.lo.get(), r.hi.get()}) {
                    if (!e)
                        continue;
                    if (e->type != ST::Integer && e->type != ST::String && e->type != ST::Boolean && e->type != ST::Variant)
                        errorAt(e->line, e->column, QStringLiteral("Ordinal type required"));
                    allConst = allConst && e->isConst();
                    depth = std::max(depth, e->depth);
                }
                n->items.push_back(std::move(r));
            } while (accept(Tok::Comma));
        }
        expect(Tok::RBracket);
        n->depth = depth + 1;
        if (allConst) {
            // Kept with its members so that an array constructor can still be made of it.
            Ctx c = m_ps->context();
            try {
                n->cached = n->eval(c);
                n->isConstant = true;
            } catch (const mzsf::Exception &e) {
                errorAt(at.line, at.column, e.message());
            }
        }
        return n;
    }
    case Tok::Eof: error(QStringLiteral("Unexpected end of file"));
    default: error(QStringLiteral("Expression expected"));
    }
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
    if (auto sys = systemName(name.toLower()))
        return mk<SystemValueNode>(at, *sys, systemType(*sys));
    if (auto h = m_ps->host->findVariable(name))
        return mk<HostVariableNode>(at, *h);
    errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
}

std::vector<NodeP> Compiler::argumentList()
{
    std::vector<NodeP> args;
    if (m_tok.kind != Tok::RParen) {
        do {
            args.push_back(expression());
            if (args.back()->type == ST::Void)
                errorAt(args.back()->line, args.back()->column, QStringLiteral("Expression expected"));
        } while (accept(Tok::Comma));
    }
    expect(Tok::RParen);
    return args;
}

NodeP Compiler::callRoutine(const Routine &r, const Token &at)
{
    std::vector<NodeP> args;
    if (accept(Tok::LParen))
        args = argumentList();
    if (args.size() < r.params.size())
        errorAt(at.line, at.column, QStringLiteral("Not enough actual parameters"));
    if (args.size() > r.params.size())
        errorAt(args[r.params.size()]->line, args[r.params.size()]->column, QStringLiteral("Too many actual parameters"));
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
    auto n = std::make_unique<RoutineCallNode>();
    n->routine = &r;
    if (r.level > 1)
        n->hops = (m_routine ? m_routine->level : 0) - (r.level - 1);
    n->desc = r.resultDesc;
    n->args = std::move(args);
    n->type = r.isFunction ? r.result : ST::Void;
    n->line = at.line;
    n->column = at.column;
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
            auto a = std::make_unique<ArrayLiteralNode>();
            a->line = set->line;
            a->column = set->column;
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

NodeP Compiler::lowHigh(const Token &at, const QString &key)
{
    ArrayBoundNode::Which which = key == QLatin1String("low")    ? ArrayBoundNode::Low
                                  : key == QLatin1String("high") ? ArrayBoundNode::High
                                                                 : ArrayBoundNode::Length;
    auto bound = [&](const TypeDesc *d) -> std::optional<Value> {
        if (!d || !d->hasBounds || (which == ArrayBoundNode::Length && d->kind != TypeDesc::Kind::StaticArray))
            return std::nullopt;
        std::int64_t v = which == ArrayBoundNode::Low ? d->low : which == ArrayBoundNode::High ? d->high : d->high - d->low + 1;
        if (d->st == ST::String && which != ArrayBoundNode::Length)
            return Value(QString(QChar(char16_t(v))));
        return Value(v);
    };
    expect(Tok::LParen);
    if (m_tok.kind == Tok::Ident) {
        // Low(TKind), High(TDigits): bounds of a type.
        Saved s = save();
        QString name = m_tok.text;
        next();
        if (m_tok.kind == Tok::RParen) {
            Found f = lookup(name.toLower());
            if (f.sym && f.sym->kind == Symbol::Type) {
                auto v = bound(f.sym->desc);
                if (!v)
                    errorAt(at.line, at.column, QStringLiteral("Ordinal type required"));
                next();
                return mk<ConstNode>(at, *v, f.sym->desc->st == ST::String && which != ArrayBoundNode::Length ? ST::String : ST::Integer);
            }
        }
        restore(s);
    }
    NodeP o = expression();
    expect(Tok::RParen);
    if (o->desc && o->desc->kind != TypeDesc::Kind::DynArray && o->desc->kind != TypeDesc::Kind::OpenArray)
        if (auto v = bound(o->desc))
            return mk<ConstNode>(at, *v, v->isString() ? ST::String : ST::Integer);
    if (o->type != ST::Array && o->type != ST::String && o->type != ST::Variant)
        errorAt(o->line, o->column, incompatible(ST::Array, o->type));
    auto n = mk<ArrayBoundNode>(at);
    n->which = which;
    n->zeroBased = o->desc && o->desc->kind == TypeDesc::Kind::OpenArray;
    n->depth = o->depth + 1;
    n->operand = std::move(o);
    n->type = ST::Integer;
    return n;
}

NodeP Compiler::setLength(const Token &at)
{
    expect(Tok::LParen);
    std::vector<NodeP> args = argumentList();
    if (args.size() < 2)
        errorAt(at.line, at.column, QStringLiteral("Not enough actual parameters"));
    NodeP &t = args[0];
    if (!t->isVariable())
        errorAt(t->line, t->column, QStringLiteral("Variable required"));
    bool dyn = t->type == ST::Array && t->desc && t->desc->kind == TypeDesc::Kind::DynArray;
    if (!dyn && t->type != ST::String)
        errorAt(t->line, t->column, QStringLiteral("Incompatible types"));
    if (!dyn && args.size() > 2)
        errorAt(args[2]->line, args[2]->column, QStringLiteral("Too many actual parameters"));
    auto n = mk<SetLengthNode>(at);
    n->arrayType = dyn ? t->desc : nullptr;
    n->target = std::move(args[0]);
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i]->type != ST::Integer && args[i]->type != ST::Variant)
            errorAt(args[i]->line, args[i]->column, incompatible(ST::Integer, args[i]->type));
        n->lengths.push_back(std::move(args[i]));
    }
    n->type = ST::Void;
    return n;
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
    } else if (m_tok.kind == Tok::String) {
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
        if (m_tok.kind == Tok::String && m_tok.intValue == 1) {
            QString field = m_tok.text;
            next();
            auto ref = m_ps->host->resolveField(name, field);
            if (!ref)
                errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
            return mk<FieldNode>(at, *ref);
        }
        restore(s);
    }

    if (!m_with.empty())
        if (NodeP member = withMember(name, at))
            return member;

    if (key == QLatin1String("low") || key == QLatin1String("high") || key == QLatin1String("length"))
        if (m_tok.kind == Tok::LParen)
            return lowHigh(at, key);
    if (key == QLatin1String("setlength") && m_tok.kind == Tok::LParen)
        return setLength(at);

    if (Found f = lookup(key); f.sym) {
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
            // Inside a function, its own name on the left of ":=" is the result.
            if (m_routine == sym->routine && m_routine->isFunction && m_tok.kind == Tok::Assign)
                return mk<LocalVarNode>(at, 0, m_routine->result);
            return callRoutine(*sym->routine, at);
        case Symbol::Type: {
            // A type name used as a conversion: TKind(1), Integer(x).
            expect(Tok::LParen);
            NodeP o = expression();
            expect(Tok::RParen);
            if (sym->type == ST::Array || sym->type == ST::Record || sym->type == ST::Set) {
                if (o->type != sym->type && o->type != ST::Variant)
                    errorAt(o->line, o->column, incompatible(sym->type, o->type));
                o->desc = sym->desc;
                return o;
            }
            int d = o->depth;
            NodeP cast = finish(std::make_unique<CastNode>(sym->type, std::move(o)), at, d);
            cast->desc = sym->desc;
            return cast;
        }
        }
        n->desc = sym->desc;
        return n;
    }

    if (m_tok.kind == Tok::LParen) {
        if (auto t = typeByName(name); t && t->st != ST::Exception) {
            next();
            NodeP o = expression();
            expect(Tok::RParen);
            int d = o->depth;
            return finish(std::make_unique<CastNode>(t->st, std::move(o)), at, d);
        }
        static const QHash<QString, AggregateKind> aggs = {
            {QStringLiteral("sum"), AggregateKind::Sum}, {QStringLiteral("count"), AggregateKind::Count},
            {QStringLiteral("avg"), AggregateKind::Avg}, {QStringLiteral("min"), AggregateKind::Min},
            {QStringLiteral("max"), AggregateKind::Max},
        };
        if (auto it = aggs.constFind(key); it != aggs.constEnd())
            return aggregate(*it, at);
    }

    if ((key == QLatin1String("delete") || key == QLatin1String("insert")) && m_tok.kind == Tok::LParen) {
        next();
        std::vector<NodeP> args = argumentList();
        if (args.size() != 3)
            errorAt(at.line, at.column, args.size() < 3 ? QStringLiteral("Not enough actual parameters")
                                                        : QStringLiteral("Too many actual parameters"));
        bool ins = key == QLatin1String("insert");
        NodeP &t = ins ? args[1] : args[0];
        if (!t->isVariable())
            errorAt(t->line, t->column, QStringLiteral("Variable required"));
        if (t->type != ST::String && t->type != ST::Variant)
            errorAt(t->line, t->column, incompatible(ST::String, t->type));
        auto n = mk<StringEditNode>(at);
        n->target = std::move(t);
        if (ins) {
            n->source = std::move(args[0]);
            n->index = std::move(args[2]);
        } else {
            n->index = std::move(args[1]);
            n->count = std::move(args[2]);
        }
        n->type = ST::Void;
        return n;
    }
    if ((key == QLatin1String("include") || key == QLatin1String("exclude")) && m_tok.kind == Tok::LParen) {
        next();
        std::vector<NodeP> args = argumentList();
        if (args.size() != 2)
            errorAt(at.line, at.column, args.size() < 2 ? QStringLiteral("Not enough actual parameters")
                                                        : QStringLiteral("Too many actual parameters"));
        if (!args[0]->isVariable())
            errorAt(args[0]->line, args[0]->column, QStringLiteral("Variable required"));
        if (args[0]->type != ST::Set && args[0]->type != ST::Variant)
            errorAt(args[0]->line, args[0]->column, incompatible(ST::Set, args[0]->type));
        auto n = mk<IncludeNode>(at);
        n->exclude = key == QLatin1String("exclude");
        n->target = std::move(args[0]);
        n->element = std::move(args[1]);
        n->type = ST::Void;
        return n;
    }
    if (key == QLatin1String("inc") || key == QLatin1String("dec")) {
        expect(Tok::LParen);
        std::vector<NodeP> args = argumentList();
        if (args.empty() || args.size() > 2)
            errorAt(at.line, at.column, args.empty() ? QStringLiteral("Not enough actual parameters")
                                                     : QStringLiteral("Too many actual parameters"));
        if (!args[0]->isVariable())
            errorAt(args[0]->line, args[0]->column, QStringLiteral("Variable required"));
        if (args[0]->type != ST::Integer && args[0]->type != ST::Variant)
            errorAt(args[0]->line, args[0]->column, QStringLiteral("Ordinal type required"));
        auto n = mk<IncDecNode>(at);
        n->dec = key == QLatin1String("dec");
        n->target = std::move(args[0]);
        if (args.size() == 2)
            n->amount = std::move(args[1]);
        n->type = ST::Void;
        return n;
    }
    if (key == QLatin1String("iif")) {
        expect(Tok::LParen);
        std::vector<NodeP> args = argumentList();
        if (args.size() != 3)
            errorAt(at.line, at.column, args.size() < 3 ? QStringLiteral("Not enough actual parameters")
                                                        : QStringLiteral("Too many actual parameters"));
        auto n = mk<IifNode>(at);
        n->depth = std::max({args[0]->depth, args[1]->depth, args[2]->depth}) + 1;
        n->type = args[1]->type == args[2]->type ? args[1]->type : ST::Variant;
        n->cond = std::move(args[0]);
        n->a = std::move(args[1]);
        n->b = std::move(args[2]);
        return n;
    }
    if (key == QLatin1String("showmessage")) {
        expect(Tok::LParen);
        std::vector<NodeP> args = argumentList();
        if (args.size() != 1)
            errorAt(at.line, at.column, args.empty() ? QStringLiteral("Not enough actual parameters")
                                                     : QStringLiteral("Too many actual parameters"));
        auto n = mk<ShowMessageNode>(at);
        n->text = std::move(args[0]);
        n->type = ST::Void;
        return n;
    }
    auto arrayCall = [&](ST resultType) -> NodeP {
        expect(Tok::LParen);
        auto n = mk<ArrayCallNode>(at);
        n->fn = formatArray;
        n->first = expression();
        expect(Tok::Comma);
        if (accept(Tok::LBracket)) {
            if (m_tok.kind != Tok::RBracket) {
                do {
                    n->items.push_back(expression());
                } while (accept(Tok::Comma));
            }
            expect(Tok::RBracket);
        } else {
            n->items.push_back(expression());
        }
        expect(Tok::RParen);
        n->type = resultType;
        return n;
    };
    if (key == QLatin1String("format"))
        return arrayCall(ST::String);
    if ((key == QLatin1String("tstringlist") || key == QLatin1String("tlist")) && m_tok.kind == Tok::Dot) {
        next();
        Token mat = m_tok;
        QString method = identifierText();
        if (method.compare(QLatin1String("create"), Qt::CaseInsensitive) != 0)
            errorAt(mat.line, mat.column, QStringLiteral("Undeclared identifier: '%1'").arg(method));
        if (accept(Tok::LParen))
            expect(Tok::RParen);
        auto n = mk<LocalCreateNode>(at);
        n->strings = key == QLatin1String("tstringlist");
        n->type = ST::Object;
        return n;
    }
    if (key == QLatin1String("exception") && m_tok.kind == Tok::Dot) {
        next();
        Token mat = m_tok;
        QString method = identifierText().toLower();
        if (method == QLatin1String("create")) {
            expect(Tok::LParen);
            auto n = mk<ExceptionCreateNode>(at);
            n->message = expression();
            expect(Tok::RParen);
            n->type = ST::Exception;
            return n;
        }
        if (method == QLatin1String("createfmt")) {
            Token saveAt = at;
            (void)saveAt;
            NodeP n = arrayCall(ST::Exception);
            return n;
        }
        errorAt(mat.line, mat.column, QStringLiteral("Undeclared identifier: '%1'").arg(method));
    }
    if (auto sys = systemName(key)) {
        if (accept(Tok::LParen))
            expect(Tok::RParen);
        return mk<SystemValueNode>(at, *sys, systemType(*sys));
    }
    if (const BuiltinInfo *b = findBuiltin(key)) {
        std::vector<NodeP> args;
        if (accept(Tok::LParen))
            args = argumentList();
        if (int(args.size()) < b->minArgs)
            errorAt(at.line, at.column, QStringLiteral("Not enough actual parameters"));
        if (int(args.size()) > b->maxArgs)
            errorAt(args[size_t(b->maxArgs)]->line, args[size_t(b->maxArgs)]->column,
                    QStringLiteral("Too many actual parameters"));
        auto n = mk<BuiltinCallNode>(at);
        n->fn = b->fn;
        int depth = 0;
        for (const NodeP &a : args)
            depth = std::max(depth, a->depth);
        n->depth = depth + 1;
        n->args = std::move(args);
        n->type = b->result;
        return n;
    }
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

NodeP Compiler::postfix(NodeP n)
{
    for (;;) {
        Token at = m_tok;
        if (m_tok.kind == Tok::Dot) {
            next();
            Token nat = m_tok;
            QString name = identifierText();
            if (n->type == ST::Exception) {
                QString k = name.toLower();
                if (k == QLatin1String("message")) {
                    int d = n->depth;
                    n = finish(std::make_unique<CastNode>(ST::String, std::move(n)), nat, d);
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
                auto rf = std::make_unique<RecordFieldNode>();
                int d = n->depth;
                rf->record = std::move(n);
                rf->index = f;
                rf->type = fd.st;
                n = finish(std::move(rf), nat, d);
                n->desc = fd.desc;
                continue;
            }
            if (n->type != ST::Object && n->type != ST::Variant)
                errorAt(at.line, at.column, QStringLiteral("Record, object or class type required"));
            int d = n->depth;
            if (accept(Tok::LParen)) {
                auto m = std::make_unique<MethodCallNode>();
                m->object = std::move(n);
                m->name = name.toUtf8();
                m->args = argumentList();
                for (const NodeP &a : m->args)
                    d = std::max(d, a->depth);
                n = finish(std::move(m), nat, d);
            } else {
                auto p = std::make_unique<PropertyNode>();
                p->object = std::move(n);
                p->name = name.toUtf8();
                n = finish(std::move(p), nat, d);
            }
        } else if (m_tok.kind == Tok::LBracket && n->type == ST::Array) {
            // a[i, j] is a[i][j].
            next();
            do {
                Token iat = m_tok;
                if (n->type != ST::Array)
                    errorAt(iat.line, iat.column, QStringLiteral("Array type required"));
                NodeP idx = expression();
                if (idx->type != ST::Integer && idx->type != ST::Variant)
                    errorAt(iat.line, iat.column, incompatible(ST::Integer, idx->type));
                const TypeDesc *ad = n->desc;
                auto e = std::make_unique<ElementNode>();
                int d = std::max(n->depth, idx->depth);
                e->zeroBased = ad && ad->kind == TypeDesc::Kind::OpenArray;
                e->array = std::move(n);
                e->index = std::move(idx);
                e->type = ad ? ad->elemSt : ST::Variant;
                n = finish(std::move(e), at, d);
                n->desc = ad ? ad->elem : nullptr;
            } while (accept(Tok::Comma));
            expect(Tok::RBracket);
        } else if (m_tok.kind == Tok::LBracket) {
            next();
            NodeP idx = expression();
            expect(Tok::RBracket);
            int d = std::max(n->depth, idx->depth);
            if (auto *p = dynamic_cast<PropertyNode *>(n.get())) {
                auto ix = std::make_unique<IndexedNode>();
                ix->object = std::move(p->object);
                ix->name = p->name;
                ix->index = std::move(idx);
                n = finish(std::move(ix), at, d);
            } else if (n->type == ST::Object) {
                // The default indexed property: List[i].
                auto ix = std::make_unique<IndexedNode>();
                ix->object = std::move(n);
                ix->index = std::move(idx);
                n = finish(std::move(ix), at, d);
            } else if (n->type == ST::String || n->type == ST::Variant) {
                auto si = std::make_unique<StringIndexNode>();
                si->string = std::move(n);
                si->index = std::move(idx);
                si->type = ST::String;
                n = finish(std::move(si), at, d);
            } else {
                errorAt(at.line, at.column, QStringLiteral("Array type required"));
            }
        } else {
            return n;
        }
    }
}

} // namespace mzsf::script::detail
