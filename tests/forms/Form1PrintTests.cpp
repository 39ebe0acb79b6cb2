// The print command ("打印") over Form1 as the program builds it: the sample report file
// against fixture databases, and the failures of loading and preparing.

#include "Form1Fixture.h"
#include "ScopedHook.h"

#include "core/Exceptions.h"
#include "jet/MdbWriter.h"
#include "preview/DialogWindow.h"
#include "preview/ShowReport.h"
#include "ui/MessageBox.h"

#include <QDate>
#include <QFile>
#include <QPointer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utility>
#include <vector>

// GoogleTest finds PrintTo through the namespace of the argument's type, so the overload has to
// sit where QString does. The macros open that namespace when Qt is built with one and expand to
// nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace mzsf;
using mzsf::reporting::PreparedReport;

namespace {

const QString kSampleReport = QStringLiteral(MZSF_EXAMPLES_DIR "/123.fr3");
const QString kSampleName = QStringLiteral("项目类型统计");

// Rows of tb_sf: item type and 单项累计 in 1/10000.
using Rows = std::vector<std::pair<QString, std::int64_t>>;

// The numbers and patient names count up from 1 in row order, and the date is the same in each
// row, so rows differ in a meaningful way only by type and amount. Amounts are passed to Currency
// unscaled: 150000 is stored as 15.00. An empty list still gives a file with the table in it.
void writeDatabase(const QString &path, const Rows &rows)
{
    jet::MdbWriter w;
    w.addTable(QStringLiteral("tb_sf"),
               {jet::ColumnDef::of(QStringLiteral("编号"), jet::ColumnType::Long),
                jet::ColumnDef::of(QStringLiteral("日期"), jet::ColumnType::DateTime),
                jet::ColumnDef::text(QStringLiteral("姓名"), 20), jet::ColumnDef::text(QStringLiteral("项目类型"), 20),
                jet::ColumnDef::of(QStringLiteral("单项累计"), jet::ColumnType::Currency)});
    int id = 0;
    for (const auto &[type, amount] : rows)
        w.addRow({Variant(++id), Variant(45400.5), Variant(QStringLiteral("病人%1").arg(id)), Variant(type),
                  Variant(Currency{amount})});
    w.save(path);
}

// Gives an empty string when the sample cannot be opened. The cases built on it then write an
// empty definition file, and their checks fail instead of the helper.
QString sampleText()
{
    QFile f(kSampleReport);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Replaces whatever the path held before. ASSERT_TRUE needs a function returning void, and it
// leaves only this helper: the calling test goes on after a failed open.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Keeps page order and, within a page, object order. The tests rely on this: they look for a total
// at the index right after its item type.
QStringList allTexts(const PreparedReport &r)
{
    QStringList t;
    for (const auto &page : r.pages())
        for (const auto &o : page.objects)
            t << o.text;
    return t;
}

// The page index starts at 0, while the printed page numbers start at 1.
QStringList pageTexts(const PreparedReport &r, int page)
{
    QStringList t;
    for (const auto &o : r.page(page).objects)
        t << o.text;
    return t;
}

// What each preview window looked like once it was up; each is closed like the user would.
struct Previews {
    // Holds copies, since the window is closed as soon as it has been recorded. The QPointer is
    // the exception: it turns null once the window is destroyed, which is how a test sees that the
    // preview did not outlive its close.
    struct Shown {
        bool modal = false, maximized = false, visible = false;
        double zoom = 0;
        QString caption;
        PreparedReport pages;
        QPointer<preview::TfrxPreviewForm> window;
    };
    // Grows by one entry per preview and is not reset between prints, so a second print is found
    // at index 1. Declared before the hook, it is built earlier and destroyed later than the
    // callback that writes to it.
    std::vector<Shown> shown;
    // The callback captures this, so a Previews object has to stay where it was created. It must
    // also exist before print(), or the window comes up without being recorded and closed.
    fixtures::ScopedHook<preview::PreviewShownHook> hook{
        preview::setPreviewShownHook, [this](preview::TfrxPreviewForm &f) {
            Shown s;
            s.modal = f.isModal() && f.windowModality() == Qt::ApplicationModal;
            s.maximized = f.windowState() & Qt::WindowMaximized;
            s.visible = f.isVisible();
            s.zoom = f.zoom();
            s.caption = f.windowTitle();
            // Copies the pages themselves, not the pointer, so they can be compared after the
            // window has gone and after the report has been prepared again.
            s.pages = *f.report();
            s.window = &f;
            shown.push_back(std::move(s));
            // Comes last because everything above reads the live window. The preview is modal, and
            // nobody else is there to close it during a test.
            f.close();
        }};
};

// Text for failed checks: one line per recorded box, such as "[caption] text", and an empty string
// when there was none.
std::string describe(const MessageBoxRecorder &boxes)
{
    std::string s;
    for (const MessageBoxRequest &b : boxes.boxes())
        s += "[" + b.caption.toStdString() + "] " + b.text.toStdString() + "\n";
    return s;
}

// Drives the form through its own buttons. The usual order is start(), statistics(), print(); a
// test may skip statistics() to print with the query still closed.
struct Form1Print : Form1Fixture {
    // The files are written before create() because the form is expected to be connected as soon
    // as it exists, and the fixture has already made this folder the current one. Pass false for
    // withReport when the test puts its own 123.fr3 in place. The assertions end only start(), not
    // the test that calls it.
    void start(const Rows &rows, bool withReport = true)
    {
        writeDatabase(dir.filePath(QStringLiteral("mzsf.mdb")), rows);
        if (withReport) {
            ASSERT_TRUE(QFile::copy(kSampleReport, dir.filePath(QStringLiteral("123.fr3"))));
        }
        create();
        ASSERT_TRUE(form);
        ASSERT_TRUE(form->ADOConnection1->connected());
    }
    // Presses the form's statistics button and requires an open result. Afterwards the query
    // stands on record 1, which later checks use to tell whether a print has walked it.
    void statistics()
    {
        form->Button1->button()->click();
        ASSERT_TRUE(form->ADOQuery1->active());
    }
    // Runs the whole command, including any dialog, error box and preview. The recorders and hooks
    // that answer those windows have to be in place before the call.
    void print() { form->Button2->button()->click(); }
};

// ---------------------------------------------------------------------------------------
// The sample report after "统计".

struct ReportCase {
    // Becomes the suffix of the test name, so it may hold only letters, digits and underscores and
    // must be unique within its suite.
    const char *name;
    Rows rows;
    // The exact number of pages, also expected as the printed page count on each of them.
    int pages;
    std::vector<std::pair<QString, QString>> items; // item type, its total as printed
    QString total;
};

// Type i gets an amount of i.25, for example i = 3 gives "项目03" with 32500, that is 3.25. Padding
// to two digits keeps the names the same length up to 99. Each type occurs once, so grouping
// leaves n records.
Rows manyTypes(int n)
{
    Rows rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({QStringLiteral("项目%1").arg(i, 2, 10, QLatin1Char('0')), i * 10000 + 2500});
    return rows;
}

// The printed counterpart of manyTypes(): names must be built in exactly the same way here, or the
// lookup by type fails. No thousands separator is produced, which holds for n below 1000.
std::vector<std::pair<QString, QString>> manyTypeItems(int n)
{
    std::vector<std::pair<QString, QString>> items;
    for (int i = 1; i <= n; ++i)
        items.push_back({QStringLiteral("项目%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("%1.25").arg(i)});
    return items;
}

// In FourTypes six rows group into four items: 挂号费 is 150000 + 25000 = 175000, printed as 17.50,
// and 西药费 is 12345600 + 2329800 = 14675400, printed as 1,467.54. With 318.91 and 130.84 the footer
// comes to 1,934.79.
std::vector<ReportCase> reportCases()
{
    // The total for sixty types is 1 + 2 + ... + 60 = 1830 plus 60 times 0.25 = 15, so 1,845.00.
    // The case without rows leaves items and total empty, and the test takes empty items as the
    // sign that no header or footer may appear.
    return {
        {"FourTypes",
         {{QStringLiteral("挂号费"), 150000},
          {QStringLiteral("西药费"), 12345600},
          {QStringLiteral("检查费"), 3189100},
          {QStringLiteral("挂号费"), 25000},
          {QStringLiteral("中成药费"), 1308400},
          {QStringLiteral("西药费"), 2329800}},
         1,
         {{QStringLiteral("挂号费"), QStringLiteral("17.50")},
          {QStringLiteral("西药费"), QStringLiteral("1,467.54")},
          {QStringLiteral("检查费"), QStringLiteral("318.91")},
          {QStringLiteral("中成药费"), QStringLiteral("130.84")}},
         QStringLiteral("1,934.79")},
        {"SixtyTypesOverSeveralPages", manyTypes(60), 2, manyTypeItems(60), QStringLiteral("1,845.00")},
        // No header, data rows or footer; the page itself is still built.
        {"NoRows", {}, 1, {}, {}},
    };
}

// Shared by the case types, which need nothing but a name member. Without a PrintTo of its own
// GoogleTest would describe a parameter by its raw bytes.
template <typename Case> void printCase(const Case &c, std::ostream *os)
{
    *os << c.name;
}
void PrintTo(const ReportCase &c, std::ostream *os)
{
    printCase(c, os);
}

// WithParamInterface is added to the existing fixture because TestWithParam would bring in
// ::testing::Test a second time.
class SampleReport : public Form1Print, public ::testing::WithParamInterface<ReportCase> {};

// Follows one print from the click to its traces: no box, one preview in the right state, the
// right texts on the right pages, and the query left on its last record.
TEST_P(SampleReport, PreviewShowsEveryTypeAndTotalAndLeavesTheLastRowCurrent)
{
    const ReportCase &c = GetParam();
    // Created before the form so that a message raised while it is being built is recorded as
    // well.
    MessageBoxRecorder boxes;
    start(c.rows);
    statistics();
    // Counts groups, not table rows: the six rows of FourTypes have to give 4 here.
    ASSERT_EQ(form->ADOQuery1->recordCount(), int(c.items.size()));

    Previews previews;
    print();
    EXPECT_TRUE(boxes.boxes().isEmpty()) << describe(boxes);
    ASSERT_EQ(previews.shown.size(), 1u);
    const Previews::Shown &s = previews.shown[0];
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.modal);
    EXPECT_TRUE(s.maximized);
    EXPECT_DOUBLE_EQ(s.zoom, 1.0);
    EXPECT_EQ(s.caption, kSampleName);
    // The pointer was set while the window lived, so null here means it was destroyed before
    // print() returned.
    EXPECT_TRUE(s.window.isNull()) << "the preview outlives its close";

    ASSERT_EQ(s.pages.count(), c.pages);
    const QStringList texts = allTexts(s.pages);
    for (const auto &[type, total] : c.items) {
        // Finds the first text equal to the type; its total is expected to be the very next
        // object. The two assertions keep the index inside the list before it is used.
        const qsizetype at = texts.indexOf(type);
        ASSERT_GE(at, 0) << type.toStdString();
        ASSERT_LT(at + 1, texts.size());
        EXPECT_EQ(texts[at + 1], total) << type.toStdString();
    }
    const QStringList first = pageTexts(s.pages, 0);
    EXPECT_TRUE(first.contains(QStringLiteral("门诊收费项目类型统计表")));
    EXPECT_TRUE(
        first.contains(QStringLiteral("打印日期: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))))
        << first.join(u'|').toStdString();
    // The loop counts from 0 and the text from 1: for p = 0 of two pages the text is "第 1 页 共 2
    // 页".
    for (int p = 0; p < c.pages; ++p) {
        const QStringList t = pageTexts(s.pages, p);
        // The page count is the final one on every page.
        EXPECT_TRUE(t.contains(QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(c.pages)))
            << t.join(u'|').toStdString();
        // The column titles come again on every page, but not at all without rows.
        EXPECT_EQ(t.contains(QStringLiteral("项目类型")), !c.items.empty()) << p;
        EXPECT_EQ(t.contains(QStringLiteral("单项累计")), !c.items.empty()) << p;
    }
    // The footer is looked for on the last page alone, with the sum as the object after its label.
    // indexOf gives -1 when the label is missing, which the branch with rows rejects before
    // indexing.
    const QStringList last = pageTexts(s.pages, c.pages - 1);
    const qsizetype sum = last.indexOf(QStringLiteral("合计"));
    if (c.items.empty()) {
        EXPECT_FALSE(texts.contains(QStringLiteral("合计"))) << "a footer without rows";
    } else {
        ASSERT_GE(sum, 0);
        ASSERT_LT(sum + 1, last.size());
        EXPECT_EQ(last[sum + 1], c.total);
    }

    // The report walked the statistics result; the grid shows where the walk ended.
    ASSERT_TRUE(form->ADOQuery1->active());
    // Without rows both sides are expected to be 0.
    EXPECT_EQ(form->ADOQuery1->recNo(), form->ADOQuery1->recordCount());
    if (!c.items.empty()) {
        // Record numbers start at 1 and grid rows at 0: with four items the query is on record 4
        // and the grid on row 3.
        EXPECT_EQ(form->DBGrid1->indicatorRow(), int(c.items.size()) - 1);
        EXPECT_EQ(form->DBGrid1->currentRow(), int(c.items.size()) - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Form1, SampleReport, ::testing::ValuesIn(reportCases()),
                         [](const auto &test) { return std::string(test.param.name); });

// The first print leaves the query on its last record, so the second can match it only if the walk
// starts again at the top. Both sets of pages are compared as a whole.
TEST_F(Form1Print, PrintingTwiceWalksTheQueryAgainAndGivesTheSamePages)
{
    MessageBoxRecorder boxes;
    start(manyTypes(45));
    statistics();
    Previews previews;
    print();
    // The user moves back to the first row in between: the report walks from the top anyway.
    form->ADOQuery1->first();
    print();
    EXPECT_TRUE(boxes.boxes().isEmpty()) << describe(boxes);
    ASSERT_EQ(previews.shown.size(), 2u);
    EXPECT_GT(previews.shown[0].pages.count(), 0);
    EXPECT_TRUE(previews.shown[0].pages == previews.shown[1].pages);
    EXPECT_TRUE(previews.shown[1].modal);
    EXPECT_TRUE(previews.shown[1].maximized);
    EXPECT_TRUE(previews.shown[1].window.isNull());
    // The report still holds its own pages after both previews are gone, and they equal the copy
    // taken from the second window.
    EXPECT_TRUE(form->frxReport1->preparedReport() == previews.shown[1].pages)
        << "the prepared pages stay with the report after the preview closed";
    // 45 types were written, each once, so the last record is number 45.
    EXPECT_EQ(form->ADOQuery1->recNo(), 45);
}

// ---------------------------------------------------------------------------------------
// No definition file: the empty definition, an empty preview, no message. The report file of
// an earlier print leaves nothing behind.

struct MissingCase {
    const char *name;
    // A plain function pointer; the lambdas below capture nothing and therefore convert to it. It
    // receives the full path of the definition file.
    void (*remove)(const QString &path);
};

void PrintTo(const MissingCase &c, std::ostream *os)
{
    printCase(c, os);
}

class MissingReport : public Form1Print, public ::testing::WithParamInterface<MissingCase> {};

// Prints once with a good file first, so that pages, caption and settings exist that could wrongly
// be carried over, then takes the file away and prints again.
TEST_P(MissingReport, OpensAnEmptyPreviewWithoutAMessage)
{
    MessageBoxRecorder boxes;
    start(manyTypes(3));
    statistics();
    Previews previews;
    print();
    ASSERT_EQ(previews.shown.size(), 1u);
    ASSERT_GT(previews.shown[0].pages.count(), 0);

    // The file can be changed between two prints because the form loads it anew for each one.
    GetParam().remove(dir.filePath(QStringLiteral("123.fr3")));
    // The first print ended on record 3. Going back to record 1 is what gives the last check its
    // meaning: any walk during the second print would move the query on.
    form->ADOQuery1->first();
    print();
    EXPECT_TRUE(boxes.boxes().isEmpty()) << describe(boxes);
    ASSERT_EQ(previews.shown.size(), 2u);
    const Previews::Shown &s = previews.shown[1];
    EXPECT_EQ(s.pages.count(), 0);
    // The caption shown for a report without a name; the name from the earlier definition must be
    // gone.
    EXPECT_EQ(s.caption, QStringLiteral("预览"));
    EXPECT_TRUE(s.modal);
    EXPECT_TRUE(s.maximized);
    EXPECT_TRUE(form->frxReport1->pages().isEmpty());
    EXPECT_TRUE(form->frxReport1->errors().isEmpty());
    // Nothing read the alias this time.
    EXPECT_EQ(form->ADOQuery1->recNo(), 1);
}

INSTANTIATE_TEST_SUITE_P(Form1, MissingReport,
                         ::testing::Values(MissingCase{"FileDeleted",
                                                       [](const QString &p) { ASSERT_TRUE(QFile::remove(p)); }},
                                           MissingCase{"FolderOfThatName",
                                                       [](const QString &p) {
                                                           // The file has to go first, since a folder cannot be
                                                           // made under a name that is taken. Afterwards the
                                                           // path exists again but cannot be opened as a file.
                                                           ASSERT_TRUE(QFile::remove(p));
                                                           ASSERT_TRUE(QDir().mkdir(p));
                                                       }}),
                         [](const auto &test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------
// A file that is not a report definition: the standard error display, nothing prepared or
// shown.

struct InvalidCase {
    const char *name;
    // A function, so the bytes are made when the test runs and not while the cases are being
    // registered. CutShort reads the sample file at that point.
    QByteArray (*content)();
};

void PrintTo(const InvalidCase &c, std::ostream *os)
{
    printCase(c, os);
}

class InvalidReport : public Form1Print, public ::testing::WithParamInterface<InvalidCase> {};

// The failure takes the application's general route: the box carries the application title, not
// the caption of the report error box, and the command ends before preparing or previewing.
TEST_P(InvalidReport, ShowsInvalidFileFormatAndNoPreview)
{
    MessageBoxRecorder boxes;
    start(manyTypes(3), false);
    // Written after start(), which leaves the place free when called with false, and before
    // print(), which loads it.
    writeFile(dir.filePath(QStringLiteral("123.fr3")), GetParam().content());
    statistics();
    Previews previews;
    print();
    EXPECT_TRUE(previews.shown.empty());
    ASSERT_EQ(boxes.boxes().size(), 1u) << describe(boxes);
    const MessageBoxRequest &b = boxes.boxes()[0];
    EXPECT_EQ(b.caption, TApplication::instance()->title());
    EXPECT_EQ(b.icon, QMessageBox::Critical);
    EXPECT_EQ(b.text, QStringLiteral("Invalid file format."));
    EXPECT_EQ(form->frxReport1->preparedReport().count(), 0);
    // Record 1 is where statistics() left the query; a prepared report would have moved it to
    // record 3.
    EXPECT_EQ(form->ADOQuery1->recNo(), 1) << "preparing ran";
}

// CutShort keeps 1500 bytes of the UTF-8 form, not 1500 characters. Binary passes its length
// because the data begins with a zero byte, at which a length found by scanning would stop: 5
// leading bytes, 10 letters and the literal's closing zero make 16.
INSTANTIATE_TEST_SUITE_P(
    Form1, InvalidReport,
    ::testing::Values(
        InvalidCase{"EmptyFile", [] { return QByteArray(); }},
        InvalidCase{"PlainText", [] { return QByteArray("这不是报表\r\n"); }},
        InvalidCase{"OtherXmlRoot",
                    [] { return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Report Name=\"x\"/>"); }},
        InvalidCase{"CutShort", [] { return sampleText().toUtf8().left(1500); }},
        InvalidCase{"Binary", [] { return QByteArray("\x00\x01\xff\xfe\x10TfrxReport", 16); }}),
    [](const auto &test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------
// Lines collected while loading and preparing: the report error box, then the preview.

struct ErrorBoxCase {
    const char *name;
    // Produces the whole definition text when the test runs, usually the sample with one passage
    // exchanged.
    QString (*definition)();
    QStringList lines; // in the box, in order
    bool built;        // pages were built
};

// Exchanges every occurrence. A passage that is not found leaves the sample as it was; the print
// then raises no error box, and the test stops at its box count.
QString replaced(const QString &from, const QString &to)
{
    QString s = sampleText();
    s.replace(from, to);
    return s;
}

// Has to match the sample file character for character, including the order of attributes and the
// single space between them.
const QString kListEntry = QStringLiteral("<item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/>");

void PrintTo(const ErrorBoxCase &c, std::ostream *os)
{
    printCase(c, os);
}

class ReportErrorBox : public Form1Print, public ::testing::WithParamInterface<ErrorBoxCase> {};

// Unlike an invalid file, these errors do not stop the command: all lines are gathered in one box,
// and the preview opens even if it has no pages.
TEST_P(ReportErrorBox, ListsTheLinesAndStillShowsThePreview)
{
    const ErrorBoxCase &c = GetParam();
    MessageBoxRecorder boxes;
    start(manyTypes(3), false);
    writeFile(dir.filePath(QStringLiteral("123.fr3")), c.definition().toUtf8());
    statistics();
    Previews previews;
    print();
    ASSERT_EQ(boxes.boxes().size(), 1u) << describe(boxes);
    const MessageBoxRequest &b = boxes.boxes()[0];
    EXPECT_EQ(b.caption, QStringLiteral("错误"));
    EXPECT_EQ(b.icon, QMessageBox::Critical);
    EXPECT_EQ(b.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The expected text is a heading and then the lines, each ending in a line break, the last one
    // too. Compared as std::string so that a mismatch is readable.
    EXPECT_EQ(b.text.toStdString(), (QStringLiteral("发生下列的错误:\n") + c.lines.join(u'\n') + u'\n').toStdString());
    ASSERT_EQ(previews.shown.size(), 1u);
    EXPECT_EQ(previews.shown[0].caption, kSampleName);
    // The position of the query tells the two outcomes apart: building walks the three records and
    // ends on 3, while a report refused beforehand leaves it on 1.
    if (c.built) {
        EXPECT_GT(previews.shown[0].pages.count(), 0);
        EXPECT_EQ(form->ADOQuery1->recNo(), 3);
    } else {
        EXPECT_EQ(previews.shown[0].pages.count(), 0);
        EXPECT_EQ(form->ADOQuery1->recNo(), 1) << "the alias was read though nothing was built";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ReportErrorBox,
    ::testing::Values(
        ErrorBoxCase{"UnknownDataset",
                     [] { return replaced(kListEntry, QStringLiteral("<item DataSet=\"X\" DataSetName=\"X\"/>")); },
                     {QStringLiteral("数据集 \"X\" 不存在")},
                     false},
        // Sorted, each line once.
        ErrorBoxCase{"SeveralUnknownDatasets",
                     [] {
                         // The entries come as Y, X, Y, and the box is expected to say X, then Y.
                         return replaced(kListEntry, QStringLiteral("<item DataSet=\"Y\" DataSetName=\"Y\"/>"
                                                                    "<item DataSet=\"X\" DataSetName=\"X\"/>"
                                                                    "<item DataSet=\"Y\" DataSetName=\"Y\"/>"));
                     },
                     {QStringLiteral("数据集 \"X\" 不存在"), QStringLiteral("数据集 \"Y\" 不存在")},
                     false},
        // Building goes on without the field; three rows, one line.
        ErrorBoxCase{"FieldNotInTheResult",
                     [] {
                         // Inside the XML attribute the quotes are written as &quot;, while the
                         // message shows them as plain quotes. Memo6 is evaluated for each of the
                         // three records, yet its error is listed once.
                         return replaced(QStringLiteral("Text=\"[frxDBDataset1.&quot;Expr1001&quot;]\""),
                                         QStringLiteral("Text=\"[frxDBDataset1.&quot;金额&quot;]\""));
                     },
                     {QStringLiteral("Memo6: 字段不存在: frxDBDataset1.\"金额\"")},
                     true},
        ErrorBoxCase{"UnknownClassSkipped",
                     [] {
                         // Puts an unknown object with a known one nested in it ahead of the
                         // header. Only the outer class is reported: the nested memo gets no line,
                         // and the rest of the report is still built.
                         return replaced(QStringLiteral("<TfrxHeader "),
                                         QStringLiteral("<TfrxMapView Name=\"Map1\" Width=\"10\">"
                                                        "<TfrxMemoView Name=\"Inner\" Text=\"里面\"/>"
                                                        "</TfrxMapView><TfrxHeader "));
                     },
                     {QStringLiteral("不明的类别 TfrxMapView")},
                     true}),
    [](const auto &test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------
// Before "统计": the query is closed and its command text is a bare line break.

TEST_F(Form1Print, BeforeStatisticsTheEngineErrorIsListedAndThePreviewStillOpens)
{
    // The recorder also has to catch what happens while the form is created; the count of one
    // further down covers the whole time since.
    MessageBoxRecorder boxes;
    start(manyTypes(3));
    ASSERT_FALSE(form->ADOQuery1->active());
    ASSERT_EQ(form->ADOQuery1->commandText(), QStringLiteral("\r\n"));
    Previews previews;
    print();
    ASSERT_EQ(previews.shown.size(), 1u);
    EXPECT_TRUE(previews.shown[0].modal);
    EXPECT_EQ(previews.shown[0].caption, kSampleName);
    ASSERT_EQ(boxes.boxes().size(), 1u) << describe(boxes);
    const MessageBoxRequest b = boxes.boxes()[0];
    EXPECT_EQ(b.caption, QStringLiteral("错误"));
    EXPECT_EQ(b.icon, QMessageBox::Critical);
    EXPECT_FALSE(form->ADOQuery1->active());
    // -1 stands for no current row, as the grid has no open result to show.
    EXPECT_EQ(form->DBGrid1->indicatorRow(), -1);
    EXPECT_TRUE(form->DBGrid1->cellText(0, 0).isEmpty());

    // The line is what the engine says when the query is opened with that text.
    QString engine;
    // Opens the query directly to obtain the engine's own wording, so the expected text does not
    // have to be spelled out here. An open that succeeds leaves the string empty, and the
    // assertion below reports it.
    try {
        form->ADOQuery1->open();
    } catch (const Exception &e) {
        engine = e.message();
    }
    ASSERT_FALSE(engine.isEmpty()) << "opening with a bare line break succeeded";
    EXPECT_EQ(b.text, QStringLiteral("发生下列的错误:\n") + engine + u'\n');
    // The failed open must not leave the query half open, because the same query is used again
    // below.
    EXPECT_FALSE(form->ADOQuery1->active());

    // "统计" afterwards, then printing, works as usual.
    boxes.clear();
    statistics();
    print();
    EXPECT_TRUE(boxes.boxes().isEmpty()) << describe(boxes);
    // The boxes were cleared but the previews were not, so the new one is the second entry.
    ASSERT_EQ(previews.shown.size(), 2u);
    EXPECT_TRUE(allTexts(previews.shown[1].pages).contains(QStringLiteral("项目03")));
    EXPECT_EQ(form->ADOQuery1->recNo(), 3);
}

// ---------------------------------------------------------------------------------------
// A report with a dialog page: it comes up before the pages are built, what the user enters
// prints, and closing it without going on ends the report quietly.

struct DialogCase {
    const char *name;
    // Runs while the dialog is up and has to end it, by a button, a key or a close, since the
    // modal dialog holds up print() until then.
    void (*act)(QDialog &dialog);
    QString condition; // the title's text as printed; empty: no preview at all
};

void PrintTo(const DialogCase &c, std::ostream *os)
{
    printCase(c, os);
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a widget that is not found is
// recorded as a failure with its name and a null pointer is returned.
template <typename W> W *widget(QDialog &d, const char *name)
{
    W *w = d.findChild<W *>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

class DialogReport : public Form1Print, public ::testing::WithParamInterface<DialogCase> {};

// The hook notes the state at the moment the dialog appears, then lets the case act on it. The
// checks after print() compare that state with the outcome.
TEST_P(DialogReport, ShownBeforeBuildingItsValuesPrintAndCancelEndsQuietly)
{
    const DialogCase &c = GetParam();
    MessageBoxRecorder boxes;
    start(manyTypes(3), false);
    // Copied under the name the form loads, in place of the sample.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MZSF_FORMS_DIR "/dialog.fr3"), dir.filePath(QStringLiteral("123.fr3"))));
    statistics();
    Previews previews;
    int shown = 0;
    bool modal = false;
    // This and the row below start with values that the checks reject, so a hook that never ran
    // cannot pass for a correct result.
    std::size_t previewsBefore = 99;
    int rowAtShow = -1;
    // Declared after the variables it captures by reference, so it is destroyed before them.
    fixtures::ScopedHook<preview::DialogShownHook> hook{preview::setDialogShownHook, [&](QDialog &d) {
                                                            ++shown;
                                                            modal = d.isVisible() &&
                                                                    d.windowModality() == Qt::ApplicationModal;
                                                            previewsBefore = previews.shown.size();
                                                            rowAtShow = form->ADOQuery1->recNo();
                                                            EXPECT_EQ(d.windowTitle(), QStringLiteral("选择统计条件"));
                                                            c.act(d);
                                                        }};
    print();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(modal);
    EXPECT_EQ(previewsBefore, 0u);
    EXPECT_EQ(rowAtShow, 1) << "nothing was walked before the dialog";
    EXPECT_TRUE(boxes.boxes().isEmpty()) << describe(boxes);
    // A cancelled dialog must leave neither a preview nor, by the check above, a box; there are no
    // pages left to look at.
    if (c.condition.isEmpty()) {
        EXPECT_TRUE(previews.shown.empty());
        return;
    }
    ASSERT_EQ(previews.shown.size(), 1u);
    const QStringList texts = pageTexts(previews.shown[0].pages, 0);
    EXPECT_TRUE(texts.contains(c.condition)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("项目03")));
}

INSTANTIATE_TEST_SUITE_P(
    Form1, DialogReport,
    ::testing::Values(DialogCase{"TypedAndChosen",
                                 [](QDialog &d) {
                                     // The edit starts with a preset text, so it is selected first
                                     // and the typing replaces it. Index 1 of the list is 西药费,
                                     // which gives "条件: 西药费 No. 7 不含退费".
                                     QLineEdit *edit = widget<QLineEdit>(d, "Edit1");
                                     EXPECT_EQ(edit->text(), QStringLiteral("初诊"));
                                     edit->selectAll();
                                     QTest::keyClicks(edit, QStringLiteral("No. 7"));
                                     widget<QComboBox>(d, "ComboBox1")->setCurrentIndex(1);
                                     QTest::mouseClick(widget<QPushButton>(d, "Button1"), Qt::LeftButton);
                                 },
                                 QStringLiteral("条件: 西药费 No. 7 不含退费")},
                      // The button's handler runs and the dialog shows what it set; Enter presses 确定.
                      DialogCase{"AHandlerSetsAValue",
                                 [](QDialog &d) {
                                     // Nothing is typed in this case: both 化验费 and 全部类型 in the
                                     // printed line are due to the handler or the dialog's own
                                     // values. The dialog has to stay open after the click, as
                                     // Enter is what ends it.
                                     QTest::mouseClick(widget<QPushButton>(d, "Button3"), Qt::LeftButton);
                                     EXPECT_EQ(widget<QLineEdit>(d, "Edit1")->text(), QStringLiteral("全部类型"));
                                     EXPECT_TRUE(d.isVisible());
                                     QTest::keyClick(&d, Qt::Key_Return);
                                 },
                                 QStringLiteral("条件: 化验费 全部类型 不含退费")},
                      DialogCase{"CancelButton",
                                 [](QDialog &d) {
                                     // Something is entered before cancelling, to show that a
                                     // changed value does not make the report go on.
                                     QTest::keyClicks(widget<QLineEdit>(d, "Edit1"), QStringLiteral("x"));
                                     QTest::mouseClick(widget<QPushButton>(d, "Button2"), Qt::LeftButton);
                                 },
                                 {}},
                      DialogCase{"WindowClosed", [](QDialog &d) { d.close(); }, {}},
                      DialogCase{"Escape", [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, {}}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
