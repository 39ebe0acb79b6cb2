// The BASIC front end, BasicScript: the same language as the Pascal dialect
// with BASIC's lines, blocks and operators, compiled onto the same tree by the
// same Compiler. Statements outside Sub and Function are the main program; Sub,
// Function, Dim and Const of the script are known throughout it, so a handler
// may call a Sub written below it.

#include "script/Compiler.h"

#include <algorithm>
#include <limits>

namespace mzsf::script::detail {

namespace {

bool oneOf(Tok k, std::initializer_list<Tok> set)
{
    for (Tok t : set)
        if (t == k)
            return true;
    return false;
}

// Looks at the token without taking it. Else is not among these, so statements that may stand
// before the Else of a single-line If, such as Throw and Return, test for it themselves.
bool endsStatement(Tok k)
{
    return k == Tok::EndOfLine || k == Tok::Colon || k == Tok::Eof;
}

// A Variant passes because its type is known only when the script runs.
bool countable(ST t)
{
    return isNumeric(t) || t == ST::Variant;
}

// Binary operators by precedence, loosest first; Not sits between And and the
// comparisons.
constexpr int NotLevel = 4;
// One past the tightest binary level; bExpression goes over to bUnary here, so a new binary level
// has to move this number up.
constexpr int UnaryLevel = 11;

// Levels 4 and 11 are missing because bExpression handles Not and the unary operators itself. A
// higher level binds tighter: 10 Mod 2 * 3 is 10 Mod 6, which is 4, and 1 + 2 & "x" is "3x".
bool binaryAt(int level, Tok k)
{
    switch (level) {
    case 1: return k == Tok::KwXor;
    case 2: return k == Tok::KwOr;
    case 3: return k == Tok::KwAnd;
    case 5:
        return k == Tok::Eq || k == Tok::Ne || k == Tok::Lt || k == Tok::Gt || k == Tok::Le || k == Tok::Ge ||
               k == Tok::KwIs;
    case 6: return k == Tok::Amp;
    case 7: return k == Tok::Plus || k == Tok::Minus;
    case 8: return k == Tok::KwMod;
    case 9: return k == Tok::KwDiv;
    case 10: return k == Tok::Star || k == Tok::Slash;
    default: return false;
    }
}

// A fixed array, of fixed arrays, whose elements have no type.
bool elementsEmpty(const TypeDesc *d)
{
    // Goes down through the dimensions to the innermost array: for a(2, 3) without a type it takes
    // one step and finds Variant elements. A dynamic array on the way ends the walk, and the
    // answer is false.
    while (d && d->kind == TypeDesc::Kind::StaticArray && d->elemSt == ST::Array)
        d = d->elem;
    return d && d->kind == TypeDesc::Kind::StaticArray && d->elemSt == ST::Variant;
}

// Turns the null elements of a fresh array value into Empty, going into nested arrays, so each
// element of an untyped a(2, 3) starts as Empty. The value must hold a compound.
void fillEmpty(Value &v)
{
    Compound *c = v.mutableCompound();
    for (Value &item : c->items) {
        if (item.isNull())
            item = Value::empty();
        else if (item.type() == Value::Type::Array)
            fillEmpty(item);
    }
}

// A token that carries only a position, for the helpers that take a Token to know where a node
// belongs. Its kind, text and offset say nothing about the source.
Token tokenAt(SourcePos at)
{
    Token t;
    t.line = at.line;
    t.column = at.column;
    return t;
}

} // namespace

// ---- program and declarations
// --------------------------------------------------------

// 1 at "Type Name", 2 at "Enum Name", each alone on its line; 0 otherwise.
int Compiler::typeDeclarationAt()
{
    // Type and Enum are ordinary identifiers to the lexer, so a script may also use them as names.
    // Only the word, a name and the end of the statement together make a declaration; "type = 5"
    // gives 0.
    const int kind = m_tok.kind != Tok::Ident                                              ? 0
                     : m_tok.text.compare(QLatin1String("type"), Qt::CaseInsensitive) == 0 ? 1
                     : m_tok.text.compare(QLatin1String("enum"), Qt::CaseInsensitive) == 0 ? 2
                                                                                           : 0;
    if (kind == 0)
        return 0;
    // The look ahead is undone whatever it finds, so the caller still stands at the word itself.
    Saved s = save();
    next();
    bool named = m_tok.kind == Tok::Ident;
    if (named) {
        next();
        named = endsStatement(m_tok.kind);
    }
    restore(s);
    return named ? kind : 0;
}

// Goes over the script twice: bDeclareAhead enters its names, then this loop compiles from the
// same start. Routines and types add nothing to the block; what is left in it, in source order,
// becomes the main program.
void Compiler::bProgram()
{
    bDeclareAhead();
    auto block = mk<BlockStmt>(m_tok);
    for (;;) {
        bSeparators();
        if (m_tok.kind == Tok::Eof)
            break;
        const bool modified = bModifier();
        // Type declarations are tried before the modified name, so "Private Type TPoint" declares
        // a type, while "Private Type As Integer" has no name after the word and declares a
        // variable called Type.
        if (m_tok.kind == Tok::KwSub || m_tok.kind == Tok::KwFunction)
            bRoutine(false);
        else if (const int decl = typeDeclarationAt(); decl != 0)
            decl == 1 ? bTypeDeclaration(false) : bEnumDeclaration(false);
        else if (modified && m_tok.kind == Tok::Ident)
            block->body.push_back(bDim(false)); // Private x As Integer
        else
            block->body.push_back(bStatement());
        bEndOfStatement();
    }
    setMainProgram(std::move(block));
}

// The script's own Sub, Function, Dim and Const are declared before anything is
// compiled. What fails here is reported where the compiler meets it, in order.
void Compiler::bDeclareAhead()
{
    // The position is put back at the end, so the compiling pass reads the same text again.
    // m_declaredAhead links the two passes: it holds the source offset of each name that was
    // declared here, and the second pass skips declaring those.
    Saved start = save();
    try {
        for (;;) {
            bSeparators();
            if (m_tok.kind == Tok::Eof)
                break;
            // An error ends only the declaration it is in, and the scan goes on with the next
            // statement. An offset is recorded after its declaration succeeded, so a name refused
            // here, a duplicate for example, is tried again in the second pass and reported there.
            try {
                const bool modified = bModifier();
                switch (m_tok.kind) {
                case Tok::KwDim: bDim(true); break;
                case Tok::KwConst: bConst(true); break;
                case Tok::KwSub:
                case Tok::KwFunction: bRoutine(true); break;
                case Tok::Ident:
                    if (const int decl = typeDeclarationAt(); decl != 0)
                        decl == 1 ? bTypeDeclaration(true) : bEnumDeclaration(true);
                    else if (modified)
                        bDim(true);
                    break;
                default: break;
                }
            } catch (const ScriptError &) {
            }
            // Passes over what a declaration left unread and over whole statements of other kinds.
            // Blocks are not followed, so a Dim on its own line inside an If of the main program
            // is declared here too; routine bodies are skipped by bRoutine.
            while (!endsStatement(m_tok.kind))
                next();
        }
    } catch (const ScriptError &) {
        // A token the lexer refuses: the compiler reports it when it gets there.
    }
    restore(start);
}

bool Compiler::bModifier()
{
    // Public and Private are plain identifiers, so they count as modifiers only before something
    // that can be declared. In "private = 5" the position is restored and the word stays a name.
    // On true the modifier has been taken.
    if (m_tok.kind != Tok::Ident)
        return false;
    const QString k = m_tok.text.toLower();
    if (k != QLatin1String("public") && k != QLatin1String("private"))
        return false;
    Saved s = save();
    next();
    if (oneOf(m_tok.kind, {Tok::KwSub, Tok::KwFunction, Tok::KwDim, Tok::KwConst, Tok::Ident}))
        return true;
    restore(s);
    return false;
}

void Compiler::bSeparators()
{
    while (m_tok.kind == Tok::EndOfLine || m_tok.kind == Tok::Colon)
        next();
}

void Compiler::bEndOfStatement()
{
    // Eof is left in place, so the loops that call this meet it themselves.
    if (m_tok.kind == Tok::Eof)
        return;
    if (m_tok.kind != Tok::EndOfLine && m_tok.kind != Tok::Colon)
        error(QStringLiteral("End of statement expected"));
    next();
}

// Reads the name after As. The built-in names are tried first, so a type of the script cannot take
// the place of one of them. Integer, Long, Short and Byte all become the same ST::Integer with no
// descriptor, so no narrower range is kept for them.
TypeRef Compiler::bAsType()
{
    static const QHash<QString, ST> names = {
        {QStringLiteral("integer"), ST::Integer}, {QStringLiteral("long"), ST::Integer},
        {QStringLiteral("short"), ST::Integer},   {QStringLiteral("byte"), ST::Integer},
        {QStringLiteral("single"), ST::Float},    {QStringLiteral("double"), ST::Float},
        {QStringLiteral("string"), ST::String},   {QStringLiteral("boolean"), ST::Boolean},
        {QStringLiteral("variant"), ST::Variant}, {QStringLiteral("object"), ST::Object},
        {QStringLiteral("date"), ST::DateTime},   {QStringLiteral("currency"), ST::Currency},
    };
    Token at = m_tok;
    QString name = identifierText();
    if (auto it = names.constFind(name.toLower()); it != names.constEnd())
        return {*it, nullptr};
    if (auto t = typeByName(name))
        return *t;
    errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(name));
}

// (10) is 0..10, (1 To 10) is 1..10, (2, 3) an array of arrays; () a dynamic
// array.
std::vector<std::pair<std::int64_t, std::int64_t>> Compiler::bDimensions()
{
    expect(Tok::LParen);
    std::vector<std::pair<std::int64_t, std::int64_t>> dims;
    // An empty list is how the callers recognise a dynamic array.
    if (accept(Tok::RParen))
        return dims;
    do {
        Token at = m_tok;
        // Bounds must be constants, as the array type is built while compiling. A constant that
        // does not convert to an integer is reported at its own place.
        auto bound = [&] {
            Token bat = m_tok;
            Value v;
            constantExpression(v);
            try {
                return v.toInt();
            } catch (const mzsf::Exception &) {
                errorAt(bat.line, bat.column, QStringLiteral("Ordinal type required"));
            }
        };
        // A single number is the upper bound; when To follows, it turns out to have been the lower
        // one. For (1 To 10), hi is 1 at first, then moves to lo, and hi becomes 10.
        std::int64_t lo = 0, hi = bound();
        if (accept(Tok::KwTo)) {
            lo = hi;
            hi = bound();
        }
        if (hi < lo)
            errorAt(at.line, at.column, QStringLiteral("Low bound exceeds high bound"));
        // Subtracted as doubles because hi - lo may overflow 64 bits when the bounds lie far
        // apart. The test is >= since the array holds hi - lo + 1 elements.
        if (double(hi) - double(lo) >= double(MaxArrayLength))
            errorAt(at.line, at.column, QStringLiteral("Data type too large"));
        dims.emplace_back(lo, hi);
    } while (accept(Tok::Comma));
    expect(Tok::RParen);
    return dims;
}

TypeRef Compiler::bDeclaredType(bool *sized)
{
    // The dimensions stand before As in the text, but the array type needs its element type first,
    // so they are kept until that is read. No parentheses at all is different from empty ones,
    // hence the optional.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> dims;
    const Token at = m_tok;
    if (m_tok.kind == Tok::LParen)
        dims = bDimensions();
    TypeRef t{ST::Variant, nullptr};
    if (accept(Tok::KwAs))
        t = bAsType();
    if (dims)
        t = bArrayOf(t, *dims, at);
    // True only for an array with bounds: "c(10)" sets it, "d()" and a plain variable do not. The
    // pointer may be null when the caller has no use for it.
    if (sized)
        *sized = dims && !dims->empty();
    return t;
}

TypeRef Compiler::bArrayOf(TypeRef elem, const std::vector<std::pair<std::int64_t, std::int64_t>> &dims,
                           const Token &at)
{
    if (dims.empty()) {
        TypeDesc *d = newType(TypeDesc::Kind::DynArray, ST::Array, QString());
        d->elemSt = elem.st;
        d->elem = elem.desc;
        return {ST::Array, d};
    }
    // Built from the last dimension outwards, each array becoming the element of the next: (2, 3)
    // As Integer first makes 0..3 of Integer, then 0..2 of that, with total going from 4 to 12.
    std::int64_t total = 1;
    for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
        total *= it->second - it->first + 1;
        // The limit holds for the elements of all dimensions together: (999, 999) counts as
        // 1000000, though each dimension alone has 1000.
        if (total > MaxArrayLength)
            errorAt(at.line, at.column, QStringLiteral("Data type too large"));
        TypeDesc *d = newType(TypeDesc::Kind::StaticArray, ST::Array, QString());
        d->low = it->first;
        d->high = it->second;
        d->hasBounds = true;
        d->elemSt = elem.st;
        d->elem = elem.desc;
        elem = {ST::Array, d};
    }
    return elem;
}

// Dim a, b As String, c(10) As Integer, d() As String, e = 5.
StmtP Compiler::bDim(bool ahead)
{
    Token at = m_tok;
    // The word may be missing: "Private x As Integer" comes here with only its modifier taken.
    if (m_tok.kind == Tok::KwDim)
        next();
    auto block = mk<BlockStmt>(at);
    const bool global = m_routine == nullptr;
    do {
        Token nt = m_tok;
        QString name = identifierText();
        bool sized = false;
        const TypeRef t = bDeclaredType(&sized);
        // A name declared in the first pass keeps the symbol it got there. Its type has been read
        // again all the same, to move past it.
        if (!m_declaredAhead.contains(nt.offset)) {
            // Without a type it holds Empty until assigned, as do the elements of a fixed array
            // without one; in each call of a routine anew.
            const bool empty = t.st == ST::Variant || (sized && elementsEmpty(t.desc));
            Value init = t.st == ST::Variant ? Value::empty() : declaredDefault(t);
            if (empty && t.st == ST::Array)
                fillEmpty(init);
            Symbol sym = newVariable(t, global, init);
            // The initial value is set through m_localInits, not in the block, so a Dim without
            // "=" adds no statement where it stands. The symbol is passed directly because its
            // name is declared only further down.
            if (empty && !global)
                m_localInits.push_back(
                    assignment(scriptName(Found{&sym, 0}, nt), mk<ConstNode>(nt, init, t.st), nt, nt));
            declare(name, sym, global, nt.line, nt.column);
            if (ahead)
                m_declaredAhead.insert(nt.offset);
        }
        // In this do loop, continue goes to the test for a comma, so the next name is still read.
        if (!accept(Tok::Eq))
            continue;
        if (ahead) {
            // The value is compiled in its place, with the names known there.
            int nest = 0;
            // Only a comma outside parentheses ends the value: in "a = f(1, 2), b" the one inside
            // f's arguments is passed over and b is found as the next name.
            while (!endsStatement(m_tok.kind) && !(nest == 0 && m_tok.kind == Tok::Comma)) {
                nest += m_tok.kind == Tok::LParen ? 1 : m_tok.kind == Tok::RParen ? -1 : 0;
                next();
            }
            continue;
        }
        Token vat = m_tok;
        // Looked up by name, since the symbol may come from the first pass and not from this call.
        // The assignment stays in the block, so it runs where the Dim is written.
        NodeP target = scriptName(lookup(name.toLower()), nt);
        block->body.push_back(assignment(std::move(target), expression(), nt, vat));
    } while (accept(Tok::Comma));
    return block;
}

// Const Rate = 0.5, Name As String = "x".
StmtP Compiler::bConst(bool ahead)
{
    Token at = m_tok;
    next();
    do {
        Token nt = m_tok;
        QString name = identifierText();
        std::optional<TypeRef> typed;
        if (accept(Tok::KwAs))
            typed = bAsType();
        expect(Tok::Eq);
        Token vat = m_tok;
        Value v;
        // Unlike the value of a Dim, this one is worked out in the first pass too, because the
        // symbol has to hold it.
        NodeP n = constantExpression(v);
        Symbol sym;
        sym.kind = Symbol::Const;
        sym.type = n->type;
        sym.desc = n->desc;
        // With a type given, the value is first checked for a fitting type and then converted, so
        // "Const Rate As Double = 1" keeps a Double. A fitting type can still hold a value that
        // does not convert; that is reported at the value.
        if (typed) {
            if (!accepts(*typed, n))
                errorAt(vat.line, vat.column, incompatible(typed->st, n->type));
            try {
                v = coerce(v, typed->st);
            } catch (const mzsf::Exception &e) {
                errorAt(vat.line, vat.column, e.message());
            }
            sym.type = typed->st;
            sym.desc = typed->desc;
        }
        sym.constValue = v;
        if (!m_declaredAhead.contains(nt.offset)) {
            declare(name, sym, m_routine == nullptr, nt.line, nt.column);
            if (ahead)
                m_declaredAhead.insert(nt.offset);
        }
    } while (accept(Tok::Comma));
    // The value lives in the symbol, so nothing is left to run.
    return mk<EmptyStmt>(at);
}

// Sub Name(a, ByRef b As Integer, c() As String) ... End Sub, and Function
// Name(...) As T
// ... End Function. Parameters are passed by value unless ByRef says otherwise.
void Compiler::bRoutine(bool ahead)
{
    // Called twice for a routine. The first call reads the heading, declares the routine and skips
    // the body; the second reads the heading again, as it needs the parameters for the body, and
    // compiles what follows.
    const Tok kind = m_tok.kind;
    const bool isFunction = kind == Tok::KwFunction;
    next();
    Token at = m_tok;
    QString name = identifierText();
    std::unique_ptr<Routine> fresh = newRoutine(name, isFunction, at);
    QHash<QString, Symbol> params;
    if (accept(Tok::LParen)) {
        if (m_tok.kind != Tok::RParen) {
            do {
                // ByVal only spells out the default, so it is taken and forgotten.
                bool byRef = accept(Tok::KwByRef);
                if (!byRef)
                    accept(Tok::KwByVal);
                Token nt = m_tok;
                identifierText();
                bool open = false;
                if (accept(Tok::LParen)) {
                    expect(Tok::RParen);
                    open = true;
                }
                TypeRef t{ST::Variant, nullptr};
                if (accept(Tok::KwAs))
                    t = bAsType();
                if (open) {
                    // d only carries the element type to openArrayOf, whose result becomes the
                    // parameter's type.
                    TypeDesc d;
                    d.elemSt = t.st;
                    d.elem = t.desc;
                    t = openArrayOf(&d);
                }
                addParam(*fresh, params, nt, t, byRef);
            } while (accept(Tok::Comma));
        }
        expect(Tok::RParen);
    }
    TypeRef result{ST::Variant, nullptr};
    if (isFunction && accept(Tok::KwAs))
        result = bAsType();
    Routine *r;
    if (m_declaredAhead.contains(at.offset)) {
        // Declared ahead from the same text: the same slots and parameters.
        r = m_ps->globalScope.value(name.toLower()).routine;
    } else {
        // Reached in the second pass only when the first could not declare the routine. A second
        // Sub of the same name fails here both times; the first error is swallowed, the second is
        // the one reported.
        if (m_ps->globalScope.contains(name.toLower()))
            errorAt(at.line, at.column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
        r = declareRoutine(std::move(fresh), result);
        if (ahead)
            m_declaredAhead.insert(at.offset);
    }
    if (ahead) {
        // Its body is compiled in its place.
        while (m_tok.kind != Tok::Eof) {
            // Only End directly before Sub or Function closes the body, so "End If" and "Exit Sub"
            // are passed over. Either word is accepted here; whether it matches the heading is
            // checked when the body is compiled.
            if (accept(Tok::KwEnd)) {
                if (m_tok.kind == Tok::KwSub || m_tok.kind == Tok::KwFunction)
                    break;
                continue;
            }
            next();
        }
        return;
    }
    bEndOfStatement();
    // The loops are set aside while the body is compiled, so an Exit or Continue in it cannot find
    // a loop outside the routine. They are put back at the end.
    std::vector<BasicLoop> loops = std::exchange(m_basicLoops, {});
    enterRoutine(r, std::move(params));
    // Slot 0 of the locals is the function's result.
    if (r->isFunction && r->result == ST::Variant) // its result is Empty until assigned
        m_localInits.push_back(
            assignment(mk<LocalVarNode>(at, 0, ST::Variant), mk<ConstNode>(at, Value::empty(), ST::Variant), at, at));
    auto body = mk<BlockStmt>(m_tok);
    // Each inner block takes its own End and the word after it, so the End that stops this one
    // belongs to the routine. The word after it must be the one the heading began with.
    bBlock(body->body, {Tok::KwEnd});
    next();
    if (m_tok.kind != kind)
        expected(kind);
    next();
    leaveRoutine(std::move(body));
    m_basicLoops = std::move(loops);
}

// ---- statements
// -----------------------------------------------------------------------

// Statements, each on its line or after ":", up to one of `ends` where a
// statement would begin; the caller moves past that.
void Compiler::bBlock(std::vector<StmtP> &out, std::initializer_list<Tok> ends)
{
    // The end words are tested before a statement is compiled, so they never reach bStatement,
    // which would refuse them. Several blocks stop at a plain End; the caller checks the word that
    // follows.
    for (;;) {
        bSeparators();
        if (oneOf(m_tok.kind, ends))
            return;
        if (m_tok.kind == Tok::Eof)
            error(QStringLiteral("Unexpected end of file"));
        out.push_back(bStatement());
        bEndOfStatement();
    }
}

StmtP Compiler::bStatement()
{
    NestGuard g(*this);
    // Bare arguments are off at the start of each statement; bSimple turns them on for the call it
    // reads.
    m_bareCall = false;
    m_bareList = false;
    Token at = m_tok;
    switch (m_tok.kind) {
    case Tok::KwDim: return bDim(false);
    case Tok::KwConst: return bConst(false);
    case Tok::KwReDim: return bReDim();
    case Tok::KwIf: return bIf();
    case Tok::KwFor: return bFor();
    case Tok::KwWhile: return bWhile();
    case Tok::KwDo: return bDo();
    case Tok::KwSelect: return bSelect();
    case Tok::KwExit: return bExit(false);
    case Tok::KwContinue: return bExit(true);
    case Tok::KwReturn: return bReturn();
    case Tok::KwTry: return bTry();
    case Tok::KwThrow: {
        next();
        auto s = mk<RaiseStmt>(at);
        // Throw without a value passes on the exception being handled, so it needs a Catch around
        // it, which m_handlers counts. Else is tested for "If x Then Throw Else ...".
        if (endsStatement(m_tok.kind) || m_tok.kind == Tok::KwElse) {
            if (m_handlers == 0)
                error(QStringLiteral("Re-raising an exception only allowed in exception handler"));
            return s;
        }
        s->value = raisedValue();
        return s;
    }
    // Call is simply dropped: "Call Foo(1)" compiles as "Foo(1)" does.
    case Tok::KwCall: next(); return bSimple();
    case Tok::Ident:
        // Option is no keyword, so it is one only when another word follows; then the rest of the
        // statement is skipped. "option = 1" goes back and is an assignment.
        if (m_tok.text.compare(QLatin1String("option"), Qt::CaseInsensitive) == 0) {
            // Option Explicit: names are declared before use in any case.
            Saved s = save();
            next();
            if (m_tok.kind == Tok::Ident) {
                while (!endsStatement(m_tok.kind))
                    next();
                return mk<EmptyStmt>(at);
            }
            restore(s);
        }
        // With is looked at the same way: before "=" or alone it is a name of the script,
        // otherwise it opens a block. bWith reads the word again itself, so the position is
        // restored first.
        if (m_tok.text.compare(QLatin1String("with"), Qt::CaseInsensitive) == 0) {
            Saved s = save();
            next();
            const bool block = m_tok.kind != Tok::Eq && !endsStatement(m_tok.kind);
            restore(s);
            if (block)
                return bWith();
        }
        if (m_tok.text.compare(QLatin1String("set"), Qt::CaseInsensitive) == 0) {
            // Set o = Memo1: an object assigned as any value; Set name, value is the built-in.
            Saved s = save();
            next();
            bool assigns = false;
            if (m_tok.kind == Tok::Ident) {
                Saved target = save();
                // The first "=" or comma outside parentheses decides. "Set a(1, 2) = x" passes the
                // inner comma and is an assignment; "Set name, value" meets a comma first and is a
                // call.
                for (int nest = 0; !endsStatement(m_tok.kind); next()) {
                    if (nest == 0 && (m_tok.kind == Tok::Eq || m_tok.kind == Tok::Comma)) {
                        assigns = m_tok.kind == Tok::Eq;
                        break;
                    }
                    nest += m_tok.kind == Tok::LParen ? 1 : m_tok.kind == Tok::RParen ? -1 : 0;
                }
                // An assignment goes on from the target, as if Set had not been written. Otherwise
                // the position returns to Set itself, which bSimple then reads as the name.
                if (assigns)
                    restore(target);
            }
            if (!assigns)
                restore(s);
        }
        return bSimple();
    case Tok::Lt:
    case Tok::LParen:
    // A leading "." gets through bSimple only inside a With block.
    case Tok::Dot: return bSimple();
    case Tok::Eof: error(QStringLiteral("Unexpected end of file"));
    default: error(QStringLiteral("Statement expected"));
    }
}

// An assignment, "=" as in BASIC, or a call, its arguments bare or in
// parentheses.
StmtP Compiler::bSimple()
{
    Token at = m_tok;
    if (at.kind != Tok::Ident && at.kind != Tok::Lt && at.kind != Tok::LParen &&
        !(at.kind == Tok::Dot && !m_basicWith.empty()))
        error(QStringLiteral("Statement expected"));
    // While this is on, the call may take its arguments without parentheses, as in "Foo 1, 2". It
    // is turned off before the right side of an assignment is read.
    m_bareCall = true;
    // Only a primary and what follows it is read, not an expression, so the first "=" is left for
    // the assignment. In "a = b = c" the second one is a comparison.
    NodeP target = postfix(primary());
    m_bareCall = false;
    if (m_tok.kind == Tok::Eq) {
        next();
        Token vat = m_tok;
        return assignment(std::move(target), expression(), at, vat);
    }
    return callStatement(std::move(target), at);
}

// Checks that the current token names a variable, without taking it. The symbol is copied into the
// caller's `held` and the result points at that copy, so `held` must live as long as the result is
// used.
Compiler::Found Compiler::bVariable(Symbol &held)
{
    const Token at = m_tok;
    if (at.kind != Tok::Ident)
        error(QStringLiteral("Identifier expected"));
    const Found f = lookup(at.text.toLower());
    if (!f.sym)
        errorAt(at.line, at.column, QStringLiteral("Undeclared identifier: '%1'").arg(at.text));
    if (f.sym->kind != Symbol::Global && f.sym->kind != Symbol::Local && f.sym->kind != Symbol::RefParam)
        errorAt(at.line, at.column, QStringLiteral("Variable required"));
    held = *f.sym;
    return Found{&held, f.hops};
}

// ReDim [Preserve] a(n): a dynamic array of n + 1 elements, emptied first
// unless Preserve.
StmtP Compiler::bReDim()
{
    Token at = m_tok;
    next();
    // Read once, before the list, so it holds for each array named in the statement.
    const bool preserve = accept(Tok::KwPreserve);
    auto block = mk<BlockStmt>(at);
    do {
        Token nt = m_tok;
        Symbol sym;
        const Found var = bVariable(sym);
        next();
        expect(Tok::LParen);
        std::vector<NodeP> args;
        args.push_back(scriptName(var, nt));
        do {
            Token lat = m_tok;
            NodeP upper = expression();
            // Lengths are one more than the upper bounds, since elements count from 0: "ReDim
            // a(4)" becomes setlength(a, 5) and "ReDim a(2, 3)" setlength(a, 3, 4). The addition
            // is part of the tree, so a bound may be any expression.
            args.push_back(
                makeBinary(Tok::Plus, std::move(upper), mk<ConstNode>(lat, Value(std::int64_t(1)), ST::Integer), lat));
        } while (accept(Tok::Comma));
        expect(Tok::RParen);
        if (accept(Tok::KwAs))
            bAsType(); // the elements keep their declared type
        // Setting the length to 0 first drops the old elements; without it they would be kept,
        // which is what Preserve asks for.
        if (!preserve) {
            std::vector<NodeP> empty;
            empty.push_back(scriptName(var, nt));
            empty.push_back(mk<ConstNode>(nt, Value(std::int64_t(0)), ST::Integer));
            auto clear = mk<ExprStmt>(nt);
            clear->expr = bIntrinsic("setlength", nt.pos(), std::move(empty));
            block->body.push_back(std::move(clear));
        }
        auto grow = mk<ExprStmt>(nt);
        grow->expr = bIntrinsic("setlength", nt.pos(), std::move(args));
        block->body.push_back(std::move(grow));
    } while (accept(Tok::Comma));
    return block;
}

// The statements after a single-line If's Then or Else, up to the end of the
// line.
StmtP Compiler::bLine(bool beforeElse)
{
    auto b = mk<BlockStmt>(m_tok);
    for (;;) {
        // Lets empty statements pass, as in "Then : a = 1".
        while (accept(Tok::Colon)) {}
        // The Else is left for the bIf that reads this Then part. In "If a Then If b Then x Else
        // y" the inner bIf returns to its own Else first, so y belongs to b.
        if (endsStatement(m_tok.kind) || (beforeElse && m_tok.kind == Tok::KwElse))
            return b;
        b->body.push_back(bStatement());
        if (m_tok.kind != Tok::Colon)
            return b;
    }
}

StmtP Compiler::bIf()
{
    Token at = m_tok;
    next();
    auto s = mk<IfStmt>(at);
    s->cond = expression();
    checkBoolean(*s->cond);
    expect(Tok::KwThen);
    // What follows Then decides the form: a line end begins a block closed by End If, anything
    // else makes it a single line that has no End If.
    if (m_tok.kind != Tok::EndOfLine && m_tok.kind != Tok::Eof) {
        // If x Then a = 1 : b = 2 Else c = 3
        s->then = bLine(true);
        if (accept(Tok::KwElse))
            s->otherwise = bLine(false);
        return s;
    }
    auto then = mk<BlockStmt>(m_tok);
    bBlock(then->body, {Tok::KwElseIf, Tok::KwElse, Tok::KwEnd});
    s->then = std::move(then);
    // Each ElseIf becomes an If in the otherwise part of the one before. `last` is the If still
    // open at its end, so the chain grows in a loop and a final Else lands on the innermost.
    IfStmt *last = s.get();
    while (m_tok.kind == Tok::KwElseIf) {
        Token eat = m_tok;
        next();
        auto e = mk<IfStmt>(eat);
        e->cond = expression();
        checkBoolean(*e->cond);
        expect(Tok::KwThen);
        auto b = mk<BlockStmt>(m_tok);
        bBlock(b->body, {Tok::KwElseIf, Tok::KwElse, Tok::KwEnd});
        e->then = std::move(b);
        // The pointer is taken before the ownership moves on; the node itself stays where it is.
        IfStmt *next = e.get();
        last->otherwise = std::move(e);
        last = next;
    }
    if (accept(Tok::KwElse)) {
        auto b = mk<BlockStmt>(m_tok);
        // Only End stops this block, so an ElseIf or a second Else after Else is an error.
        bBlock(b->body, {Tok::KwEnd});
        last->otherwise = std::move(b);
    }
    expect(Tok::KwEnd);
    expect(Tok::KwIf);
    return s;
}

// A variable for the compiler's own use: it is never declared under a name, so the script cannot
// reach it. Each call makes a new one, so nested loops and blocks do not share theirs. In the main
// program it is a global, in a routine a local.
Symbol Compiler::bHidden(TypeRef t)
{
    return newVariable(t, m_routine == nullptr, defaultValue(t.st, t.desc));
}

// Makes a new node for each use, as a node has one owner. The 0 means a local of the routine being
// compiled, so a hidden variable is to be used only in the routine it was made in.
NodeP Compiler::bRef(const Symbol &sym, SourcePos at)
{
    return scriptName(Found{&sym, sym.kind == Symbol::Global ? -1 : 0}, tokenAt(at));
}

// Builds a call of a built-in directly, without looking at the script's names, so a script
// function called "low" does not change how For Each works. The name must be that of an existing
// built-in, in lower case.
NodeP Compiler::bIntrinsic(const char *name, SourcePos at, std::vector<NodeP> args)
{
    const QString key = QString::fromLatin1(name);
    const Intrinsic *r = findReservedIntrinsic(key);
    if (!r)
        r = findIntrinsic(key);
    // Taken before the arguments are moved into the call. The node is then at least one deeper
    // than its deepest argument.
    int depth = 0;
    for (const NodeP &a : args)
        depth = std::max(depth, a->depth);
    IntrinsicCall call{*r, at, std::move(args)};
    NodeP n = r->build(call);
    n->depth = std::max(n->depth, depth + 1);
    return n;
}

// Enters the loop in m_basicLoops and leaves it there, so an Exit or Continue in the body can find
// it. Each call must be followed by bLoopDone, which removes it again; the caller reads the end
// word in between.
StmtP Compiler::bLoopBody(Tok kind, std::initializer_list<Tok> ends)
{
    m_basicLoops.push_back({kind, std::nullopt, std::nullopt, {}});
    auto b = mk<BlockStmt>(m_tok);
    bBlock(b->body, ends);
    return b;
}

// An Exit or Continue aimed at an enclosing loop leaves each loop between by
// its flag: after each of them, the loop around it checks the flag and leaves
// too, or at the target goes on as asked.
StmtP Compiler::bLoopDone(StmtP loop)
{
    BasicLoop done = std::move(m_basicLoops.back());
    // Removed before the checks are built, so the last entry is now the loop around this one, and
    // the indices in `passing`, which all lie further out, stay valid.
    m_basicLoops.pop_back();
    if (done.passing.empty())
        return loop;
    const SourcePos at = loop->pos();
    auto block = mk<BlockStmt>(at);
    block->body.push_back(std::move(loop));
    // Take Exit For inside a While inside a Do inside a For, with indices 2, 1 and 0. After the
    // While two loops remain, so the check only breaks the Do. After the Do one remains, the
    // target itself: the flag is cleared and the For is broken.
    for (const auto &[target, continues] : done.passing) {
        const BasicLoop &t = m_basicLoops[target];
        const Symbol &flag = continues ? *t.continueFlag : *t.exitFlag;
        const bool here = target + 1 == m_basicLoops.size();
        auto check = mk<IfStmt>(at);
        check->cond = bRef(flag, at);
        auto then = mk<BlockStmt>(at);
        // Cleared at the target, or the flag would still be set the next time the inner loop ends
        // normally.
        if (here)
            then->body.push_back(
                assignment(bRef(flag, at), mk<ConstNode>(at, Value(false), ST::Boolean), tokenAt(at), tokenAt(at)));
        then->body.push_back(mk<FlowStmt>(at, here && continues ? Flow::Continue : Flow::Break));
        check->then = std::move(then);
        block->body.push_back(std::move(check));
    }
    return block;
}

// For i = a To b [Step s] ... Next [i]: a, b and s are taken once; after the
// loop i is the first value past b.
StmtP Compiler::bFor()
{
    Token at = m_tok;
    next();
    if (m_tok.kind == Tok::KwEach)
        return bForEach(at);
    Token vat = m_tok;
    // Holds the symbol that varFound points at, for all the nodes var() makes below.
    Symbol varSym;
    const Found varFound = bVariable(varSym);
    if (!countable(varSym.type))
        errorAt(vat.line, vat.column, QStringLiteral("For loop control variable must be numeric"));
    auto var = [&] { return scriptName(varFound, vat); };
    next();
    expect(Tok::Eq);
    auto bound = [&] {
        NodeP n = expression();
        if (!countable(n->type))
            errorAt(n->line, n->column, incompatible(varSym.type, n->type));
        return n;
    };
    Token fat = m_tok;
    NodeP from = bound();
    expect(Tok::KwTo);
    Token tat = m_tok;
    NodeP to = bound();
    NodeP step;
    Token sat = m_tok;
    if (accept(Tok::KwStep)) {
        sat = m_tok;
        step = bound();
    }
    auto block = mk<BlockStmt>(at);
    // Gives a maker of nodes for a value that is used several times but computed once. A constant
    // is simply repeated; anything else is first assigned to a hidden variable ahead of the loop,
    // and the maker refers to that.
    auto taken = [&](NodeP n, const Token &nat) -> std::function<NodeP()> {
        if (n->isConst()) {
            Value v = static_cast<ConstNode &>(*n).value;
            ST t = n->type;
            return [v, t, nat] { return std::make_unique<ConstNode>(nat.pos(), v, t); };
        }
        Symbol s = bHidden({ST::Variant, nullptr});
        Token h = nat;
        block->body.push_back(assignment(bRef(s, nat.pos()), std::move(n), nat, nat));
        return [this, s, h] { return bRef(s, h.pos()); };
    };
    // Has to be read before `step` is moved away below.
    const bool stepKnown = !step || step->isConst();
    bool down = false;
    // With a constant step its sign picks the comparison now. "For i = 10 To 1 Step -3" tests i >=
    // 1, runs for 10, 7, 4 and 1, and leaves i at -2.
    if (step && step->isConst()) {
        try {
            down = static_cast<ConstNode &>(*step).value.toDouble() < 0;
        } catch (const mzsf::Exception &e) {
            errorAt(sat.line, sat.column, e.message());
        }
    }
    // These assignments stand before the loop, so they run before the variable gets its first
    // value. With i at 10, "For i = 1 To i + 5" ends at 15.
    auto end = taken(std::move(to), tat);
    auto by = step ? taken(std::move(step), sat) : std::function<NodeP()>([sat] {
        return std::make_unique<ConstNode>(sat.pos(), Value(std::int64_t(1)), ST::Integer);
    });
    auto loop = mk<CForStmt>(at);
    loop->init = assignment(var(), std::move(from), vat, fat);
    if (stepKnown) {
        loop->cond = makeBinary(down ? Tok::Ge : Tok::Le, var(), end(), at);
    } else {
        // The sign of the step is known only when running, so the condition carries both
        // directions: step >= 0 And i <= end, Or step < 0 And i >= end. A step of 0 counts as
        // upwards.
        auto zero = [&] { return mk<ConstNode>(sat, Value(std::int64_t(0)), ST::Integer); };
        NodeP up =
            makeBinary(Tok::KwAnd, makeBinary(Tok::Ge, by(), zero(), sat), makeBinary(Tok::Le, var(), end(), at), at);
        NodeP dn =
            makeBinary(Tok::KwAnd, makeBinary(Tok::Lt, by(), zero(), sat), makeBinary(Tok::Ge, var(), end(), at), at);
        loop->cond = makeBinary(Tok::KwOr, std::move(up), std::move(dn), at);
    }
    loop->step = assignment(var(), makeBinary(Tok::Plus, var(), by(), sat), vat, sat);
    loop->body = bLoopBody(Tok::KwFor, {Tok::KwNext});
    expect(Tok::KwNext);
    // The name after Next is optional and only checked against the loop's own, without regard to
    // case.
    if (m_tok.kind == Tok::Ident) {
        if (m_tok.text.compare(vat.text, Qt::CaseInsensitive) != 0)
            error(QStringLiteral("Next control variable does not match For loop control variable"));
        next();
    }
    block->body.push_back(std::move(loop));
    // The whole block goes in, with the assignments before the loop, so the flag checks come after
    // both.
    return bLoopDone(std::move(block));
}

// For Each x In a ... Next [x]: x takes each element of the array in turn.
StmtP Compiler::bForEach(const Token &at)
{
    next();
    Token vat = m_tok;
    Symbol varSym;
    const Found varFound = bVariable(varSym);
    next();
    expect(Tok::KwIn);
    Token lat = m_tok;
    NodeP list = expression();
    // A Variant may hold an array, which shows only when running; other types are refused here.
    if (list->type != ST::Array && list->type != ST::Variant)
        errorAt(lat.line, lat.column, QStringLiteral("Array type required"));
    // Read before the list is moved into its assignment.
    const TypeDesc *listDesc = list->desc;
    auto block = mk<BlockStmt>(at);
    // The list expression is evaluated once, into a hidden variable, and a hidden counter runs
    // over it. The script's variable receives only the elements, so assigning to it does not
    // disturb the counting.
    const Symbol items = bHidden({ST::Variant, nullptr});
    const Symbol k = bHidden({ST::Integer, nullptr});
    block->body.push_back(assignment(bRef(items, lat.pos()), std::move(list), lat, lat));
    // The bounds are asked of the array itself, so one declared (1 To 10) is walked from 1 to 10.
    auto bound = [&](const char *which) {
        std::vector<NodeP> args;
        args.push_back(bRef(items, lat.pos()));
        return bIntrinsic(which, lat.pos(), std::move(args));
    };
    auto loop = mk<CForStmt>(at);
    loop->init = assignment(bRef(k, at.pos()), bound("low"), at, at);
    loop->cond = makeBinary(Tok::Le, bRef(k, at.pos()), bound("high"), at);
    loop->step = assignment(
        bRef(k, at.pos()),
        makeBinary(Tok::Plus, bRef(k, at.pos()), mk<ConstNode>(at, Value(std::int64_t(1)), ST::Integer), at), at, at);
    auto element = mk<ElementNode>(vat);
    element->array = bRef(items, vat.pos());
    element->index = bRef(k, vat.pos());
    // When the list's type is known, the element has its type and the assignment to the loop
    // variable is compiled with it; otherwise the element is a Variant.
    element->type = listDesc && listDesc->kind != TypeDesc::Kind::Set ? listDesc->elemSt : ST::Variant;
    element->desc = listDesc ? listDesc->elem : nullptr;
    // The node is put together by hand, so its depth is set by hand as well.
    element->depth = 2;
    auto body = mk<BlockStmt>(at);
    // Stands before the script's own statements, so each round begins with the variable set to its
    // element.
    body->body.push_back(assignment(scriptName(varFound, vat), std::move(element), vat, vat));
    body->body.push_back(bLoopBody(Tok::KwFor, {Tok::KwNext}));
    expect(Tok::KwNext);
    if (m_tok.kind == Tok::Ident) {
        if (m_tok.text.compare(vat.text, Qt::CaseInsensitive) != 0)
            error(QStringLiteral("Next control variable does not match For loop control variable"));
        next();
    }
    loop->body = std::move(body);
    block->body.push_back(std::move(loop));
    return bLoopDone(std::move(block));
}

StmtP Compiler::bWhile()
{
    Token at = m_tok;
    next();
    auto s = mk<WhileStmt>(at);
    // Compiled before bLoopBody enters the loop, so it still belongs to what is around it.
    s->cond = expression();
    checkBoolean(*s->cond);
    s->body = bLoopBody(Tok::KwWhile, {Tok::KwWend});
    expect(Tok::KwWend);
    return bLoopDone(std::move(s));
}

// Do [While|Until c] ... Loop, and Do ... Loop While|Until c.
StmtP Compiler::bDo()
{
    Token at = m_tok;
    next();
    // Takes the word While or Until and the condition after it, and tells through `until` which
    // word it was; the two statement kinds need opposite senses.
    auto condition = [this](bool &until) {
        until = m_tok.kind == Tok::KwUntil;
        next();
        NodeP c = expression();
        checkBoolean(*c);
        return c;
    };
    bool until = false;
    if (m_tok.kind == Tok::KwWhile || m_tok.kind == Tok::KwUntil) {
        Token cat = m_tok;
        NodeP c = condition(until);
        auto s = mk<WhileStmt>(at);
        // A WhileStmt goes on while its condition holds, so Until is turned round.
        s->cond = until ? makeUnary(Tok::KwNot, std::move(c), cat) : std::move(c);
        // The loop is entered as a Do even with While in its heading, so Exit Do leaves it and
        // Exit While does not.
        s->body = bLoopBody(Tok::KwDo, {Tok::KwLoop});
        expect(Tok::KwLoop);
        return bLoopDone(std::move(s));
    }
    // Whether a condition follows shows only after Loop, so the body is compiled first and then
    // placed in the statement that fits.
    StmtP body = bLoopBody(Tok::KwDo, {Tok::KwLoop});
    expect(Tok::KwLoop);
    if (m_tok.kind == Tok::KwWhile || m_tok.kind == Tok::KwUntil) {
        Token cat = m_tok;
        auto s = mk<RepeatStmt>(at);
        s->body.push_back(std::move(body));
        NodeP c = condition(until);
        // Here it is the other way: a RepeatStmt ends when its condition holds, so While is turned
        // round and Until stays.
        s->cond = until ? std::move(c) : makeUnary(Tok::KwNot, std::move(c), cat);
        return bLoopDone(std::move(s));
    }
    auto s = mk<WhileStmt>(at);
    // Without a condition the loop ends only from within, by Exit Do for example.
    s->cond = mk<ConstNode>(at, Value(true), ST::Boolean);
    s->body = std::move(body);
    return bLoopDone(std::move(s));
}

// Select Case x ... Case 1, 3 To 5, Is > 9 ... Case Else ... End Select: x is
// taken once and compared with each case in turn; the cases may be any
// expressions.
StmtP Compiler::bSelect()
{
    Token at = m_tok;
    next();
    expect(Tok::KwCase);
    Token sat = m_tok;
    NodeP selector = expression();
    auto block = mk<BlockStmt>(at);
    // The cases compare this variable, so a selector with side effects has them once, even when
    // there are no cases at all.
    const Symbol value = bHidden({ST::Variant, nullptr});
    block->body.push_back(assignment(bRef(value, sat.pos()), std::move(selector), sat, sat));
    StmtP *slot = nullptr; // where the next case goes: the otherwise of the one before
    for (;;) {
        bSeparators();
        if (m_tok.kind == Tok::KwEnd)
            break;
        Token cat = m_tok;
        expect(Tok::KwCase);
        if (accept(Tok::KwElse)) {
            auto b = mk<BlockStmt>(cat);
            // Reads up to End, so Case Else has to be the last; a Case after it is an error.
            bBlock(b->body, {Tok::KwEnd});
            // With no case before it, the Else part always runs and goes straight into the block.
            if (slot)
                *slot = std::move(b);
            else
                block->body.push_back(std::move(b));
            break;
        }
        NodeP cond;
        do {
            Token lat = m_tok;
            NodeP one;
            // "Is > 9" gives the operator itself; the value goes on its left.
            if (accept(Tok::KwIs)) {
                Tok op = m_tok.kind;
                if (op != Tok::Eq && op != Tok::Ne && op != Tok::Lt && op != Tok::Gt && op != Tok::Le && op != Tok::Ge)
                    error(QStringLiteral("Relational operator expected"));
                next();
                one = makeBinary(op, bRef(value, lat.pos()), expression(), lat);
            } else {
                NodeP lo = expression();
                if (accept(Tok::KwTo)) {
                    NodeP hi = expression();
                    one = makeBinary(Tok::KwAnd, makeBinary(Tok::Ge, bRef(value, lat.pos()), std::move(lo), lat),
                                     makeBinary(Tok::Le, bRef(value, lat.pos()), std::move(hi), lat), lat);
                } else {
                    one = makeBinary(Tok::Eq, bRef(value, lat.pos()), std::move(lo), lat);
                }
            }
            // The items of one Case are joined by Or: "Case 1, 3 To 5, Is > 9" becomes x = 1 Or (x
            // >= 3 And x <= 5) Or x > 9, which 4 meets through the middle part.
            cond = cond ? makeBinary(Tok::KwOr, std::move(cond), std::move(one), lat) : std::move(one);
        } while (accept(Tok::Comma));
        auto s = mk<IfStmt>(cat);
        s->cond = std::move(cond);
        auto b = mk<BlockStmt>(m_tok);
        bBlock(b->body, {Tok::KwCase, Tok::KwEnd});
        s->then = std::move(b);
        // Taken before s is moved. It points into the node, which keeps its place when its owner
        // changes, so the next case can be hung there.
        StmtP *next = &s->otherwise;
        if (slot)
            *slot = std::move(s);
        else
            block->body.push_back(std::move(s));
        slot = next;
    }
    expect(Tok::KwEnd);
    expect(Tok::KwSelect);
    return block;
}

// Exit Sub, Exit Function, Exit For, Exit Do, Exit While; Continue For, Do or
// While.
StmtP Compiler::bExit(bool isContinue)
{
    Token at = m_tok;
    next();
    const Tok k = m_tok.kind;
    const QString name = k == Tok::KwFor        ? QStringLiteral("For")
                         : k == Tok::KwDo       ? QStringLiteral("Do")
                         : k == Tok::KwWhile    ? QStringLiteral("While")
                         : k == Tok::KwFunction ? QStringLiteral("Function")
                                                : QStringLiteral("Sub");
    const QString what =
        QStringLiteral("'%1 %2'").arg(isContinue ? QStringLiteral("Continue") : QStringLiteral("Exit"), name);
    // Exit Sub is allowed only in a Sub and Exit Function only in a Function; neither works in the
    // main program.
    if (!isContinue && (k == Tok::KwSub || k == Tok::KwFunction)) {
        if (!m_routine || m_routine->isFunction != (k == Tok::KwFunction))
            error(QStringLiteral("%1 outside of %2").arg(what, name));
        next();
        return mk<ExitStmt>(at);
    }
    if (k != Tok::KwFor && k != Tok::KwDo && k != Tok::KwWhile)
        error(isContinue ? QStringLiteral("'For', 'Do' or 'While' expected")
                         : QStringLiteral("'Sub', 'Function', 'For', 'Do' or 'While' expected"));
    // The size stands for "not found". The search goes from the innermost loop outwards and stops
    // at the nearest of the kind named, so Exit For inside a While looks past the While.
    size_t target = m_basicLoops.size();
    for (size_t i = m_basicLoops.size(); i-- > 0;)
        if (m_basicLoops[i].kind == k) {
            target = i;
            break;
        }
    if (target == m_basicLoops.size())
        error(QStringLiteral("%1 outside of %2 loop").arg(what, name));
    next();
    const Flow flow = isContinue ? Flow::Continue : Flow::Break;
    // Aimed at the innermost loop, it needs no flag.
    if (target + 1 == m_basicLoops.size())
        return mk<FlowStmt>(at, flow);
    // Made when first needed and then shared by each Exit, or each Continue, aimed at that loop.
    // The two have flags of their own, since they end differently at the target.
    std::optional<Symbol> &flag = isContinue ? m_basicLoops[target].continueFlag : m_basicLoops[target].exitFlag;
    if (!flag)
        flag = bHidden({ST::Boolean, nullptr});
    // Each loop inside the target notes the flag once, however many statements set it; bLoopDone
    // turns each note into one check after that loop.
    for (size_t i = target + 1; i < m_basicLoops.size(); ++i) {
        auto &passing = m_basicLoops[i].passing;
        if (std::find(passing.begin(), passing.end(), std::pair(target, isContinue)) == passing.end())
            passing.emplace_back(target, isContinue);
    }
    auto block = mk<BlockStmt>(at);
    block->body.push_back(assignment(bRef(*flag, at.pos()), mk<ConstNode>(at, Value(true), ST::Boolean), at, at));
    // Even a Continue leaves the innermost loop by Break. The continuing is done by the check in
    // the target's own body.
    block->body.push_back(mk<FlowStmt>(at, Flow::Break));
    return block;
}

StmtP Compiler::bReturn()
{
    Token at = m_tok;
    next();
    auto s = mk<ExitStmt>(at);
    // Else is tested for "If x Then Return Else ...", where no value follows.
    if (!endsStatement(m_tok.kind) && m_tok.kind != Tok::KwElse)
        resultValue(*s);
    return s;
}

// ---- expressions
// ----------------------------------------------------------------------

NodeP Compiler::bExpression(int level)
{
    // Level 0 is the entry for a whole expression; the levels from 1 up call each other, each
    // reading its operands one level tighter.
    if (level == 0) {
        NestGuard g(*this);
        m_bareCall = false; // only the statement's own call may take bare arguments
        return bExpression(1);
    }
    if (level == UnaryLevel)
        return bUnary();
    if (level == NotLevel) {
        Token at = m_tok;
        // The operand is read at this same level, so Not takes a whole comparison, "Not a = b"
        // being Not (a = b), and may be repeated.
        if (accept(Tok::KwNot)) {
            NestGuard g(*this);
            return makeUnary(Tok::KwNot, bExpression(NotLevel), at);
        }
        return bExpression(level + 1);
    }
    NodeP l = bExpression(level + 1);
    for (;;) {
        const Tok k = m_tok.kind;
        if (!binaryAt(level, k))
            return l;
        Token at = m_tok;
        next();
        // The right side is read one level tighter and the loop takes the next operator, so equal
        // operators group from the left: 10 - 4 - 3 is 6 - 3.
        NodeP r = bExpression(level + 1);
        if (k == Tok::Amp) {
            // a & b joins their texts, whatever their types.
            auto text = [&](NodeP n) -> NodeP {
                // Both sides are made texts first because the node is built with Plus, which would
                // add two numbers: 1 & 2 is "12".
                if (n->type == ST::String)
                    return n;
                // Read before the node is moved into the cast.
                int d = n->depth;
                const SourcePos p = n->pos();
                return finish(mk<CastNode>(p, ST::String, std::move(n)), d);
            };
            l = makeBinary(Tok::Plus, text(std::move(l)), text(std::move(r)), at);
        } else {
            // Is compares as "=" does.
            l = makeBinary(k == Tok::KwIs ? Tok::Eq : k, std::move(l), std::move(r), at);
        }
    }
}

NodeP Compiler::bUnary()
{
    NestGuard g(*this);
    Token at = m_tok;
    if (accept(Tok::Minus))
        return makeUnary(Tok::Minus, bUnary(), at);
    if (accept(Tok::Plus))
        return makeUnary(Tok::Plus, bUnary(), at);
    // Reached when Not stands after a tighter operator, as in "a = Not b". There it takes only the
    // next operand, so "a = Not b = c" is (a = (Not b)) = c.
    if (accept(Tok::KwNot))
        return makeUnary(Tok::KwNot, bUnary(), at);
    NodeP n = postfix(primary());
    // Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2, which is 64.
    while (m_tok.kind == Tok::Caret) {
        // a ^ b binds tighter than a sign before a: -2 ^ 2 is -4.
        Token pat = m_tok;
        next();
        Token eat = m_tok;
        // The exponent may have one minus of its own, so 2 ^ -1 is 0.5.
        NodeP e = accept(Tok::Minus) ? makeUnary(Tok::Minus, postfix(primary()), eat) : postfix(primary());
        std::vector<NodeP> args;
        args.push_back(std::move(n));
        args.push_back(std::move(e));
        n = bIntrinsic("power", pat.pos(), std::move(args));
    }
    return n;
}

// Array(1, "a", x): a dynamic array of the values.
NodeP Compiler::bArrayLiteral(const Token &at)
{
    expect(Tok::LParen);
    return arrayItems(at, Tok::RParen);
}

// Gives the shared name behind a BASIC one, and a name without an alias unchanged. The key must be
// in lower case. The arguments are not touched, so an alias fits only a function that takes the
// same ones in the same order.
QString Compiler::basicBuiltinName(const QString &key)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("len"), QStringLiteral("length")},      {QStringLiteral("lbound"), QStringLiteral("low")},
        {QStringLiteral("ubound"), QStringLiteral("high")},     {QStringLiteral("ucase"), QStringLiteral("uppercase")},
        {QStringLiteral("lcase"), QStringLiteral("lowercase")}, {QStringLiteral("mid"), QStringLiteral("copy")},
        {QStringLiteral("cstr"), QStringLiteral("vartostr")},   {QStringLiteral("ltrim"), QStringLiteral("trimleft")},
        {QStringLiteral("rtrim"), QStringLiteral("trimright")}, {QStringLiteral("asc"), QStringLiteral("ord")},
    };
    return names.value(key, key);
}

namespace {

// "Type" or "Enum" beginning a declaration: the word, a name, and the end of
// the line.
bool isWord(const Token &t, const char *word)
{
    // Type, Enum and With are not keywords, so the word after their End is compared by its text.
    return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

// Type TPoint / x As Integer / name As String / End Type: a record type.
void Compiler::bTypeDeclaration(bool ahead)
{
    // The caller has made sure through typeDeclarationAt that the word, a name and a line end
    // stand here.
    next();
    Token nt = m_tok;
    QString name = identifierText();
    bEndOfStatement();
    TypeDesc *d = newType(TypeDesc::Kind::Record, ST::Record, name);
    for (;;) {
        bSeparators();
        if (m_tok.kind == Tok::KwEnd)
            break;
        if (m_tok.kind == Tok::Eof)
            error(QStringLiteral("Unexpected end of file"));
        Token fat = m_tok;
        QString field = identifierText();
        // A field without As is a Variant, and a field may be an array, as in a Dim.
        const TypeRef t = bDeclaredType();
        if (d->fieldIndex(field) >= 0)
            errorAt(fat.line, fat.column, QStringLiteral("Identifier redeclared: '%1'").arg(field));
        d->fields.push_back({field, t.st, t.desc});
        bEndOfStatement();
    }
    next();
    if (!isWord(m_tok, "type"))
        error(QStringLiteral("'Type' expected"));
    next();
    // The name is declared after its fields are read, so a field cannot have the type it belongs
    // to. When the first pass has declared it, the descriptor built there stays in use and not
    // this one.
    if (!m_declaredAhead.contains(nt.offset)) {
        Symbol sym;
        sym.kind = Symbol::Type;
        sym.type = ST::Record;
        sym.desc = d;
        declare(name, sym, true, nt.line, nt.column);
        if (ahead)
            m_declaredAhead.insert(nt.offset);
    }
}

// Enum TKind / kCash / kCard = 5 / End Enum: constants of the type, counting on
// from the one before.
void Compiler::bEnumDeclaration(bool ahead)
{
    next();
    Token nt = m_tok;
    QString name = identifierText();
    bEndOfStatement();
    TypeDesc *d = newType(TypeDesc::Kind::Ordinal, ST::Integer, name);
    d->hasBounds = true;
    d->low = 0;
    // n is the value of the next constant and count the number read so far; they part as soon as a
    // value is given that breaks the sequence.
    std::int64_t n = 0, count = 0;
    bool plain = true; // 0, 1, 2 ...: the bounds are those of the type
    for (;;) {
        bSeparators();
        if (m_tok.kind == Tok::KwEnd)
            break;
        if (m_tok.kind == Tok::Eof)
            error(QStringLiteral("Unexpected end of file"));
        Token it = m_tok;
        QString item = identifierText();
        if (accept(Tok::Eq)) {
            Token vat = m_tok;
            Value v;
            constantExpression(v);
            try {
                n = v.toInt();
            } catch (const mzsf::Exception &) {
                errorAt(vat.line, vat.column, QStringLiteral("Ordinal type required"));
            }
            // In "kCash / kCard = 5" kCard is the second, so 5 is compared with 1 and the type is
            // no longer plain; a constant after it would be 6.
            plain = plain && n == count;
        }
        // The constants are declared beside the type, not inside it, so the script names them
        // directly, and their names must not clash with its other globals.
        if (!m_declaredAhead.contains(it.offset)) {
            Symbol sym;
            sym.kind = Symbol::Const;
            sym.type = ST::Integer;
            sym.desc = d;
            sym.constValue = Value(n);
            declare(item, sym, true, it.line, it.column);
            if (ahead)
                m_declaredAhead.insert(it.offset);
        }
        // Checked before counting on, since adding 1 to the largest value would overflow. The
        // largest value is therefore refused even for the last constant.
        if (n == std::numeric_limits<std::int64_t>::max())
            errorAt(it.line, it.column, QStringLiteral("Integer constant too large"));
        ++n;
        ++count;
        bEndOfStatement();
    }
    next();
    if (!isWord(m_tok, "enum"))
        error(QStringLiteral("'Enum' expected"));
    next();
    d->high = count - 1;
    // Bounds are kept only when the values run 0, 1, 2 without a gap, where high is count - 1;
    // with other values they would not describe the type.
    d->hasBounds = plain;
    if (!m_declaredAhead.contains(nt.offset)) {
        Symbol sym;
        sym.kind = Symbol::Type;
        sym.type = ST::Integer;
        sym.desc = d;
        declare(name, sym, true, nt.line, nt.column);
        if (ahead)
            m_declaredAhead.insert(nt.offset);
    }
}

// Try ... Catch [e [As Exception]] ... Finally ... End Try, with either part or
// both.
StmtP Compiler::bTry()
{
    Token at = m_tok;
    next();
    auto body = mk<BlockStmt>(m_tok);
    bBlock(body->body, {Tok::KwCatch, Tok::KwFinally, Tok::KwEnd});
    // The statement is built from the inside out: the body goes into the Catch part and that into
    // the Finally part, so Finally also covers what the Catch block does.
    StmtP result = std::move(body);
    bool handled = false;
    if (accept(Tok::KwCatch)) {
        QString varName;
        if (m_tok.kind == Tok::Ident) {
            varName = identifierText();
            // The type is read but makes no choice: the one handler is always for "exception".
            if (accept(Tok::KwAs))
                bAsType();
        }
        auto s = mk<TryExceptStmt>(at);
        s->body = std::move(result);
        TryExceptStmt::Handler h;
        h.className = QStringLiteral("exception");
        // Counted only while the Catch block is compiled, so a Throw without a value is accepted
        // there and refused in the body and in Finally. Being a count, it also works for one Try
        // inside another's Catch.
        ++m_handlers;
        handlerBody(h, varName, [this] {
            auto b = mk<BlockStmt>(m_tok);
            bBlock(b->body, {Tok::KwFinally, Tok::KwEnd});
            return StmtP(std::move(b));
        });
        --m_handlers;
        s->handlers.push_back(std::move(h));
        result = std::move(s);
        handled = true;
    }
    if (accept(Tok::KwFinally)) {
        auto s = mk<TryFinallyStmt>(at);
        s->body = std::move(result);
        auto fin = mk<BlockStmt>(m_tok);
        bBlock(fin->body, {Tok::KwEnd});
        s->finally = std::move(fin);
        result = std::move(s);
        handled = true;
    }
    // A Try needs at least one of the two parts.
    if (!handled)
        error(QStringLiteral("'Catch' expected"));
    expect(Tok::KwEnd);
    expect(Tok::KwTry);
    return result;
}

// With Memo1 ... .Text = "x" ... End With: the object is taken once; a name after a leading
// "." is its member.
StmtP Compiler::bWith()
{
    Token at = m_tok;
    next();
    Token oat = m_tok;
    // Read before this With is entered in m_basicWith, so in a nested "With .Font" the leading dot
    // still means the object of the outer block.
    NodeP object = expression();
    // A Variant is let through, as what it holds is known only when running.
    if (object->type != ST::Object && object->type != ST::Variant)
        errorAt(oat.line, oat.column, QStringLiteral("Record, object or class type required"));
    auto block = mk<BlockStmt>(at);
    const Symbol self = bHidden({ST::Variant, nullptr});
    block->body.push_back(assignment(bRef(self, oat.pos()), std::move(object), oat, oat));
    // In force only while the body is compiled. It is a stack, so after an inner With ends the
    // outer object is the current one again.
    m_basicWith.push_back(self);
    auto body = mk<BlockStmt>(m_tok);
    bBlock(body->body, {Tok::KwEnd});
    m_basicWith.pop_back();
    next();
    if (!isWord(m_tok, "with"))
        error(QStringLiteral("'With' expected"));
    next();
    block->body.push_back(std::move(body));
    return block;
}

} // namespace mzsf::script::detail
