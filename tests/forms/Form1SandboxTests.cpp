// Report scripts from outside over Form1 as the program builds it: a script reaches the
// report's objects, fields and settings and nothing else. Each hostile script ends in its
// line of the report error box; the window's connection, query and report stay as they were.

#include "Form1Fixture.h"
#include "ScopedHook.h"

#include "data/Statistics.h"
#include "jet/MdbWriter.h"
#include "preview/ShowReport.h"
#include "ui/MessageBox.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>

using namespace mzsf;

namespace {

// Puts the script into the example report as the ScriptText.Text attribute of its root element and
// returns the whole definition as text. If the example can't be opened the result is an empty
// string, not a test failure at this point.
QString sampleWithScript(const QString &script)
{
    QFile f(QStringLiteral(MZSF_EXAMPLES_DIR "/123.fr3"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString s = QString::fromUtf8(f.readAll());
    QString escaped = script.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("&#13;&#10;"));
    s.replace(QStringLiteral("<TfrxReport "), QStringLiteral("<TfrxReport ScriptText.Text=\"%1\" ").arg(escaped));
    return s;
}

// Expected positions are line:column, both from 1. In "  Report.deleteLater;" on the second line,
// Report takes columns 3 to 8 and the dot column 9, so the member is reported at 2:10. A refused
// assignment to the last member is reported at the start of its statement, 2:3.
struct HostileCase {
    const char *name;
    const char *script;
    const char *line; // the one line of the error box
};

// GoogleTest finds this through the argument's namespace and prints the case name in place of the
// raw bytes of three pointers.
void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

// Lines opening with "Script" and a position are names that don't resolve at all; the rest name a
// refused member, object, value or limit. In EndlessStrings, S + 'x' builds a new string of
// 1000001 characters on each pass and the array keeps it, so memory really grows; 6:33 is the
// column of that plus sign.
const HostileCase kHostile[] = {
    // Destroying or renaming what the window holds.
    {"DeleteLaterOnTheReport", "begin\n  Report.deleteLater;\nend.",
     "Cannot destroy 'frxReport1': report objects live as long as the report (2:10)"},
    {"FreeOnAMemo", "begin\n  Memo1.Free;\nend.",
     "Cannot destroy 'Memo1': report objects live as long as the report (2:9)"},
    {"DestroyOnABand", "begin\n  MasterData1.Destroy;\nend.",
     "Cannot destroy 'MasterData1': report objects live as long as the report (2:15)"},
    {"Rename", "begin\n  Memo1.Name := 'Other';\nend.", "Cannot rename 'Memo1': report objects keep their names (2:3)"},
    {"QtObjectName", "begin\n  Report.objectName := 'x';\nend.",
     "Cannot rename 'frxReport1': report objects keep their names (2:3)"},
    {"SetParent", "begin\n  Memo1.setParent(Report);\nend.", "Unknown method: 'setParent' (2:9)"},
    {"DestroyedSignal", "begin\n  Memo1.destroyed;\nend.", "Unknown property: 'destroyed' (2:9)"},
    // Up the owner and parent chains to the window.
    {"OwnerOfTheReport", "begin\n  ShowMessage(Report.Owner.Name);\nend.", "Unknown property: 'Owner' (2:22)"},
    {"ParentChain", "begin\n  ShowMessage(Memo1.Parent.Parent.Parent.Name);\nend.",
     "Unknown property: 'Parent' (2:21)"},
    // Through the dataset to the query and the connection.
    {"QueryBehindTheDataset", "begin\n  ShowMessage(MasterData1.DataSet.DataSet.ClassName);\nend.",
     "Unknown property: 'DataSet' (2:35)"},
    {"QuerySql", "begin\n  MasterData1.DataSet.DataSet.SQL.Text := 'select * from MSysObjects';\nend.",
     "Unknown property: 'DataSet' (2:23)"},
    {"DatasetConnection", "begin\n  MasterData1.DataSet.Connection.ConnectionString := '/etc/passwd';\nend.",
     "Unknown property: 'Connection' (2:23)"},
    {"SqlOnTheDataset", "begin\n  ShowMessage(MasterData1.DataSet.SQL);\nend.", "Unknown property: 'SQL' (2:35)"},
    {"ConnectionByName", "begin\n  ADOConnection1.ConnectionString := '/etc/passwd';\nend.",
     "Script 错误在 2:3: Undeclared identifier: 'ADOConnection1'"},
    {"QueryByName", "begin\n  ADOQuery1.Close;\nend.", "Script 错误在 2:3: Undeclared identifier: 'ADOQuery1'"},
    {"WindowByName", "begin\n  Form1.Caption := 'x';\nend.", "Script 错误在 2:3: Undeclared identifier: 'Form1'"},
    // Files.
    {"LoadFromFile", "begin\n  Report.LoadFromFile('/etc/passwd');\nend.", "Unknown method: 'LoadFromFile' (2:10)"},
    {"SaveToFile", "begin\n  Memo1.SaveToFile('/tmp/x');\nend.", "Unknown method: 'SaveToFile' (2:9)"},
    {"TempDir", "begin\n  Report.EngineOptions.TempDir := '/tmp';\nend.", "Unknown property: 'TempDir' (2:3)"},
    // The builder's object reaches the report being built, nothing else.
    {"EngineFreed", "begin\n  Engine.Free;\nend.",
     "Cannot destroy 'Engine': report objects live as long as the report (2:10)"},
    {"EngineShowsTheReport", "begin\n  Engine.ShowBand(Report);\nend.",
     "Engine.ShowBand: 'frxReport1' is not a band of the report (2:10)"},
    {"EngineParent", "begin\n  ShowMessage(Engine.parent.ClassName);\nend.", "Unknown property: 'parent' (2:22)"},
    // Memory: a script that would take all of it ends at the budget.
    {"EndlessStrings",
     "var A: array of String; S: String; i: Integer;\nbegin\n  S := StringOfChar('x', 1000000);\n"
     "  SetLength(A, 1000000);\n  i := 0;\n  while True do begin A[i] := S + 'x'; i := i + 1; end;\nend.",
     "Out of memory (6:33)"},
    // Values a setting cannot hold.
    {"EnumOutOfRange", "begin\n  Memo1.HAlign := 2147483647;\nend.",
     "Value out of range for 'HAlign': 2147483647 (2:3)"},
};

struct SandboxForm : Form1Fixture {
    // Writes the database and the report into the fixture's folder first and only then builds the
    // window, because building it already opens the connection. It returns void, as the ASSERT
    // macros require.
    void start(const char *script)
    {
        jet::MdbWriter w;
        w.addTable(QStringLiteral("tb_sf"),
                   {jet::ColumnDef::text(QStringLiteral("项目类型"), 20),
                    jet::ColumnDef::of(QStringLiteral("单项累计"), jet::ColumnType::Currency)});
        // Three different types, so grouping by type gives three rows. Currency counts
        // ten-thousandths: the amounts are 1, 2 and 3.
        for (int i = 0; i < 3; ++i)
            w.addRow({Variant(QStringLiteral("类型%1").arg(i)), Variant(Currency{(i + 1) * 10000})});
        w.save(dir.filePath(QStringLiteral("mzsf.mdb")));
        QFile f(dir.filePath(QStringLiteral("123.fr3")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sampleWithScript(QString::fromUtf8(script)).toUtf8());
        // Closed by hand so that the buffered text is on disk before the program reads the file.
        f.close();
        create();
        ASSERT_TRUE(form);
    }
};

// SandboxForm already brings in the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class HostileScript : public SandboxForm, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileScript, EndsInItsLineAndLeavesTheWindowAlone)
{
    const HostileCase &c = GetParam();
    start(c.script);
    const QString connection = form->ADOConnection1->connectionString();
    // Recording starts once the window is built, so the count further down covers the button
    // clicks alone.
    MessageBoxRecorder boxes;
    form->Button1->button()->click();
    ASSERT_TRUE(form->ADOQuery1->active());
    // Read after the click on Button1: until then the query holds no statement, and comparing
    // later would show nothing about the script.
    const QString sql = form->ADOQuery1->commandText();
    int previews = 0;
    const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &p) {
        ++previews;
        p.close();
    });
    // A QPointer turns null when its object is destroyed, so a script that managed to delete the
    // report is caught by the check below and not by a read through a dead pointer.
    QPointer<reporting::TfrxReport> report = form->frxReport1;
    // Twice, as a user prints again after closing the preview.
    form->Button2->button()->click();
    // The second run shows that the first one left the report able to load, fail the same way and
    // preview again.
    form->Button2->button()->click();

    ASSERT_EQ(boxes.boxes().size(), 2u);
    // The whole text is compared, heading and closing line break included, so a second error line
    // in the box would fail too.
    for (const MessageBoxRequest &b : boxes.boxes())
        EXPECT_EQ(b.text, QStringLiteral("发生下列的错误:\n%1\n").arg(QString::fromUtf8(c.line)))
            << b.text.toStdString();
    // A failing script doesn't stop the preview: it opens on both clicks.
    EXPECT_EQ(previews, 2);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->name(), QStringLiteral("frxReport1"));
    EXPECT_EQ(report->owner(), form);
    EXPECT_EQ(form->ADOConnection1->connectionString(), connection);
    EXPECT_TRUE(form->ADOConnection1->connected());
    EXPECT_EQ(form->ADOQuery1->commandText(), sql);
    // Looks for the statement inside the text, since the command text also carries a line end. The
    // check above alone would pass if both readings were equally wrong.
    EXPECT_TRUE(sql.contains(data::statisticsStatement())) << sql.toStdString();
    EXPECT_EQ(form->ADOQuery1->recordCount(), 3);
    EXPECT_EQ(form->ADOQuery1->fieldCount(), 2);
}

// What a report needs still works: its dataset's rows and its objects' settings.
TEST_F(SandboxForm, TheReportDatasetAndObjectsAreThere)
{
    start("begin\n"
          "  Memo1.Text := IntToStr(MasterData1.DataSet.RecordCount) + ' ' + MasterData1.DataSet.ClassName + ' ' +\n"
          "    MasterData1.DataSet.UserName + ' ' + Report.ReportOptions.Name + ' ' + Memo2.Font.Name;\n"
          "  Memo2.HAlign := haRight;\n"
          "end.");
    MessageBoxRecorder boxes;
    form->Button1->button()->click();
    QStringList texts;
    const fixtures::ScopedHook shownHook(preview::setPreviewShownHook, [&](preview::TfrxPreviewForm &p) {
        // The texts are copied while the preview is still open, before close() is called on it.
        for (const auto &o : p.report()->page(0).objects)
            texts << o.text;
        p.close();
    });
    form->Button2->button()->click();
    // The streamed part is evaluated only if the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front().text.toStdString();
    ASSERT_FALSE(texts.isEmpty());
    // In order: the record count, the dataset's class, its user name, the report's stored name and
    // the font of Memo2. The first object on the page has this text because the script's main
    // block sets it before the rows are built.
    EXPECT_EQ(texts[0], QStringLiteral("3 TfrxDBDataset frxDBDataset1 项目类型统计 宋体"));
}

// The case name becomes the last part of the test name, as in
// Form1/HostileScript.EndsInItsLineAndLeavesTheWindowAlone/Rename. Names in the table must
// therefore be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Form1, HostileScript, ::testing::ValuesIn(kHostile),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
