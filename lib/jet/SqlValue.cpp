#include "SqlValue.h"

#include "JetDatabase.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace mzsf::jet::sql {

using db::FieldType;

namespace {

// Text compares and groups as the Chinese (PRC) collation does, ignoring letter case.
const QCollator &collator()
{
    // Built once for each thread: setting up a collator is costly, and QCollator is not made for
    // use by several threads at once.
    static thread_local QCollator c = [] {
        QCollator k(QLocale(QLocale::Chinese, QLocale::China));
        k.setCaseSensitivity(Qt::CaseInsensitive);
        return k;
    }();
    return c;
}

// The types toDec converts without loss.
bool isExact(Variant::Type t)
{
    return t == Variant::Type::Int || t == Variant::Type::Currency || t == Variant::Type::Decimal ||
           t == Variant::Type::Bool;
}

// Text as a number where the engine converts it (arithmetic, comparisons with numbers).
std::optional<Variant> numberFromText(const QString &s)
{
    const QString t = s.trimmed();
    // Empty or blank text is no number, not zero; asNumber turns that into a type mismatch.
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Whole numbers are tried first so that '12' stays exact. '12.5', '1e3' and digits beyond 64
    // bits go on to the double. Both conversions use the C locale, so the decimal sign is a point
    // whatever the user's settings.
    const qlonglong i = t.toLongLong(&ok);
    if (ok)
        return Variant(std::int64_t(i));
    const double d = t.toDouble(&ok);
    if (ok)
        return Variant(d);
    return std::nullopt;
}

// For operands that have been through asNumber. The larger rank of two sets the kind of
// arithmetic, so currency with a decimal is computed as a decimal.
int rankOf(Variant::Type t)
{
    switch (t) {
    case Variant::Type::Bool:
    case Variant::Type::Int: return 1;
    case Variant::Type::Currency: return 2;
    case Variant::Type::Decimal: return 3;
    default: return 4; // double
    }
}

} // namespace

[[noreturn]] void typeMismatch()
{
    throwJetError(QStringLiteral("标准表达式中数据类型不匹配"), E_JetTypeMismatch);
}
[[noreturn]] void overflow()
{
    throwJetError(QStringLiteral("溢出"), E_JetOverflow);
}

Variant asNumber(const Variant &v)
{
    switch (v.type()) {
    // True counts as -1, as in Jet, and toDec and coerce do the same.
    case Variant::Type::Bool: return Variant(v.boolValue() ? -1 : 0);
    case Variant::Type::DateTime: return Variant(v.doubleValue());
    case Variant::Type::String: {
        auto n = numberFromText(v.stringValue());
        if (!n)
            typeMismatch();
        return *n;
    }
    case Variant::Type::Bytes: typeMismatch();
    // Numbers pass unchanged, and so does NULL.
    default: return v;
    }
}

Decimal toDec(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Int: return Decimal::fromInt(v.intValue());
    case Variant::Type::Bool: return Decimal::fromInt(v.boolValue() ? -1 : 0);
    case Variant::Type::Currency: return Decimal::fromCurrency(v.currencyValue());
    case Variant::Type::Decimal: return v.decimalValue();
    // A double would silently become 0 here, so callers check the types first.
    default: return Decimal::fromInt(0);
    }
}

namespace {

int cmpNumbers(const Variant &a, const Variant &b)
{
    if (isExact(a.type()) && isExact(b.type())) {
        // Compared as integers, since doubles cannot tell neighbouring values apart beyond 2^53.
        if (a.type() == Variant::Type::Int && b.type() == Variant::Type::Int)
            return a.intValue() < b.intValue() ? -1 : a.intValue() > b.intValue();
        return compare(toDec(a), toDec(b));
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y;
}

} // namespace

int compareValues(const Variant &a, const Variant &b)
{
    const bool as = a.type() == Variant::Type::String, bs = b.type() == Variant::Type::String;
    if (as && bs)
        return collator().compare(a.stringValue(), b.stringValue());
    if (a.type() == Variant::Type::Bytes || b.type() == Variant::Type::Bytes) {
        if (a.type() != b.type())
            typeMismatch();
        const int c = std::memcmp(a.bytesValue().constData(), b.bytesValue().constData(),
                                  size_t(std::min(a.bytesValue().size(), b.bytesValue().size())));
        return c ? (c < 0 ? -1 : 1)
                 : (a.bytesValue().size() < b.bytesValue().size() ? -1 : a.bytesValue().size() > b.bytesValue().size());
    }
    return cmpNumbers(asNumber(a), asNumber(b));
}

int sortCompare(const Variant &a, const Variant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    try {
        return compareValues(a, b);
    } catch (const db::ProviderError &) {
        // For a pair that does not compare, text follows everything else: 'abc' comes after 5. Two
        // such values of which neither is text, as binary data and a number, tie.
        const int ra = a.type() == Variant::Type::String ? 1 : 0, rb = b.type() == Variant::Type::String ? 1 : 0;
        return ra < rb ? -1 : ra > rb;
    }
}

bool truthy(const Variant &v)
{
    // A condition that comes out as NULL does not hold.
    if (v.isNull())
        return false;
    if (v.type() == Variant::Type::Bool)
        return v.boolValue();
    // '0' is false and '2.5' true; text that is no number throws a type mismatch.
    if (v.type() == Variant::Type::String)
        return asNumber(v).toDouble() != 0;
    return v.toDouble() != 0;
}

Variant arithmetic(const QString &op, const Variant &a0, const Variant &b0)
{
    if (a0.isNull() || b0.isNull())
        return Variant();
    if (op == QLatin1String("+") && a0.type() == Variant::Type::String && b0.type() == Variant::Type::String)
        return Variant(a0.stringValue() + b0.stringValue());
    const bool dateA = a0.type() == Variant::Type::DateTime, dateB = b0.type() == Variant::Type::DateTime;
    const Variant a = asNumber(a0), b = asNumber(b0);
    if (op == QLatin1String("/")) {
        const double y = b.toDouble();
        if (y == 0)
            throwJetError(QStringLiteral("被零除"), E_JetFail);
        return Variant(a.toDouble() / y);
    }
    if (op == QLatin1String("^"))
        return Variant(std::pow(a.toDouble(), b.toDouble()));
    if (op == QLatin1String("\\") || op == QLatin1String("MOD")) {
        const std::int64_t x = std::llround(a.toDouble()), y = std::llround(b.toDouble());
        if (y == 0)
            throwJetError(QStringLiteral("被零除"), E_JetFail);
        return Variant(std::int64_t(op == QLatin1String("MOD") ? x % y : x / y));
    }
    const int r = std::max(rankOf(a.type()), rankOf(b.type()));
    Variant result;
    if (r == 4) {
        const double x = a.toDouble(), y = b.toDouble();
        result = Variant(op == QLatin1String("+") ? x + y : op == QLatin1String("-") ? x - y : x * y);
    } else if (r == 1) {
        const std::int64_t x = a.toInt64(), y = b.toInt64();
        std::int64_t z;
        bool bad = op == QLatin1String("+")   ? __builtin_add_overflow(x, y, &z)
                   : op == QLatin1String("-") ? __builtin_sub_overflow(x, y, &z)
                                              : __builtin_mul_overflow(x, y, &z);
        result = bad ? Variant(op == QLatin1String("+")   ? double(x) + double(y)
                               : op == QLatin1String("-") ? double(x) - double(y)
                                                          : double(x) * double(y))
                     : Variant(z);
    } else {
        const Decimal x = toDec(a), y = toDec(b);
        Decimal z = op == QLatin1String("+") ? x + y : op == QLatin1String("-") ? x - y : x * y;
        if (r == 2) {
            z = z.rescaled(4); // currency keeps four places
            if (z.mantissa > INT64_MAX || z.mantissa < INT64_MIN)
                overflow();
            result = Variant(Currency{std::int64_t(z.mantissa)});
        } else {
            result = Variant(z);
        }
    }
    if ((dateA || dateB) && op != QLatin1String("*") && !(dateA && dateB))
        return Variant::dateTime(result.toDouble());
    return result;
}

Variant coerce(const Variant &v, const TypeInfo &t)
{
    if (v.isNull())
        return v;
    switch (t.type) {
    case FieldType::String:
    case FieldType::Memo: return v.type() == Variant::Type::String ? v : Variant(v.toString());
    case FieldType::Byte:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        if (v.type() == Variant::Type::Int)
            return v;
        if (v.type() == Variant::Type::Bool)
            return Variant(v.boolValue() ? -1 : 0);
        if (v.type() == Variant::Type::Double)
            return Variant(std::int64_t(std::nearbyint(v.doubleValue())));
        return v;
    case FieldType::Float:
        if (v.type() == Variant::Type::Double)
            return v;
        if (v.isNumeric() || v.type() == Variant::Type::DateTime || v.type() == Variant::Type::Bool)
            return Variant(v.type() == Variant::Type::Bool ? (v.boolValue() ? -1.0 : 0.0) : v.toDouble());
        return v;
    case FieldType::Currency:
        if (v.type() == Variant::Type::Int)
            return Variant(Currency{v.intValue() * Currency::Scale});
        if (v.type() == Variant::Type::Double)
            return Variant(Currency{std::int64_t(std::nearbyint(v.doubleValue() * Currency::Scale))});
        return v;
    case FieldType::DateTime:
        if (v.type() == Variant::Type::Double)
            return Variant::dateTime(v.doubleValue());
        return v;
    default: return v;
    }
}

} // namespace mzsf::jet::sql
