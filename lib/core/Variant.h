#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace mzsf {

// Money as the desktop engine keeps it: a 64-bit count of ten-thousandths.
struct Currency {
    std::int64_t units = 0;
    static constexpr std::int64_t Scale = 10000;
    friend bool operator==(Currency a, Currency b) { return a.units == b.units; }
};

// Exact decimal: value = mantissa / 10^scale. The engine's decimals carry 96 bits of mantissa
// and scales up to 28; sums keep the full 128 bits.
struct Decimal {
    __int128 mantissa = 0;
    int scale = 0;

    static Decimal fromCurrency(Currency c) { return {c.units, 4}; }
    static Decimal fromInt(std::int64_t v) { return {v, 0}; }
    static std::optional<Decimal> parse(const QString &text);

    Decimal rescaled(int newScale) const; // exact when newScale >= scale; truncates otherwise
    Decimal normalized() const;           // trailing zeros dropped
    double toDouble() const;
    // Plain notation with the given separator, no trailing zeros, no thousands separators.
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;

    friend Decimal operator+(Decimal a, Decimal b);
    friend Decimal operator-(Decimal a, Decimal b);
    friend Decimal operator*(Decimal a, Decimal b);
    friend int compare(Decimal a, Decimal b);
    friend bool operator==(Decimal a, Decimal b) { return compare(a, b) == 0; }
};

// A value as data sets, the SQL engine and reports pass it around.
class Variant {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, Double, Currency, Decimal, DateTime, String, Bytes };

    Variant() = default;
    Variant(bool v) : m_type(Type::Bool) { m_b = v; }
    Variant(int v) : m_type(Type::Int) { m_i = v; }
    Variant(std::int64_t v) : m_type(Type::Int) { m_i = v; }
    Variant(double v) : m_type(Type::Double) { m_d = v; }
    Variant(mzsf::Currency v) : m_type(Type::Currency) { m_i = v.units; }
    Variant(mzsf::Decimal v) : m_type(Type::Decimal), m_scale(v.scale) { m_mant = v.mantissa; }
    Variant(QString v) : m_type(Type::String), m_s(std::move(v)) {}
    Variant(const char *v) : m_type(Type::String), m_s(QString::fromUtf8(v)) {}
    Variant(QByteArray v) : m_type(Type::Bytes), m_bytes(std::move(v)) {}
    static Variant dateTime(double dayNumber)
    {
        Variant v;
        v.m_type = Type::DateTime;
        v.m_d = dayNumber;
        return v;
    }
    // A Single (float32): a Double of exactly the stored number, for arithmetic and comparison,
    // that shows as text with seven significant digits (formatSingle), as the engine shows it.
    // What is computed from it is a plain Double.
    static Variant single(float v)
    {
        Variant x{double(v)};
        x.m_single = true;
        return x;
    }

    Type type() const { return m_type; }
    bool isSingle() const { return m_single; }
    bool isNull() const { return m_type == Type::Null; }
    bool isNumeric() const
    {
        return m_type == Type::Int || m_type == Type::Double || m_type == Type::Currency || m_type == Type::Decimal;
    }

    bool boolValue() const { return m_b; }
    std::int64_t intValue() const { return m_i; }
    double doubleValue() const { return m_d; } // also the day number of a DateTime
    mzsf::Currency currencyValue() const { return {m_i}; }
    mzsf::Decimal decimalValue() const { return {m_mant, m_scale}; }
    const QString &stringValue() const { return m_s; }
    const QByteArray &bytesValue() const { return m_bytes; }

    // Conversions; they never throw. Null gives 0, false or empty text.
    double toDouble() const;
    std::int64_t toInt64() const;
    bool toBool() const;
    mzsf::Decimal toDecimal() const;
    // Text in the general number format (see formatGeneral) with the given decimal separator;
    // dates as yyyy-MM-dd[ HH:mm:ss]; Null as empty text.
    QString toString(QChar decimalSeparator = QLatin1Char('.')) const;

    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }

private:
    Type m_type = Type::Null;
    bool m_single = false; // a Double that came from a Single
    int m_scale = 0;       // of a Decimal
    union {
        bool m_b;
        std::int64_t m_i; // also a Currency's units
        double m_d;
        __int128 m_mant = 0;
    };
    QString m_s;
    QByteArray m_bytes;
};

// The general number format of the Pascal run-time library: up to 15 significant digits,
// no trailing zeros, scientific notation ("1E20", "1.5E-7") only where plain notation would
// need more digits than that.
QString formatGeneral(double value, QChar decimalSeparator = QLatin1Char('.'));
// A Single's number in the general format, with the seven significant digits a Single holds:
// 2583.209 for the float nearest 2583.2092, 0.1 and not 0.100000001490116.
QString formatSingle(double value, QChar decimalSeparator = QLatin1Char('.'));

// Day numbers: whole days since 1899-12-30, the fraction being the time of day.
double dayNumberFromDateTime(const QDateTime &dateTime);
QDateTime dateTimeFromDayNumber(double dayNumber);

} // namespace mzsf
