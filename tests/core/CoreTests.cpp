/*
 * Checks the base layer without a database or a window: number text, exact decimals, variants, day
 * numbers, code pages, exceptions and the per-thread COM count. The tests share no objects. The
 * code page tests expect an ANSI code page of 936, and the COM test expects a thread on which COM
 * is not started.
 */
#include "com/Com.h"
#include "core/Exceptions.h"
#include "core/Text.h"
#include "core/Variant.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace mzsf;

TEST(FormatGeneral, MatchesThePascalGeneralFormat)
{
    // Fifteen significant digits are kept, so 0.1 + 0.2, in binary slightly above 0.3, prints as
    // 0.3. The exponent form starts at 1E15 and below 0.0001, as the neighbouring rows show.
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"},
        {1234567.125, "1234567.125"},
        {100, "100"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {1e15, "1E15"},
        {123456789012345.0, "123456789012345"},
        {1e20, "1E20"},
        {-1234.5e30, "-1.2345E33"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatGeneral(c.value).toStdString(), c.text) << c.value;
    EXPECT_EQ(formatGeneral(-2.5, QLatin1Char(',')), QStringLiteral("-2,5"));
}

TEST(Decimal, ExactArithmeticAndText)
{
    Decimal a = *Decimal::parse(QStringLiteral("0.1"));
    Decimal sum;
    // A binary double would drift over these additions; the scaled integer ends at exactly 100 and
    // prints without trailing zeros.
    for (int i = 0; i < 1000; ++i)
        sum = sum + a;
    EXPECT_EQ(sum.toString(), QStringLiteral("100"));
    // Currency counts ten-thousandths: -12345 is -1.2345.
    EXPECT_EQ(Decimal::fromCurrency({-12345}).toString(), QStringLiteral("-1.2345"));
    EXPECT_EQ(Decimal::fromCurrency({50000}).toString(QLatin1Char(',')), QStringLiteral("5"));
    EXPECT_EQ(Decimal::fromCurrency({-500}).toString(), QStringLiteral("-0.05"));
    // Beyond 64 bits: sums of large currencies stay exact.
    Decimal big = Decimal::fromCurrency({INT64_MAX});
    // Twice 9223372036854775807 is 18446744073709551614, more than a signed 64-bit mantissa can
    // hold.
    EXPECT_EQ((big + big).toString(), QStringLiteral("1844674407370955.1614"));
    EXPECT_EQ(compare(*Decimal::parse(QStringLiteral("1.50")), *Decimal::parse(QStringLiteral("1.5"))), 0);
    // Scales far apart: a large whole number does not fit at the other's scale.
    const Decimal large = *Decimal::parse(QStringLiteral("1000000000000000000000000000000"));
    const Decimal tiny = *Decimal::parse(QStringLiteral("1.0000000000000000000000000015"));
    // Scaling the large value up to the tiny one's scale would need close to sixty digits, and a
    // signed 128-bit integer holds 38. The rows cover both argument orders and both signs, since
    // an overflow would show as a wrong sign.
    for (const auto &[x, y, want] : {std::tuple{large, tiny, 1}, std::tuple{tiny, large, -1},
                                     std::tuple{Decimal{-large.mantissa, 0}, Decimal{-tiny.mantissa, tiny.scale}, -1},
                                     std::tuple{Decimal{-tiny.mantissa, tiny.scale}, Decimal{-large.mantissa, 0}, 1},
                                     std::tuple{Decimal{-large.mantissa, 0}, tiny, -1}, std::tuple{large, large, 0}})
        EXPECT_EQ(compare(x, y), want) << x.toString().toStdString() << " " << y.toString().toStdString();
    EXPECT_FALSE(Decimal::parse(QStringLiteral("1.2.3")));
    EXPECT_FALSE(Decimal::parse(QStringLiteral("")));
}

TEST(Variant, TextOfEachKind)
{
    EXPECT_EQ(Variant().toString(), QString());
    EXPECT_EQ(Variant(Currency{123400}).toString(), QStringLiteral("12.34"));
    EXPECT_EQ(Variant(2.5).toString(QLatin1Char(',')), QStringLiteral("2,5"));
    EXPECT_EQ(Variant(std::int64_t(-7)).toString(), QStringLiteral("-7"));
    EXPECT_EQ(Variant::dateTime(38531.0).toString(), QStringLiteral("2005-06-28"));
    EXPECT_EQ(Variant(Currency{10000}), Variant(std::int64_t(1)));
    // An empty variant and one holding empty text print alike but are not equal, so null stays
    // distinct from blank.
    EXPECT_NE(Variant(), Variant(QString()));
}

TEST(DayNumbers, RoundTripAndEpoch)
{
    // The fraction .8169814583 of 86400 seconds is 70587.198, hence 19:36:27 and 198 ms. The
    // tolerance below is under one millisecond, so dropping the 198 ms would fail.
    QDateTime dt = dateTimeFromDayNumber(38531.8169814583);
    EXPECT_EQ(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("2005-06-28 19:36:27"));
    EXPECT_NEAR(dayNumberFromDateTime(dt), 38531.8169814583, 1e-8);
    EXPECT_EQ(dateTimeFromDayNumber(0).date(), QDate(1899, 12, 30));
    // For negative numbers the fraction still counts forward from midnight: -1 is the 29th, and
    // .25 adds six hours.
    EXPECT_EQ(dateTimeFromDayNumber(-1.25).date(), QDate(1899, 12, 29));
    EXPECT_EQ(dateTimeFromDayNumber(-1.25).time(), QTime(6, 0));
}

TEST(Text, CodePagesAndFileTextFallback)
{
    const QByteArray gbk("\xCD\xB3\xBC\xC6"); // 统计 in code page 936
    EXPECT_EQ(decodeCodePage(gbk, 936), QStringLiteral("统计"));
    EXPECT_EQ(encodeCodePage(QStringLiteral("打印"), 936), QByteArray("\xB4\xF2\xD3\xA1"));
    // CD B3 could be a UTF-8 pair, but BC cannot begin a character, so the bytes are taken as
    // GB18030.
    EXPECT_EQ(decodeUtf8OrGb18030(gbk), QStringLiteral("统计"));
    EXPECT_EQ(decodeUtf8OrGb18030(QByteArray("\xEF\xBB\xBF") + QStringLiteral("统计").toUtf8()),
              QStringLiteral("统计"));
    EXPECT_FALSE(isValidUtf8(gbk));
}

// Text kept byte for byte gives back its bytes, and each piece of it decodes on its own: as
// UTF-8 where its bytes are valid UTF-8, else in the ANSI code page.
TEST(Text, BytesKeptAsTextDecodePieceByPiece)
{
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    EXPECT_EQ(textAsBytes(bytesAsText(every)), every);
    EXPECT_EQ(bytesAsText("plain"), QStringLiteral("plain"));
    EXPECT_FALSE(TextStandIns::has(bytesAsText("plain")));
    // An edit in the middle comes out as UTF-8 between the kept bytes.
    EXPECT_EQ(textAsBytes(bytesAsText("\xCB\xCE") + QStringLiteral("体") + bytesAsText("\xCC\xE5")),
              QByteArray("\xCB\xCE") + QStringLiteral("体").toUtf8() + QByteArray("\xCC\xE5"));

    const QString gbkChar = bytesAsText("\xD6\xD0"); // 中 in code page 936
    struct Case {
        const char *what;
        QString text;
        QString decoded;
    };
    // The last row begins with valid UTF-8 (E4 B8 AD), but D6 D0 at its end is not, so both runs
    // decode as code page 936.
    const Case cases[] = {
        {"ASCII", bytesAsText("Arial"), QStringLiteral("Arial")},
        {"UTF-8", bytesAsText(QStringLiteral("年份 2024").toUtf8()), QStringLiteral("年份 2024")},
        {"code page 936", bytesAsText("\xCB\xCE\xCC\xE5"), QStringLiteral("宋体")},
        // A character reference stays as it came, and does not decide how the bytes decode.
        {"936 around a character", gbkChar + QStringLiteral("文") + gbkChar, QStringLiteral("中文中")},
        {"UTF-8 around a character", bytesAsText(QStringLiteral("中").toUtf8()) + QStringLiteral("é"),
         QStringLiteral("中é")},
        // Valid UTF-8 in one run and not in another: the value is not UTF-8.
        {"both", bytesAsText(QStringLiteral("中").toUtf8()) + QStringLiteral("文") + gbkChar,
         decodeCodePage(QStringLiteral("中").toUtf8(), 936) + QStringLiteral("文中")},
    };
    TextStandIns standIns;
    for (const Case &c : cases)
        EXPECT_EQ(standIns.decode(c.text), c.decoded) << c.what;
    EXPECT_EQ(ansiCodePage(), 936);
}

TEST(Exceptions, ClassNamesAndLocation)
{
    EOleException e(QStringLiteral("x"), int(0x80004005u));
    // Read through the base type, the name must still be that of the real class. Nothing is thrown
    // here: constructing the exception already records its location.
    const Exception &base = e;
    EXPECT_STREQ(base.className(), "EOleException");
    EXPECT_STREQ(EAbort().className(), "EAbort");
    EXPECT_STREQ(EDatabaseError(QStringLiteral("m")).className(), "EDatabaseError");
    EXPECT_EQ(e.errorCode(), int(0x80004005u));
    EXPECT_NE(base.codeAddress(), 0u);
    // The module is this test program, so renaming its target changes the expected name.
    EXPECT_EQ(base.moduleName(), QStringLiteral("tests_core"));
}

TEST(Com, InitialisationIsCountedPerThread)
{
    EXPECT_FALSE(com::isInitialized());
    EXPECT_EQ(com::CoInitialize(), com::S_OK);
    // S_FALSE still counts as a start and needs its own CoUninitialize, so the first one below
    // leaves COM running.
    EXPECT_EQ(com::CoInitialize(), com::S_FALSE);
    com::CoUninitialize();
    EXPECT_TRUE(com::isInitialized());
    com::CoUninitialize();
    EXPECT_FALSE(com::isInitialized());
}
