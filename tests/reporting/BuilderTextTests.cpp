// The page builder: memos and text.

#include "BuilderTestSupport.h"

// Highlight.Condition: the memo's value decides its font and fill, row by row.
TEST(Builder, HighlightCondition)
{
    fixtures::Window w;
    w.fill(3); // totals 1.5, 2.5, 3.5
    w.load(definition(
        QStringLiteral("<TfrxMasterData Name=\"M\" Height=\"20\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("V", "[frxDBDataset1.\"Expr1001\"]", 0, 0, 100, 18,
                      "Highlight.Condition=\"Value &gt; 2\" Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" "
                      "Highlight.Color=\"65535\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const struct {
        const char *text;
        bool lit;
    } rows[] = {{"1.5", false}, {"2.5", true}, {"3.5", true}};
    for (const auto &row : rows) {
        const PObject *o = find(r, 0, QString::fromLatin1(row.text));
        ASSERT_TRUE(o) << row.text;
        const PStyle &st = r.style(o->style);
        EXPECT_EQ(st.font.color, row.lit ? 255 : 0) << row.text;
        EXPECT_EQ(st.font.style, row.lit ? 1 : 0) << row.text;
        EXPECT_EQ(st.fill, row.lit ? 65535 : kColorNone) << row.text;
    }
    // Value means nothing outside a condition.
    fixtures::Window w2;
    w2.load(definition(memo("E", "[Value]")));
    EXPECT_FALSE(w2.report->prepareReport(true));
    ASSERT_EQ(w2.report->errors().size(), 1);
    EXPECT_TRUE(w2.report->errors()[0].startsWith(QStringLiteral("E: 表达式错误 'Value'")))
        << w2.report->errors()[0].toStdString();
}

// Underlines: a rule under every line the box holds, across its width, in the text's colour.
TEST(Builder, MemoUnderlines)
{
    fixtures::Window w;
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"100\">%1</TfrxReportTitle>")
                          .arg(memo("U", "one", 10, 0, 150, 60, "Underlines=\"True\" Font.Color=\"255\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const PObject *text = find(r, 0, QStringLiteral("one"));
    ASSERT_TRUE(text);
    const PStyle &ts = r.style(text->style);
    const double lh = TextLayout::lineHeight(ts.font) + ts.lineSpacing;
    QVector<double> ys;
    for (const PObject &o : r.page(0).objects)
        if (o.kind == PKind::Line) {
            EXPECT_NEAR(o.left, text->left, 1e-6);
            EXPECT_NEAR(o.width, 150, 1e-6);
            EXPECT_EQ(r.style(o.style).frame.color, 255);
            ys.append(o.top - text->top);
        }
    ASSERT_EQ(ys.size(), int((60 - ts.gapY) / lh));
    for (int i = 0; i < ys.size(); ++i)
        EXPECT_NEAR(ys[i], ts.gapY + (i + 1) * lh, 1e-6);

    // Cut at the bottom of a band lower than itself, the memo keeps the rules that lie inside.
    fixtures::Window cut;
    cut.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"30\">%1</TfrxReportTitle>")
                            .arg(memo("U", "one", 10, 0, 150, 60, "Underlines=\"True\""))));
    ASSERT_TRUE(cut.report->prepareReport(true));
    const PreparedReport &c = cut.report->preparedReport();
    const PObject *box = find(c, 0, QStringLiteral("one"));
    ASSERT_TRUE(box);
    int rules = 0;
    for (const PObject &o : c.page(0).objects)
        if (o.kind == PKind::Line) {
            EXPECT_LE(o.top, box->top + box->height + 1e-6);
            ++rules;
        }
    EXPECT_EQ(rules, int((box->height - ts.gapY) / lh));
}

TEST(Builder, StretchedChineseTextGrowsTheBandAndOthersNeverSpill)
{
    fixtures::Window w;
    w.fill(2);
    const QString longText = QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    w.load(definition(
        QStringLiteral(
            "<TfrxMasterData Name=\"M\" Top=\"10\" Height=\"20\" Stretched=\"True\" DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>"
            "<TfrxFooter Name=\"F\" Top=\"40\" Height=\"40\">%2</TfrxFooter>")
            .arg(memo("S", longText, 0, 0, 100, 20, "StretchMode=\"smActualHeight\""),
                 memo("N", longText, 0, 0, 100, 40))));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    const auto &objs = r.page(0).objects;
    ASSERT_EQ(objs.size(), 3);
    const PStyle &st = r.style(objs[0].style);
    const QStringList lines = TextLayout::breakLines(longText, st.font, 100 - 2 * st.gapX, true);
    ASSERT_GT(lines.size(), 3);
    for (const QString &l : lines)
        EXPECT_LE(TextLayout::textWidth(l, st.font), 100 - 2 * st.gapX + 1e-6);
    EXPECT_EQ(lines.join(QString()), longText);
    const double grown = TextLayout::layout(longText, st, 100, 20).textHeight;
    EXPECT_NEAR(objs[0].height, grown, 1e-9);
    // The second row starts below the grown first one.
    EXPECT_NEAR(objs[1].top, objs[0].top + grown, 1e-9);
    // The footer's memo keeps only the lines its box holds.
    const PObject &n = objs[2];
    EXPECT_NEAR(n.top, objs[1].top + grown, 1e-9);
    const QStringList kept = n.text.split(QStringLiteral("\r\n"));
    const double lh = TextLayout::lineHeight(st.font) + st.lineSpacing;
    EXPECT_EQ(kept.size(), int((40 - 2 * st.gapY) / lh));
    EXPECT_EQ(kept, lines.mid(0, kept.size()));
    EXPECT_LE(n.height, 40);
}

// A memo designed for exactly two lines of 13-pixel 宋体 (two lines of 13 plus their
// spacing and gaps) keeps both, and so does every box of the sample report.
TEST(Builder, MemosKeepTheLinesTheirDesignerSaw)
{
    fixtures::Window w;
    w.fill(3);
    const QString twoLines = QStringLiteral("门诊收费项目类型统计表门诊收费项目类");
    const QString band = QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"40\">%1</TfrxReportTitle>");
    // 96 units inside the gaps hold seven characters of 13: 14 on two lines, 2 x (13 + 2) + 2 high.
    w.load(definition(band.arg(memo("M", twoLines.left(14), 0, 0, 100, 32, "Font.Name=\"宋体\" Font.Height=\"-13\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.page(0).objects.size(), 1);
    const PObject &m = r.page(0).objects[0];
    EXPECT_EQ(m.text, twoLines.left(7) + QStringLiteral("\r\n") + twoLines.mid(7, 7));
    EXPECT_EQ(TextLayout::layout(m.text, r.style(m.style), m.width, m.height).lines.size(), 2);
    EXPECT_EQ(expectEveryLineVisible(r), 2);

    fixtures::Window sample;
    sample.fill(30);
    ASSERT_TRUE(sample.report->loadFromFile(QStringLiteral(MZSF_EXAMPLE_REPORT)));
    ASSERT_TRUE(sample.report->prepareReport(true));
    EXPECT_GT(expectEveryLineVisible(sample.report->preparedReport()), 60);
}

TEST(Builder, NamedStylesSupplyFontFrameAndFill)
{
    fixtures::Window w;
    w.fill(1);
    QString xml = definition(
        memo("A", "styled", 0, 0, 200, 18, "Style=\"title\" Font.Name=\"宋体\" Color=\"65280\"") +
        memo("B", "own", 0, 40, 200, 18, "Font.Name=\"宋体\" Frame.Typ=\"ftTop\"") +
        memo("C", "unknown style", 0, 80, 200, 18, "Style=\"Nope\" Font.Name=\"宋体\"") +
        QStringLiteral(
            "<TfrxShapeView Name=\"Sh\" Left=\"0\" Top=\"120\" Width=\"50\" Height=\"50\" Style=\"Title\"/>"));
    xml.replace(
        QStringLiteral("<Style/>"),
        QStringLiteral("<Style><item Name=\"Title\" Color=\"255\" Font.Name=\"黑体\" Font.Height=\"-21\" "
                       "Font.Style=\"fsBold\" Font.Color=\"16711680\" Frame.Typ=\"15\" Frame.Width=\"2\"/></Style>"));
    w.load(xml);
    // A style that does not exist gives a line; the rest prints.
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("C: 样式 Nope 不存在")});
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 1);
    const PStyle &a = r.style(find(r, 0, QStringLiteral("styled"))->style);
    EXPECT_EQ(a.font.name, QStringLiteral("黑体"));
    EXPECT_EQ(a.font.size, 21 * 72.0 / 96);
    EXPECT_EQ(a.font.style, int(TFont::fsBold));
    EXPECT_EQ(a.font.color, 0xFF0000);
    EXPECT_EQ(a.frame.sides, 15);
    EXPECT_EQ(a.frame.width, 2);
    EXPECT_EQ(a.fill, 0xFF);
    for (const char *own : {"own", "unknown style"}) {
        const PStyle &b = r.style(find(r, 0, QString::fromUtf8(own))->style);
        EXPECT_EQ(b.font.name, QStringLiteral("宋体")) << own;
        EXPECT_EQ(b.fill, kColorNone) << own;
    }
    for (const PObject &o : r.page(0).objects)
        if (o.kind == PKind::Shape) {
            EXPECT_EQ(r.style(o.style).fill, 0xFF);
            EXPECT_EQ(r.style(o.style).frame.sides, 15);
        }
    // The definition keeps the memo's own settings and the style's name, and saves them.
    auto *m = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("A")));
    EXPECT_EQ(m->font()->name(), QStringLiteral("宋体"));
    EXPECT_EQ(m->color(), 65280);
    EXPECT_EQ(m->style(), QStringLiteral("title"));
    const QString saved = Fr3Writer::write(*w.report);
    fixtures::Window back;
    back.load(saved);
    EXPECT_EQ(Fr3Writer::write(*back.report), saved);
    EXPECT_EQ(qobject_cast<TfrxMemoView *>(back.report->findObject(QStringLiteral("A")))->style(),
              QStringLiteral("title"));
}

// A paragraph cut at the page bottom goes on on the next page where it stopped: the parts'
// lines, each part laid out in its own box, are the lines of the whole text laid out in one,
// with the first-line indent only where a paragraph begins, and, justified, every line but a
// paragraph's last filling the box, the last line before a cut included.
TEST(Builder, AParagraphCutAtThePageBottomCarriesOn)
{
    for (const char *align : {"haLeft", "haBlock"}) {
        SCOPED_TRACE(align);
        fixtures::Window w;
        w.fill(1);
        QString first, second;
        for (int i = 0; i < 30; ++i)
            first += QStringLiteral("word%1 goes on ").arg(i);
        for (int i = 0; i < 8; ++i)
            second += QStringLiteral("next%1 paragraph ").arg(i);
        const QString text = first.trimmed() + QStringLiteral("\r\n") + second.trimmed();
        QString escaped = text.toHtmlEscaped();
        escaped.replace(QStringLiteral("\r\n"), QStringLiteral("&#13;&#10;"));
        const QString page =
            QStringLiteral(
                "<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"230\"/>"
                "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" AllowSplit=\"True\" DataSetName=\"frxDBDataset1\">"
                "<TfrxMemoView Name=\"S\" Width=\"120\" Height=\"20\" ParagraphGap=\"25\" HAlign=\"%2\" StretchMode=\"smActualHeight\" Text=\"%1\"/>"
                "</TfrxMasterData>")
                .arg(escaped, QLatin1String(align));
        w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        QVector<const PObject *> parts;
        for (int p = 0; p < r.count(); ++p)
            for (const PObject &o : r.page(p).objects)
                if (r.sourceName(o.source) == QStringLiteral("S"))
                    parts.append(&o);
        // Cut inside the first paragraph, then at least once more.
        ASSERT_GE(parts.size(), 3);
        PStyle whole = r.style(parts[0]->style);
        EXPECT_FALSE(whole.continuesParagraph);
        EXPECT_TRUE(whole.paragraphGoesOn);
        whole.paragraphGoesOn = false;
        // Each line: its text, where it starts, and where its last word ends when the layout
        // placed its words (justified lines), else -1.
        const auto lineOf = [](const LaidLine &l) {
            return std::tuple(l.text, l.x, l.runs.isEmpty() ? -1.0 : l.runs.last().x + l.runs.last().width);
        };
        const TextBlock all = TextLayout::layout(text, whole, 120, 1e6);
        QVector<std::tuple<QString, double, double>> expected, got;
        for (const LaidLine &l : all.lines)
            expected.append(lineOf(l));
        for (const PObject *o : parts) {
            const TextBlock b = TextLayout::layout(o->text, r.style(o->style), o->width, o->height);
            for (const LaidLine &l : b.lines)
                got.append(lineOf(l));
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(r.style(parts[1]->style).continuesParagraph);
        EXPECT_FALSE(r.style(parts.last()->style).paragraphGoesOn);
        // Each part holds its share of the text as written, the blanks or break at a cut aside.
        QString joined;
        for (const PObject *o : parts) {
            EXPECT_TRUE(text.contains(o->text)) << o->text.toStdString();
            joined += o->text;
        }
        const QRegularExpression blanks(QStringLiteral("[ \r\n]"));
        EXPECT_EQ(joined.remove(blanks), QString(text).remove(blanks));
    }
}

// AllowHTMLTags: the prepared box keeps its tags and says it has them, so the page, an opened
// file and the exports all see the looks; without it the tags are the text. The box's width
// and the lines it keeps are measured in the looks the tags give.
TEST(Builder, MemoHtmlTagsAreLaidOutInTheirLooks)
{
    fixtures::Window w;
    w.fill(1);
    const QString tagged = QStringLiteral("<b>合计</b> <font color=\"#ff0000\">[frxDBDataset1.\"项目类型\"]</font>");
    const QString lines = QStringLiteral("<b>aaa bbb</b> <font color=\"#0000ff\">ccc</font> ddd");
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\">%1%2%3%4</TfrxReportTitle>")
                          .arg(memo("H", tagged, 0, 0, 300, 18, "AllowHTMLTags=\"True\""),
                               memo("L", tagged, 0, 30, 700, 18),
                               memo("A", "<b>WWWW</b>", 0, 60, 10, 18, "AllowHTMLTags=\"True\" AutoWidth=\"True\""),
                               memo("K", lines, 0, 90, 40, 36, "AllowHTMLTags=\"True\""))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();
    const auto box = [&](const char *name) -> const PObject & {
        for (const PObject &o : r.page(0).objects)
            if (r.sourceName(o.source) == QLatin1String(name))
                return o;
        static const PObject none;
        ADD_FAILURE() << name;
        return none;
    };

    const PObject &h = box("H");
    const PStyle &hs = r.style(h.style);
    EXPECT_TRUE(hs.htmlTags);
    EXPECT_EQ(h.text, QStringLiteral("<b>合计</b> <font color=\"#ff0000\">项目0001</font>"));
    EXPECT_EQ(r.shownText(h), QStringLiteral("合计 项目0001"));
    const TextBlock hb = TextLayout::layout(h.text, hs, h.width, h.height);
    ASSERT_EQ(hb.lines.size(), 1);
    ASSERT_EQ(hb.lines[0].runs.size(), 3);
    EXPECT_EQ(hb.lines[0].runs[0].font.style, fbBold);
    EXPECT_EQ(hb.lines[0].runs[2].text, QStringLiteral("项目0001"));
    EXPECT_EQ(hb.lines[0].runs[2].font.color, 0x0000FF);

    const PObject &l = box("L");
    EXPECT_FALSE(r.style(l.style).htmlTags);
    EXPECT_EQ(l.text, h.text);
    EXPECT_EQ(r.shownText(l), l.text);

    const PObject &a = box("A");
    const PStyle &as = r.style(a.style);
    PFont bold = as.font;
    bold.style = fbBold;
    EXPECT_NEAR(a.width, TextLayout::textWidth(QStringLiteral("WWWW"), bold) + 2 * as.gapX, 1e-6);

    // Four words, one to a line in 40 units; the box holds two lines and keeps them, bold.
    const PObject &k = box("K");
    const PStyle &ks = r.style(k.style);
    ASSERT_EQ(TextLayout::linesThatFit(k.height, ks), 2);
    EXPECT_EQ(k.text, QStringLiteral("<b>aaa</b>\r\n<b>bbb</b>"));
    const TextBlock kb = TextLayout::layout(k.text, ks, k.width, k.height);
    ASSERT_EQ(kb.lines.size(), 2);
    for (const LaidLine &line : kb.lines) {
        ASSERT_EQ(line.runs.size(), 1);
        EXPECT_EQ(line.runs[0].font.style, fbBold);
    }
}

// The designer's page shows a memo in the looks the preview gives it: tags, a turned text,
// spacing, a first-line indent, a font given in pixels.
TEST(DesignPage, MemosShowTheLooksThePreviewGivesThem)
{
    fixtures::Window w;
    w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"200\">%1%2%3</TfrxReportTitle>")
                          .arg(memo("H", "<b>x</b>", 0, 0, 100, 18, "AllowHTMLTags=\"True\""),
                               memo("L", "<b>y</b>", 0, 30),
                               memo("R", "turned", 0, 60, 40, 100,
                                    "Rotation=\"90\" CharSpacing=\"2\" ParagraphGap=\"5\" Font.Height=\"-13\" "
                                    "Font.PixelsPerInch=\"96\""))));
    ASSERT_FALSE(w.report->pages().isEmpty());
    const auto *page = qobject_cast<TfrxReportPage *>(w.report->pages().first());
    ASSERT_TRUE(page);
    const PreparedReport d = designPage(*page);
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    for (const QString &text : {QStringLiteral("<b>x</b>"), QStringLiteral("<b>y</b>"), QStringLiteral("turned")}) {
        const PObject *shown = find(d, 0, text);
        const PObject *built = find(r, 0, text);
        ASSERT_TRUE(shown && built) << text.toStdString();
        const PStyle &a = d.style(shown->style), &b = r.style(built->style);
        EXPECT_TRUE(a.font == b.font) << text.toStdString();
        EXPECT_EQ(a.htmlTags, b.htmlTags) << text.toStdString();
        EXPECT_EQ(a.rotation, b.rotation) << text.toStdString();
        EXPECT_EQ(a.charSpacing, b.charSpacing) << text.toStdString();
        EXPECT_EQ(a.paragraphGap, b.paragraphGap) << text.toStdString();
    }
    EXPECT_TRUE(d.style(find(d, 0, QStringLiteral("<b>x</b>"))->style).htmlTags);
    EXPECT_FALSE(d.style(find(d, 0, QStringLiteral("<b>y</b>"))->style).htmlTags);
    const PStyle &turned = d.style(find(d, 0, QStringLiteral("turned"))->style);
    EXPECT_EQ(turned.rotation, 90);
    EXPECT_EQ(turned.charSpacing, 2);
    EXPECT_EQ(turned.paragraphGap, 5);
    EXPECT_NEAR(turned.font.size, 13 * 72.0 / 96, 1e-9);
}

// A tagged memo cut at the page bottom goes on in the looks it had: each part opens the tags
// that are open where it starts and closes what it leaves open.
TEST(Builder, TaggedMemoCutAtThePageBottomKeepsItsLooks)
{
    fixtures::Window w;
    w.fill(1);
    QString sentence;
    for (int i = 0; i < 6; ++i)
        sentence += QStringLiteral("门诊收费项目类型统计报表中文文字换行测试，任意两个汉字之间都可以断开。");
    const QString text = QStringLiteral("<b>%1</b><font color=\"#ff0000\">尾</font>").arg(sentence);
    const QString page =
        QStringLiteral("<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"250\"/>"
                       "<TfrxMasterData Name=\"M\" Top=\"300\" Height=\"20\" Stretched=\"True\" AllowSplit=\"True\" "
                       "DataSetName=\"frxDBDataset1\">%1</TfrxMasterData>")
            .arg(memo("S", text, 0, 0, 100, 20, "StretchMode=\"smActualHeight\" AllowHTMLTags=\"True\""));
    w.load(shortPage(page, {QStringLiteral("frxDBDataset1")}));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_GE(r.count(), 3);
    QString shown;
    int parts = 0;
    for (int p = 0; p < r.count(); ++p) {
        for (const PObject &o : r.page(p).objects) {
            if (r.sourceName(o.source) != QStringLiteral("S"))
                continue;
            ++parts;
            const PStyle &st = r.style(o.style);
            shown += r.shownText(o).remove(QStringLiteral("\r\n"));
            const TextBlock b = TextLayout::layout(o.text, st, o.width, o.height);
            ASSERT_FALSE(b.lines.isEmpty());
            for (const LaidLine &line : b.lines) {
                ASSERT_FALSE(line.runs.isEmpty()) << p << ": " << o.text.toStdString();
                for (const TextRun &run : line.runs) {
                    const bool tail = run.text == QStringLiteral("尾");
                    EXPECT_EQ(run.font.style, tail ? 0 : fbBold) << p << " " << run.text.toStdString();
                    EXPECT_EQ(run.font.color, tail ? 0x0000FF : 0) << p;
                }
            }
        }
    }
    EXPECT_GE(parts, 3);
    EXPECT_EQ(shown, sentence + QStringLiteral("尾"));
}

// Rotation: the prepared box carries the quarter turn it is drawn at; a box turned sideways
// keeps its designed size, since its text runs along its height.
TEST(Builder, MemoRotation)
{
    const struct {
        const char *value;
        int drawn;
    } cases[] = {{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}, {"-90", 270}, {"100", 90}, {"450", 90}};
    for (const auto &c : cases) {
        fixtures::Window w;
        w.load(definition(
            QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\">%1</TfrxReportTitle>")
                .arg(memo(
                    "R", "one two three four five six", 0, 0, 40, 60,
                    QStringLiteral("Rotation=\"%1\" StretchMode=\"smActualHeight\"").arg(QLatin1String(c.value))))));
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        const PObject *o = nullptr;
        for (const PObject &x : r.page(0).objects)
            if (x.kind == PKind::Text && x.text.startsWith(QLatin1String("one")))
                o = &x;
        ASSERT_TRUE(o) << c.value;
        EXPECT_EQ(r.style(o->style).rotation, c.drawn) << c.value;
        if (c.drawn == 90 || c.drawn == 270) {
            EXPECT_EQ(o->text, QStringLiteral("one two three four five six")) << c.value;
            EXPECT_EQ(o->height, 60) << c.value;
        } else {
            // Upright, the narrow box wraps and stretches.
            EXPECT_GT(o->height, 60) << c.value;
        }
    }
}

// CharSpacing and ParagraphGap: measured by the same layout the painter uses, so the width a
// box grows to, where its lines break and where they start all agree.
TEST(Builder, MemoCharSpacingAndParagraphGap)
{
    fixtures::Window w;
    w.load(definition(
        QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"300\">%1%2%3</TfrxReportTitle>")
            .arg(memo("A", "abcd", 0, 0, 10, 18, "AutoWidth=\"True\" CharSpacing=\"3\""),
                 memo("S", "aaaa bbbb", 0, 30, 200, 18, "CharSpacing=\"30\" StretchMode=\"smActualHeight\""),
                 QStringLiteral(
                     "<TfrxMemoView Name=\"P\" Top=\"100\" Width=\"200\" Height=\"18\" "
                     "Text=\"aaaa bbbb&#13;&#10;cc\" ParagraphGap=\"40\" StretchMode=\"smActualHeight\"/>"))));
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('|')).toStdString();
    const PreparedReport &r = w.report->preparedReport();

    const PObject *a = find(r, 0, QStringLiteral("abcd"));
    ASSERT_TRUE(a);
    const PStyle &as = r.style(a->style);
    EXPECT_EQ(as.charSpacing, 3);
    EXPECT_NEAR(a->width, TextLayout::textWidth(QStringLiteral("abcd"), as.font) + 4 * 3 + 2 * as.gapX, 1e-6);

    // Without spacing "aaaa bbbb" fits 200 units; with 30 after each character it takes two lines.
    const PObject *s = nullptr;
    const PObject *p = nullptr;
    for (const PObject &o : r.page(0).objects) {
        if (o.kind == PKind::Text && o.text.startsWith(QLatin1String("aaaa")))
            (r.style(o.style).charSpacing ? s : p) = &o;
    }
    ASSERT_TRUE(s && p);
    const PStyle &ss = r.style(s->style);
    ASSERT_TRUE(TextLayout::fits(QStringLiteral("aaaa bbbb"), ss.font, 200 - 2 * ss.gapX));
    const TextBlock sb = TextLayout::layout(s->text, ss, s->width, s->height);
    ASSERT_EQ(sb.lines.size(), 2);
    EXPECT_EQ(sb.lines[1].text, QStringLiteral("bbbb"));
    EXPECT_NEAR(sb.lines[0].width, TextLayout::textWidth(QStringLiteral("aaaa"), ss.font) + 4 * 30, 1e-6);
    EXPECT_NEAR(s->height, sb.textHeight, 1e-6);

    // Each paragraph's first line starts 40 further in; a wrapped line does not.
    const PStyle &ps = r.style(p->style);
    EXPECT_EQ(ps.paragraphGap, 40);
    const TextBlock pb = TextLayout::layout(p->text, ps, p->width, p->height);
    const double room = 200 - 2 * ps.gapX;
    const bool wraps = !TextLayout::fits(QStringLiteral("aaaa bbbb"), ps.font, room - 40);
    ASSERT_EQ(pb.lines.size(), wraps ? 3 : 2);
    EXPECT_NEAR(pb.lines[0].x, ps.gapX + 40, 1e-6);
    EXPECT_NEAR(pb.lines.last().x, ps.gapX + 40, 1e-6); // "cc" opens a paragraph
    if (wraps) {
        EXPECT_NEAR(pb.lines[1].x, ps.gapX, 1e-6);
    }
}

// A line that fits only without the indent moves its last word down.
TEST(TextLayout, ParagraphGapNarrowsOnlyTheFirstLine)
{
    PStyle st;
    const QString text = QStringLiteral("aaaa bbbb cccc");
    const double full = TextLayout::textWidth(text, st.font);
    st.paragraphGap = 30;
    const TextBlock b = TextLayout::layout(text, st, full + 2 * st.gapX + 10, 100);
    ASSERT_EQ(b.lines.size(), 2);
    EXPECT_EQ(b.lines[0].text, QStringLiteral("aaaa bbbb"));
    EXPECT_EQ(b.lines[1].text, QStringLiteral("cccc"));
    EXPECT_NEAR(b.lines[0].x, st.gapX + 30, 1e-9);
    EXPECT_NEAR(b.lines[1].x, st.gapX, 1e-9);
}
