// Saving an edited definition changes only what the edit changed.

#include "Fixtures.h"
#include "core/Text.h"
#include "reporting/Fr3Document.h"
#include "reporting/ReportObjects.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

// A file that cannot be opened comes back as an empty array, the same as an empty file, so a
// caller cannot tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pairs a report with the document that remembers the bytes it was read from. The constructor
// loads before it captures, because capture takes the report in the state that those same bytes
// gave it.
struct Loaded {
    fixtures::Window w;
    Fr3Document doc;
    explicit Loaded(const QByteArray &bytes)
    {
        w.report->loadFromBytes(bytes);
        doc.capture(bytes, *w.report);
    }
    // Gives null when no object has the name or when it is of another class than T. The edits
    // below dereference the result directly, so the names they use must exist in the definition
    // they load.
    template <typename T = TfrxComponent> T *object(const char *name)
    {
        return qobject_cast<T *>(w.report->findObject(QString::fromLatin1(name)));
    }
};

// The model as the writer gives it, without the dates a fresh report takes from the clock.
QString withoutDates(const Loaded &l)
{
    // The pattern takes the space before the attribute along with it, so a text with the dates and
    // one without them end up identical. Definitions that carry no dates would otherwise differ
    // between two loads made at different moments.
    QString text = l.w.report->saveToText();
    text.remove(QRegularExpression(QStringLiteral(" ReportOptions\\.(CreateDate|LastChange)=\"[^\"]*\"")));
    return text;
}

// Every definition in the tree reads and saves back to the same bytes.
TEST(Fr3Document, UnchangedDefinitionsSaveByteIdentical)
{
    QStringList files;
    for (const char *dir : {MZSF_SOURCE_DIR "/examples", MZSF_SOURCE_DIR "/tests"}) {
        QDirIterator it(QString::fromUtf8(dir), {QStringLiteral("*.fr3")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    // Without this check a wrong source directory would leave the loop below with nothing to
    // compare, and the test would pass.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QByteArray bytes = readFile(file);
        Loaded l(bytes);
        // No edit happens between load and save, so a difference here comes from the saving
        // itself, down to white space, quotes and line ends.
        EXPECT_EQ(l.doc.save(*l.w.report), bytes) << file.toStdString();
    }
}

// Mixes what the model knows with what it does not: a comment, unknown attributes, an unknown view
// class between two memos, one value in single quotes and a footer closed in its own tag. The
// cases below search for pieces of this text literally, so attribute order and spacing matter
// here.
const char *const kFile = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- made by hand -->
<TfrxReport ReportOptions.Name="日报" Future.Setting="keep me">
  <Datasets>
    <item DataSet="frxDBDataset1" DataSetName="frxDBDataset1"/>
  </Datasets>
  <Variables/>
  <Style/>
  <TfrxReportPage Name="Page1" Unknown="1">
    <TfrxMasterData Name="MasterData1" Top="20" Width='700' Height="26" DataSetName="frxDBDataset1">
      <TfrxMemoView Name="Memo1" Left="10" Width="300" Height="26" Text="[frxDBDataset1.&quot;项目类型&quot;]" Secret.Option="x"/>
      <TfrxGaugeView Name="Gauge1" Left="400" Width="10" Height="10"/>
      <TfrxMemoView Name="Memo2" Left="310" Width="100" Height="26" Text="b"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="PageFooter1" Top="100" Width="700" Height="20"/>
  </TfrxReportPage>
</TfrxReport>
)";

TEST(Fr3Document, EditsChangeOnlyWhatTheyTouch)
{
    // The two text lists are searched in the saved bytes, while the last function looks at a
    // second report loaded from those bytes. An empty list simply checks nothing.
    struct Case {
        const char *what;
        std::function<void(Loaded &)> edit;
        QStringList gone;                    // texts of the original no longer in the file
        QStringList appeared;                // texts now in the file
        std::function<void(Loaded &)> check; // on the reloaded file
    };
    // The expected pieces show where an edit lands. A changed value stays in its place with its
    // own quotes; a value back at its default takes its attribute and the space before it away, so
    // Name, Left, Width becomes Name, Width; a new setting is appended after the last attribute,
    // as Top is after Text.
    const Case cases[] = {
        {"widen a memo",
         [](Loaded &l) { l.object("Memo2")->setWidth(150); },
         {QStringLiteral("Left=\"310\" Width=\"100\"")},
         {QStringLiteral("Left=\"310\" Width=\"150\" Height=\"26\" Text=\"b\"/>")},
         [](Loaded &l) { EXPECT_EQ(l.object("Memo2")->width(), 150); }},
        {"a setting in single quotes",
         [](Loaded &l) { l.object("MasterData1")->setWidth(718.5); },
         {QStringLiteral("Width='700'")},
         {QStringLiteral("Width='718.5'")},
         [](Loaded &l) { EXPECT_EQ(l.object("MasterData1")->width(), 718.5); }},
        {"a setting back to its default",
         [](Loaded &l) { l.object("Memo1")->setLeft(0); },
         {QStringLiteral(" Left=\"10\"")},
         {QStringLiteral("<TfrxMemoView Name=\"Memo1\" Width=\"300\"")},
         [](Loaded &l) { EXPECT_EQ(l.object("Memo1")->left(), 0); }},
        {"a new setting",
         [](Loaded &l) { l.object("Memo2")->setTop(3); },
         {},
         {QStringLiteral("Text=\"b\" Top=\"3\"/>")},
         [](Loaded &l) { EXPECT_EQ(l.object("Memo2")->top(), 3); }},
        {"delete a memo",
         [](Loaded &l) { delete l.object("Memo2"); },
         {QStringLiteral("Memo2")},
         {},
         [](Loaded &l) { EXPECT_EQ(l.object("Memo2"), nullptr); }},
        {"a memo into an empty band",
         [](Loaded &l) {
             // The footer has no content and closes in its own tag, so a first child forces the
             // tag open and adds a closing tag, which is what the expected pieces look for.
             auto *m = new TfrxMemoView(l.w.report);
             m->setName(QStringLiteral("Memo9"));
             m->setParentObject(l.object("PageFooter1"));
             m->setWidth(200);
             m->setHeight(18);
             m->setText(QStringLiteral("[Time]"));
         },
         {QStringLiteral("Height=\"20\"/>")},
         {QStringLiteral("Height=\"20\">"), QStringLiteral("</TfrxPageFooter>")},
         [](Loaded &l) {
             auto *m = l.object<TfrxMemoView>("Memo9");
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->parentObject(), l.object("PageFooter1"));
             EXPECT_EQ(m->text(), QStringLiteral("[Time]"));
         }},
        {"z-order",
         [](Loaded &l) { l.object("Memo1")->setIndexInParent(1); },
         {},
         {},
         [](Loaded &l) {
             // The gauge between the memos is of a class the model does not know, so the band
             // holds two objects and index 1 is the last place.
             const auto &objs = l.object("MasterData1")->objects();
             ASSERT_EQ(objs.size(), 2);
             EXPECT_EQ(objs.last()->name(), QStringLiteral("Memo1"));
         }},
    };
    const QByteArray original = QByteArray(kFile);
    for (const Case &c : cases) {
        // A fresh load for each case keeps one edit from showing up in the next.
        Loaded l(original);
        c.edit(l);
        const QByteArray saved = l.doc.save(*l.w.report);
        const QString text = QString::fromUtf8(saved);
        if (qEnvironmentVariableIsSet("SHOW_SAVED"))
            printf("== %s\n%s\n", c.what, saved.constData());
        // What the model does not know is still there.
        for (const char *kept : {"<!-- made by hand -->", "Future.Setting=\"keep me\"", "Unknown=\"1\"",
                                 "<TfrxGaugeView Name=\"Gauge1\" Left=\"400\" Width=\"10\" Height=\"10\"/>"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << c.what << ": " << kept;
        if (QByteArray(c.what) != "delete a memo") {
            EXPECT_TRUE(text.contains(QStringLiteral("Secret.Option=\"x\""))) << c.what;
        }
        for (const QString &g : c.gone)
            EXPECT_FALSE(text.contains(g)) << c.what << ": " << g.toStdString() << "\n" << text.toStdString();
        for (const QString &a : c.appeared)
            EXPECT_TRUE(text.contains(a)) << c.what << ": " << a.toStdString() << "\n" << text.toStdString();
        Loaded back(saved);
        c.check(back);
        // Compares the complete model, which also catches a side effect on an object the case
        // itself does not look at.
        EXPECT_EQ(withoutDates(back), withoutDates(l)) << c.what;
    }
}

// A file in the ANSI code page keeps its bytes, its declaration with them; an edited value is
// written in UTF-8, which reads back as such.
TEST(Fr3Document, AnEditedFileInAChineseCodePageKeepsItsBytesButTheEdit)
{
    QString text = QString::fromUtf8(kFile);
    text.replace(QStringLiteral("encoding=\"utf-8\""), QStringLiteral("encoding=\"gb2312\""));
    // GB18030 extends GB2312, so the bytes suit the declaration written into the text above.
    const QByteArray gb = QStringEncoder("GB18030").encode(text);
    Loaded l(gb);
    EXPECT_EQ(l.w.report->reportOptions()->name(), QStringLiteral("日报"));
    EXPECT_EQ(l.doc.save(*l.w.report), gb);
    l.object("Memo2")->setWidth(120);
    l.object<TfrxMemoView>("Memo2")->setText(QStringLiteral("合计"));
    const QByteArray saved = l.doc.save(*l.w.report);
    QByteArray expected = gb;
    // Built by swapping one stretch of bytes, which makes the result mixed: the new memo text is
    // UTF-8 amid code page bytes.
    expected.replace("Left=\"310\" Width=\"100\" Height=\"26\" Text=\"b\"",
                     "Left=\"310\" Width=\"120\" Height=\"26\" Text=\"" + QStringLiteral("合计").toUtf8() + "\"");
    // A replacement that finds nothing leaves the bytes unchanged, and the comparison would then
    // prove nothing about the edit.
    ASSERT_NE(expected, gb);
    EXPECT_EQ(saved, expected);
    Loaded back(saved);
    EXPECT_EQ(back.object("Memo2")->width(), 120);
    EXPECT_EQ(back.object<TfrxMemoView>("Memo2")->text(), QStringLiteral("合计"));
    EXPECT_EQ(back.w.report->reportOptions()->name(), QStringLiteral("日报"));
    EXPECT_EQ(withoutDates(back), withoutDates(l));
}

} // namespace
