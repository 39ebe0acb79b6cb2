// What a report script may do with each kind of report object, through the sandbox alone: the
// settings it reads and writes, the calls it makes, and the answer to everything else. The
// objects are those of a definition with its own data components, and a dataset in memory.

#include "Fixtures.h"

#include "reporting/DataComponents.h"
#include "reporting/ScriptMembers.h"
#include "reporting/ScriptSandbox.h"
#include "reporting/TfrxReport.h"
#include "script/Script.h"

#include <QMetaProperty>
#include <QSet>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

// Resolves the names a script uses and records what it shows, so a case can be judged by the text
// in `said`. Each case builds its own instance, so a setting one script writes can't reach the
// next.
class Objects : public SandboxHost {
public:
    QObject *findObject(const QString &name) override
    {
        // The two fixed names are tried before the definition's own objects, so nothing in the
        // loaded file can take their place. The dataset is not handed to the report, so this
        // comparison is how a script reaches it.
        if (name.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0)
            return &report;
        if (name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0)
            return &items;
        // Page objects win over data components. A name that neither look-up knows ends with
        // whatever findComponent returns.
        if (TfrxComponent *c = report.findObject(name))
            return c;
        return report.findComponent(name);
    }
    // Messages are kept in the order shown. The test later joins them with '|', so three calls
    // read as "0 a|1 b|eof".
    void showMessage(const QString &text) override { said << text; }

    // Declared first, so it is constructed before the report and the dataset and destroyed after
    // them.
    fixtures::ErrorBoxes shown;
    TfrxReport report;
    TfrxMemoryDataSet items;
    QStringList said;
};

// One script and its expected outcome. The script becomes the second line of the program, indented
// by two blanks, so its first character is at 2:3. In "ShowMessage(Memo1.FlowTo)" the member name
// therefore starts at 2:21.
struct Case {
    const char *what;
    const char *script; // statements of a main block
    const char *result; // what it showed, joined by '|'; or the error it ended in
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

// A refused read or call is reported at the member's name, a refused assignment at the start of
// its statement: reading FlowTo gives 2:21, writing it 2:3. The names in the first column must
// stay distinct once punctuation and blanks have become underscores, because test names are made
// from them.
const Case kCases[] = {
    // Settings through the object's own properties.
    {"settings read",
     "ShowMessage(Memo1.Name + ' ' + Memo1.ClassName + ' ' + Page1.ClassName + ' ' + Report.ClassName)",
     "Memo1 TfrxMemoView TfrxReportPage TfrxReport"},
    {"settings written",
     "Memo1.Left := 12.5; Memo1.Font.Size := 14; Memo1.HAlign := 2; Memo1.Lines[0] := 'x';\n"
     "ShowMessage(FloatToStr(Memo1.Left) + ' ' + IntToStr(Memo1.Font.Size) + ' ' + IntToStr(Memo1.HAlign) + ' ' + Memo1.Lines[0])",
     "12.5 14 2 x"},
    {"nested read only", "ShowMessage(Memo1.Frame.ClassName + ' ' + Report.ReportOptions.ClassName)",
     "TfrxFrame TfrxReportOptions"},
    {"read only", "Report.Version := '1'", "Cannot assign to a read-only property: 'Version' (2:3)"},
    {"read only, indexed", "Memo1.Memo[0] := 'x'", "Cannot assign to a read-only property: 'Memo' (2:3)"},
    {"enumeration out of range", "Memo1.HAlign := 99", "Value out of range for 'HAlign': 99 (2:3)"},
    {"set takes any value", "Memo1.Frame.Typ := 15; ShowMessage(IntToStr(Memo1.Frame.Typ))", "15"},
    {"not published", "ShowMessage(Memo1.FlowTo)", "Unknown property: 'FlowTo' (2:21)"},
    {"not published, written", "Memo1.FlowTo := 'Memo2'", "Unknown property: 'FlowTo' (2:3)"},
    {"not published, called", "Memo1.Text(1)", "Unknown method: 'Text' (2:9)"},
    {"class without a list", "ShowMessage(Report.Datasets.ClassName)", "Unknown property: 'Datasets' (2:22)"},
    {"destroying", "Memo1.Free", "Cannot destroy 'Memo1': report objects live as long as the report (2:9)"},
    {"destroying, read", "ShowMessage(Report.deleteLater)",
     "Cannot destroy 'frxReport': report objects live as long as the report (2:22)"},
    {"renaming", "Memo1.Name := 'M'", "Cannot rename 'Memo1': report objects keep their names (2:3)"},
    {"renaming by call", "Memo1.setObjectName('M')", "Cannot rename 'Memo1': report objects keep their names (2:9)"},
    {"variable by name", "ShowMessage('[' + VarToStr(Report.Variables['nope']) + ']')", "[]"},
    {"the list of variables stays", "Report.Variables := nil",
     "Cannot assign to a read-only property: 'Variables' (2:3)"},
    {"tag, case ignored", "memo1.tag := 5; ShowMessage(IntToStr(MEMO1.TAG))", "5"},

    // A dataset's walk, read with or without parentheses.
    {"dataset walk",
     "Items.First; ShowMessage(IntToStr(Items.RecNo) + ' ' + VarToStr(Items.Value('n')));\n"
     "Items.Next(); ShowMessage(IntToStr(Items.RecNo) + ' ' + VarToStr(Items.Value('N')));\n"
     "Items.Next; if Items.Eof then ShowMessage('eof')",
     "0 a|1 b|eof"},
    {"dataset counts",
     "ShowMessage(IntToStr(Items.RecordCount) + ' ' + IntToStr(Items.FieldsCount) + ' ' + Items.UserName);\n"
     "if Items.IsFieldExists('n') and not Items.IsFieldExists('x') and not Items.IsEmpty then ShowMessage('yes')",
     "2 1 Items|yes"},
    {"dataset field missing", "ShowMessage(Items.Value('x'))", "Field 'x' not found (2:21)"},
    {"dataset method, other count", "Items.First(1)", "Unknown method: 'First' (2:9)"},
    {"dataset method without its argument", "ShowMessage(Items.Value)", "Unknown property: 'Value' (2:21)"},
    {"dataset method written", "Items.Eof := True", "Unknown property: 'Eof' (2:3)"},
    {"dataset range is read only", "Items.RangeEndCount := 1",
     "Cannot assign to a read-only property: 'RangeEndCount' (2:3)"},

    // The report's own data components.
    {"query calls", "ADOQuery1.Close; if not ADOQuery1.Active then ShowMessage('closed'); ADOQuery1.Active := False",
     "closed"},
    {"query call with arguments", "ADOQuery1.Close(1)", "Unknown method: 'Close' (2:13)"},
    {"parameter set",
     "ADOQuery1.ParamByName('最小').Value := 4000; ShowMessage(VarToStr(ADOQuery1.Params.ParamByName('最小').Value))",
     "4000"},
    {"parameter added",
     "ADOQuery1.Params.ParamByName('新').Expression := '1 + 1'; ShowMessage(ADOQuery1.ParamByName('新').Expression)",
     "1 + 1"},
    {"parameter name", "ShowMessage(ADOQuery1.ParamByName('最小').Name + ' ' + ADOQuery1.ParamByName('最小').DataType)",
     "最小 ftFloat"},
    {"parameter name is read only", "ADOQuery1.ParamByName('最小').Name := 'x'",
     "Cannot assign to a read-only property: 'Name' (2:3)"},
    {"parameter without a name", "ADOQuery1.ParamByName('a', 'b')", "ParamByName takes one name (2:13)"},
    {"connection", "if not ADODatabase1.Connected then ShowMessage('not connected')", "not connected"},
    {"statement", "ShowMessage(ADOQuery1.SQL.Text)", "Unknown property: 'SQL' (2:25)"},
    {"connection string", "ShowMessage(ADODatabase1.DatabaseName)", "Unknown property: 'DatabaseName' (2:28)"},
    {"query's database", "ShowMessage(ADOQuery1.Database.ClassName)", "Unknown property: 'Database' (2:25)"},
};

class Sandbox : public ::testing::TestWithParam<Case> {};

// Runs one script against a freshly loaded definition and compares a single string, either the
// joined messages or the error with its position.
TEST_P(Sandbox, AnswersAsTheClassPublishes)
{
    const Case &c = GetParam();
    Objects host;
    ASSERT_TRUE(host.report.loadFromFile(QStringLiteral(MZSF_SOURCE_DIR "/tests/mzsf-report/own-data.fr3")));
    // Set after loading, so this name stands whatever the file holds. The case "destroying, read"
    // expects it in its error message.
    host.report.setName(QStringLiteral("frxReport"));
    host.items.setUserName(QStringLiteral("Items"));
    // The field is called N while the scripts ask for both 'n' and 'N', which shows that field
    // names ignore case.
    host.items.setFields({QStringLiteral("N")});
    // Two rows are what the walk counts on: RecNo is 0, then 1, and the second Next reaches Eof.
    host.items.addRow({Variant(QStringLiteral("a"))});
    host.items.addRow({Variant(QStringLiteral("b"))});
    host.items.setOpen(true);
    host.items.initialize();
    QString result;
    // Compiling and running share one try block, so a case need not say in which of the two its
    // error arises.
    try {
        // The template adds the last semicolon, so the scripts in the table end without one.
        // Changing the line break or the indent here would shift the positions the table expects.
        script::Program p =
            script::compileScript(QStringLiteral("begin\n  %1;\nend.").arg(QString::fromUtf8(c.script)), host);
        p.runMain();
        result = host.said.join(u'|');
    } catch (const script::ScriptError &e) {
        // The error replaces the result. Messages shown before it are not part of the comparison.
        result = QStringLiteral("%1 (%2)").arg(e.message(), e.position());
    }
    EXPECT_EQ(result, QString::fromUtf8(c.result));
}

INSTANTIATE_TEST_SUITE_P(Script, Sandbox, ::testing::ValuesIn(kCases), [](const auto &test) {
    std::string name;
    // Test names may hold only letters, digits and underscores, so "read only, indexed" becomes
    // "read_only__indexed". The cast is needed because std::isalnum is undefined for negative char
    // values.
    for (const char *p = test.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A row the table gets wrong shows only when a script meets it: a setting whose Qt property is
// spelt otherwise or cannot be written, accessors written for another class, a class or a name
// listed twice (the second would never be found).
TEST(ScriptMembers, EveryRowReachesWhatItNames)
{
    QSet<const QMetaObject *> classes;
    for (const ScriptClass &c : scriptClasses()) {
        SCOPED_TRACE(c.meta->className());
        EXPECT_FALSE(classes.contains(c.meta));
        classes.insert(c.meta);
        QSet<QByteArray> names;
        for (const ScriptMember &m : c.members) {
            SCOPED_TRACE(m.name);
            // Scripts ignore case in member names, so two rows differing only in case would count
            // as the same name. Names are compared within one class; another class may use them
            // again.
            const QByteArray lower = QByteArray(m.name).toLower();
            EXPECT_FALSE(names.contains(lower));
            names.insert(lower);
            // An accessor class may be the listed class itself or one of its bases, since
            // inherits() accepts both. Rows without one rely on the Qt property checked below.
            if (m.accessorClass) {
                EXPECT_TRUE(c.meta->inherits(m.accessorClass)) << m.accessorClass->className();
            }
            if (m.kind == ScriptMember::Kind::Method) {
                EXPECT_TRUE(m.call);
                continue;
            }
            // A setter must be present exactly when the row is read-write and has an accessor
            // class. A read-only row with a setter fails here, as does a read-write accessor row
            // without one.
            EXPECT_EQ(bool(m.set), m.access == ScriptMember::Access::ReadWrite && m.accessorClass != nullptr);
            // A row with its own getter needs no Qt property, so the look-up below would be wrong
            // for it.
            if (m.get)
                continue;
            // indexOfProperty compares case exactly and also searches base classes. It gives -1
            // for an unknown name, and the ASSERT then ends the whole test before that index is
            // used.
            const int index = c.meta->indexOfProperty(m.name);
            ASSERT_GE(index, 0);
            const QMetaProperty p = c.meta->property(index);
            EXPECT_TRUE(p.isReadable());
            // Only a read-write row without a setter writes through the Qt property, so only there
            // must the property be writable.
            if (m.access == ScriptMember::Access::ReadWrite && !m.set) {
                EXPECT_TRUE(p.isWritable());
            }
        }
    }
}

} // namespace
