/*
 * Carries out a script's operators on Values: arithmetic, logic and bits, shifts, set operations
 * and comparison. Addition, subtraction and multiplication try the cheap cases first, Int with Int
 * and then Double with Double or Int, send arrays, records and sets to setOp, and let arithKind
 * choose the result's kind for the rest. Operands are taken as const and results come back as new
 * Values, so the functions share no state. Sets depend on one invariant, sorted and unique
 * members, which makeSet establishes and the set operations and lookups rely on.
 */
#include "script/Nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mzsf::script::detail {

namespace {

// Operand kinds as arithmetic sees them. Bool falls in with Int, and Bad stands for objects,
// arrays, records and sets.
enum class NK { Int, Cur, Dbl, Date, Str, Null, Bad };

NK kindOf(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Int:
    case Value::Type::Bool: return NK::Int;
    case Value::Type::Currency: return NK::Cur;
    case Value::Type::Double: return NK::Dbl;
    case Value::Type::DateTime: return NK::Date;
    case Value::Type::String: return NK::Str;
    case Value::Type::Null: return v.isEmpty() ? NK::Int : NK::Null; // Empty counts as 0
    default: return NK::Bad;
    }
}

[[noreturn]] void invalidOp()
{
    runtimeError(QStringLiteral("Invalid variant operation"));
}

// The sum is taken unsigned because signed overflow is undefined in C++. Script integers wrap
// instead: the largest Int plus 1 gives the smallest.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b)
{
    return std::int64_t(std::uint64_t(a) + std::uint64_t(b));
}
std::int64_t wrapSub(std::int64_t a, std::int64_t b)
{
    return std::int64_t(std::uint64_t(a) - std::uint64_t(b));
}
std::int64_t wrapMul(std::int64_t a, std::int64_t b)
{
    return std::int64_t(std::uint64_t(a) * std::uint64_t(b));
}

// Currency does not wrap as Int does; a sum outside 64 bits ends in a runtime error.
std::int64_t curAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        runtimeError(QStringLiteral("Floating point overflow"));
    return r;
}

// Brings a product back to scale. The divisor must be positive, since the remainder's size is
// compared with it. Division truncates toward zero, so rounding steps away from zero: -25 by 10
// gives q = -2 and r = -5, twice 5 reaches 10, and q becomes -3.
std::int64_t curMulUnits(__int128 product, __int128 divisor)
{
    // Half away from zero on the exact product.
    __int128 q = product / divisor, r = product % divisor;
    if (2 * (r < 0 ? -r : r) >= divisor)
        q += product < 0 ? -1 : 1;
    // The range is checked while q still has 128 bits; after narrowing, an overflow could no
    // longer be seen.
    if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min())
        runtimeError(QStringLiteral("Floating point overflow"));
    return std::int64_t(q);
}

// Double with Double or Integer: the common case of memo arithmetic, kept short.
inline bool bothFloat(const Value &a, const Value &b, double &x, double &y)
{
    using T = Value::Type;
    // x and y count only when the result is true, as x may be written before the other operand is
    // turned down. Int with Int is refused too, so integer arithmetic stays exact.
    T ta = a.type(), tb = b.type();
    if (ta == T::Double) {
        x = a.doubleValue();
        if (tb == T::Double)
            y = b.doubleValue();
        else if (tb == T::Int)
            y = double(b.intValue());
        else
            return false;
        return true;
    }
    if (ta == T::Int && tb == T::Double) {
        x = double(a.intValue());
        y = b.doubleValue();
        return true;
    }
    return false;
}

// Operands of arithmetic after string operands are read as numbers.
NK arithKind(const Value &a, const Value &b, NK &ka, NK &kb)
{
    ka = kindOf(a);
    kb = kindOf(b);
    // The order of these tests is the precedence. Bad comes before Null, so an object plus Null is
    // an error and not Null. After that Date wins over Dbl, Dbl over Cur and Cur over Int; a
    // string counts as Dbl, so text with a Currency is computed as Double.
    if (ka == NK::Bad || kb == NK::Bad)
        invalidOp();
    if (ka == NK::Null || kb == NK::Null)
        return NK::Null;
    if (ka == NK::Str)
        ka = NK::Dbl;
    if (kb == NK::Str)
        kb = NK::Dbl;
    if (ka == NK::Date || kb == NK::Date)
        return NK::Date;
    if (ka == NK::Dbl || kb == NK::Dbl)
        return NK::Dbl;
    if (ka == NK::Cur || kb == NK::Cur)
        return NK::Cur;
    return NK::Int;
}

} // namespace

Value makeSet(std::vector<std::int64_t> members)
{
    // Sorting has to come first because std::unique drops only neighbouring duplicates: 3, 1, 3
    // becomes 1, 3, 3 and then 1, 3.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    chargeLater(std::int64_t(sizeof(std::int64_t) * members.size()));
    auto c = std::make_shared<Compound>();
    c->kind = Compound::Kind::Set;
    c->members = std::move(members);
    return Value::compound(std::move(c));
}

// The integer a value stands for as a set member. A string must be exactly one UTF-16 unit, so "A"
// gives 65, while empty or longer text is an error. Doubles are refused, not rounded.
std::int64_t ordinalOf(const Value &v)
{
    if (v.isString()) {
        if (v.stringValue().size() != 1)
            runtimeError(QStringLiteral("Ordinal type required"));
        return v.stringValue().at(0).unicode();
    }
    if (v.type() == Value::Type::Bool)
        return v.boolValue() ? 1 : 0;
    if (v.type() != Value::Type::Int)
        runtimeError(QStringLiteral("Ordinal type required"));
    return v.intValue();
}

bool setContains(const Value &set, const Value &v)
{
    if (set.type() == Value::Type::Set) {
        const auto &m = set.compoundValue()->members;
        return std::binary_search(m.begin(), m.end(), ordinalOf(v));
    }
    // Null holds no members, and v is not even looked at.
    if (set.isNull())
        return false;
    // Flags read from a report object (Font.Style): a bit test against the member's mask.
    return (set.toInt() & v.toInt()) != 0;
}

namespace {

// +, - and * on sets; with integer flags on one side the result is flags too.
Value setOp(char op, const Value &a, const Value &b)
{
    // Reached once either operand is compound, so arrays and records are refused before toInt is
    // asked for flags. Subtraction clears bits: flags 6 minus 2 is 6 & ~2, which is 4.
    if (a.type() != Value::Type::Set || b.type() != Value::Type::Set) {
        if (a.isCompound() && a.type() != Value::Type::Set)
            invalidOp();
        if (b.isCompound() && b.type() != Value::Type::Set)
            invalidOp();
        std::int64_t x = a.toInt(), y = b.toInt();
        return Value(op == '+' ? (x | y) : op == '-' ? (x & ~y) : (x & y));
    }
    const auto &x = a.compoundValue()->members, &y = b.compoundValue()->members;
    // These algorithms need both inputs sorted, as makeSet leaves them.
    std::vector<std::int64_t> r;
    if (op == '+')
        std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(r));
    else if (op == '-')
        std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(r));
    else
        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(r));
    // Only a union can outgrow its operands; the limit is tested before the new set is stored.
    if (std::int64_t(r.size()) > MaxSetMembers)
        runtimeError(QStringLiteral("Set too large"));
    return makeSet(std::move(r));
}

} // namespace

Value opAdd(const Value &a, const Value &b)
{
    if (a.type() == Value::Type::Int && b.type() == Value::Type::Int)
        return Value(wrapAdd(a.intValue(), b.intValue()));
    if (double x, y; bothFloat(a, b, x, y))
        return Value(x + y);
    // Two strings are joined, never added: "1" + "2" is "12", while "1" + 2 goes on to arithKind
    // and gives the Double 3.
    if (a.isString() && b.isString()) {
        if (a.stringValue().size() + b.stringValue().size() > MaxStringLength)
            runtimeError(QStringLiteral("String too long"));
        return Value(a.stringValue() + b.stringValue());
    }
    // Must come before arithKind, which would have the text read as a number.
    if ((a.isEmpty() && b.isString()) || (a.isString() && b.isEmpty()))
        return a.isString() ? a : b;
    if (a.isCompound() || b.isCompound())
        return setOp('+', a, b);
    NK ka, kb;
    switch (arithKind(a, b, ka, kb)) {
    case NK::Null: return {};
    case NK::Int: return Value(wrapAdd(a.toInt(), b.toInt()));
    case NK::Cur: return Value::currencyUnits(curAdd(a.toCurrencyUnits(), b.toCurrencyUnits()));
    // A number added to a date moves it by that many days.
    case NK::Date: return Value::dateTime(a.toDouble() + b.toDouble());
    default: return Value(a.toDouble() + b.toDouble());
    }
}

Value opSub(const Value &a, const Value &b)
{
    if (a.type() == Value::Type::Int && b.type() == Value::Type::Int)
        return Value(wrapSub(a.intValue(), b.intValue()));
    if (double x, y; bothFloat(a, b, x, y))
        return Value(x - y);
    if (a.isCompound() || b.isCompound())
        return setOp('-', a, b);
    NK ka, kb;
    switch (arithKind(a, b, ka, kb)) {
    case NK::Null: return {};
    case NK::Int: return Value(wrapSub(a.toInt(), b.toInt()));
    case NK::Cur: return Value::currencyUnits(curAdd(a.toCurrencyUnits(), -b.toCurrencyUnits()));
    case NK::Date:
        // The span between two dates is a plain number of days: day 10 minus day 7 is the Double
        // 3. With a date on one side only, the result stays a DateTime.
        if (ka == NK::Date && kb == NK::Date)
            return Value(a.toDouble() - b.toDouble());
        return Value::dateTime(a.toDouble() - b.toDouble());
    default: return Value(a.toDouble() - b.toDouble());
    }
}

Value opMul(const Value &a, const Value &b)
{
    if (a.type() == Value::Type::Int && b.type() == Value::Type::Int)
        return Value(wrapMul(a.intValue(), b.intValue()));
    if (double x, y; bothFloat(a, b, x, y))
        return Value(x * y);
    if (a.isCompound() || b.isCompound())
        return setOp('*', a, b);
    NK ka, kb;
    switch (arithKind(a, b, ka, kb)) {
    case NK::Null: return {};
    case NK::Int: return Value(wrapMul(a.toInt(), b.toInt()));
    case NK::Cur:
        // Both factors carry the scale, so their product carries it twice and is divided by it
        // once. The 128-bit product cannot overflow.
        if (ka == NK::Cur && kb == NK::Cur)
            return Value::currencyUnits(curMulUnits(__int128(a.currencyUnits()) * b.currencyUnits(), Currency::Scale));
        {
            // An Int or Bool factor has no scale, so units times integer is already the exact
            // result and needs no rounding.
            std::int64_t r;
            if (__builtin_mul_overflow(ka == NK::Cur ? a.currencyUnits() : b.currencyUnits(),
                                       ka == NK::Cur ? b.toInt() : a.toInt(), &r))
                runtimeError(QStringLiteral("Floating point overflow"));
            return Value::currencyUnits(r);
        }
    default: return Value(a.toDouble() * b.toDouble());
    }
}

// The quotient is a Double even for two Ints. arithKind serves here to refuse bad operands and to
// return Null before the divisor is tested, so Null / 0 is Null.
Value opDivide(const Value &a, const Value &b)
{
    NK ka, kb;
    if (arithKind(a, b, ka, kb) == NK::Null)
        return {};
    double y = b.toDouble();
    double x = a.toDouble();
    // Zero or NaN over zero has no meaningful value and gets its own message, apart from ordinary
    // division by zero.
    if (y == 0) {
        if (x == 0 || std::isnan(x))
            runtimeError(QStringLiteral("Invalid floating point operation"));
        runtimeError(QStringLiteral("Floating point division by zero"));
    }
    return Value(x / y);
}

// Operands of div and mod: false when either is Null; a zero divisor is an error.
static bool divisionOperands(const Value &a, const Value &b, std::int64_t &x, std::int64_t &y)
{
    if (a.isNull() || b.isNull())
        return false;
    // Operands are rounded before the zero test: 7.5 div 2 becomes 8 div 2, which is 4, and a
    // divisor of 0.4 counts as zero.
    x = a.toInt();
    y = b.toInt();
    if (y == 0)
        runtimeError(QStringLiteral("Division by zero"));
    return true;
}

Value opIntDiv(const Value &a, const Value &b)
{
    std::int64_t x, y;
    if (!divisionOperands(a, b, x, y))
        return {};
    // The smallest Int divided by -1 does not fit 64 bits and is undefined in C++, so this case
    // negates with wrapping.
    if (y == -1)
        return Value(wrapSub(0, x));
    // Truncates toward zero: -7 div 2 is -3.
    return Value(x / y);
}

Value opMod(const Value &a, const Value &b)
{
    std::int64_t x, y;
    if (!divisionOperands(a, b, x, y))
        return {};
    // The remainder by -1 is 0 for every x; computing it would hit the same overflow as in
    // opIntDiv.
    if (y == -1)
        return Value(std::int64_t(0));
    // The sign follows the dividend: -7 mod 2 is -1.
    return Value(x % y);
}

// One Bool operand is enough to make the operation logical; otherwise it works on bits, 6 and 3
// giving 2. Null is tested before the mixed case, so Null and False is Null. Both operands arrive
// evaluated, so nothing is short-circuited here.
Value opAnd(const Value &a, const Value &b)
{
    if (a.type() == Value::Type::Bool && b.type() == Value::Type::Bool)
        return Value(a.boolValue() && b.boolValue());
    if (a.isNull() || b.isNull())
        return {};
    if (a.type() == Value::Type::Bool || b.type() == Value::Type::Bool)
        return Value(a.toBool() && b.toBool());
    return Value(a.toInt() & b.toInt());
}

// Follows the order of opAnd: Null or True is Null, and 6 or 3 is 7.
Value opOr(const Value &a, const Value &b)
{
    if (a.type() == Value::Type::Bool && b.type() == Value::Type::Bool)
        return Value(a.boolValue() || b.boolValue());
    if (a.isNull() || b.isNull())
        return {};
    if (a.type() == Value::Type::Bool || b.type() == Value::Type::Bool)
        return Value(a.toBool() || b.toBool());
    return Value(a.toInt() | b.toInt());
}

// Follows the order of opAnd; for Bools it means "differ", for integers 6 xor 3 is 5.
Value opXor(const Value &a, const Value &b)
{
    if (a.type() == Value::Type::Bool && b.type() == Value::Type::Bool)
        return Value(a.boolValue() != b.boolValue());
    if (a.isNull() || b.isNull())
        return {};
    if (a.type() == Value::Type::Bool || b.type() == Value::Type::Bool)
        return Value(a.toBool() != b.toBool());
    return Value(a.toInt() ^ b.toInt());
}

// The count is masked to 0..63 because a wider shift is undefined in C++; shifting by 64 therefore
// leaves the value as it was.
Value opShl(const Value &a, const Value &b)
{
    return Value(std::int64_t(std::uint64_t(a.toInt()) << (b.toInt() & 63)));
}

// Shifts in zeros, not the sign: -1 shr 1 is the largest Int.
Value opShr(const Value &a, const Value &b)
{
    return Value(std::int64_t(std::uint64_t(a.toInt()) >> (b.toInt() & 63)));
}

// Numbers keep their type, Bool turns into Int and text is read as a Double. Empty gives the Int
// 0, while a Null from the data stays Null.
Value opNeg(const Value &a)
{
    switch (a.type()) {
    case Value::Type::Null: return a.isEmpty() ? Value(0) : Value();
    case Value::Type::Int: return Value(wrapSub(0, a.intValue()));
    case Value::Type::Bool: return Value(-a.toInt());
    case Value::Type::Double: return Value(-a.doubleValue());
    case Value::Type::Currency: return Value::currencyUnits(curAdd(0, -a.currencyUnits()));
    case Value::Type::DateTime: return Value::dateTime(-a.doubleValue());
    case Value::Type::String: return Value(-a.toDouble());
    default: invalidOp();
    }
}

Value opNot(const Value &a)
{
    switch (a.type()) {
    case Value::Type::Null: return {};
    case Value::Type::Bool: return Value(!a.boolValue());
    case Value::Type::String: return Value(!a.toBool());
    case Value::Type::Object:
    case Value::Type::Array:
    case Value::Type::Record:
    case Value::Type::Set: invalidOp();
    // Numbers are rounded to an integer and their bits inverted: not 5 is -6.
    default: return Value(~a.toInt());
    }
}

// Gives -1, 0 or 1. For two objects or two sets 1 only means "different", whichever side comes
// first, so their result must not be used for ordering.
int compareValues(const Value &a, const Value &b)
{
    using T = Value::Type;
    if (a.type() == T::Int && b.type() == T::Int)
        return a.intValue() < b.intValue() ? -1 : (a.intValue() > b.intValue() ? 1 : 0);
    if ((a.isEmpty() && !b.isNull()) || (b.isEmpty() && !a.isNull())) {
        // Empty compares as the other side's zero: 0, "" or False.
        const Value &other = a.isEmpty() ? b : a;
        const Value zero = other.isString() ? Value(QString()) : other.type() == T::Bool ? Value(false) : Value(0);
        // Recurses once at most, since the substituted zero is not Empty itself.
        return a.isEmpty() ? compareValues(zero, b) : compareValues(a, zero);
    }
    // Null equals Null, Empty included, and sorts before everything else.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.isString() && b.isString()) {
        int r = a.stringValue().compare(b.stringValue(), Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (a.isObject() || b.isObject()) {
        if (a.isObject() && b.isObject())
            return a.objectValue() == b.objectValue() ? 0 : 1;
        invalidOp();
    }
    if (a.isCompound() || b.isCompound()) {
        if (a.type() == Value::Type::Set && b.type() == Value::Type::Set)
            return a.compoundValue()->members == b.compoundValue()->members ? 0 : 1;
        invalidOp();
    }
    if (a.type() == T::Bool && b.type() == T::Bool)
        return int(a.boolValue()) - int(b.boolValue());
    NK ka = kindOf(a), kb = kindOf(b);
    // Currency and integers are compared in units, which keeps digits a Double would lose.
    if ((ka == NK::Cur || ka == NK::Int) && (kb == NK::Cur || kb == NK::Int)) {
        std::int64_t x = a.toCurrencyUnits(), y = b.toCurrencyUnits();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Text against a number is compared by value: "10" against 9 gives 1.
    double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Objects are handled apart because compareValues would put Null before any object. Here Null
// counts as nullptr, so an object Value holding nullptr equals Null; an object against any other
// type is an error.
bool equalValues(const Value &a, const Value &b)
{
    if (a.isObject() || b.isObject()) {
        QObject *x = a.isObject() ? a.objectValue() : nullptr;
        QObject *y = b.isObject() ? b.objectValue() : nullptr;
        if ((!a.isObject() && !a.isNull()) || (!b.isObject() && !b.isNull()))
            invalidOp();
        return x == y;
    }
    return compareValues(a, b) == 0;
}

} // namespace mzsf::script::detail
