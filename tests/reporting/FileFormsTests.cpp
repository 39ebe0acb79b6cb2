// Forms of definition files that other programs write: a memo's display formats as a child
// collection, a style sheet, and files whose values are in two encodings. The fixtures in
// forms/ are written the way those programs write them (line ends, decimal commas, code pages).

#include "Fixtures.h"

#include "reporting/DesignPage.h"
#include "reporting/Fr3Document.h"
#include "reporting/Fr3Format.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(MZSF_SOURCE_DIR "/tests/reporting/forms/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Loads `bytes` as the program loads a definition file, with its error box.
void loadFile(fixtures::Window &w, const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("123.fr3"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    ASSERT_TRUE(w.report->loadFromFile(file));
}

const PObject *boxOf(const PreparedReport &r, const QString &source, int nth = 0)
{
    for (int p = 0; p < r.count(); ++p)
        for (const PObject &o : r.page(p).objects)
            if (o.source >= 0 && r.sourceNames().value(o.source) == source && nth-- == 0)
                return &o;
    return nullptr;
}

} // namespace

// Each expression of a memo takes its own item of Formats; an empty item formats nothing, and
// expressions beyond the items take DisplayFormat.
TEST(FileForms, MemoFormatsApplyOnePerExpression)
{
    const QByteArray file = fixture("formats.fr3");
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList errors;                   // of the load
        QStringList three, sole, flag, plain; // texts of the two rows
    };
    const Case cases[] = {
        {"as written",
         file,
         {},
         {QStringLiteral("1.5 1.50 4.500"), QStringLiteral("2.5 2.50 7.500")},
         {QStringLiteral("1.50"), QStringLiteral("2.50")},
         {QStringLiteral("大于二: 否"), QStringLiteral("大于二: 是")},
         {QStringLiteral("1.5/3.0"), QStringLiteral("2.5/5.0")}},
        // The item keeps its defaults, and its expression prints as it is.
        {"an unknown kind",
         QByteArray(file).replace("Kind=\"fkBoolean\"", "Kind=\"fkPercent\""),
         {QStringLiteral("Flag: 无效的数值 Formats[0].Kind=\"fkPercent\"")},
         {QStringLiteral("1.5 1.50 4.500"), QStringLiteral("2.5 2.50 7.500")},
         {QStringLiteral("1.50"), QStringLiteral("2.50")},
         {QStringLiteral("大于二: False"), QStringLiteral("大于二: True")},
         {QStringLiteral("1.5/3.0"), QStringLiteral("2.5/5.0")}},
        // Without the collection, every expression takes DisplayFormat.
        {"no items",
         QByteArray(file).replace("<item/>", "").replace("<item Kind=\"fkNumeric\" FormatStr=\"%2.2n\"/>", ""),
         {},
         {QStringLiteral("1.500 1.500 4.500"), QStringLiteral("2.500 2.500 7.500")},
         {QStringLiteral("1.50"), QStringLiteral("2.50")},
         {QStringLiteral("大于二: 否"), QStringLiteral("大于二: 是")},
         {QStringLiteral("1.5/3.0"), QStringLiteral("2.5/5.0")}},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.fill(2);
        loadFile(w, c.bytes);
        EXPECT_EQ(w.report->errors(), c.errors) << c.what;
        EXPECT_EQ(w.boxes.size(), c.errors.isEmpty() ? 0 : 1) << c.what;
        EXPECT_TRUE(w.report->prepareReport(true)) << c.what << ": " << w.report->errors().join(u'\n').toStdString();
        const PreparedReport &r = w.report->preparedReport();
        const std::pair<const char *, QStringList> memos[] = {
            {"Three", c.three}, {"Sole", c.sole}, {"Flag", c.flag}, {"Plain", c.plain}};
        for (const auto &[name, rows] : memos)
            for (int row = 0; row < 2; ++row) {
                const PObject *o = boxOf(r, QString::fromLatin1(name), row);
                ASSERT_TRUE(o) << c.what << ": " << name;
                EXPECT_EQ(o->text, rows[row]) << c.what << ": " << name << " row " << row;
            }
    }
}

// A box that shows one value alone carries that value's format into the prepared file, where
// exports write the number in it.
TEST(FileForms, TheFirstExpressionsFormatGoesWithItsValueIntoThePreparedFile)
{
    fixtures::Window w;
    w.fill(1);
    loadFile(w, fixture("formats.fr3"));
    ASSERT_TRUE(w.report->prepareReport(true));
    QTemporaryDir dir;
    const QString fp3 = dir.filePath(QStringLiteral("r.fp3"));
    w.report->preparedReport().saveToFile(fp3);
    PreparedReport back;
    back.loadFromFile(fp3);
    const PObject *sole = boxOf(back, QStringLiteral("Sole"));
    ASSERT_TRUE(sole);
    EXPECT_EQ(sole->valueKind, PValueKind::Number);
    EXPECT_EQ(sole->value, 1.5);
    EXPECT_EQ(back.style(sole->style).formatKind, 1);
    EXPECT_EQ(back.style(sole->style).format, QStringLiteral("%2.2f"));
    // The first item of Three is empty: no format, although DisplayFormat has one.
    const PObject *three = boxOf(back, QStringLiteral("Three"));
    ASSERT_TRUE(three);
    EXPECT_EQ(back.style(three->style).formatKind, 0);
    EXPECT_EQ(back.style(three->style).format, QString());
}

// The formats are kept as read: by the writer, and in a file saved after an edit elsewhere.
TEST(FileForms, MemoFormatsAreWrittenBackAsRead)
{
    const QByteArray file = fixture("formats.fr3");
    fixtures::Window w;
    w.report->loadFromText(QString::fromUtf8(file));
    auto *three = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("Three")));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->formats()->count(), 2);
    EXPECT_EQ(three->formatOf(0)->kind(), TfrxFormat::fkText);
    EXPECT_EQ(three->formatOf(1)->formatStr(), QStringLiteral("%2.2n"));
    EXPECT_EQ(three->formatOf(2), three->displayFormat());

    const QString written = Fr3Writer::write(*w.report);
    EXPECT_TRUE(written.contains(QStringLiteral(
        "<Formats>\n          <item/>\n          <item Kind=\"fkNumeric\" FormatStr=\"%2.2n\"/>\n        </Formats>")))
        << written.toStdString();
    fixtures::Window back;
    back.report->loadFromText(written);
    EXPECT_EQ(Fr3Writer::write(*back.report), written);

    Fr3Document doc;
    doc.capture(file, *w.report);
    w.report->findObject(QStringLiteral("Plain"))->setWidth(210);
    const QByteArray saved = doc.save(*w.report);
    QByteArray expected = file;
    expected.replace("Name=\"Plain\" Left=\"0\" Top=\"45,35436\" Width=\"200\"",
                     "Name=\"Plain\" Left=\"0\" Top=\"45,35436\" Width=\"210\"");
    ASSERT_NE(expected, file);
    EXPECT_EQ(saved, expected);
}

// A style sheet, under its newer name or the older one: a view naming a style prints with the
// style's font (memos), frame and fill; one naming no style prints with its own and gives a line.
TEST(FileForms, AStyleSheetGivesItsViewsFontFrameAndFill)
{
    const QByteArray file = fixture("styles.fr3");
    const std::pair<const char *, QByteArray> cases[] = {
        {"Styles", file},
        {"Style", QByteArray(file).replace("<Styles>", "<Style>").replace("</Styles>", "</Style>")},
    };
    for (const auto &[what, bytes] : cases) {
        fixtures::Window w;
        w.fill(1);
        loadFile(w, bytes);
        EXPECT_TRUE(w.report->errors().isEmpty()) << what << ": " << w.report->errors().join(u'\n').toStdString();
        ASSERT_EQ(w.report->styles()->count(), 2) << what;
        EXPECT_FALSE(w.report->prepareReport(true)) << what;
        EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("Total: 样式 Footer 不存在")}) << what;
        EXPECT_EQ(w.boxes.size(), 1) << what;
        const PreparedReport &r = w.report->preparedReport();
        EXPECT_EQ(fixtures::texts(r, 0),
                  (QStringList{QStringLiteral("收费项目"), QStringLiteral("项目0001"), QStringLiteral("1.5")}))
            << what;
        struct Looks {
            const char *memo;
            QString font;
            double size;
            int fontStyle, fontColor, sides;
            double frameWidth;
            int fill;
        };
        const Looks looks[] = {
            {"Title", QStringLiteral("Arial"), 12, int(TFont::fsBold), 0x800000, 0, 1, 0xF4F4F4},
            {"Item", QStringLiteral("宋体"), 9, 0, 0, 15, 0.5, 0xF0F0F0},
            {"Total", QStringLiteral("Arial"), 9.75, 0, 0, 0, 1, kColorNone},
        };
        // The designer's page shows them so too.
        const PreparedReport d = designPage(*qobject_cast<TfrxReportPage *>(w.report->pages().first()));
        for (const Looks &l : looks) {
            const PObject *o = boxOf(r, QString::fromLatin1(l.memo));
            ASSERT_TRUE(o) << what << ": " << l.memo;
            const PStyle &s = r.style(o->style);
            const PObject *shown = boxOf(d, QString::fromLatin1(l.memo));
            ASSERT_TRUE(shown) << what << ": " << l.memo;
            EXPECT_TRUE(d.style(shown->style).font == s.font) << what << ": " << l.memo;
            EXPECT_TRUE(d.style(shown->style).frame == s.frame) << what << ": " << l.memo;
            EXPECT_EQ(d.style(shown->style).fill, s.fill) << what << ": " << l.memo;
            EXPECT_TRUE(d.style(shown->style).fillStyle == s.fillStyle) << what << ": " << l.memo;
            EXPECT_EQ(s.font.name, l.font) << what << ": " << l.memo;
            EXPECT_EQ(s.font.size, l.size) << what << ": " << l.memo;
            EXPECT_EQ(s.font.style, l.fontStyle) << what << ": " << l.memo;
            EXPECT_EQ(s.font.color, l.fontColor) << what << ": " << l.memo;
            EXPECT_EQ(s.frame.sides, l.sides) << what << ": " << l.memo;
            EXPECT_EQ(s.frame.width, l.frameWidth) << what << ": " << l.memo;
            EXPECT_EQ(s.fill, l.fill) << what << ": " << l.memo;
        }
        const PStyle &item = r.style(boxOf(r, QStringLiteral("Item"))->style);
        EXPECT_EQ(item.fillStyle.kind, FillKind::Hatch) << what;
        EXPECT_EQ(item.fillStyle.color2, 0xC0C0C0) << what;
        // The definition keeps the memo's own looks.
        auto *title = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("Title")));
        EXPECT_EQ(title->font()->name(), QStringLiteral("Tahoma")) << what;
        EXPECT_EQ(int(title->frame()->typ()), 15) << what;
    }
}

// The style sheet is kept: by the writer, and as read in a file saved after an edit elsewhere;
// an edited sheet keeps the name the file gave it.
TEST(FileForms, AStyleSheetIsWrittenBackAsRead)
{
    const QByteArray file = fixture("styles.fr3");
    fixtures::Window w;
    loadFile(w, file);
    auto *header = static_cast<TfrxStyleItem *>(w.report->styles()->item(0));
    EXPECT_EQ(header->fill()->backColor(), 16053492);
    EXPECT_EQ(header->fillColor(), 16053492);
    EXPECT_EQ(static_cast<TfrxStyleItem *>(w.report->styles()->item(1))->fillColor(), 15790320);

    const QString written = Fr3Writer::write(*w.report);
    fixtures::Window back;
    back.report->loadFromText(written);
    EXPECT_EQ(Fr3Writer::write(*back.report), written);
    EXPECT_EQ(static_cast<TfrxStyleItem *>(back.report->styles()->item(0))->fill()->backColor(), 16053492);

    Fr3Document doc;
    doc.capture(file, *w.report);
    w.report->findObject(QStringLiteral("Item"))->setWidth(210);
    QByteArray expected = file;
    expected.replace("Name=\"Item\" Left=\"0\" Top=\"0\" Width=\"200\"",
                     "Name=\"Item\" Left=\"0\" Top=\"0\" Width=\"210\"");
    ASSERT_NE(expected, file);
    EXPECT_EQ(doc.save(*w.report), expected);

    static_cast<TfrxStyleItem *>(w.report->styles()->item(1))->font()->setHeight(-14);
    const QByteArray edited = doc.save(*w.report);
    EXPECT_TRUE(edited.contains("<Styles>\r\n")) << edited.constData();
    EXPECT_TRUE(edited.contains("</Styles>\r\n")) << edited.constData();
    EXPECT_FALSE(edited.contains("<Style>")) << edited.constData();
    fixtures::Window again;
    loadFile(again, edited);
    ASSERT_EQ(again.report->styles()->count(), 2);
    EXPECT_EQ(static_cast<TfrxStyleItem *>(again.report->styles()->item(1))->font()->height(), -14);
    EXPECT_EQ(static_cast<TfrxStyleItem *>(again.report->styles()->item(0))->fill()->backColor(), 16053492);
    EXPECT_EQ(again.report->findObject(QStringLiteral("Item"))->width(), 210);
}

// Memo texts in UTF-8, with the font, printer, data field and highlight settings in the ANSI
// code page, as programs on Chinese systems write them: each value is decoded on its own, by
// the program and by the designer alike.
TEST(FileForms, OneFileInTwoEncodingsReadsEachValueAsItWasWritten)
{
    const QByteArray file = fixture("mixed-encodings.fr3");
    ASSERT_FALSE(QByteArrayView(file).isValidUtf8());
    for (const char *how : {"from the file", "from its bytes"}) {
        fixtures::Window w;
        w.fill(2);
        if (qstrcmp(how, "from the file") == 0)
            loadFile(w, file);
        else
            w.report->loadFromBytes(file);
        EXPECT_TRUE(w.report->errors().isEmpty()) << how << ": " << w.report->errors().join(u'\n').toStdString();
        auto memo = [&](const char *name) {
            return qobject_cast<TfrxMemoView *>(w.report->findObject(QString::fromLatin1(name)));
        };
        ASSERT_TRUE(memo("Title") && memo("Type") && memo("Total")) << how;
        const std::pair<QString, QString> values[] = {
            {w.report->printOptions()->printer(), QStringLiteral("预设")},
            {w.report->reportOptions()->name(), QStringLiteral("检验报告")},
            {w.report->scriptText()->text().section(u'\n', 1, 1).trimmed(), QStringLiteral("{ 每页重印表头 }")},
            {static_cast<TfrxVariable *>(w.report->variables()->item(0))->name(), QStringLiteral(" 报表参数")},
            {static_cast<TfrxVariable *>(w.report->variables()->item(1))->name(), QStringLiteral("申请科室")},
            {static_cast<TfrxVariable *>(w.report->variables()->item(1))->value(), QStringLiteral("'内科'")},
            {memo("Title")->font()->name(), QStringLiteral("微软雅黑")},
            {memo("Title")->text(), QStringLiteral("申请科室: [申请科室]")},
            {memo("Type")->dataField(), QStringLiteral("项目类型")},
            {memo("Type")->font()->name(), QStringLiteral("宋体")},
            {memo("Type")->text(), QStringLiteral("[frxDBDataset1.\"项目类型\"]")},
            {memo("Total")->highlight()->condition(), QStringLiteral("<frxDBDataset1.\"项目类型\"> = '项目0002'")},
            {memo("Total")->highlight()->font()->name(), QStringLiteral("黑体")},
        };
        for (const auto &[actual, expected] : values)
            EXPECT_EQ(actual, expected) << how;
        // Numbers written with a decimal comma.
        EXPECT_EQ(memo("Type")->width(), 329.95279252) << how;
        EXPECT_EQ(memo("Total")->left(), 329.95279252) << how;
        EXPECT_EQ(w.report->findObject(QStringLiteral("MasterData1"))->top(), 83.14966) << how;

        ASSERT_TRUE(w.report->prepareReport(true)) << how << ": " << w.report->errors().join(u'\n').toStdString();
        const PreparedReport &r = w.report->preparedReport();
        EXPECT_EQ(fixtures::texts(r, 0),
                  (QStringList{QStringLiteral("申请科室: 内科"), QStringLiteral("项目0001"), QStringLiteral("1.5"),
                               QStringLiteral("项目0002"), QStringLiteral("2.5")}))
            << how;
        EXPECT_EQ(r.style(boxOf(r, QStringLiteral("Title"))->style).font.name, QStringLiteral("微软雅黑")) << how;
        EXPECT_EQ(r.style(boxOf(r, QStringLiteral("Type"))->style).font.name, QStringLiteral("宋体")) << how;
        EXPECT_EQ(r.style(boxOf(r, QStringLiteral("Total"), 0)->style).font.name, QStringLiteral("宋体")) << how;
        EXPECT_EQ(r.style(boxOf(r, QStringLiteral("Total"), 1)->style).font.name, QStringLiteral("黑体")) << how;
        EXPECT_EQ(boxOf(r, QStringLiteral("Total"))->left, 10 * kUnitsPerMm + 329.95279252) << how;
    }
}

// Saved after an edit, the file keeps every byte but those of the edited values, which are
// written in UTF-8; read back, each value is what it was.
TEST(FileForms, OneFileInTwoEncodingsIsSavedByteForByteButTheEdit)
{
    const QByteArray file = fixture("mixed-encodings.fr3");
    fixtures::Window w;
    w.report->loadFromBytes(file);
    Fr3Document doc;
    doc.capture(file, *w.report);
    EXPECT_EQ(doc.save(*w.report), file);

    auto *title = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("Title")));
    title->setText(QStringLiteral("门诊科室: [申请科室]"));
    title->font()->setName(QStringLiteral("黑体"));
    w.report->findObject(QStringLiteral("Total"))->setWidth(100);
    const QByteArray saved = doc.save(*w.report);
    QByteArray expected = file;
    expected.replace(QStringLiteral("申请科室: [申请科室]").toUtf8(), QStringLiteral("门诊科室: [申请科室]").toUtf8());
    expected.replace("Font.Name=\"\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA\"",
                     "Font.Name=\"" + QStringLiteral("黑体").toUtf8() + "\"");
    expected.replace("Width=\"94,48825\"", "Width=\"100\"");
    ASSERT_EQ(expected.count(QStringLiteral("黑体").toUtf8()), 1);
    EXPECT_EQ(saved, expected);

    fixtures::Window back;
    back.report->loadFromBytes(saved);
    auto *t = qobject_cast<TfrxMemoView *>(back.report->findObject(QStringLiteral("Title")));
    EXPECT_EQ(t->text(), QStringLiteral("门诊科室: [申请科室]"));
    EXPECT_EQ(t->font()->name(), QStringLiteral("黑体"));
    EXPECT_EQ(qobject_cast<TfrxMemoView *>(back.report->findObject(QStringLiteral("Type")))->font()->name(),
              QStringLiteral("宋体"));
    EXPECT_EQ(back.report->printOptions()->printer(), QStringLiteral("预设"));
}

// A definition made from another one: the parent read first (the file it names, beside it, or
// the one the program gives), then what the child changes and adds. Whatever of the parent
// cannot be had is one line, and the child's own part prints.
TEST(FileForms, AnInheritedDefinitionIsReadOverItsParent)
{
    QTemporaryDir dir;
    auto put = [&dir](const char *name, const QByteArray &bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << name;
    };
    const QByteArray branch = fixture("branch.fr3");
    const QByteArray unnamed = QByteArray(branch).replace(" ParentReport=\"base.fr3\"", "");
    put("base.fr3", fixture("base.fr3"));
    put("parent.fr3", fixture("base.fr3"));
    put("notes.fr3", "这不是报表定义");
    const QStringList whole = {QStringLiteral("东院收费统计"), QStringLiteral("东院制表: 财务科"),
                               QStringLiteral("项目0001"), QStringLiteral("1.5"), QStringLiteral("东院")};
    struct Case {
        const char *what;
        QByteArray child;
        const char *given; // --parent
        QStringList errors, texts;
    };
    const Case cases[] = {
        {"the parent it names", branch, nullptr, {}, whole},
        {"the parent the program gives", unnamed, "parent.fr3", {}, whole},
        {"the named parent before the given one", branch, "notes.fr3", {}, whole},
        {"no parent at all",
         unnamed,
         nullptr,
         {QStringLiteral("报表定义继承自另一个报表, 但没有给出那个报表; 只读入了它自己的部分")},
         {}},
        {"a parent that is not there",
         QByteArray(branch).replace("base.fr3", "gone.fr3"),
         nullptr,
         {QStringLiteral("找不到父报表 gone.fr3; 只读入了报表自己的部分")},
         {}},
        {"a parent that is no definition",
         QByteArray(branch).replace("base.fr3", "notes.fr3"),
         nullptr,
         {QStringLiteral("父报表 notes.fr3 不是报表定义; 只读入了报表自己的部分")},
         {}},
        {"a parent that is itself",
         QByteArray(branch).replace("base.fr3", "child.fr3"),
         nullptr,
         {QStringLiteral("报表 child.fr3 继承自身; 没有再读入它")},
         {}},
        {"an object the parent does not have",
         QByteArray(branch).replace("\"Maker\"", "\"Signer\""),
         nullptr,
         {QStringLiteral("Signer: 父报表里没有这个对象")},
         {QStringLiteral("东院收费统计"), QStringLiteral("制表: 财务科"), QStringLiteral("项目0001"),
          QStringLiteral("1.5"), QStringLiteral("东院")}},
    };
    for (const Case &c : cases) {
        put("child.fr3", c.child);
        fixtures::Window w;
        w.fill(1);
        w.report->setParentReport(c.given ? dir.filePath(QString::fromLatin1(c.given)) : QString());
        ASSERT_TRUE(w.report->loadFromFile(dir.filePath(QStringLiteral("child.fr3")))) << c.what;
        EXPECT_EQ(w.report->errors(), c.errors) << c.what;
        if (c.texts.isEmpty())
            continue;
        EXPECT_EQ(w.report->reportOptions()->name(), QStringLiteral("东院报表")) << c.what;
        EXPECT_EQ(w.report->variables()->count(), 2) << c.what; // 院名 taken over, 制表 kept
        ASSERT_TRUE(w.report->prepareReport(true)) << c.what << ": " << w.report->errors().join(u'\n').toStdString();
        EXPECT_EQ(fixtures::texts(w.report->preparedReport(), 0), c.texts) << c.what;
    }
}

// Older definitions: no Version, the report's dataset named on the root as DataSet, the memos'
// text as Memo.Text, and memos on the page outside any band (printed once, where they stand).
TEST(FileForms, AnOldDefinitionPrintsAsWritten)
{
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<TfrxReport DataSet=\"frxDBDataset1\" ScriptLanguage=\"PascalScript\">\r\n"
        "  <Datasets><item DataSet=\"frxDBDataset1\"/></Datasets>\r\n"
        "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">\r\n"
        "    <TfrxMemoView Name=\"Kind\" Left=\"18,9\" Top=\"18,9\" Width=\"300\" Height=\"20\" "
        "Memo.Text=\"类型: [frxDBDataset1.&#34;项目类型&#34;]\"/>\r\n"
        "    <TfrxMemoView Name=\"Sum\" Left=\"18,9\" Top=\"48,9\" Width=\"300\" Height=\"20\" "
        "Memo.Text=\"合计 [frxDBDataset1.&#34;Expr1001&#34;]\"/>\r\n"
        "  </TfrxReportPage>\r\n"
        "</TfrxReport>\r\n";
    fixtures::Window w;
    w.fill(2);
    loadFile(w, file);
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(u'\n').toStdString();
    ASSERT_TRUE(w.report->prepareReport(true)) << w.report->errors().join(u'\n').toStdString();
    const PreparedReport &r = w.report->preparedReport();
    ASSERT_EQ(r.count(), 2); // the page once per row of the report's dataset
    EXPECT_EQ(fixtures::texts(r, 0), (QStringList{QStringLiteral("类型: 项目0001"), QStringLiteral("合计 1.5")}));
    EXPECT_EQ(fixtures::texts(r, 1), (QStringList{QStringLiteral("类型: 项目0002"), QStringLiteral("合计 2.5")}));
    const PObject *kind = boxOf(r, QStringLiteral("Kind"));
    ASSERT_TRUE(kind);
    EXPECT_NEAR(kind->top - boxOf(r, QStringLiteral("Sum"))->top, -30, 1e-6);
}

// Right-to-left text keeps its reading order in the prepared report: what the preview finds
// and the exports write is the text as written, whatever the lines' places.
TEST(FileForms, RightToLeftTextIsFoundAndKeptInReadingOrder)
{
    const QString arabic = QStringLiteral("المبلغ 123 ريال للمريض في العيادة اليوم");
    fixtures::Window w;
    w.load(
        fixtures::definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"100\">"
                                            "<TfrxMemoView Name=\"A\" Width=\"200\" Height=\"80\" Font.Name=\"Arial\" "
                                            "Font.Height=\"-16\" Text=\"%1\"/></TfrxReportTitle>")
                                 .arg(arabic)));
    ASSERT_TRUE(w.report->prepareReport(true));
    const PreparedReport &r = w.report->preparedReport();
    const PObject *a = boxOf(r, QStringLiteral("A"));
    ASSERT_TRUE(a);
    // Its lines as they wrap, first words first.
    EXPECT_EQ(QString(a->text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), arabic);
    EXPECT_TRUE(a->text.startsWith(QStringLiteral("المبلغ 123"))) << a->text.toStdString();
    const PFindHit hit = r.find(QStringLiteral("ريال للمريض"), false);
    EXPECT_EQ(hit.page, 0);
    EXPECT_GE(hit.object, 0);
}
