/*
 * Runs SQL text through the Jet engine and compares what comes back, as text, with rows written
 * out by hand. Tests write an .mdb file with MdbWriter or writeSf(), open it as a JetDatabase and
 * pass statements to run() or executeStatement(); the file has to be saved before it is opened.
 * The statement, error, function and parameter tests share the one database that people() builds,
 * so a change to its rows shifts results in all four, while the grouping tests write files of
 * their own. Expected rows are "|"-separated strings, in which a null reads as <null> to keep it
 * apart from empty text.
 */
#include "JetTestSupport.h"

#include "jet/SqlFunctions.h"

#include <QCollator>
#include <QDateTime>
#include <QSet>

using namespace jettest;

namespace {

// Currency counts ten-thousandths in an integer, so the parsed number is rescaled to four places
// and its mantissa taken: "10.5" becomes 105000 units. The parse result is dereferenced directly,
// so the text has to be a valid number.
Variant cur(const char *text)
{
    return Variant(Currency{std::int64_t(Decimal::parse(QString::fromLatin1(text))->rescaled(4).mantissa)});
}
Variant dec(const char *text)
{
    return Variant(*Decimal::parse(QString::fromLatin1(text)));
}
Variant day(int y, int m, int d, int h = 0, int mi = 0)
{
    return Variant::dateTime(dayNumberFromDateTime(QDateTime(QDate(y, m, d), QTime(h, mi))));
}
// An empty literal gives an empty text value, not a null; a null is written as Variant(). The
// third person's memo and the null_next_to_empty case depend on the difference.
Variant str(const char *s)
{
    return Variant(QString::fromUtf8(s));
}

std::shared_ptr<JetDatabase> people()
{
    // The static runs the lambda once, at the first call, and later calls return the same open
    // database. Tests can share it in any order because none changes it: INSERT and DELETE are
    // expected to fail as read-only.
    static std::shared_ptr<JetDatabase> db = [] {
        MdbWriter w;
        w.addTable(QStringLiteral("people"),
                   {ColumnDef::of(QStringLiteral("编号"), ColumnType::Long),
                    ColumnDef::text(QStringLiteral("姓名"), 20), ColumnDef::text(QStringLiteral("城市"), 20),
                    ColumnDef::of(QStringLiteral("金额"), ColumnType::Currency),
                    ColumnDef::of(QStringLiteral("数量"), ColumnType::Integer),
                    ColumnDef::of(QStringLiteral("单价"), ColumnType::Double),
                    ColumnDef::decimal(QStringLiteral("比例"), 10, 3),
                    ColumnDef::of(QStringLiteral("日期"), ColumnType::DateTime),
                    ColumnDef::of(QStringLiteral("有效"), ColumnType::Boolean),
                    ColumnDef::of(QStringLiteral("备注"), ColumnType::Memo)});
        w.addRow({Variant(1), str("张三"), str("北京"), cur("10.5"), Variant(2), Variant(1.25), dec("0.125"),
                  day(2024, 1, 2), Variant(true), str("first")});
        w.addRow({Variant(2), str("李四"), str("上海"), cur("20"), Variant(3), Variant(2.5), Variant(), day(2024, 2, 3),
                  Variant(false), Variant()});
        w.addRow({Variant(3), str("王五"), str("beijing"), Variant(), Variant(), Variant(), dec("1.5"), Variant(),
                  Variant(true), str("")});
        // The one time of day other than midnight. The condition 日期 = #3/4/2024 10:30# has to find
        // this row, which also fixes that a date with slashes puts the month first.
        w.addRow({Variant(4), str("Alice"), str("BEIJING"), cur("-5.25"), Variant(1), Variant(0.5), dec("-2.25"),
                  day(2024, 3, 4, 10, 30), Variant(false), str("长备注")});
        // Zeros, where the third person has nulls. The sum for the group without a city is
        // therefore 0, not <null>, and the row counts in avg(单价): 8 / 5 = 1.6.
        w.addRow({Variant(5), str("bob"), Variant(), cur("0"), Variant(0), Variant(0.0), dec("0"), day(2024, 4, 5),
                  Variant(true), Variant()});
        w.addRow({Variant(6), Variant(), str("上海"), cur("100.0001"), Variant(10), Variant(3.75), dec("10"),
                  day(2024, 5, 6), Variant(false), str("x")});
        // No row follows, so this table stays empty. Grouping it has to give no rows at all, while
        // count(*) without GROUP BY still gives one row holding 0.
        w.addTable(QStringLiteral("empty"), {ColumnDef::of(QStringLiteral("a"), ColumnType::Long)});
        const QString path = tempFile(QStringLiteral("people.mdb"));
        w.save(path);
        return JetDatabase::open(path);
    }();
    return db;
}

// Rows are compared in order, also for statements without ORDER BY, so a case fixes the order of
// delivery as well as the content. An empty list means that no rows may come.
struct SqlCase {
    const char *sql;
    const char *names; // "|"-separated
    std::vector<const char *> rows;
};

// Empty parts are kept: "|2" becomes an empty text and "2", so a row can expect an empty group
// name. Text that itself holds a "|" cannot be expected this way.
QStringList split(const char *s)
{
    return QString::fromUtf8(s).split(u'|');
}

class SqlTable : public ::testing::TestWithParam<SqlCase> {};

TEST_P(SqlTable, GivesColumnsAndRows)
{
    const SqlCase &c = GetParam();
    Result r;
    try {
        r = run(people(), QString::fromUtf8(c.sql));
    } catch (const Exception &e) {
        // FAIL() leaves the test as well as recording the engine's message, so the comparisons
        // below do not run on a Result that was never filled.
        FAIL() << c.sql << ": " << e.message().toStdString();
    }
    EXPECT_EQ(r.names, split(c.names)) << c.sql;
    std::vector<QStringList> want;
    for (const char *row : c.rows)
        want.push_back(split(row));
    EXPECT_EQ(r.rows, want) << c.sql;
}

// An expression without an alias is named Expr plus 1000 plus its position from 0, with plain
// columns counted too: in "城市, count(*)" the count is Expr1001. Nulls sort first when ascending,
// and text compares without regard to case, so beijing and BEIJING form one group, shown in the
// spelling met first. TOP 50 PERCENT of six rows is three. AND binds tighter than OR, which is why
// adding parentheses and lowering the limit to 2 turns 1, 6 into 2, 6. With a null, & keeps the
// other text, while + gives null.
INSTANTIATE_TEST_SUITE_P(
    Statements, SqlTable,
    ::testing::Values(
        SqlCase{"select 编号, 姓名 from people where 编号 <= 2", "编号|姓名", {"1|张三", "2|李四"}},
        SqlCase{"select * from people where 编号 = 1",
                "编号|姓名|城市|金额|数量|单价|比例|日期|有效|备注",
                {"1|张三|北京|10.5|2|1.25|0.125|2024-01-02|1|first"}},
        SqlCase{"SELECT [编号] FROM [people] WHERE [城市] = 'Beijing'", "编号", {"3", "4"}},
        SqlCase{"select 编号 from people where 姓名 like 'a*'", "编号", {"4"}},
        SqlCase{"select 编号 from people where 姓名 like '%O%'", "编号", {"5"}},
        SqlCase{"select 编号 from people where 姓名 like '张?'", "编号", {"1"}},
        SqlCase{"select 编号 from people where 姓名 like '[ab]*'", "编号", {"4", "5"}},
        SqlCase{"select 编号 from people where 姓名 not like '[!a]*'", "编号", {"4"}},
        SqlCase{"select 编号 from people where 城市 is null", "编号", {"5"}},
        SqlCase{
            "select count(*) from people where '😀x' like '?x' and '😀' like '_' and 'a1' like 'a#'", "Expr1000", {"6"}},
        SqlCase{
            "select count(*) from people where 'abcabd' like '*ab?' and 'aXb' like 'a[!a-c]b' and "
            "not 'abc' like 'a*c*d' and '[x' like '[x' and 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' "
            "not like '*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b'",
            "Expr1000",
            {"6"}},
        SqlCase{"select 编号 from people where 姓名 is not null and 城市 is not null and 金额 is null", "编号", {"3"}},
        SqlCase{"select 编号, 数量 * 单价 as 小计 from people where 编号 < 3", "编号|小计", {"1|2.5", "2|7.5"}},
        SqlCase{"select 编号 + 1, 姓名 & '!' from people where 编号 = 1", "Expr1000|Expr1001", {"2|张三!"}},
        SqlCase{"select 编号 from people order by 金额 desc", "编号", {"6", "2", "1", "5", "4", "3"}},
        SqlCase{"select 编号 from people order by 金额", "编号", {"3", "4", "5", "1", "2", "6"}},
        SqlCase{"select 姓名 from people where 姓名 is not null order by 姓名",
                "姓名",
                {"李四", "王五", "张三", "Alice", "bob"}},
        SqlCase{"select top 2 编号 from people order by 编号 desc", "编号", {"6", "5"}},
        SqlCase{"select top 2 编号 from people", "编号", {"1", "2"}},
        SqlCase{"select top 50 percent 编号 from people order by 编号", "编号", {"1", "2", "3"}},
        SqlCase{"select distinct 城市 from people", "城市", {"<null>", "北京", "上海", "beijing"}},
        SqlCase{"select 城市, count(*), sum(数量), max(金额) from people group by 城市",
                "城市|Expr1001|Expr1002|Expr1003",
                {"<null>|1|0|0", "北京|1|2|10.5", "上海|2|13|100.0001", "beijing|2|1|-5.25"}},
        SqlCase{"select 城市, count(*) as n from people group by 城市 having count(*) > 1",
                "城市|n",
                {"上海|2", "beijing|2"}},
        SqlCase{"select 城市, sum(金额) as s from people group by 城市 order by sum(金额) desc",
                "城市|s",
                {"上海|120.0001", "北京|10.5", "<null>|0", "beijing|-5.25"}},
        SqlCase{"select count(*), count(城市), sum(金额), avg(单价), min(日期), max(姓名) from people",
                "Expr1000|Expr1001|Expr1002|Expr1003|Expr1004|Expr1005",
                {"6|5|125.2501|1.6|2024-01-02|bob"}},
        SqlCase{"select sum(比例), avg(金额) from people", "Expr1000|Expr1001", {"9.375|25.05"}},
        SqlCase{"select count(*), sum(金额) from people where 编号 > 100", "Expr1000|Expr1001", {"0|<null>"}},
        SqlCase{"select a, count(*) from empty group by a", "a|Expr1001", {}},
        SqlCase{"select count(*) from empty", "Expr1000", {"0"}},
        SqlCase{"select 编号 from people where 编号 between 2 and 4 and 城市 in ('上海', 'BEIJING')",
                "编号",
                {"2", "3", "4"}},
        SqlCase{"select 编号 from people where 有效", "编号", {"1", "3", "5"}},
        SqlCase{"select 编号 from people where not 有效 = true", "编号", {"2", "4", "6"}},
        SqlCase{"select 备注 from people where 编号 = 4", "备注", {"长备注"}},
        SqlCase{"select 编号 from people where 备注 = ''", "编号", {"3"}},
        SqlCase{"select 编号 from people where 日期 >= #2024-03-01#", "编号", {"4", "5", "6"}},
        SqlCase{"select 编号 from people where 日期 = #3/4/2024 10:30#", "编号", {"4"}},
        SqlCase{"select p.[编号], people.姓名 from people as p where p.编号=1", "编号|姓名", {"1|张三"}},
        SqlCase{"  select 编号 from people where 编号 = 1;\r\n", "编号", {"1"}},
        SqlCase{"select iif(金额 > 10, 'big', 'small'), nz(金额, -1) from people where 编号 in (1, 3)",
                "Expr1000|Expr1001",
                {"big|10.5", "small|-1"}},
        SqlCase{"select 姓名 & 城市, 姓名 + 城市 from people where 编号 = 5", "Expr1000|Expr1001", {"bob|<null>"}},
        SqlCase{"select ucase(城市), count(*) from people group by ucase(城市)",
                "Expr1000|Expr1001",
                {"<null>|1", "北京|1", "上海|2", "BEIJING|2"}},
        SqlCase{"select first(姓名), last(姓名) from people", "Expr1000|Expr1001", {"张三|<null>"}},
        SqlCase{"select 编号, 金额 * 2 as d from people where 金额 is not null order by d",
                "编号|d",
                {"4|-10.5", "5|0", "1|21", "2|40", "6|200.0002"}},
        SqlCase{"select 编号 mod 4, 编号 \\ 4, -编号, 2 ^ 3 from people where 编号 = 6",
                "Expr1000|Expr1001|Expr1002|Expr1003",
                {"2|1|-6|8"}},
        SqlCase{
            "select 'it''s', \"say \"\"hi\"\"\" from people where 编号 = 1", "Expr1000|Expr1001", {"it's|say \"hi\""}},
        SqlCase{"select 编号 from people where 编号 = 1 or 城市 = '上海' and 数量 > 5", "编号", {"1", "6"}},
        SqlCase{"select 编号 from people where (编号 = 1 or 城市 = '上海') and 数量 > 2", "编号", {"2", "6"}},
        SqlCase{"select len(姓名), left(城市, 1), mid('abcdef', 2, 3), trim('  x ') from people where 编号 = 4",
                "Expr1000|Expr1001|Expr1002|Expr1003",
                {"5|B|bcd|x"}}));

// The code is unsigned so that values such as 0x80040E14 can be written as they are; the test
// casts e.code() to match. The text in contains need only be a part of the message.
struct ErrorCase {
    const char *sql;
    std::uint32_t code;
    const char *contains;
};

class SqlErrors : public ::testing::TestWithParam<ErrorCase> {};

// Only ProviderError is caught. Another exception type leaves the body and GoogleTest reports it
// as a failure, so a case fixes the kind of error as well as its code and text.
TEST_P(SqlErrors, NameWhatIsWrong)
{
    const ErrorCase &c = GetParam();
    try {
        run(people(), QString::fromUtf8(c.sql));
        FAIL() << "no error for " << c.sql;
    } catch (const db::ProviderError &e) {
        EXPECT_EQ(std::uint32_t(e.code()), c.code) << c.sql << ": " << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.contains))) << c.sql << ": " << e.message().toStdString();
        EXPECT_FALSE(e.message().endsWith(u'.') || e.message().endsWith(QChar(0x3002))) << e.message().toStdString();
    }
}

// The codes sort errors by kind: 0x80040E14 for a statement that cannot be accepted as written,
// 0x80040E37 for an unknown table, 0x80040E10 for an unknown column, 0x80040E07 for mismatched
// types, 0x80004005 for writing and for division by zero. Positions count characters from 1, not
// UTF-8 bytes. "select 编号 from people where" has 27 characters, so the missing condition is
// reported at 28, one past the end. In "= = 1" the second sign stands at 34, and an unclosed
// string is reported at its opening quote, character 8.
INSTANTIATE_TEST_SUITE_P(
    Statements, SqlErrors,
    ::testing::Values(
        ErrorCase{"\r\n", 0x80040E14, "无效的 SQL 语句; 期待 'DELETE'、'INSERT'、'PROCEDURE'、'SELECT' 或 'UPDATE'"},
        ErrorCase{"", 0x80040E14, "无效的 SQL 语句"}, ErrorCase{"hello world", 0x80040E14, "无效的 SQL 语句"},
        ErrorCase{"select * from tb_sf", 0x80040E37, "找不到输入表或查询 'tb_sf'"},
        ErrorCase{"select 项目类型 from people", 0x80040E10, "'项目类型'"},
        ErrorCase{"select x.编号 from people", 0x80040E10, "'x.编号'"},
        ErrorCase{"select 编号 from people where", 0x80040E14, "第 28 个字符"},
        ErrorCase{"select 编号 from people where 编号 = = 1", 0x80040E14, "第 34 个字符"},
        ErrorCase{"select 编号 frm people", 0x80040E14, "'people' 附近"},
        ErrorCase{"select 'abc from people", 0x80040E14, "第 8 个字符"},
        ErrorCase{"select 编号 from people, empty", 0x80040E14, "FROM 子句语法错误"},
        ErrorCase{"select 编号", 0x80040E14, "缺少 FROM 子句"},
        ErrorCase{"select 城市, sum(金额) from people", 0x80040E14,
                  "试图执行的查询中不包含作为合计函数一部分的特定表达式 '城市'"},
        ErrorCase{"select 城市, 姓名 from people group by 城市", 0x80040E14, "特定表达式 '姓名'"},
        ErrorCase{"select foo(编号) from people", 0x80040E14, "'foo' 函数未定义"},
        ErrorCase{"select 编号 from people where sum(金额) > 1", 0x80040E14, "WHERE 子句中不能有合计函数"},
        ErrorCase{"select sum(sum(金额)) from people", 0x80040E14, "不能有合计函数"},
        ErrorCase{"select left(姓名) from people", 0x80040E14, "参数个数"},
        ErrorCase{"insert into people values (1)", 0x80004005, "只读"},
        ErrorCase{"delete from people", 0x80004005, "只读"},
        ErrorCase{"select 编号 from people where 姓名 > 5", 0x80040E07, "数据类型不匹配"},
        ErrorCase{"select sum(备注) from people", 0x80040E07, "数据类型不匹配"},
        // Known from the column's type before any row is read.
        ErrorCase{"select sum(备注) from people where 编号 > 100", 0x80040E07, "数据类型不匹配"},
        ErrorCase{"select avg(备注) from people where 编号 > 100", 0x80040E07, "数据类型不匹配"},
        ErrorCase{"select 1 / 0 from people", 0x80004005, "被零除"},
        ErrorCase{"select 编号 from people; select 1 from people", 0x80040E14, "SQL 语句结尾之后"}));

// ---------------------------------------------------------------------------------------
// The statistics statement over tb_sf.

const QString kStats = QStringLiteral("select 项目类型,sum(单项累计) from tb_sf group by 项目类型\r\n");

// The name also becomes the name of the database file, so it has to suit one. Each pair in rows is
// an item type and its amount.
struct GroupCase {
    const char *name;
    std::vector<std::pair<Variant, Variant>> rows;
    std::vector<const char *> expected;
};

class Grouping : public ::testing::TestWithParam<GroupCase> {};

// The same checks hold for all the data sets, empty_table included: with no row to look at, the
// column types and the size of 20 can come only from the table's definition.
TEST_P(Grouping, TotalsPerItemType)
{
    const GroupCase &c = GetParam();
    const QString path = writeSf(c.rows, QString::fromLatin1(c.name) + QStringLiteral(".mdb"));
    const Result r = run(JetDatabase::open(path), kStats);
    ASSERT_EQ(r.names, (QStringList{QStringLiteral("项目类型"), QStringLiteral("Expr1001")}));
    EXPECT_EQ(r.columns[0].type, db::FieldType::String);
    EXPECT_EQ(r.columns[0].size, 20);
    EXPECT_EQ(r.columns[1].type, db::FieldType::Currency);
    EXPECT_TRUE(r.columns[1].readOnly);
    std::vector<QStringList> want;
    for (const char *row : c.expected)
        want.push_back(split(row));
    EXPECT_EQ(r.rows, want);
}

// Null and empty text are separate groups: the nulls add up to 1 + 3 = 4 beside the 2 of the empty
// text. A sum skips nulls and is null only if the group holds nothing else. Spellings that differ
// in case fall together, 1 + 2 + 3 = 6, under the first one stored. 😀 and 😁 share their first
// UTF-16 unit and differ in the second, so comparing half a character would merge them. Chinese
// names come in pinyin order: gua, hua, jian, xi, zhong.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Grouping,
    ::testing::Values(
        GroupCase{"null_next_to_empty",
                  {{Variant(), cur("1")}, {str(""), cur("2")}, {Variant(), cur("3")}, {str("a"), cur("4")}},
                  {"<null>|4", "|2", "a|4"}},
        GroupCase{"all_null_sums",
                  {{str("a"), Variant()}, {str("a"), Variant()}, {str("b"), cur("5")}, {str("b"), Variant()}},
                  {"a|<null>", "b|5"}},
        GroupCase{"empty_table", {}, {}},
        GroupCase{"case_only", {{str("abc"), cur("1")}, {str("ABC"), cur("2")}, {str("Abc"), cur("3")}}, {"abc|6"}},
        GroupCase{"outside_bmp",
                  {{str("😀"), cur("1")}, {str("😁"), cur("2")}, {str("😀"), cur("3")}, {str("𠀀费"), cur("4")}},
                  {"😀|4", "😁|2", "𠀀费|4"}},
        GroupCase{"negative",
                  {{str("x"), cur("-5.5")}, {str("x"), cur("2.25")}, {str("y"), cur("-0.0001")}},
                  {"x|-3.25", "y|-0.0001"}},
        GroupCase{"pinyin_order",
                  {{str("中成药费"), cur("1")},
                   {str("挂号费"), cur("2")},
                   {str("西药费"), cur("3")},
                   {str("检查费"), cur("4")},
                   {str("化验费"), cur("5")}},
                  {"挂号费|2", "化验费|5", "检查费|4", "西药费|3", "中成药费|1"}}));

TEST(Grouping, ManyGroupsComeInCollationOrder)
{
    std::vector<std::pair<Variant, Variant>> rows;
    QStringList names;
    for (int i = 0; i < 3000; ++i) {
        // 7919 shares no factor with 3000, so the remainders run through 0 to 2999 once each in
        // scattered order: 0, 1919, 838 and so on. The 3000 names are thus distinct, and the rows
        // do not arrive already sorted.
        const QString n = QStringLiteral("类型%1").arg((i * 7919) % 3000);
        names << n;
        rows.push_back({Variant(n), Variant(Currency{std::int64_t(i)})});
        rows.push_back({Variant(n.toUpper()), Variant(Currency{1})});
    }
    const Result r = run(JetDatabase::open(writeSf(rows, QStringLiteral("many.mdb"))), kStats);
    ASSERT_EQ(r.rows.size(), 3000u);
    // Numeric mode stays off, so digits compare as characters and 类型10 comes before 类型2.
    QCollator coll(QLocale(QLocale::Chinese, QLocale::China));
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), coll);
    // The size check above makes indexing names by row number valid. ASSERT ends the test at the
    // first mismatch; one misplaced group would otherwise fail again for each row it shifts.
    for (size_t i = 0; i < r.rows.size(); ++i)
        ASSERT_EQ(r.rows[i][0], names[int(i)]);
}

// Adding 0.1 a hundred thousand times in binary floating point drifts away from 10000, so a sum
// kept in a double would not be exact. For 检查费 the parts are 100000 × 1234567.8901 = 123456789010
// and 100000 × 0.0001 = 10, together 123456789020.
TEST(Grouping, CurrencySumsAreExact)
{
    std::vector<std::pair<Variant, Variant>> rows;
    for (int i = 0; i < 100000; ++i) {
        rows.push_back({str("检查费"), cur("0.0001")});
        rows.push_back({str("检查费"), cur("1234567.8901")});
        rows.push_back({str("化验费"), cur("0.1")});
    }
    const Result r = run(JetDatabase::open(writeSf(rows, QStringLiteral("exact.mdb"))), kStats);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0], split("化验费|10000"));
    EXPECT_EQ(r.rows[1], split("检查费|123456789020"));
    EXPECT_EQ(r.values[1][1].type(), Variant::Type::Currency);
    // The same total in ten-thousandths. Comparing the integer leaves no room for rounding in the
    // printed text.
    EXPECT_EQ(r.values[1][1].currencyValue().units, 1234567890200000LL);
}

// The sum of a Long column is widened to 64 bits: 3 × 2000000000 = 6000000000 is more than the
// 2147483647 a 32-bit integer holds. A Decimal column stays Decimal, since
// 37037036703703703670.370368 has 26 digits and a double keeps about 16. Adding 0.1 three times in
// binary gives slightly more than 0.3, yet the result has to print as 0.3.
TEST(Grouping, SumTypesFollowTheColumn)
{
    MdbWriter w;
    w.addTable(QStringLiteral("t"),
               {ColumnDef::text(QStringLiteral("k"), 5), ColumnDef::of(QStringLiteral("i"), ColumnType::Long),
                ColumnDef::of(QStringLiteral("d"), ColumnType::Double),
                ColumnDef::decimal(QStringLiteral("n"), 28, 6)});
    for (int i = 0; i < 3; ++i)
        w.addRow({str("k"), Variant(2000000000), Variant(0.1), dec("12345678901234567890.123456")});
    const QString path = tempFile(QStringLiteral("types.mdb"));
    w.save(path);
    const Result r =
        run(JetDatabase::open(path), QStringLiteral("select k, sum(i), sum(d), sum(n), count(*) from t group by k"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.columns[1].type, db::FieldType::LargeInt);
    EXPECT_EQ(r.columns[2].type, db::FieldType::Float);
    EXPECT_EQ(r.columns[3].type, db::FieldType::Decimal);
    EXPECT_EQ(r.columns[4].type, db::FieldType::Integer);
    EXPECT_EQ(r.rows[0], split("k|6000000000|0.3|37037036703703703670.370368|3"));
}

// ---------------------------------------------------------------------------------------
// The function table. What each function is, written out here by hand, is held against its
// row and against what statements calling it give: one row for an aggregate over the six
// people, one per person for a scalar, the column type of the result, and the engine's error
// for a call with an argument too few or too many.

struct FunctionCase {
    // Has to be spelled as in the function table, because the set of these names is compared with
    // the table's at the end of the test. Rows may share a name to cover different arguments.
    const char *name;
    bool aggregate;
    int minArgs, maxArgs;
    const char *call; // lower case: names are found whatever their case
    db::FieldType type;
    int size = 0;
};

using FT = db::FieldType;

// The result type can follow the argument: avg of Currency stays Currency, while avg of the
// Integer column is Float, and sum of that column widens to LargeInt. Mixing Currency with a whole
// number in iif gives Currency. max(姓名) and nz(姓名) hand on a column's value and keep its size of
// 20, while functions that build new text give 255.
const FunctionCase kFunctionCases[] = {
    {"SUM", true, 1, 1, "sum(金额)", FT::Currency},
    {"SUM", true, 1, 1, "sum(数量)", FT::LargeInt},
    {"SUM", true, 1, 1, "sum(单价)", FT::Float},
    {"SUM", true, 1, 1, "sum(比例)", FT::Decimal},
    {"COUNT", true, 1, 1, "count(城市)", FT::Integer},
    {"COUNT", true, 1, 1, "count(*)", FT::Integer},
    {"AVG", true, 1, 1, "avg(金额)", FT::Currency},
    {"AVG", true, 1, 1, "avg(数量)", FT::Float},
    {"MIN", true, 1, 1, "min(日期)", FT::DateTime},
    {"MAX", true, 1, 1, "max(姓名)", FT::String, 20},
    {"FIRST", true, 1, 1, "first(金额)", FT::Currency},
    {"LAST", true, 1, 1, "last(单价)", FT::Float},
    {"IIF", false, 3, 3, "iif(有效, 金额, 0)", FT::Currency},
    {"NZ", false, 1, 2, "nz(单价, 0)", FT::Float},
    {"NZ", false, 1, 2, "nz(姓名)", FT::String, 20},
    {"ISNULL", false, 1, 1, "isnull(城市)", FT::Boolean},
    {"UCASE", false, 1, 1, "ucase(姓名)", FT::String, 255},
    {"UPPER", false, 1, 1, "Upper(姓名)", FT::String, 255},
    {"LCASE", false, 1, 1, "lcase(姓名)", FT::String, 255},
    {"LOWER", false, 1, 1, "lower(姓名)", FT::String, 255},
    {"LEN", false, 1, 1, "len(姓名)", FT::Integer},
    {"TRIM", false, 1, 1, "trim(城市)", FT::String, 255},
    {"LTRIM", false, 1, 1, "ltrim(城市)", FT::String, 255},
    {"RTRIM", false, 1, 1, "rtrim(城市)", FT::String, 255},
    {"LEFT", false, 2, 2, "left(姓名, 1)", FT::String, 255},
    {"RIGHT", false, 2, 2, "right(姓名, 1)", FT::String, 255},
    {"MID", false, 2, 3, "mid(姓名, 2)", FT::String, 255},
    {"MID", false, 2, 3, "mid(姓名, 2, 1)", FT::String, 255},
    {"ABS", false, 1, 1, "abs(金额)", FT::Currency},
    {"ABS", false, 1, 1, "abs(数量)", FT::SmallInt},
    {"CSTR", false, 1, 1, "cstr(编号)", FT::String, 255},
    {"CLNG", false, 1, 1, "clng(单价)", FT::Integer},
    {"CINT", false, 1, 1, "cint(单价)", FT::Integer},
    {"CDBL", false, 1, 1, "cdbl(金额)", FT::Float},
    {"CCUR", false, 1, 1, "ccur(单价)", FT::Currency},
};

// Repeats 编号 as each argument: "MID" with 2 gives select mid(编号,编号) from people, and 0 leaves the
// parentheses empty. The text functions have to accept this number column too, since the test
// expects a call with a right count to succeed.
QString callWith(const char *name, int args)
{
    QStringList a;
    for (int i = 0; i < args; ++i)
        a << QStringLiteral("编号");
    return QStringLiteral("select %1(%2) from people").arg(QString::fromLatin1(name).toLower(), a.join(u','));
}

TEST(Functions, EachRowIsWhatItsCallsGive)
{
    QSet<QString> described;
    for (const FunctionCase &c : kFunctionCases) {
        const QString name = QString::fromLatin1(c.name);
        described.insert(name);
        const sql::SqlFunction *f = sql::findFunction(name);
        // The pointer is used next, so a missing function ends the whole test here, while a
        // failing statement further down is recorded and the loop goes on.
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->isAggregate(), c.aggregate) << c.name;
        EXPECT_EQ(f->minArgs, c.minArgs) << c.name;
        EXPECT_EQ(f->maxArgs, c.maxArgs) << c.name;

        const QString sql = QStringLiteral("select %1 from people").arg(QString::fromUtf8(c.call));
        Result r;
        try {
            r = run(people(), sql);
        } catch (const Exception &e) {
            ADD_FAILURE() << c.call << ": " << e.message().toStdString();
            continue;
        }
        EXPECT_EQ(r.rows.size(), c.aggregate ? 1u : 6u) << c.call;
        ASSERT_EQ(r.columns.size(), 1u) << c.call;
        EXPECT_EQ(int(r.columns[0].type), int(c.type)) << c.call;
        if (c.type == FT::String) {
            EXPECT_EQ(r.columns[0].size, c.size) << c.call;
        }

        // The nearest counts outside the range: 1 and 4 for MID, 0 and 3 for NZ. The cases all
        // need at least one argument, so the lower count does not go below 0.
        for (const int n : {c.minArgs - 1, c.maxArgs + 1}) {
            try {
                run(people(), callWith(c.name, n));
                ADD_FAILURE() << "no error for " << c.name << " with " << n << " arguments";
            } catch (const db::ProviderError &e) {
                EXPECT_EQ(std::uint32_t(e.code()), 0x80040E14u) << c.name << " " << n;
                EXPECT_TRUE(e.message().contains(QStringLiteral("参数个数")))
                    << c.name << ": " << e.message().toStdString();
            }
        }
        for (int n = c.minArgs; n <= c.maxArgs; ++n)
            EXPECT_NO_THROW(run(people(), callWith(c.name, n))) << c.name << " with " << n << " arguments";
    }
    // Every row is described above, so none is added or dropped without a look at what it is.
    QSet<QString> inTable;
    for (const sql::SqlFunction &f : sql::sqlFunctions()) {
        inTable.insert(QString::fromLatin1(f.name.data(), qsizetype(f.name.size())));
        // A scalar has its code, an aggregate its state kind alone; each has a result type.
        EXPECT_EQ(f.isAggregate(), f.evaluate == nullptr) << f.name;
        EXPECT_TRUE(f.resultType) << f.name;
    }
    // Catches a function in the table that has no case; a case without a function has already
    // failed at findFunction().
    EXPECT_EQ(inTable, described);

    // Only COUNT takes "*"; for any other function it is a syntax error where the "*" stands.
    for (const char *call : {"sum(*)", "max(*)", "len(*)"}) {
        // The seven characters of "select " and the four of "sum(" put the star at 12. The three
        // names are equally long, so one position serves for all; a longer name would need its
        // own.
        try {
            run(people(), QStringLiteral("select %1 from people").arg(QString::fromLatin1(call)));
            ADD_FAILURE() << "no error for " << call;
        } catch (const db::ProviderError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("第 12 个字符")))
                << call << ": " << e.message().toStdString();
        }
    }
}

} // namespace

// Values bound to "?" markers stand as values wherever a literal may: text that looks like
// SQL or holds quotes is compared as it is, and a marker without a value is the engine's error.
TEST(Parameters, BoundValuesAreValuesNotText)
{
    // Only the first column of a result row is compared, so the statements select just one. Values
    // are matched with the markers from left to right.
    struct Case {
        const char *sql;
        std::vector<Variant> values;
        std::vector<const char *> rows;
    };
    // Pasted into the statement, 张三' or 'a'='a would end the literal and make the condition true
    // for everyone; as a value it equals no name. A bound pattern still works as a pattern, so
    // [ab]* finds the fourth and fifth person. Comparing with a bound null finds nobody, not even
    // the fifth person, whose city is null. An amount of 10.5 is not greater than 10.5, which
    // leaves only the second person there.
    const Case cases[] = {
        {"select 编号 from people where 城市 = ? and 数量 > ?", {str("上海"), Variant(5)}, {"6"}},
        {"select 编号 from people where 姓名 = ?", {str("张三' or 'a'='a")}, {}},
        {"select 编号 from people where 城市 = ?", {str("0 or 1=1")}, {}},
        {"select 编号 from people where 姓名 like ?", {str("[ab]*")}, {"4", "5"}},
        {"select 编号 from people where 日期 >= ? order by 编号", {day(2024, 4, 1)}, {"5", "6"}},
        {"select 编号 from people where 金额 > ? and 编号 < ?", {Variant(10.5), Variant(3)}, {"2"}},
        {"select 编号 from people where 城市 = ?", {Variant()}, {}},
        {"select 编号 from people where 姓名 = '?'", {}, {}}, // a mark inside text is text
    };
    for (const Case &c : cases) {
        auto rs = executeStatement(people(), QString::fromUtf8(c.sql), &c.values);
        std::vector<QStringList> got;
        std::vector<Variant> row;
        while (rs->fetch(row))
            got.push_back({show(row[0])});
        std::vector<QStringList> want;
        for (const char *r : c.rows)
            want.push_back(split(r));
        EXPECT_EQ(got, want) << c.sql;
    }
    const std::vector<Variant> one{Variant(1)};
    const std::pair<const char *, const std::vector<Variant> *> missing[] = {
        {"select 编号 from people where 编号 = ? or 编号 = ?", &one},
        {"select 编号 from people where 编号 = ?", nullptr},
    };
    for (const auto &[sql, values] : missing) {
        try {
            // No row is fetched here, so a missing value has to be reported when the statement is
            // started, not at the first fetch(). A null pointer stands for having no values at
            // all.
            executeStatement(people(), QString::fromUtf8(sql), values);
            FAIL() << "no error for " << sql;
        } catch (const db::ProviderError &e) {
            EXPECT_EQ(std::uint32_t(e.code()), 0x80040E10u) << sql;
            EXPECT_TRUE(e.message().contains(QStringLiteral("参数"))) << e.message().toStdString();
        }
    }
}
