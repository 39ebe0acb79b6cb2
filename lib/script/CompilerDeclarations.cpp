/*
 * Compiles the outline of a Pascal program and its declarations, and supplies the type and routine
 * helpers shared with the other front ends. compileProgram picks the front end; for Pascal it
 * reads the declarations, then the main block. Types, globals and routines go into the shared
 * ProgramState, while the locals of the routine at hand sit in m_locals. A routine passes through
 * newRoutine, addParam, declareRoutine, enterRoutine and leaveRoutine in that order, and m_routine
 * tells in between which scope new names belong to. Initial values of locals gather in
 * m_localInits until leaveRoutine puts them before the body.
 */
#include "script/Compiler.h"

namespace mzsf::script::detail {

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
    // The unit names are read for their syntax and dropped; nothing is loaded for them.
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
    // The final dot is tested but not moved past, so the text behind it is never read as part of
    // the program.
    if (m_tok.kind != Tok::Dot)
        expected(Tok::Dot);
    setMainProgram(std::move(block));
}

namespace {

// Looks into nested blocks, so "begin ; begin end end" counts as empty, as does a block with no
// statements at all.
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

} // namespace

// The main program runs only where it does something: blocks of nothing but empty statements
// leave the report's start as it is.
void Compiler::setMainProgram(std::unique_ptr<BlockStmt> block)
{
    m_ps->mainHasStatements = !isEmptyStatement(*block);
    m_ps->main = std::move(block);
}

// Sections may come in any order and number. The first token that starts none of them ends the
// loop without an error, and the caller checks that it is the one it needs. routineDecl takes no
// flag because it finds its scope from m_routine.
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
    // Keys are lower case, so Foo and FOO clash. Only the one scope is checked, which lets a local
    // hide a global or a name of an enclosing routine.
    QString key = name.toLower();
    auto &scope = global ? m_ps->globalScope : m_locals;
    if (scope.contains(key))
        errorAt(line, column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
    scope.insert(key, sym);
}

// Slot types, descriptors and the count must grow together, since a slot's index is its place in
// both lists. The old count is returned: in a function without value parameters the first local
// gets 1, as slot 0 is the result.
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
            // The budget's error is raised again as an ordinary compile error, which gives it the
            // position of the current token.
            error(e.message());
        }
    }
    const std::int64_t later = t_laterCharges;
    Value v = defaultValue(t.st, t.desc);
    // Puts the counter back to what it was before the build, so that the next newVariable does not
    // also charge for this value, for which room was reserved above.
    t_laterCharges = later;
    return v;
}

// Gives a variable its storage but not its name; the caller passes the symbol on to declare. The
// initial value is stored for a global only: a local gets just a slot here, and a caller with a
// value for it must add an assignment to m_localInits.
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
    // A constant set is a SetLiteralNode and not a ConstNode, so it is rewrapped around its cached
    // value. After the test below, callers may cast the returned node to ConstNode.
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
        // One value is read for each element, and each may itself be an array: array[1..2] of
        // array[1..3] takes ((1, 2, 3), (4, 5, 6)). A list that is too short fails on the missing
        // comma, one that is too long on the closing parenthesis.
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
    // accepts takes the node by reference and may put another in its place, so the value below is
    // read from n and not from v.
    if (!accepts(t, n))
        errorAt(at.line, at.column, incompatible(t.st, n->type));
    try {
        return coerce(static_cast<ConstNode &>(*n).value, t.st);
    } catch (const mzsf::Exception &e) {
        // A failed conversion is reported at the start of the value, since the parser has already
        // moved past it.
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
            // newVariable leaves a local's slot without the value, so an assignment is queued to
            // run at the start of the body. A typed constant in a routine therefore starts afresh
            // at every call.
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
        // Declared only after its value is compiled, so the value cannot refer to the name being
        // defined; it would find an outer declaration of that name, or none.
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
            // An initial value goes with a single name: "a: Integer = 1" is accepted, "a, b:
            // Integer = 1" is not.
            if (names.size() != 1)
                error(QStringLiteral("';' expected"));
            init = initialValue(t);
        }
        for (const Token &nt : names) {
            // Each name gets storage of its own. Without an initial value the default is built
            // anew for every name, so each one is reserved against the budget separately.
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
        // The name is passed along for the type descriptor but enters the scope only afterwards,
        // so a type cannot name itself. The constants of an enumeration are declared inside
        // parseType, before the type's own name.
        TypeRef t = parseType(name);
        Symbol sym;
        sym.kind = Symbol::Type;
        sym.type = t.st;
        sym.desc = t.desc;
        declare(name, sym, global, at.line, at.column);
        expect(Tok::Semi);
    } while (m_tok.kind == Tok::Ident);
}

// Returns nothing when the name is no type, which parseType uses as a test before it chooses how
// to read on. The integer names share one type without bounds, so Byte and Int64 are the same
// here, and Char is a string.
std::optional<TypeRef> Compiler::typeByName(const QString &name)
{
    static const QHash<QString, ST> types = {
        {QStringLiteral("integer"), ST::Integer},      {QStringLiteral("cardinal"), ST::Integer},
        {QStringLiteral("longint"), ST::Integer},      {QStringLiteral("longword"), ST::Integer},
        {QStringLiteral("int64"), ST::Integer},        {QStringLiteral("byte"), ST::Integer},
        {QStringLiteral("word"), ST::Integer},         {QStringLiteral("smallint"), ST::Integer},
        {QStringLiteral("shortint"), ST::Integer},     {QStringLiteral("string"), ST::String},
        {QStringLiteral("ansistring"), ST::String},    {QStringLiteral("widestring"), ST::String},
        {QStringLiteral("unicodestring"), ST::String}, {QStringLiteral("shortstring"), ST::String},
        {QStringLiteral("char"), ST::String},          {QStringLiteral("widechar"), ST::String},
        {QStringLiteral("ansichar"), ST::String},      {QStringLiteral("double"), ST::Float},
        {QStringLiteral("extended"), ST::Float},       {QStringLiteral("real"), ST::Float},
        {QStringLiteral("single"), ST::Float},         {QStringLiteral("currency"), ST::Currency},
        {QStringLiteral("boolean"), ST::Boolean},      {QStringLiteral("tdatetime"), ST::DateTime},
        {QStringLiteral("tdate"), ST::DateTime},       {QStringLiteral("ttime"), ST::DateTime},
        {QStringLiteral("variant"), ST::Variant},      {QStringLiteral("olevariant"), ST::Variant},
    };
    // The script's own types come first and may hide a built-in name. A variable or constant of
    // that name does not: the search then goes on to the built-in types.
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

// The program state owns the descriptor. Type references and symbols hold the bare pointer, which
// stays good while the list grows because the list holds pointers, not the descriptors themselves.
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
        // Equal bounds are allowed: 3..3 is a range of one value.
        if (a > b)
            errorAt(at.line, at.column, QStringLiteral("Low bound exceeds high bound"));
        return {a, b};
    } catch (const ScriptError &e) {
        if (e.line() != 0)
            throw;
        errorAt(at.line, at.column, e.message());
    }
}

// The alternatives are tried in a fixed order: array, record, set, enumeration, subrange, and last
// a plain type name. "record" and "set" arrive as identifiers, so they are recognised by their
// text. Where a guess may prove wrong, the tokens are saved first and restored before the next
// alternative.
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
                    // A name stands for a whole dimension only if it is an ordinal type with no
                    // ".." behind it. Otherwise the tokens are restored and the name is read again
                    // as the start of a subrange, as in Lo..Hi with constants.
                    if (t && t->desc && t->desc->kind == TypeDesc::Kind::Ordinal && m_tok.kind != Tok::DotDot) {
                        dims.emplace_back(t->desc->low, t->desc->high);
                        // In a do loop this goes to the condition, so the comma before a further
                        // dimension is still consumed.
                        continue;
                    }
                    restore(s);
                }
                dims.push_back(subrange());
                // The difference is one less than the length, so ">=" refuses only lengths above
                // MaxArrayLength.
                if (dims.back().second - dims.back().first >= MaxArrayLength)
                    errorAt(dat.line, dat.column, QStringLiteral("Data type too large"));
            } while (accept(Tok::Comma));
            expect(Tok::RBracket);
            expect(Tok::KwOf);
            TypeRef elem = parseType();
            std::int64_t total = 1;
            // Built from the last dimension to the first, each array becoming the element of the
            // next. For array[1..2, 0..4] of Integer, the first turn makes 0..4 of Integer with a
            // total of 5, the second 1..2 of that array with a total of 10, and the outer one is
            // returned. The limit applies to the elements of these dimensions together.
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
        // The element type keeps the descriptor's defaults here, as no type is written.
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
            // The semicolon after the last field may be left out; without one, "end" must follow.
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
            // Enumerations and integer subranges have the type Integer and characters the type
            // String, so they pass this test.
            if (base.st != ST::Integer && base.st != ST::String && base.st != ST::Boolean)
                errorAt(at.line, at.column, QStringLiteral("Ordinal type required"));
            TypeDesc *d = newType(TypeDesc::Kind::Set, ST::Set, declaredName);
            d->elemSt = base.st;
            d->elem = base.desc;
            return {ST::Set, d};
        }
        // Without "of" behind it, "set" is read again as an ordinary name.
        restore(s);
    }
    if (accept(Tok::LParen))
        return enumeration(declaredName, Tok::RParen);
    // What is left is a type name or a subrange. An identifier that is no type may still be a
    // constant that opens a range, so it is tried as one too.
    if (m_tok.kind != Tok::Ident || (m_tok.kind == Tok::Ident && !typeByName(m_tok.text))) {
        if (m_tok.kind == Tok::Int || m_tok.kind == Tok::String || m_tok.kind == Tok::Minus ||
            m_tok.kind == Tok::Ident) {
            // A subrange: 1..12, 'a'..'z'.
            Saved s = save();
            Value lo;
            bool isRange = false;
            // A trial run: the low bound is compiled only to see whether ".." follows. A failure
            // is ignored, since the tokens are restored either way and the code at the end then
            // reports what is wrong with the name. For a real range subrange reads both bounds
            // again, and lo is kept just to tell 'a'..'z' from 1..12.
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
    // Counts the nesting: 1 for a routine of the program, 2 for one declared inside it.
    r->level = m_routine ? m_routine->level + 1 : 1;
    if (isFunction) {
        // Reserved before any parameter is added, so the result is always slot 0. In a function
        // the first value parameter gets slot 1, in a procedure slot 0.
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

// Value parameters share their numbering with the local slots, while those by reference are
// counted apart. For (a: Integer; var b: Integer; c: Integer) in a procedure, a is slot 0, b is
// reference 0 and c is slot 1. The routine's own list keeps the order of declaration.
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

// Must come before the body is compiled: it fills in the result type that enterRoutine reads, and
// it makes the name known so that the routine can call itself. The insert replaces an existing
// entry without a word, so the caller checks for redeclaration first. The program state takes
// ownership, and the pointer returned stays valid.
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

// Every call needs a matching leaveRoutine, which brings back the scope set aside here. Until then
// lookups and new locals go to this routine.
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
    // The queued assignments go in front of the body in the order of declaration, so the first
    // statement already finds its locals set.
    if (!m_localInits.empty()) {
        auto block = std::make_unique<BlockStmt>(body->pos());
        for (StmtP &s : m_localInits)
            block->body.push_back(std::move(s));
        block->body.push_back(std::move(body));
        body = std::move(block);
        m_localInits.clear();
    }
    // Setting the body is also what marks the routine as defined, both for checkForwards and for a
    // later declaration of the same name.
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
        // The names go into the scope that surrounds the type, not into the type, so two
        // enumerations in one scope cannot share a name.
        declare(name, sym, m_routine == nullptr, nt.line, nt.column);
    } while (accept(Tok::Comma));
    expect(closer);
    // n has moved one past the last value: (Red, Green, Blue) gives 0, 1, 2 and a high bound of 2.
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
            errorAt(r->line, r->column,
                    QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(r->name));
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
        // Only a routine without a body, and of the same kind, may be completed here: a procedure
        // cannot complete a function declared forward.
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
                else if (m_tok.kind == Tok::Ident &&
                         m_tok.text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0) {
                    // "out" is a modifier only if a name follows. In "out x: Integer" it makes x a
                    // reference, while in "out: Integer" it is the parameter's name and is read
                    // again as such.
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
            // After a forward declaration the result type may be left out, as the one given there
            // stays in force.
            result = parseType();
        } else if (!forwardDone) {
            expected(Tok::Colon);
        }
    }
    if (forwardDone) {
        // A repeated list must agree in number, types and passing by reference; names are not
        // compared. The earlier Routine object is kept and the fresh one dropped, so calls
        // compiled since the forward declaration lead to the body defined now.
        bool same = !hasParams || (fresh->params.size() == r->params.size());
        if (same && hasParams)
            for (size_t i = 0; i < r->params.size(); ++i)
                same =
                    same && r->params[i].type == fresh->params[i].type && r->params[i].byRef == fresh->params[i].byRef;
        if (!same)
            errorAt(at.line, at.column,
                    QStringLiteral("Declaration of '%1' differs from previous declaration").arg(name));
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
        // The routine stays without a body until its definition comes; if none does, checkForwards
        // reports it at the position of this declaration.
        return;
    }
    enterRoutine(r, std::move(params));
    // The routine's own declarations, nested routines included, are compiled with its scope open,
    // so they can use its parameters.
    declarations(false);
    checkForwards();
    if (m_tok.kind != Tok::KwBegin)
        expected(Tok::KwBegin);
    StmtP body = compound();
    leaveRoutine(std::move(body));
    expect(Tok::Semi);
}

// Makes a new descriptor with the same element type, leaving the array's own as it is. With a null
// array the elements are variants.
TypeRef Compiler::openArrayOf(const TypeDesc *array)
{
    TypeDesc *open = newType(TypeDesc::Kind::OpenArray, ST::Array, QString());
    open->elemSt = array ? array->elemSt : ST::Variant;
    open->elem = array ? array->elem : nullptr;
    return {ST::Array, open};
}

} // namespace mzsf::script::detail
