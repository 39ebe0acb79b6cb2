#pragma once

// Text formatting as the Pascal run-time library does it: FormatFloat, FormatDateTime and
// Format, with the settings of a simplified-Chinese system.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

namespace mzsf {

struct FormatSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('-');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("yyyy-mm-dd");
    QString longDateFormat = QStringLiteral("yyyy'年'm'月'd'日'");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QString timeAMString = QStringLiteral("上午");
    QString timePMString = QStringLiteral("下午");
    QString currencyString = QStringLiteral("￥");
    int currencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int negCurrFormat = 2;  // 0 "($1)", 1 "-$1", 2 "$-1", ... as the run-time numbers them
    int currencyDecimals = 2;
    QStringList shortMonthNames;
    QStringList longMonthNames;
    QStringList shortDayNames; // Sunday first
    QStringList longDayNames;

    FormatSettings();
};

const FormatSettings &defaultFormatSettings();

// FormatFloat: sections "pos;neg;zero", placeholders 0 and #, "." and ",", E+ E- e+ e-,
// quoted literals. Values are rounded half away from zero at 15 significant digits.
QString formatFloat(const QString &format, double value, const FormatSettings &fs = defaultFormatSettings());

// FloatToStrF-style fixed formatting with thousands separators (%n) and currency (%m).
QString formatNumber(double value, int decimals, bool thousands, const FormatSettings &fs = defaultFormatSettings());
QString formatCurrencyText(double value, int decimals, const FormatSettings &fs = defaultFormatSettings());

// FormatDateTime over a day number.
QString formatDateTime(const QString &format, double dayNumber, const FormatSettings &fs = defaultFormatSettings());

QString dateToStr(double dayNumber, const FormatSettings &fs = defaultFormatSettings());
QString timeToStr(double dayNumber, const FormatSettings &fs = defaultFormatSettings());
QString dateTimeToStr(double dayNumber, const FormatSettings &fs = defaultFormatSettings());

// One argument of Format.
struct FormatArg {
    enum class Kind { Int, Float, String } kind = Kind::Int;
    std::int64_t i = 0;
    double d = 0;
    QString s;
};

// Format: %[index:][-][width][.precision]type with types d u e f g n m s x and "%%".
// A format that does not match its arguments throws EConvertError
// "Format '%s' invalid or incompatible with argument".
QString formatPascal(const QString &format, std::span<const FormatArg> args,
                     const FormatSettings &fs = defaultFormatSettings());

// A Format text that takes one number by %f, %n or %m, with literal text around it ("%2.2n",
// "合计 %.2f 元"), read once: a column that formats every row with it gives what
// formatPascal gives, without reading the text again for each value.
class NumberFormat {
public:
    // False when the text is of another shape (formatPascal takes those).
    bool parse(const QString &format);
    // Throws EConvertError where formatPascal would.
    QString format(double value, const FormatSettings &fs = defaultFormatSettings()) const;

private:
    QString m_before, m_after;
    int m_width = -1;
    int m_precision = -1;
    bool m_left = false;
    char m_type = 0;
};

// Parsing as StrToFloat and StrToDateTime do; false when the text is not valid.
bool parseFloat(const QString &text, double &out, const FormatSettings &fs = defaultFormatSettings());
bool parseDateTime(const QString &text, double &out, const FormatSettings &fs = defaultFormatSettings());

// Day numbers from parts; false when the parts give no valid date or time.
bool encodeDate(int year, int month, int day, double &out);
bool encodeTime(int hour, int minute, int second, int msec, double &out);
void decodeDateTime(double dayNumber, int &year, int &month, int &day, int &hour, int &minute, int &second, int &msec,
                    int &dayOfWeek /* 1 = Sunday */);

} // namespace mzsf
