/*
 * Holds the conversions of script values and the sharing rules of their compound storage. A
 * conversion switches on the type tag, reads the matching field and throws EConvertError where no
 * conversion exists. Arrays, records and sets live in a shared Compound: writers go through
 * mutableCompound(), which separates shared records, sets and static arrays first, while dynamic
 * arrays stay shared. fromVariant() and toVariant() are the crossing points to the host's values.
 */
#include "script/Value.h"

#include "script/Nodes.h"

#include "core/Exceptions.h"
#include "core/PascalFormat.h"

#include <cmath>
#include <limits>

namespace mzsf::script {

namespace {

[[noreturn]] void convertError(Value::Type from, const char *to)
{
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(QLatin1String(Value::typeName(from)), QLatin1String(to)));
}

std::int64_t roundBankers(double d)
{
    // The bound is 2^63, the first double past the 64-bit range, where the cast would be
    // undefined. Testing before rounding is enough, because doubles near that size are already
    // whole.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d <= -9.2233720368547758e18)
        throw EConvertError(QStringLiteral("Invalid floating point operation"));
    // So 2.5 gives 2 and 3.5 gives 4.
    return std::int64_t(std::nearbyint(d)); // default rounding mode: half to even
}

} // namespace

// Accepts decimal, "$1F" and "0x1F" (both 31), with blanks around them. On failure it returns
// false and the caller must not use out.
bool parseInteger(const QString &s, std::int64_t &out)
{
    QString t = s.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1Char('$')))
        out = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        out = t.mid(2).toLongLong(&ok, 16);
    else
        out = t.toLongLong(&ok, 10);
    return ok;
}

// The storage must not be null, since its kind is read to set the type tag before the pointer is
// moved in.
Value Value::compound(std::shared_ptr<Compound> c)
{
    Value v;
    switch (c->kind) {
    case Compound::Kind::StaticArray:
    case Compound::Kind::DynArray: v.m_type = Type::Array; break;
    case Compound::Kind::Record: v.m_type = Type::Record; break;
    case Compound::Kind::Set: v.m_type = Type::Set; break;
    }
    v.m_c = std::move(c);
    return v;
}

Compound *Value::mutableCompound()
{
    if (!m_c)
        return nullptr;
    // Holders counted in pins do not count as sharers. Two values on one record with no pins give
    // 2 - 0 > 1, so the writer gets its own copy; one value and one pin give 2 - 1 = 1, and the
    // write happens in place. A DynArray is excluded, so a change through one value shows in the
    // others.
    if (m_c->kind != Compound::Kind::DynArray && m_c.use_count() - m_c->pins > 1) {
        // The copy is charged by its size, one ValueBytes for each item and eight bytes for each
        // set member.
        detail::chargeLater(detail::ValueBytes * std::int64_t(m_c->items.size()) +
                            std::int64_t(sizeof(std::int64_t) * m_c->members.size()));
        auto copy = std::make_shared<Compound>(*m_c);
        // The pins belong to holders of the old storage; carried over, they would make the new use
        // count look too low and hide later sharing.
        copy->pins = 0;
        m_c = std::move(copy);
    }
    return m_c.get();
}

std::shared_ptr<Compound> Value::takeSoleCompound()
{
    // Storage with another owner is left alone and the value stays unchanged; only a sole owner
    // gives it up and becomes Null.
    if (!m_c || m_c.use_count() != 1)
        return nullptr;
    m_type = Type::Null;
    m_i = 0;
    return std::move(m_c);
}

// Frees nested storage with a work list instead of recursion, since a deep chain of lists would
// otherwise use one level of native stack per list. If A holds B and B holds C, B moves to
// pending, then C is moved out of B before B dies, so B's own destructor finds nothing left to
// follow.
Compound::~Compound()
{
    std::vector<std::shared_ptr<Compound>> pending;
    auto takeFrom = [&pending](std::vector<Value> &values) {
        for (Value &v : values)
            if (v.isCompound())
                if (auto c = v.takeSoleCompound())
                    pending.push_back(std::move(c));
    };
    takeFrom(items);
    while (!pending.empty()) {
        // Taken off the list before its items are scanned, because takeFrom() pushes to the same
        // vector and could move its elements.
        std::shared_ptr<Compound> c = std::move(pending.back());
        pending.pop_back();
        takeFrom(c->items); // what is left for c's own destructor holds no sole storage
    }
}

// Set members are combined bit by bit: members 1 and 4 give 5, and an empty set gives 0.
std::int64_t Compound::flags() const
{
    std::int64_t f = 0;
    for (std::int64_t m : members)
        f |= m;
    return f;
}

const char *Value::typeName(Type t)
{
    switch (t) {
    case Type::Null: return "Null";
    case Type::Bool: return "Boolean";
    case Type::Int: return "Integer";
    case Type::Double: return "Double";
    case Type::Currency: return "Currency";
    case Type::DateTime: return "Date";
    case Type::String: return "String";
    case Type::Object: return "Object";
    case Type::Array: return "Array";
    case Type::Record: return "Record";
    case Type::Set: return "Set";
    }
    return "Unknown";
}

double Value::toDouble() const
{
    switch (m_type) {
    case Type::Null: return 0;
    // True is -1, not 1, as in toInt().
    case Type::Bool: return m_b ? -1 : 0;
    case Type::Int: return double(m_i);
    case Type::Double:
    case Type::DateTime: return m_d;
    case Type::Currency: return double(m_i) / double(Currency::Scale);
    case Type::String: {
        double d;
        // parseInteger() gets its turn only after parseFloat() refuses the text, which lets
        // hexadecimal forms convert too.
        if (parseFloat(m_s, d))
            return d;
        std::int64_t i;
        if (parseInteger(m_s, i))
            return double(i);
        convertError(m_type, "Double");
    }
    case Type::Set: return double(m_c->flags());
    default: convertError(m_type, "Double");
    }
    return 0;
}

std::int64_t Value::toInt() const
{
    switch (m_type) {
    case Type::Null: return 0;
    case Type::Bool: return m_b ? -1 : 0;
    case Type::Int: return m_i;
    case Type::Double:
    case Type::DateTime: return roundBankers(m_d);
    case Type::Currency: {
        // Half to even on the exact units.
        std::int64_t q = m_i / Currency::Scale, r = m_i % Currency::Scale;
        // Division truncates toward zero, so r has the sign of the amount. 25000 units (2.5) leave
        // q = 2, which is even and stays 2; 35000 give 4, and -35000 give -4.
        if (r > 5000 || (r == 5000 && (q & 1)))
            ++q;
        else if (r < -5000 || (r == -5000 && (q & 1)))
            --q;
        return q;
    }
    case Type::String: {
        std::int64_t i;
        // Integers are tried first so that long ones keep all their digits, which a double loses
        // past 2^53; "2.5" then takes the second path and rounds to 2.
        if (parseInteger(m_s, i))
            return i;
        double d;
        if (parseFloat(m_s, d))
            return roundBankers(d);
        convertError(m_type, "Integer");
    }
    case Type::Set: return m_c->flags();
    default: convertError(m_type, "Integer");
    }
    return 0;
}

std::int64_t Value::toCurrencyUnits() const
{
    switch (m_type) {
    case Type::Currency: return m_i;
    case Type::Int:
        // Tested by division before multiplying, since a signed overflow would be undefined.
        if (m_i > std::numeric_limits<std::int64_t>::max() / Currency::Scale ||
            m_i < std::numeric_limits<std::int64_t>::min() / Currency::Scale)
            throw EConvertError(QStringLiteral("Floating point overflow"));
        return m_i * Currency::Scale;
    case Type::Object:
    case Type::Array:
    case Type::Record: convertError(m_type, "Currency");
    default: {
        double d = toDouble() * double(Currency::Scale);
        // The limit lies a little below 2^63, so the cast after rounding stays in range. 1.5
        // becomes 15000 units.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            throw EConvertError(QStringLiteral("Floating point overflow"));
        return std::int64_t(std::nearbyint(d));
    }
    }
}

bool Value::toBool() const
{
    switch (m_type) {
    case Type::Null: return false;
    case Type::Bool: return m_b;
    case Type::Int:
    case Type::Currency: return m_i != 0;
    case Type::Double:
    case Type::DateTime: return m_d != 0;
    case Type::String: {
        // The words are compared without trimming; other text must be a number, so "0" is false
        // and "2" is true.
        if (m_s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (m_s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (parseFloat(m_s, d))
            return d != 0;
        convertError(m_type, "Boolean");
    }
    case Type::Object: return m_o != nullptr;
    default: convertError(m_type, "Boolean");
    }
    return false;
}

QString Value::toString() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Bool: return m_b ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int: return QString::number(m_i);
    // A single widened to double shows digits it never had (0.1 turns into 0.10000000149...), so
    // it has its own formatter.
    case Type::Double: return m_single ? formatSingle(m_d) : formatGeneral(m_d);
    case Type::Currency: return Decimal::fromCurrency(mzsf::Currency{m_i}).toString();
    case Type::DateTime: return dateTimeToStr(m_d);
    case Type::String: return m_s;
    default: convertError(m_type, "String");
    }
    return {};
}

QObject *Value::toObject() const
{
    if (m_type == Type::Object)
        return m_o;
    // Null stands for no object; any other type that is not an object throws.
    if (m_type == Type::Null)
        return nullptr;
    convertError(m_type, "Object");
}

mzsf::Variant Value::toVariant() const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Bool: return mzsf::Variant(m_b);
    case Type::Int: return mzsf::Variant(m_i);
    case Type::Double: return m_single ? mzsf::Variant::single(float(m_d)) : mzsf::Variant(m_d);
    case Type::Currency: return mzsf::Variant(mzsf::Currency{m_i});
    case Type::DateTime: return mzsf::Variant::dateTime(m_d);
    case Type::String: return mzsf::Variant(m_s);
    // A set leaves as its combined flags, so reading it back through fromVariant() gives an
    // Integer, not a set.
    case Type::Set: return mzsf::Variant(m_c->flags());
    default: convertError(m_type, "Variant");
    }
    return {};
}

Value Value::fromVariant(const mzsf::Variant &v)
{
    using T = mzsf::Variant::Type;
    switch (v.type()) {
    case T::Null: return {};
    case T::Bool: return Value(v.boolValue());
    case T::Int: return Value(v.intValue());
    case T::Double: return v.isSingle() ? Value::single(v.doubleValue()) : Value(v.doubleValue());
    case T::Currency: return Value(v.currencyValue());
    case T::Decimal: {
        mzsf::Decimal d = v.decimalValue().normalized();
        // Up to four decimals fit Currency exactly: 12.5 becomes 125000 units. The 128-bit
        // mantissa is checked before narrowing, and an amount too large for 64 bits, or one with
        // more decimals such as 1.23456, falls through to a double.
        if (d.scale <= 4) {
            __int128 units = d.rescaled(4).mantissa;
            if (units <= std::numeric_limits<std::int64_t>::max() && units >= std::numeric_limits<std::int64_t>::min())
                return Value::currencyUnits(std::int64_t(units));
        }
        return Value(d.toDouble());
    }
    case T::DateTime: return Value::dateTime(v.doubleValue());
    case T::String: return Value(v.stringValue());
    // Latin-1 maps each byte to one character, so the length and byte values survive.
    case T::Bytes: return Value(QString::fromLatin1(v.bytesValue()));
    }
    return {};
}

} // namespace mzsf::script
