// The page builder: scripts and events, and the errors and messages of a run.

#include "BuilderTestSupport.h"

// Runs each table row through a fresh report and checks four results together: the error lines,
// the failed return value, the number of pages kept, and the message box text. A failed run can
// still leave pages, so the page count is part of the expectation rather than assumed to be zero.
TEST(Builder, ErrorLines)
{
    // Rows are filled by position, so the field order matters. The last two fields have defaults,
    // which lets ordinary rows stop after the page count; a row that sets the variables must also
    // spell out the flag before them.
    struct Case {
        const char *what;
        QString page;
        // Becomes the dataset list of the definition. A name listed here that the report cannot
        // find stops the run before a page is begun, even if no memo uses it.
        QStringList datasets;
        // Extra attribute text for the report element, used here to carry a script; empty means
        // the definition gets none.
        QString root;
        QStringList expected; // exact lines; a line ending in "*" is a prefix
        // Pages expected to remain after the failure: 0 when the run stops before building, as
        // with a missing dataset or a script that does not compile, and 1 when the error comes up
        // while a page is being built.
        int pages;
        // When set, the dataset starts closed and its attempt to open fails with a fixed message,
        // standing for a query the database rejects.
        bool closedWithError = false;
        QString variables = {}; // the Variables element, when not empty
    };
    // The placeholder takes the memos of a data band, so their expressions are evaluated while its
    // rows are built.
    const QString band = QStringLiteral(
        "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>");
    const QStringList one = {QStringLiteral("frxDBDataset1")};
    // The expected lines are in sorted order, not the order of discovery: memos B2, A1 and C are
    // reported as A1, B2, C, and datasets Nope and Gone as Gone, Nope. With five rows a faulty
    // memo still gives one line. For the circular variables, va needs vb and vb needs va again, so
    // the line names va, the one the memo asked for. In the event row, OnPreviewClick names a
    // procedure that exists and is reported, while OnMouseEnter names one the script lacks and
    // adds no line.
    const Case cases[] = {
        {"missing dataset",
         band.arg(memo("A", "[frxDBDataset1.\"项目类型\"]")),
         {"Nope", "frxDBDataset1", "Gone"},
         {},
         {"数据集 \"Gone\" 不存在", "数据集 \"Nope\" 不存在"},
         0},
        {"missing field, building goes on",
         band.arg(memo("B2", "[frxDBDataset1.\"Nope\"]") + memo("A1", "[frxDBDataset1.\"Zero\"]") +
                  memo("C", "[frxDBDataset1.\"Nope\"]")),
         one,
         {},
         {"A1: 字段不存在: frxDBDataset1.\"Zero\"", "B2: 字段不存在: frxDBDataset1.\"Nope\"",
          "C: 字段不存在: frxDBDataset1.\"Nope\""},
         1},
        {"data-field memo",
         band.arg(memo("D", "", 0, 0, 100, 18, "DataSetName=\"frxDBDataset1\" DataField=\"Nope\"")),
         one,
         {},
         {"D: 字段不存在: frxDBDataset1.\"Nope\""},
         1},
        // The page begun before the memo was built stays.
        {"bad expression ends the run", band.arg(memo("E", "x [1 +] y")), one, {}, {"E: 表达式错误 '1 +': *"}, 1},
        {"dataset outside the list",
         band.arg(memo("E", "[Other.\"X\"]")),
         one,
         {},
         {"E: 表达式错误 'Other.\"X\"': *"},
         1},
        {"bad script",
         band.arg(memo("A", "a")),
         one,
         QStringLiteral("ScriptText.Text=\"begin&#13;&#10;  x := ;&#13;&#10;end.\""),
         {"Script 错误在 2:*"},
         0},
        {"query that cannot open",
         band.arg(memo("A", "[frxDBDataset1.\"项目类型\"]")) + memo("T", "title"),
         one,
         {},
         {"Syntax error in query. Incomplete query clause"},
         1,
         true},
        // Inputs that once crashed or hung the builder.
        {"variable that refers to itself",
         band.arg(memo("A", "[v]")),
         one,
         {},
         {"A: 变量 \"v\" 引用了自身"},
         1,
         false,
         QStringLiteral("<Variables><item Name=\"v\" Value=\"&#60;v&#62; + 1\"/></Variables>")},
        {"variables that refer to each other",
         band.arg(memo("A", "[va]")),
         one,
         {},
         {"A: 变量 \"va\" 引用了自身"},
         1,
         false,
         QStringLiteral(
             "<Variables><item Name=\"va\" Value=\"&#60;vb&#62;\"/><item Name=\"vb\" Value=\"&#60;va&#62; * 2\"/></Variables>")},
        {"date beyond the calendar",
         band.arg(memo("A", "[FormatDateTime('yyyy', 1e308)]")),
         one,
         {},
         {"A: Invalid argument to date encode"},
         1},
        {"event this system does not raise",
         band.arg(memo("A", "x", 0, 0, 200, 18, "OnPreviewClick=\"AClick\" OnMouseEnter=\"NoSuchHandler\"")),
         one,
         QStringLiteral(
             "ScriptText.Text=\"procedure AClick(Sender: TfrxView);&#13;&#10;begin&#13;&#10;end;&#13;&#10;begin&#13;&#10;end.\""),
         {"A: 不支持事件 OnPreviewClick, AClick 不会运行"},
         1},
    };
    // A new window per row keeps errors, boxes and prepared pages of one case from reaching the
    // next.
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(5);
        // The dataset has to be closed before the run, so that preparing the report is what tries
        // to open it and meets the error.
        if (c.closedWithError) {
            w.data->setOpen(false);
            w.data->setOpenError(QStringLiteral("Syntax error in query. Incomplete query clause"));
        }
        QString def = definition(c.page, c.root, c.datasets);
        // The definition is expected to hold an empty Variables element, which is swapped for the
        // row's own. The replacement does nothing if that exact text is absent, and the case would
        // then run without its variables.
        if (!c.variables.isEmpty())
            def.replace(QStringLiteral("<Variables/>"), c.variables);
        w.load(def);
        // The result is false for any reported error, including those where building carried on to
        // the end and left a page.
        EXPECT_FALSE(w.report->prepareReport(true)) << c.what;
        const QStringList got = w.report->errors();
        // The sizes must agree before the loop below indexes both lists. A mismatch leaves the
        // whole test, so later rows are not run.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what << ": " << got.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < got.size(); ++i) {
            if (c.expected[i].endsWith(QLatin1Char('*')))
                EXPECT_TRUE(got[i].startsWith(c.expected[i].chopped(1))) << c.what << ": " << got[i].toStdString();
            else
                EXPECT_EQ(got[i], c.expected[i]) << c.what;
        }
        EXPECT_EQ(w.report->preparedReport().count(), c.pages) << c.what;
        // One box is shown for the whole run, however many errors were collected; the
        // missing-field case has three lines and still one box.
        ASSERT_EQ(w.boxes.size(), 1) << c.what;
        // The box holds a heading line, then the error lines in list order, and ends with a line
        // break after the last one.
        EXPECT_EQ(w.boxes[0], QStringLiteral("发生下列的错误:\n") + got.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // A failed open must not leave the dataset marked as open.
        if (c.closedWithError) {
            EXPECT_FALSE(w.data->isOpen());
        }
    }
}

// An expression fails when its memo is built: what was output before stays, and a memo
// that is never built raises nothing.
TEST(Builder, BadExpressionFailsWhenItsMemoIsBuilt)
{
    // The three placeholders take the memos of the data band, of the footer, and those placed
    // directly on the page. Moving the faulty expression between them decides whether and when it
    // is evaluated.
    const QString page = QStringLiteral(
        "<TfrxMasterData Name=\"M\" Top=\"60\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
        "<TfrxFooter Name=\"F\" Top=\"100\" Height=\"30\">%2</TfrxFooter>%3");
    {
        // Here the faulty expression sits in the footer, which is built after the three rows, so
        // the rows are already on the page when the run ends.
        fixtures::Window w;
        w.fill(3);
        w.load(definition(
            page.arg(memo("A", "[frxDBDataset1.\"项目类型\"]"), memo("S", "[1 +]"), memo("T", "title", 0, 500))));
        EXPECT_FALSE(w.report->prepareReport(true));
        ASSERT_EQ(w.report->errors().size(), 1);
        EXPECT_TRUE(w.report->errors()[0].startsWith(QStringLiteral("S: 表达式错误 '1 +': ")))
            << w.report->errors()[0].toStdString();
        ASSERT_EQ(w.report->preparedReport().count(), 1);
        const QStringList t = texts(w.report->preparedReport(), 0);
        for (const char *row : {"项目0001", "项目0002", "项目0003"})
            EXPECT_TRUE(t.contains(QString::fromUtf8(row))) << row;
    }
    {
        // No rows are filled in this time, so the data band is not built and the faulty expression
        // in A is not evaluated.
        fixtures::Window w;
        w.load(definition(page.arg(memo("A", "[1 +]"), memo("S", "end"), memo("T", "title", 0, 500))));
        EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(w.report->preparedReport().count(), 1);
        // The footer's "end" is missing as well: with no rows, neither the data band nor its
        // footer is printed, and the page memo alone remains.
        EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{"title"});
        EXPECT_TRUE(w.boxes.isEmpty());
    }
}

TEST(Builder, SilentModeCollectsWithoutTheBox)
{
    // One missing field is enough here: silent mode must change how the error is shown, not
    // whether it counts.
    fixtures::Window w;
    w.fill(1);
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("A", "[frxDBDataset1.\"Nope\"]"))));
    // Set before the run, because the box would otherwise appear at its end. The run still returns
    // false and the error line is still in the list.
    w.report->engineOptions()->setSilentMode(true);
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors().size(), 1);
    EXPECT_TRUE(w.boxes.isEmpty());
}

TEST(Builder, ScriptChangesAreUndoneAfterTheRun)
{
    // The script changes the report's own objects in two ways: its main block once, before the
    // bands are built, and the handler again for each row. Both kinds of change must show in the
    // output and be gone from the objects afterwards.
    fixtures::Window w;
    w.fill(2);
    // A starts at 10 points, so the handler prints the first row at 11 and the second at 12, each
    // row building on the one before. Line breaks are written as character references because an
    // XML parser turns raw ones inside an attribute into spaces.
    const QString script = QStringLiteral(
        "procedure ABefore(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  A.Font.Size := A.Font.Size + 1;&#13;&#10;end;&#13;&#10;"
        "begin&#13;&#10;  T.Text := 'changed';&#13;&#10;  M.Visible := True;&#13;&#10;end.");
    // The band is hidden in the definition, so the rows expected below appear only because the
    // main block makes it visible.
    w.load(definition(
        QStringLiteral(
            "<TfrxMasterData Name=\"M\" Height=\"30\" Visible=\"False\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>%2")
            .arg(memo("A", "[frxDBDataset1.\"项目类型\"]", 0, 0, 200, 18, "OnBeforePrint=\"ABefore\""),
                 memo("T", "original", 0, 500)),
        QStringLiteral("ScriptText.Text=\"%1\"").arg(script)));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    EXPECT_EQ(texts(r, 0), (QStringList{"changed", "项目0001", "项目0002"}));
    // 11 points make a 15-pixel em, which the text is drawn with: 11.25 points.
    EXPECT_EQ(r.style(find(r, 0, QStringLiteral("项目0001"))->style).font.size, 11.25);
    // 12 points are exactly 16 pixels at 96 per inch, so nothing is rounded here, unlike the row
    // before.
    EXPECT_EQ(r.style(find(r, 0, QStringLiteral("项目0002"))->style).font.size, 12);
    // These are the report's own objects, not the prepared copies, so they show what the run left
    // behind.
    auto *t = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("T")));
    auto *a = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("A")));
    EXPECT_EQ(t->text(), QStringLiteral("original"));
    EXPECT_EQ(a->font()->size(), 10);
    EXPECT_FALSE(w.report->findObject(QStringLiteral("M"))->visible());
    // Preparing again gives the same pages.
    const QByteArray first = r.toXml();
    // If the font size had been left at 12, this run would print the rows at 13 and 14 and the XML
    // would differ. The first result was copied beforehand, since the report's prepared pages are
    // rebuilt here.
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->preparedReport().toXml(), first);
}

// The newer objects' settings are there for scripts, as the older ones' are.
TEST(Builder, ScriptsReachTheSettingsOfEveryObjectClass)
{
    fixtures::Window w;
    w.fill(1);
    // The last statement reads back two values set before it: '12345678' from the barcode and 255
    // from the gradient, joined as "12345678255". The check box, highlight and rotation settings
    // are covered by the script running without an error.
    const QString script = QStringLiteral(
        "begin&#13;&#10;  C.Checked := True;&#13;&#10;  B.Text := '12345678';&#13;&#10;  G.BeginColor := 255;&#13;&#10;"
        "  T.Highlight.Color := 255;&#13;&#10;  T.Rotation := 90;&#13;&#10;  T.Text := B.Text + IntToStr(G.BeginColor);&#13;&#10;end.");
    // The barcode starts with the text "1", so the expected string can come only from the script's
    // assignment.
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"R\" Height=\"100\">%1"
                                     "<TfrxCheckBoxView Name=\"C\" Left=\"300\" Width=\"20\" Height=\"20\"/>"
                                     "<TfrxBarCodeView Name=\"B\" Left=\"400\" Width=\"150\" Height=\"40\" Text=\"1\"/>"
                                     "<TfrxGradientView Name=\"G\" Left=\"600\" Width=\"50\" Height=\"20\"/>"
                                     "</TfrxReportTitle>")
                          .arg(memo("T", "original", 0, 0, 200, 200)),
                      QStringLiteral("ScriptText.Text=\"%1\"").arg(script)));
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(texts(w.report->preparedReport(), 0).contains(QStringLiteral("12345678255")));
}

// A sum over a field the dataset lacks: one line, naming the memo that holds the sum.
TEST(Builder, AggregateOverAMissingFieldNamesItsMemo)
{
    // Three rows feed the sum, yet the missing field must be reported once and under the footer
    // memo Total, although the values are gathered while the data band is running.
    fixtures::Window w;
    w.fill(3);
    w.load(definition(
        QStringLiteral(
            "<TfrxHeader Name=\"Header1\" Top=\"10\" Height=\"20\"/>"
            "<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
            "<TfrxFooter Name=\"Footer1\" Top=\"70\" Height=\"20\">%2</TfrxFooter>")
            .arg(memo("Memo1", "[frxDBDataset1.\"项目类型\"]"),
                 memo("Total", "合计 [SUM(<frxDBDataset1.\"Nope\">, MasterData1)]"))));
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("Total: 字段不存在: frxDBDataset1.\"Nope\"")});
}

// The clash is reported by loading, before anything is prepared. The second memo stays in the
// report without the taken name, so its own later error is labelled with its class name instead.
TEST(Builder, DuplicateObjectNameIsNamed)
{
    fixtures::Window w;
    w.fill(2);
    w.load(definition(
        QStringLiteral(
            "<TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1%2</TfrxMasterData>")
            .arg(memo("Memo1", "[frxDBDataset1.\"项目类型\"]"), memo("Memo1", "[frxDBDataset1.\"Nope\"]", 300))));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("A component named Memo1 already exists")});
    // Preparing starts a new error list: the line about the duplicate name is gone afterwards and
    // the missing field stands alone.
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("TfrxMemoView: 字段不存在: frxDBDataset1.\"Nope\"")});
}

// The report's ScriptLanguage picks the front end; its handlers and memo expressions run in it.
TEST(Builder, ScriptsInEachLanguage)
{
    // One row per language. Each script does the same two things, so a single set of checks fits
    // them all: the main part sets T to "main" and the handler brings A to 15 points.
    struct Case {
        const char *language;
        const char *script; // XML-escaped
        // Text of memo E, written in the syntax of the row's language; it must come out as "yes".
        const char *expression;
    };
    // The JScript handler adds 5 to the starting size of 10 instead of assigning 15, which also
    // tries the compound assignment. In the BasicScript row the apostrophe opens a comment that
    // runs to the line end, so the encoded line breaks are needed to keep End Sub out of it.
    const Case cases[] = {
        {"PascalScript",
         "procedure ABefore(Sender: TfrxComponent);&#10;begin A.Font.Size := 15; end;&#10;begin T.Text := 'main'; end.",
         "[IIF(1 = 1, 'yes', 'no')]"},
        {"C++Script", "void ABefore(TfrxComponent Sender) { A.Font.Size = 15; }&#10;{ T.Text = &quot;main&quot;; }",
         "[1 == 1 ? \"yes\" : \"no\"]"},
        {"JScript", "function ABefore(Sender) { A.Font.Size += 5; }&#10;T.Text = 'main';", "[1 == 1 ? 'yes' : 'no']"},
        {"BasicScript",
         "Sub ABefore(Sender)&#10;  A.Font.Size = 15 ' the handler named in the definition&#10;End Sub&#10;T.Text = &quot;main&quot;",
         "[IIf(1 = 1 And Not False, \"yes\", \"no\")]"},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(1);
        QString xml = definition(
            QStringLiteral(
                "<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>%2%3")
                .arg(memo("A", "[frxDBDataset1.\"项目类型\"]", 0, 0, 200, 18, "OnBeforePrint=\"ABefore\""),
                     memo("T", "original", 0, 500), memo("E", QString::fromUtf8(c.expression), 0, 600)),
            QStringLiteral("ScriptText.Text=\"%1\"").arg(QString::fromUtf8(c.script)));
        // The definition names PascalScript by default, so the language is swapped in the finished
        // XML. For the first row this replaces the text with itself.
        xml.replace(QStringLiteral("ScriptLanguage=\"PascalScript\""),
                    QStringLiteral("ScriptLanguage=\"%1\"").arg(QLatin1String(c.language)));
        w.load(xml);
        ASSERT_TRUE(w.report->prepareReport(true))
            << c.language << ": " << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        EXPECT_EQ(texts(r, 0), (QStringList{"main", "yes", "项目0001"})) << c.language;
        // 15 points are exactly 20 pixels at 96 per inch, so the size comes back without rounding.
        EXPECT_EQ(r.style(find(r, 0, QStringLiteral("项目0001"))->style).font.size, 15) << c.language;
    }
    // Any other language: one line, and nothing runs or is built.
    fixtures::Window w;
    w.fill(1);
    QString xml = definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("A", "[frxDBDataset1.\"项目类型\"]")),
        QStringLiteral("ScriptText.Text=\"Sub Main&#10;End Sub\""));
    // The language name is refused before the script text is looked at, so the expected line
    // speaks of the language and gives no position.
    xml.replace(QStringLiteral("ScriptLanguage=\"PascalScript\""), QStringLiteral("ScriptLanguage=\"VBScript\""));
    w.load(xml);
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("不支持的脚本语言: VBScript")});
    EXPECT_EQ(w.report->preparedReport().count(), 0);
    // A BasicScript compile error: one line with its position, and nothing runs or is built.
    fixtures::Window bad;
    bad.fill(1);
    xml = definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("A", "[frxDBDataset1.\"项目类型\"]")),
        QStringLiteral("ScriptText.Text=\"Sub ABefore(Sender)&#10;  If A.Visible&#10;End Sub\""));
    xml.replace(QStringLiteral("ScriptLanguage=\"PascalScript\""), QStringLiteral("ScriptLanguage=\"BasicScript\""));
    bad.load(xml);
    EXPECT_FALSE(bad.report->prepareReport(true));
    // The second script line is "  If A.Visible": two spaces, "If", a space and nine characters
    // make 14, so column 15 is just past its end, where Then was expected.
    EXPECT_EQ(bad.report->errors(), QStringList{QStringLiteral("Script 错误在 2:15: 'Then' expected")});
    EXPECT_EQ(bad.report->preparedReport().count(), 0);
}

TEST(Builder, ProgressAndCancel)
{
    fixtures::Window w;
    // Enough rows to need more than two pages, so that stopping at the second one cuts the report
    // short.
    w.fill(200);
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"30\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("A", "[frxDBDataset1.\"项目类型\"]"))));
    QList<int> seen;
    // The handler receives the number of pages so far and returns whether to go on: 1 gives true,
    // 2 gives false and ends the run. It holds a reference to the list above, which must outlive
    // its use.
    w.report->setProgressHandler([&](TfrxReport &, int pages) {
        seen.append(pages);
        return pages < 2;
    });
    // Cancelling is not an error: the run still returns true and the two pages begun by then are
    // kept.
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_EQ(seen, (QList<int>{1, 2}));
    EXPECT_EQ(w.report->preparedReport().count(), 2);
    // An empty handler removes the callback. The next run goes past two pages, which shows that
    // the earlier cancel does not carry over.
    w.report->setProgressHandler({});
    EXPECT_TRUE(w.report->prepareReport(true));
    EXPECT_GT(w.report->preparedReport().count(), 2);
}

// The report's and the page's events run: OnStartReport before the first band and the page's
// OnBeforePrint before its bands; OnStopReport, run at the end, fails nothing.
TEST(Builder, ReportAndPageEventsRun)
{
    fixtures::Window w;
    w.fill(2);
    // Log is a script global shared by the handlers. It goes from empty to "start;" and then
    // "start;page;", and the title memo copies it at that point. The stop handler hands its text
    // to ShowMessage, so it cannot show up on the page.
    const QString script =
        QStringLiteral("var Log: String;&#13;&#10;"
                       "procedure Start(Sender: TfrxComponent);&#13;&#10;begin Log := Log + 'start;'; end;&#13;&#10;"
                       "procedure PageStart(Sender: TfrxComponent);&#13;&#10;begin Log := Log + 'page;'; end;&#13;&#10;"
                       "procedure Stop(Sender: TfrxComponent);&#13;&#10;begin ShowMessage(Log + 'stop'); end;&#13;&#10;"
                       "procedure T1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin T1.Text := Log; end;&#13;&#10;"
                       "begin&#13;&#10;end.");
    QString def =
        definition(QStringLiteral("<TfrxReportTitle Name=\"Title\" Height=\"30\">%1</TfrxReportTitle>")
                       .arg(memo("T1", "", 0, 0, 200, 18, QStringLiteral("OnBeforePrint=\"T1OnBeforePrint\""))),
                   QStringLiteral("OnStartReport=\"Start\" OnStopReport=\"Stop\" ScriptText.Text=\"%1\"").arg(script));
    // The page's event is added by replacing text in the finished definition. If the page tag did
    // not match, the handler would not run and "page;" would be missing from the memo.
    def.replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""),
                QStringLiteral("<TfrxReportPage Name=\"Page1\" OnBeforePrint=\"PageStart\""));
    w.load(def);
    EXPECT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(w.report->preparedReport().count(), 1);
    EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{QStringLiteral("start;page;")});
}
