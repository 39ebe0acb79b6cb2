/*
 * Implements the functions and constants that a script can use by name without declaring them.
 * Each function takes the context, a pointer to its arguments and their count, converts the
 * arguments it needs and returns a Value; the table at the end pairs it with a lower-case name,
 * the argument limits and a result type. Arguments up to the minimum are read without a check, so
 * the caller must have tested the count against the table first. Text that does not convert throws
 * EConvertError, while bad ranges and arithmetic go to runtimeError. Get and Set alone reach the
 * host through the context, and formatArray stands outside the table because it takes a list.
 */
#include "script/Builtins.h"

#include "core/Exceptions.h"
#include "core/PascalFormat.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace mzsf::script::detail {

namespace {

using A = const Value *;

// Declared noreturn so that callers can use the parsed value right after their check.
[[noreturn]] void convertError(const QString &message)
{
    throw EConvertError(message);
}

QString str(const Value &v)
{
    return v.toString();
}

Value bIntToStr(Ctx &, A a, int)
{
    return Value(QString::number(a[0].toInt()));
}
Value bFloatToStr(Ctx &, A a, int)
{
    return Value(formatGeneral(a[0].toDouble()));
}
Value bCurrToStr(Ctx &, A a, int)
{
    // Goes through currency units and not through a double, so the text is made from the
    // fixed-point amount.
    return Value(Value::currencyUnits(a[0].toCurrencyUnits()).toString());
}

// The isEmpty test has to stand before back(), which must not be called on an empty string. The
// value in out counts only when the result is true, since "12 " may parse and still be refused.
bool strToInt(const QString &s, std::int64_t &out)
{
    // Leading blanks are allowed, trailing ones are not.
    return parseInteger(s, out) && !s.isEmpty() && !s.back().isSpace();
}

Value bStrToInt(Ctx &, A a, int)
{
    QString s = str(a[0]);
    std::int64_t v;
    if (!strToInt(s, v))
        convertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return Value(v);
}

// Text that is no integer gives the second argument instead of an error. That argument is
// converted only when it is needed.
Value bStrToIntDef(Ctx &, A a, int)
{
    std::int64_t v;
    return strToInt(str(a[0]), v) ? Value(v) : Value(a[1].toInt());
}

Value bStrToFloat(Ctx &, A a, int)
{
    QString s = str(a[0]);
    double d;
    if (!parseFloat(s, d))
        convertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return Value(d);
}

Value bStrToFloatDef(Ctx &, A a, int)
{
    double d;
    return parseFloat(str(a[0]), d) ? Value(d) : Value(a[1].toDouble());
}

// parseFloat serves only as the test here and its double is dropped. The amount is converted from
// the text itself, so it does not pass through that double.
Value bStrToCurr(Ctx &, A a, int)
{
    QString s = str(a[0]);
    double d;
    if (!parseFloat(s, d))
        convertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return Value::currencyUnits(Value(s).toCurrencyUnits());
}

Value bFormatFloat(Ctx &, A a, int)
{
    // The script supplies the pattern, so the number alone does not bound the length of the
    // result; hence checkedString.
    return Value(checkedString(formatFloat(str(a[0]), a[1].toDouble())));
}
Value bFormatDateTime(Ctx &, A a, int)
{
    return Value(checkedString(formatDateTime(str(a[0]), a[1].toDouble())));
}
Value bDateToStr(Ctx &, A a, int)
{
    return Value(dateToStr(a[0].toDouble()));
}
Value bTimeToStr(Ctx &, A a, int)
{
    return Value(timeToStr(a[0].toDouble()));
}
Value bDateTimeToStr(Ctx &, A a, int)
{
    return Value(dateTimeToStr(a[0].toDouble()));
}

// Shared by StrToDate, StrToDateTime and StrToTime. The parsed number is returned whole, so none
// of them cuts off the date or the time part.
Value strToDateImpl(const QString &s)
{
    double d;
    if (!parseDateTime(s, d))
        convertError(QStringLiteral("'%1' is not a valid date").arg(s));
    return Value::dateTime(d);
}
Value bStrToDate(Ctx &, A a, int)
{
    return strToDateImpl(str(a[0]));
}

// Positions count from 1. Copy("report", 3, 2) has 4 characters available from position 3, takes
// the smaller of 2 and 4, and gives "po".
Value bCopy(Ctx &, A a, int n)
{
    QString s = str(a[0]);
    std::int64_t index = a[1].toInt();
    // Without a count the largest integer stands in, and the min below brings it down to what is
    // left of the string.
    std::int64_t count = n > 2 ? a[2].toInt() : std::numeric_limits<std::int64_t>::max();
    // A start before the string moves to 1 and the count is not shortened for it.
    if (index < 1)
        index = 1;
    if (index > s.size() || count <= 0)
        return Value(QString());
    std::int64_t avail = s.size() - index + 1;
    return Value(s.mid(qsizetype(index - 1), qsizetype(std::min(count, avail))));
}

// The result counts from 1. indexOf gives -1 for no match, which turns into 0.
Value bPos(Ctx &, A a, int)
{
    QString sub = str(a[0]), s = str(a[1]);
    // indexOf finds an empty string at position 0, which would be reported as 1.
    if (sub.isEmpty())
        return Value(std::int64_t(0));
    return Value(std::int64_t(s.indexOf(sub) + 1));
}

// Counts UTF-16 units, so a character above U+FFFF counts as two. Null has length 0.
Value bLength(Ctx &, A a, int)
{
    return Value(std::int64_t(a[0].isNull() ? 0 : str(a[0]).size()));
}
Value bUpper(Ctx &, A a, int)
{
    return Value(str(a[0]).toUpper());
}
Value bLower(Ctx &, A a, int)
{
    return Value(str(a[0]).toLower());
}

// Takes control characters such as tabs and line breaks as well as the space, but not the no-break
// space, whose code is 160.
bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

Value bTrim(Ctx &, A a, int)
{
    QString s = str(a[0]);
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    // Stops at b, so a string of blanks alone ends with b equal to e and gives an empty string.
    while (e > b && isBlank(s[e - 1]))
        --e;
    return Value(s.mid(b, e - b));
}

Value bTrimLeft(Ctx &, A a, int)
{
    QString s = str(a[0]);
    qsizetype b = 0;
    while (b < s.size() && isBlank(s[b]))
        ++b;
    return Value(s.mid(b));
}

Value bTrimRight(Ctx &, A a, int)
{
    QString s = str(a[0]);
    qsizetype e = s.size();
    while (e > 0 && isBlank(s[e - 1]))
        --e;
    return Value(s.left(e));
}

// Separate bits, so a script can add both to get 3. builtinConstant hands out the same values.
constexpr int RfReplaceAll = 1;
constexpr int RfIgnoreCase = 2;

Value bStringReplace(Ctx &, A a, int n)
{
    QString s = str(a[0]), from = str(a[1]), to = str(a[2]);
    int flags = n > 3 ? int(a[3].toInt()) : 0;
    // An empty search text would match at pos without moving it on, and replacing all would not
    // end.
    if (from.isEmpty())
        return Value(s);
    Qt::CaseSensitivity cs = (flags & RfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out;
    qsizetype pos = 0;
    for (;;) {
        qsizetype i = s.indexOf(from, pos, cs);
        if (i < 0)
            break;
        out += QStringView(s).mid(pos, i - pos);
        out += to;
        // Tested inside the loop so that a long replacement is stopped while the string grows, not
        // after it has been built.
        if (out.size() > MaxStringLength)
            runtimeError(QStringLiteral("String too long"));
        // The search goes on in the source behind the match and does not look at inserted text.
        // Replacing all "X" by "XX" in "aXbX" therefore ends with "aXXbXX".
        pos = i + from.size();
        if (!(flags & RfReplaceAll))
            break;
    }
    out += QStringView(s).mid(pos);
    return Value(checkedString(out));
}

Value bRound(Ctx &, A a, int)
{
    // Integers and currency are left to toInt, without a detour through double, which cannot hold
    // every 64-bit integer.
    if (a[0].type() == Value::Type::Currency || a[0].type() == Value::Type::Int)
        return Value(a[0].toInt());
    double d = a[0].toDouble();
    // The limit lies just below 2^63, about 9.223e18; converting a double beyond that to int64 is
    // undefined.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        runtimeError(QStringLiteral("Invalid floating point operation"));
    // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
    // gives 4.
    return Value(std::int64_t(std::nearbyint(d)));
}

Value bTrunc(Ctx &, A a, int)
{
    if (a[0].type() == Value::Type::Int)
        return a[0];
    // Integer division drops the fraction towards zero, so -1.5 gives -1.
    if (a[0].type() == Value::Type::Currency)
        return Value(a[0].currencyUnits() / Currency::Scale);
    double d = a[0].toDouble();
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        runtimeError(QStringLiteral("Invalid floating point operation"));
    return Value(std::int64_t(std::trunc(d)));
}

// Stays a floating point number, so unlike bTrunc it needs no range check. -2.7 gives -2.
Value bInt(Ctx &, A a, int)
{
    return Value(std::trunc(a[0].toDouble()));
}
Value bFrac(Ctx &, A a, int)
{
    double d = a[0].toDouble();
    // The fraction keeps the sign of the number: -2.75 gives -0.75.
    return Value(d - std::trunc(d));
}

Value bAbs(Ctx &, A a, int)
{
    switch (a[0].type()) {
    case Value::Type::Int:
        // Negated as unsigned because the lowest int64 has no positive counterpart and a signed
        // negation would overflow; that one value wraps round to itself.
        return Value(a[0].intValue() < 0 ? std::int64_t(0 - std::uint64_t(a[0].intValue())) : a[0].intValue());
    case Value::Type::Currency: return Value::currencyUnits(std::llabs(a[0].currencyUnits()));
    case Value::Type::Null: return {};
    default: return Value(std::fabs(a[0].toDouble()));
    }
}

Value bSqrt(Ctx &, A a, int)
{
    double d = a[0].toDouble();
    if (d < 0)
        runtimeError(QStringLiteral("Invalid floating point operation"));
    return Value(std::sqrt(d));
}

Value bPower(Ctx &, A a, int)
{
    double r = std::pow(a[0].toDouble(), a[1].toDouble());
    // pow answers a negative base with a fractional exponent by NaN and an overflow by infinity,
    // so one test covers both.
    if (!std::isfinite(r))
        runtimeError(QStringLiteral("Invalid floating point operation"));
    return Value(r);
}

// A code above 0xFFFF becomes two UTF-16 units. Chr(128512) has length 2, and Ord of it gives
// 55357, the first unit.
Value bChr(Ctx &, A a, int)
{
    std::int64_t c = a[0].toInt();
    if (c < 0 || c > 0x10FFFF)
        runtimeError(QStringLiteral("Range check error"));
    char32_t u = char32_t(c);
    return Value(QString::fromUcs4(&u, 1));
}

Value bOrd(Ctx &, A a, int)
{
    switch (a[0].type()) {
    case Value::Type::String: {
        const QString &s = a[0].stringValue();
        if (s.isEmpty())
            runtimeError(QStringLiteral("Range check error"));
        return Value(std::int64_t(s.at(0).unicode()));
    }
    case Value::Type::Bool: return Value(std::int64_t(a[0].boolValue() ? 1 : 0));
    default: return Value(a[0].toInt());
    }
}

Value bIntToHex(Ctx &, A a, int n)
{
    // The cast to unsigned prints a negative number in two's complement: -1 gives sixteen F's.
    QString h = QString::number(quint64(a[0].toInt()), 16).toUpper();
    // The second argument is a least width, so longer results are not cut: 255 with 4 digits gives
    // "00FF". The clamp bounds the padding.
    std::int64_t digits = n > 1 ? std::clamp<std::int64_t>(a[1].toInt(), 0, 64) : 0;
    if (h.size() < digits)
        h = QString(qsizetype(digits) - h.size(), QLatin1Char('0')) + h;
    return Value(h);
}

void parts(const Value &v, int &y, int &mo, int &d, int &h, int &mi, int &s, int &ms, int &dow)
{
    decodeDateTime(v.toDouble(), y, mo, d, h, mi, s, ms, dow);
}

// Which is an index into p, so the table's numbers depend on the order in which parts fills it: 0
// is the year, 6 the milliseconds, 7 the day of the week.
template <int Which> Value bPart(Ctx &, A a, int)
{
    int p[8];
    parts(a[0], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    return Value(std::int64_t(p[Which]));
}

// Declared ahead because bIncYear calls it before its definition.
Value bIncMonth(Ctx &, A a, int n);

// IncDay, IncHour, ...: a whole number of units added to a date, within the years dates reach.
template <int SecondsPerUnit> Value bIncBy(Ctx &, A a, int n)
{
    double dn = a[0].toDouble();
    // Turns the units into days: 6 hours are 6 * 3600 / 86400 = 0.25.
    double by = double(n > 1 ? a[1].toInt() : 1) * SecondsPerUnit / 86400.0;
    double r = dn + by;
    if (!std::isfinite(r) || r < -693593 || r > 2958466)
        runtimeError(QStringLiteral("Invalid argument to date encode"));
    return Value::dateTime(r);
}

// Counts a year as 12 months and leaves the work to bIncMonth, so 29 February 2024 plus one year
// becomes 28 February 2025. The limit on years comes first to keep the multiplication from
// overflowing.
Value bIncYear(Ctx &c, A a, int n)
{
    std::int64_t years = n > 1 ? a[1].toInt() : 1;
    if (years > 10000 || years < -10000)
        runtimeError(QStringLiteral("Invalid argument to date encode"));
    Value args[2] = {a[0], Value(years * 12)};
    return bIncMonth(c, args, 2);
}

// A string of one character gives its neighbour, so Succ("7") is the string "8". Anything else is
// taken as an integer, added unsigned so that it wraps at the ends instead of overflowing.
template <int Step> Value bSuccPred(Ctx &, A a, int)
{
    if (a[0].isString() && a[0].stringValue().size() == 1)
        return Value(QString(QChar(char16_t(a[0].stringValue().at(0).unicode() + Step))));
    return Value(std::int64_t(std::uint64_t(a[0].toInt()) + std::uint64_t(std::int64_t(Step))));
}

Value bIncMonth(Ctx &, A a, int n)
{
    double dn = a[0].toDouble();
    std::int64_t months = n > 1 ? a[1].toInt() : 1;
    int y, mo, d, h, mi, s, ms, dow;
    decodeDateTime(dn, y, mo, d, h, mi, s, ms, dow);
    // Months are counted from year 0 with January as 0. January 2024 plus 1 is 24289, which
    // divides back into year 2024 and remainder 1, so February.
    std::int64_t total = std::int64_t(y) * 12 + (mo - 1) + months;
    // Below 12 the year would be 0, and from 120000 on it would have five digits.
    if (total < 12 || total >= 10000 * 12)
        runtimeError(QStringLiteral("Invalid argument to date encode"));
    int ny = int(total / 12), nm = int(total % 12) + 1;
    int dim = QDate(ny, nm, 1).daysInMonth();
    double date, time;
    // The day is cut to the length of the new month: 31 January 2024 plus one month is 29
    // February.
    encodeDate(ny, nm, std::min(d, dim), date);
    encodeTime(h, mi, s, ms, time);
    // The fraction is the time of day whatever the sign, so before day 0 it is subtracted: day -2
    // at 06:00 is -2.25.
    return Value::dateTime(date >= 0 ? date + time : date - time);
}

Value bEncodeDate(Ctx &, A a, int)
{
    double d;
    // Clamped before the cast to int, which could wrap a huge number into a valid one. Month
    // 4294967297 would become 1; here it becomes 13 and is still refused.
    if (!encodeDate(int(std::clamp<std::int64_t>(a[0].toInt(), -1, 10000)),
                    int(std::clamp<std::int64_t>(a[1].toInt(), -1, 13)),
                    int(std::clamp<std::int64_t>(a[2].toInt(), -1, 32)), d))
        runtimeError(QStringLiteral("Invalid argument to date encode"));
    return Value::dateTime(d);
}

Value bEncodeTime(Ctx &, A a, int)
{
    double t;
    // Clamped for the same reason as in bEncodeDate; 1000 lies just above the largest millisecond.
    auto c = [&](int i) { return int(std::clamp<std::int64_t>(a[i].toInt(), -1, 1000)); };
    if (!encodeTime(c(0), c(1), c(2), c(3), t))
        runtimeError(QStringLiteral("Invalid argument to time encode"));
    return Value::dateTime(t);
}

Value bVarToStr(Ctx &, A a, int)
{
    return Value(a[0].isNull() ? QString() : str(a[0]));
}
Value bVarIsNull(Ctx &, A a, int)
{
    return Value(a[0].isNull());
}
Value bAssigned(Ctx &, A a, int)
{
    // Null and values that are not objects give False, not an error.
    return Value(a[0].isObject() && a[0].objectValue() != nullptr);
}
// Get(Name) and Set(Name, Value): a report variable by a name the script works out.
Value bGet(Ctx &c, A a, int)
{
    // With no host, or a name the host does not know, the result is Null.
    const std::optional<int> h = c.host ? c.host->findVariable(str(a[0])) : std::nullopt;
    return h ? c.host->variable(*h) : Value();
}

Value bSet(Ctx &c, A a, int)
{
    if (c.host)
        c.host->setVariable(str(a[0]), a[1]);
    return Value();
}

Value bQuotedStr(Ctx &, A a, int)
{
    QString s = str(a[0]);
    // Quotes inside are doubled before the outer ones are added: it's becomes 'it''s'.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return Value(checkedString(QLatin1Char('\'') + s + QLatin1Char('\'')));
}

Value bStringOfChar(Ctx &, A a, int)
{
    QString c = str(a[0]);
    std::int64_t n = a[1].toInt();
    if (n <= 0 || c.isEmpty())
        return Value(QString());
    // Tested before the string is allocated. Only the first character of the text is repeated, so
    // "ab" three times gives "aaa".
    if (n > MaxStringLength)
        runtimeError(QStringLiteral("String too long"));
    return Value(QString(qsizetype(n), c.at(0)));
}

Value bCompareText(Ctx &, A a, int)
{
    // Only the sign of the result has a meaning; it need not be -1 or 1.
    return Value(std::int64_t(str(a[0]).compare(str(a[1]), Qt::CaseInsensitive)));
}
Value bCompareStr(Ctx &, A a, int)
{
    return Value(std::int64_t(str(a[0]).compare(str(a[1]), Qt::CaseSensitive)));
}
Value bSameText(Ctx &, A a, int)
{
    return Value(str(a[0]).compare(str(a[1]), Qt::CaseInsensitive) == 0);
}

// Names must be in lower case. Where the two counts differ, the function has to look at n before
// it reads the optional argument. Several names may share one function.
const BuiltinInfo builtins[] = {
    {"inttostr", 1, 1, ST::String, bIntToStr},
    {"floattostr", 1, 1, ST::String, bFloatToStr},
    {"currtostr", 1, 1, ST::String, bCurrToStr},
    {"strtoint", 1, 1, ST::Integer, bStrToInt},
    {"strtointdef", 2, 2, ST::Integer, bStrToIntDef},
    {"strtofloat", 1, 1, ST::Float, bStrToFloat},
    {"strtofloatdef", 2, 2, ST::Float, bStrToFloatDef},
    {"strtocurr", 1, 1, ST::Currency, bStrToCurr},
    {"formatfloat", 2, 2, ST::String, bFormatFloat},
    {"formatdatetime", 2, 2, ST::String, bFormatDateTime},
    {"datetostr", 1, 1, ST::String, bDateToStr},
    {"timetostr", 1, 1, ST::String, bTimeToStr},
    {"datetimetostr", 1, 1, ST::String, bDateTimeToStr},
    {"strtodate", 1, 1, ST::DateTime, bStrToDate},
    {"strtodatetime", 1, 1, ST::DateTime, bStrToDate},
    {"strtotime", 1, 1, ST::DateTime, bStrToDate},
    {"copy", 2, 3, ST::String, bCopy},
    {"pos", 2, 2, ST::Integer, bPos},
    {"length", 1, 1, ST::Integer, bLength},
    {"uppercase", 1, 1, ST::String, bUpper},
    {"lowercase", 1, 1, ST::String, bLower},
    {"ansiuppercase", 1, 1, ST::String, bUpper},
    {"ansilowercase", 1, 1, ST::String, bLower},
    {"trim", 1, 1, ST::String, bTrim},
    {"trimleft", 1, 1, ST::String, bTrimLeft},
    {"trimright", 1, 1, ST::String, bTrimRight},
    {"stringreplace", 3, 4, ST::String, bStringReplace},
    {"round", 1, 1, ST::Integer, bRound},
    {"trunc", 1, 1, ST::Integer, bTrunc},
    {"int", 1, 1, ST::Float, bInt},
    {"frac", 1, 1, ST::Float, bFrac},
    {"abs", 1, 1, ST::Variant, bAbs},
    {"sqrt", 1, 1, ST::Float, bSqrt},
    {"power", 2, 2, ST::Float, bPower},
    {"chr", 1, 1, ST::String, bChr},
    {"ord", 1, 1, ST::Integer, bOrd},
    {"inttohex", 1, 2, ST::String, bIntToHex},
    {"yearof", 1, 1, ST::Integer, bPart<0>},
    {"monthof", 1, 1, ST::Integer, bPart<1>},
    {"dayof", 1, 1, ST::Integer, bPart<2>},
    {"hourof", 1, 1, ST::Integer, bPart<3>},
    {"minuteof", 1, 1, ST::Integer, bPart<4>},
    {"secondof", 1, 1, ST::Integer, bPart<5>},
    {"millisecondof", 1, 1, ST::Integer, bPart<6>},
    {"dayofweek", 1, 1, ST::Integer, bPart<7>},
    {"incmonth", 1, 2, ST::DateTime, bIncMonth},
    {"incyear", 1, 2, ST::DateTime, bIncYear},
    {"incweek", 1, 2, ST::DateTime, bIncBy<7 * 86400>},
    {"incday", 1, 2, ST::DateTime, bIncBy<86400>},
    {"inchour", 1, 2, ST::DateTime, bIncBy<3600>},
    {"incminute", 1, 2, ST::DateTime, bIncBy<60>},
    {"incsecond", 1, 2, ST::DateTime, bIncBy<1>},
    {"succ", 1, 1, ST::Variant, bSuccPred<1>},
    {"pred", 1, 1, ST::Variant, bSuccPred<-1>},
    {"encodedate", 3, 3, ST::DateTime, bEncodeDate},
    {"encodetime", 4, 4, ST::DateTime, bEncodeTime},
    {"vartostr", 1, 1, ST::String, bVarToStr},
    {"varisnull", 1, 1, ST::Boolean, bVarIsNull},
    {"assigned", 1, 1, ST::Boolean, bAssigned},
    {"quotedstr", 1, 1, ST::String, bQuotedStr},
    {"get", 1, 1, ST::Variant, bGet},
    {"set", 2, 2, ST::Variant, bSet},
    {"stringofchar", 2, 2, ST::String, bStringOfChar},
    {"comparetext", 2, 2, ST::Integer, bCompareText},
    {"comparestr", 2, 2, ST::Integer, bCompareStr},
    {"sametext", 2, 2, ST::Boolean, bSameText},
};

} // namespace

std::span<const BuiltinInfo> builtinTable()
{
    return builtins;
}

// Expects the name in lower case. Null comes back as an optional that holds a Null value, while an
// unknown name gives an empty optional, so callers must test the optional and not the value.
std::optional<Value> builtinConstant(const QString &lowerName)
{
    if (lowerName == QLatin1String("rfreplaceall"))
        return Value(std::int64_t(RfReplaceAll));
    if (lowerName == QLatin1String("rfignorecase"))
        return Value(std::int64_t(RfIgnoreCase));
    if (lowerName == QLatin1String("null"))
        return Value();
    if (lowerName == QLatin1String("pi"))
        return Value(3.14159265358979323846);
    return std::nullopt;
}

// Sorts the values into the three kinds formatPascal takes. Booleans go in as integers, currency
// and dates as floating point numbers.
Value formatArray(Ctx &, const Value &format, const std::vector<Value> &items)
{
    std::vector<FormatArg> args;
    args.reserve(items.size());
    for (const Value &v : items) {
        FormatArg a;
        switch (v.type()) {
        case Value::Type::Int:
        case Value::Type::Bool:
            a.kind = FormatArg::Kind::Int;
            a.i = v.toInt();
            break;
        case Value::Type::Double:
        case Value::Type::Currency:
        case Value::Type::DateTime:
            a.kind = FormatArg::Kind::Float;
            a.d = v.toDouble();
            break;
        case Value::Type::String:
            a.kind = FormatArg::Kind::String;
            a.s = v.stringValue();
            break;
        default:
            a.kind = FormatArg::Kind::String;
            // Null prints as nothing, and a value with no text form here, such as an object, as
            // "?".
            a.s = v.isNull() ? QString() : QStringLiteral("?");
            break;
        }
        args.push_back(std::move(a));
    }
    return Value(checkedString(formatPascal(format.toString(), args)));
}

} // namespace mzsf::script::detail
