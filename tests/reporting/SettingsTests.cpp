// Settings of bands, pages and views that change the prepared pages, each from a small
// definition written as the files people have write it (decimal commas among them).

#include "Fixtures.h"

#include "reporting/Fr3Document.h"
#include "reporting/TfrxReport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;
using fixtures::texts;

namespace {

// Band and memo positions are in report units, paper sizes in millimetres; this converts between
// them. A 100 mm page with two 10 mm margins leaves 80 * mm, about 302.36 units.
constexpr double mm = kUnitsPerMm;
constexpr double top = 10 * mm; // the pages' top margin

// The text is escaped, so the quotes in a field expression survive inside the attribute, but
// `extra` goes in as it is. Cases move or resize a memo by replacing the literal Left, Top, Width
// and Height written here, so changing their spelling or order would make those replacements miss
// without notice.
QString memo(const QString &name, const QString &text, const QString &extra = {})
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" Text=\"%2\" %3/>")
        .arg(name, text.toHtmlEscaped(), extra);
}

// Attributes and content are inserted unescaped and must already be valid XML. All four arguments
// are filled in one pass, so a %1 inside a name or the content stays for a later arg() call.
QString band(const QString &cls, const QString &name, const QString &attrs, const QString &content = {})
{
    return QStringLiteral("<%1 Name=\"%2\" %3>%4</%1>").arg(cls, name, attrs, content);
}

// Line breaks become character references because an XML parser turns plain ones inside an
// attribute into blanks. Nothing else is escaped, so the body must not hold double quotes,
// ampersands or angle brackets.
QString script(const QString &body)
{
    QString s = body;
    s.replace(QLatin1Char('\n'), QStringLiteral("&#13;&#10;"));
    return QStringLiteral("ScriptText.Text=\"%1\"").arg(s);
}

// Page and top of the first text box holding `text`.
std::pair<int, double> where(const PreparedReport &r, const QString &text)
{
    // Pages are searched in order and the first match wins, so a text that repeats on later pages
    // gives its earliest place.
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects)
            if (o.kind == PKind::Text && o.text == text)
                return {p, o.top};
    // Page -1 equals no real page, so comparing the whole pair fails when the text is missing. The
    // top alone would read as 0.
    return {-1, 0};
}

QStringList allTexts(const PreparedReport &r)
{
    QStringList all;
    for (int p = 0; p < r.count(); ++p)
        all += texts(r, p);
    return all;
}

// Evaluated once for each printed row. With the rows the fixture fills in, it prints 项目0001,
// 项目0002 and so on, which is how the checks tell the rows apart.
const QString row = QStringLiteral("[frxDBDataset1.\"项目类型\"]");

// The style of the first text box holding `text`.
PStyle styleOf(const PreparedReport &r, const QString &text)
{
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects)
            if (o.kind == PKind::Text && o.text == text)
                return r.style(o.style);
    // A fatal assertion can't be used in a function that returns a value, so the missing text is
    // recorded as a failure and the caller goes on with a default style.
    ADD_FAILURE() << text.toStdString();
    return {};
}

// One small definition and the check of its prepared pages. The last two fields have defaults, so
// only cases that need page attributes or a grouped dataset name them.
struct Case {
    const char *name;
    // Rows to fill into the fixture's own dataset. The grouped cases give 0, as their rows come
    // from `groups`.
    int rows;
    double paperHeight; // millimetres
    QString content;    // the page's bands
    QString root;       // attributes of the report
    // An ASSERT inside the check leaves only the lambda. The loop then goes on with the next case.
    std::function<void(const PreparedReport &)> check;
    QString pageAttrs = {};
    // Rows of a dataset Items: a group's name and its number of rows.
    QList<std::pair<QString, int>> groups = {};
};

const QString groupedRow = QStringLiteral("[Items.\"值\"]");

} // namespace

// Many settings come as a pair of cases with the same bands, one with the setting and one without.
// The second shows that the layout really depends on the setting and not on the band heights
// alone.
TEST(BuilderSettings, EachSettingOnThePreparedPage)
{
    // Short pages are 100 mm: 302.36 units between the margins.
    const Case cases[] = {
        {"StartNewPage",
         3,
         297,
         band("TfrxMasterData", "M", "Top=\"30\" Height=\"20\" StartNewPage=\"True\" DataSetName=\"frxDBDataset1\"",
              memo("A", row)),
         {},
         [](const PreparedReport &r) {
             // Three rows give three pages, not four: the break comes between rows, and the first
             // row does not leave an empty page before it.
             ASSERT_EQ(r.count(), 3);
             EXPECT_EQ(texts(r, 2), QStringList{"项目0003"});
         }},
        {"KeepTogether",
         1,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"270\"") +
             band("TfrxMasterData", "M",
                  "Top=\"300\" Height=\"20\" KeepTogether=\"True\" Child=\"C\" DataSetName=\"frxDBDataset1\"",
                  memo("A", row)) +
             band("TfrxChild", "C", "Top=\"400\" Height=\"40\"", memo("B", "附")),
         {},
         [](const PreparedReport &r) {
             // The title takes 270 units and the row would end at 290, but the child would reach
             // 330, past the 302.36 available. Row and child therefore move as one, the child
             // directly under the row.
             EXPECT_EQ(where(r, "项目0001"), std::make_pair(1, top));
             EXPECT_EQ(where(r, "附"), std::make_pair(1, top + 20));
         }},
        // The row fits under the title, its child does not: both go on.
        {"KeepChild",
         1,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"270\"") +
             band("TfrxMasterData", "M",
                  "Top=\"300\" Height=\"20\" KeepChild=\"True\" Child=\"C\" DataSetName=\"frxDBDataset1\"",
                  memo("A", row)) +
             band("TfrxChild", "C", "Top=\"400\" Height=\"40\"", memo("B", "附")),
         {},
         [](const PreparedReport &r) {
             EXPECT_EQ(where(r, "项目0001"), std::make_pair(1, top));
             EXPECT_EQ(where(r, "附"), std::make_pair(1, top + 20));
         }},
        {"without KeepChild",
         1,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"270\"") +
             band("TfrxMasterData", "M", "Top=\"300\" Height=\"20\" Child=\"C\" DataSetName=\"frxDBDataset1\"",
                  memo("A", row)) +
             band("TfrxChild", "C", "Top=\"400\" Height=\"40\"", memo("B", "附")),
         {},
         [](const PreparedReport &r) {
             // The row still fits, from 270 to 290, and stays behind. Only the child's 40 units go
             // over to the next page.
             EXPECT_EQ(where(r, "项目0001"), std::make_pair(0, top + 270));
             EXPECT_EQ(where(r, "附"), std::make_pair(1, top));
         }},
        // A hidden band's child takes its place; without the setting it goes with it.
        {"PrintChildIfInvisible",
         2,
         297,
         band(
             "TfrxMasterData", "M",
             "Top=\"30\" Height=\"20\" Visible=\"False\" PrintChildIfInvisible=\"True\" Child=\"C\" DataSetName=\"frxDBDataset1\"",
             memo("A", row)) +
             band("TfrxChild", "C", "Top=\"100\" Height=\"15,5\"", memo("B", "子 " + row)),
         {},
         [](const PreparedReport &r) {
             // The child is printed once for each hidden row and sees that row's data, not just
             // the first row's.
             EXPECT_EQ(texts(r, 0), (QStringList{"子 项目0001", "子 项目0002"}));
             // The second child starts 15.5 units down, so the hidden band takes no height of its
             // own; with it the distance would be 35.5. The height also shows that "15,5" is read
             // with a decimal comma.
             EXPECT_NEAR(where(r, "子 项目0002").second, top + 15.5, 1e-9);
         }},
        {"hidden band without PrintChildIfInvisible",
         2,
         297,
         band("TfrxMasterData", "M",
              "Top=\"30\" Height=\"20\" Visible=\"False\" Child=\"C\" DataSetName=\"frxDBDataset1\"", memo("A", row)) +
             band("TfrxChild", "C", "Top=\"100\" Height=\"15\"", memo("B", "子")),
         {},
         [](const PreparedReport &r) { EXPECT_TRUE(texts(r, 0).isEmpty()); }},
        // The header fits at the page's foot, the first row would not.
        {"KeepHeader",
         2,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"280\"") +
             band("TfrxHeader", "H", "Top=\"300\" Height=\"20\"", memo("HM", "表头")) +
             band("TfrxMasterData", "M", "Top=\"330\" Height=\"20\" KeepHeader=\"True\" DataSetName=\"frxDBDataset1\"",
                  memo("A", row)),
         {},
         [](const PreparedReport &r) {
             // Title and header end at 300 of 302.36 units, and the first row would end at 320.
             // The header waits for the row and both open the second page.
             EXPECT_EQ(where(r, "表头"), std::make_pair(1, top));
             EXPECT_EQ(where(r, "项目0001"), std::make_pair(1, top + 20));
         }},
        {"without KeepHeader",
         2,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"280\"") +
             band("TfrxHeader", "H", "Top=\"300\" Height=\"20\"", memo("HM", "表头")) +
             band("TfrxMasterData", "M", "Top=\"330\" Height=\"20\" DataSetName=\"frxDBDataset1\"", memo("A", row)),
         {},
         [](const PreparedReport &r) {
             // The header is left at the foot of the first page at 280, parted from its rows.
             EXPECT_EQ(where(r, "表头"), std::make_pair(0, top + 280));
             EXPECT_EQ(where(r, "项目0001"), std::make_pair(1, top));
         }},
        // Three rows fill the page to 302 of its 302.36 units; the footer would be alone.
        {"KeepFooter",
         3,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"242\"") +
             band("TfrxMasterData", "M", "Top=\"300\" Height=\"20\" KeepFooter=\"True\" DataSetName=\"frxDBDataset1\"",
                  memo("A", row)) +
             band("TfrxFooter", "F", "Top=\"330\" Height=\"20\"", memo("FM", "合计")),
         {},
         [](const PreparedReport &r) {
             // Only the last row goes over with the footer. The rows before it stay at 242 and
             // 262, so keeping the footer does not move the whole list.
             EXPECT_EQ(where(r, "项目0002"), std::make_pair(0, top + 262));
             EXPECT_EQ(where(r, "项目0003"), std::make_pair(1, top));
             EXPECT_EQ(where(r, "合计"), std::make_pair(1, top + 20));
         }},
        {"without KeepFooter",
         3,
         100,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"242\"") +
             band("TfrxMasterData", "M", "Top=\"300\" Height=\"20\" DataSetName=\"frxDBDataset1\"", memo("A", row)) +
             band("TfrxFooter", "F", "Top=\"330\" Height=\"20\"", memo("FM", "合计")),
         {},
         [](const PreparedReport &r) {
             // The third row ends at 242 + 3 * 20 = 302 and stays. The footer starts the next page
             // without a row above it.
             EXPECT_EQ(where(r, "项目0003"), std::make_pair(0, top + 282));
             EXPECT_EQ(where(r, "合计"), std::make_pair(1, top));
         }},
        // 300 rows of 20 on one page as long as they are, with its footer under them.
        {"EndlessHeight",
         300,
         297,
         band("TfrxMasterData", "M", "Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\"", memo("A", row)) +
             band("TfrxPageFooter", "PF", "Top=\"200\" Height=\"25\"", memo("PM", "第 [Page#] 页 共 [TotalPages#] 页")),
         {},
         [](const PreparedReport &r) {
             ASSERT_EQ(r.count(), 1);
             // The paper height is in millimetres: the rows and footer take 6025 units, about 1594
             // mm, plus the two 10 mm margins. The 297 mm of the definition no longer counts.
             EXPECT_NEAR(r.page(0).paperHeight, 10 + (300 * 20 + 25) / mm + 10, 1e-9);
             EXPECT_EQ(where(r, "第 1 页 共 1 页").first, 0);
             // The page footer follows the last row directly at 6000 units; it is not placed at
             // the foot of a 297 mm page.
             EXPECT_NEAR(where(r, "第 1 页 共 1 页").second, top + 300 * 20, 1e-6);
             EXPECT_NEAR(r.page(0).paperWidth, 210, 0);
         },
         QStringLiteral("EndlessHeight=\"True\"")},
        {"EndlessWidth",
         1,
         297,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"20\"",
              memo("W", "宽", "Left=\"900,5\"").replace("Left=\"0\" ", "")),
         {},
         [](const PreparedReport &r) {
             // The memo helper writes Left="0" itself, so the case removes that one. An element
             // with the same attribute twice would not be well-formed XML.
             ASSERT_EQ(r.count(), 1);
             // The right edge of the memo decides the width: 900.5 + 200 = 1100.5 units, about 291
             // mm, between two 10 mm margins. The height keeps its 297 mm.
             EXPECT_NEAR(r.page(0).paperWidth, 10 + 1100.5 / mm + 10, 1e-9);
             EXPECT_NEAR(r.page(0).paperHeight, 297, 0);
         },
         QStringLiteral("EndlessWidth=\"True\"")},
        // Each group on pages of its own, numbered from 1; the totals are the group's.
        {"ResetPageNumbers of a group",
         0,
         297,
         band(
             "TfrxGroupHeader", "GH",
             "Top=\"10\" Height=\"20\" StartNewPage=\"True\" ResetPageNumbers=\"True\" Condition=\"Items.&quot;组&quot;\"",
             memo("G", "组")) +
             band("TfrxMasterData", "M", "Top=\"40\" Height=\"20\" StartNewPage=\"True\" DataSetName=\"Items\"",
                  memo("A", groupedRow)) +
             band("TfrxPageFooter", "PF", "Top=\"200\" Height=\"25\"", memo("PM", "[Page#]/[TotalPages#]")),
         QStringLiteral("EngineOptions.DoublePass=\"True\""),
         [](const PreparedReport &r) {
             // Both the group header and the rows start a new page, yet two and three rows make
             // five pages. The header shares a page with its group's first row.
             ASSERT_EQ(r.count(), 5);
             QStringList footers;
             // The page footer is the last text on its page, so last() picks the page number
             // whatever else is printed above it.
             for (int p = 0; p < r.count(); ++p)
                 footers.append(texts(r, p).last());
             EXPECT_EQ(footers, (QStringList{"1/2", "2/2", "1/3", "2/3", "3/3"}));
         },
         {},
         {{"甲", 2}, {"乙", 3}}},
        {"a group without ResetPageNumbers",
         0,
         297,
         band("TfrxGroupHeader", "GH",
              "Top=\"10\" Height=\"20\" StartNewPage=\"True\" Condition=\"Items.&quot;组&quot;\"", memo("G", "组")) +
             band("TfrxMasterData", "M", "Top=\"40\" Height=\"20\" StartNewPage=\"True\" DataSetName=\"Items\"",
                  memo("A", groupedRow)) +
             band("TfrxPageFooter", "PF", "Top=\"200\" Height=\"25\"", memo("PM", "[Page#]/[TotalPages#]")),
         QStringLiteral("EngineOptions.DoublePass=\"True\""),
         [](const PreparedReport &r) {
             ASSERT_EQ(r.count(), 5);
             // Same five pages, but the numbers run on across the groups and the total is that of
             // the whole report.
             EXPECT_EQ(texts(r, 4).last(), QStringLiteral("5/5"));
         },
         {},
         {{"甲", 2}, {"乙", 3}}},
        // Fills by their FillType, as the prepared box keeps them for the painter.
        {"Fill",
         1,
         297,
         band(
             "TfrxReportTitle", "T", "Top=\"0\" Height=\"100\"",
             memo("A", "刷", "Fill.BackColor=\"255\" Fill.ForeColor=\"65280\" Fill.Style=\"bsBDiagonal\"") +
                 memo(
                     "B", "渐",
                     "FillType=\"ftGradient\" Fill.GradientStyle=\"gsVertCenter\" Fill.StartColor=\"255\" Fill.EndColor=\"16711680\"") +
                 memo("C", "玻", "FillType=\"ftGlass\" Fill.Color=\"65280\" Fill.Blend=\"0,25\" Fill.Hatch=\"True\"") +
                 memo("D", "空", "Color=\"255\" Fill.Style=\"bsClear\"") +
                 memo("E", "色", "Fill.BackColor=\"16711680\"")),
         {},
         [](const PreparedReport &r) {
             // The colours in the definition are decimal: 255 is 0xFF, 65280 is 0xFF00 and
             // 16711680 is 0xFF0000. The main colour goes to `fill`, while the kind of fill and a
             // second colour, if there is one, go to `fillStyle`.
             const PStyle a = styleOf(r, "刷"), b = styleOf(r, "渐"), c = styleOf(r, "玻");
             EXPECT_EQ(a.fill, 0xFF);
             // BackColor becomes the main colour and ForeColor, used for the hatch lines, the
             // second one. Blend and the hatch flag belong to glass and stay at 0 and false.
             EXPECT_EQ(a.fillStyle, (PFill{FillKind::Hatch, std::uint8_t(HatchStyle::BDiagonal), 0xFF00, 0, false}));
             EXPECT_EQ(b.fill, 0xFF);
             // The gradient runs from the main colour, taken from StartColor, to the second one,
             // taken from EndColor.
             EXPECT_EQ(b.fillStyle,
                       (PFill{FillKind::Gradient, std::uint8_t(GradientStyle::VertCenter), 0xFF0000, 0, false}));
             EXPECT_EQ(c.fill, 0xFF00);
             // Glass has no second colour, which is kColorNone and not 0, since 0 would be a
             // colour. The blend "0,25" is again written with a decimal comma.
             EXPECT_EQ(c.fillStyle, (PFill{FillKind::Glass, 0, kColorNone, 0.25, true}));
             // bsClear wins over the Color given beside it, so the box has no background at all.
             EXPECT_EQ(styleOf(r, "空").fill, kColorNone);
             EXPECT_EQ(styleOf(r, "色").fill, 0xFF0000);
             // A BackColor without a style is a plain fill and leaves `fillStyle` at its default.
             EXPECT_EQ(styleOf(r, "色").fillStyle, PFill());
         }},
        {"MirrorMode",
         1,
         297,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"100\"",
              memo("A", "左右", "MirrorMode=\"[mcmRTLContent]\"") +
                  memo("B", "上下", "MirrorMode=\"[mcmBTTContent, mcmBTTObjects]\"") +
                  memo("C", "两者", "MirrorMode=\"[mcmRTLObjects,mcmBTTAppearance]\"") +
                  memo("D", "无", "MirrorMode=\"[]\"")),
         {},
         [](const PreparedReport &r) {
             // The flags are reduced to two directions: RTL ones mirror horizontally, BTT ones
             // vertically. Two flags of one direction still give one bit, and the list is read
             // with or without a blank after its comma.
             EXPECT_EQ(styleOf(r, "左右").mirror, mirrorHorizontal);
             EXPECT_EQ(styleOf(r, "上下").mirror, mirrorVertical);
             EXPECT_EQ(styleOf(r, "两者").mirror, mirrorHorizontal | mirrorVertical);
             EXPECT_EQ(styleOf(r, "无").mirror, 0);
         }},
        // Three lines in a box one line high: cut to the first, or kept whole to show past it.
        {"TruncOutboundText",
         1,
         297,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"100\"",
              QString(memo("A", "一\r\n二\r\n三") +
                      memo("B", "甲\r\n乙\r\n丙", "TruncOutboundText=\"False\"").replace("Left=\"0\"", "Left=\"300\""))
                  .replace("\r\n", "&#13;&#10;")),
         {},
         [](const PreparedReport &r) {
             // The cut is made while preparing, so the prepared text of the first memo holds one
             // line only. The second keeps all its lines, joined by "\r\n".
             EXPECT_EQ(texts(r, 0), (QStringList{"一", "甲\r\n乙\r\n丙"}));
             // The overflow flag marks the box whose text may show past its edge. The box that was
             // cut does not carry it.
             EXPECT_TRUE(styleOf(r, "甲\r\n乙\r\n丙").overflow);
             EXPECT_FALSE(styleOf(r, "一").overflow);
         }},
        // The lines that do not fit go on in the memo named, here and in a band below.
        {"FlowTo",
         1,
         297,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"100\"",
              QString(memo("A", "一\r\n二\r\n三\r\n四", "FlowTo=\"B\"") +
                      memo("B", "原文", "FlowTo=\"C\"")
                          .replace("Top=\"0\"", "Top=\"30\"")
                          .replace("Height=\"18\"", "Height=\"36,5\""))
                  .replace("\r\n", "&#13;&#10;")) +
             band("TfrxReportSummary", "S", "Top=\"200\" Height=\"100\"", memo("C", "另一段")) +
             band("TfrxPageFooter", "PF", "Top=\"300\" Height=\"20\"", memo("D", "尾", "FlowTo=\"Nowhere\"")),
         {},
         [](const PreparedReport &r) {
             const QStringList t = texts(r, 0);
             // Four lines run through A, B and C. A is one line high and B, at 36.5 units, holds
             // two, so C receives the fourth.
             ASSERT_EQ(t.size(), 4);
             EXPECT_EQ(t[0], QStringLiteral("一"));
             // The text that flows in takes the place of the memo's own: neither 原文 nor 另一段 is
             // printed.
             EXPECT_EQ(t[1], QStringLiteral("二\r\n三"));
             EXPECT_EQ(t[2], QStringLiteral("四"));
             // FlowTo here names a memo that does not exist. That is no error, and the memo prints
             // its own text as usual.
             EXPECT_EQ(t[3], QStringLiteral("尾"));
         }},
        {"a memo that fits flows nothing",
         1,
         297,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"100\"",
              memo("A", "短", "FlowTo=\"B\"") + memo("B", "原文").replace("Top=\"0\"", "Top=\"30\"")),
         {},
         [](const PreparedReport &r) {
             // B is still prepared as a box, but with an empty text. Being the target of a FlowTo
             // is enough to lose its own text, even when nothing is left over for it.
             EXPECT_EQ(texts(r, 0), (QStringList{"短", ""}));
         }},
        // A word that does not fit the rest of the line is split there, with a hyphen.
        {"WordBreak",
         1,
         297,
         band("TfrxReportTitle", "T", "Top=\"0\" Height=\"200\"",
              memo("A", "Pharmacy administration records", "WordBreak=\"True\"")
                      .replace("Width=\"200\" Height=\"18\"", "Width=\"100\" Height=\"150\"") +
                  memo("B", "Pharmacy administration records")
                      .replace("Width=\"200\" Height=\"18\"", "Width=\"100\" Height=\"150\"")
                      .replace("Left=\"0\"", "Left=\"300\"")),
         {},
         [](const PreparedReport &r) {
             const QStringList t = texts(r, 0);
             ASSERT_EQ(t.size(), 2);
             const QStringList split = t[0].split(QStringLiteral("\r\n")), whole = t[1].split(QStringLiteral("\r\n"));
             // Without the setting a line breaks only between words, so each of the three words
             // stands on a line of its own in a box 100 units wide.
             EXPECT_EQ(whole, (QStringList{"Pharmacy", "administration", "records"}));
             ASSERT_GE(split.size(), 2);
             // At least the first letter of "administration" must share the line with "Pharmacy".
             // The exact place of the split is left open, as it depends on the font's measures.
             EXPECT_TRUE(split[0].startsWith(QStringLiteral("Pharmacy a")) && split[0].endsWith(QLatin1Char('-')))
                 << split[0].toStdString();
             QString joined = t[0];
             // The hyphenated breaks must be removed first. If the plain breaks were replaced
             // before them, a split word would keep its hyphen followed by a blank.
             joined.replace(QStringLiteral("-\r\n"), QString()).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
             EXPECT_EQ(joined, QStringLiteral("Pharmacy administration records"));
             EXPECT_TRUE(styleOf(r, t[0]).wordBreak);
         }},
        // What the handler leaves in the memo's Text prints.
        {"OnAfterData", 2, 297,
         band("TfrxMasterData", "M", "Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\"",
              memo("A", row, "OnAfterData=\"AAfterData\"")),
         script("procedure AAfterData(Sender: TfrxComponent);\nbegin\n  A.Text := A.Text + '!';\nend;\nbegin\nend."),
         [](const PreparedReport &r) {
             // The handler runs after the expression has been evaluated and once per row. The
             // second row gets a single '!', so what it set for the first row does not carry over.
             EXPECT_EQ(texts(r, 0), (QStringList{"项目0001!", "项目0002!"}));
         }},
        // The handler sees the band's height and sets the one it prints at.
        {"OnAfterCalcHeight", 2, 297,
         band("TfrxMasterData", "M",
              "Top=\"30\" Height=\"20\" OnAfterCalcHeight=\"MAfterCalcHeight\" DataSetName=\"frxDBDataset1\"",
              memo("A", row)),
         script(
             "procedure MAfterCalcHeight(Sender: TfrxComponent);\nbegin\n  M.Height := M.Height + 30;\nend;\nbegin\nend."),
         [](const PreparedReport &r) { EXPECT_NEAR(where(r, "项目0002").second, top + 50, 1e-9); }},
    };
    // Each case gets its own window, data and report, so no setting is left over from the one
    // before. The trace adds the case's name to any failure, including those raised inside its
    // check.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::Window w;
        w.fill(c.rows);
        QStringList datasets{QStringLiteral("frxDBDataset1")};
        if (!c.groups.isEmpty()) {
            // The form owns the dataset, so it lives as long as the window of this case. The
            // object name must match the DataSetName the bands use.
            auto *ds = new TfrxMemoryDataSet(w.form.get());
            ds->setName(QStringLiteral("Items"));
            ds->setFields({QStringLiteral("组"), QStringLiteral("值")});
            // Values run on across the groups: 甲 gets 1 and 2, 乙 gets 3, 4 and 5. Rows of one
            // group are added next to each other, as the group header begins anew when its
            // condition changes.
            int value = 1;
            for (const auto &[g, n] : c.groups)
                for (int i = 0; i < n; ++i)
                    ds->addRow({Variant(g), Variant(value++)});
            datasets.append(QStringLiteral("Items"));
        }
        QString xml = definition(c.content, c.root, datasets);
        // The definition is changed through its text, which works only while it holds exactly
        // PaperHeight="297". With another spelling the page would keep its height and the 100 mm
        // cases would check the wrong layout.
        xml.replace(QStringLiteral("PaperHeight=\"297\""),
                    QStringLiteral("PaperHeight=\"%1\" %2").arg(c.paperHeight).arg(c.pageAttrs));
        w.load(xml);
        // Checks read the prepared pages, so a report that fails to prepare ends the test here,
        // along with the cases after it. The list of errors is checked separately below, since a
        // successful result alone does not show that it is empty.
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        c.check(w.report->preparedReport());
    }
}

// The first page of the definition prints three pages, one per row, and the second prints one. The
// same pair is prepared without and with ResetPageNumbers on the second page.
TEST(BuilderSettings, TwoDefinitionPagesNumberedApart)
{
    fixtures::Window w;
    w.fill(3);
    // The %1 in both names is left open and filled with 1 or 2 later, so the two pages get footers
    // and memos with different names.
    const QString footer =
        band("TfrxPageFooter", "PF%1", "Top=\"200\" Height=\"25\"", memo("PM%1", "[Page#]/[TotalPages#]"));
    const QString first =
        band("TfrxMasterData", "M", "Top=\"40\" Height=\"20\" StartNewPage=\"True\" DataSetName=\"frxDBDataset1\"",
             memo("A", row)) +
        footer.arg(1);
    QString xml = definition(first, QStringLiteral("EngineOptions.DoublePass=\"True\""));
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        QString two = xml;
        // The definition has one page at this point, so the replacement adds exactly one more
        // behind it. It works on a copy, because a second replacement on the same text would add
        // further pages.
        two.replace(
            QStringLiteral("</TfrxReportPage>"),
            QStringLiteral(
                "</TfrxReportPage><TfrxReportPage Name=\"Page2\" PaperWidth=\"210\" PaperHeight=\"297\" "
                "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" ResetPageNumbers=\"%1\">%2"
                "</TfrxReportPage>")
                .arg(reset ? "True" : "False",
                     band("TfrxReportTitle", "T2", "Top=\"0\" Height=\"20\"", memo("T", "附页")) + footer.arg(2)));
        w.load(two);
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), 4);
        QStringList footers;
        for (int p = 0; p < r.count(); ++p)
            footers.append(texts(r, p).last());
        // Resetting on the second page also changes the first page's totals: its three pages count
        // up to 3 instead of 4, as the count ends where the next one begins.
        EXPECT_EQ(footers,
                  reset ? QStringList({"1/3", "2/3", "3/3", "1/1"}) : QStringList({"1/4", "2/4", "3/4", "4/4"}));
    }
}

// A chain of child bands that comes back on itself ends; each band prints.
TEST(BuilderSettings, ChildBandsInACycleEnd)
{
    // T leads to C1, C1 to C2, and C2 back to C1. A builder that followed the links without a
    // limit would never return from preparing.
    fixtures::Window w;
    w.fill(1);
    w.load(definition(band("TfrxReportTitle", "T", "Top=\"0\" Height=\"20\" Child=\"C1\"", memo("TM", "题")) +
                      band("TfrxChild", "C1", "Top=\"30\" Height=\"20\" Child=\"C2\"", memo("A", "一")) +
                      band("TfrxChild", "C2", "Top=\"60\" Height=\"20\" Child=\"C1\"", memo("B", "二"))));
    w.report->prepareReport(true);
    const QStringList all = allTexts(w.report->preparedReport());
    // Only the first three texts are fixed. How often the cycle is followed before it stops is
    // left open, so the list may be longer.
    ASSERT_GE(all.size(), 3);
    EXPECT_EQ(all.mid(0, 3), (QStringList{"题", "一", "二"}));
}

// Settings only the designer uses: no line, and a saved file keeps them as they were.
TEST(BuilderSettings, DesignerOnlySettingsAreKeptSilently)
{
    fixtures::Window w;
    w.fill(1);
    // The settings are spread over a band, a memo, a picture and the report's options; the page's
    // own is added below. Each kind of object reads its attributes for itself and could complain
    // separately.
    const QString xml = definition(
        band(
            "TfrxMasterData", "M",
            "Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\" ShowHint=\"False\" FillGap.Top=\"0\" FillGap.Left=\"0\" "
            "FillGap.Bottom=\"0\" FillGap.Right=\"0\"",
            memo("A", row, "AllowVectorExport=\"True\" ShowHint=\"True\"") +
                "<TfrxPictureView Name=\"P\" Left=\"300\" Top=\"0\" Width=\"20\" Height=\"20\" HightQuality=\"False\" "
                "Transparent=\"False\" TransparentColor=\"16777215\"/>"),
        QStringLiteral("ReportOptions.LastChange=\"45000,5\""));
    QString withPage = xml;
    withPage.replace(QStringLiteral("PaperSize=\"9\""), QStringLiteral("PaperSize=\"9\" LargeDesignHeight=\"True\""));
    w.load(withPage);
    // Loading and preparing are checked one after the other, so a failure shows which of the two
    // reported the setting.
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(w.report->prepareReport(true));
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts(w.report->preparedReport(), 0), QStringList{"项目0001"});

    Fr3Document doc;
    const QByteArray bytes = withPage.toUtf8();
    // The document takes the original bytes together with the report just loaded from them. This
    // has to come before the edit below, as later changes are measured against this state.
    doc.capture(bytes, *w.report);
    // With nothing edited, saving must give the same bytes, including the order of attributes and
    // settings that have no effect on printing.
    EXPECT_EQ(doc.save(*w.report), bytes);
    // An edit elsewhere leaves them in place.
    qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("A")))->setText(QStringLiteral("改"));
    const QString saved = QString::fromUtf8(doc.save(*w.report));
    // After the edit the file can no longer be compared byte for byte, so attributes from the
    // band, the memo, the picture and the page are looked up one by one.
    for (const char *kept : {"ShowHint=\"False\"", "FillGap.Right=\"0\"", "AllowVectorExport=\"True\"",
                             "HightQuality=\"False\"", "TransparentColor=\"16777215\"", "LargeDesignHeight=\"True\""})
        EXPECT_TRUE(saved.contains(QLatin1String(kept))) << kept;
    EXPECT_TRUE(saved.contains(QStringLiteral("Text=\"改\"")));
}

// A band holding a sub-report that prints on it goes on with it whole; without, the
// sub-report's rows part at the page's foot.
TEST(BuilderSettings, PrintOnParentKeepsTheSubreportWithItsBand)
{
    for (const bool onParent : {true, false}) {
        SCOPED_TRACE(onParent);
        fixtures::Window w;
        w.fill(3);
        // The master band has no dataset and prints once because of RowCount. Its sub-report
        // stands beside the memo at the band's top, so the first inner row starts level with 主.
        QString xml = definition(
            band("TfrxReportTitle", "T", "Top=\"0\" Height=\"250\"") +
            band("TfrxMasterData", "M", "Top=\"300\" Height=\"20\" RowCount=\"1\"",
                 memo("MA", "主") +
                     QStringLiteral("<TfrxSubreport Name=\"Sub\" Left=\"100\" Top=\"0\" Width=\"300\" Height=\"20\" "
                                    "Page=\"Page2\" PrintOnParent=\"%1\"/>")
                         .arg(onParent ? "True" : "False")));
        xml.replace(QStringLiteral("PaperHeight=\"297\""), QStringLiteral("PaperHeight=\"100\""));
        // The sub-report finds its page by name, so Page2 must be spelt as in the Page attribute
        // above. Its page keeps 297 mm because the height was replaced before this page was added.
        xml.replace(
            QStringLiteral("</TfrxReport>"),
            QStringLiteral(
                "<TfrxReportPage Name=\"Page2\" PaperWidth=\"210\" PaperHeight=\"297\">%1</TfrxReportPage></TfrxReport>")
                .arg(band("TfrxMasterData", "SM", "Top=\"10\" Height=\"20\" DataSetName=\"frxDBDataset1\"",
                          memo("R", row))));
        w.load(xml);
        ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(QLatin1Char('\n')).toStdString();
        const PreparedReport &r = w.report->preparedReport();
        ASSERT_EQ(r.count(), 2);
        if (onParent) {
            // The three inner rows make the band 60 units high. From 250 it would end at 310, past
            // 302.36, so all of it moves and the third row stands 40 units below the band's top.
            EXPECT_EQ(where(r, "主"), std::make_pair(1, top));
            EXPECT_EQ(where(r, "项目0003"), std::make_pair(1, top + 40));
        } else {
            // Here only the band's own 20 units must fit, so it stays at 250. The inner rows
            // follow at 250 and 270; the third would end at 310 and goes over alone.
            EXPECT_EQ(where(r, "主"), std::make_pair(0, top + 250));
            EXPECT_EQ(where(r, "项目0002"), std::make_pair(0, top + 270));
            EXPECT_EQ(where(r, "项目0003"), std::make_pair(1, top));
        }
    }
}
