/*
 * Holds the table of SQL functions, scalar and aggregate, with their argument counts, result types
 * and code. findFunction looks a name up, and callFunction runs the scalar function that a call
 * expression points to. Most scalar functions are written over plain values and wrapped by nullIn
 * or seesNull, which evaluate the arguments and settle what NULL does. Aggregates only name their
 * kind of state here and have no evaluator. Checks at compile time hold the table to the rules
 * that lookup and evaluation rely on.
 */
#include "SqlFunctions.h"

#include "JetDatabase.h"
#include "SqlValue.h"

#include <algorithm>
#include <cmath>

namespace mzsf::jet::sql {

using db::FieldType;

namespace {

// --- result types -------------------------------------------------------------------------

constexpr TypeInfo ti(FieldType t, int size = 0, int precision = 0, int scale = 0)
{
    return TypeInfo{t, size, precision, scale};
}

// A call without arguments counts as Integer, so the type rules built on this need no check of
// their own.
TypeInfo firstArg(const Expr &call)
{
    return call.args.empty() ? ti(FieldType::Integer) : call.args[0]->type;
}

TypeInfo integerType(const Expr &)
{
    return ti(FieldType::Integer);
}
TypeInfo floatType(const Expr &)
{
    return ti(FieldType::Float);
}
TypeInfo currencyType(const Expr &)
{
    return ti(FieldType::Currency, 0, 19, 4);
}
TypeInfo booleanType(const Expr &)
{
    return ti(FieldType::Boolean);
}
TypeInfo textType(const Expr &)
{
    return ti(FieldType::String, 255);
}
TypeInfo firstArgType(const Expr &call)
{
    return firstArg(call);
}
// IIF takes the type of its second argument, whichever branch is taken later. The index relies on
// the call having at least two arguments.
TypeInfo secondArgType(const Expr &call)
{
    return call.args[1]->type;
}
TypeInfo sumOfType(const Expr &call)
{
    return sumType(firstArg(call));
}
// The mean of currency stays currency; of anything else it is a double.
TypeInfo avgType(const Expr &call)
{
    return firstArg(call).type == FieldType::Currency ? ti(FieldType::Currency, 0, 19, 4) : ti(FieldType::Float);
}

// --- evaluation ---------------------------------------------------------------------------

using ValuesFn = Variant (*)(const Variant *a, int n);

// The caller's array must hold kMaxFunctionArgs values. Nothing is checked here: the number of
// arguments must already fit the function's row.
int evalArgs(const Expr &call, const EvalContext &c, Variant *a)
{
    const int n = int(call.args.size());
    for (int i = 0; i < n; ++i)
        a[i] = eval(*call.args[size_t(i)], c);
    return n;
}

// Every argument evaluated, in order; NULL in any of them gives NULL.
template <ValuesFn F> Variant nullIn(const Expr &call, const EvalContext &c)
{
    Variant a[kMaxFunctionArgs];
    // All arguments are evaluated before the test for NULL, so an error in a later one is raised
    // even when the first is NULL.
    const int n = evalArgs(call, c, a);
    for (int i = 0; i < n; ++i)
        if (a[i].isNull())
            return Variant();
    return F(a, n);
}

// Every argument evaluated, in order, NULL handed to the function.
template <ValuesFn F> Variant seesNull(const Expr &call, const EvalContext &c)
{
    // For functions whose purpose is to look at NULL; under nullIn they would never be called with
    // one.
    Variant a[kMaxFunctionArgs];
    const int n = evalArgs(call, c, a);
    return F(a, n);
}

[[noreturn]] void badArgument()
{
    throwJetError(QStringLiteral("无效的过程调用或参数"), E_JetFail);
}

// Only the branch taken is evaluated.
Variant iif(const Expr &call, const EvalContext &c)
{
    // Works on the expressions rather than on values, because the wrappers would evaluate both
    // branches.
    return truthy(eval(*call.args[0], c)) ? eval(*call.args[1], c) : eval(*call.args[2], c);
}

Variant nz(const Variant *a, int n)
{
    // Without a second argument a NULL becomes the number 0, also where text might be expected.
    return a[0].isNull() ? (n > 1 ? a[1] : Variant(0)) : a[0];
}
Variant isNull(const Variant *a, int)
{
    return Variant(a[0].isNull());
}
Variant upper(const Variant *a, int)
{
    return Variant(a[0].toString().toUpper());
}
Variant lower(const Variant *a, int)
{
    return Variant(a[0].toString().toLower());
}
Variant len(const Variant *a, int)
{
    // Counts UTF-16 units, so a character outside the BMP counts as two here, while LIKE takes it
    // as one.
    return Variant(int(a[0].toString().size()));
}
Variant trim(const Variant *a, int)
{
    return Variant(a[0].toString().trimmed());
}

Variant ltrim(const Variant *a, int)
{
    const QString s = a[0].toString();
    int i = 0;
    // Only spaces are cut, not tabs. The length test comes first, so text made of spaces alone
    // ends as empty text.
    while (i < s.size() && s[i] == u' ')
        ++i;
    return Variant(s.mid(i));
}

Variant rtrim(const Variant *a, int)
{
    const QString s = a[0].toString();
    // i is the length to keep: for "ab" followed by two spaces it goes from 4 to 2.
    int i = int(s.size());
    while (i > 0 && s[i - 1] == u' ')
        --i;
    return Variant(s.left(i));
}

int lengthArg(const Variant &v)
{
    const std::int64_t n = asNumber(v).toInt64();
    // QString's left and right return the whole text for a negative length, so it is refused as an
    // error. Zero gives empty text, and a length beyond the end gives all of it.
    if (n < 0)
        badArgument();
    return int(n);
}

Variant left(const Variant *a, int)
{
    return Variant(a[0].toString().left(lengthArg(a[1])));
}
Variant right(const Variant *a, int)
{
    return Variant(a[0].toString().right(lengthArg(a[1])));
}

Variant mid(const Variant *a, int n)
{
    // Positions start at 1 in SQL and at 0 in QString: MID("abcd", 2, 2) becomes mid(1, 2) and
    // gives "bc".
    const std::int64_t start = asNumber(a[1]).toInt64();
    if (start < 1)
        badArgument();
    // Without a third argument the length is -1, which QString::mid takes as the rest of the text.
    const std::int64_t len = n > 2 ? asNumber(a[2]).toInt64() : -1;
    return Variant(a[0].toString().mid(int(start - 1), int(len)));
}

Variant absolute(const Variant *a, int)
{
    Variant v = asNumber(a[0]);
    // A negative number is turned round as 0 - v, so -2.5 gives 2.5; others are returned as
    // asNumber gave them.
    return sortCompare(v, Variant(0)) < 0 ? arithmetic(QStringLiteral("-"), Variant(0), v) : v;
}

Variant cstr(const Variant *a, int)
{
    return Variant(a[0].toString());
}
Variant clng(const Variant *a, int)
{
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. CINT shares this function, so it has no narrower range of its own.
    return Variant(std::int64_t(std::nearbyint(asNumber(a[0]).toDouble())));
}
Variant cdbl(const Variant *a, int)
{
    return Variant(asNumber(a[0]).toDouble());
}

Variant ccur(const Variant *a, int)
{
    Variant v = asNumber(a[0]);
    // A double is scaled and rounded to the nearest currency unit here. Other numbers are added to
    // a zero currency amount, which leaves the conversion to arithmetic.
    if (v.type() == Variant::Type::Double)
        return Variant(Currency{std::int64_t(std::nearbyint(v.doubleValue() * Currency::Scale))});
    return arithmetic(QStringLiteral("+"), Variant(Currency{0}), v);
}

// --- the table ----------------------------------------------------------------------------

using TypeRule = TypeInfo (*)(const Expr &);
using Evaluate = Variant (*)(const Expr &, const EvalContext &);

constexpr SqlFunction scalar(std::string_view name, int minArgs, int maxArgs, TypeRule type, Evaluate evaluate)
{
    // The aggregate state is only a filler in a scalar row; FnKind tells the two kinds apart.
    return {name, FnKind::Scalar, minArgs, maxArgs, type, evaluate, AggFn::CountStar, NoFlags};
}

constexpr SqlFunction aggregate(std::string_view name, int minArgs, int maxArgs, TypeRule type, AggFn state,
                                std::uint8_t flags = NoFlags)
{
    // The null evaluator makes callFunction refuse an aggregate that is evaluated like a scalar
    // function.
    return {name, FnKind::Aggregate, minArgs, maxArgs, type, nullptr, state, flags};
}

// Aliases are rows of their own that share an evaluator, such as UCASE and UPPER. A new scalar row
// needs a wrapper that fits its handling of NULL, and its argument limits must cover every index
// its code reads unchecked.
constexpr SqlFunction kFunctions[] = {
    aggregate("SUM", 1, 1, sumOfType, AggFn::Sum, NumericArg),
    aggregate("COUNT", 1, 1, integerType, AggFn::Count, TakesStar),
    aggregate("AVG", 1, 1, avgType, AggFn::Avg, NumericArg),
    aggregate("MIN", 1, 1, firstArgType, AggFn::Min),
    aggregate("MAX", 1, 1, firstArgType, AggFn::Max),
    aggregate("FIRST", 1, 1, firstArgType, AggFn::First),
    aggregate("LAST", 1, 1, firstArgType, AggFn::Last),
    scalar("IIF", 3, 3, secondArgType, iif),
    scalar("NZ", 1, 2, firstArgType, seesNull<nz>),
    scalar("ISNULL", 1, 1, booleanType, seesNull<isNull>),
    scalar("UCASE", 1, 1, textType, nullIn<upper>),
    scalar("UPPER", 1, 1, textType, nullIn<upper>),
    scalar("LCASE", 1, 1, textType, nullIn<lower>),
    scalar("LOWER", 1, 1, textType, nullIn<lower>),
    scalar("LEN", 1, 1, integerType, nullIn<len>),
    scalar("TRIM", 1, 1, textType, nullIn<trim>),
    scalar("LTRIM", 1, 1, textType, nullIn<ltrim>),
    scalar("RTRIM", 1, 1, textType, nullIn<rtrim>),
    scalar("LEFT", 2, 2, textType, nullIn<left>),
    scalar("RIGHT", 2, 2, textType, nullIn<right>),
    scalar("MID", 2, 3, textType, nullIn<mid>),
    scalar("ABS", 1, 1, firstArgType, nullIn<absolute>),
    scalar("CSTR", 1, 1, textType, nullIn<cstr>),
    scalar("CLNG", 1, 1, integerType, nullIn<clng>),
    scalar("CINT", 1, 1, integerType, nullIn<clng>),
    scalar("CDBL", 1, 1, floatType, nullIn<cdbl>),
    scalar("CCUR", 1, 1, currencyType, nullIn<ccur>),
};

// What the parser's lookup and the evaluator's stack rely on, checked where the rows are.
// Whether a row's functions are set is a test's to check: under the sanitizers a function's
// address is no constant the compiler may compare.
constexpr bool wellFormed(const SqlFunction &f)
{
    // The upper limit protects the fixed arrays in nullIn and seesNull, which are filled without a
    // bounds check.
    if (f.name.empty() || f.minArgs < 0 || f.minArgs > f.maxArgs || f.maxArgs > kMaxFunctionArgs)
        return false;
    // Lookup compares exactly against an upper-cased name, so a row with a small letter could not
    // be found.
    return std::ranges::none_of(f.name,
                                [](char ch) { return !((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')); });
}

// findFunction returns the first row that matches, so a second row of the same name would never be
// reached.
constexpr bool namesDiffer()
{
    for (size_t i = 0; i < std::size(kFunctions); ++i)
        for (size_t j = i + 1; j < std::size(kFunctions); ++j)
            if (kFunctions[i].name == kFunctions[j].name)
                return false;
    return true;
}

static_assert(std::ranges::all_of(kFunctions, wellFormed), "a function row is malformed");
static_assert(namesDiffer(), "two function rows share a name");

} // namespace

std::span<const SqlFunction> sqlFunctions()
{
    // The table is constant and lives as long as the program, so pointers to its rows can be kept
    // in expressions.
    return kFunctions;
}

// The caller must pass the name already upper-cased; an unknown name gives null.
const SqlFunction *findFunction(QStringView upperName)
{
    for (const SqlFunction &f : kFunctions)
        if (upperName == QLatin1StringView(f.name.data(), qsizetype(f.name.size())))
            return &f;
    return nullptr;
}

Variant callFunction(const Expr &call, const EvalContext &c)
{
    // Covers both an unknown name, where fn is null, and an aggregate, whose row has no evaluator.
    if (!call.fn || !call.fn->evaluate)
        throwJetError(QStringLiteral("表达式中 '%1' 函数未定义").arg(call.name), E_JetSyntax);
    return call.fn->evaluate(call, c);
}

// Whole numbers and booleans widen to LargeInt, so that a sum may exceed the column's own range. A
// decimal keeps its scale and gets 28 digits; types not listed, text among them, are summed as
// Float.
TypeInfo sumType(const TypeInfo &a)
{
    switch (a.type) {
    case FieldType::Byte:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Boolean: return ti(FieldType::LargeInt);
    case FieldType::Currency: return ti(FieldType::Currency, 0, 19, 4);
    case FieldType::Decimal: return ti(FieldType::Decimal, 0, 28, a.scale);
    default: return ti(FieldType::Float);
    }
}

} // namespace mzsf::jet::sql
