/*
 * Loads small report definitions and checks the messages notAppliedLines gives for settings,
 * events and classes that have no effect. The first test passes its own rows, so its results don't
 * hang on the program's table. The other two use that table: one runs it against the sample and an
 * empty report, the other checks its rows against the meta-objects of the report classes. They
 * share a fixture that registers the report classes once, before the first of them runs.
 */
#include "Fixtures.h"

#include "reporting/DataComponents.h"
#include "reporting/Fr3Format.h"
#include "reporting/NotApplied.h"
#include "reporting/TfrxReport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;

namespace {

// A table of our own, so that the cases stay when rows of the program's table
// go.
const NotApplied kRows[] = {
    {NotApplied::Setting, "TfrxBand", "Vertical", "False"},          // passed over by the loader
    {NotApplied::Setting, "TfrxBand", "StartNewPage", "False"},      // kept, with its inert value
    {NotApplied::Setting, "TfrxMemoView", "HAlign"},                 // kept, inert is the default
    {NotApplied::Setting, "TfrxView", "Frame.Width"},                // a nested setting
    {NotApplied::Setting, "TfrxReport", "EngineOptions.DoublePass"}, // on the report
    {NotApplied::Event, "TfrxView", "OnBeforePrint", ""},            // an event that is declared
    {NotApplied::Class, "TfrxShapeView"},
};

// page is the XML inside the page, rootAttrs goes on the report element itself, and lines are the
// expected messages in their order.
struct Case {
    const char *name;
    const char *page;
    const char *rootAttrs;
    QStringList lines;
};

} // namespace

class NotAppliedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerClasses(); }
};

TEST_F(NotAppliedTest, LinesForWhatTheDefinitionHolds)
{
    // A value equal to the row's inert one gives no line: Vertical="False" is silent, "True" is
    // not. A row for a base class reaches its descendants: the TfrxView row for Frame.Width
    // reports memo B with 2, while memo C with the default 1 stays silent.
    const Case cases[] = {
        {"nothing of the table",
         "<TfrxMasterData Name=\"M\" Vertical=\"False\" StartNewPage=\"False\" "
         "ShowHint=\"True\">"
         "<TfrxMemoView Name=\"A\" HAlign=\"haLeft\" "
         "Text=\"x\"/></TfrxMasterData>",
         "",
         {}},
        {"a passed-over setting",
         "<TfrxMasterData Name=\"M\" Vertical=\"True\"/><TfrxChild Name=\"C\" "
         "Vertical=\"true\"/>",
         "",
         {"M: 设置 Vertical=\"True\" 没有效果", "C: 设置 Vertical=\"true\" 没有效果"}},
        {"only on the row's class",
         "<TfrxMasterData Name=\"M\"><TfrxMemoView Name=\"A\" "
         "Vertical=\"True\"/></TfrxMasterData>",
         "",
         {}},
        {"kept settings against the inert value and the default",
         "<TfrxMasterData Name=\"M\" StartNewPage=\"True\"><TfrxMemoView "
         "Name=\"A\" HAlign=\"haRight\"/>"
         "<TfrxMemoView Name=\"B\" Frame.Width=\"2\"/><TfrxMemoView Name=\"C\" "
         "Frame.Width=\"1\"/></TfrxMasterData>",
         "",
         {"M: 设置 StartNewPage=\"True\" 没有效果", "A: 设置 HAlign=\"haRight\" 没有效果",
          "B: 设置 Frame.Width=\"2\" 没有效果"}},
        {"the report's own",
         "",
         "EngineOptions.DoublePass=\"True\"",
         {"报表: 设置 EngineOptions.DoublePass=\"True\" 没有效果"}},
        {"events, declared or not",
         "<TfrxMasterData Name=\"M\" OnAfterData=\"MOnAfterData\">"
         "<TfrxMemoView Name=\"A\" "
         "OnBeforePrint=\"AOnBeforePrint\"/></TfrxMasterData>",
         "",
         {"M: 不支持事件 OnAfterData, MOnAfterData 不会运行", "A: 不支持事件 OnBeforePrint, AOnBeforePrint 不会运行"}},
        {"skipped objects and a class read but not built",
         "<TfrxOLEView Name=\"Ole1\"/><TfrxMasterData "
         "Name=\"M\"><TfrxGaugeView/><TfrxShapeView Name=\"S\"/></TfrxMasterData>",
         "",
         {"Ole1: 不明的类别 TfrxOLEView, 没有读入", "不明的类别 TfrxGaugeView, 没有读入",
          "S: 类别 TfrxShapeView 只读入, 不生成"}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.load(definition(QString::fromUtf8(c.page), QString::fromUtf8(c.rootAttrs)));
        // Whole lists are compared, so an extra line or another order fails as well.
        EXPECT_EQ(notAppliedLines(*w.report, kRows), c.lines) << c.name;
    }
}

// The sample report holds nothing the program leaves undone, and a report made
// anew neither.
TEST_F(NotAppliedTest, TheSampleAndAFreshReportAreClean)
{
    fixtures::Window w;
    QFile f(QStringLiteral(MZSF_EXAMPLE_REPORT));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    w.load(QString::fromUtf8(f.readAll()));
    // A report without pages would give no lines either, so the load is checked first.
    ASSERT_FALSE(w.report->pages().isEmpty());
    EXPECT_EQ(notAppliedLines(*w.report), QStringList());
    TfrxReport fresh;
    EXPECT_EQ(notAppliedLines(fresh), QStringList());
}

// Rows name classes a definition can hold and settings by their paths, so that
// a typing slip does not silence one.
TEST_F(NotAppliedTest, EveryRowNamesAReportClass)
{
    QList<const QMetaObject *> classes{&TfrxReport::staticMetaObject};
    for (const auto &entry : reportObjectClasses()) {
        // The object is made only to ask for its class. The meta-object is static data of that
        // class, so the pointer stays good after the object is deleted.
        std::unique_ptr<TComponent> o(entry.second(nullptr));
        classes << o->metaObject();
    }
    for (const char *data : {"TfrxADODatabase", "TfrxADOTable", "TfrxADOQuery"}) {
        std::unique_ptr<TComponent> o(createDataComponent(QString::fromLatin1(data), nullptr));
        classes << o->metaObject();
    }
    for (const NotApplied &row : notAppliedTable()) {
        bool found = false;
        // Climbs from each class to its bases, because a row may name a base such as TfrxView. The
        // "::" in front makes the whole class name match, not just its tail; a class outside a
        // namespace would not match.
        for (const QMetaObject *m = nullptr; const QMetaObject *c : classes)
            for (m = c; m && !found; m = m->superClass())
                found = QByteArray(m->className()).endsWith(QByteArray("::") + row.className);
        EXPECT_TRUE(found) << row.className;
        // A class row has no name, and a setting or event row must have one.
        EXPECT_EQ(row.kind == NotApplied::Class, row.name == nullptr) << row.className;
        if (row.name) {
            EXPECT_FALSE(QByteArray(row.name).contains(' ')) << row.name;
            // The On prefix has to agree with the kind, which catches an event entered as a
            // setting and the reverse.
            EXPECT_EQ(row.kind == NotApplied::Event, QByteArray(row.name).startsWith("On")) << row.name;
        }
    }
}
