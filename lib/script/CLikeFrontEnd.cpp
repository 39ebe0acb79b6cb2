// The C-like front ends, C++Script and JScript: the same language as the Pascal dialect, with
// C's statements and operators, compiled onto the same tree by the same Compiler.

#include "script/Compiler.h"
#include "script/LocalObjects.h"

#include <QHash>

namespace mzsf::script::detail {

namespace {

// Binary operators by precedence, loosest first; each maps onto the operator of the tree.
bool binaryAt(int level, Tok k, Tok &op)
{
    // op is written even when the answer is false, so it means something only after a true result.
    // Several levels share a tree operator and differ only in how tightly they bind: || and | both
    // become KwOr, yet a | b && c groups as (a | b) && c, because level 3 binds tighter than level
    // 2.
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
    // Percent is the only token at this level that has to be translated; * and / go into the tree
    // as they are.
    case 10: op = k == Tok::Percent ? Tok::KwMod : k; return k == Tok::Star || k == Tok::Slash || k == Tok::Percent;
    default: return false;
    }
}
// Has to stay the number of the < > <= >= case in binaryAt, since cExpression handles the word
// "in" at this level.
constexpr int RelationLevel = 7;
// One past the last level binaryAt knows. Adding a precedence level there means moving this up
// too, or the new level is never tried.
constexpr int UnaryLevel = 11;

} // namespace

// Compiles statements up to the end of the input into one block, which becomes the main program.
// Functions and types met on the way are declared as a side effect and leave only an empty
// statement in the block.
void Compiler::cProgram()
{
    auto block = mk<BlockStmt>(m_tok);
    if (m_syntax == Syntax::JScript)
        jsHoist();
    while (m_tok.kind != Tok::Eof)
        block->body.push_back(cStatement());
    // Has to wait for the last statement: a hoisted function gets its body only when its
    // definition is reached.
    checkForwards();
    setMainProgram(std::move(block));
}

// ---- C++Script types ------------------------------------------------------------------

std::optional<TypeRef> Compiler::cType()
{
    // An empty result means that no type starts here and that the current token has not moved, so
    // a caller can report the error there or try another reading. JScript has no written types and
    // always gets the empty result.
    if (m_syntax != Syntax::CppScript || m_tok.kind != Tok::Ident)
        return std::nullopt;
    // The table maps names to the script's few value types, so int, long, short and byte all
    // declare the same Integer, and char declares a String. Lookup is by the lowercased name, so
    // Int works as well.
    static const QHash<QString, ST> names = {
        {QStringLiteral("void"), ST::Void},       {QStringLiteral("int"), ST::Integer},
        {QStringLiteral("long"), ST::Integer},    {QStringLiteral("short"), ST::Integer},
        {QStringLiteral("byte"), ST::Integer},    {QStringLiteral("float"), ST::Float},
        {QStringLiteral("double"), ST::Float},    {QStringLiteral("string"), ST::String},
        {QStringLiteral("char"), ST::String},     {QStringLiteral("bool"), ST::Boolean},
        {QStringLiteral("variant"), ST::Variant},
    };
    Token at = m_tok;
    if (m_tok.text == QLatin1String("set")) {
        // set<TColor>: a set of an ordinal type.
        Saved s = save();
        // Only a following < makes "set" a type. Without it the position is put back and the word
        // is looked up below like any other name.
        next();
        if (accept(Tok::Lt)) {
            Token bat = m_tok;
            auto base = cType();
            if (!base)
                errorAt(bat.line, bat.column, QStringLiteral("Type expected"));
            // The element type can be an integer, a string (which includes char) or a boolean. A
            // set of floats, of structs or of sets stops here.
            if (base->st != ST::Integer && base->st != ST::String && base->st != ST::Boolean)
                errorAt(bat.line, bat.column, QStringLiteral("Ordinal type required"));
            expect(Tok::Gt);
            TypeDesc *d = newType(TypeDesc::Kind::Set, ST::Set, QString());
            d->elemSt = base->st;
            d->elem = base->desc;
            return TypeRef{ST::Set, d};
        }
        restore(s);
    }
    std::optional<TypeRef> t;
    // The built-in names are tried first, so a type declared by the script under one of them is
    // not reached through this method.
    if (auto it = names.constFind(m_tok.text.toLower()); it != names.constEnd())
        t = TypeRef{*it, nullptr};
    else
        t = typeByName(m_tok.text);
    if (t)
        next();
    return t;
}

// On success the type has been consumed and the current token is the name after it; on failure the
// position is as before the call. For example "int x" is a declaration, while in "int(x)" the type
// is followed by a parenthesis and the text is left for the expression parser.
std::optional<TypeRef> Compiler::cTypeAhead()
{
    // Only a declaration when a name follows the type.
    Saved s = save();
    std::optional<TypeRef> t = cType();
    if (t && m_tok.kind == Tok::Ident)
        return t;
    restore(s);
    return std::nullopt;
}

// The dimensions after a declared name: int a[3] is an array 0..2, int m[2][3] an array of
// arrays, int d[] a dynamic array and, as a parameter, an open one.
TypeRef Compiler::cDimensions(TypeRef elem, bool parameter)
{
    // One entry per pair of brackets, in source order. An entry without a value stands for empty
    // brackets.
    std::vector<std::optional<std::int64_t>> dims;
    while (m_tok.kind == Tok::LBracket) {
        Token at = m_tok;
        next();
        if (accept(Tok::RBracket)) {
            dims.emplace_back();
            continue;
        }
        Value n;
        constantExpression(n);
        std::int64_t count = 0;
        try {
            count = n.toInt();
        } catch (const mzsf::Exception &) {
            errorAt(at.line, at.column, QStringLiteral("Ordinal type required"));
        }
        // The count has to lie in 1..MaxArrayLength, so a[0] is refused as well, and the upper
        // bound count - 1 set below never falls under the lower bound 0.
        if (count < 1 || count > MaxArrayLength)
            errorAt(at.line, at.column, QStringLiteral("Data type too large"));
        expect(Tok::RBracket);
        dims.push_back(count);
    }
    // Types are wrapped from the last bracket to the first. For int m[2][3] the 3 first makes an
    // array 0..2 of int, then the 2 makes an array 0..1 of that, so m[i] is a row of three.
    for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
        // Only the first written dimension can be an open array, and it is the last one this loop
        // visits. In a parameter int a[][3] the inner array 0..2 is already built in elem by then;
        // empty brackets further in become a dynamic array.
        if (!*it && parameter && it + 1 == dims.rend()) {
            TypeDesc d;
            d.elemSt = elem.st;
            d.elem = elem.desc;
            return openArrayOf(&d);
        }
        TypeDesc *d = newType(*it ? TypeDesc::Kind::StaticArray : TypeDesc::Kind::DynArray, ST::Array, QString());
        if (*it) {
            d->low = 0;
            d->high = **it - 1;
            d->hasBounds = true;
        }
        d->elemSt = elem.st;
        d->elem = elem.desc;
        elem = {ST::Array, d};
    }
    return elem;
}

// struct TPoint { int x, y; string name; };, enum TColor { Red, Green, Blue }; and typedef.
bool Compiler::cTypeDeclaration()
{
    // Returns false with the position unchanged when no type declaration starts here, which lets
    // cStatement go on to its other readings.
    if (m_syntax != Syntax::CppScript || m_tok.kind != Tok::Ident)
        return false;
    if (m_tok.text == QLatin1String("typedef")) {
        cTypedef();
        return true;
    }
    if (m_tok.text != QLatin1String("struct") && m_tok.text != QLatin1String("enum"))
        return false;
    // struct and enum arrive as plain identifiers, so the choice needs two more tokens: a name and
    // an opening brace. Anything else, such as "struct = 1", is rewound and read as an ordinary
    // statement.
    Saved s = save();
    bool isStruct = m_tok.text == QLatin1String("struct");
    next();
    Token at = m_tok;
    if (m_tok.kind != Tok::Ident) {
        restore(s);
        return false;
    }
    next();
    if (m_tok.kind != Tok::KwBegin) {
        restore(s);
        return false;
    }
    next();
    TypeRef t = cTypeBody(isStruct, at.text);
    expect(Tok::Semi);
    // The name is declared only after the body and the semicolon have been read, in the scope that
    // is current at this point.
    cDeclareType(at, t);
    return true;
}

// A struct's fields or an enumeration's names, after the opening brace.
TypeRef Compiler::cTypeBody(bool isStruct, const QString &name)
{
    // Braces reach the parser as KwBegin and KwEnd, so KwEnd is the token that closes the list of
    // names.
    if (!isStruct)
        return enumeration(name, Tok::KwEnd);
    TypeDesc *d = newType(TypeDesc::Kind::Record, ST::Record, name);
    // At the end of the input cType finds no type, so an unclosed struct ends in an error instead
    // of looping.
    while (!accept(Tok::KwEnd)) {
        Token fat = m_tok;
        auto ft = cType();
        if (!ft)
            errorAt(fat.line, fat.column, QStringLiteral("Type expected"));
        do {
            Token nt = m_tok;
            identifierText();
            // Brackets belong to the single name, not to the whole line: in "int x, y[3];" x is a
            // plain integer and only y is an array. That is why ft itself is left unchanged.
            TypeRef full = cDimensions(*ft, false);
            if (d->fieldIndex(nt.text) >= 0)
                errorAt(nt.line, nt.column, QStringLiteral("Identifier redeclared: '%1'").arg(nt.text));
            d->fields.push_back({nt.text, full.st, full.desc});
        } while (accept(Tok::Comma));
        expect(Tok::Semi);
    }
    return {ST::Record, d};
}

// typedef int TMoney; typedef TMoney TRow[3]; typedef struct [TTag] { ... } TPoint;
// typedef enum { Lo, Hi } TLevel; typedef struct TTag TOther;
void Compiler::cTypedef()
{
    // Reads the source type first and the new name after it, as in a variable declaration, then
    // declares that name as a type.
    next();
    Token tat = m_tok;
    std::optional<TypeRef> base;
    if (m_tok.kind == Tok::Ident && (m_tok.text == QLatin1String("struct") || m_tok.text == QLatin1String("enum"))) {
        bool isStruct = m_tok.text == QLatin1String("struct");
        next();
        Token tag = m_tok;
        bool tagged = accept(Tok::Ident);
        if (accept(Tok::KwBegin)) {
            base = cTypeBody(isStruct, tagged ? tag.text : QString());
            // With a tag, two names end up on one type: "typedef struct TTag { ... } TPoint;"
            // declares TTag here and TPoint at the end, both with the same descriptor.
            if (tagged)
                cDeclareType(tag, *base);
        } else if (tagged) {
            // A tag without a body refers to a type declared earlier, so an unknown one is an
            // error.
            base = typeByName(tag.text);
            if (!base)
                errorAt(tag.line, tag.column, QStringLiteral("Undeclared identifier: '%1'").arg(tag.text));
        } else {
            expected(Tok::KwBegin);
        }
    } else {
        base = cType();
        if (!base)
            errorAt(tat.line, tat.column, QStringLiteral("Type expected"));
    }
    Token nt = m_tok;
    identifierText();
    // Dimensions follow the new name, so "typedef TMoney TRow[3];" makes TRow an array 0..2 of
    // TMoney.
    TypeRef full = cDimensions(*base, false);
    expect(Tok::Semi);
    cDeclareType(nt, full);
}

// The type belongs to the routine being compiled, or to the script when m_routine is null.
void Compiler::cDeclareType(const Token &name, TypeRef t)
{
    Symbol sym;
    sym.kind = Symbol::Type;
    sym.type = t.st;
    sym.desc = t.desc;
    declare(name.text, sym, m_routine == nullptr, name.line, name.column);
}

// Declares one or more names of type t and returns a block holding just the assignments of their
// initialisers. A name without one adds no statement, so coming past "int i;" again in a loop does
// not assign to i. The semicolon is left to the caller, since cFor uses this through cSimple.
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
        TypeRef vt = cDimensions(t, false);
        auto &scope = global ? m_ps->globalScope : m_locals;
        // Declaring a name again in the same routine (for (int i ...) twice) reuses it, as
        // does a JScript var already declared by hoisting.
        auto it = scope.constFind(key);
        // Reuse needs a variable of exactly the same type and descriptor: a second "int i" passes,
        // while "float i" after "int i", or a name already taken by a function or a type, is
        // reported as redeclared.
        if (it == scope.constEnd() || (it->kind != Symbol::Global && it->kind != Symbol::Local) || it->type != vt.st ||
            it->desc != vt.desc) {
            if (it != scope.constEnd())
                errorAt(nt.line, nt.column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
            declare(name, newVariable(vt, global, declaredDefault(vt)), global, nt.line, nt.column);
        }
        if (m_tok.kind == Tok::Assign) {
            next();
            Token vat = m_tok;
            // The symbol is looked up afresh, because declare may just have added it and the
            // iterator above still describes the scope from before.
            NodeP target = scriptName(lookup(key), nt);
            // A brace opens an initialiser list only for an array or a struct. A JScript var is a
            // Variant, so its brace goes to expression() and can start an object literal.
            NodeP value = m_tok.kind == Tok::KwBegin && (vt.st == ST::Array || vt.st == ST::Record) ? cInitialiser(vt)
                                                                                                    : expression();
            block->body.push_back(assignment(std::move(target), std::move(value), nt, vat));
        }
    } while (accept(Tok::Comma));
    return block;
}

// int a[3] = {1, 2, 3}, int m[2][3] = {{1, 2, 3}, {4}}, TPoint p = {1, 2, "p"},
// TPoint pts[2] = {{1, 2}, {3, 4}}: a braced list for an array or a struct, nested as the types
// nest. What the list of a fixed array or a struct leaves out keeps its default, as in C.
NodeP Compiler::cInitialiser(TypeRef t)
{
    // Lists nest by recursion, each brace calling this method again with the element's or field's
    // type.
    NestGuard g(*this);
    Token at = m_tok;
    expect(Tok::KwBegin);
    const TypeDesc *d = t.desc;
    const bool record = t.st == ST::Record && d;
    std::int64_t room = -1; // unbounded, for a dynamic array
    if (record)
        room = std::int64_t(d->fields.size());
    else if (d && d->kind == TypeDesc::Kind::StaticArray)
        room = d->high - d->low + 1;
    std::vector<NodeP> items;
    int depth = 0;
    if (m_tok.kind != Tok::KwEnd) {
        do {
            Token iat = m_tok;
            // This check also protects the next step: once it passes, items.size() is a valid
            // index into the struct's fields.
            if (std::int64_t(items.size()) == room)
                errorAt(iat.line, iat.column, QStringLiteral("Too many initializers"));
            TypeRef it = record ? TypeRef{d->fields[items.size()].st, d->fields[items.size()].desc}
                         : d    ? TypeRef{d->elemSt, d->elem}
                                : TypeRef{};
            NodeP n = m_tok.kind == Tok::KwBegin && (it.st == ST::Array || it.st == ST::Record) ? cInitialiser(it)
                                                                                                : expression();
            // Items are checked one by one against the type of their own field or element, so the
            // error points at the wrong item and not at the whole list.
            if (!accepts(it, n))
                errorAt(iat.line, iat.column, incompatible(it.st, n->type));
            depth = std::max(depth, n->depth);
            items.push_back(std::move(n));
        } while (accept(Tok::Comma));
    }
    expect(Tok::KwEnd);
    NodeP list;
    if (record) {
        auto r = mk<RecordLiteralNode>(at);
        r->fields = std::move(items);
        list = std::move(r);
    } else {
        auto a = mk<ArrayLiteralNode>(at);
        a->elemSt = d ? d->elemSt : ST::Variant;
        a->items = std::move(items);
        list = std::move(a);
    }
    list->type = t.st;
    list->desc = d;
    // One more than the deepest item: a list of items of depth 1 gets 2, and an empty list gets 1.
    list->depth = depth + 1;
    return list;
}

// Starts at the function's name, the type or keyword before it being already consumed. It reads
// the parameters, settles which Routine the definition belongs to and compiles the body into it.
// Without a result type the routine returns a Variant.
void Compiler::cFunction(std::optional<TypeRef> result, bool isFunction)
{
    Token at = m_tok;
    QString name = identifierText();
    auto &scope = m_routine ? m_locals : m_ps->globalScope;
    // A JScript function called before its definition was declared ahead by hoisting.
    Routine *hoisted = nullptr;
    if (auto it = scope.constFind(name.toLower()); it != scope.constEnd()) {
        // Only a JScript function that still has no body can be filled in. Once a definition has
        // been compiled, a second one of the same name is reported as redeclared.
        if (it->kind == Symbol::Func && !it->routine->body && m_syntax == Syntax::JScript)
            hoisted = it->routine;
        else
            errorAt(at.line, at.column, QStringLiteral("Identifier redeclared: '%1'").arg(name));
    }
    // Built even for a hoisted function, because the parameter list has to be read again, both to
    // compare it and to get the symbols the body will use.
    std::unique_ptr<Routine> r = newRoutine(name, isFunction, at);
    QHash<QString, Symbol> params;
    expect(Tok::LParen);
    if (m_tok.kind != Tok::RParen) {
        do {
            TypeRef t;
            if (m_syntax == Syntax::CppScript) {
                Token tat = m_tok;
                auto pt = cType();
                if (!pt)
                    errorAt(tat.line, tat.column, QStringLiteral("Type expected"));
                t = *pt;
            }
            // JScript passes every argument by value; it has no reference parameters.
            if (m_syntax == Syntax::JScript && m_tok.kind == Tok::Amp)
                error(QStringLiteral("Identifier expected"));
            // The & stands between the type and the name, as in "int &x". JScript was stopped just
            // above, so byRef can be true only in C++Script.
            bool byRef = accept(Tok::Amp);
            Token nt = m_tok;
            identifierText();
            addParam(*r, params, nt, cDimensions(t, true), byRef);
        } while (accept(Tok::Comma));
    }
    expect(Tok::RParen);
    if (hoisted) {
        // The count and the names have to agree in order, since the body is compiled with the
        // symbols read here but stored in the routine that was declared ahead.
        bool same = hoisted->params.size() == r->params.size();
        for (size_t i = 0; same && i < r->params.size(); ++i)
            same = hoisted->params[i].name == r->params[i].name;
        if (!same)
            errorAt(at.line, at.column,
                    QStringLiteral("Declaration of '%1' differs from previous declaration").arg(name));
    }
    // For a hoisted function r has served its purpose and is dropped: calls compiled earlier refer
    // to the hoisted routine, so the body must go there. Otherwise r is declared before its body
    // is compiled, so the function can call itself.
    Routine *rp = hoisted ? hoisted : declareRoutine(std::move(r), result.value_or(TypeRef{ST::Variant, nullptr}));
    cRoutineBody(rp, std::move(params));
}

// Compiles a body from its opening brace. The counters start at zero and the caller's values come
// back afterwards: for a function defined inside a while loop m_loops goes from 1 to 0, and
// returns to 1 after the closing brace.
void Compiler::cRoutineBody(Routine *r, QHash<QString, Symbol> params)
{
    // The body's own loops and handlers: break in a nested function ends no loop of its caller.
    int loops = std::exchange(m_loops, 0), switches = std::exchange(m_switches, 0);
    int handlers = std::exchange(m_handlers, 0);
    enterRoutine(r, std::move(params));
    // Has to come after enterRoutine, so that the names land in this routine's scope, and before
    // cBlock, while the current token is still the opening brace that jsHoist uses to recognise a
    // function body.
    if (m_syntax == Syntax::JScript)
        jsHoist();
    StmtP body = cBlock();
    checkForwards();
    leaveRoutine(std::move(body));
    m_loops = loops;
    m_switches = switches;
    m_handlers = handlers;
}

// C++Script: int Name(...) { } defines a function, in the script or inside another one.
bool Compiler::cFunctionAhead()
{
    if (m_syntax == Syntax::JScript) {
        if (!accept(Tok::KwFunction))
            return false;
        cFunction(TypeRef{ST::Variant, nullptr}, true);
        return true;
    }
    // A C++Script function shows itself only by type, name and parenthesis together: "int f(" is a
    // function, "int x = 1" a variable.
    Saved s = save();
    auto t = cTypeAhead();
    if (t) {
        Saved atName = save();
        next();
        bool isFunction = m_tok.kind == Tok::LParen;
        // Back to the name, because cFunction reads it itself.
        restore(atName);
        if (isFunction) {
            cFunction(*t, t->st != ST::Void);
            return true;
        }
    }
    // Undoes the type as well. For a variable cSimple then parses the same type again from its
    // start.
    restore(s);
    return false;
}

// JScript: the functions and vars of a scope are known throughout it, before their
// declarations too. Their names are read ahead and declared; the definitions fill them in.
void Compiler::jsHoist()
{
    // Works in two passes. The scan only collects tokens and compiles nothing; the position is
    // then put back and the names are declared. Functions go first, so a name used by both a
    // function and a var is held by the function, and cDeclaration later reports the var as
    // redeclared.
    Saved start = save();
    struct Function {
        Token name;
        std::vector<Token> params;
    };
    std::vector<Function> functions;
    std::vector<Token> vars;
    // Moves past a balanced { } block.
    auto skipBlock = [this] {
        // Called on the opening brace, it stops on the token after the matching closing one, or at
        // the end of the input if there is none.
        int depth = 0;
        do {
            if (m_tok.kind == Tok::KwBegin)
                ++depth;
            else if (m_tok.kind == Tok::KwEnd)
                --depth;
            else if (m_tok.kind == Tok::Eof)
                return;
            next();
        } while (depth > 0);
    };
    try {
        const bool body = m_tok.kind == Tok::KwBegin; // a function's: ends at its closing brace
        if (body)
            next();
        int depth = 0;
        while (m_tok.kind != Tok::Eof) {
            if (m_tok.kind == Tok::KwBegin) {
                // Vars inside inner blocks are collected too, since they belong to the whole
                // scope. The depth serves only to tell an inner closing brace from the one that
                // ends the function.
                ++depth;
            } else if (m_tok.kind == Tok::KwEnd) {
                if (depth == 0 && body)
                    break;
                --depth;
            } else if (m_tok.kind == Tok::KwFunction) {
                next();
                if (m_tok.kind != Tok::Ident) {
                    // A function value: its vars and functions are its own.
                    while (m_tok.kind != Tok::KwBegin && m_tok.kind != Tok::Eof)
                        next();
                    skipBlock();
                    continue;
                }
                // Just the name and the parameter names are kept. The body is passed over, as it
                // is hoisted on its own when cRoutineBody compiles it.
                Function f{m_tok, {}};
                next();
                if (accept(Tok::LParen)) {
                    for (;;) {
                        accept(Tok::Amp); // not JScript: the definition reports it
                        if (m_tok.kind != Tok::Ident)
                            break;
                        f.params.push_back(m_tok);
                        next();
                        if (!accept(Tok::Comma))
                            break;
                    }
                }
                functions.push_back(std::move(f));
                // Goes on to the body from wherever the parameter list stopped, so a malformed
                // list does not lose the place.
                while (m_tok.kind != Tok::KwBegin && m_tok.kind != Tok::Eof)
                    next();
                skipBlock(); // its own scope
                continue;
            } else if (m_tok.kind == Tok::KwVar) {
                next();
                while (m_tok.kind == Tok::Ident) {
                    vars.push_back(m_tok);
                    next();
                    // Over the initialiser, to the next name or the end of the declaration.
                    int nest = 0;
                    while (m_tok.kind != Tok::Eof) {
                        Tok k = m_tok.kind;
                        // Only a token outside brackets ends the initialiser. In "var a = f(1, 2),
                        // b;" the comma between 1 and 2 is met at nest 1 and skipped, while the
                        // one after the parenthesis is met at nest 0 and leads to b. A function
                        // value is skipped whole in the same way, so its vars stay out of this
                        // scope.
                        if (nest == 0 && (k == Tok::Comma || k == Tok::Semi || k == Tok::RParen || k == Tok::KwEnd))
                            break;
                        if (k == Tok::LParen || k == Tok::LBracket || k == Tok::KwBegin)
                            ++nest;
                        else if (k == Tok::RParen || k == Tok::RBracket || k == Tok::KwEnd)
                            --nest;
                        next();
                    }
                    if (!accept(Tok::Comma))
                        break;
                }
                // The token that ended the declaration has not been examined yet. It may be a
                // closing brace that the depth count needs, so it must not be stepped over here.
                continue;
            }
            next();
        }
    } catch (const ScriptError &) {
        // Reported where the compiler meets it, after any earlier error.
    }
    // Also reached after a script error in the scan, with the names found up to that point still
    // declared below.
    restore(start);
    const bool global = m_routine == nullptr;
    auto &scope = global ? m_ps->globalScope : m_locals;
    for (const Function &f : functions) {
        if (scope.contains(f.name.text.toLower()))
            continue; // the definition reports it
        std::unique_ptr<Routine> r = newRoutine(f.name.text, true, f.name);
        QHash<QString, Symbol> params;
        try {
            for (const Token &p : f.params)
                addParam(*r, params, p, TypeRef{ST::Variant, nullptr}, false);
        } catch (const ScriptError &) {
            continue; // a repeated parameter name: the definition reports it
        }
        declareRoutine(std::move(r), TypeRef{ST::Variant, nullptr});
    }
    for (const Token &v : vars)
        if (!scope.contains(v.text.toLower()))
            declare(v.text, newVariable({ST::Variant, nullptr}, global, Value()), global, v.line, v.column);
}

// Opens no scope of its own: variables declared between the braces belong to the routine or the
// script.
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

// Compiles one statement including its closing semicolon, where it has one. Declarations are tried
// first because they begin with an identifier or with the function keyword, which the switch below
// would take for something else.
StmtP Compiler::cStatement()
{
    NestGuard g(*this);
    Token at = m_tok;
    if (cTypeDeclaration() || cFunctionAhead())
        return mk<EmptyStmt>(at);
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
        // break is allowed in a loop or a switch, continue only in a loop. Inside a switch that
        // stands in no loop, m_loops is 0 and m_switches 1, so break passes and continue is an
        // error.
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
    // Reached in C++Script only, since cFunctionAhead has already taken the keyword in JScript.
    case Tok::KwFunction: error(QStringLiteral("Statement expected"));
    case Tok::Eof: error(QStringLiteral("Unexpected end of file"));
    default: {
        StmtP s = cSimple();
        expect(Tok::Semi);
        return s;
    }
    }
}

// A declaration, assignment, increment or call without its semicolon. cStatement and the init part
// of cFor expect the semicolon themselves, and the step part of cFor has none.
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
        // The operand is parsed twice from the same tokens, because the assignment needs one tree
        // to write to and a separate one to read from. A call inside it, as in ++a[f()], is
        // therefore present in both trees.
        Saved s0 = save();
        NodeP target = postfix(primary());
        restore(s0);
        NodeP read = postfix(primary());
        return assignment(std::move(target), makeBinary(op, std::move(read), constOne(at), at), at, at);
    }
    if (m_tok.kind != Tok::Ident && m_tok.kind != Tok::Lt && m_tok.kind != Tok::LParen)
        error(QStringLiteral("Statement expected"));
    // Kept for the compound forms below, which come back here to parse the target a second time.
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
        // "x *= a + b" becomes x = x * (a + b): the right side is parsed as a complete expression
        // of its own, so its operators cannot regroup with the *. Parsing the target again ends on
        // the operator, which the next() below steps over.
        restore(s0);
        NodeP read = postfix(primary());
        next();
        Token vat = m_tok;
        NodeP rhs = expression();
        return assignment(std::move(target), makeBinary(op, std::move(read), std::move(rhs), opAt), at, vat);
    }
    case Tok::PlusPlus:
    case Tok::MinusMinus: {
        Tok op = opAt.kind == Tok::PlusPlus ? Tok::Plus : Tok::Minus;
        restore(s0);
        NodeP read = postfix(primary());
        next();
        // As a statement x++ comes out as the same assignment as ++x, x = x + 1; there is no old
        // value to hand on.
        return assignment(std::move(target), makeBinary(op, std::move(read), constOne(opAt), opAt), at, opAt);
    }
    // A comparison cannot stand as a statement, so "x == 1;" is reported as a missing '='.
    case Tok::Eq: error(QStringLiteral("'=' expected"));
    default: return callStatement(std::move(target), at);
    }
}

// The parenthesised condition of if, while and do, checked to be boolean at compile time.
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
    // The inner if sees the else first, so in "if (a) if (b) x(); else y();" the else belongs to
    // b. The semicolon before else was already consumed with the first branch.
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
    // Counted for the body alone; this is what lets cStatement accept break and continue there.
    ++m_loops;
    s->body = cStatement();
    --m_loops;
    return s;
}

// Built on the loop that runs until its condition holds, so the condition is negated: do { } while
// (i < 3) repeats until not (i < 3). The body comes first in both forms and runs at least once.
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
    s->cond = makeUnary(Tok::KwNot, cCondition(), cat);
    expect(Tok::Semi);
    return s;
}

// Each of the three parts may be left out, and its pointer then stays unset. A variable declared
// in the first part belongs to the routine or script, not to the loop, so it can still be used
// afterwards.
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
        // Not cCondition, because the parentheses here enclose all three parts; the boolean check
        // is made separately.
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

// The body is one flat list of statements, and a label is just the index where its part starts.
// "case 1: a(); break; case 2: b();" gives the list a, break, b with labels 1 at 0 and 2 at 2, so
// running past a label into the next part needs no extra code. "case 1: case 2:" gives both the
// same index.
StmtP Compiler::cSwitch()
{
    Token at = m_tok;
    next();
    auto s = mk<SwitchStmt>(at);
    expect(Tok::LParen);
    s->selector = expression();
    expect(Tok::RParen);
    expect(Tok::KwBegin);
    ++m_switches;
    while (m_tok.kind != Tok::KwEnd) {
        if (accept(Tok::KwCase)) {
            Value v;
            constantExpression(v);
            expect(Tok::Colon);
            s->labels.push_back({v, s->body.size()});
        } else if (m_tok.kind == Tok::KwDefault) {
            // SIZE_MAX marks a switch without a default. The default may stand anywhere among the
            // cases, as its position is stored like theirs.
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

// Compiles try with a catch, a finally or both. With both, the catch part is wrapped inside the
// finally part, so the finally block also runs when the handler itself raises.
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
        // The catch clause has no place for a class, only for an optional variable name, so this
        // one class name is used for each handler.
        h.className = QStringLiteral("exception");
        QString varName;
        if (accept(Tok::LParen)) {
            varName = identifierText();
            expect(Tok::RParen);
        }
        // Raised only around the handler's block; cRoutineBody sets it to zero for a function
        // defined inside it.
        ++m_handlers;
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

// "return;" leaves the statement without a value; otherwise resultValue reads the expression and
// fills it in.
StmtP Compiler::cReturn()
{
    Token at = m_tok;
    next();
    auto s = mk<ExitStmt>(at);
    if (m_tok.kind != Tok::Semi)
        resultValue(*s);
    expect(Tok::Semi);
    return s;
}

// Level 0 is the ?: choice, levels 1 to 10 are the binary operators of binaryAt, and from
// UnaryLevel on cUnary takes over. Each level parses its operands one level tighter, which is what
// gives the precedence.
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
        NodeP a = cExpression(0);
        expect(Tok::Colon);
        // Starting again at level 0 makes the choice group to the right: a ? b : c ? d : e is a ?
        // b : (c ? d : e).
        NodeP b = cExpression(0);
        return makeChoice(at.pos(), std::move(c), std::move(a), std::move(b));
    }
    if (level >= UnaryLevel)
        return cUnary();
    NodeP l = cExpression(level + 1);
    // The loop groups to the left: in 10 - 4 - 3, l is first 10, then 10 - 4, then (10 - 4) - 3,
    // which is 3. Recursing at the same level for the right operand would give 10 - (4 - 3), which
    // is 9.
    for (;;) {
        // "in" is an ordinary identifier to the lexer and counts as an operator only here, after a
        // complete operand. It binds like <, so a == x in s means a == (x in s).
        if (level == RelationLevel && m_tok.kind == Tok::Ident && m_tok.text == QLatin1String("in")) {
            // x in [1, 3], x in s: set membership, as in the Pascal dialect.
            Token at = m_tok;
            next();
            l = membership(std::move(l), at, [this] { return cExpression(RelationLevel + 1); });
            continue;
        }
        Tok op;
        if (!binaryAt(level, m_tok.kind, op))
            return l;
        Token at = m_tok;
        next();
        NodeP r = cExpression(level + 1);
        l = makeBinary(op, std::move(l), std::move(r), at);
    }
}

// JScript: [a, b, c], an array of any values.
NodeP Compiler::jsArrayLiteral(const Token &at)
{
    return arrayItems(at, Tok::RBracket);
}

// JScript: function (a, b) { ... } as a value, kept in an object's property and called as its
// method, o.f(x), with `this` the object. It is compiled as a function of the script, outside
// whatever function encloses it: it can be called after that one has returned, so it reaches
// the script's variables and its own, not the enclosing function's.
NodeP Compiler::jsFunctionValue(const Token &at)
{
    next();
    // The enclosing routine's state is set aside before the new routine is created, so that with
    // m_routine null and no locals or outer scopes the function is compiled as if it stood at
    // script level.
    Routine *routine = std::exchange(m_routine, nullptr);
    QHash<QString, Symbol> locals = std::exchange(m_locals, {});
    std::vector<Scope> outer = std::exchange(m_outer, {});
    std::vector<StmtP> inits = std::exchange(m_localInits, {});
    std::unique_ptr<Routine> r = newRoutine(QStringLiteral("function"), true, at);
    // Set by hand, since this routine does not go through declareRoutine. It is not declared in a
    // scope either, so a script cannot call it by the name "function".
    r->result = ST::Variant;
    QHash<QString, Symbol> params;
    expect(Tok::LParen);
    if (m_tok.kind != Tok::RParen) {
        do {
            if (m_tok.kind == Tok::Amp)
                error(QStringLiteral("Identifier expected"));
            Token nt = m_tok;
            identifierText();
            addParam(*r, params, nt, TypeRef{ST::Variant, nullptr}, false);
        } while (accept(Tok::Comma));
    }
    expect(Tok::RParen);
    // "this" takes the next free slot after the parameters. The slot's type and descriptor are
    // appended with it, because these lists run parallel to the slot numbers.
    r->thisSlot = r->slotCount++;
    r->slotTypes.push_back(ST::Variant);
    r->slotDescs.push_back(nullptr);
    Symbol self;
    self.kind = Symbol::Local;
    self.index = r->thisSlot;
    params.insert(QStringLiteral("this"), self);
    // Ownership moves to m_ps on the next line, so the plain pointer is taken first for the steps
    // that follow.
    Routine *rp = r.get();
    m_ps->routines.push_back(std::move(r));
    cRoutineBody(rp, std::move(params));
    m_routine = routine;
    m_locals = std::move(locals);
    m_outer = std::move(outer);
    m_localInits = std::move(inits);
    // The object is created once, at compile time, and owned by m_ps, while the constant in the
    // tree holds a plain pointer to it. The entry must therefore stay as long as the tree is used,
    // and evaluating the expression again yields the same object.
    m_ps->localObjects.push_back(std::make_unique<LocalFunction>(rp));
    return mk<ConstNode>(at, Value(m_ps->localObjects.back().get()), ST::Object);
}

// JScript: {x: 1, "name": 'a'}.
NodeP Compiler::jsObjectLiteral(const Token &at)
{
    next();
    auto o = mk<ObjectLiteralNode>(at);
    if (m_tok.kind != Tok::KwEnd) {
        do {
            Token nat = m_tok;
            if (m_tok.kind != Tok::Ident && m_tok.kind != Tok::String && m_tok.kind != Tok::QuotedName)
                error(QStringLiteral("Identifier expected"));
            QByteArray name = m_tok.text.toUtf8();
            // Names are compared exactly as UTF-8, so {a: 1, A: 2} has two properties, while {a:
            // 1, "a": 2} is an error.
            for (const auto &f : o->fields)
                if (f.first == name)
                    errorAt(nat.line, nat.column, QStringLiteral("Identifier redeclared: '%1'").arg(nat.text));
            next();
            expect(Tok::Colon);
            NodeP value = expression();
            if (value->type == ST::Void)
                errorAt(value->line, value->column, QStringLiteral("Expression expected"));
            // Read before the value is moved into the list on the next line.
            o->depth = std::max(o->depth, value->depth + 1);
            o->fields.emplace_back(name, std::move(value));
        } while (accept(Tok::Comma));
    }
    expect(Tok::KwEnd);
    o->type = ST::Object;
    return o;
}

// Prefix operators recurse into themselves, so they apply from the innermost outwards and bind
// tighter than any binary one: -a * b is (-a) * b, and !a == b is (!a) == b. Both ! and ~ become
// the tree's KwNot.
NodeP Compiler::cUnary()
{
    NestGuard g(*this);
    Token at = m_tok;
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
        // Intrinsics are found by lowercased names, so "new TStringList" looks for
        // "tstringlist.create". A class without such an entry is reported as undeclared under the
        // spelling the script used.
        const Intrinsic *create = findIntrinsic(cls + QLatin1String(".create"));
        if (!create)
            errorAt(nat.line, nat.column, QStringLiteral("Undeclared identifier: '%1'").arg(nat.text));
        // Passing the result through postfix lets a member access or an index follow the new
        // object directly.
        return postfix(intrinsicCall(*create, at));
    }
    return postfix(primary());
}

} // namespace mzsf::script::detail
