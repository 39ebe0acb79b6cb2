/*
 * Builds reports in memory and checks that they survive being written as XML and read back, and
 * that malformed input is refused. It also checks how boxes share styles and pictures by index,
 * how finished pages are rounded, how text is searched, and how text breaks into lines. Several
 * tests start from one sample report that mixes awkward values, and they address its styles, pages
 * and boxes by position, so the order in which it is filled is part of what they rely on. The
 * layout tests stand apart and measure their own text, so their widths follow the font in use.
 */
#include "reporting/PreparedReport.h"
#include "reporting/TextLayout.h"

#include "core/Exceptions.h"

#include <QTemporaryDir>

#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

using namespace mzsf::reporting;

namespace {

// Returns a fresh report by value, so a test may change its copy freely. Styles get their index in
// the order they are first registered: 0 plain, 1 turned, 2 tagged, 3 gradient, 4 glass, 5 hatch.
// Page 0 holds seven boxes: two plain texts, the tagged text at position 2, a line, a shape and
// two pictures. Page 1 stays empty. Inserting a style or box in the middle shifts the numbers the
// tests below use; new ones belong at the end, and the counts checked there may need to follow.
PreparedReport sample()
{
    PreparedReport r;
    PPage like;
    like.paperWidth = 297;
    like.paperHeight = 210.5;
    like.landscape = true;
    like.leftMargin = 12.25;
    const int p = r.addPage(like);
    PStyle s;
    s.font.name = QStringLiteral("宋体");
    s.font.size = 10.5;
    s.font.style = fbBold | fbUnderline;
    s.font.color = 0x0000FF;
    s.frame.sides = fsLeft | fsBottom;
    s.frame.width = 0.5;
    s.frame.style = FrameStyle::DashDot;
    s.fill = 0x00FFEEDD;
    s.hAlign = HAlign::Center;
    s.vAlign = VAlign::Bottom;
    s.wordWrap = false;
    s.gapX = 3.1;
    s.lineSpacing = 0;
    PObject t;
    t.style = r.styleIndex(s);
    t.source = r.sourceIndex(QStringLiteral("Memo1"));
    // A third has no finite decimal form, so it comes back equal only if the writer gives enough
    // digits to rebuild the same double.
    t.left = 1.0 / 3;
    t.top = 64.25201;
    t.width = 94.48825;
    t.height = 18.89765;
    // Mixes what XML treats specially: markup characters, both kinds of quotes, a tab, runs of
    // spaces, and CR LF, LF and a lone CR. An XML parser normalises line ends, and whitespace in
    // attributes too, so written raw these would not come back as they were.
    t.text = QStringLiteral("第一行\r\n  <b>&\"second\"\t 'x'  \nthird\r");
    r.page(p).objects.append(t);
    PObject ctl = t;
    // Harder than escaping markup: U+0001 is not allowed in XML 1.0 even as a character reference,
    // and a high surrogate without its partner has no valid UTF-8 form. Both must still come back
    // unchanged.
    ctl.text = QString(QChar(1)) + QStringLiteral("ctl") + QChar(0xD800);
    r.page(p).objects.append(ctl);
    PStyle turned = s;
    turned.rotation = 270;
    turned.charSpacing = 1.25;
    turned.paragraphGap = 7;
    turned.continuesParagraph = true;
    turned.paragraphGoesOn = true;
    // No box uses this style. It is registered only so that it takes index 1 and goes through the
    // file, which shows that unused styles are written as well.
    r.styleIndex(turned);
    PStyle tagged = s;
    tagged.htmlTags = true;
    PObject marked = t;
    // The tagged style differs from the plain one only in its flag, so it must get an index of its
    // own; sharing index 0 would make the tags show as text.
    marked.style = r.styleIndex(tagged);
    marked.text = QStringLiteral("<b>bold</b> <font color=\"#ff0000\">red</font>");
    r.page(p).objects.append(marked);
    // Fills beyond one colour, mirrored and overflowing boxes.
    PStyle gradient = s;
    gradient.fillStyle = {FillKind::Gradient, std::uint8_t(GradientStyle::Elliptic), 0x00FF0000, 0, false};
    gradient.mirror = mirrorHorizontal | mirrorVertical;
    r.styleIndex(gradient);
    PStyle glass = s;
    glass.fillStyle = {FillKind::Glass, 0, kColorNone, 0.35, true};
    glass.overflow = true;
    glass.wordBreak = true;
    r.styleIndex(glass);
    PStyle hatch = s;
    hatch.fillStyle = {FillKind::Hatch, std::uint8_t(HatchStyle::DiagCross), 0x000000FF, 0, false};
    r.styleIndex(hatch);
    PObject line;
    line.kind = PKind::Line;
    line.width = 100;
    r.page(p).objects.append(line);
    PObject shape;
    shape.kind = PKind::Shape;
    shape.shape = ShapeKind::Ellipse;
    r.page(p).objects.append(shape);
    PObject pic;
    pic.kind = PKind::Picture;
    // The length is given because the data has a zero byte in the middle: taken as a C string it
    // would end after the first four bytes.
    pic.picture = r.pictureIndex(QByteArray("\x89PNG\0\1\2\xff", 8));
    r.page(p).objects.append(pic);
    // The copy keeps the picture index, so two boxes with different fitting refer to one held
    // picture.
    PObject own = pic;
    own.fit = PFit::OwnSize;
    own.centred = true;
    r.page(p).objects.append(own);
    // Left without boxes on purpose: the search test appends one here and expects it at position
    // 0.
    r.addPage(PPage{});
    POutlineItem a{QStringLiteral("一"), 0, 12.5, {}};
    // The child points to page 1, the second page, while its parent points to page 0, so nesting
    // and page number are checked independently of each other.
    a.children.append(POutlineItem{QStringLiteral("child"), 1, 3, {}});
    r.outline().children.append(a);
    return r;
}

} // namespace

// Loads the sample from its own XML and compares twice, then looks at single fields, so that a
// field missing from both the comparison and the writer would still be noticed. The later part
// covers what the writer leaves out and what the reader assumes when an attribute is absent.
TEST(PreparedReport, XmlRoundTripIsExact)
{
    const PreparedReport r = sample();
    PreparedReport back;
    back.fromXml(r.toXml());
    EXPECT_TRUE(back == r);
    // Stricter than the comparison above, which does not look at the order of the picture list:
    // the second writing must match the first byte for byte.
    EXPECT_EQ(back.toXml(), r.toXml());
    // Styles found again after loading are shared, not duplicated.
    EXPECT_EQ(back.styleIndex(r.style(0)), 0);
    EXPECT_EQ(back.style(1).rotation, 270);
    EXPECT_TRUE(back.style(1).continuesParagraph);
    EXPECT_TRUE(back.style(1).paragraphGoesOn);
    // Files from before turned text load as upright, unspaced text.
    PreparedReport old;
    old.fromXml("<preparedreport><styles><style Font.Name=\"Arial\"/></styles></preparedreport>");
    EXPECT_EQ(old.style(0).rotation, 0);
    EXPECT_EQ(old.style(0).charSpacing, 0);
    EXPECT_EQ(old.style(0).paragraphGap, 0);
    EXPECT_FALSE(old.style(0).continuesParagraph);
    EXPECT_FALSE(old.style(0).paragraphGoesOn);
    EXPECT_FALSE(old.style(0).htmlTags);
    EXPECT_EQ(old.style(0).fillStyle, PFill());
    EXPECT_EQ(old.style(0).mirror, 0);
    EXPECT_FALSE(old.style(0).overflow);
    EXPECT_FALSE(old.style(0).wordBreak);
    // The other half of the defaults checked above: an upright style does not write its rotation,
    // and the reader fills in 0.
    EXPECT_FALSE(r.toXml().contains("Rotation=\"0\""));
    EXPECT_EQ(back.style(3).fillStyle.kind, FillKind::Gradient);
    // Compared exactly, not within a tolerance, since 0.35 must be read back as the very same
    // double.
    EXPECT_EQ(back.style(4).fillStyle.blend, 0.35);
    // A plain fill writes nothing new: a reader that knows only the colour reads the file.
    EXPECT_EQ(r.toXml().count("Fill.Kind="), 3);
    // Tags are kept in the text, and the style says they are tags.
    EXPECT_TRUE(back.style(2).htmlTags);
    EXPECT_EQ(back.page(0).objects[2].text, r.page(0).objects[2].text);
    EXPECT_EQ(r.toXml().count("HtmlTags="), 1);
}

// Takes the same round trip through a real file, then feeds the reader broken documents, values at
// the allowed limits and a path that does not exist.
TEST(PreparedReport, FileRoundTripAndBadFiles)
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("a.fp3"));
    const PreparedReport r = sample();
    r.saveToFile(f);
    PreparedReport back;
    back.loadFromFile(f);
    EXPECT_TRUE(back == r);

    // Each entry must be refused on its own. The first ones are empty input, a wrong root element,
    // a box naming style 7 where no style is defined, a width that is no number, and two documents
    // cut off before their end. The later ones are well-formed XML whose values are out of range,
    // except the last, whose bytes do not decode.
    const char *bad[] = {
        "",
        "<x/>",
        "<preparedreport><pages><page><text s=\"7\"/></page></pages></preparedreport>",
        "<preparedreport><pages><page PaperWidth=\"abc\"/></pages></preparedreport>",
        "<preparedreport><pages><page>",
        "<preparedreport><pages><page><text n=\"3\"/>",
        // Numbers that are not finite, or reach beyond any paper.
        "<preparedreport><pages><page PaperWidth=\"1e308\"/></pages></preparedreport>",
        "<preparedreport><pages><page PaperHeight=\"inf\"/></pages></preparedreport>",
        "<preparedreport><pages><page PaperHeight=\"nan\"/></pages></preparedreport>",
        "<preparedreport><pages><page PaperWidth=\"-1\"/></pages></preparedreport>",
        "<preparedreport><pages><page PaperWidth=\"10001\"/></pages></preparedreport>",
        "<preparedreport><pages><page TopMargin=\"-inf\"/></pages></preparedreport>",
        "<preparedreport><pages><page><text t=\"1e308\"/></page></pages></preparedreport>",
        "<preparedreport><pages><page><line w=\"-1e9\"/></page></pages></preparedreport>",
        "<preparedreport><pages><page><text h=\"nan\"/></page></pages></preparedreport>",
        "<preparedreport><styles><style Font.Size=\"inf\"/></styles></preparedreport>",
        "<preparedreport><styles><style Font.Size=\"-3\"/></styles></preparedreport>",
        "<preparedreport><styles><style Frame.Width=\"1e300\"/></styles></preparedreport>",
        "<preparedreport><styles><style LineSpacing=\"nan\"/></styles></preparedreport>",
        // Text turns only in quarter turns.
        "<preparedreport><styles><style Rotation=\"45\"/></styles></preparedreport>",
        "<preparedreport><styles><style Rotation=\"-90\"/></styles></preparedreport>",
        "<preparedreport><styles><style Rotation=\"360\"/></styles></preparedreport>",
        "<preparedreport><styles><style CharSpacing=\"inf\"/></styles></preparedreport>",
        "<preparedreport><styles><style Fill.Kind=\"4\"/></styles></preparedreport>",
        "<preparedreport><styles><style Fill.Kind=\"1\" Fill.Style=\"6\"/></styles></preparedreport>",
        "<preparedreport><styles><style Fill.Kind=\"3\" Fill.Blend=\"nan\"/></styles></preparedreport>",
        "<preparedreport><styles><style Mirror=\"4\"/></styles></preparedreport>",
        "<preparedreport><outline><item Text=\"a\" Page=\"0\" Top=\"1e308\"/></outline></preparedreport>",
        "<preparedreport><outline><item Text=\"a\" Page=\"-1\" Top=\"0\"/></outline></preparedreport>",
        // Not UTF-8.
        "<preparedreport><sources><source Name=\"\xc4\xfa\xba\xc3\"/></sources></preparedreport>",
    };
    for (const char *xml : bad) {
        // Starts from a filled report, not an empty one, so the check for emptiness after the
        // failure proves that the old content was dropped and no half-read content stayed behind.
        PreparedReport p = sample();
        try {
            p.fromXml(QByteArray(xml));
            // Records the failure without leaving the loop, so one run names every entry that was
            // wrongly accepted.
            ADD_FAILURE() << "accepted: " << xml;
        } catch (const mzsf::EReadError &e) {
            // Whatever the cause, the caller sees one message; details from the XML parser or the
            // number checks must not show through.
            EXPECT_EQ(e.message(), QStringLiteral("Invalid file format")) << xml;
        }
        EXPECT_TRUE(p.isEmpty()) << xml;
    }
    // The edges of the paper are still paper.
    PreparedReport edge;
    // Pairs with the refused list: a paper width of 10000 loads while 10001 does not, and a height
    // of 0 loads while a width of -1 does not. A box may start at a negative position, here
    // -37795.
    edge.fromXml("<preparedreport><pages><page PaperWidth=\"10000\" PaperHeight=\"0\"><line l=\"-37795\" "
                 "w=\"37795\"/></page></pages></preparedreport>");
    EXPECT_EQ(edge.page(0).paperWidth, 10000);
    EXPECT_EQ(edge.page(0).objects[0].width, 37795);
    // A file that cannot be opened is reported by a different exception type from the one expected
    // for bad content, so callers can tell the two apart.
    EXPECT_THROW(back.loadFromFile(dir.filePath(QStringLiteral("missing.fp3"))), mzsf::EFOpenError);
}

TEST(PreparedReport, StylesBeyondSixteenBitsKeepTheirIndex)
{
    // A report with more styles than a 16-bit index holds: no box may fall back to another's style.
    PreparedReport r;
    // The loop gives style i the colour i, so the colour read back tells which style a box really
    // got. Cut to 16 bits, index 65536 would become 0 and 69999 would become 4463, and the colours
    // would show it.
    const int p = r.addPage(PPage{});
    for (int i = 0; i < 70000; ++i) {
        PStyle s;
        s.font.color = i;
        const int index = r.styleIndex(s);
        // Three boxes are enough: the first style, the first index that no longer fits 16 bits,
        // and the last one. All 70000 styles still go through the file.
        if (i == 0 || i == 65536 || i == 69999) {
            PObject o;
            o.style = index;
            r.page(p).objects.append(o);
        }
    }
    PreparedReport back;
    back.fromXml(r.toXml());
    ASSERT_EQ(back.page(0).objects.size(), 3);
    EXPECT_EQ(back.style(back.page(0).objects[1].style).font.color, 65536);
    EXPECT_EQ(back.style(back.page(0).objects[2].style).font.color, 69999);
}

// Styles that differ in any one field stay apart, in the report and in its file. The base has a
// fill kind, a cell and a format, so that the fields written only with those survive the file too.
TEST(PreparedReport, StylesDifferingInOneFieldStayApart)
{
    PStyle base;
    base.fillStyle.kind = FillKind::Hatch;
    base.cellWidth = 8;
    base.cellHeight = 16;
    base.formatKind = 1;
    base.format = QStringLiteral("%2.2f");
    // One row per style field: a name for the failure message and a function that changes just
    // that field. The lambdas capture nothing, so they convert to plain function pointers. A field
    // added to the style needs a row here, with a value that differs from the base.
    const struct {
        const char *field;
        void (*change)(PStyle &);
    } changes[] = {
        {"font name", [](PStyle &s) { s.font.name = QStringLiteral("宋体"); }},
        {"font size", [](PStyle &s) { s.font.size = 10.5; }},
        {"font style", [](PStyle &s) { s.font.style = fbItalic; }},
        {"font colour", [](PStyle &s) { s.font.color = 0x0000FF; }},
        {"charset", [](PStyle &s) { s.font.charset = 134; }},
        {"frame sides", [](PStyle &s) { s.frame.sides = fsTop; }},
        {"frame width", [](PStyle &s) { s.frame.width = 1.5; }},
        {"frame colour", [](PStyle &s) { s.frame.color = 0xFF; }},
        {"frame style", [](PStyle &s) { s.frame.style = FrameStyle::Dot; }},
        {"fill", [](PStyle &s) { s.fill = 0xFFFFFF; }},
        {"fill kind", [](PStyle &s) { s.fillStyle.kind = FillKind::Gradient; }},
        {"fill style", [](PStyle &s) { s.fillStyle.style = std::uint8_t(HatchStyle::Cross); }},
        {"fill colour 2", [](PStyle &s) { s.fillStyle.color2 = 0xFF00; }},
        {"blend", [](PStyle &s) { s.fillStyle.blend = 0.25; }},
        {"glass hatch", [](PStyle &s) { s.fillStyle.hatch = true; }},
        {"mirror", [](PStyle &s) { s.mirror = mirrorVertical; }},
        {"horizontal alignment", [](PStyle &s) { s.hAlign = HAlign::Block; }},
        {"vertical alignment", [](PStyle &s) { s.vAlign = VAlign::Center; }},
        {"word wrap", [](PStyle &s) { s.wordWrap = false; }},
        {"gap x", [](PStyle &s) { s.gapX = 0; }},
        {"gap y", [](PStyle &s) { s.gapY = 0.5; }},
        {"line spacing", [](PStyle &s) { s.lineSpacing = 3; }},
        {"rotation", [](PStyle &s) { s.rotation = 90; }},
        {"character spacing", [](PStyle &s) { s.charSpacing = 0.5; }},
        {"paragraph gap", [](PStyle &s) { s.paragraphGap = 4; }},
        {"continues a paragraph", [](PStyle &s) { s.continuesParagraph = true; }},
        {"paragraph goes on", [](PStyle &s) { s.paragraphGoesOn = true; }},
        {"tags", [](PStyle &s) { s.htmlTags = true; }},
        {"overflow", [](PStyle &s) { s.overflow = true; }},
        {"word break", [](PStyle &s) { s.wordBreak = true; }},
        {"format kind", [](PStyle &s) { s.formatKind = 2; }},
        {"format", [](PStyle &s) { s.format = QStringLiteral("%g"); }},
        {"cell width", [](PStyle &s) { s.cellWidth = 16; }},
        {"cell height", [](PStyle &s) { s.cellHeight = 8; }},
    };
    PreparedReport r;
    const int page = r.addPage(PPage{});
    auto addBox = [&](const PStyle &s) {
        PObject o;
        o.style = r.styleIndex(s);
        r.page(page).objects.append(o);
        return o.style;
    };
    // The base goes in first and takes index 0, so the style made by changes[i] is expected at
    // index i + 1. The final loop relies on this when it names a lost field.
    const int baseIndex = addBox(base);
    QVector<int> seen{baseIndex};
    for (const auto &c : changes) {
        PStyle s = base;
        c.change(s);
        // Guards the table as well as the comparison: a row that sets the value the base already
        // has, or a field the comparison ignores, stops the test here instead of passing
        // unnoticed.
        ASSERT_FALSE(s == base) << c.field;
        const int index = addBox(s);
        EXPECT_FALSE(seen.contains(index)) << c.field << " merged with another style";
        seen.append(index);
        // Asking again with an equal style must give the same index, so the lookup has to tell
        // styles apart by the same fields as the comparison does.
        EXPECT_EQ(r.styleIndex(s), index) << c.field << " not found again";
    }
    EXPECT_EQ(r.styleIndex(base), baseIndex);

    PreparedReport back;
    back.fromXml(r.toXml());
    // Must hold before the loop, which uses the positions of one list in the other.
    ASSERT_EQ(back.styles().size(), r.styles().size());
    for (qsizetype i = 0; i < r.styles().size(); ++i)
        EXPECT_TRUE(back.style(int(i)) == r.style(int(i)))
            << (i ? changes[i - 1].field : "base") << " lost in the file";
}

// A picture on every page is held once, and every box still carries it in the file, where a
// reader that knows no list of pictures finds it.
TEST(PreparedReport, PicturesAreHeldOnceAndWrittenWithEachBox)
{
    const QByteArray logo("\x89PNG\r\n\x1a\n logo", 13);
    PreparedReport r;
    r.styleIndex(PStyle{});
    for (int i = 0; i < 3; ++i) {
        const int p = r.addPage(PPage{});
        PObject o;
        o.kind = PKind::Picture;
        // A copy made apart from the others, as each page's build decodes it anew.
        o.picture = r.pictureIndex(QByteArray(logo.constData(), logo.size()));
        r.page(p).objects.append(o);
        PObject other = o;
        // Pages 0 and 2 get the bytes ending in 0 and page 1 those ending in 1. With the logo, six
        // calls leave three distinct pictures.
        other.picture = r.pictureIndex(QByteArray("GIF89a") + QByteArray::number(i % 2));
        r.page(p).objects.append(other);
    }
    EXPECT_EQ(r.pictures().size(), 3);
    EXPECT_EQ(r.page(0).objects[0].picture, r.page(2).objects[0].picture);
    EXPECT_EQ(r.page(0).objects[1].picture, r.page(2).objects[1].picture);
    EXPECT_NE(r.page(0).objects[1].picture, r.page(1).objects[1].picture);
    // No data means no entry: the index is -1, and asking for picture -1 gives empty bytes rather
    // than failing, so boxes without a picture need no special case.
    EXPECT_EQ(r.pictureIndex(QByteArray()), -1);
    EXPECT_TRUE(r.picture(-1).isEmpty());

    const QByteArray xml = r.toXml();
    EXPECT_EQ(xml.count(" p=\"" + logo.toBase64() + '"'), 3);
    PreparedReport back;
    back.fromXml(xml);
    EXPECT_TRUE(back == r);
    // The file carries six pictures, one per box, and the reader folds equal ones together again
    // into three.
    EXPECT_EQ(back.pictures().size(), 3);
    EXPECT_EQ(back.picture(back.page(1).objects[0].picture), logo);

    // Equal reports whose lists hold the pictures in another order are still equal.
    PreparedReport reordered;
    reordered.styleIndex(PStyle{});
    // Registering these two first moves the others back: the logo lands at 2 and not 0, and the
    // bytes ending in 0 at 3 and not 1. One entry is used by no box, so the lists differ in length
    // too.
    reordered.pictureIndex(QByteArray("GIF89a1"));
    reordered.pictureIndex(QByteArray("unused"));
    for (const PPage &page : r.pages()) {
        // Only the page's settings may be taken over here. The boxes are appended one by one
        // below, and would be there twice if adding the page brought them along.
        const int p = reordered.addPage(page);
        for (PObject o : page.objects) {
            // The index means something only within its own report, so the bytes are fetched from
            // one and registered in the other. The box is a loop copy, which leaves the source
            // report unchanged.
            o.picture = reordered.pictureIndex(r.picture(o.picture));
            reordered.page(p).objects.append(o);
        }
    }
    // Makes sure the lists really are in another order; otherwise the next check would prove
    // nothing.
    ASSERT_NE(reordered.page(0).objects[0].picture, r.page(0).objects[0].picture);
    EXPECT_TRUE(reordered == r);
    // Now one box shows the bytes ending in 1 where the other report has those ending in 0, so
    // equality must follow each index to its bytes and not skip pictures altogether.
    reordered.page(2).objects[1].picture = reordered.page(1).objects[1].picture;
    EXPECT_FALSE(reordered == r);
}

// A finished page drops the rounding that sums of positions leave, so the file writes them
// short; positions with more digits in earnest, sizes and the values boxes show stay as they are.
TEST(PreparedReport, FinishedPagesDropTheRoundingOfSums)
{
    volatile double rowHeight = 26.45671, sheetLeft = 37.7953; // kept from being folded
    // Each row gives the position as computed, the double expected after finishing, and its text
    // in the file. For example 0.1 + 0.2 is 0.30000000000000004 and must become 0.3. The two rows
    // near zero differ in sign, and the last three must come through unchanged, even with nine
    // decimals.
    const struct {
        double made, finished;
        const char *written;
    } cases[] = {
        {151.1812 + rowHeight, 177.63791, "177.63791"},
        {sheetLeft + 415.7483, 453.5436, "453.5436"},
        {0.1 + 0.2, 0.3, "0.3"},
        {(0.1 + 0.2) - 0.3, 0, "0"},
        {-((0.1 + 0.2) - 0.3), 0, "0"},
        {1.0 / 3, 1.0 / 3, "0.3333333333333333"},
        {37000.12345678, 37000.12345678, "37000.12345678"},
        {-20.000000001, -20.000000001, "-20.000000001"},
    };
    PreparedReport r;
    r.styleIndex(PStyle{});
    const int first = r.addPage(PPage{});
    for (const auto &c : cases) {
        PObject o;
        // One number goes into position, size and value alike, so the checks below show which of
        // them finishing touches.
        o.left = o.top = o.width = o.height = c.made;
        o.valueKind = PValueKind::Number;
        o.value = c.made;
        r.page(first).objects.append(o);
    }
    // Adding the next page finishes this one; the report's last page is finished on demand.
    r.page(r.addPage(PPage{})).objects.append(r.page(first).objects[0]);
    r.finishPage(r.count() - 1);
    EXPECT_EQ(r.page(1).objects[0].top, 177.63791);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const PObject &o = r.page(first).objects[qsizetype(i)];
        // Exact equality is intended: a result merely close to 177.63791 would still be written
        // with a long tail of digits.
        EXPECT_EQ(o.left, cases[i].finished) << cases[i].written;
        EXPECT_EQ(o.top, cases[i].finished) << cases[i].written;
        // Sizes are measured, not summed: they stay as made.
        EXPECT_EQ(o.height, cases[i].made) << cases[i].written;
        // Negative zero compares equal to zero, so the checks above cannot see it; the sign bit
        // can. The row with the tiny negative remainder is the one that could produce it.
        if (cases[i].finished == 0) {
            EXPECT_FALSE(std::signbit(o.top)) << "written -0";
        }
        EXPECT_EQ(o.value, cases[i].made) << cases[i].written;
    }
    const QByteArray xml = r.toXml();
    for (const auto &c : cases)
        EXPECT_TRUE(xml.contains(QByteArray(" t=\"") + c.written + '"')) << c.written;
    PreparedReport back;
    back.fromXml(xml);
    EXPECT_TRUE(back == r);
}

// Walks the hits by passing the last one back in. Only box 0 of the sample contains the word, and
// the box added on page 1 has it in capitals.
TEST(PreparedReport, FindWalksTextBoxes)
{
    PreparedReport r = sample();
    PObject t;
    t.text = QStringLiteral("SECOND again");
    r.page(1).objects.append(t);
    PFindHit h = r.find(QStringLiteral("second"), false);
    EXPECT_EQ(h.page, 0);
    EXPECT_EQ(h.object, 0);
    // The search resumes after the given hit, not at it; otherwise it would return the same box
    // forever.
    h = r.find(QStringLiteral("second"), false, h);
    EXPECT_EQ(h.page, 1);
    EXPECT_EQ(h.object, 0);
    // After the last hit the search ends with page -1 and does not wrap round to the start.
    EXPECT_EQ(r.find(QStringLiteral("second"), false, h).page, -1);
    // With the flag set, case counts: starting after box 0, only the capitalised text is left, and
    // it does not match.
    EXPECT_EQ(r.find(QStringLiteral("second"), true, {0, 0}).page, -1);
}

// A box with tags is searched, and exported, as it shows: "<b>" is found where the text says
// it, not in the tags.
TEST(PreparedReport, TaggedTextIsSearchedAsItShows)
{
    PreparedReport r = sample();
    const int tagged = 2;
    const PObject &marked = r.page(0).objects[tagged];
    ASSERT_TRUE(r.style(marked.style).htmlTags);
    EXPECT_EQ(r.shownText(marked), QStringLiteral("bold red"));
    // The plain box's text says "<b>"; the tagged box only has it as a tag.
    EXPECT_EQ(r.find(QStringLiteral("<b>"), false).object, 0);
    // Starting after the plain box leaves the tagged one as the only place where these characters
    // occur, and there they are markup.
    EXPECT_EQ(r.find(QStringLiteral("<b>"), false, {0, 0}).page, -1);
    EXPECT_EQ(r.find(QStringLiteral("bold red"), false).object, tagged);
    // The word stands only inside the font tag, so nothing that shows contains it.
    EXPECT_EQ(r.find(QStringLiteral("color"), false).page, -1);
    // Without the style's flag the same text is what shows.
    EXPECT_EQ(r.shownText(r.page(0).objects[0]), r.page(0).objects[0].text);
}

// The widths are measured with the same font that breaks the lines, so the expected breaks do not
// depend on which font the machine has. The small amounts added keep a line that just fits from
// being broken by rounding.
TEST(TextLayout, BreaksChineseAnywhereAndLatinAtSpaces)
{
    PFont f;
    const double w = TextLayout::textWidth(QStringLiteral("项目类型"), f);
    ASSERT_GT(w, 0);
    // Nine characters at a width of four give lines of four, four and one, with no space needed to
    // break at.
    const QStringList zh = TextLayout::breakLines(QStringLiteral("项目类型项目类型项"), f, w + 0.5, true);
    EXPECT_EQ(zh, (QStringList{QStringLiteral("项目类型"), QStringLiteral("项目类型"), QStringLiteral("项")}));

    // One letter short of the first two words, so the second word moves down whole instead of
    // losing its last letter. The space at the break belongs to neither line.
    const double lw = TextLayout::textWidth(QStringLiteral("hello worl"), f);
    const QStringList en = TextLayout::breakLines(QStringLiteral("hello world again"), f, lw, true);
    EXPECT_EQ(en, (QStringList{QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("again")}));

    // Mixed: a Latin word stays whole next to Chinese text.
    const double mw = TextLayout::textWidth(QStringLiteral("合计total"), f);
    const QStringList mixed = TextLayout::breakLines(QStringLiteral("合计total金额"), f, mw + 0.5, true);
    EXPECT_EQ(mixed, (QStringList{QStringLiteral("合计total"), QStringLiteral("金额")}));

    // Too long a word breaks between letters; explicit breaks always break.
    const QStringList longWord = TextLayout::breakLines(QStringLiteral("abcdefghij"), f,
                                                        TextLayout::textWidth(QStringLiteral("abcd"), f) + 0.1, true);
    // Where the breaks fall depends on the letter widths, so only two things are fixed: no letter
    // is lost or doubled, and ten letters at a width of about four need more than two lines.
    EXPECT_EQ(longWord.join(QString()), QStringLiteral("abcdefghij"));
    EXPECT_GT(longWord.size(), 2);
    // With wrapping off the width of 0 does not matter, and CR LF counts as one break: three lines
    // and no empty one between them.
    EXPECT_EQ(TextLayout::breakLines(QStringLiteral("a\r\nb\nc"), f, 0, false), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(TextLayout::breakLines(QStringLiteral("很长很长的一行"), f, 10, false).size(), 1);
}

// Lays out one line against the right and bottom edges of a box 200 wide and 50 high. The line
// must end the horizontal gap short of the edge, and the text height counts the line spacing even
// for a single line, plus the vertical gap twice. The baseline stays above the bottom edge.
TEST(TextLayout, AlignmentAndHeight)
{
    PStyle s;
    s.hAlign = HAlign::Right;
    s.vAlign = VAlign::Bottom;
    const TextBlock b = TextLayout::layout(QStringLiteral("abc"), s, 200, 50);
    ASSERT_EQ(b.lines.size(), 1);
    EXPECT_NEAR(b.lines[0].x + b.lines[0].width, 200 - s.gapX, 1e-9);
    EXPECT_NEAR(b.textHeight, TextLayout::lineHeight(s.font) + s.lineSpacing + 2 * s.gapY, 1e-9);
    EXPECT_LT(b.lines[0].baseline, 50);
}
