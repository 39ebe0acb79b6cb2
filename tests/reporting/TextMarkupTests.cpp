#include "reporting/TextLayout.h"
#include "reporting/TextMarkup.h"

#include <gtest/gtest.h>

using namespace mzsf::reporting;

namespace {

constexpr int kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000; // 0x00BBGGRR

// The look of every shown character, as "style/colour" per character, for comparing texts
// whatever their spans.
QStringList looks(const MarkedText &m)
{
    QStringList out;
    for (const TextSpan &s : m.spans)
        for (qsizetype i = 0; i < s.length; ++i)
            out.append(QStringLiteral("%1/%2").arg(s.style).arg(s.color, 6, 16, QLatin1Char('0')));
    return out;
}

PStyle arial(double pixels)
{
    PStyle s;
    s.font.size = pixels * 72 / 96;
    return s;
}

PFont with(PFont f, int style, int color = 0)
{
    f.style = style;
    f.color = color;
    return f;
}

} // namespace

TEST(TextMarkup, TagsGiveLooksAndTheRestIsText)
{
    const struct Case {
        const char *source;
        int baseStyle;
        const char *shown;
        QVector<TextSpan> spans;
    } cases[] = {
        {"a<b>b</b>c", 0, "abc", {{0, 1, 0, 0}, {1, 1, fbBold, 0}, {2, 1, 0, 0}}},
        {"<B>x<i>y</I></b>z", 0, "xyz", {{0, 1, fbBold, 0}, {1, 1, fbBold | fbItalic, 0}, {2, 1, 0, 0}}},
        {"<u>u</u><b><b>x</b>y</b>", 0, "uxy", {{0, 1, fbUnderline, 0}, {1, 2, fbBold, 0}}},
        // Colours: #RRGGBB, #RGB, names, any quoting; the inner font tag wins and gives way again.
        {"<font color=\"#FF0000\">r<font color='#00f'>b</font>r</font>k",
         0,
         "rbrk",
         {{0, 1, 0, kRed}, {1, 1, 0, kBlue}, {2, 1, 0, kRed}, {3, 1, 0, 0}}},
        {"<font color=green>g</font><FONT COLOR = \"Lime\">l</FONT>",
         0,
         "gl",
         {{0, 1, 0, 0x008000}, {1, 1, 0, kGreen}}},
        // A font tag without a colour known here keeps the colour and still closes.
        {"<font color=\"#ff0000\"><font size=3>r</font>r</font>", 0, "rr", {{0, 2, 0, kRed}}},
        {"<font color=\"nonsense\">x</font>", 0, "x", {{0, 1, 0, 0}}},
        // The memo's own bold cannot be closed by a tag; tags add to it.
        {"</b>x<u>y</u>", fbBold, "xy", {{0, 1, fbBold, 0}, {1, 1, fbBold | fbUnderline, 0}}},
        // Closing tags with nothing open are dropped.
        {"x</b></font></i>y", 0, "xy", {{0, 2, 0, 0}}},
        // What is not one of the tags is text: unknown names, tags cut off, stray brackets.
        {"<p>x</p><s>y</s><br>", 0, "<p>x</p><s>y</s><br>", {{0, 20, 0, 0}}},
        {"a < b > c <b", 0, "a < b > c <b", {{0, 12, 0, 0}}},
        {"<b x>y</b x>", 0, "<b x>y</b x>", {{0, 12, 0, 0}}},
        {"<b\r\n>y", 0, "<b\r\n>y", {{0, 6, 0, 0}}},
        {"<font color=\"#ff0000>x", 0, "<font color=\"#ff0000>x", {{0, 22, 0, 0}}},
        {"<<b>>", 0, "<>", {{0, 1, 0, 0}, {1, 1, fbBold, 0}}},
        {"&lt;b&gt; &amp;", 0, "&lt;b&gt; &amp;", {{0, 15, 0, 0}}},
        {"", 0, "", {}},
    };
    for (const Case &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        const MarkedText m = parseMarkup(source, c.baseStyle, 0);
        EXPECT_EQ(m.text, QString::fromUtf8(c.shown)) << c.source;
        EXPECT_EQ(m.spans, c.spans) << c.source;
        EXPECT_EQ(markupPlainText(source), m.text) << c.source;
        // Every shown character points at itself in the source.
        ASSERT_EQ(m.at.size(), m.text.size() + 1) << c.source;
        for (qsizetype i = 0; i < m.text.size(); ++i)
            EXPECT_EQ(source[m.at[i]], m.text[i]) << c.source << " at " << i;
        EXPECT_EQ(m.at.last(), source.size());
    }
}

// A piece cut out of a tagged text shows its characters as they showed in the whole, and leaves
// nothing open behind it, so pieces can be joined in any order.
TEST(TextMarkup, PiecesLookAsTheyDidInTheWhole)
{
    const QString source =
        QStringLiteral("<b>one <font color=\"#ff0000\">two <i>three</i></font> four</b> <u>five</u> </b>six");
    const MarkedText whole = parseMarkup(source, 0, 0);
    const QStringList wholeLooks = looks(whole);
    for (qsizetype a = 0; a < whole.text.size(); ++a) {
        for (qsizetype b = a + 1; b <= whole.text.size(); ++b) {
            const QString piece = markupPiece(source, whole.at[a], whole.at[b - 1] + 1);
            const MarkedText p = parseMarkup(piece, 0, 0);
            ASSERT_EQ(p.text, whole.text.mid(a, b - a)) << piece.toStdString();
            ASSERT_EQ(looks(p), wholeLooks.mid(a, b - a)) << piece.toStdString();
            const MarkedText after = parseMarkup(piece + QStringLiteral("z"), 0, 0);
            ASSERT_EQ(after.spans.last().style, 0) << piece.toStdString();
            ASSERT_EQ(after.spans.last().color, 0) << piece.toStdString();
        }
    }
}

// A text that leaves thousands of tags open (a field value repeated into it, say) does not make
// every piece it is cut into open them all again.
TEST(TextMarkup, PiecesOfDeeplyTaggedTextStaySmall)
{
    const QString source =
        QStringLiteral("<b><font color=\"#ff0000\">").repeated(10000) + QStringLiteral("x y z</b></font>");
    const MarkedText whole = parseMarkup(source, 0, 0);
    ASSERT_EQ(whole.text, QStringLiteral("x y z"));
    const QString piece = markupPiece(source, whole.at[2], whole.at[5]);
    EXPECT_LT(piece.size(), 100) << piece.size();
    const MarkedText p = parseMarkup(piece, 0, 0);
    EXPECT_EQ(p.text, QStringLiteral("y z"));
    EXPECT_EQ(looks(p), looks(whole).mid(2));
}

TEST(TextLayout, TaggedTextIsMeasuredInItsLooks)
{
    PStyle st = arial(16);
    st.htmlTags = true;
    const PFont bold = with(st.font, fbBold), red = with(st.font, 0, kRed);
    const double plainW = TextLayout::textWidth(QStringLiteral("www"), st.font);
    const double boldW = TextLayout::textWidth(QStringLiteral("www"), bold);
    ASSERT_GT(boldW, plainW + 1); // a bold word is wider

    // One line: runs in order, each at the end of the one before, in its own font.
    const QString text = QStringLiteral("<b>www</b> <font color=\"#ff0000\">iii</font>");
    const TextBlock one = TextLayout::layout(text, st, 500, 100);
    ASSERT_EQ(one.lines.size(), 1);
    const LaidLine &l = one.lines[0];
    EXPECT_EQ(l.text, QStringLiteral("www iii"));
    ASSERT_EQ(l.runs.size(), 3);
    const double space = TextLayout::textWidth(QStringLiteral(" "), st.font);
    const double iii = TextLayout::textWidth(QStringLiteral("iii"), st.font);
    const struct {
        const char *text;
        double x;
        PFont font;
    } runs[] = {{"www", st.gapX, bold}, {" ", st.gapX + boldW, st.font}, {"iii", st.gapX + boldW + space, red}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l.runs[i].text, QString::fromUtf8(runs[i].text)) << i;
        EXPECT_NEAR(l.runs[i].x, runs[i].x, 1e-9) << i;
        EXPECT_EQ(l.runs[i].font, runs[i].font) << i;
    }
    EXPECT_NEAR(l.width, boldW + space + iii, 1e-9);
    EXPECT_NEAR(TextLayout::textWidth(text, st), l.width, 1e-9);
    EXPECT_EQ(TextLayout::plainText(text, st), QStringLiteral("www iii"));

    // A box the plain text fits but the bold one does not: the tagged text wraps, the same
    // text without the tags flag is its own literal characters.
    const QString pair = QStringLiteral("<b>www</b> www");
    const double box = 2 * plainW + space + 2 * st.gapX + 1;
    const TextBlock wrapped = TextLayout::layout(pair, st, box, 100);
    ASSERT_EQ(wrapped.lines.size(), 2);
    EXPECT_EQ(wrapped.lines[0].text, QStringLiteral("www"));
    EXPECT_EQ(wrapped.lines[0].runs.size(), 1);
    EXPECT_EQ(wrapped.lines[0].runs[0].font, bold);
    EXPECT_EQ(wrapped.lines[1].text, QStringLiteral("www"));
    EXPECT_EQ(wrapped.lines[1].runs[0].font, st.font);
    PStyle literal = st;
    literal.htmlTags = false;
    const TextBlock plain = TextLayout::layout(QStringLiteral("www www"), literal, box, 100);
    EXPECT_EQ(plain.lines.size(), 1);
    const TextBlock asText = TextLayout::layout(pair, literal, 1000, 100);
    ASSERT_EQ(asText.lines.size(), 1);
    EXPECT_EQ(asText.lines[0].text, pair);
    EXPECT_TRUE(asText.lines[0].runs.isEmpty());
    EXPECT_EQ(TextLayout::plainText(pair, literal), pair);

    // Right and centred lines place their runs from the line's start; spacing counts in each run.
    for (HAlign a : {HAlign::Right, HAlign::Center}) {
        PStyle s = st;
        s.hAlign = a;
        s.charSpacing = 2;
        const TextBlock b = TextLayout::layout(text, s, 500, 100);
        ASSERT_EQ(b.lines.size(), 1);
        const LaidLine &line = b.lines[0];
        EXPECT_NEAR(line.width, boldW + space + iii + 7 * 2, 1e-9);
        const double right = a == HAlign::Right ? 500 - s.gapX : (500 + line.width) / 2;
        EXPECT_NEAR(line.x + line.width, right, 1e-9);
        EXPECT_NEAR(line.runs.first().x, line.x, 1e-9);
        EXPECT_NEAR(line.runs.last().x + line.runs.last().width, line.x + line.width, 1e-9);
    }
}

// Justified lines are placed by the layout: every line but the last fills the box, its words
// starting at the left gap and ending at the right one; a word in two looks stays together.
TEST(TextLayout, JustifiedLinesFillTheBox)
{
    for (bool tags : {false, true}) {
        PStyle st = arial(16);
        st.hAlign = HAlign::Block;
        st.htmlTags = tags;
        const QString text =
            tags ? QStringLiteral("aa <b>b</b>b cc dd ee ff gg hh") : QStringLiteral("aa bb cc dd ee ff gg hh");
        const double box = 70;
        const TextBlock b = TextLayout::layout(text, st, box, 200);
        ASSERT_GE(b.lines.size(), 2) << tags;
        for (qsizetype i = 0; i + 1 < b.lines.size(); ++i) {
            const LaidLine &l = b.lines[i];
            ASSERT_FALSE(l.runs.isEmpty()) << tags << " line " << i;
            EXPECT_NEAR(l.runs.first().x, st.gapX, 1e-9) << tags;
            EXPECT_NEAR(l.runs.last().x + l.runs.last().width, box - st.gapX, 1e-9) << tags;
            QString joined;
            for (const TextRun &r : l.runs)
                joined += r.text;
            EXPECT_EQ(joined, QString(l.text).remove(QLatin1Char(' '))) << tags;
        }
        const LaidLine &first = b.lines[0];
        EXPECT_EQ(first.text, QStringLiteral("aa bb cc"));
        if (tags) {
            // "bb": a bold "b" and a plain one, side by side.
            ASSERT_EQ(first.runs.size(), 4);
            EXPECT_EQ(first.runs[1].font.style, fbBold);
            EXPECT_EQ(first.runs[2].font.style, 0);
            EXPECT_NEAR(first.runs[2].x, first.runs[1].x + first.runs[1].width, 1e-9);
        } else {
            EXPECT_EQ(first.runs.size(), 3);
        }
        // The last line keeps to the left.
        EXPECT_NEAR(b.lines.last().x, st.gapX, 1e-9);
        EXPECT_EQ(b.lines.last().runs.isEmpty(), !tags);
    }
    // Each paragraph's last line keeps to the left; the lines before it fill the box.
    PStyle st = arial(16);
    st.hAlign = HAlign::Block;
    const TextBlock b = TextLayout::layout(QStringLiteral("aa bb cc dd ee\r\nff gg hh ii jj"), st, 70, 200);
    ASSERT_EQ(b.lines.size(), 4);
    for (qsizetype i : {0, 2}) {
        ASSERT_FALSE(b.lines[i].runs.isEmpty()) << i;
        EXPECT_NEAR(b.lines[i].runs.last().x + b.lines[i].runs.last().width, 70 - st.gapX, 1e-9) << i;
    }
    for (qsizetype i : {1, 3}) {
        EXPECT_TRUE(b.lines[i].runs.isEmpty()) << i;
        EXPECT_NEAR(b.lines[i].x, st.gapX, 1e-9) << i;
        EXPECT_LT(b.lines[i].x + b.lines[i].width, 70 - st.gapX - 1) << i;
    }
}

// The lines a box keeps and the lines a painter draws.
TEST(TextLayout, LinesThatFitAndLinesShown)
{
    PStyle st = arial(16);
    const double lh = TextLayout::lineHeight(st.font) + st.lineSpacing;
    const struct {
        double height;
        qsizetype fit;
    } cases[] = {{2 * st.gapY + 3 * lh, 3},
                 {2 * st.gapY + 3 * lh - 1e-9, 3},
                 {2 * st.gapY + 3 * lh - 0.5, 2},
                 {2 * st.gapY + 0.5 * lh, 0},
                 {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(TextLayout::linesThatFit(c.height, st), c.fit) << c.height;

    const TextBlock b = TextLayout::layout(QStringLiteral("1\n2\n3\n4\n5"), st, 100, 2 * lh);
    // The third line starts inside a box two and a half lines high and is cut; the fourth is below.
    EXPECT_EQ(TextLayout::linesShown(b, 2.5 * lh), 3);
    EXPECT_EQ(TextLayout::linesShown(b, 100 * lh), 5);
    EXPECT_EQ(TextLayout::linesShown(b, 0), 1);
}

// Cutting a box's text by lines keeps what each line shows: plain lines as they are, tagged
// lines with their looks.
TEST(TextLayout, TextOfLinesKeepsTheLooks)
{
    PStyle st = arial(16);
    st.htmlTags = true;
    const QString text = QStringLiteral("<b>aaa <font color=\"#0000ff\">bbb</font> ccc</b> ddd\r\neee");
    // Each word on a line of its own.
    const double box = TextLayout::textWidth(QStringLiteral("bbb"), with(st.font, fbBold)) + 2 * st.gapX + 1;
    const TextBlock b = TextLayout::layout(text, st, box, 200);
    ASSERT_EQ(b.lines.size(), 5);
    const QString head = TextLayout::textOfLines(text, st, b, 0, 2);
    const QString tail = TextLayout::textOfLines(text, st, b, 2, 5);
    const TextBlock hb = TextLayout::layout(head, st, box, 200);
    const TextBlock tb = TextLayout::layout(tail, st, box, 200);
    ASSERT_EQ(hb.lines.size(), 2);
    ASSERT_EQ(tb.lines.size(), 3);
    for (qsizetype i = 0; i < 5; ++i) {
        const LaidLine &again = i < 2 ? hb.lines[i] : tb.lines[i - 2];
        EXPECT_EQ(again.text, b.lines[i].text) << i;
        ASSERT_EQ(again.runs.size(), b.lines[i].runs.size()) << i;
        for (qsizetype k = 0; k < again.runs.size(); ++k)
            EXPECT_EQ(again.runs[k].font, b.lines[i].runs[k].font) << i;
    }
    EXPECT_EQ(tb.lines[0].runs[0].font, with(st.font, fbBold));
    EXPECT_EQ(hb.lines[1].runs[0].font, with(st.font, fbBold, kBlue));

    PStyle plain = arial(16);
    const TextBlock pb =
        TextLayout::layout(QStringLiteral("aa bb\ncc"), plain,
                           TextLayout::textWidth(QStringLiteral("aa"), plain.font) + 2 * plain.gapX + 1, 100);
    EXPECT_EQ(TextLayout::textOfLines(QStringLiteral("aa bb\ncc"), plain, pb, 0, 2), QStringLiteral("aa\r\nbb"));
    EXPECT_EQ(TextLayout::textOfLines(QStringLiteral("aa bb\ncc"), plain, pb, 2, 9), QStringLiteral("cc"));
}
