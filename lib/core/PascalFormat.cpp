/*
 * Turns numbers, dates and argument lists into text after Pascal format strings, and reads floats
 * and dates back from text. Doubles are reduced to decimal digit characters by rawDigits() and
 * rounded by fixedChars(), on which formatNumber() and the sections of formatFloat() build, with
 * an integer shortcut for amounts of money. formatDateTimeInto() walks a date format and calls
 * itself for letters that stand for a whole format. formatPascal() interprets its format on every
 * call, while NumberFormat::parse() splits a format with one number once, for repeated use by
 * format(). Separators, names and currency patterns come from the FormatSettings passed in.
 */
#include "core/PascalFormat.h"

#include "core/Exceptions.h"
#include "core/Variant.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <vector>
#include <cmath>

namespace mzsf {

// The lists are indexed from 0, with January and Sunday first; formatDateTimeInto() reads them
// with month - 1 and dow - 1, so the order here must match the numbering in decodeDateTime().
FormatSettings::FormatSettings()
{
    static const char *const months[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                         "七月", "八月", "九月", "十月", "十一月", "十二月"};
    static const char *const days[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    for (const char *m : months) {
        shortMonthNames << QString::fromUtf8(m);
        longMonthNames << QString::fromUtf8(m);
    }
    for (const char *d : days) {
        shortDayNames << QString::fromUtf8(d);
        longDayNames << QString::fromUtf8(d);
    }
}

const FormatSettings &defaultFormatSettings()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const FormatSettings fs;
    return fs;
}

namespace {

// Decimal digits of |v| at 15 significant digits, as characters: v = 0.d1d2d3... * 10^exp.
// Reports format every value of their tables, so the digits are worked on in place.
struct RawDigits {
    // A shortest form has at most 17 digits, so 24 characters are enough. Characters from count on
    // are unset and must not be read.
    char digits[24]; // no leading zeros, no trailing zeros; none for zero
    int count = 0;
    // 1234.5 is held as "12345" with exp 4, and 0.05 as "5" with exp -1.
    int exp = 0;
};

// The digits of `text` ("d.ddde[+-]x", any number of digits) into r.
template <typename Char> void readScientific(const Char *p, qsizetype n, RawDigits &r)
{
    // "1.25e+02" gives the digits 125 and the exponent 2, stored as exp 3 because 125 is 0.125 *
    // 10^3. Digits beyond the array are dropped, which does not change exp.
    qsizetype i = 0;
    for (; i < n && p[i] != Char('e'); ++i)
        if (p[i] != Char('.') && r.count < int(sizeof r.digits))
            r.digits[r.count++] = char(p[i]);
    int sign = 1, e = 0;
    if (++i < n && (p[i] == Char('+') || p[i] == Char('-')))
        sign = p[i++] == Char('-') ? -1 : 1;
    for (; i < n; ++i)
        e = e * 10 + (int(p[i]) - '0');
    // One more than the written exponent, since the point moves from behind the first digit to in
    // front of it.
    r.exp = sign * e + 1;
    while (r.count > 0 && r.digits[r.count - 1] == '0')
        --r.count;
}

RawDigits rawDigits(double v)
{
    RawDigits r;
    v = std::fabs(v);
    // Zero, infinities and NaN leave with no digits, so callers must cope with count 0.
    if (v == 0 || !std::isfinite(v))
        return r;
    // A shortest form of at most 15 digits is the value rounded to 15 digits: the value lies
    // within half a unit of its last bit of that form, far inside half a step of the 15th
    // digit, so no rounding rule can tell them apart. Longer forms take the full conversion.
    // Amounts of money are whole ten-thousandths: a value that is the double nearest such a
    // number of at most 15 digits has that number's digits, by the same argument.
    const double scaled = v * 10000;
    if (scaled < 1e15) {
        const long long units = std::llround(scaled);
        // Dividing back proves that no digits were lost: 12.5 gives 125000 units and passes, while
        // 1/3 gives 3333 and fails. Units of 0 are excluded because the loop that strips trailing
        // zeros needs a digit that is not zero to stop at.
        if (units > 0 && double(units) / 10000 == v) {
            const auto end = std::to_chars(r.digits, r.digits + sizeof r.digits, units).ptr;
            r.count = int(end - r.digits);
            // The last four digits of the units are the fraction. For 12.5 the text "125000" has
            // six digits, so exp is 2, and stripping zeros leaves "125".
            r.exp = r.count - 4;
            while (r.digits[r.count - 1] == '0')
                --r.count;
            return r;
        }
    }
    char shortest[32];
    const auto done = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific);
    if (done.ec == std::errc()) {
        readScientific(shortest, done.ptr - shortest, r);
        // The sum 0.1 + 0.2 has the 17-digit shortest form 3.0000000000000004e-01, so it is
        // converted again at 15 digits and becomes "3" with exp 0. The first attempt is reset
        // before that, because readScientific() appends to what r holds.
        if (r.count <= 15)
            return r;
        r = RawDigits();
    }
    const QString s = QString::number(v, 'e', 14); // d.ddddddddddddddde[+-]xx
    readScientific(reinterpret_cast<const char16_t *>(s.utf16()), s.size(), r);
    return r;
}

struct Digits {
    QString digits; // no leading zeros; empty for zero
    int exp = 0;
};

Digits decimalDigits(double v)
{
    const RawDigits r = rawDigits(v);
    return {QString::fromLatin1(r.digits, r.count), r.exp};
}

// |v| rounded to `decimals` digits after the point (half away from zero), as characters:
// the integer digits from intAt to point (no leading zeros, possibly none), then exactly
// `decimals` fraction digits.
struct FixedChars {
    QVarLengthArray<char, 64> all;
    int intAt = 0;
    int point = 0;
    int decimals = 0;
};

// Lays the digits out as one run of characters and rounds there, so that the decision falls on
// decimal digits and not on the binary value. For 0.05 at one decimal the run is "05"; the dropped
// 5 rounds up and leaves "1" as the fraction, thus 0.1.
void fixedChars(double v, int decimals, FixedChars &f)
{
    const RawDigits d = rawDigits(v);
    decimals = std::max(decimals, 0);
    QVarLengthArray<char, 64> &all = f.all;
    int point = d.exp;
    // A negative exponent means zeros directly behind the point; they become real characters so
    // that rounding can carry into them.
    if (point < 0) {
        all.insert(all.end(), qsizetype(-point), '0');
        point = 0;
    }
    all.append(d.digits, d.count);
    // Zeros stripped by rawDigits() come back before the point: 1200 arrives as "12" with exp 4
    // and needs two more.
    if (all.size() < point)
        all.insert(all.end(), qsizetype(point - all.size()), '0');
    const int keep = point + decimals;
    if (all.size() > keep) {
        const bool up = all[keep] >= '5';
        all.resize(keep);
        if (up) {
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (all[i] == '9') {
                    all[i] = '0';
                } else {
                    ++all[i];
                    break;
                }
            }
            // The carry ran off the front. 9.96 at one decimal keeps "99", which turns into "00",
            // and the inserted 1 with the moved point gives 10.0. With nothing kept, as for 0.6 at
            // no decimals, the loop does not run and the result is the inserted 1.
            if (i < 0) {
                all.insert(all.begin(), '1');
                ++point;
            }
        }
    }
    if (all.size() < point + decimals)
        all.insert(all.end(), qsizetype(point + decimals - all.size()), '0');
    int lead = 0;
    while (lead < point && all[lead] == '0')
        ++lead;
    f.intAt = lead;
    f.point = point;
    f.decimals = decimals;
}

// Rounds to `decimals` digits after the point (half away from zero); returns integer part
// digits (possibly "0"-less empty) and fraction digits padded to `decimals`.
void fixedDigits(double v, int decimals, QString &intPart, QString &fracPart)
{
    FixedChars f;
    fixedChars(v, decimals, f);
    intPart = QString::fromLatin1(f.all.data() + f.intAt, f.point - f.intAt);
    fracPart = QString::fromLatin1(f.all.data() + f.point, f.decimals);
}

// Tells whether a rounded number still shows anything but zeros, which decides on the sign and on
// the section used for zero.
bool hasNonZeroDigit(const QString &s)
{
    for (QChar c : s)
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return true;
    return false;
}

QString group(const QString &digits, QChar sep)
{
    QString out;
    int n = digits.size();
    out.reserve(n + n / 3);
    for (int i = 0; i < n; ++i) {
        // A separator goes in where the digits still to come are a multiple of three: in 1234567
        // before the 2 and before the 5.
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

// Widths come from the format text, so a hostile format could ask for gigabytes.
constexpr qsizetype MaxFormatLength = 16 * 1024 * 1024;

QString fmtError(const QString &format)
{
    return QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format);
}

// Splits a FormatFloat format into its sections, honouring quotes.
QStringList floatSections(const QString &format)
{
    // The result has at least one entry, and empty sections are kept, so formatFloat() can read
    // secs[0] unchecked and tell the others by position. Quotes stay in the text because
    // formatSection() has to recognise them again.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Works in two passes: the section is cut into tokens while its placeholders are counted, then the
// rounded digits are spread over the placeholders. It formats the magnitude only, and adding a
// minus is up to the caller. allZero reports that nothing but zeros is left after rounding.
QString formatSection(const QString &sec, double value, const FormatSettings &fs, bool &allZero)
{
    enum Kind { D0, DH, Point, Lit, Exp };
    struct Tok {
        Kind kind;
        QString text;
        bool expPlus = false;
        int expDigits = 0;
    };
    std::vector<Tok> toks;
    bool thousands = false, seenPoint = false, seenExp = false;
    int intCount = 0, intZeros = 0, fracCount = 0, fracMin = 0;
    for (int i = 0; i < sec.size(); ++i) {
        QChar c = sec[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = sec.indexOf(c, i + 1);
            // A quote that is not closed reaches to the end of the section.
            if (j < 0)
                j = sec.size();
            toks.push_back({Lit, sec.mid(i + 1, j - i - 1)});
            i = j;
        } else if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && !seenExp) {
            bool zero = c == QLatin1Char('0');
            toks.push_back({zero ? D0 : DH, {}});
            if (seenPoint) {
                ++fracCount;
                // The place of the last '0' behind the point is the number of fraction digits that
                // must stay. "0.0#0#" has four places and keeps at least three.
                if (zero)
                    fracMin = fracCount;
            } else {
                ++intCount;
                if (zero)
                    ++intZeros;
            }
        } else if (c == QLatin1Char('.') && !seenPoint && !seenExp) {
            seenPoint = true;
            toks.push_back({Point, {}});
        } else if (c == QLatin1Char(',') && !seenExp) {
            // A comma turns on grouping wherever it stands and prints nothing itself.
            thousands = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !seenExp && i + 1 < sec.size() &&
                   (sec[i + 1] == QLatin1Char('+') || sec[i + 1] == QLatin1Char('-'))) {
            // An E counts as an exponent only with a sign behind it, otherwise it is literal text.
            // The zeros after the sign set the smallest number of exponent digits.
            seenExp = true;
            Tok t{Exp, QString(c)};
            t.expPlus = sec[i + 1] == QLatin1Char('+');
            i += 2;
            while (i < sec.size() && sec[i] == QLatin1Char('0')) {
                ++t.expDigits;
                ++i;
            }
            // Steps back onto the last character used, since the loop advances once more.
            --i;
            toks.push_back(t);
        } else {
            toks.push_back({Lit, QString(c)});
        }
    }
    if (intCount + fracCount == 0) { // no placeholders: the section is literal text
        allZero = value == 0;
        QString out;
        for (const Tok &t : toks)
            out += t.kind == Lit ? t.text : QString();
        return out;
    }
    QString intDigits, fracDigits, expText;
    // The value is scaled so that as many digits stand before the point as there are integer
    // placeholders, at least one. With "0.00E+00", 12345 has exp 5, so exp10 is 4, the scaled
    // value 1.2345 rounds to 1.23, and the text is 1.23E+04.
    if (seenExp) {
        Digits d = decimalDigits(value);
        int ic = std::max(intCount, 1);
        int exp10 = d.digits.isEmpty() ? 0 : d.exp - ic;
        double scaled = d.digits.isEmpty() ? 0 : std::fabs(value) / std::pow(10.0, exp10);
        fixedDigits(scaled, fracCount, intDigits, fracDigits);
        // 9.996 at two decimals rounds to 10.00, one digit too many, so it is divided by ten and
        // rounded again, giving 1.00 with the exponent raised by one.
        if (intDigits.size() > ic) { // rounding carried into a new digit
            ++exp10;
            scaled /= 10;
            fixedDigits(scaled, fracCount, intDigits, fracDigits);
        }
        for (const Tok &t : toks) {
            if (t.kind == Exp) {
                QString n = QString::number(std::abs(exp10));
                if (n.size() < t.expDigits)
                    n = QString(t.expDigits - n.size(), QLatin1Char('0')) + n;
                expText =
                    t.text + (exp10 < 0 ? QStringLiteral("-") : (t.expPlus ? QStringLiteral("+") : QString())) + n;
            }
        }
    } else {
        fixedDigits(value, fracCount, intDigits, fracDigits);
    }
    // Must be taken before the trimming and padding below, which change both digit strings.
    allZero = intDigits.isEmpty() && !hasNonZeroDigit(fracDigits);
    // "0.0##" turns 12.5 into the fraction "500" and trims it to "5", because one place is
    // required and two are optional.
    while (fracDigits.size() > fracMin && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    if (intDigits.size() < intZeros)
        intDigits = QString(intZeros - intDigits.size(), QLatin1Char('0')) + intDigits;
    QString intText = thousands ? group(intDigits, fs.thousandSeparator) : intDigits;
    // Spread integer digits over the integer placeholders from the right; surplus digits go
    // to the leftmost placeholder.
    std::vector<QString> slot(toks.size());
    {
        std::vector<int> intSlots;
        for (size_t k = 0; k < toks.size() && toks[k].kind != Point && toks[k].kind != Exp; ++k)
            if (toks[k].kind == D0 || toks[k].kind == DH)
                intSlots.push_back(int(k));
        // Grouped digits do not fit one to a placeholder, so the whole text goes to the last
        // integer placeholder and the others stay empty.
        if (thousands) {
            if (!intSlots.empty())
                slot[intSlots.back()] = intText;
        } else {
            int pos = intText.size();
            // For "00-00" and 12345 the three right placeholders take 5, 4 and 3, and the leftmost
            // takes the remaining 12, giving 123-45.
            for (int s = int(intSlots.size()) - 1; s >= 0; --s) {
                if (s == 0)
                    slot[intSlots[s]] = intText.left(pos);
                else if (pos > 0)
                    slot[intSlots[s]] = intText.mid(--pos, 1);
            }
        }
        int f = 0;
        bool afterPoint = false;
        for (size_t k = 0; k < toks.size(); ++k) {
            if (toks[k].kind == Point)
                afterPoint = true;
            else if (afterPoint && (toks[k].kind == D0 || toks[k].kind == DH)) {
                // Places whose digits were trimmed away keep an empty slot and print nothing.
                if (f < fracDigits.size())
                    slot[k] = fracDigits.mid(f, 1);
                ++f;
            }
        }
    }
    QString out;
    for (size_t k = 0; k < toks.size(); ++k) {
        switch (toks[k].kind) {
        case Lit: out += toks[k].text; break;
        case Point:
            // The separator goes when no fraction digit is left, so "0.##" shows 3 as "3".
            if (!fracDigits.isEmpty())
                out += fs.decimalSeparator;
            break;
        case Exp: out += expText; break;
        default: out += slot[k]; break;
        }
    }
    return out;
}

} // namespace

QString formatFloat(const QString &format, double value, const FormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (format.isEmpty())
        return formatGeneral(value, fs.decimalSeparator);
    QStringList secs = floatSections(format);
    bool allZero = false;
    // A third section serves zero, and an empty section counts as absent. A negative value with
    // its own section gets no minus, since that section marks the sign itself: "0;(0)" shows -5 as
    // (5).
    if (value == 0 && secs.size() >= 3 && !secs[2].isEmpty())
        return formatSection(secs[2], 0, fs, allZero);
    if (value < 0 && secs.size() >= 2 && !secs[1].isEmpty())
        return formatSection(secs[1], value, fs, allZero);
    QString text = formatSection(secs[0], value, fs, allZero);
    // The value was not zero but rounds to it: 0.001 with "0.00;(0.00);none" gives "none". Without
    // such a section, allZero also keeps the minus off, so -0.001 with "0.00" shows 0.00.
    if (allZero && secs.size() >= 3 && !secs[2].isEmpty())
        return formatSection(secs[2], 0, fs, allZero);
    if (value < 0 && !allZero)
        text.prepend(QLatin1Char('-'));
    return text;
}

namespace {

// |v| at `decimals` places (0 to 4) when it is a whole number of ten-thousandths below 10^15,
// as amounts of money are: rawDigits gives such a value the digits of that integer, so
// rounding the integer rounds as fixedChars rounds its digits. False for other values.
bool wholeTenThousandths(double v, int decimals, long long &whole, long long &fraction)
{
    static constexpr long long pow10[] = {1, 10, 100, 1000, 10000};
    if (decimals < 0 || decimals > 4)
        return false;
    const double a = std::fabs(v);
    const double scaled = a * 10000;
    if (!(scaled < 1e15)) // and not a number
        return false;
    const long long units = std::llround(scaled);
    if (double(units) / 10000 != a)
        return false;
    // One step is a unit of the last place kept. 2.345 at two decimals is 23450 units and the step
    // 100: 234 steps with 50 left over, twice which reaches the step, so 235, split into 2 and 35.
    // At four decimals the step is 1 and nothing is left to round.
    const long long step = pow10[4 - decimals];
    long long rounded = units / step;
    if (2 * (units % step) >= step)
        ++rounded;
    whole = rounded / pow10[decimals];
    fraction = rounded % pow10[decimals];
    return true;
}

} // namespace

// Both branches end with pointers to the integer and fraction digits, and one loop then writes the
// text. f is declared outside the branches because these pointers may refer to its characters
// until the end.
QString formatNumber(double value, int decimals, bool thousands, const FormatSettings &fs)
{
    const char *intDigits, *fracDigits;
    int n;
    bool zero = true;
    char intBuf[24], fracBuf[4];
    FixedChars f;
    if (long long whole, fraction; wholeTenThousandths(value, decimals, whole, fraction)) {
        zero = whole == 0 && fraction == 0;
        n = int(std::to_chars(intBuf, intBuf + sizeof intBuf, whole).ptr - intBuf);
        intDigits = intBuf;
        // Filled from the right so that leading zeros survive: a fraction of 5 at two decimals
        // becomes "05".
        for (int i = decimals - 1; i >= 0; --i, fraction /= 10)
            fracBuf[i] = char('0' + fraction % 10);
        fracDigits = fracBuf;
    } else {
        fixedChars(value, decimals, f);
        const char *digits = f.all.data();
        for (int i = f.intAt; i < f.point + f.decimals && zero; ++i)
            zero = digits[i] == '0';
        // No integer digits show as "0".
        intDigits = f.point > f.intAt ? digits + f.intAt : "0";
        n = f.point > f.intAt ? f.point - f.intAt : 1;
        fracDigits = digits + f.point;
    }
    // Judged after rounding, so -0.004 at two decimals shows 0.00 without a sign.
    const bool minus = value < 0 && !zero;
    // Written in place: tables format a number for every row.
    QString text(qsizetype(minus) + n + (thousands ? (n - 1) / 3 : 0) + (decimals > 0 ? 1 + decimals : 0),
                 Qt::Uninitialized);
    // The length reserved above must equal the number of characters written here, because the
    // string starts uninitialised. Grouped -1234.5 at two decimals needs 1 + 4 + 1 + 3 = 9, as in
    // -1,234.50.
    QChar *out = text.data();
    if (minus)
        *out++ = u'-';
    for (int i = 0; i < n; ++i) {
        if (thousands && i > 0 && (n - i) % 3 == 0)
            *out++ = fs.thousandSeparator;
        *out++ = QLatin1Char(intDigits[i]);
    }
    if (decimals > 0) {
        *out++ = fs.decimalSeparator;
        for (int i = 0; i < decimals; ++i)
            *out++ = QLatin1Char(fracDigits[i]);
    }
    return text;
}

QString formatCurrencyText(double value, int decimals, const FormatSettings &fs)
{
    QString num = formatNumber(std::fabs(value), decimals, true, fs);
    const QString &c = fs.currencyString;
    // The magnitude was formatted, so the text shows whether rounding left anything; an amount
    // that shows as zero takes the pattern for positive ones.
    bool neg = value < 0 && hasNonZeroDigit(num);
    if (!neg) {
        switch (fs.currencyFormat) {
        case 1: return num + c;
        case 2: return c + QLatin1Char(' ') + num;
        case 3: return num + QLatin1Char(' ') + c;
        default: return c + num;
        }
    }
    // With "$" as the currency, pattern 0 writes -5 as ($5.00) and pattern 1 as -$5.00. Pattern 2
    // and numbers not listed use the default, $-5.00.
    switch (fs.negCurrFormat) {
    case 0: return QLatin1Char('(') + c + num + QLatin1Char(')');
    case 1: return QLatin1Char('-') + c + num;
    case 3: return c + num + QLatin1Char('-');
    case 4: return QLatin1Char('(') + num + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + num + c;
    case 6: return num + QLatin1Char('-') + c;
    case 7: return num + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + num + QLatin1Char(' ') + c;
    default: return c + QLatin1Char('-') + num;
    }
}

bool encodeDate(int year, int month, int day, double &out)
{
    QDate d(year, month, day);
    if (year < 1 || year > 9999 || !d.isValid())
        return false;
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and earlier dates are negative. A
    // refused date leaves out unchanged.
    out = double(QDate(1899, 12, 30).daysTo(d));
    return true;
}

bool encodeTime(int hour, int minute, int second, int msec, double &out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The time is a fraction of a day: 18:00 gives 0.75.
    out = (((hour * 60 + minute) * 60 + second) * 1000.0 + msec) / 86400000.0;
    return true;
}

void decodeDateTime(double dayNumber, int &year, int &month, int &day, int &hour, int &minute, int &second, int &msec,
                    int &dayOfWeek)
{
    // Years 1 to 9999, as the calendar of day numbers has them.
    if (!(dayNumber >= -693593.0 && dayNumber < 2958466.0))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    QDateTime dt = dateTimeFromDayNumber(dayNumber);
    QDate d = dt.date();
    QTime t = dt.time();
    year = d.year();
    month = d.month();
    day = d.day();
    hour = t.hour();
    minute = t.minute();
    second = t.second();
    msec = t.msec();
    // Qt counts Monday as 1 and Sunday as 7; here Sunday becomes 1 and Saturday 7, as the day name
    // lists expect.
    dayOfWeek = d.dayOfWeek() % 7 + 1;
}

namespace {

QString pad2(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}
// "h" gives 7, "hh" 07 (likewise m, n, s, d).
QString oneOrTwoDigits(int v, int letters)
{
    return letters == 1 ? QString::number(v) : pad2(v);
}

// Appends to out what fmt asks for. The letters c, t and five or more d insert another format from
// the settings through a call one level deeper. At depth 2 they insert nothing, which stops a
// settings format that refers to itself from recursing without end.
void formatDateTimeInto(QString &out, const QString &fmt, double dn, const FormatSettings &fs, int depth)
{
    int y, mo, d, h, mi, s, ms, dow;
    decodeDateTime(dn, y, mo, d, h, mi, s, ms, dow);
    // am/pm anywhere in the format switches hours to 12-hour clock.
    QString lower = fmt.toLower();
    // Settled before the walk, because the marker usually stands behind the hour it affects.
    bool twelve = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                  lower.contains(QLatin1String("ampm"));
    // Decides whether m or mm means minutes: in "hh:mm" it does, in "yyyy-mm" it is the month.
    // Separators, quoted text and other literal characters leave the flag alone, so the colon
    // between hour and minute does not reset it.
    bool lastWasHour = false;
    int i = 0;
    const int n = fmt.size();
    auto count = [&](QChar c) {
        int k = i;
        while (k < n && fmt[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        QChar c = fmt[i];
        QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = fmt.indexOf(c, i + 1);
            if (j < 0)
                j = n;
            out += fmt.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            int k = count(lc);
            out += k <= 2 ? pad2(y % 100) : QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'));
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            int k = count(lc);
            if (lastWasHour && k <= 2) {
                out += oneOrTwoDigits(mi, k);
            } else if (k <= 2) {
                out += oneOrTwoDigits(mo, k);
            } else if (k == 3) {
                out += fs.shortMonthNames.value(mo - 1);
            } else {
                out += fs.longMonthNames.value(mo - 1);
            }
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('d')) {
            int k = count(lc);
            switch (k) {
            case 1: out += QString::number(d); break;
            case 2: out += pad2(d); break;
            case 3: out += fs.shortDayNames.value(dow - 1); break;
            case 4: out += fs.longDayNames.value(dow - 1); break;
            case 5:
                if (depth < 2)
                    formatDateTimeInto(out, fs.shortDateFormat, dn, fs, depth + 1);
                break;
            default:
                if (depth < 2)
                    formatDateTimeInto(out, fs.longDateFormat, dn, fs, depth + 1);
                break;
            }
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            int k = count(lc);
            int hh = h;
            if (twelve) {
                // The 12-hour clock has no 0: hours 0 and 12 both show as 12, and 15 shows as 3.
                hh = h % 12;
                if (hh == 0)
                    hh = 12;
            }
            out += oneOrTwoDigits(hh, k);
            i += k;
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            int k = count(lc);
            out += oneOrTwoDigits(mi, k);
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            int k = count(lc);
            out += oneOrTwoDigits(s, k);
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            int k = count(lc);
            out += k >= 3 ? QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0')) : QString::number(ms);
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('t')) {
            int k = count(lc);
            if (depth < 2)
                formatDateTimeInto(out, k == 1 ? fs.shortTimeFormat : fs.longTimeFormat, dn, fs, depth + 1);
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('a') && fmt.mid(i, 5).toLower() == QLatin1String("am/pm")) {
            out += h < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            // The case of the first letter in the format decides the case of the whole marker.
            if (fmt[i].isUpper())
                out.replace(out.size() - 2, 2, out.right(2).toUpper());
            i += 5;
        } else if (lc == QLatin1Char('a') && fmt.mid(i, 3).toLower() == QLatin1String("a/p")) {
            QString ap = h < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += fmt[i].isUpper() ? ap.toUpper() : ap;
            i += 3;
        } else if (lc == QLatin1Char('a') && fmt.mid(i, 4).toLower() == QLatin1String("ampm")) {
            out += h < 12 ? fs.timeAMString : fs.timePMString;
            i += 4;
        } else if (lc == QLatin1Char('c')) {
            if (depth < 2) {
                formatDateTimeInto(out, fs.shortDateFormat, dn, fs, depth + 1);
                double frac = std::fabs(dn - std::trunc(dn));
                // A date at midnight is shown without a time.
                if (frac != 0) {
                    out += QLatin1Char(' ');
                    formatDateTimeInto(out, fs.longTimeFormat, dn, fs, depth + 1);
                }
            }
            ++i;
        } else if (c == QLatin1Char('/')) {
            out += fs.dateSeparator;
            ++i;
        } else if (c == QLatin1Char(':')) {
            out += fs.timeSeparator;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
}

// A width, precision or index in a format: decimal digits from i on, capped so that a long run
// cannot overflow. False when there is no digit at i.
template <typename Index> bool readFormatDigits(const QString &format, Index &i, int &v)
{
    bool any = false;
    v = 0;
    while (i < format.size() && format[i].isDigit()) {
        // Capping after each digit keeps the next product at 10000009 or less, well within int.
        // Digits past the cap are still consumed, so i ends behind the whole number.
        v = std::min(v * 10 + format[i].digitValue(), 1000000);
        ++i;
        any = true;
    }
    return any;
}

} // namespace

QString formatDateTime(const QString &format, double dayNumber, const FormatSettings &fs)
{
    QString out;
    formatDateTimeInto(out, format.isEmpty() ? QStringLiteral("c") : format, dayNumber, fs, 0);
    return out;
}

QString dateToStr(double dn, const FormatSettings &fs)
{
    return formatDateTime(fs.shortDateFormat, dn, fs);
}
QString timeToStr(double dn, const FormatSettings &fs)
{
    return formatDateTime(fs.longTimeFormat, dn, fs);
}
QString dateTimeToStr(double dn, const FormatSettings &fs)
{
    return formatDateTime(QStringLiteral("c"), dn, fs);
}

// Reads %[index:][-][width][.precision]type and takes arguments in order through next. An index
// moves next, and later arguments go on from there: "%1:s %s" uses arguments 1 and 2, counted from
// 0. An argument of the wrong kind, or none left, throws EConvertError.
QString formatPascal(const QString &format, std::span<const FormatArg> args, const FormatSettings &fs)
{
    QString out;
    size_t next = 0;
    const int n = format.size();
    int i = 0;
    auto fail = [&]() -> QString { throw EConvertError(fmtError(format)); };
    auto readDigits = [&](int &v) { return readFormatDigits(format, i, v); };
    // A width or precision: digits, or '*' for the next argument.
    auto readNum = [&](int &v) -> bool {
        if (i < n && format[i] == QLatin1Char('*')) {
            ++i;
            // The '*' takes its own argument before the one being formatted: "%*d" with 5 and 42
            // pads 42 to five characters.
            if (next >= args.size() || args[next].kind != FormatArg::Kind::Int)
                fail();
            v = int(std::clamp<std::int64_t>(args[next++].i, -1000000, 1000000));
            return true;
        }
        return readDigits(v);
    };
    while (i < n) {
        QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        int num = 0, width = -1, prec = -1;
        bool left = false;
        // Digits here may be an index or a width, and only a colon behind them tells. Without one
        // the position goes back, so that the same digits are read again as the width.
        const int save = i;
        if (readDigits(num) && i < n && format[i] == QLatin1Char(':')) {
            next = size_t(num);
            ++i;
        } else {
            i = save;
        }
        if (i < n && format[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        if (readNum(num))
            width = num;
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            if (!readNum(prec))
                prec = 0;
        }
        if (i >= n)
            fail();
        QChar t = format[i++].toLower();
        if (next >= args.size())
            fail();
        const FormatArg &a = args[next++];
        QString piece;
        switch (t.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (a.kind != FormatArg::Kind::Int)
                fail();
            // For 'd' the magnitude is negated as unsigned, because the smallest 64-bit integer
            // has no positive counterpart. 'u' takes the low 32 bits, so -1 gives 4294967295,
            // while 'x' shows all 64.
            std::int64_t v = a.i;
            QString digits;
            if (t == QLatin1Char('x'))
                digits = QString::number(quint64(v), 16).toUpper();
            else if (t == QLatin1Char('u'))
                digits = QString::number(quint64(quint32(v)));
            else
                digits = QString::number(v < 0 ? -(quint64)v : quint64(v));
            // The zeros go in before the sign is added, so "%.5d" turns -42 into -00042.
            if (prec > 0 && digits.size() < prec)
                digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
            piece = (t == QLatin1Char('d') && v < 0) ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            if (a.kind != FormatArg::Kind::Float)
                fail();
            const double v = a.d;
            if (t == QLatin1Char('f') || t == QLatin1Char('n')) {
                piece = formatNumber(v, prec < 0 ? 2 : std::min(prec, 18), t == QLatin1Char('n'), fs);
            } else if (t == QLatin1Char('m')) {
                piece = formatCurrencyText(v, prec < 0 ? fs.currencyDecimals : std::min(prec, 18), fs);
            } else if (t == QLatin1Char('g')) {
                piece = formatGeneral(v, fs.decimalSeparator);
            } else {
                // The precision counts all significant digits, one of them before the point, hence
                // p - 1. The exponent gets at least three digits: 1234.5 with "%.5e" gives
                // 1.2345E+003.
                int p = prec < 0 ? 15 : std::clamp(prec, 1, 18);
                QString s = QString::number(v, 'E', p - 1); // d.dddE+xx
                int e = s.indexOf(QLatin1Char('E'));
                QString mant = s.left(e), ex = s.mid(e + 1);
                QChar sign = ex[0];
                QString digits = ex.mid(1);
                while (digits.size() < 3)
                    digits.prepend(QLatin1Char('0'));
                mant.replace(QLatin1Char('.'), fs.decimalSeparator);
                piece = mant + QLatin1Char('E') + sign + digits;
            }
            break;
        }
        case 's':
            if (a.kind != FormatArg::Kind::String)
                fail();
            piece = prec >= 0 ? a.s.left(prec) : a.s;
            break;
        default: fail();
        }
        // A width only pads; text longer than it stays whole.
        if (width > piece.size())
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
        // Tested after each argument because widths add up: one is held to 1000000, but seventeen
        // of that size pass the limit of 16777216.
        if (out.size() > MaxFormatLength)
            throw EConvertError(QStringLiteral("String too long"));
    }
    return out;
}

// Accepts a format with exactly one %f, %n or %m and literal text around it; an index, a '*' or
// another type gives false. "Total: %10.2f kg" is stored as the text before, width 10, precision
// 2, type f and the text after. A false result can leave the members partly filled, so format()
// should follow only a successful parse.
bool NumberFormat::parse(const QString &format)
{
    *this = NumberFormat();
    const qsizetype n = format.size();
    if (n > MaxFormatLength)
        return false;
    qsizetype i = 0;
    auto readDigits = [&](int &v) { return readFormatDigits(format, i, v); };
    bool seen = false;
    // Literal text goes to m_before until the number has been read, then to m_after.
    QString *literal = &m_before;
    while (i < n) {
        if (format[i] != QLatin1Char('%')) {
            *literal += format[i++];
            continue;
        }
        ++i;
        if (i < n && format[i] == QLatin1Char('%')) {
            *literal += QLatin1Char('%');
            ++i;
            continue;
        }
        if (seen)
            return false; // a second argument
        seen = true;
        // Looks ahead without moving i, since digits with no colon behind them are the width read
        // further down.
        qsizetype j = i;
        while (j < n && format[j].isDigit())
            ++j;
        if (j > i && j < n && format[j] == QLatin1Char(':'))
            return false; // an argument index
        if (i < n && format[i] == QLatin1Char('-')) {
            m_left = true;
            ++i;
        }
        if (i < n && format[i] == QLatin1Char('*'))
            return false;
        int num = 0;
        if (readDigits(num))
            m_width = num;
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            if (i < n && format[i] == QLatin1Char('*'))
                return false;
            if (!readDigits(m_precision))
                m_precision = 0;
        }
        if (i >= n)
            return false;
        const char16_t t = format[i++].toLower().unicode();
        if (t != u'f' && t != u'n' && t != u'm')
            return false;
        m_type = char(t);
        literal = &m_after;
    }
    return seen;
}

QString NumberFormat::format(double value, const FormatSettings &fs) const
{
    QString piece =
        m_type == 'm' ? formatCurrencyText(value, m_precision < 0 ? fs.currencyDecimals : std::min(m_precision, 18), fs)
                      : formatNumber(value, m_precision < 0 ? 2 : std::min(m_precision, 18), m_type == 'n', fs);
    if (m_width > piece.size())
        piece = m_left ? piece.leftJustified(m_width) : piece.rightJustified(m_width);
    // Text behind the number is left out of the sum, matching formatPascal(), which tests after an
    // argument but not after trailing text.
    if (m_before.size() + piece.size() > MaxFormatLength)
        throw EConvertError(QStringLiteral("String too long"));
    if (m_before.isEmpty() && m_after.isEmpty())
        return piece;
    QString out;
    out.reserve(m_before.size() + piece.size() + m_after.size());
    out += m_before;
    out += piece;
    out += m_after;
    return out;
}

bool parseFloat(const QString &text, double &out, const FormatSettings &fs)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (fs.decimalSeparator != QLatin1Char('.')) {
        // When the separator is a comma, "1,5" is read as 1.5, but a text with a point is refused,
        // since it could not be told from a swapped comma after the replacement.
        if (t.contains(QLatin1Char('.')))
            return false;
        t.replace(fs.decimalSeparator, QLatin1Char('.'));
    }
    // Accepts "5." and ".5", but not a lone point, thousands separators or names such as INF.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!re.match(t).hasMatch())
        return false;
    bool ok = false;
    // From here out is overwritten even if the number is too large and the result false, so
    // callers must test the result before using it.
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

bool parseDateTime(const QString &text, double &out, const FormatSettings &fs)
{
    QString t = text.trimmed();
    // Groups 1 to 3 hold the date and 4 to 7 the time; either part may be missing, and so may the
    // seconds and their fraction.
    static const QRegularExpression re(QStringLiteral(
        "^(?:(\\d{1,4})[-/.](\\d{1,2})[-/.](\\d{1,4}))?\\s*(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?)?$"));
    auto m = re.match(t);
    if (t.isEmpty() || !m.hasMatch())
        return false;
    double date = 0, time = 0;
    if (m.capturedLength(1)) {
        int a = m.captured(1).toInt(), b = m.captured(2).toInt(), c = m.captured(3).toInt();
        int y = a, mo = b, d = c;
        // A short first and a long last number mean month first: 3/15/2024 is 15 March. Otherwise
        // the order is year, month, day.
        if (m.capturedLength(1) <= 2 && m.capturedLength(3) >= 3) { // d-m-yyyy is not ours; m/d/yyyy
            y = c;
            mo = a;
            d = b;
        }
        // Two-digit years below 50 fall in the 2000s and the rest in the 1900s: 49 is 2049, 50 is
        // 1950.
        if (y < 100)
            y += y < 50 ? 2000 : 1900;
        if (!encodeDate(y, mo, d, date))
            return false;
    }
    if (m.capturedLength(4)) {
        // The digits are a decimal fraction of a second, so they are filled up on the right: ".5"
        // is 500 milliseconds, not 5.
        int ms = m.capturedLength(7) ? m.captured(7).leftJustified(3, QLatin1Char('0')).toInt() : 0;
        if (!encodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms, time))
            return false;
    }
    if (!m.capturedLength(1) && !m.capturedLength(4))
        return false;
    // Before day 0 the time counts away from zero: 29 December 1899 at 06:00 is day -1 and gives
    // -1.25.
    out = date >= 0 ? date + time : date - time;
    return true;
}

} // namespace mzsf
