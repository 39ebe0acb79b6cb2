#include "core/Exceptions.h"
#include "core/PascalFormat.h"

#include <gtest/gtest.h>

using namespace mzsf;

namespace {

TEST(PascalFormat, FormatFloat)
{
    struct {
        const char *format;
        double value;
        const char *expected;
    } cases[] = {
        {"0.00", 1234.567, "1234.57"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#.##", 0.5, ".5"},
        {"0.##", 2, "2"},
        {"0.0#", 2.345, "2.35"},
        {"000", 7, "007"},
        {"#", 0, ""},
        {"0", -0.4, "0"},
        {"0.00", 2.675, "2.68"},
        {"0.00", 1.005, "1.01"},
        {"￥#,##0.00", 1250.5, "￥1,250.50"},
        {"0.00'元'", 12.5, "12.50元"},
        {"0.00;(0.00)", -3.5, "(3.50)"},
        {"0.00;(0.00);'零'", 0, "零"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.0E-0", 0.00012, "1.2E-4"},
        {"", 1.5, "1.5"},
        {"0%", 45, "45%"},
        {"#,##0", 999.5, "1,000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.format), c.value).toStdString(), c.expected)
            << c.format << " " << c.value;
}

TEST(PascalFormat, FormatDateTime)
{
    // The fraction times 86400 is about 70587.198 seconds, that is 19:36:27 plus 198 ms, which the
    // "zzz" row relies on.
    const double t = 38531.8169814583; // 2005-06-28 19:36:27, a Tuesday
    // "mm" stands for minutes when it follows an hour and for the month otherwise.
    struct {
        const char *format;
        const char *expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2005-06-28 19:36:27"},
        {"yy/m/d", "05-6-28"},
        {"h:mm", "19:36"},
        {"hh:mm am/pm", "07:36 pm"},
        {"h AMPM", "7 下午"},
        {"dddd", "星期二"},
        {"mmmm", "六月"},
        {"c", "2005-06-28 19:36:27"},
        {"ddddd", "2005-06-28"},
        {"dddddd", "2005年6月28日"},
        {"t", "19:36"},
        {"tt", "19:36:27"},
        {"'day' d", "day 28"},
        {"zzz", "198"},
        {"", "2005-06-28 19:36:27"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.format), t).toStdString(), c.expected) << c.format;
    // A value without a fraction prints as a date alone, with no 00:00:00.
    EXPECT_EQ(dateTimeToStr(38531).toStdString(), "2005-06-28");
}

TEST(PascalFormat, Format)
{
    auto I = [](std::int64_t v) {
        FormatArg a;
        a.kind = FormatArg::Kind::Int;
        a.i = v;
        return a;
    };
    auto F = [](double v) {
        FormatArg a;
        a.kind = FormatArg::Kind::Float;
        a.d = v;
        return a;
    };
    auto S = [](const char *v) {
        FormatArg a;
        a.kind = FormatArg::Kind::String;
        a.s = QString::fromUtf8(v);
        return a;
    };
    struct {
        const char *format;
        std::vector<FormatArg> args;
        const char *expected;
    } cases[] = {
        {"%d items", {I(3)}, "3 items"},
        {"%5d|%-5d|%.3d", {I(42), I(42), I(7)}, "   42|42   |007"},
        {"%s and %s", {S("a"), S("b")}, "a and b"},
        {"%1:s %0:s %s", {S("a"), S("b")}, "b a b"},
        {"%.2f", {F(3.14159)}, "3.14"},
        {"%f", {F(2)}, "2.00"},
        {"%n", {F(1234567.5)}, "1,234,567.50"},
        {"%m", {F(1234.5)}, "￥1,234.50"},
        {"%m", {F(-5)}, "￥-5.00"},
        {"%e", {F(1234.5)}, "1.23450000000000E+003"},
        {"%g", {F(0.5)}, "0.5"},
        {"%x", {I(255)}, "FF"},
        {"%8.3s|", {S("abcdef")}, "     abc|"},
        {"100%%", {}, "100%"},
        {"%*d", {I(4), I(1)}, "   1"},
        // Rounding: half away from zero on the value's 15 significant digits.
        {"%.2f|%.2f|%.0f|%.2f", {F(0.125), F(9.995), F(0.5), F(-0.004)}, "0.13|10.00|1|0.00"},
        {"%.3n|%.2n|%.1n", {F(999999.9995), F(-1234567.005), F(0.05)}, "1,000,000.000|-1,234,567.01|0.1"},
        {"%.2f|%.2f|%.4f",
         {F(1e21), F(1e-7), F(123456789012.34567)},
         "1000000000000000000000.00|0.00|123456789012.3460"},
        {"%.2n|%n", {F(0), F(-0.0)}, "0.00|0.00"},
        // Values whose shortest form needs more than 15 digits, and far exponents.
        {"%.16f|%.15f|%.2f",
         {F(0.1 + 0.2), F(1.0 / 3), F(2.0 / 3 * 1e6)},
         "0.3000000000000000|0.333333333333333|666666.67"},
        {"%.2f|%.0n|%.20f",
         {F(1234567890123455.0), F(9.999999999999995e22), F(1e-300)},
         "1234567890123460.00|100,000,000,000,000,000,000,000|0.000000000000000000"},
        {"%.3f|%.1f|%.2f", {F(1e15 + 0.5), F(0.05), F(1.0e-5 * 3)}, "1000000000000000.000|0.1|0.00"},
        {"%.4f|%.4n|%.3f", {F(0.0001), F(99999999999.9999), F(0.0005)}, "0.0001|99,999,999,999.9999|0.001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatPascal(QString::fromUtf8(c.format), c.args).toStdString(), c.expected) << c.format;

    for (const char *bad : {"%d", "%q", "%", "%s"}) {
        std::vector<FormatArg> args;
        if (QByteArray(bad) == "%s")
            args.push_back(I(1));
        EXPECT_THROW(formatPascal(QString::fromUtf8(bad), args), EConvertError) << bad;
    }
}

// A format read once gives, for every value, what formatPascal gives; one of another shape
// is left to formatPascal.
TEST(PascalFormat, NumberFormatReadOnceFormatsAsFormatDoes)
{
    FormatSettings comma;
    comma.decimalSeparator = QLatin1Char(',');
    comma.thousandSeparator = QLatin1Char('.');
    const char *formats[] = {"%2.2n", "%n",           "%.0f",           "%f",    "%12.3n|",  "%-12.2f|", "%.m", "%m",
                             "%3.1M", "合计 %.2n 元", "100%% = %.1f%%", "%.25f", "%1000000f"};
    const double values[] = {0,
                             -0.0,
                             0.125,
                             9.995,
                             -1234567.005,
                             1e21,
                             1e-7,
                             123456789012.34567,
                             (std::int64_t(996) * 12345 + 5000) / 10000.0,
                             -5,
                             0.1 + 0.2};
    for (const char *f : formats) {
        const QString format = QString::fromUtf8(f);
        NumberFormat n;
        ASSERT_TRUE(n.parse(format)) << f;
        for (const FormatSettings *fs : {&defaultFormatSettings(), static_cast<const FormatSettings *>(&comma)})
            for (double v : values) {
                FormatArg a;
                a.kind = FormatArg::Kind::Float;
                a.d = v;
                EXPECT_EQ(n.format(v, *fs), formatPascal(format, std::span<const FormatArg>(&a, 1), *fs))
                    << f << " " << v;
            }
    }
    // Other shapes, or texts that formatPascal refuses.
    for (const char *f :
         {"%d", "%s", "%e", "%g", "%x", "%.2f %.2f", "%0:.2f", "%*.2f", "%.*f", "%", "%5", "%12.", "plain", "%q"}) {
        NumberFormat n;
        EXPECT_FALSE(n.parse(QString::fromUtf8(f))) << f;
    }
}

// %n and %f round as FormatFloat does with as many places: amounts of money (whole
// ten-thousandths) and other values, ties, carries into a new digit, and negative values that
// round to zero.
TEST(PascalFormat, FixedFormatsRoundAsFormatFloat)
{
    std::vector<double> values = {0,
                                  -0.0,
                                  0.005,
                                  -0.005,
                                  0.125,
                                  2.675,
                                  9.995,
                                  99999.99995,
                                  -0.00004,
                                  0.00005,
                                  999999999.9999,
                                  1.0 / 3,
                                  2.0 / 3 * 1e6,
                                  1e15,
                                  123456789012.34567,
                                  99999999999.9999,
                                  -1234567.005,
                                  1e-300,
                                  0.1 + 0.2};
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const std::int64_t units = std::int64_t(seed >> 20) % 100000000000000 - 50000000000000;
        values.push_back(double(units >> (i % 40)) / 10000);
    }
    for (int decimals = 0; decimals <= 6; ++decimals)
        for (bool thousands : {false, true}) {
            QString pattern = thousands ? QStringLiteral("#,##0") : QStringLiteral("0");
            if (decimals > 0)
                pattern += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
            for (double v : values)
                ASSERT_EQ(formatNumber(v, decimals, thousands), formatFloat(pattern, v))
                    << v << " at " << decimals << (thousands ? " with thousands" : "");
        }
}

TEST(PascalFormat, HugeWidthsAreBounded)
{
    FormatArg a;
    a.kind = FormatArg::Kind::Int;
    a.i = 1;
    // One argument for each specifier, so the throw cannot come from a missing argument.
    // Unbounded, the result would reach 40 * 999999, nearly 40 million characters.
    std::vector<FormatArg> args(40, a);
    QString format;
    for (int i = 0; i < 40; ++i)
        format += QStringLiteral("%999999d");
    EXPECT_THROW(formatPascal(format, args), EConvertError);
}

TEST(PascalFormat, Parsing)
{
    double d;
    EXPECT_TRUE(parseFloat(QStringLiteral(" 1.5e2 "), d));
    EXPECT_EQ(d, 150);
    EXPECT_FALSE(parseFloat(QStringLiteral("1,5"), d));
    EXPECT_FALSE(parseFloat(QStringLiteral("abc"), d));
    // The syntax is valid but the value exceeds the range of a double.
    EXPECT_FALSE(parseFloat(QStringLiteral("1e999"), d));
    EXPECT_TRUE(parseDateTime(QStringLiteral("2005-06-28 19:36:27"), d));
    // The time part is 70587 seconds as a fraction of a day; the tolerance of 1e-9 day is under
    // 0.1 ms.
    EXPECT_NEAR(d, 38531 + (19 * 3600 + 36 * 60 + 27) / 86400.0, 1e-9);
    EXPECT_FALSE(parseDateTime(QStringLiteral("2005-02-30"), d));
}

} // namespace
