/*
 * Translates a memo's display format into a spreadsheet number format code. excelNumberFormat
 * chooses the translator: one for percent specifiers, one for float pictures and one for date
 * pictures. Each walks its input once, gathers text without meaning as a literal and flushes it in
 * quotes before the next code, so the output keeps the input's order. Currency text, date
 * separator and the standard date and time layouts come from defaultFormatSettings(), so the
 * result depends on those settings as well as on the arguments.
 */
#include "export/ExcelFormat.h"

#include "core/PascalFormat.h"

namespace mzsf::exporting {

namespace {

// Text shown as it stands.
QString quoted(const QString &text)
{
    // Nothing rather than an empty pair of quotes, so callers can flush without looking first.
    if (text.isEmpty())
        return {};
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// 2 gives ".00"; zero or less gives nothing, so no bare point is left behind.
QString decimals(int n)
{
    return n > 0 ? QLatin1Char('.') + QString(n, QLatin1Char('0')) : QString();
}

// One Format specifier ("%" [index ":"] ["-"] [width] ["." precision] type) for the one
// argument a memo formats.
QString fromSpecifier(QChar type, int precision)
{
    // A negative precision means the specifier named none. "%n" then takes two decimals and gives
    // "#,##0.00", while "%.0n" asks for none and gives "#,##0".
    switch (type.toLower().unicode()) {
    case 'n': return QStringLiteral("#,##0") + decimals(precision < 0 ? 2 : precision);
    case 'f': return QStringLiteral("0") + decimals(precision < 0 ? 2 : precision);
    // Here the precision is a minimum count of digits, not decimals: "%.3d" gives "000", so 7
    // shows as 007.
    case 'd': return precision > 1 ? QString(precision, QLatin1Char('0')) : QStringLiteral("0");
    case 'm':
        return quoted(defaultFormatSettings().currencyString) + QStringLiteral("#,##0") +
               decimals(precision < 0 ? defaultFormatSettings().currencyDecimals : precision);
    // The precision counts all the digits of the mantissa, and one stands before the point: "%.3e"
    // gives "0.00E+000".
    case 'e':
        return QStringLiteral("0") + decimals(std::max(0, (precision < 0 ? 15 : precision) - 1)) +
               QStringLiteral("E+000");
    default: return QStringLiteral("General");
    }
}

// "%2.2n kg" gives #,##0.00" kg": the width 2 is passed over, the precision 2 is read after the
// point, and the text behind the specifier is quoted at the end.
QString fromPascalFormat(const QString &f)
{
    QString out, literal;
    bool placed = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] != QLatin1Char('%')) {
            literal += f[i];
            continue;
        }
        // The doubled sign goes into the quoted literal, because a bare percent sign in a
        // spreadsheet format multiplies the value by 100.
        if (i + 1 < f.size() && f[i + 1] == QLatin1Char('%')) {
            literal += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int precision = -1;
        // Index, alignment and width are skipped, as the format code built here has no place for
        // them.
        while (j < f.size() &&
               (f[j].isDigit() || f[j] == QLatin1Char(':') || f[j] == QLatin1Char('-') || f[j] == QLatin1Char('*')))
            ++j;
        if (j < f.size() && f[j] == QLatin1Char('.')) {
            qsizetype k = ++j;
            while (j < f.size() && f[j].isDigit())
                ++j;
            precision = f.mid(k, j - k).toInt();
        }
        // The text ends inside a specifier. The loop stops and keeps what was translated before
        // it.
        if (j >= f.size())
            break;
        out += quoted(literal);
        literal.clear();
        // Only the first specifier gets the value; a second one prints nothing useful.
        if (!placed)
            out += fromSpecifier(f[j], precision);
        placed = true;
        i = j;
    }
    out += quoted(literal);
    // Without a specifier the format would show its fixed text in place of the value, so the empty
    // result leaves the cell on General.
    return placed ? out : QString();
}

// FormatFloat's pictures are nearly the spreadsheet's: digits, separators, exponents and
// sections carry over; everything else is literal text.
QString fromFloatFormat(const QString &f)
{
    QString out, literal;
    auto flush = [&] {
        out += quoted(literal);
        literal.clear();
    };
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Text in quotes is taken without its quotes. A quote that is never closed takes the
            // rest of the string, and setting i to the size ends the loop.
            const qsizetype end = f.indexOf(c, i + 1);
            literal += f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
            i = end < 0 ? f.size() : end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',') ||
                   c == QLatin1Char(';')) {
            flush();
            // An E counts as an exponent only with a sign behind it; otherwise it is plain text.
            // Just the E and the sign are copied here, and the digits that follow pass through the
            // branch above: "0.00e+00" gives "0.00E+00".
            out += c;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < f.size() &&
                   (f[i + 1] == QLatin1Char('+') || f[i + 1] == QLatin1Char('-'))) {
            flush();
            out += f.mid(i, 2).toUpper();
            ++i;
        } else {
            literal += c;
        }
    }
    flush();
    return out;
}

// A picture such as yyyy'年'm'月' gives yyyy"年"m"月". The codes c, t and long runs of d stand for
// whole layouts from the settings, which are translated by a nested call with depth 1. At that
// depth these codes are no longer expanded, so a layout that contains one cannot recurse without
// end.
QString fromDateFormat(const QString &f, int depth = 0)
{
    const FormatSettings &fs = defaultFormatSettings();
    QString out, literal;
    auto flush = [&] {
        out += quoted(literal);
        literal.clear();
    };
    // Length of the run of one letter from i on, ignoring case: 4 for "yyyy".
    auto run = [&](qsizetype i) {
        qsizetype j = i;
        while (j < f.size() && f[j].toLower() == f[i].toLower())
            ++j;
        return int(j - i);
    };
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        const QChar l = c.toLower();
        const QString rest = f.mid(i).toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = f.indexOf(c, i + 1);
            literal += f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
            i = end < 0 ? f.size() : end;
            continue;
        }
        // Tested before the single letters, or the "m" in it would be read as a month. The index
        // moves one short of the length, since the loop adds the last step.
        if (rest.startsWith(QLatin1String("am/pm")) || rest.startsWith(QLatin1String("ampm"))) {
            flush();
            out += QStringLiteral("AM/PM");
            i += rest.startsWith(QLatin1String("ampm")) ? 3 : 4;
            continue;
        }
        if (rest.startsWith(QLatin1String("a/p"))) {
            flush();
            out += QStringLiteral("A/P");
            i += 2;
            continue;
        }
        const int n = run(i);
        QString part;
        if (l == QLatin1Char('c') && depth == 0) {
            part = fromDateFormat(fs.shortDateFormat, 1) + QLatin1Char(' ') + fromDateFormat(fs.longTimeFormat, 1);
        } else if (l == QLatin1Char('d')) {
            // One to four letters carry over as they are; five stand for the short date and six or
            // more for the long one.
            part = n >= 6 && depth == 0   ? fromDateFormat(fs.longDateFormat, 1)
                   : n == 5 && depth == 0 ? fromDateFormat(fs.shortDateFormat, 1)
                                          : QString(std::min(n, 4), QLatin1Char('d'));
        } else if (l == QLatin1Char('t') && depth == 0) {
            part = fromDateFormat(n >= 2 ? fs.longTimeFormat : fs.shortTimeFormat, 1);
        } else if (l == QLatin1Char('y')) {
            part = n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        } else if (l == QLatin1Char('m')) {
            part = QString(std::min(n, 4), QLatin1Char('m'));
        } else if (l == QLatin1Char('n')) {
            // The source writes minutes as n, but the spreadsheet has only m, which it reads as
            // minutes beside hours or seconds: "hh:nn:ss" gives "hh:mm:ss".
            part = QString(std::min(n, 2), QLatin1Char('m')); // minutes
        } else if (l == QLatin1Char('h') || l == QLatin1Char('s')) {
            part = QString(std::min(n, 2), l);
        } else if (l == QLatin1Char('z')) {
            // Fractions of a second are zeros in a spreadsheet format: "ss.zzz" gives "ss.000".
            part = QString(n >= 3 ? 3 : 1, QLatin1Char('0'));
        } else if (c == QLatin1Char('/')) {
            // The slash is a placeholder for the configured separator, not a character of its own.
            flush();
            out += fs.dateSeparator;
            continue;
        } else if (c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char(' ') || c == QLatin1Char('-')) {
            flush();
            out += c;
            continue;
        } else {
            literal += c;
            continue;
        }
        // The pending literal must go out before the code that follows it. The index then skips
        // the rest of the run, less the step the loop makes.
        flush();
        out += part;
        i += n - 1;
    }
    flush();
    return out;
}

} // namespace

// The memo's own format wins when its kind is 1 or 2 and it is not blank. In every other case only
// the type of the value counts, and a value that is no date gets the empty format.
QString excelNumberFormat(int kind, const QString &format, bool isDate, bool hasTime)
{
    const QString f = format.trimmed();
    if (kind == 1 && !f.isEmpty())
        return f.contains(QLatin1Char('%')) ? fromPascalFormat(f) : fromFloatFormat(f);
    if (kind == 2 && !f.isEmpty())
        return fromDateFormat(f);
    if (isDate)
        return hasTime ? QStringLiteral("yyyy-mm-dd hh:mm:ss") : QStringLiteral("yyyy-mm-dd");
    return {};
}

} // namespace mzsf::exporting
