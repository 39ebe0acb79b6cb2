// The script's Engine: a report's handlers print bands where they like, break pages, read what is
// left of the page and which pass runs, in each script language.
#include "Fixtures.h"

#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;
using fixtures::texts;

namespace {

constexpr double mm = kUnitsPerMm;

QString memo(const QString &name, const QString &text, double top = 0, const QString &extra = {})
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"%3\" "
                          "Width=\"300\" Height=\"18\" Text=\"%2\" %4/>")
        .arg(name, text.toHtmlEscaped())
        .arg(top)
        .arg(extra);
}

const PObject *find(const PreparedReport &r, int page, const QString &text)
{
    for (const PObject &o : r.page(page).objects)
        if (o.kind == PKind::Text && o.text == text)
            return &o;
    return nullptr;
}

// Rows on a data band whose handler prints the free child band Child1 lower down after the second
// row and starts a new page after the third; a summary tells what the script saw.
QString enginePage(const QString &handler = QStringLiteral("MAfter"))
{
    return QStringLiteral("<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" "
                          "DataSetName=\"frxDBDataset1\" "
                          "OnAfterPrint=\"%4\">%1</TfrxMasterData>"
                          "<TfrxChild Name=\"Child1\" Top=\"120\" "
                          "Height=\"20\">%2</TfrxChild>"
                          "<TfrxReportSummary Name=\"RS\" Top=\"160\" "
                          "Height=\"20\">%3</TfrxReportSummary>"
                          "<TfrxPageFooter Name=\"PF\" Top=\"300\" "
                          "Height=\"25\">%5</TfrxPageFooter>")
        .arg(memo(QStringLiteral("A"), QStringLiteral("[frxDBDataset1.\"项目类型\"]")),
             memo(QStringLiteral("C"), QStringLiteral("余 [Free]")),
             memo(QStringLiteral("S"), QStringLiteral("first [FirstTotal] page [Engine.PageNo] of "
                                                      "[Engine.TotalPages] [Engine.DoublePass]")),
             handler, memo(QStringLiteral("P"), QStringLiteral("[Page#]/[TotalPages#]")));
}

QString withScript(QString xml, const char *language, const QString &script)
{
    xml.replace(
        QStringLiteral("ScriptLanguage=\"PascalScript\""),
        QStringLiteral("ScriptLanguage=\"%1\" ScriptText.Text=\"%2\"")
            .arg(QLatin1String(language), script.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("&#10;"))));
    return xml;
}

struct LanguageCase {
    const char *language;
    const char *script;
};

const LanguageCase kDriving[] = {
    {"PascalScript", "var Free, FirstTotal: Integer;\n"
                     "procedure MAfter(Sender: TfrxComponent);\n"
                     "begin\n"
                     "  if <frxDBDataset1.\"项目类型\"> = '项目0002' then begin\n"
                     "    Free := Round(Engine.FreeSpace);\n"
                     "    Engine.CurY := Engine.CurY + 10;\n"
                     "    Engine.CurX := 40; Engine.ShowBand(Child1); Engine.CurX := 0;\n"
                     "  end;\n"
                     "  if <frxDBDataset1.\"项目类型\"> = '项目0003' then Engine.NewPage;\n"
                     "  if not Engine.FinalPass then FirstTotal := Engine.TotalPages;\n"
                     "end;\n"
                     "begin\nend."},
    {"C++Script", "int Free, FirstTotal;\n"
                  "void MAfter(TfrxComponent Sender)\n"
                  "{\n"
                  "  if (<frxDBDataset1.\"项目类型\"> == \"项目0002\") {\n"
                  "    Free = Round(Engine.FreeSpace);\n"
                  "    Engine.CurY = Engine.CurY + 10;\n"
                  "    Engine.CurX = 40; Engine.ShowBand(Child1); Engine.CurX = 0;\n"
                  "  }\n"
                  "  if (<frxDBDataset1.\"项目类型\"> == \"项目0003\") Engine.NewPage();\n"
                  "  if (!Engine.FinalPass) FirstTotal = Engine.TotalPages;\n"
                  "}\n"
                  "{\n}"},
    {"JScript", "var Free = 0, FirstTotal = 0;\n"
                "function MAfter(Sender)\n"
                "{\n"
                "  if (<frxDBDataset1.\"项目类型\"> == \"项目0002\") {\n"
                "    Free = Round(Engine.FreeSpace);\n"
                "    Engine.CurY += 10;\n"
                "    Engine.CurX = 40; Engine.ShowBand(Child1); Engine.CurX = 0;\n"
                "  }\n"
                "  if (<frxDBDataset1.\"项目类型\"> == \"项目0003\") Engine.NewPage();\n"
                "  if (!Engine.FinalPass) FirstTotal = Engine.TotalPages;\n"
                "}\n"},
    {"BasicScript", "Dim Free, FirstTotal\n"
                    "Free = 0 : FirstTotal = 0\n"
                    "Sub MAfter(Sender)\n"
                    "  If <frxDBDataset1.\"项目类型\"> = \"项目0002\" Then\n"
                    "    Free = Round(Engine.FreeSpace)\n"
                    "    Engine.CurY = Engine.CurY + 10\n"
                    "    Engine.CurX = 40 : Engine.ShowBand(Child1) : Engine.CurX = 0\n"
                    "  End If\n"
                    "  If <frxDBDataset1.\"项目类型\"> = \"项目0003\" Then Engine.NewPage\n"
                    "  If Not Engine.FinalPass Then FirstTotal = Engine.TotalPages\n"
                    "End Sub\n"},
};

} // namespace

TEST(EngineScript, HandlersPrintBandsBreakPagesAndReadTheEngineInOneAndTwoPasses)
{
    const double top = 10 * mm;
    const double bottom = 297 * mm - 10 * mm - 25; // above the page footer
    const int free = int(std::lround(bottom - (top + 60)));
    for (const LanguageCase &c : kDriving) {
        for (const bool twoPasses : {false, true}) {
            SCOPED_TRACE(std::string(c.language) + (twoPasses ? ", two passes" : ", one pass"));
            fixtures::Window w;
            w.fill(5);
            w.load(withScript(
                definition(enginePage(), twoPasses ? QStringLiteral("EngineOptions.DoublePass=\"True\"") : QString()),
                c.language, QString::fromUtf8(c.script)));
            ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
            const PreparedReport &r = w.report->preparedReport();
            ASSERT_EQ(r.count(), 2);
            // The first pass saw the total the pages came to; one pass has none.
            const QString summary =
                QStringLiteral("first %1 page 2 of 2 %2").arg(twoPasses ? 2 : 0).arg(twoPasses ? "True" : "False");
            EXPECT_EQ(texts(r, 0), (QStringList{"项目0001", "项目0002", QStringLiteral("余 %1").arg(free), "项目0003",
                                                twoPasses ? "1/2" : "1/1"}));
            EXPECT_EQ(texts(r, 1), (QStringList{"项目0004", "项目0005", summary, "2/2"}));
            // Child1 where the script moved the page's position to, the next row under it and back at the
            // left.
            EXPECT_NEAR(find(r, 0, QStringLiteral("余 %1").arg(free))->top, top + 60 + 10, 1e-6);
            EXPECT_NEAR(find(r, 0, QStringLiteral("余 %1").arg(free))->left, 10 * mm + 40, 1e-6);
            EXPECT_NEAR(find(r, 0, QStringLiteral("项目0003"))->left, 10 * mm, 1e-6);
            EXPECT_NEAR(find(r, 0, QStringLiteral("项目0003"))->top, top + 60 + 10 + 20, 1e-6);
            // After the new page the rows start at its top.
            EXPECT_NEAR(find(r, 1, QStringLiteral("项目0004"))->top, top, 1e-6);
            EXPECT_TRUE(w.boxes.isEmpty());
        }
    }
}

// What a script does wrong with the Engine, or without end: one line each (none for a cancel), the
// pages built so far stay, and where the builder can go on, the rest prints.
TEST(EngineScript, MisuseAndRunawayLoops)
{
    struct Case {
        const char *what;
        const char *script;
        QStringList lines; // exact; a line ending in "*" is a prefix
        int pages;
        bool restPrints; // the last row and the summary are on the last page
        std::int64_t budget = 0;
        int cancelAfter = 0; // pages
        bool twoPasses = false;
    };
    const char *const endlessPages = "procedure MAfter(Sender: TfrxComponent);\nbegin\n  while True do "
                                     "Engine.NewPage;\nend;\nbegin\nend.";
    // Each script below follows a line declaring the summary's variables.
    const Case cases[] = {
        // The handler that never stops making pages ends; the other rows and the summary follow.
        {"endless NewPage", endlessPages, {"Engine.NewPage: 脚本连续生成了 20 个空白页, 不再生成新页"}, 22, true},
        {"endless NewPage, two passes",
         endlessPages,
         {"Engine.NewPage: 脚本连续生成了 20 个空白页, 不再生成新页"},
         22,
         true,
         0,
         0,
         true},
        {"endless NewPage, cancelled", endlessPages, {}, 3, false, 0, 3},
        {"endless NewColumn",
         "procedure MAfter(Sender: TfrxComponent);\nbegin\n  while True do "
         "Engine.NewColumn;\nend;\nbegin\nend.",
         {"Engine.NewColumn: 脚本连续生成了 20 个空白页, 不再生成新页"},
         22,
         true},
        // Bands without end fill pages until the prepared pages' memory is used up.
        {"endless ShowBand",
         "procedure MAfter(Sender: TfrxComponent);\nbegin\n  while True do "
         "Engine.ShowBand(Child1);\nend;\nbegin\nend.",
         {"报表的页太多: 已超过 1 MB 内存, 在第 *"},
         -1,
         false,
         std::int64_t(1) << 20},
        {"a band that shows itself",
         "procedure MAfter(Sender: TfrxComponent);\nbegin\n  "
         "Engine.ShowBand(M);\nend;\nbegin\nend.",
         {"Engine.ShowBand: bands shown inside each other too deeply (4:10)"},
         1,
         false},
        {"not a band",
         "procedure MAfter(Sender: TfrxComponent);\nbegin\n  "
         "Engine.ShowBand(A);\nend;\nbegin\nend.",
         {"Engine.ShowBand: 'A' is not a band of the report (4:10)"},
         1,
         false},
        {"inside a memo's handler",
         "procedure ABefore(Sender: TfrxComponent);\nbegin\n  "
         "Engine.NewPage;\nend;\nbegin\nend.",
         {"Engine.NewPage: not while a band's objects are being built (4:10)"},
         1,
         false},
        {"before any page",
         "begin\n  Engine.NewPage;\nend.",
         {"Engine.NewPage: no page is being built (3:10)"},
         0,
         false},
        // Its calls take their own number of arguments; what it reports is only read.
        {"too many arguments", "begin\n  Engine.NewPage(1);\nend.", {"Too many actual parameters (3:10)"}, 0, false},
        {"a band missing", "begin\n  Engine.ShowBand;\nend.", {"Not enough actual parameters (3:10)"}, 0, false},
        {"page number set",
         "begin\n  Engine.PageNo := 2;\nend.",
         {"Cannot assign to a read-only property: 'PageNo' (3:3)"},
         0,
         false},
        // A script that does not compile keeps the compile form.
        {"does not compile", "begin\n  Engine.NewPage(;\nend.", {"Script 错误在 3:*"}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Window w;
        w.fill(5);
        QString page = enginePage();
        page.replace(QStringLiteral("Name=\"A\""), QStringLiteral("Name=\"A\" OnBeforePrint=\"ABefore\""));
        w.load(withScript(
            definition(page, c.twoPasses ? QStringLiteral("EngineOptions.DoublePass=\"True\"") : QString()),
            "PascalScript", QStringLiteral("var Free, FirstTotal: Integer;\n") + QString::fromUtf8(c.script)));
        w.report->setPreparedMemoryBudget(c.budget);
        if (c.cancelAfter > 0)
            w.report->setProgressHandler([&](TfrxReport &, int pages) { return pages < c.cancelAfter; });
        EXPECT_EQ(w.report->prepareReport(true), c.lines.isEmpty());
        const QStringList got = w.report->errors();
        ASSERT_EQ(got.size(), c.lines.size()) << got.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < got.size(); ++i) {
            if (c.lines[i].endsWith(QLatin1Char('*')))
                EXPECT_TRUE(got[i].startsWith(c.lines[i].chopped(1))) << got[i].toStdString();
            else
                EXPECT_EQ(got[i], c.lines[i]);
        }
        const PreparedReport &r = w.report->preparedReport();
        if (c.pages >= 0)
            EXPECT_EQ(r.count(), c.pages);
        else
            EXPECT_GT(r.count(), 1);
        if (c.restPrints && r.count() > 0) {
            const QStringList last = texts(r, r.count() - 1);
            EXPECT_TRUE(last.contains(QStringLiteral("项目0005"))) << last.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(last.contains(
                QStringLiteral("first 0 page %1 of %1 %2").arg(r.count()).arg(c.twoPasses ? "True" : "False")))
                << last.join(QLatin1Char('|')).toStdString();
        }
    }
}

// Engine.StopReport ends the pass after the band being printed: that page gets its footer, nothing
// after it prints, and a second pass stops in the same place.
TEST(EngineScript, StopReportEndsWithThePageItIsOn)
{
    for (const bool twoPasses : {false, true}) {
        SCOPED_TRACE(twoPasses ? "two passes" : "one pass");
        fixtures::Window w;
        w.fill(5);
        w.load(withScript(
            definition(enginePage(), twoPasses ? QStringLiteral("EngineOptions.DoublePass=\"True\"") : QString()),
            "PascalScript",
            QStringLiteral("procedure MAfter(Sender: TfrxComponent);\nbegin\n"
                           "  if <frxDBDataset1.\"项目类型\"> = '项目0003' then "
                           "Engine.StopReport;\nend;\nbegin\nend.")
                .prepend(QStringLiteral("var Free, FirstTotal: Integer;\n"))));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), 1);
        EXPECT_EQ(texts(r, 0), (QStringList{"项目0001", "项目0002", "项目0003", "1/1"}));
    }
}

// A page whose OnManualBuild handler builds its run: the bands print only where the handler
// shows them, its NewPage breaks the page, and the title and page footer come as on any page.
// A handler the script does not have leaves the page to the bands' own order.
TEST(EngineScript, OnManualBuildBuildsThePageFromTheScript)
{
    const QString page =
        QStringLiteral(
            "<TfrxReportTitle Name=\"T\" Height=\"20\">%1</TfrxReportTitle>"
            "<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%2</TfrxMasterData>"
            "<TfrxReportSummary Name=\"RS\" Top=\"80\" Height=\"20\">%3</TfrxReportSummary>"
            "<TfrxPageFooter Name=\"PF\" Top=\"300\" Height=\"20\">%4</TfrxPageFooter>")
            .arg(memo(QStringLiteral("TM"), QStringLiteral("标题")),
                 memo(QStringLiteral("A"), QStringLiteral("[frxDBDataset1.\"项目类型\"]")),
                 memo(QStringLiteral("S"), QStringLiteral("合计")),
                 memo(QStringLiteral("P"), QStringLiteral("第[Page#]页")));
    const char *script = "procedure Page1OnManualBuild(Sender: TfrxComponent);\n"
                         "var n: Integer;\n"
                         "begin\n"
                         "  n := 0;\n"
                         "  frxDBDataset1.First;\n"
                         "  while not frxDBDataset1.Eof do begin\n"
                         "    if n = 2 then Engine.NewPage;\n"
                         "    Engine.ShowBand(MasterData1);\n"
                         "    if n = 0 then Engine.ShowBand(MasterData1);\n"
                         "    n := n + 1;\n"
                         "    frxDBDataset1.Next;\n"
                         "  end;\n"
                         "end;\n"
                         "begin end.";
    struct Case {
        const char *what, *handler;
        QList<QStringList> pages;
    };
    const Case cases[] = {
        {"built by the handler",
         "Page1OnManualBuild",
         {{"标题", "项目0001", "项目0001", "项目0002", "第1页"}, {"项目0003", "第2页"}}},
        {"a handler the script lacks", "Page1Other", {{"标题", "项目0001", "项目0002", "项目0003", "合计", "第1页"}}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(3);
        QString xml = withScript(definition(page), "PascalScript", QString::fromLatin1(script));
        xml.replace(
            QStringLiteral("<TfrxReportPage Name=\"Page1\""),
            QStringLiteral("<TfrxReportPage Name=\"Page1\" OnManualBuild=\"%1\"").arg(QLatin1String(c.handler)));
        w.load(xml);
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what << ": " << w.report->errors().join(u'\n').toStdString();
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), c.pages.size()) << c.what;
        for (int p = 0; p < r.count(); ++p)
            EXPECT_EQ(texts(r, p), c.pages[p]) << c.what << " page " << p;
    }
}

// Report.Variables['Name'], and Set and Get, read and set a variable by name from the main
// block and a handler, a new name added; after the run the report's variables are as the definition has them.
TEST(EngineScript, ReportVariablesAreReadAndSetByName)
{
    const LanguageCase cases[] = {
        // By Set and Get in this one; Get gives the value the expression has.
        {"PascalScript", "var Old: String;\n"
                         "procedure MBefore(Sender: TfrxComponent);\n"
                         "begin\n"
                         "  Set('医院', QuotedStr(<frxDBDataset1.\"项目类型\">));\n"
                         "end;\n"
                         "begin\n"
                         "  Old := '''' + Get('医院') + '''';\n"
                         "  Set('新变量', '1 + 2');\n"
                         "end."},
        {"C++Script", "String Old;\n"
                      "void MBefore(TfrxComponent Sender)\n"
                      "{\n"
                      "  Report.Variables[\"医院\"] = QuotedStr(<frxDBDataset1.\"项目类型\">);\n"
                      "}\n"
                      "{\n"
                      "  Old = Report.Variables[\"医院\"];\n"
                      "  Report.Variables[\"新变量\"] = \"1 + 2\";\n"
                      "}"},
        {"JScript", "var Old = Report.Variables[\"医院\"];\n"
                    "function MBefore(Sender)\n"
                    "{\n"
                    "  Report.Variables[\"医院\"] = QuotedStr(<frxDBDataset1.\"项目类型\">);\n"
                    "}\n"
                    "Report.Variables[\"新变量\"] = \"1 + 2\";\n"},
    };
    for (const LanguageCase &c : cases) {
        SCOPED_TRACE(c.language);
        fixtures::Window w;
        w.fill(2);
        QString xml = withScript(
            definition(
                QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"20\">%1</TfrxReportTitle>"
                               "<TfrxMasterData Name=\"M\" Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\" "
                               "OnBeforePrint=\"MBefore\">%2</TfrxMasterData>")
                    .arg(memo(QStringLiteral("T"), QStringLiteral("[Old] [新变量]")),
                         memo(QStringLiteral("A"), QStringLiteral("[医院]")))),
            c.language, QString::fromUtf8(c.script));
        xml.replace(QStringLiteral("<Variables/>"),
                    QStringLiteral("<Variables><item Name=\"医院\" Value=\"&#39;一院&#39;\"/></Variables>"));
        w.load(xml);
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(texts(w.report->preparedReport(), 0), (QStringList{"'一院' 3", "项目0001", "项目0002"}));
        ASSERT_EQ(w.report->variables()->count(), 1);
        EXPECT_EQ(static_cast<TfrxVariable *>(w.report->variables()->item(0))->value(), QStringLiteral("'一院'"));
    }
}
