/*
 * Does exact decimal arithmetic on a 128-bit mantissa with a decimal scale, and converts a tagged
 * value to numbers, text and truth values. Decimal sums and comparisons bring both operands to a
 * common scale and then work on plain integers. A Variant switches on its type tag, which decides
 * the union member that may be read; Currency text and comparisons between different numeric types
 * go through Decimal. Two further functions map day numbers to calendar dates and back, and
 * DateTime text relies on one of them.
 */
#include "Variant.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mzsf {

namespace {

// n must lie between 0 and 38, since 10^38 is the largest power of ten that fits in a signed
// 128-bit integer.
__int128 pow10i(int n)
{
    __int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

QString int128ToString(__int128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    bool negative = v < 0;
    // The lowest value has no positive counterpart in the signed type, so it is moved up by one
    // before negating and the one is added back unsigned.
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1u : static_cast<unsigned __int128>(v);
    char buf[48];
    // Digits come out lowest first, so the buffer fills from its end; 39 digits and a sign fit in
    // it.
    int pos = sizeof buf;
    while (u) {
        buf[--pos] = char('0' + int(u % 10));
        u /= 10;
    }
    if (negative)
        buf[--pos] = '-';
    return QString::fromLatin1(buf + pos, int(sizeof buf) - pos);
}

const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

} // namespace

// Takes an optional sign, then digits with at most one point or comma, and counts the digits after
// the separator as the scale: "-12,50" becomes mantissa -1250 at scale 2. ".5" and "5." are
// accepted, while a separator without digits gives nullopt.
std::optional<Decimal> Decimal::parse(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    Decimal d;
    bool negative = false;
    int i = 0;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        ++i;
    }
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        QChar c = t[i];
        if (c.isDigit()) {
            // Checked before multiplying: a mantissa of at most 10^36 grows to at most 10^37 + 9,
            // which still fits.
            if (d.mantissa > pow10i(36))
                return std::nullopt;
            d.mantissa = d.mantissa * 10 + c.digitValue();
            if (point)
                ++d.scale;
            digits = true;
        } else if ((c == u'.' || c == u',') && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    if (negative)
        d.mantissa = -d.mantissa;
    return d;
}

Decimal Decimal::rescaled(int newScale) const
{
    if (newScale == scale)
        return *this;
    if (newScale > scale)
        return {mantissa * pow10i(newScale - scale), newScale};
    // Integer division cuts toward zero: 1.29 taken to scale 1 has mantissa 12, and -1.29 has -12.
    return {mantissa / pow10i(scale - newScale), newScale};
}

Decimal Decimal::normalized() const
{
    Decimal d = *this;
    // Stopping at scale 0 protects whole numbers: 1500 at scale 2 becomes 15, but 100 at scale 0
    // keeps its zeros. Zero runs down to scale 0.
    while (d.scale > 0 && d.mantissa % 10 == 0) {
        d.mantissa /= 10;
        --d.scale;
    }
    return d;
}

double Decimal::toDouble() const
{
    // Going through the text converts mantissa and scale in one step, instead of rounding the
    // mantissa to a double first and dividing afterwards.
    return std::strtod(toString().toLatin1().constData(), nullptr);
}

QString Decimal::toString(QChar decimalSeparator) const
{
    Decimal d = normalized();
    QString digits = int128ToString(d.mantissa < 0 ? -d.mantissa : d.mantissa);
    if (d.scale > 0) {
        // Pads so that a digit stands before the separator: mantissa 5 at scale 3 becomes "0005",
        // then "0.005".
        if (digits.size() <= d.scale)
            digits = QString(d.scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - d.scale, decimalSeparator);
    }
    return d.mantissa < 0 ? QLatin1Char('-') + digits : digits;
}

Decimal operator+(Decimal a, Decimal b)
{
    // The larger scale loses no digits: 1.5 + 0.25 is 150 + 25, giving 175 at scale 2. The sum is
    // not normalized.
    int s = std::max(a.scale, b.scale);
    return {a.rescaled(s).mantissa + b.rescaled(s).mantissa, s};
}

Decimal operator-(Decimal a, Decimal b)
{
    int s = std::max(a.scale, b.scale);
    return {a.rescaled(s).mantissa - b.rescaled(s).mantissa, s};
}

Decimal operator*(Decimal a, Decimal b)
{
    // Scales add up, so 1.5 * 0.2 is 30 at scale 2, normalized to 3 at scale 1. The raw product
    // has to fit in 128 bits before that.
    return Decimal{a.mantissa * b.mantissa, a.scale + b.scale}.normalized();
}

int compare(Decimal a, Decimal b)
{
    const int sa = (a.mantissa > 0) - (a.mantissa < 0), sb = (b.mantissa > 0) - (b.mantissa < 0);
    if (sa != sb || sa == 0)
        return sa < sb ? -1 : (sa > sb ? 1 : 0);
    // Same sign: compared at the larger scale. A magnitude that would not fit in 128 bits
    // there is the larger one, since the other does fit.
    const int s = std::max(a.scale, b.scale);
    constexpr unsigned __int128 largest = ~static_cast<unsigned __int128>(0) >> 1;
    // Tests by division whether d can be brought to scale s, so the test itself cannot overflow.
    // The limit on k comes first because pow10i(k) would overflow beyond 38.
    auto fits = [s, largest](const Decimal &d) {
        const int k = s - d.scale;
        const unsigned __int128 m =
            d.mantissa < 0 ? -static_cast<unsigned __int128>(d.mantissa) : static_cast<unsigned __int128>(d.mantissa);
        return k <= 38 && m <= largest / static_cast<unsigned __int128>(pow10i(k));
    };
    // Too large a magnitude decides by sign alone: a positive a is then the greater one (1), a
    // negative a the smaller (-1). For b the result is reversed.
    if (!fits(a))
        return sa;
    if (!fits(b))
        return -sa;
    const __int128 x = a.rescaled(s).mantissa, y = b.rescaled(s).mantissa;
    return x < y ? -1 : (x > y ? 1 : 0);
}

double Variant::toDouble() const
{
    switch (m_type) {
    // True counts as -1 in the numeric conversions, toInt64 and toDecimal included.
    case Type::Bool: return m_b ? -1.0 : 0.0;
    case Type::Int: return double(m_i);
    case Type::Double:
    case Type::DateTime: return m_d;
    case Type::Currency: return double(m_i) / Currency::Scale;
    case Type::Decimal: return decimalValue().toDouble();
    case Type::String: {
        bool ok = false;
        double v = m_s.trimmed().toDouble(&ok);
        return ok ? v : 0.0;
    }
    default: return 0.0;
    }
}

std::int64_t Variant::toInt64() const
{
    switch (m_type) {
    case Type::Bool: return m_b ? -1 : 0;
    case Type::Int: return m_i;
    case Type::Currency: return std::llround(double(m_i) / Currency::Scale);
    case Type::Decimal: return std::int64_t(decimalValue().rescaled(0).mantissa);
    case Type::String: {
        bool ok = false;
        qlonglong v = m_s.trimmed().toLongLong(&ok);
        return ok ? v : std::llround(toDouble());
    }
    default: return std::llround(toDouble());
    }
}

bool Variant::toBool() const
{
    switch (m_type) {
    case Type::Null: return false;
    case Type::Bool: return m_b;
    // Only the word itself counts, in any letter case; the text "1" is false although the number 1
    // is true.
    case Type::String: return m_s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    default: return toDouble() != 0.0;
    }
}

Decimal Variant::toDecimal() const
{
    switch (m_type) {
    case Type::Int: return Decimal::fromInt(m_i);
    case Type::Bool: return Decimal::fromInt(m_b ? -1 : 0);
    case Type::Currency: return Decimal::fromCurrency(currencyValue());
    case Type::Decimal: return decimalValue();
    case Type::String: return Decimal::parse(m_s).value_or(Decimal{});
    case Type::Double:
    case Type::DateTime: return Decimal::parse(formatGeneral(m_d)).value_or(Decimal{});
    default: return {};
    }
}

QString Variant::toString(QChar sep) const
{
    switch (m_type) {
    case Type::Null: return {};
    case Type::Bool: return m_b ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int: return QString::number(m_i);
    case Type::Double: return m_single ? formatSingle(m_d, sep) : formatGeneral(m_d, sep);
    case Type::Currency: return Decimal::fromCurrency(currencyValue()).toString(sep);
    case Type::Decimal: return decimalValue().toString(sep);
    case Type::DateTime: {
        QDateTime dt = dateTimeFromDayNumber(m_d);
        // Midnight shows as a bare date, so a stored time of 00:00:00 cannot be told from no time.
        // An invalid date-time gives empty text.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case Type::String: return m_s;
    case Type::Bytes: return QString::fromLatin1(m_bytes.toHex());
    }
    return {};
}

bool operator==(const Variant &a, const Variant &b)
{
    if (a.m_type != b.m_type) {
        // Int 1 equals Currency 1 (10000 at scale 4) this way. Bool and DateTime are not numeric
        // here, so they never equal an Int or a Double.
        if (a.isNumeric() && b.isNumeric())
            return compare(a.toDecimal(), b.toDecimal()) == 0;
        return false;
    }
    switch (a.m_type) {
    case Variant::Type::Null: return true;
    case Variant::Type::Bool: return a.m_b == b.m_b;
    case Variant::Type::Int: return a.m_i == b.m_i;
    case Variant::Type::Double:
    case Variant::Type::DateTime: return a.m_d == b.m_d;
    case Variant::Type::Currency: return a.m_i == b.m_i;
    case Variant::Type::Decimal: return a.decimalValue() == b.decimalValue();
    case Variant::Type::String: return a.m_s == b.m_s;
    case Variant::Type::Bytes: return a.m_bytes == b.m_bytes;
    }
    return false;
}

QString formatSingle(double value, QChar sep)
{
    if (!std::isfinite(value))
        return formatGeneral(value, sep);
    // Rounds to seven digits, then reads the result back so that formatGeneral settles the
    // notation: 16777216 shows as 16777220.
    return formatGeneral(QByteArray::number(value, 'g', 7).toDouble(), sep);
}

QString formatGeneral(double value, QChar sep)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Catches negative zero too, which printf would show as "-0".
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    QString s = QString::fromLatin1(buf);
    int e = s.indexOf(QLatin1Char('e'));
    QString mant = e >= 0 ? s.left(e) : s;
    QString exp;
    if (e >= 0) {
        // Reading the exponent as a number drops its plus sign and leading zeros: "e+20" becomes
        // "E20" and "e-07" becomes "E-7".
        int ev = s.mid(e + 1).toInt();
        exp = QLatin1Char('E') + QString::number(ev);
    }
    // Without this test a whole number such as 100 would lose its own zeros.
    if (mant.contains(QLatin1Char('.'))) {
        while (mant.endsWith(QLatin1Char('0')))
            mant.chop(1);
        if (mant.endsWith(QLatin1Char('.')))
            mant.chop(1);
    }
    mant.replace(QLatin1Char('.'), sep);
    return mant + exp;
}

// Six in the morning of 1899-12-29 is day -1 with fraction 0.25, stored as -1.25.
// dateTimeFromDayNumber undoes this by taking the fraction without its sign.
double dayNumberFromDateTime(const QDateTime &dateTime)
{
    qint64 days = epoch().daysTo(dateTime.date());
    double fraction = dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction counts away from zero, as the engine stores it.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDateTime dateTimeFromDayNumber(double dayNumber)
{
    // Far beyond any calendar (and beyond 64-bit days): no date at all.
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 1e12)
        return QDateTime();
    double whole = std::trunc(dayNumber);
    double fraction = std::fabs(dayNumber - whole);
    qint64 ms = std::llround(fraction * 86400000.0);
    // A fraction just below 1 can round up to a full day, which QTime does not accept; it stays on
    // the same day as 23:59:59.999.
    if (ms >= 86400000)
        ms = 86399999;
    return QDateTime(epoch().addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace mzsf
