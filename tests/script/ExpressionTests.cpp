#include "TestHost.h"

#include "core/Exceptions.h"
#include "script/Script.h"

#include <gtest/gtest.h>

using namespace mzsf::script;

namespace {

// Puts the type name before the text so that results which print alike still differ:
// StrToFloat('2.5') * 2 must give "Double:5", and "Integer:5" would fail.
std::string repr(const Value &v)
{
    // Objects are told apart by name and leave here, before the general type and text form below.
    if (v.isObject())
        return "Object:" + v.objectValue()->objectName().toStdString();
    return std::string(Value::typeName(v.type())) + ":" + v.toString().toStdString();
}

struct Case {
    const char *expr;
    const char *expected;
};

class ExpressionTest : public ::testing::Test {
protected:
    // Compiles and evaluates once against the fixture's host. Nothing is caught here, so an error
    // from either step reaches the calling test.
    std::string eval(const QString &text)
    {
        Expression e = compileExpression(text, host);
        return repr(e.evaluate());
    }
    TestHost host;
};

TEST_F(ExpressionTest, ValuesOfExpressions)
{
    // Some rows worked through: "5 and 3 xor 1" groups from the left, so 1 xor 1 is 0. "7 mod 3 +
    // 7 div -2" is 1 + -3, as div cuts towards zero. Round takes halves to the even neighbour, so
    // 2.5 and 3.5 give 2 + 4 = 6. Copy with start 0 begins at the first character, and a start
    // past the end or a negative count adds nothing, which leaves "ab". The host's Page is 3 and
    // its Page# is 4, hence 4 * 10 + 3 = 43.
    const Case cases[] = {
        // arithmetic and precedence
        {"1 + 2 * 3", "Integer:7"},
        {"(1 + 2) * 3", "Integer:9"},
        {"-2 * 3 + 10 div 3", "Integer:-3"},
        {"7 mod 3 + 7 div -2", "Integer:-2"},
        {"7 / 2", "Double:3.5"},
        {"1 / 3", "Double:0.333333333333333"},
        {"$FF + 1", "Integer:256"},
        {"1.5e3 + 0.25", "Double:1500.25"},
        {"1 shl 10 or 3", "Integer:1027"},
        {"5 and 3 xor 1", "Integer:0"},
        {"not 0", "Integer:-1"},
        {"9223372036854775807 + 1", "Integer:-9223372036854775808"},
        // comparisons and logic
        {"1 < 2", "Boolean:True"},
        {"(1 < 2) and (2 > 3)", "Boolean:False"},
        {"not (1 = 1) or (2 <> 3)", "Boolean:True"},
        {"'abc' < 'abd'", "Boolean:True"},
        {"'A' = 'a'", "Boolean:False"},
        {"3 in [1, 2, 3]", "Boolean:True"},
        {"5 in [1..4, 6]", "Boolean:False"},
        {"'b' in ['a'..'c']", "Boolean:True"},
        // strings
        {"'It''s' + ' ' + 'ok'", "String:It's ok"},
        {"'a'#13#10'b' = 'a' + Chr(13) + Chr(10) + 'b'", "Boolean:True"},
        {"#$41#66", "String:AB"},
        {"Length('收费统计')", "Integer:4"},
        {"Copy('abcdef', 2, 3)", "String:bcd"},
        {"Copy('abc', 0, 2) + Copy('abc', 5, 1) + Copy('abc', 2, -1)", "String:ab"},
        {"Pos('cd', 'abcdef')", "Integer:3"},
        {"Pos('x', 'abc')", "Integer:0"},
        {"UpperCase('abc') + LowerCase('DEF')", "String:ABCdef"},
        {"'[' + Trim('  x y  ') + ']'", "String:[x y]"},
        {"StringReplace('a-b-c', '-', '+', [rfReplaceAll])", "String:a+b+c"},
        {"StringReplace('a-b-c', '-', '+', [])", "String:a+b-c"},
        {"StringReplace('aXbx', 'x', '_', [rfReplaceAll, rfIgnoreCase])", "String:a_b_"},
        {"'abc'[2]", "String:b"},
        {"Ord('A') + Ord(True)", "Integer:66"},
        {"QuotedStr('it''s')", "String:'it''s'"},
        // numbers to text and back
        {"IntToStr(-42)", "String:-42"},
        {"FloatToStr(0.1 + 0.2)", "String:0.3"},
        {"FloatToStr(1e20)", "String:1E20"},
        {"StrToInt(' 12') + 1", "Integer:13"},
        {"StrToFloat('2.5') * 2", "Double:5"},
        {"StrToIntDef('x', 7)", "Integer:7"},
        {"CurrToStr(StrToCurr('12.345678'))", "String:12.3457"},
        {"FormatFloat('#,##0.00', 1234567.891)", "String:1,234,567.89"},
        {"Format('%d-%s-%.2f', [5, 'x', 2.5])", "String:5-x-2.50"},
        {"IIF(1 > 2, 'yes', 'no')", "String:no"},
        {"IIF(True, 1, 1 div (Page - 3))", "Integer:1"},
        // rounding as Pascal does
        {"Round(2.5) + Round(3.5)", "Integer:6"},
        {"Round(-2.5)", "Integer:-2"},
        {"Trunc(-2.7)", "Integer:-2"},
        {"Int(2.7) + Frac(2.75)", "Double:2.75"},
        {"Abs(-3) + Abs(-1.5)", "Double:4.5"},
        // variants as Pascal converts them
        {"Variant('3') + 4", "Double:7"},
        {"VarToStr(Null) + 'x'", "String:x"},
        {"Null + 1", "Null:"},
        // dates
        {"EncodeDate(2005, 6, 28)", "Date:2005-06-28"},
        {"DateToStr(38531.5)", "String:2005-06-28"},
        {"TimeToStr(0.75)", "String:18:00:00"},
        {"DateTimeToStr(38531.8169814583)", "String:2005-06-28 19:36:27"},
        {"FormatDateTime('yyyy\"年\"m\"月\"d\"日\" hh:nn', 38531.8169814583)", "String:2005年6月28日 19:36"},
        {"DateToStr(IncMonth(EncodeDate(2005, 1, 31), 1))", "String:2005-02-28"},
        {"YearOf(38531) * 10000 + MonthOf(38531) * 100 + DayOf(38531)", "Integer:20050628"},
        {"DayOfWeek(38531)", "Integer:3"},
        {"EncodeDate(2005, 6, 28) + 1 > EncodeDate(2005, 6, 28)", "Boolean:True"},
        // report names through the host
        {"<frxDBDataset1.\"Expr1001\"> * 2 + 1", "Currency:26"},
        {"<FRXDBDATASET1.\"项目类型\">", "String:挂号"},
        {"frxDBDataset1.\"Expr1001\"", "Currency:12.5"},
        {"<Title> + '!'", "String:收费统计!"},
        {"<My Var> + 1", "Integer:43"},
        {"clRed + haCenter", "Integer:257"},
        {"Page# * 10 + Page", "Integer:43"},
        {"<Page#>", "Integer:4"},
        {"TotalPages", "Integer:9"},
        {"Line", "Integer:1"},
        {"DateToStr(Date)", "String:2005-06-28"},
        {"Memo1", "Object:Memo1"},
        {"Memo1.Font.Name", "String:Arial"},
        {"Memo1.Tag * 2", "Integer:14"},
        {"memo1.visible", "Boolean:True"},
        {"SUM(<frxDBDataset1.\"Expr1001\">, MasterData1)", "Double:15.85"},
        {"COUNT(MasterData1)", "Integer:2"},
    };
    for (const Case &c : cases) {
        // An exception is turned into a failure of its own row, so the remaining rows still run
        // and the report names the expression.
        try {
            // The table holds UTF-8 bytes and must be decoded as such: Length of the four Chinese
            // characters has to be 4, not their 12 bytes.
            EXPECT_EQ(eval(QString::fromUtf8(c.expr)), c.expected) << c.expr;
        } catch (const mzsf::Exception &e) {
            ADD_FAILURE() << c.expr << ": " << e.message().toStdString();
        }
    }
}

TEST_F(ExpressionTest, CurrencyStaysExact)
{
    // 0.1 + 0.2 in currency is exactly 0.3, and multiplication rounds to four places.
    EXPECT_EQ(eval(QStringLiteral("StrToCurr('0.1') + StrToCurr('0.2') = StrToCurr('0.3')")), "Boolean:True");
    // The exact product is 1.85175, halfway between two four-place values, and it must come out as
    // 1.8518.
    EXPECT_EQ(eval(QStringLiteral("CurrToStr(StrToCurr('1.2345') * StrToCurr('1.5'))")), "String:1.8518");
}

// Shared by the compile-time and run-time tables. Lines and columns count from 1, and an error at
// the end of the text points one past the last character: "1 +" fails at column 4.
struct ErrorCase {
    const char *expr;
    int line;
    int column;
    const char *message;
};

TEST_F(ExpressionTest, CompileErrorsCarryPositionAndMessage)
{
    // An error in an operation points at its operator, as in "'abc' + 1" at column 7, and an
    // unknown name at its first character. Columns start again on each line, so the '?' after the
    // line break is at 2:3. Division by a constant zero belongs here because it is found without
    // evaluating.
    const ErrorCase cases[] = {
        {"1 +", 1, 4, "Unexpected end of file"},
        {"Foo + 1", 1, 1, "Undeclared identifier: 'Foo'"},
        {"1 + Bar(2)", 1, 5, "Undeclared identifier: 'Bar'"},
        {"'abc' + 1", 1, 7, "Incompatible types: 'String' and 'Integer'"},
        {"(1 + 2", 1, 7, "')' expected"},
        {"1 2", 1, 3, "Operator or semicolon missing"},
        {"'abc", 1, 1, "Unterminated string"},
        {"Memo1.", 1, 7, "Identifier expected"},
        {"<Nope> + 1", 1, 1, "Undeclared identifier: 'Nope'"},
        {"<Other.\"F\">", 1, 1, "Undeclared identifier: 'Other'"},
        {"Other.\"F\"", 1, 1, "Undeclared identifier: 'Other'"},
        {"<Title", 1, 1, "'>' expected"},
        {"1 div 0", 1, 3, "Division by zero"},
        {"IntToStr()", 1, 1, "Not enough actual parameters"},
        {"IntToStr(1, 2)", 1, 13, "Too many actual parameters"},
        {"1 +\n  ?", 2, 3, "Illegal character in input file: '?' ($3F)"},
        {"", 1, 1, "Expression expected"},
        {"{ open comment", 1, 1, "Unterminated comment"},
        {"1 div 2.5", 1, 3, "Incompatible types: 'Integer' and 'Extended'"},
        {"not 'x'", 1, 1, "Operator not applicable to this operand type"},
    };
    for (const ErrorCase &c : cases) {
        try {
            compileExpression(QString::fromUtf8(c.expr), host);
            // Reached only if compiling succeeded. It records the failure without leaving the
            // loop.
            ADD_FAILURE() << "no error for " << c.expr;
        } catch (const ScriptError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message) << c.expr;
            EXPECT_EQ(e.line(), c.line) << c.expr;
            EXPECT_EQ(e.column(), c.column) << c.expr;
            EXPECT_EQ(e.position(), QStringLiteral("%1:%2").arg(c.line).arg(c.column));
            EXPECT_FALSE(e.isRuntime());
        }
    }
}

TEST_F(ExpressionTest, RunTimeErrorsCarryPosition)
{
    // These must compile and fail only when evaluated. Page - 3 is zero in this host, but that
    // shows only once Page is read, unlike the constant in "1 div 0". In the Copy row the string
    // is "ab", so index 5 is out of range and the error points at the bracket in column 18.
    const ErrorCase cases[] = {
        {"StrToInt('12a')", 1, 1, "'12a' is not a valid integer value"},
        {"1 + StrToFloat('x')", 1, 5, "'x' is not a valid floating point value"},
        {"10 / (Page - 3)", 1, 4, "Floating point division by zero"},
        {"0 / (Page - 3)", 1, 3, "Invalid floating point operation"},
        {"<Title> * 2", 1, 9, "Could not convert variant of type (String) into type (Double)"},
        {"Memo1.Nothing", 1, 7, "Unknown property: 'Nothing'"},
        {"Copy('abc', 1, 2)[5]", 1, 18, "Range check error"},
        {"Format('%d', ['x'])", 1, 1, "Format '%d' invalid or incompatible with argument"},
        {"Chr(-1)", 1, 1, "Range check error"},
    };
    for (const ErrorCase &c : cases) {
        // Kept outside the try block, so an error raised while compiling fails the test instead of
        // passing for a run-time one.
        Expression e = compileExpression(QString::fromUtf8(c.expr), host);
        try {
            e.evaluate();
            ADD_FAILURE() << "no error for " << c.expr;
        } catch (const ScriptError &err) {
            EXPECT_EQ(err.message().toStdString(), c.message) << c.expr;
            EXPECT_EQ(err.position(), QStringLiteral("%1:%2").arg(c.line).arg(c.column)) << c.expr;
            EXPECT_TRUE(err.isRuntime());
        }
    }
}

TEST_F(ExpressionTest, CompiledOnceEvaluatedPerRowWithoutLookups)
{
    Expression e = compileExpression(QStringLiteral("<frxDBDataset1.\"Expr1001\"> * 2 + 1"), host);
    // Moving the host's row between evaluations must be enough to change the result: 12.5 * 2 + 1
    // is 26, and the second row's 3.35 gives 7.7.
    host.row = 0;
    EXPECT_EQ(repr(e.evaluate()), "Currency:26");
    host.row = 1;
    EXPECT_EQ(repr(e.evaluate()), "Currency:7.7");
    // One read for each evaluation, so compiling must not have read the field.
    EXPECT_EQ(host.fieldReads, 2);
}

// Only an expression that is one field and nothing else may be read as that field.
TEST_F(ExpressionTest, AFieldAloneIsKnownAsThatField)
{
    const struct {
        const char *text;
        bool field;
    } cases[] = {
        {"<frxDBDataset1.\"Expr1001\">", true},
        {"frxDBDataset1.\"Expr1001\"", true},
        {"<frxDBDataset1.\"Expr1001\"> * 2", false},
        {"-<frxDBDataset1.\"Expr1001\">", false},
        {"VarToStr(<frxDBDataset1.\"Expr1001\">)", false},
        {"1", false},
        {"Page#", false},
    };
    const int expr1001 =
        compileExpression(QStringLiteral("<frxDBDataset1.\"Expr1001\">"), host).fieldReference()->field;
    for (const auto &c : cases) {
        const auto ref = compileExpression(QString::fromUtf8(c.text), host).fieldReference();
        EXPECT_EQ(ref.has_value(), c.field) << c.text;
        if (ref) {
            EXPECT_EQ(ref->field, expr1001) << c.text;
        }
    }
    EXPECT_NE(compileExpression(QStringLiteral("<frxDBDataset1.\"项目类型\">"), host).fieldReference()->field,
              expr1001);
    EXPECT_FALSE(Expression().fieldReference().has_value());
}

// Contrast with an unknown dataset, which is already refused when compiling. Here the Null turns
// into an empty string through VarToStr, so nothing follows the colon.
TEST_F(ExpressionTest, UnknownFieldOfKnownDatasetIsLeftToTheHost)
{
    // The field list may only be known once the dataset opens; the host answers Null.
    EXPECT_EQ(eval(QStringLiteral("VarToStr(<frxDBDataset1.\"Missing\">)")), "String:");
}

TEST_F(ExpressionTest, AggregateRegistersItsArgumentWithTheHost)
{
    compileExpression(QStringLiteral("SUM(<frxDBDataset1.\"Expr1001\"> * 2, MasterData1, 3) + COUNT(MasterData1)"),
                      host);
    ASSERT_EQ(host.aggregates.size(), 2u);
    EXPECT_EQ(host.aggregates[0].kind, AggregateKind::Sum);
    EXPECT_EQ(host.aggregates[0].band, QStringLiteral("MasterData1"));
    EXPECT_EQ(host.aggregates[0].flags, 3);
    EXPECT_EQ(host.aggregates[0].expr.text(), QStringLiteral("<frxDBDataset1.\"Expr1001\"> * 2"));
    EXPECT_EQ(host.aggregates[1].kind, AggregateKind::Count);
    EXPECT_FALSE(host.aggregates[1].expr.isValid());
}

TEST_F(ExpressionTest, HostWithoutAggregatesRejectsThem)
{
    // The plain base host, with nothing overridden, must refuse the call, and the error points at
    // SUM in column 5.
    mzsf::script::Host bare;
    try {
        compileExpression(QStringLiteral("1 + SUM(2)"), bare);
        FAIL();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.position(), QStringLiteral("1:5"));
    }
}

TEST_F(ExpressionTest, DeepNestingIsAnErrorNotACrash)
{
    // Nesting, a long flat chain and a run of signs are three different ways to build a huge
    // expression, and each must end in a script error.
    QString deep = QString(5000, QLatin1Char('(')) + QStringLiteral("1") + QString(5000, QLatin1Char(')'));
    try {
        compileExpression(deep, host);
        FAIL();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stack overflow"));
    }
    // Page comes from the host, so the sum cannot be worked out in advance and shrink to a single
    // constant.
    QString longChain = QStringLiteral("Page");
    for (int i = 0; i < 100000; ++i)
        longChain += QStringLiteral("+Page");
    try {
        compileExpression(longChain, host);
        FAIL();
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Expression too complex"));
    }
    QString negs = QString(100000, QLatin1Char('-')) + QStringLiteral("1");
    EXPECT_THROW(compileExpression(negs, host), ScriptError);
}

TEST_F(ExpressionTest, HostFailuresPassThroughUnchanged)
{
    // Built on the ordinary test host so that the field name still resolves; only reading its
    // value fails.
    struct FailingHost : TestHost {
        mzsf::script::Value fieldValue(mzsf::script::FieldRef) override
        {
            throw mzsf::EDatabaseError(QStringLiteral("数据库打不开"));
        }
    } failing;
    // Compiling must succeed with this host, as an exception here would be outside the check
    // below.
    Expression e = compileExpression(QStringLiteral("<frxDBDataset1.\"Expr1001\"> + 1"), failing);
    // The host's own exception type has to come out of evaluate, so callers can tell a database
    // failure from an error in the script.
    EXPECT_THROW(e.evaluate(), mzsf::EDatabaseError);
}

} // namespace
