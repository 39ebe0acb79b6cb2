/*
 * Exercises how names tie a report to its data: which dataset names a definition refers to, where
 * a value set by name ends up, and which of two datasets sharing an alias a build reads. The tests
 * load a definition written as text into a fixture window, then ask the binding functions directly
 * or prepare the report and read the texts of its first page. Values are set by name after the
 * load, because the name is matched against the variables and objects the definition brings.
 */
#include "Fixtures.h"

#include "reporting/ReportBindings.h"
#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;

class BindingsTest : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the first test of the suite, so the tests share one
    // registration.
    static void SetUpTestSuite() { registerClasses(); }
};

// Every place a definition names a dataset, and texts that only look like one.
TEST_F(BindingsTest, DataSetNamesTheDefinitionUses)
{
    fixtures::Window w;
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" DataSetName=\"Band\">"
                       "<TfrxMemoView Name=\"A\" DataSetName=\"View\" DataField=\"x\"/>"
                       "<TfrxMemoView Name=\"B\" Text=\"[Memo.&quot;金额&quot;] [ Spaced . &quot;F&quot;]\"/>"
                       "<TfrxMemoView Name=\"C\" Highlight.Condition=\"&lt;Cond.&quot;F&quot;&gt; &gt; 0\" "
                       "Text=\"[Page#] [A.Text]\"/>"
                       "</TfrxMasterData><TfrxGroupHeader Name=\"G\" Condition=\"药品.&quot;类别&quot;\"/>"),
        QStringLiteral(
            "DataSetName=\"Root\" ScriptText.Text=\"begin if &lt;Script.&quot;F&quot;&gt; = 1 then ; end.\""),
        {QStringLiteral("Listed"), QStringLiteral("listed")}));
    // The dataset list comes first, then the root's attribute, then the objects as they stand, and
    // the script last. Listed and listed count once because case is ignored, and Spaced loses the
    // blanks around it.
    EXPECT_EQ(dataSetNamesUsed(*w.report),
              (QStringList{"Listed", "Root", "Band", "View", "Memo", "Spaced", "Cond", "药品", "Script"}));
    EXPECT_TRUE(usesDataSetName(*w.report, QStringLiteral(" band ")));
    // A and Text come from [A.Text], whose member is not quoted, Page from a system value, and x
    // is a field. This definition does not name frxDBDataset1 at all.
    for (const char *not_a_dataset : {"A", "Page", "Text", "x", "frxDBDataset1"})
        EXPECT_FALSE(usesDataSetName(*w.report, QString::fromLatin1(not_a_dataset))) << not_a_dataset;
}

// A value set by name prints as the text given, in each script language, declared or not.
TEST_F(BindingsTest, ValuesByNameAreTheTextGiven)
{
    struct Case {
        const char *language, *script;
        const char *name;
        const char *text;
    };
    // Quotes, backslashes and line breaks have a meaning in script source, so they show whether
    // the text arrives unchanged.
    const Case cases[] = {
        {"PascalScript", "begin end.", "Declared", "中心'医院"},
        {"PascalScript", "begin end.", "New", "a\r\nb\\c"},
        {"PascalScript", "begin end.", "New", ""},
        {"C++Script", "{ }", "Declared", "it's \"x\" \\ y"},
        {"JScript", "", "Other", "a\r\nb'c"},
        {"BasicScript", "", "Declared", "\"q\" 'x'\r\n"},
        {"BasicScript", "", "New", "\r\n"},
        {"BasicScript", "", "New", ""},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        // The replacements work on the finished text, so they take effect only while the fixture
        // writes PascalScript and an empty Variables element in just this form.
        w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"120\"><TfrxMemoView Name=\"Memo1\" "
                                         "Width=\"400\" Height=\"100\" Text=\"&lt;[%1]&gt;\"/></TfrxReportTitle>")
                              .arg(QLatin1String(c.name)),
                          QStringLiteral("ScriptText.Text=\"%1\"").arg(QLatin1String(c.script)), {})
                   .replace(QStringLiteral("PascalScript"), QLatin1String(c.language))
                   .replace(QStringLiteral("<Variables/>"),
                            QStringLiteral("<Variables><item Name=\"Declared\" Value=\"'before'\"/></Variables>")));
        ASSERT_TRUE(setValueByName(*w.report, QString::fromLatin1(c.name), QString::fromUtf8(c.text)));
        // Declared overwrites the definition's one variable, which leaves 1; New and Other are
        // added beside it, which makes 2.
        EXPECT_EQ(w.report->variables()->items().size(), qstrcmp(c.name, "Declared") == 0 ? 1 : 2);
        EXPECT_TRUE(w.report->prepareReport())
            << c.language << " " << c.name << ": " << w.report->errors().join(u' ').toStdString();
        // The angle brackets in the memo keep an empty value visible: it prints as the bare pair.
        EXPECT_EQ(fixtures::texts(w.report->preparedReport(), 0),
                  QStringList{QStringLiteral("<%1>").arg(QString::fromUtf8(c.text))})
            << c.language << " " << c.name;
    }
}

// A report object's name is not a variable's: an object that takes no value refuses it.
TEST_F(BindingsTest, AnObjectThatTakesNoValueRefusesIt)
{
    fixtures::Window w;
    w.load(definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"40\"><TfrxMemoView Name=\"Memo1\"/></TfrxReportTitle>")));
    // memo1 finds Memo1 despite the case, and the refusal must not leave a variable of that name
    // behind.
    EXPECT_FALSE(setValueByName(*w.report, QStringLiteral("memo1"), QStringLiteral("x")));
    EXPECT_TRUE(w.report->variables()->items().isEmpty());
}

// A dataset bound to the report comes before the window's own of the same alias, across loads.
TEST_F(BindingsTest, ABoundDataSetComesFirst)
{
    fixtures::Window w;
    TfrxMemoryDataSet other;
    // Differs from the window's alias in case alone and has the same fields, so the same memos can
    // print from either dataset.
    other.setUserName(QStringLiteral("FRXDBDATASET1"));
    other.setFields({QStringLiteral("项目类型"), QStringLiteral("Expr1001")});
    other.addRow({Variant(QStringLiteral("绑定的")), Variant(1)});
    w.fill(3);
    w.report->bindDataSet(&other);
    // The second load replaces the definition, yet the binding made before the loop must still
    // hold.
    for (int load = 0; load < 2; ++load) {
        w.load(definition(fixtures::carriedPage()));
        ASSERT_TRUE(w.report->prepareReport());
        EXPECT_TRUE(fixtures::texts(w.report->preparedReport(), 0).contains(QStringLiteral("绑定的")));
        EXPECT_FALSE(fixtures::texts(w.report->preparedReport(), 0).contains(QStringLiteral("项目0001")));
    }
}
