/*
 * Loads report definitions from the text a form carries, from XML strings and from files, and
 * checks the objects, settings, links and error lines that result. A typical test builds a window
 * with a report, feeds it a definition and inspects the report; some also save it again or prepare
 * pages to see the effect. The LoadTest suite registers the component classes before its first
 * test. Later parts build picture streams byte by byte, run metafile converters apart from the
 * program, and install a progress hook that counts the pieces of a load or cancels it midway.
 */
#include "Fixtures.h"

#include "component/ClassRegistry.h"
#include "component/DefinitionReader.h"
#include "core/Exceptions.h"
#include "core/Text.h"
#include "reporting/DialogPage.h"
#include "reporting/Fr3Format.h"
#include "reporting/Metafile_p.h"
#include "reporting/PreparedReport.h"
#include "reporting/TfrxReport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMetaProperty>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::definition;

// Stands outside the unnamed namespaces and uses Q_OBJECT in a source file, which is why the
// generated moc file is included further down. Its name is the root class of the carried
// definition.
class TTestForm : public TComponent {
    Q_OBJECT
public:
    explicit TTestForm(TComponent *owner = nullptr) : TComponent(owner) {}
};

namespace {

// frxReport1 as the window carries it, with the components it links to.
const char *const carried = R"(object Form1: TTestForm
  object ADOQuery1: TfrxMemoryDataSet
  end
  object frxReport1: TfrxReport
    Version = '3.18'
    DotMatrixReport = False
    IniFile = '\Software\Reports'
    PreviewOptions.Buttons = [pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, pbEdit, pbNavigator]
    PreviewOptions.Zoom = 1.000000000000000000
    PrintOptions.Printer = #39044#35774
    ReportOptions.CreateDate = 38531.816981458300000000
    ReportOptions.LastChange = 38531.834252488430000000
    ScriptLanguage = 'PascalScript'
    ScriptText.Strings = (
      'begin'
      ''
      'end.')
    DataSet = frxDBDataset1
    DataSetName = 'frxDBDataset1'
    Left = 120
    Top = 48
    Datasets = <
      item
        DataSet = frxDBDataset1
        DataSetName = 'frxDBDataset1'
      end>
    Variables = <>
    Style = <>
    object Page1: TfrxReportPage
      PaperWidth = 210.000000000000000000
      PaperHeight = 297.000000000000000000
      PaperSize = 9
      LeftMargin = 10.000000000000000000
      RightMargin = 10.000000000000000000
      TopMargin = 10.000000000000000000
      BottomMargin = 10.000000000000000000
      object Header1: TfrxHeader
        Height = 22.677180000000000000
        Top = 18.897650000000000000
        Width = 718.110700000000000000
      end
      object MasterData1: TfrxMasterData
        Height = 34.015770000000000000
        Top = 64.252010000000000000
        Width = 718.110700000000000000
        DataSet = frxDBDataset1
        DataSetName = 'frxDBDataset1'
        RowCount = 0
        object Memo1: TfrxMemoView
          Left = 18.897650000000000000
          Top = 11.338590000000000000
          Width = 94.488250000000000000
          Height = 18.897650000000000000
          DataSet = frxDBDataset1
          DataSetName = 'frxDBDataset1'
          DataField = #39033#30446#31867#22411
          Memo.UTF8 = (
            '[frxDBDataset1."'#39033#30446#31867#22411'"]')
        end
        object Memo2: TfrxMemoView
          Left = 120.944960000000000000
          Top = 11.338590000000000000
          Width = 94.488250000000000000
          Height = 18.897650000000000000
          Memo.UTF8 = (
            '[frxDBDataset1."Expr1001"]')
        end
      end
      object Footer1: TfrxFooter
        Height = 22.677180000000000000
        Top = 120.944960000000000000
        Width = 718.110700000000000000
        object Memo4: TfrxMemoView
          Left = 128.504020000000000000
          Width = 94.488250000000000000
          Height = 18.897650000000000000
          Memo.UTF8 = (
            #25253#34920#32467#23614)
        end
      end
      object Memo3: TfrxMemoView
        Left = 132.283550000000000000
        Top = 15.118120000000000000
        Width = 94.488250000000000000
        Height = 18.897650000000000000
        Memo.UTF8 = (
          #25253#34920#26631#39064)
      end
    end
  end
  object frxDBDataset1: TfrxDBDataset
    UserName = 'frxDBDataset1'
    CloseDataSource = False
    DataSet = ADOQuery1
    Left = 152
    Top = 48
  end
end
)";

// Does its work in the constructor, so that one static object is enough to register the report
// classes and the test form. The form's name must match the class written in the carried text.
struct Registered {
    Registered()
    {
        registerClasses();
        ClassRegistry::add<TTestForm>(QStringLiteral("TTestForm"));
    }
};

// The function returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper
// but not the calling test. The file is closed when f goes out of scope, so the bytes are on disk
// by the time the caller loads it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Structure of a definition: class, name and place of every object, for comparing.
QStringList structure(const TfrxReport &r)
{
    QStringList out;
    // A std::function rather than a plain lambda, since the walk calls itself through the captured
    // reference. A parent's line comes before those of its children, indented by two spaces per
    // level.
    std::function<void(const TfrxComponent *, int)> walk = [&](const TfrxComponent *c, int depth) {
        QString line =
            QString(depth * 2, QLatin1Char(' ')) + c->className() + QLatin1Char(' ') + c->name() +
            QStringLiteral(" %1 %2 %3 %4")
                .arg(doubleText(c->left()), doubleText(c->top()), doubleText(c->width()), doubleText(c->height()));
        if (auto *m = qobject_cast<const TfrxMemoView *>(c))
            line += QStringLiteral(" [%1] %2/%3").arg(m->text(), m->dataSetName(), m->dataField());
        // Writes the stored alias and then the name of the dataset it was linked to, which stays
        // empty when there is no link. A line ending in the same name twice therefore shows that
        // the alias was resolved.
        if (auto *d = qobject_cast<const TfrxDataBand *>(c))
            line += QStringLiteral(" %1 %2").arg(d->dataSetName()).arg(d->dataSet() ? d->dataSet()->name() : QString());
        out.append(line);
        for (const TfrxComponent *k : c->objects())
            walk(k, depth + 1);
    };
    for (const TfrxPage *p : r.pages())
        walk(p, 0);
    return out;
}

} // namespace

class LoadTest : public ::testing::Test {
protected:
    // The local static is built at the first call and kept until the program ends, so the classes
    // are registered once even if the setup runs again.
    static void SetUpTestSuite() { static Registered once; }
};

TEST_F(LoadTest, CarriedDefinitionReadsWritesAndReadsBack)
{
    TTestForm form;
    // Creates the components inside the given form. The text lists the report before the dataset
    // it refers to, so that link can be settled only once the dataset has been read.
    readDefinition(&form, QString::fromUtf8(carried));
    auto *report = qobject_cast<TfrxReport *>(form.findComponent(QStringLiteral("frxReport1")));
    auto *alias = qobject_cast<TfrxDBDataset *>(form.findComponent(QStringLiteral("frxDBDataset1")));
    ASSERT_TRUE(report && alias);
    EXPECT_EQ(alias->dataSet(), form.findComponent(QStringLiteral("ADOQuery1")));
    // The text says nothing about opening or about the range, so these three values are defaults;
    // CloseDataSource is the one setting here that the text gives.
    EXPECT_TRUE(alias->openDataSource());
    EXPECT_FALSE(alias->closeDataSource());
    EXPECT_EQ(alias->rangeBegin(), TfrxDataSet::rbFirst);
    EXPECT_EQ(alias->rangeEnd(), TfrxDataSet::reLast);

    EXPECT_EQ(report->dataSet(), alias);
    ASSERT_EQ(report->datasets()->count(), 1);
    EXPECT_EQ(static_cast<TfrxDataSetItem *>(report->datasets()->item(0))->dataSet(), alias);
    // The carried text writes the name as decimal character codes: #39044 is 预 and #35774 is 设.
    EXPECT_EQ(report->printOptions()->printer(), QStringLiteral("预设"));
    EXPECT_DOUBLE_EQ(report->reportOptions()->createDate(), 38531.8169814583);
    // The text names eleven buttons, and together they must equal the full set.
    EXPECT_EQ(int(report->previewOptions()->buttons()), TfrxPreviewOptions::AllButtons);
    EXPECT_EQ(report->scriptText()->strings(), (QStringList{"begin", "", "end."}));
    EXPECT_EQ(report->iniFile(), QStringLiteral("\\Software\\Reports"));

    // Each line gives class, name, left, top, width and height. The carried 18.897650000000000000
    // appears as 18.89765, and a place the text leaves out appears as 0, as for the page and for
    // the top of Memo4. Memo3 hangs on the page itself and so stands one level higher than the
    // memos in the bands.
    const QStringList expected = {
        QStringLiteral("TfrxReportPage Page1 0 0 0 0"),
        QStringLiteral("  TfrxHeader Header1 0 18.89765 718.1107 22.67718"),
        QStringLiteral("  TfrxMasterData MasterData1 0 64.25201 718.1107 34.01577 frxDBDataset1 frxDBDataset1"),
        QStringLiteral(
            "    TfrxMemoView Memo1 18.89765 11.33859 94.48825 18.89765 [[frxDBDataset1.\"项目类型\"]] frxDBDataset1/项目类型"),
        QStringLiteral("    TfrxMemoView Memo2 120.94496 11.33859 94.48825 18.89765 [[frxDBDataset1.\"Expr1001\"]] /"),
        QStringLiteral("  TfrxFooter Footer1 0 120.94496 718.1107 22.67718"),
        QStringLiteral("    TfrxMemoView Memo4 128.50402 0 94.48825 18.89765 [报表结尾] /"),
        QStringLiteral("  TfrxMemoView Memo3 132.28355 15.11812 94.48825 18.89765 [报表标题] /"),
    };
    EXPECT_EQ(structure(*report), expected);
    // The report objects belong to the report, not to the window.
    for (TfrxPage *p : report->pages())
        EXPECT_EQ(p->owner(), report);
    // Looked up as memo4 although it is called Memo4, so the lookup must ignore letter case.
    EXPECT_EQ(report->findObject(QStringLiteral("memo4"))->owner(), report);
    // The window must not find the memo, because it belongs to the report and the names inside a
    // report are kept apart from those of the window.
    EXPECT_EQ(form.findComponent(QStringLiteral("Memo4")), nullptr);

    // Written out and read back into a second report on the same window: the same.
    const QString text = report->saveToText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")));
    // Shares the form with the first report, so that the alias in the written text can be linked
    // to the same dataset.
    auto *second = new TfrxReport(&form);
    second->loadFromText(text);
    EXPECT_EQ(structure(*second), expected);
    EXPECT_EQ(second->dataSet(), alias);
    EXPECT_DOUBLE_EQ(second->reportOptions()->lastChange(), 38531.83425248843);
    // Saving the second report must give the first text again, character for character, which
    // covers settings that the structure lines leave out.
    EXPECT_EQ(second->saveToText(), text);
}

TEST_F(LoadTest, SettingsRoundTripExactly)
{
    fixtures::Window w;
    // The numbers are picked to strain the writer: 0.30000000000000004 is the next double above
    // 0.3 and needs all its 17 digits, and 1e-7 needs an exponent or leading zeros. The text of
    // memo A holds a line break, an ampersand, angle brackets and quotes, which have to be escaped
    // again on writing.
    const QString page = QStringLiteral(
        "<TfrxReportTitle Name=\"T\" Top=\"1\" Height=\"20.5\" Stretched=\"True\" Child=\"C1\"/>"
        "<TfrxChild Name=\"C1\" Top=\"2\" Height=\"10\"/>"
        "<TfrxGroupHeader Name=\"G\" Top=\"3\" Height=\"10\" Condition=\"frxDBDataset1.&quot;项目类型&quot;\" KeepTogether=\"True\" ReprintOnNewPage=\"True\"/>"
        "<TfrxMasterData Name=\"M\" Top=\"4\" Height=\"10\" DataSetName=\"frxDBDataset1\" RowCount=\"3\" StartNewPage=\"True\">"
        "<TfrxMemoView Name=\"A\" Left=\"0.1\" Width=\"0.30000000000000004\" Height=\"1e-7\" Text=\"a&#13;&#10;b &amp; &lt;c&gt; &quot;d&quot;\" "
        "Font.Name=\"宋体\" Font.Height=\"-16\" Font.Color=\"255\" Font.Style=\"fsBold,fsItalic\" Font.Charset=\"134\" "
        "Frame.Typ=\"ftLeft,ftTop\" Frame.Width=\"0.5\" Frame.Color=\"16711680\" Frame.Style=\"fsDot\" Color=\"536870911\" "
        "HAlign=\"haCenter\" VAlign=\"vaBottom\" WordWrap=\"False\" AutoWidth=\"True\" StretchMode=\"smActualHeight\" "
        "GapX=\"3\" GapY=\"0\" LineSpacing=\"4.5\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\" "
        "HideZeros=\"True\" ExpressionDelimiters=\"&lt;%,%&gt;\" AllowExpressions=\"False\" OnBeforePrint=\"ABefore\"/>"
        "<TfrxLineView Name=\"L\" Width=\"100\" Diagonal=\"True\"/>"
        "<TfrxShapeView Name=\"S\" Shape=\"skEllipse\" Curve=\"2\"/>"
        "<TfrxPictureView Name=\"P\" Picture=\"89504E470D0A\" KeepAspectRatio=\"False\"/>"
        "<TfrxSysMemoView Name=\"Y\" Text=\"[DATE]\"/>"
        "</TfrxMasterData>"
        "<TfrxGroupFooter Name=\"GF\" Top=\"5\" Height=\"10\" Visible=\"False\"/>"
        "<TfrxPageFooter Name=\"PF\" Top=\"6\" Height=\"10\" PrintOnFirstPage=\"False\" PrintOnLastPage=\"False\"/>"
        "<TfrxDetailData Name=\"D\" Top=\"7\" Height=\"8\"/><TfrxReportSummary Name=\"RS\" Top=\"8\"/>"
        "<TfrxPageHeader Name=\"PH\" Top=\"0\"/><TfrxHeader Name=\"H\"/><TfrxFooter Name=\"F\"/>");
    const QString root = QStringLiteral(
        "EngineOptions.DoublePass=\"True\" EngineOptions.ConvertNulls=\"False\" PreviewOptions.OutlineVisible=\"True\" "
        "PreviewOptions.OutlineWidth=\"200\" PrintOptions.Copies=\"3\" PrintOptions.PrintPages=\"ppOdd\" "
        "ReportOptions.Name=\"统计\" ReportOptions.CreateDate=\"38531.8169814583\" ReportOptions.LastChange=\"40000.5\" "
        "ScriptText.Text=\"begin&#13;&#10;  x := 1;&#13;&#10;end.&#13;&#10;\" DataSetName=\"frxDBDataset1\"");
    w.load(definition(page, root));
    // The comparison is between the first and the second writing, not with the input, because the
    // writer is free to order and spell the settings in its own way.
    const QString once = w.report->saveToText();
    // Declared after the window, so it is destroyed before the form that owns it.
    TfrxReport again(w.form.get());
    again.loadFromText(once);
    EXPECT_EQ(again.saveToText(), once);

    auto *a = qobject_cast<TfrxMemoView *>(again.findObject(QStringLiteral("A")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(), QStringLiteral("a\r\nb & <c> \"d\""));
    // An exact comparison on purpose: EXPECT_DOUBLE_EQ tolerates a few units in the last place and
    // would let a lost digit pass.
    EXPECT_EQ(a->width(), 0.30000000000000004);
    EXPECT_EQ(a->height(), 1e-7);
    EXPECT_EQ(a->font()->name(), QStringLiteral("宋体"));
    EXPECT_EQ(int(a->font()->style()), TFont::fsBold | TFont::fsItalic);
    EXPECT_EQ(int(a->frame()->typ()), TfrxFrame::ftLeft | TfrxFrame::ftTop);
    // The opening and the closing delimiter travel in one string with a comma between them.
    EXPECT_EQ(a->expressionDelimiters(), QStringLiteral("<%,%>"));
    EXPECT_EQ(a->displayFormat()->formatStr(), QStringLiteral("%2.2f"));
    EXPECT_EQ(a->onBeforePrint(), QStringLiteral("ABefore"));
    auto *t = qobject_cast<TfrxBand *>(again.findObject(QStringLiteral("T")));
    // The title names its child band before that band appears in the text, so the link has to be
    // made after both have been read.
    EXPECT_EQ(t->child(), again.findObject(QStringLiteral("C1")));
    EXPECT_EQ(qobject_cast<TfrxPictureView *>(again.findObject(QStringLiteral("P")))->picture(),
              QByteArray::fromHex("89504E470D0A"));
    // The script ends in a line break, which closes the third line and does not start a fourth.
    EXPECT_EQ(again.scriptText()->count(), 3);
    EXPECT_TRUE(again.engineOptions()->doublePass());
    EXPECT_EQ(again.dataSet(), w.data);
    EXPECT_EQ(again.printOptions()->printPages(), TfrxPrintOptions::ppOdd);
}

TEST_F(LoadTest, LoadFromFileEmptiesRestoresAndRemembers)
{
    fixtures::Window w;
    QTemporaryDir dir;
    TfrxReport &r = *w.report;
    // State before: a definition with everything the first step empties.
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" DataSetName=\"frxDBDataset1\"/>"),
                      QStringLiteral("DataSetName=\"frxDBDataset1\" DotMatrixReport=\"True\" "
                                     "PrintOptions.Printer=\"HP\" ReportOptions.Author=\"me\"")));
    // One entry in each list is enough to show afterwards that the load emptied it, because the
    // file below brings no variables or styles.
    r.variables()->add();
    r.styles()->add();
    r.setScriptLanguage(QStringLiteral("C++Script"));
    r.scriptText()->setText(QStringLiteral("begin x := 1; end."));
    r.setFileName(QStringLiteral("old.fr3"));
    // Kept options, set differently from their defaults.
    r.engineOptions()->setPrintIfEmpty(false);
    r.engineOptions()->setMaxMemSize(5);
    // Unlike its neighbours this option does not survive the load: it is expected back at true,
    // and the outline width set to 50 below is expected back at 120.
    r.engineOptions()->setConvertNulls(false);
    r.previewOptions()->setZoom(2.5);
    r.previewOptions()->setModal(false);
    r.previewOptions()->setOutlineWidth(50);
    r.setIniFile(QStringLiteral("\\x"));

    const QString file = dir.filePath(QStringLiteral("123.fr3"));
    // The file asks for other values than the report holds, so a kept option can be told from one
    // that was read. Its list of datasets is empty, while the earlier definition had one.
    writeFile(file, definition(QStringLiteral("<TfrxHeader Name=\"H\"/>"),
                               QStringLiteral("EngineOptions.PrintIfEmpty=\"True\" EngineOptions.SilentMode=\"True\" "
                                              "EngineOptions.DoublePass=\"True\" PreviewOptions.Zoom=\"0.5\" "
                                              "PreviewOptions.Modal=\"True\" PreviewOptions.OutlineVisible=\"True\" "
                                              "IniFile=\"\\Other\" EngineOptions.MaxMemSize=\"7\""),
                               {})
                        .toUtf8());
    // Taken before the load, to give a lower bound for the creation date that the load sets from
    // the clock.
    const double before = dayNumberFromDateTime(QDateTime::currentDateTime());
    ASSERT_TRUE(r.loadFromFile(file));
    EXPECT_EQ(r.fileName(), file);
    // Emptied, then taken from the file.
    EXPECT_EQ(r.pages().size(), 1);
    EXPECT_TRUE(r.findObject(QStringLiteral("H")));
    EXPECT_FALSE(r.findObject(QStringLiteral("M")));
    EXPECT_EQ(r.datasets()->count(), 0);
    EXPECT_EQ(r.variables()->count(), 0);
    EXPECT_EQ(r.styles()->count(), 0);
    EXPECT_EQ(r.dataSet(), nullptr);
    EXPECT_TRUE(r.dataSetName().isEmpty());
    EXPECT_FALSE(r.dotMatrixReport());
    EXPECT_EQ(r.scriptLanguage(), QStringLiteral("PascalScript"));
    // The script set above is gone, and the file brings none, so the default program of three
    // lines is back.
    EXPECT_EQ(r.scriptText()->strings(), (QStringList{"begin", "", "end."}));
    EXPECT_EQ(r.printOptions()->printer(), QStringLiteral("预设"));
    EXPECT_TRUE(r.reportOptions()->author().isEmpty());
    // Dates are counted in days, so the allowance of 1e-6 is about 0.09 seconds, enough for
    // rounding in the conversion.
    EXPECT_GE(r.reportOptions()->createDate(), before - 1e-6);
    // Kept: whatever the file says.
    EXPECT_FALSE(r.engineOptions()->printIfEmpty());
    // Not touched by this test before the load, so false is the default, and the True in the file
    // must not get through.
    EXPECT_FALSE(r.engineOptions()->silentMode());
    EXPECT_EQ(r.engineOptions()->maxMemSize(), 5);
    EXPECT_EQ(r.previewOptions()->zoom(), 2.5);
    EXPECT_FALSE(r.previewOptions()->modal());
    EXPECT_EQ(r.iniFile(), QStringLiteral("\\x"));
    // Reset, then from the file.
    EXPECT_TRUE(r.engineOptions()->doublePass());
    // The file does not mention this option, so true can come only from the reset.
    EXPECT_TRUE(r.engineOptions()->convertNulls());
    EXPECT_TRUE(r.previewOptions()->outlineVisible());
    EXPECT_EQ(r.previewOptions()->outlineWidth(), 120);
    EXPECT_TRUE(w.boxes.isEmpty());
}

TEST_F(LoadTest, MissingFileOrFolderGivesTheEmptyDefinition)
{
    fixtures::Window w;
    QTemporaryDir dir;
    // Puts a folder at the path where a file is expected: the path exists but cannot be read as a
    // definition.
    QDir(dir.path()).mkdir(QStringLiteral("123.fr3"));
    for (const QString &name : {dir.filePath(QStringLiteral("123.fr3")), dir.filePath(QStringLiteral("none.fr3"))}) {
        // Loads something first, so that there are pages, a dataset entry and a file name for the
        // failed load to clear.
        w.load(definition(QStringLiteral("<TfrxHeader Name=\"H\"/>")));
        w.report->setFileName(QStringLiteral("x"));
        // A missing file is reported by the return value and not by an exception, unlike a file
        // that exists but cannot be opened or parsed.
        EXPECT_FALSE(w.report->loadFromFile(name)) << name.toStdString();
        EXPECT_TRUE(w.report->pages().isEmpty());
        EXPECT_EQ(w.report->datasets()->count(), 0);
        EXPECT_TRUE(w.report->fileName().isEmpty());
        // Preparing the empty definition counts as a success and yields no pages.
        EXPECT_TRUE(w.report->prepareReport(true));
        EXPECT_EQ(w.report->preparedReport().count(), 0);
    }
    EXPECT_TRUE(w.boxes.isEmpty());
}

// Root reads a file whatever its permissions through two capabilities; this thread sets them
// aside (they stay permitted) so that the permissions bind as they do for the desk's user.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        // Version 3 spreads the capability bits over two 32-bit blocks, which is why the data
        // arrays have two elements. The process id in the header stays 0, which means the calling
        // thread.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // Leaves m_dropped false, so the destructor will not write back a state that was never
        // read.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Works on a copy, because m_saved must keep the original sets for the destructor to
        // restore.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Both capabilities have numbers below 32 and so sit in the first block. Clearing the
        // effective bits alone leaves them permitted, and that is what allows the destructor to
        // raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // Copying is ruled out because two objects would both restore the saved sets, the first of
    // them while the other still relies on the reduced ones.
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;
    // True when file permissions really apply: either the capabilities were lowered, or the
    // process does not run as root. The test asserts this first, since otherwise the load could
    // succeed.
    bool bound() const { return m_dropped || geteuid() != 0; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

TEST_F(LoadTest, FileThatCannotBeOpened)
{
    WithoutPermissionOverride asTheUser;
    ASSERT_TRUE(asTheUser.bound());
    fixtures::Window w;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("123.fr3"));
    writeFile(file, definition(QString()).toUtf8());
    // Removes all permission bits, and must follow the writing, which needs them.
    QFile::setPermissions(file, QFileDevice::Permissions());
    try {
        w.report->loadFromFile(file);
        FAIL() << "no error";
    } catch (const EFOpenError &e) {
        // The message has to name the full path in quotes right after the fixed words, before
        // whatever else follows.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(file)))
            << e.message().toStdString();
        EXPECT_GT(e.message().size(), file.size() + 20);
    }
}

TEST_F(LoadTest, InvalidFileFormat)
{
    // Covers an empty file, plain text, a wrong root element, unclosed elements, a repeated
    // attribute, another document behind a byte-order mark and the form-style text that
    // readDefinition takes. In the entity case a has 16 characters and each further level repeats
    // the one before 8 times, so e has 65536 and the attribute with four of them 262144.
    const char *const bad[] = {
        "",
        "plain text",
        "<?xml version=\"1.0\"?><TfrxDocument/>",
        "<TfrxReport><TfrxReportPage Name=\"P\">",
        "<TfrxReport a=\"1\" a=\"2\"/>",
        "\xEF\xBB\xBF<html></html>",
        "object frxReport1: TfrxReport\nend\n",
        // Entities that expand without bound.
        "<?xml version=\"1.0\"?><!DOCTYPE TfrxReport [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView Name=\"M\" Text=\"&e;&e;&e;&e;\"/></TfrxReportPage></TfrxReport>",
    };
    for (const char *content : bad) {
        fixtures::Window w;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("123.fr3"));
        writeFile(file, QByteArray(content));
        // Set to a value that must survive the failed load, as checked after the exception has
        // been handled.
        w.report->previewOptions()->setZoom(3);
        try {
            w.report->loadFromFile(file);
            ADD_FAILURE() << "accepted: " << content;
        } catch (const EReadError &e) {
            // All of these contents give the same message, whatever is wrong with them.
            EXPECT_EQ(e.message(), QStringLiteral("Invalid file format")) << content;
        }
        // The options held before the read are back.
        EXPECT_EQ(w.report->previewOptions()->zoom(), 3);
    }
}

namespace {

// Paths of the plain enumerations an object takes from a file: its own and those of the
// settings objects it holds (Frame.Style, DisplayFormat.Kind).
QStringList enumPaths(const QObject *o, const QString &prefix = {}, int depth = 0)
{
    QStringList paths;
    const QMetaObject *mo = o->metaObject();
    // Starts at 0 and not at propertyOffset, so inherited properties are included.
    for (int i = 0; i < mo->propertyCount(); ++i) {
        // Sets of flags are passed over, because a combination need not match a single named
        // value. An object property is followed when its parent is the object itself, which keeps
        // the walk away from linked objects, and for one level only.
        const QMetaProperty p = mo->property(i);
        // For a settings object the prefix is its property name and a dot, so the property Style
        // inside Frame gives Frame.Style, the spelling used in definitions.
        const QString path = prefix + QLatin1String(p.name());
        if (p.isEnumType() && !p.enumerator().isFlag() && p.isWritable())
            paths << path;
        else if ((p.metaType().flags() & QMetaType::PointerToQObject) && depth == 0)
            if (QObject *sub = qvariant_cast<QObject *>(p.read(o)); sub && sub->parent() == o)
                paths << enumPaths(sub, path + QLatin1Char('.'), depth + 1);
    }
    return paths;
}

} // namespace

// A number that is no value of an enumeration keeps the setting as it was and gives a line,
// for every enumeration of every report class, of the pages and of the report itself.
TEST_F(LoadTest, EveryEnumerationTakesOnlyItsOwnValues)
{
    int checked = 0;
    // Expects a definition with the mark %ENUM% where the attribute belongs. Each bad number gets
    // a window of its own, so the error list holds one line. A failed ASSERT_TRUE in here ends
    // this call and not the whole test.
    auto check = [&](const QString &xml, const QString &objectName, const QString &path) {
        // The largest int, a negative number and an ordinary small one, so that neither a range
        // check at one end nor a check for negative values alone would be enough.
        for (const char *bad : {"2147483647", "-1", "77"}) {
            fixtures::Window w;
            QString text = xml;
            text.replace(QStringLiteral("%ENUM%"), QStringLiteral("%1=\"%2\"").arg(path, QLatin1String(bad)));
            w.load(text);
            // The report is not one of its own objects, so it is taken from the window directly
            // instead of being looked up by name.
            QObject *o = objectName == QLatin1String("frxReport1") ? static_cast<QObject *>(w.report)
                                                                   : w.report->findObject(objectName);
            ASSERT_TRUE(o) << path.toStdString();
            EXPECT_EQ(w.report->errors(),
                      QStringList{QStringLiteral("%1: 无效的数值 %2=\"%3\"").arg(objectName, path, QLatin1String(bad))})
                << path.toStdString() << " = " << bad;
            // Follows the path to the object holding the setting: for Frame.Style it steps into
            // Frame and leaves Style as the property to read. A path without a dot stays at the
            // object.
            QObject *target = o;
            const QStringList parts = path.split(QLatin1Char('.'));
            for (int i = 0; i + 1 < parts.size(); ++i)
                target = qvariant_cast<QObject *>(target->property(parts[i].toLatin1().constData()));
            const QMetaObject *tm = target->metaObject();
            const QMetaProperty p = tm->property(tm->indexOfProperty(parts.last().toLatin1().constData()));
            // valueToKey gives null for a number that has no name in the enumeration, so a key
            // proves that the setting still holds a proper value.
            EXPECT_TRUE(p.enumerator().valueToKey(p.read(target).toInt())) << path.toStdString();
        }
        ++checked;
    };
    for (const auto &[cls, factory] : reportObjectClasses()) {
        // Built without an owner, just to be asked for its properties; the unique_ptr frees it at
        // the end of the round.
        std::unique_ptr<TComponent> probe(factory(nullptr));
        for (const QString &path : enumPaths(probe.get())) {
            const QString element = QStringLiteral("<%1 Name=\"X\" %ENUM%/>").arg(cls);
            // An object must stand where its class may go, or it would be left out with another
            // error line. Dialog pages go after the report page, dialog controls inside a dialog
            // page, bands on the page and other objects inside a band. For a report page the mark
            // goes into the existing Page1, which is then also the name to look for.
            const QString afterPage = QStringLiteral("</TfrxReportPage>");
            if (qobject_cast<TfrxDialogPage *>(probe.get()))
                check(definition({}).replace(
                          afterPage, afterPage + QStringLiteral("<TfrxDialogPage Name=\"X\" %ENUM%>"
                                                                "<TfrxButtonControl Name=\"B\"/></TfrxDialogPage>")),
                      QStringLiteral("X"), path);
            else if (qobject_cast<TfrxDialogControl *>(probe.get()))
                check(definition({}).replace(
                          afterPage,
                          afterPage + QStringLiteral("<TfrxDialogPage Name=\"D\">%1</TfrxDialogPage>").arg(element)),
                      QStringLiteral("X"), path);
            else if (qobject_cast<TfrxPage *>(probe.get()))
                check(definition({}).replace(QStringLiteral("<TfrxReportPage Name=\"Page1\""),
                                             QStringLiteral("<TfrxReportPage Name=\"Page1\" %ENUM%")),
                      QStringLiteral("Page1"), path);
            else if (qobject_cast<TfrxBand *>(probe.get()))
                check(definition(element), QStringLiteral("X"), path);
            else
                check(definition(QStringLiteral("<TfrxMasterData Name=\"B\">%1</TfrxMasterData>").arg(element)),
                      QStringLiteral("X"), path);
        }
    }
    // The settings of the report itself stand in the root element, so they are tried through the
    // root attributes of the definition.
    TfrxReport root;
    for (const QString &path : enumPaths(&root))
        check(definition({}, QStringLiteral("%ENUM%")), QStringLiteral("frxReport1"), path);
    EXPECT_GT(checked, 10); // the walk found the enumerations at all
}

// Objects nested where they cannot go are left out, each with a line.
TEST_F(LoadTest, ObjectsThatCannotGoWhereTheyAreGiveALine)
{
    fixtures::Window w;
    w.load(definition(QStringLiteral(
        "<TfrxMasterData Name=\"M\"><TfrxMemoView Name=\"A\"><TfrxMemoView Name=\"Inner\"/></TfrxMemoView>"
        "<TfrxMasterData Name=\"Band2\"/><TfrxReportPage Name=\"Page2\"/></TfrxMasterData>")));
    // The lines come sorted and not in the order of the text, where Inner is met before Band2.
    EXPECT_EQ(w.report->errors(),
              (QStringList{QStringLiteral("Band2: 不能放在 M 中"), QStringLiteral("Inner: 不能放在 A 中"),
                           QStringLiteral("Page2: 不能放在 M 中")}));
    // The memo that held the misplaced object stays; just the inner one is dropped.
    EXPECT_TRUE(w.report->findObject(QStringLiteral("A")));
    for (const char *gone : {"Inner", "Band2", "Page2"})
        EXPECT_FALSE(w.report->findObject(QString::fromLatin1(gone))) << gone;
}

TEST_F(LoadTest, UnknownClassesAreSkippedWithTheirContent)
{
    fixtures::Window w;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("123.fr3"));
    writeFile(file, definition(QStringLiteral(
                                   "<TfrxMapView Name=\"Chart1\"><TfrxMemoView Name=\"Inner\"/></TfrxMapView>"
                                   "<TfrxMasterData Name=\"M\"><TfrxGaugeView Name=\"B\"/><TfrxMapView Name=\"C2\"/>"
                                   "<TfrxMemoView Name=\"After\" Text=\"x\"/></TfrxMasterData>"))
                        .toUtf8());
    // Unknown classes do not make the load fail: it returns true and reports them as errors.
    ASSERT_TRUE(w.report->loadFromFile(file));
    // Inner is of a known class, but it goes with the unknown object around it.
    EXPECT_FALSE(w.report->findObject(QStringLiteral("Inner")));
    EXPECT_FALSE(w.report->findObject(QStringLiteral("Chart1")));
    EXPECT_TRUE(w.report->findObject(QStringLiteral("After")));
    // TfrxMapView occurs twice in the text and gives one line.
    EXPECT_EQ(w.report->errors(),
              (QStringList{QStringLiteral("不明的类别 TfrxGaugeView"), QStringLiteral("不明的类别 TfrxMapView")}));
    // The lines are gathered into a single box: a heading, then each line ended by a line break.
    ASSERT_EQ(w.boxes.size(), 1);
    EXPECT_EQ(w.boxes[0], QStringLiteral("发生下列的错误:\n不明的类别 TfrxGaugeView\n不明的类别 TfrxMapView\n"));
}

TEST_F(LoadTest, NumbersBeyondAnyPaperAreRefusedWithALine)
{
    // The attributes are pasted into memo M. A null line marks a value that has to be accepted.
    struct Case {
        const char *attrs;
        const char *line;
    };
    // Each refused setting keeps the value it had (as the plain memo R shows) and gives one
    // line; the rest of the definition loads.
    const Case cases[] = {
        {"Left=\"1e308\"", "M: 无效的数值 Left=\"1e308\""},
        {"Top=\"inf\"", "M: 无效的数值 Top=\"inf\""},
        {"Width=\"nan\"", "M: 无效的数值 Width=\"nan\""},
        {"Height=\"-1e9\"", "M: 无效的数值 Height=\"-1e9\""},
        {"GapX=\"-inf\"", "M: 无效的数值 GapX=\"-inf\""},
        {"Frame.Width=\"1e300\"", "M: 无效的数值 Frame.Width=\"1e300\""},
        {"Font.Height=\"-99999999\"", "M: 无效的数值 Font.Height=\"-99999999\""},
        {"Left=\"37795\"", nullptr},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        // R carries no settings and so shows the defaults. The text of M follows the bad attribute
        // and proves that reading went on after the refusal.
        w.load(fixtures::definition(
            QStringLiteral("<TfrxMemoView Name=\"R\"/><TfrxMemoView Name=\"M\" %1 Text=\"after\"/>")
                .arg(QLatin1String(c.attrs))));
        auto *m = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("M")));
        auto *r = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("R")));
        ASSERT_TRUE(m && r) << c.attrs;
        EXPECT_EQ(m->text(), QStringLiteral("after")) << c.attrs;
        if (!c.line) {
            EXPECT_TRUE(w.report->errors().isEmpty()) << c.attrs;
            EXPECT_EQ(m->left(), 37795);
            // An accepted value differs from the default in R, so the comparisons below do not
            // apply.
            continue;
        }
        EXPECT_EQ(w.report->errors(), QStringList{QString::fromUtf8(c.line)}) << c.attrs;
        // All seven settings are compared in every refused case, which also shows that the bad
        // number did not end up in a neighbouring one.
        EXPECT_EQ(m->left(), r->left()) << c.attrs;
        EXPECT_EQ(m->top(), r->top()) << c.attrs;
        EXPECT_EQ(m->width(), r->width()) << c.attrs;
        EXPECT_EQ(m->height(), r->height()) << c.attrs;
        EXPECT_EQ(m->gapX(), r->gapX()) << c.attrs;
        EXPECT_EQ(m->frame()->width(), r->frame()->width()) << c.attrs;
        EXPECT_EQ(m->font()->height(), r->font()->height()) << c.attrs;
    }

    // The page's paper and margins, in millimetres.
    fixtures::Window w;
    // Swaps two values in the standard page. Were the searched pieces not found in it, nothing
    // would change and the expected error lines would be absent.
    w.load(fixtures::definition(QString())
               .replace(QStringLiteral("PaperHeight=\"297\""), QStringLiteral("PaperHeight=\"inf\""))
               .replace(QStringLiteral("LeftMargin=\"10\""), QStringLiteral("LeftMargin=\"10001\"")));
    auto *page = qobject_cast<TfrxReportPage *>(w.report->findObject(QStringLiteral("Page1")));
    ASSERT_TRUE(page);
    // Both settings keep the value they had before, 297 and 10, and the sorted lines put
    // LeftMargin ahead of PaperHeight.
    EXPECT_EQ(page->paperHeight(), 297);
    EXPECT_EQ(page->leftMargin(), 10);
    EXPECT_EQ(w.report->errors(), (QStringList{QStringLiteral("Page1: 无效的数值 LeftMargin=\"10001\""),
                                               QStringLiteral("Page1: 无效的数值 PaperHeight=\"inf\"")}));
}

TEST_F(LoadTest, TextEncodingsAndOlderMemoForms)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QString expected;
    };
    const QString body = QStringLiteral("<TfrxMemoView Name=\"M\" %1/>");
    const QString zh = QStringLiteral("项目类型 合计");
    // Turns each UTF-8 byte into a character of its own and encodes that again. 项 is E9 A1 B9 in
    // UTF-8, becomes three Latin-1 characters and ends up as six bytes in the file, which the
    // reader has to undo.
    const QByteArray utf8AsLatin1 = QString::fromLatin1(zh.toUtf8()).toHtmlEscaped().toUtf8();
    // The same Chinese text arrives by several ways and must come out equal. In both older forms
    // the line break after the last line is dropped, so a, break, b, break reads as a, break, b.
    // In the Memo.UTF8 case the mark %1 is left standing until the definition is bytes, because
    // its replacement is already encoded.
    const Case cases[] = {
        {"utf-8", definition(body.arg(QStringLiteral("Text=\"%1\"").arg(zh))).toUtf8(), zh},
        {"gb18030", encodeCodePage(definition(body.arg(QStringLiteral("Text=\"%1\"").arg(zh))), 936), zh},
        {"utf-8 bom", QByteArray("\xEF\xBB\xBF") + definition(body.arg(QStringLiteral("Text=\"%1\"").arg(zh))).toUtf8(),
         zh},
        {"Memo.UTF8",
         definition(body.arg(QStringLiteral("Memo.UTF8=\"%1&#13;&#10;\""))).toUtf8().replace("%1", utf8AsLatin1), zh},
        {"Memo.Text", definition(body.arg(QStringLiteral("Memo.Text=\"a&#13;&#10;b&#13;&#10;\""))).toUtf8(),
         QStringLiteral("a\r\nb")},
        {"unknown attributes",
         definition(body.arg(QStringLiteral("Foo=\"1\" Font.Bar=\"2\" HAlign=\"haNowhere\" Text=\"t\""))).toUtf8(),
         QStringLiteral("t")},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("123.fr3"));
        writeFile(file, c.bytes);
        ASSERT_NO_THROW(w.report->loadFromFile(file)) << c.what;
        auto *m = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("M")));
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->text(), c.expected) << c.what;
    }
}

TEST_F(LoadTest, AliasIgnoresLetterCase)
{
    fixtures::Window w;
    // Three spellings of one alias, in the band, the root and the dataset list, and each differs
    // from the spelling the window uses.
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\" DataSetName=\"FRXDBDATASET1\"/>"),
                      QStringLiteral("DataSetName=\"frxdbdataset1\""), {QStringLiteral("FrxDbDataSet1")}));
    EXPECT_EQ(w.report->dataSet(), w.data);
    EXPECT_EQ(qobject_cast<TfrxDataBand *>(w.report->findObject(QStringLiteral("M")))->dataSet(), w.data);
    EXPECT_EQ(static_cast<TfrxDataSetItem *>(w.report->datasets()->item(0))->dataSet(), w.data);
    EXPECT_EQ(w.report->listedDataSet(QStringLiteral("FRXDBDATASET1")), w.data);
}

TEST_F(LoadTest, ObjectsDestroyedOnTheirOwnLeaveNoTrace)
{
    fixtures::Window w;
    w.load(definition(QStringLiteral("<TfrxMasterData Name=\"M\"><TfrxMemoView Name=\"A\"/></TfrxMasterData>")));
    ASSERT_EQ(w.report->pages().size(), 1);
    // Deletes the memo directly, without going through its band, whose list of objects has to drop
    // it.
    delete w.report->findObject(QStringLiteral("A"));
    EXPECT_TRUE(w.report->findObject(QStringLiteral("M"))->objects().isEmpty());
    delete w.report->pages().first();
    EXPECT_TRUE(w.report->pages().isEmpty());
    // Deleting a page does not delete its bands. The report still finds M, which now has no
    // parent.
    EXPECT_FALSE(w.report->findObject(QStringLiteral("M"))->parentObject());
    EXPECT_TRUE(w.report->prepareReport(true));
    // The dataset going first unlinks the report from it.
    w.load(definition(QString(), QStringLiteral("DataSetName=\"frxDBDataset1\"")));
    EXPECT_EQ(w.report->dataSet(), w.data);
    // The window keeps a plain pointer to the dataset, so it is cleared right after the deletion.
    delete w.data;
    w.data = nullptr;
    EXPECT_EQ(w.report->dataSet(), nullptr);
    // The link is gone, but the name from the definition remains, so preparing fails with a line
    // that names the absent dataset.
    EXPECT_FALSE(w.report->prepareReport(true));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("数据集 \"frxDBDataset1\" 不存在")});
}

#include "LoadTests.moc"

namespace {

// A 3 x 2 picture, its left column red, encoded in `format`.
QByteArray encodedPicture(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Column 0 is red in both rows and the two columns to its right stay blue, so one sample near
    // each edge tells whether the picture came out whole and the right way round.
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(0, 1, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Lowest byte first: 0x7FFFFFF0 gives F0 FF FF 7F.
QByteArray le32(qint64 n)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xFF);
    return out;
}

// Picture.PropData: the class name as a length byte and its letters, then the data, with its
// length in four bytes in front when `withLength` (`length` when given, to make it lie).
QByteArray classed(const QByteArray &className, const QByteArray &data, bool withLength, qint64 length = -1)
{
    // For TBitmap the stream begins with the byte 7 and the seven letters. A negative length means
    // the true size of the data; another value is written as given, whether or not it fits.
    QByteArray out;
    out.append(char(className.size())).append(className);
    if (withLength)
        out.append(le32(length < 0 ? data.size() : length));
    return out.append(data);
}

// The same inside the property stream many writers put round it: the property's name `Data`,
// the binary-value marker, the value's length (`length` when given), the value, and the end of
// the property list.
QByteArray streamed(const QByteArray &inner, qint64 length = -1)
{
    // The literal is split after the first byte because D and a are hexadecimal digits and would
    // otherwise be read as part of the escape.
    return QByteArray("\x04"
                      "Data\x0A")
        .append(le32(length < 0 ? inner.size() : length))
        .append(inner)
        .append('\0');
}

} // namespace

// Pictures stored with their graphic's class name in front show as the picture they hold;
// one that cannot be decoded is named in the error box, and the rest of the report loads.
TEST_F(LoadTest, PicturesStoredWithTheirClassName)
{
    // A 3 x 2 GIF, all green: Qt writes no GIF of its own.
    const QByteArray gif =
        QByteArray::fromHex("47494638396103000200f0000000ff0000000021f90400000000002c0000000003000200000202845f003b");
    const QByteArray png = encodedPicture("PNG"), bmp = encodedPicture("BMP");
    // Kept in a variable because later cases wrap it, cut it short or give a wrong length for it.
    const QByteArray bitmap = classed("TBitmap", bmp, true);
    // The error text depends on where the damage lies. When the outer stream is cut short or
    // claims more bytes than there are, the line says that the picture cannot be read. When the
    // stream can be opened but the data inside is damaged, refused or of an unsuitable kind, the
    // line says that it cannot be shown and names the class. JPEG cases give no colour, since
    // lossy compression may shift it.
    const struct Case {
        const char *what;
        QByteArray propData;
        QColor left; // invalid: no colour checked; with `error`, no picture
        const char *error;
    } cases[] = {
        {"TPngImage", classed("TPngImage", png, false), Qt::red, nullptr},
        {"TPNGObject with length", classed("TPNGObject", png, true), Qt::red, nullptr},
        {"TJPEGImage with length", classed("TJPEGImage", encodedPicture("JPEG"), true), QColor(), nullptr},
        {"TBitmap with length", bitmap, Qt::red, nullptr},
        {"TIcon", classed("TIcon", encodedPicture("ICO"), false), Qt::red, nullptr},
        {"TGIFImage", classed("TGIFImage", gif, false), Qt::green, nullptr},
        {"TGIFImage with length", classed("TGIFImage", gif, true), Qt::green, nullptr},
        // Metafiles come as drawings.
        {"TMetafile, enhanced", classed("TMetafile", fixtures::enhancedMetafile(), true), Qt::red, nullptr},
        {"TMetafile, Windows", classed("TMetafile", fixtures::windowsMetafile(), true), Qt::red, nullptr},
        {"streamed TMetafile, enhanced", streamed(classed("TMetafile", fixtures::enhancedMetafile(), true)), Qt::red,
         nullptr},
        {"streamed TMetafile, Windows", streamed(classed("TMetafile", fixtures::windowsMetafile(), true)), Qt::red,
         nullptr},
        {"TMetafile, Windows without its placeable header",
         classed("TMetafile", fixtures::windowsMetafile().mid(22), true), Qt::red, nullptr},
        {"metafile the converter refuses", streamed(classed("TMetafile", fixtures::enhancedMetafile(true), true)),
         QColor(), "P: 无法显示的图片 TMetafile"},
        {"metafile whose record reaches past its end",
         classed("TMetafile", fixtures::enhancedMetafile().replace(112, 4, le32(0x7FFFFFF0)), true), QColor(),
         "P: 无法显示的图片 TMetafile"},
        {"metafile cut short", classed("TMetafile", fixtures::enhancedMetafile().left(150), true), QColor(),
         "P: 无法显示的图片 TMetafile"},
        {"placeable header alone", classed("TMetafile", fixtures::windowsMetafile().left(22), true), QColor(),
         "P: 无法显示的图片 TMetafile"},
        {"truncated PNG", classed("TPngImage", QByteArray("\x89PNG\r\n\x1a\n truncated", 19), false), QColor(),
         "P: 无法显示的图片 TPngImage"},
        // Inside a property stream of its own, as most files have it.
        {"streamed TBitmap", streamed(bitmap), Qt::red, nullptr},
        {"streamed TJPEGImage", streamed(classed("TJPEGImage", encodedPicture("JPEG"), true)), QColor(), nullptr},
        {"streamed TPNGObject", streamed(classed("TPNGObject", png, false)), Qt::red, nullptr},
        {"streamed TdxPNGImage", streamed(classed("TdxPNGImage", png, false)), Qt::red, nullptr},
        {"streamed TGIFImage", streamed(classed("TGIFImage", gif, false)), Qt::green, nullptr},
        {"streamed TIcon", streamed(classed("TIcon", encodedPicture("ICO"), false)), Qt::red, nullptr},
        // Another library's image class, holding a PNG or JPEG stream behind a header of its own.
        {"TdxSmartImage holding a PNG", classed("TdxSmartImage", QByteArray("\x01\x00\x00\x00", 4) + png, true),
         Qt::red, nullptr},
        {"streamed TdxSmartImage holding a JPEG", streamed(classed("TdxSmartImage", encodedPicture("JPEG"), false)),
         QColor(), nullptr},
        {"TdxSmartImage holding neither", classed("TdxSmartImage", QByteArray("GIF89a") + bmp, true), QColor(),
         "P: 无法显示的图片 TdxSmartImage"},
        // Streams that do not hold what they say.
        {"stream without its length",
         QByteArray("\x04"
                    "Data\x0A\x10"),
         QColor(), "P: 无法读取的图片"},
        {"stream cut short", streamed(bitmap).left(30), QColor(), "P: 无法读取的图片"},
        {"stream longer than its data", streamed(bitmap, bitmap.size() + 100), QColor(), "P: 无法读取的图片"},
        {"stream shorter than its picture", streamed(bitmap, bitmap.size() - 10), QColor(),
         "P: 无法显示的图片 TBitmap"},
        {"picture longer than its stream", streamed(classed("TBitmap", bmp, true, bmp.size() + 50)), QColor(),
         "P: 无法显示的图片 TBitmap"},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        // The bytes go into the attribute as hexadecimal digits. The memo after the picture shows
        // that reading and printing go on whatever becomes of the picture.
        w.load(
            definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"60\">"
                                      "<TfrxPictureView Name=\"P\" Width=\"30\" Height=\"20\" Picture.PropData=\"%1\"/>"
                                      "<TfrxMemoView Name=\"M\" Top=\"30\" Width=\"100\" Height=\"20\" Text=\"after\"/>"
                                      "</TfrxReportTitle>")
                           .arg(QString::fromLatin1(c.propData.toHex().toUpper()))));
        const char *const what = c.what;
        auto *p = qobject_cast<TfrxPictureView *>(w.report->findObject(QStringLiteral("P")));
        // The view exists even when its picture was refused; it is then just empty.
        ASSERT_TRUE(p) << what;
        ASSERT_TRUE(w.report->findObject(QStringLiteral("M"))) << what;
        if (c.error) {
            EXPECT_TRUE(p->picture().isEmpty()) << what;
            // One line, even though the same window goes on to prepare the report below.
            EXPECT_EQ(w.report->errors(), QStringList{QString::fromUtf8(c.error)}) << what;
            // The rest of the report prints.
            ASSERT_TRUE(w.report->prepareReport(true)) << what;
            // A view without a picture adds no text of its own, so the memo's text is the single
            // entry on the page.
            EXPECT_EQ(fixtures::texts(w.report->preparedReport(), 0), QStringList{QStringLiteral("after")}) << what;
            continue;
        }
        EXPECT_TRUE(w.report->errors().isEmpty()) << what << ": " << w.report->errors().join(u'\n').toStdString();
        // The prepared page carries bytes the painters decode by their content.
        ASSERT_TRUE(w.report->prepareReport(true)) << what;
        const PreparedReport &r = w.report->preparedReport();
        const PObject *shown = nullptr;
        for (const PObject &o : r.page(0).objects)
            if (o.kind == PKind::Picture)
                shown = &o;
        ASSERT_TRUE(shown) << what;
        // Metafiles come as drawings, drawn here at 30 x 20.
        const bool drawing = r.picture(shown->picture).startsWith('<');
        QBuffer buffer;
        buffer.setData(r.picture(shown->picture));
        buffer.open(QIODevice::ReadOnly);
        // Drawings are named as svg explicitly. For the others the format is left empty, so the
        // reader has to recognise the content.
        QImageReader reader(&buffer, drawing ? "svg" : QByteArray());
        if (drawing)
            reader.setScaledSize(QSize(30, 20));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << what;
        // A raster picture must keep its own 3 x 2 pixels, while a drawing takes the size asked
        // for above.
        EXPECT_EQ(image.size(), drawing ? QSize(30, 20) : QSize(3, 2)) << what;
        if (c.left.isValid()) {
            // Samples near both edges at half height. At width 3 the columns are 0 and 2, in row
            // 1; at width 30 they are 5 and 24, in row 10, clear of the blended pixels at the
            // border and at the change of colour.
            const int across = image.width(), down = image.height() / 2;
            EXPECT_EQ(image.pixelColor(across / 6, down), c.left) << what;
            // The GIF is green throughout, so its right side has the same colour as its left; in
            // the other cases the right side is blue.
            EXPECT_EQ(image.pixelColor(across - 1 - across / 6, down), c.left == Qt::green ? c.left : QColor(Qt::blue))
                << what;
        }
    }
    // A class name longer than the data gives no picture and a line.
    fixtures::Window w;
    // The first byte claims a name of 15 letters, but four bytes follow.
    w.load(definition(QStringLiteral("<TfrxPictureView Name=\"P\" Picture.PropData=\"0F54504E47\"/>")));
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("P: 无法读取的图片")});
}

// A converter runs apart: one that dies or never ends costs its picture, not the program.
TEST(Metafile, AConverterThatDiesOrHangsGivesNoDrawing)
{
    using detail::convertApart;
    // The two converters that die would return true if they survived, so false has to come from
    // their end being noticed. None of them looks at the input it is given.
    const struct Case {
        const char *what;
        detail::Converter convert;
        bool gives;
    } cases[] = {
        {"draws", [](const char *, std::size_t, std::string &svg) { return svg.assign("<svg/>"), true; }, true},
        {"refuses", [](const char *, std::size_t, std::string &) { return false; }, false},
        {"dies", [](const char *, std::size_t, std::string &) { return std::raise(SIGSEGV), true; }, false},
        {"aborts halfway", [](const char *, std::size_t, std::string &) { return std::abort(), true; }, false},
        {"never ends",
         [](const char *, std::size_t, std::string &) {
             // pause returns when a handled signal arrives, so the loop is needed to keep this
             // converter from ending.
             for (;;)
                 ::pause();
             return true;
         },
         false},
    };
    for (const Case &c : cases) {
        // Filled beforehand, so that a success that leaves the string untouched is caught. After a
        // failure the content is not checked.
        std::string svg = "left over";
        // The limit of 300 milliseconds is what ends the last case; the others finish by
        // themselves.
        EXPECT_EQ(convertApart("x", 1, c.convert, std::chrono::milliseconds(300), svg), c.gives) << c.what;
        if (c.gives) {
            EXPECT_EQ(svg, "<svg/>") << c.what;
        }
    }
}

// How a picture view takes its box reaches the prepared box: stretched over it, in its own
// proportions (the default), or at its own size, at the top left or in the middle.
TEST_F(LoadTest, PictureFitReachesThePreparedBox)
{
    // The settings are pasted into the picture view as attributes. Without Stretched the
    // proportions no longer count: the last case also turns KeepAspectRatio off and still expects
    // the picture's own size.
    const struct Case {
        const char *settings;
        PFit fit;
        bool centred;
    } cases[] = {
        {"", PFit::Proportional, false},
        {"KeepAspectRatio=\"False\"", PFit::Stretch, false},
        {"Center=\"True\"", PFit::Proportional, true},
        {"Stretched=\"False\"", PFit::OwnSize, false},
        {"Stretched=\"False\" KeepAspectRatio=\"False\" Center=\"True\"", PFit::OwnSize, true},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        w.load(definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"60\"><TfrxPictureView Name=\"P\" "
                                         "Width=\"30\" Height=\"20\" %1 Picture.PropData=\"%2\"/></TfrxReportTitle>")
                              .arg(QString::fromLatin1(c.settings),
                                   QString::fromLatin1(classed("TPngImage", encodedPicture("PNG"), false).toHex()))));
        // Checked first, because a refused picture would leave no box to look at.
        ASSERT_TRUE(w.report->errors().isEmpty()) << c.settings;
        ASSERT_TRUE(w.report->prepareReport(true)) << c.settings;
        const PreparedReport &r = w.report->preparedReport();
        // The title holds nothing but the picture, so object 0 below is its box.
        ASSERT_EQ(r.page(0).objects.size(), 1) << c.settings;
        EXPECT_EQ(r.page(0).objects[0].fit, c.fit) << c.settings;
        EXPECT_EQ(r.page(0).objects[0].centred, c.centred) << c.settings;
    }
}

namespace {

// Follows every load while it lives: what each piece told, and a cancel after some pieces.
struct LoadLog {
    // The first counts the followers ever created, the second those not yet destroyed. After one
    // load they should read 1 and 0.
    int made = 0, alive = 0;
    QList<qint64> done;
    qint64 total = -1;
    qint64 cancelFrom = -1; // bytes read; -1: never
    // Set by the hook before the follower is made, since the follower reads the object count
    // through it when it cancels.
    TfrxReport *report = nullptr;
    qsizetype objectsAtCancel = -1;
};

// Writes into a log it does not own. The follower goes away with the load, while the test reads
// the log afterwards, so the log must outlive it.
class LoadFollower : public LoadProgress {
public:
    explicit LoadFollower(LoadLog &log) : m_log(log)
    {
        ++m_log.made;
        ++m_log.alive;
    }
    ~LoadFollower() override { --m_log.alive; }
    bool bytesRead(qint64 done, qint64 total) override
    {
        // Recorded before the decision, so that the call that cancels is in the list too.
        m_log.done.append(done);
        m_log.total = total;
        if (m_log.cancelFrom < 0 || done < m_log.cancelFrom)
            return true;
        // Counts what the report holds at this moment, before false tells the load to stop; later
        // the half-built definition is cleared.
        m_log.objectsAtCancel = m_log.report->components().size();
        return false;
    }

private:
    LoadLog &m_log;
};

struct FollowingLoads {
    // Must stand before the hook: it is then built first and destroyed last. The hook's function
    // captures this object's address, so the object must stay where it was made.
    LoadLog log;
    fixtures::ScopedHook<LoadProgressHandler> hook{setLoadProgressHandler, [this](TfrxReport &r) {
                                                       log.report = &r;
                                                       return std::make_unique<LoadFollower>(log);
                                                   }};
};

// A definition of a few megabytes: memos whose Chinese texts put characters of two and of
// three bytes across the ends of the pieces the file is read in.
QString largeDefinition(const QString &text, int memos)
{
    QString body;
    // Memos of height 18 at steps of 20: the last of 30 ends at 29 * 20 + 18 = 598, inside the
    // title's height of 700.
    for (int i = 0; i < memos; ++i)
        body += QStringLiteral("<TfrxMemoView Name=\"M%1\" Top=\"%2\" Width=\"100\" Height=\"18\" Text=\"%3\"/>")
                    .arg(i)
                    .arg(i * 20)
                    .arg(text);
    return definition(QStringLiteral("<TfrxReportTitle Name=\"T\" Height=\"700\">%1</TfrxReportTitle>").arg(body));
}

// A missing memo gives a readable text such as (no M5), so the comparison in the caller fails with
// a message instead of a null pointer being used.
QString memoText(const TfrxReport &r, const QString &name)
{
    auto *m = qobject_cast<TfrxMemoView *>(r.findObject(name));
    return m ? m->text() : QStringLiteral("(no %1)").arg(name);
}

} // namespace

TEST_F(LoadTest, LargeFilesAreReadPieceByPieceInEitherEncoding)
{
    QString text;
    // The running number varies the text and shifts where its characters fall. With 30000
    // characters or more in each of 30 memos, the file comes to about two megabytes in UTF-8.
    for (int i = 0; text.size() < 30000; ++i)
        text += QStringLiteral("项目类型合计检查费%1 ").arg(i);
    const int memos = 30;
    const QString def = largeDefinition(text, memos);
    QByteArray declaredOther = def.toUtf8();
    // Changes the declaration alone. The bytes stay UTF-8, so a reader that trusted the
    // declaration would garble the texts.
    declaredOther.replace("encoding=\"utf-8\"", "encoding=\"gb2312\"");
    // Adds the first two bytes of a character of three, after the end of the root element. The
    // file as a whole is then not valid UTF-8, though each value in it is.
    const QByteArray cutOff = def.toUtf8() + "\xE4\xB8";
    // Each memo's font named in the ANSI code page, its text in UTF-8.
    QByteArray mixed = def.toUtf8();
    // Every memo has this width, so each gets the font name in code page bytes, next to a text in
    // UTF-8.
    mixed.replace("Width=\"100\"", "Width=\"100\" Font.Name=\"" + encodeCodePage(QStringLiteral("宋体"), 936) + "\"");
    struct Case {
        const char *what;
        QByteArray bytes;
        QString expected;
        // The font expected of a memo whose definition names none; the last case overrides it.
        QString font = QStringLiteral("Arial");
    };
    const Case cases[] = {
        {"UTF-8", def.toUtf8(), text},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + def.toUtf8(), text},
        {"UTF-8 declaring another encoding", declaredOther, text},
        {"GB18030", encodeCodePage(def, 936), text},
        // Outside any value: the file is read byte for byte, and each value is still UTF-8.
        {"UTF-8 cut off at its end", cutOff, text},
        {"UTF-8 texts, fonts in the ANSI code page", mixed, text, QStringLiteral("宋体")},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("123.fr3"));
        writeFile(file, c.bytes);
        // Has to exist before the load, since it installs the handler that supplies the follower.
        FollowingLoads f;
        ASSERT_NO_THROW(w.report->loadFromFile(file)) << c.what;
        for (int i = 0; i < memos; ++i) {
            ASSERT_EQ(memoText(*w.report, QStringLiteral("M%1").arg(i)), c.expected) << c.what << " M" << i;
            // Cannot be null here: for a missing memo the assertion above has already ended the
            // test.
            auto *m = qobject_cast<TfrxMemoView *>(w.report->findObject(QStringLiteral("M%1").arg(i)));
            ASSERT_EQ(m->font()->name(), c.font) << c.what << " M" << i;
        }
        EXPECT_TRUE(w.report->errors().isEmpty()) << c.what;
        // Told piece by piece up to the whole file, by a follower gone with the load.
        EXPECT_EQ(f.log.made, 1) << c.what;
        EXPECT_EQ(f.log.alive, 0) << c.what;
        EXPECT_EQ(f.log.total, c.bytes.size()) << c.what;
        ASSERT_FALSE(f.log.done.isEmpty()) << c.what;
        EXPECT_EQ(f.log.done.last(), c.bytes.size()) << c.what;
        // Calls that tell 0 bytes are taken out before counting. More than four must remain, and
        // the counts must not go backwards; equal neighbours are allowed.
        QList<qint64> reading = f.log.done;
        reading.removeAll(0);
        EXPECT_GT(reading.size(), 4) << c.what;
        EXPECT_TRUE(std::is_sorted(reading.cbegin(), reading.cend())) << c.what;
    }
}

TEST_F(LoadTest, ACancelledOrFailedLoadLeavesTheEmptyDefinition)
{
    QString text;
    for (int i = 0; text.size() < 30000; ++i)
        text += QStringLiteral("项目类型合计%1 ").arg(i);
    const QByteArray whole = largeDefinition(text, 30).toUtf8();
    struct Case {
        const char *what;
        // Cutting 40 bytes removes closing tags but no memo, since the three closing tags of
        // title, page and report take 48. The error therefore comes when all 30 memos have been
        // read.
        QByteArray bytes;
        bool cancelled; // else the file fails
    };
    const Case cases[] = {
        {"cancelled halfway by the follower", whole, true},
        {"a file cut off after many objects", whole.left(whole.size() - 40), false},
    };
    for (const Case &c : cases) {
        fixtures::Window w;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("123.fr3"));
        writeFile(file, c.bytes);
        // Gives the report an earlier definition and a report name, so that leftovers from it can
        // be recognised after the failure.
        w.load(
            definition(QStringLiteral("<TfrxMemoView Name=\"Old\"/>"), QStringLiteral("ReportOptions.Name=\"old\"")));
        w.report->previewOptions()->setZoom(3);
        FollowingLoads f;
        // Half the file in bytes; the first piece that reaches this point is the one that cancels.
        f.log.cancelFrom = c.cancelled ? whole.size() / 2 : -1;
        try {
            w.report->loadFromFile(file);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const EAbort &e) {
            // Cancelling arrives as EAbort and a damaged file as EReadError; each handler checks
            // that it was reached in the right case.
            EXPECT_TRUE(c.cancelled) << c.what;
            EXPECT_EQ(e.message(), QStringLiteral("操作已被用户取消")) << c.what;
            // Half the objects were there when the follower said stop, and nothing more was read.
            EXPECT_GT(f.log.objectsAtCancel, 10) << c.what;
            // The cancelling call is the one entry at or beyond the halfway point. A second would
            // mean that reading went on after the follower had said stop.
            EXPECT_EQ(
                std::count_if(f.log.done.cbegin(), f.log.done.cend(), [&](qint64 d) { return d >= whole.size() / 2; }),
                1)
                << c.what;
            EXPECT_LT(f.log.done.last(), whole.size()) << c.what;
        } catch (const EReadError &e) {
            EXPECT_FALSE(c.cancelled) << c.what;
            EXPECT_EQ(e.message(), QStringLiteral("Invalid file format")) << c.what;
        }
        // The follower has to be destroyed when the load is left by an exception as well.
        EXPECT_EQ(f.log.alive, 0) << c.what;
        // Neither the earlier definition nor a part of this one.
        EXPECT_TRUE(w.report->pages().isEmpty()) << c.what;
        // Old stands for the earlier definition and M0, the first memo of the file, for the part
        // already read.
        EXPECT_FALSE(w.report->findObject(QStringLiteral("Old"))) << c.what;
        EXPECT_FALSE(w.report->findObject(QStringLiteral("M0"))) << c.what;
        EXPECT_TRUE(w.report->reportOptions()->name().isEmpty()) << c.what;
        EXPECT_TRUE(w.report->fileName().isEmpty()) << c.what;
        // The preview options come back even though the load was given up, as they do after a file
        // of the wrong format.
        EXPECT_EQ(w.report->previewOptions()->zoom(), 3) << c.what;
        // These failures reach the caller as exceptions, so no error box is shown as well.
        EXPECT_TRUE(w.boxes.isEmpty()) << c.what;

        // The next load reads the whole file.
        writeFile(file, whole);
        // The same hook is still in place and would cancel again. Its list of pieces is not
        // cleared and simply goes on growing.
        f.log.cancelFrom = -1;
        ASSERT_TRUE(w.report->loadFromFile(file)) << c.what;
        // M29 is the last of the 30 memos, so its full text shows that reading got to the end of
        // the file.
        EXPECT_EQ(memoText(*w.report, QStringLiteral("M29")), text) << c.what;
    }
}
