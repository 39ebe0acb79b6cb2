/*
 * Turns calls of routines such as Inc, Format or Low into syntax-tree nodes while a script is
 * compiled. A lookup takes a lower-case name and gives a table entry or nullptr; once the
 * arguments are read and counted, the entry's build function checks what it has to and moves them
 * into a new node. Builders index the argument list without testing its size, so the counts in the
 * tables are what keeps those accesses in range. A wrong argument throws ScriptError with its
 * source position.
 */
#include "script/Intrinsics.h"

#include "script/Builtins.h"
#include "script/TypeRules.h"

#include <QHash>

namespace mzsf::script::detail {

namespace {

[[noreturn]] void fail(SourcePos at, const QString &message)
{
    throw ScriptError(message, at.line, at.column);
}

// A routine that changes its argument needs a place to store the result; a literal, as in Inc(5),
// has none.
void requireVariable(const Node &n)
{
    if (!n.isVariable())
        fail(n.pos(), QStringLiteral("Variable required"));
}

NodeP incDec(IntrinsicCall &c, bool dec)
{
    NodeP &target = c.args[0];
    requireVariable(*target);
    // Variant passes because its content is known only at run time.
    if (target->type != ST::Integer && target->type != ST::Variant)
        fail(target->pos(), QStringLiteral("Ordinal type required"));
    auto n = std::make_unique<IncDecNode>(c.at);
    n->dec = dec;
    // `target` refers to a slot of c.args that is empty after this move, so the type checks have
    // to come first.
    n->target = std::move(target);
    // With one argument `amount` stays unset, which is how Inc(i) is told from Inc(i, 5).
    if (c.args.size() == 2)
        n->amount = std::move(c.args[1]);
    n->type = ST::Void;
    return n;
}

// Delete(S, Index, Count) edits its first argument, Insert(Source, S, Index) its second. Insert
// leaves `count` unset and Delete leaves `source` unset.
NodeP stringEdit(IntrinsicCall &c, bool insert)
{
    NodeP &target = insert ? c.args[1] : c.args[0];
    requireVariable(*target);
    if (target->type != ST::String && target->type != ST::Variant)
        fail(target->pos(), incompatible(ST::String, target->type));
    auto n = std::make_unique<StringEditNode>(c.at);
    n->target = std::move(target);
    if (insert) {
        n->source = std::move(c.args[0]);
        n->index = std::move(c.args[2]);
    } else {
        n->index = std::move(c.args[1]);
        n->count = std::move(c.args[2]);
    }
    n->type = ST::Void;
    return n;
}

NodeP includeExclude(IntrinsicCall &c, bool exclude)
{
    NodeP &target = c.args[0];
    requireVariable(*target);
    if (target->type != ST::Set && target->type != ST::Variant)
        fail(target->pos(), incompatible(ST::Set, target->type));
    auto n = std::make_unique<IncludeNode>(c.at);
    n->exclude = exclude;
    n->target = std::move(target);
    n->element = std::move(c.args[1]);
    n->type = ST::Void;
    return n;
}

NodeP showMessage(IntrinsicCall &c)
{
    auto n = std::make_unique<ShowMessageNode>(c.at);
    n->text = std::move(c.args[0]);
    n->type = ST::Void;
    return n;
}

// Goes through makeChoice, so IIF gets the same node and result type as the ?: operator.
NodeP iif(IntrinsicCall &c)
{
    return makeChoice(c.at, std::move(c.args[0]), std::move(c.args[1]), std::move(c.args[2]));
}

// Format(fmt, [a, b]) and Exception.CreateFmt: the items of the list, or the one value given
// in its place.
NodeP formatted(IntrinsicCall &c, ST result)
{
    auto n = std::make_unique<ArrayCallNode>(c.at);
    n->fn = formatArray;
    n->first = std::move(c.args[0]);
    // A bracketed list is unwrapped: Format('%d %s', [n, s]) gives two items, Format('%d', n)
    // gives one.
    if (auto *list = dynamic_cast<ArrayLiteralNode *>(c.args[1].get()))
        n->items = std::move(list->items);
    else
        n->items.push_back(std::move(c.args[1]));
    n->type = result;
    return n;
}

NodeP exceptionCreate(IntrinsicCall &c)
{
    auto n = std::make_unique<ExceptionCreateNode>(c.at);
    n->message = std::move(c.args[0]);
    n->type = ST::Exception;
    return n;
}

// Both classes have the script type Object, so the flag is what separates TStringList (true) from
// TList (false).
NodeP localCreate(IntrinsicCall &c, bool strings)
{
    auto n = std::make_unique<LocalCreateNode>(c.at);
    n->strings = strings;
    n->type = ST::Object;
    return n;
}

NodeP newArray(IntrinsicCall &c)
{
    auto n = std::make_unique<NewArrayNode>(c.at);
    if (!c.args.empty()) {
        if (c.args[0]->type != ST::Integer && c.args[0]->type != ST::Variant)
            fail(c.args[0]->pos(), incompatible(ST::Integer, c.args[0]->type));
        n->length = std::move(c.args[0]);
    }
    n->type = ST::Array;
    return n;
}

// The lookup is dereferenced without a test, so each table entry built here needs its name in
// systemValueNamed too. A new system name has to be added in both places.
NodeP systemValue(IntrinsicCall &c)
{
    return makeSystemValue(c.at, *systemValueNamed(QLatin1String(c.routine.name)));
}

NodeP setLength(IntrinsicCall &c)
{
    NodeP &t = c.args[0];
    requireVariable(*t);
    bool dyn = t->type == ST::Array && t->desc && t->desc->kind == TypeDesc::Kind::DynArray;
    if (!dyn && t->type != ST::String)
        fail(t->pos(), QStringLiteral("Incompatible types"));
    // Only dynamic arrays take a length per dimension.
    if (!dyn && c.args.size() > 2)
        fail(c.args[2]->pos(), QStringLiteral("Too many actual parameters"));
    auto n = std::make_unique<SetLengthNode>(c.at);
    // A null `arrayType` marks the string case. It is read through `t`, so it has to be set before
    // the target moves out on the next line.
    n->arrayType = dyn ? t->desc : nullptr;
    n->target = std::move(c.args[0]);
    for (size_t i = 1; i < c.args.size(); ++i) {
        if (c.args[i]->type != ST::Integer && c.args[i]->type != ST::Variant)
            fail(c.args[i]->pos(), incompatible(ST::Integer, c.args[i]->type));
        n->lengths.push_back(std::move(c.args[i]));
    }
    n->type = ST::Void;
    return n;
}

// Low, High and Length: constants where the bounds are part of the type, computed at run
// time for dynamic and open arrays and for strings.
NodeP arrayBound(IntrinsicCall &c, ArrayBoundNode::Which which)
{
    // Gives the bound when the type alone settles it, else nullopt. For array[3..7] Low is 3, High
    // is 7 and Length is 7 - 3 + 1 = 5. Length is answered for static arrays only; other types
    // with bounds get just Low and High.
    auto bound = [&](const TypeDesc *d) -> std::optional<Value> {
        if (!d || !d->hasBounds || (which == ArrayBoundNode::Length && d->kind != TypeDesc::Kind::StaticArray))
            return std::nullopt;
        std::int64_t v = which == ArrayBoundNode::Low    ? d->low
                         : which == ArrayBoundNode::High ? d->high
                                                         : d->high - d->low + 1;
        // Character bounds are held as numbers and handed back as one-character strings: 97
        // becomes 'a'.
        if (d->st == ST::String && which != ArrayBoundNode::Length)
            return Value(QString(QChar(char16_t(v))));
        return Value(v);
    };
    NodeP &o = c.args[0];
    // A type name has no value to measure at run time, so without a constant bound the call is an
    // error.
    if (dynamic_cast<TypeNameNode *>(o.get())) {
        auto v = bound(o->desc);
        if (!v)
            fail(c.at, QStringLiteral("Ordinal type required"));
        return std::make_unique<ConstNode>(c.at, *v, v->isString() ? ST::String : ST::Integer);
    }
    // The constant replaces the call and the operand isn't kept, so nothing in the argument is
    // evaluated at run time.
    if (o->desc && o->desc->kind != TypeDesc::Kind::DynArray && o->desc->kind != TypeDesc::Kind::OpenArray)
        if (auto v = bound(o->desc))
            return std::make_unique<ConstNode>(c.at, *v, v->isString() ? ST::String : ST::Integer);
    if (o->type != ST::Array && o->type != ST::String && o->type != ST::Variant)
        fail(o->pos(), incompatible(ST::Array, o->type));
    auto n = std::make_unique<ArrayBoundNode>(c.at);
    n->which = which;
    n->zeroBased = o->desc && o->desc->kind == TypeDesc::Kind::OpenArray;
    n->operand = std::move(o);
    n->type = ST::Integer;
    return n;
}

using A = Intrinsic::Args;
using R = Intrinsic::Reach;

// findIntrinsic doesn't search this table, so an entry has to stand in the one its Reach calls
// for.
const Intrinsic reserved[] = {
    {"low", 1, 1, [](IntrinsicCall &c) { return arrayBound(c, ArrayBoundNode::Low); }, A::TypeOrValue, R::Reserved},
    {"high", 1, 1, [](IntrinsicCall &c) { return arrayBound(c, ArrayBoundNode::High); }, A::TypeOrValue, R::Reserved},
    {"length", 1, 1, [](IntrinsicCall &c) { return arrayBound(c, ArrayBoundNode::Length); }, A::TypeOrValue,
     R::Reserved},
    {"setlength", 2, AnyNumber, setLength, A::Values, R::Reserved},
};

// Names have to be lower case, as lookups compare them exactly. A routine of a class is written
// with its dot, which isIntrinsicClass relies on.
const Intrinsic routines[] = {
    {"inc", 1, 2, [](IntrinsicCall &c) { return incDec(c, false); }},
    {"dec", 1, 2, [](IntrinsicCall &c) { return incDec(c, true); }},
    {"delete", 3, 3, [](IntrinsicCall &c) { return stringEdit(c, false); }, A::Values, R::WithParens},
    {"insert", 3, 3, [](IntrinsicCall &c) { return stringEdit(c, true); }, A::Values, R::WithParens},
    {"include", 2, 2, [](IntrinsicCall &c) { return includeExclude(c, false); }, A::Values, R::WithParens},
    {"exclude", 2, 2, [](IntrinsicCall &c) { return includeExclude(c, true); }, A::Values, R::WithParens},
    {"iif", 3, 3, iif},
    {"showmessage", 1, 1, showMessage},
    {"format", 2, 2, [](IntrinsicCall &c) { return formatted(c, ST::String); }, A::OpenArray},
    {"exception.create", 1, 1, exceptionCreate},
    {"exception.createfmt", 2, 2, [](IntrinsicCall &c) { return formatted(c, ST::Exception); }, A::OpenArray},
    {"tstringlist.create", 0, 0, [](IntrinsicCall &c) { return localCreate(c, true); }},
    {"tlist.create", 0, 0, [](IntrinsicCall &c) { return localCreate(c, false); }},
    {"array.create", 0, 1, newArray}, // new Array(n) of the C-like languages
    {"date", 0, 0, systemValue},
    {"time", 0, 0, systemValue},
    {"now", 0, 0, systemValue},
    {"page", 0, 0, systemValue},
    {"page#", 0, 0, systemValue},
    {"totalpages", 0, 0, systemValue},
    {"totalpages#", 0, 0, systemValue},
    {"line", 0, 0, systemValue},
    {"line#", 0, 0, systemValue},
};

} // namespace

// Shared by the plain built-ins: the function and the result type come from the table entry.
// Argument types aren't checked here.
NodeP builtinCall(IntrinsicCall &c)
{
    auto n = std::make_unique<BuiltinCallNode>(c.at);
    n->fn = c.routine.fn;
    n->args = std::move(c.args);
    n->type = c.routine.result;
    return n;
}

const Intrinsic *findReservedIntrinsic(const QString &lowerName)
{
    for (const Intrinsic &r : reserved)
        if (lowerName == QLatin1String(r.name))
            return &r;
    return nullptr;
}

// Searches the built-ins and `routines` together. Both live as long as the program, so the
// returned pointer can be kept.
const Intrinsic *findIntrinsic(const QString &lowerName)
{
    // The plain built-ins join the table as entries of their own.
    static const std::vector<Intrinsic> builtins = [] {
        std::vector<Intrinsic> v;
        for (const BuiltinInfo &b : builtinTable())
            v.push_back({b.name, b.minArgs, b.maxArgs, builtinCall, A::Values, R::Always, b.result, b.fn});
        return v;
    }();
    // The index holds addresses of elements of `builtins`, so that vector has to be complete by
    // now and must not grow later. `routines` goes in second: insert replaces an equal key, so a
    // routine wins over a built-in of the same name.
    static const QHash<QString, const Intrinsic *> index = [] {
        QHash<QString, const Intrinsic *> h;
        for (const Intrinsic &b : builtins)
            h.insert(QString::fromLatin1(b.name), &b);
        for (const Intrinsic &r : routines)
            h.insert(QString::fromLatin1(r.name), &r);
        return h;
    }();
    return index.value(lowerName);
}

// Looks for an entry with the whole name followed by a dot: "tlist" matches "tlist.create", "tli"
// doesn't. The size test comes first because it keeps the index into the entry's name in range.
bool isIntrinsicClass(const QString &lowerName)
{
    for (const Intrinsic &r : routines) {
        QLatin1StringView n(r.name);
        if (n.size() > lowerName.size() && n.startsWith(lowerName) && n[lowerName.size()] == QLatin1Char('.'))
            return true;
    }
    return false;
}

std::optional<SystemValue> systemValueNamed(const QString &lowerName)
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
    auto it = names.constFind(lowerName);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

// The page and line values are Variant, so their actual type is settled only when the host
// answers.
NodeP makeSystemValue(SourcePos at, SystemValue which)
{
    ST t = which == SystemValue::Date || which == SystemValue::Time || which == SystemValue::Now ? ST::DateTime
                                                                                                 : ST::Variant;
    return std::make_unique<SystemValueNode>(at, which, t);
}

Value TypeNameNode::eval(Ctx &) const
{
    runtimeError(QStringLiteral("Expression expected"), line, column);
}

// The node is one level deeper than its deepest part: depths 2, 5 and 3 give 6. Branches of one
// type pass it on; an Integer beside a String gives Variant. Depth and type are read first, since
// the moves leave the parameters empty.
NodeP makeChoice(SourcePos at, NodeP cond, NodeP a, NodeP b)
{
    auto n = std::make_unique<IifNode>(at);
    n->depth = std::max({cond->depth, a->depth, b->depth}) + 1;
    n->type = a->type == b->type ? a->type : ST::Variant;
    n->cond = std::move(cond);
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
}

} // namespace mzsf::script::detail
