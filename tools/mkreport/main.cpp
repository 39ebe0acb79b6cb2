// Writes the sample report definitions: examples/123.fr3, the item-type statistics on A4, with
// a title, the date, column titles, one row per item type, the total and page numbers; and
// with --chart examples/chart.fr3, the same totals as a bar chart and a pie of their shares.
//
//   mkreport [--chart] <output file>

#include "component/ComponentStreamWriter.h"
#include "reporting/ChartView.h"
#include "reporting/TfrxReport.h"

#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QString>
#include <cmath>
#include <QTextStream>

using namespace mzsf;
using namespace mzsf::reporting;

namespace {

// Positions and sizes below are written as a number of centimetres times this factor, and the
// helpers pass them through at() before setting them. The 0.377953 in at() is a hundredth of this
// value, so the two must change together.
constexpr double cm = 37.7953; // report units per centimetre

// Whole tenths of a millimetre, as a designer would place them.
double at(double units)
{
    // Units divided by cm give centimetres, and times 100 gives tenths of a millimetre: 0.5 * cm
    // becomes 50, 2.2 * cm becomes 220.
    const double tenths = std::round(units / cm * 100);
    // Formatting to six decimals and parsing back drops the floating-point noise of the
    // multiplication, so 50 tenths give exactly the double nearest 18.89765.
    return QString::number(tenths * 0.377953, 'f', 6).toDouble();
}
// 19 times 37.7953. It is already a whole number of tenths, so bands and charts take it without
// at().
constexpr double pageWidth = 718.1107; // 190 mm

// Creates an object of the report and names it. With a parent it becomes that object's child; with
// null it is inserted directly under the report, which is how the pages are added.
template <typename T> T *add(TfrxReport &report, TfrxComponent *parent, const char *name)
{
    auto *o = new T(&report);
    o->setName(QString::fromLatin1(name));
    if (parent)
        o->setParentObject(parent);
    else
        report.insertChild(o);
    return o;
}

// A band across the page.
template <typename T> T *band(TfrxReport &report, TfrxComponent *page, const char *name, double top, double height)
{
    auto *b = add<T>(report, page, name);
    b->setTop(at(top));
    b->setWidth(pageWidth);
    b->setHeight(at(height));
    return b;
}

// Left and top count from the band's own corner, not the page's: the column titles pass top 0
// although their band starts at 3.2 cm. Font and vertical centring are set here for every memo;
// callers adjust the rest on the returned pointer.
TfrxMemoView *memo(TfrxReport &report, TfrxComponent *band, const char *name, const QString &text, double left,
                   double top, double width, double height)
{
    auto *m = add<TfrxMemoView>(report, band, name);
    m->setText(text);
    m->setLeft(at(left));
    m->setTop(at(top));
    // The exact comparison works because full-width callers pass the constant itself.
    m->setWidth(width == pageWidth ? width : at(width));
    m->setHeight(at(height));
    m->font()->setName(QStringLiteral("宋体"));
    m->setVAlign(TfrxMemoView::vaCenter);
    return m;
}

// Gives a memo a border on all four sides. A heading also gets a grey fill, bold type and centred
// text, so a caller wanting another alignment for a heading must set it after this call.
void cell(TfrxMemoView *m, bool heading)
{
    m->frame()->setTyp(
        TfrxFrame::FrameTypes(TfrxFrame::ftLeft | TfrxFrame::ftRight | TfrxFrame::ftTop | TfrxFrame::ftBottom));
    if (heading) {
        m->setColor(0xEEEEEE);
        m->font()->setStyle(TFont::fsBold);
        m->setHAlign(TfrxMemoView::haCenter);
    }
}

// The sample statistics report.
void statisticsReport(TfrxReport &report)
{
    report.engineOptions()->setDoublePass(true); // "共 M 页" needs the page count
    report.reportOptions()->setName(QStringLiteral("项目类型统计"));
    auto *page = add<TfrxReportPage>(report, nullptr, "Page1");

    // The bands are laid out down the page without overlapping: this one ends at 0.5 + 2.2 = 2.7
    // cm, and the next starts at 3.2 cm.
    auto *title = band<TfrxReportTitle>(report, page, "ReportTitle1", 0.5 * cm, 2.2 * cm);
    auto *t = memo(report, title, "Memo1", QStringLiteral("门诊收费项目类型统计表"), 0, 0.2 * cm, pageWidth, 1.0 * cm);
    t->setHAlign(TfrxMemoView::haCenter);
    t->font()->setSize(16);
    t->font()->setStyle(TFont::fsBold);
    // Ends at 8 + 8 = 16 cm, flush with the right edge of the table below.
    auto *d = memo(report, title, "Memo2", QStringLiteral("打印日期: [Date]"), 8 * cm, 1.4 * cm, 8 * cm, 0.6 * cm);
    d->setHAlign(TfrxMemoView::haRight);
    d->displayFormat()->setKind(TfrxFormat::fkDateTime);
    d->displayFormat()->setFormatStr(QStringLiteral("yyyy-mm-dd"));

    auto *header = band<TfrxHeader>(report, page, "Header1", 3.2 * cm, 0.8 * cm);
    // Repeats the column titles when the rows run on to another page.
    header->setReprintOnNewPage(true);
    // The two columns span 3 to 11 cm and 11 to 16 cm, which leaves 3 cm free on either side of
    // the 19 cm width. Data and footer cells repeat these numbers so that the borders line up.
    cell(memo(report, header, "Memo3", QStringLiteral("项目类型"), 3 * cm, 0, 8 * cm, 0.8 * cm), true);
    cell(memo(report, header, "Memo4", QStringLiteral("单项累计"), 11 * cm, 0, 5 * cm, 0.8 * cm), true);

    auto *data = band<TfrxMasterData>(report, page, "MasterData1", 4.5 * cm, 0.7 * cm);
    data->setDataSetName(QStringLiteral("frxDBDataset1"));
    auto *name =
        memo(report, data, "Memo5", QStringLiteral("[frxDBDataset1.\"项目类型\"]"), 3 * cm, 0, 8 * cm, 0.7 * cm);
    name->setDataSetName(QStringLiteral("frxDBDataset1"));
    name->setDataField(QStringLiteral("项目类型"));
    name->setGapX(6);
    cell(name, false);
    // Bound by column name, so the dataset must deliver its total under the name Expr1001.
    auto *value =
        memo(report, data, "Memo6", QStringLiteral("[frxDBDataset1.\"Expr1001\"]"), 11 * cm, 0, 5 * cm, 0.7 * cm);
    value->setHAlign(TfrxMemoView::haRight);
    value->setGapX(6);
    value->displayFormat()->setKind(TfrxFormat::fkNumeric);
    // In Delphi's format notation this gives two decimals with thousands separators: 1234.5 prints
    // as 1,234.50.
    value->displayFormat()->setFormatStr(QStringLiteral("%2.2n"));
    cell(value, false);

    auto *footer = band<TfrxFooter>(report, page, "Footer1", 5.7 * cm, 0.8 * cm);
    auto *label = memo(report, footer, "Memo7", QStringLiteral("合计"), 3 * cm, 0, 8 * cm, 0.8 * cm);
    cell(label, true);
    // The second argument names the band whose rows are summed, so it must match the name given to
    // the data band above.
    auto *sum = memo(report, footer, "Memo8", QStringLiteral("[SUM(<frxDBDataset1.\"Expr1001\">, MasterData1)]"),
                     11 * cm, 0, 5 * cm, 0.8 * cm);
    cell(sum, true);
    // Must follow cell(), which has just centred the memo as a heading.
    sum->setHAlign(TfrxMemoView::haRight);
    sum->setGapX(6);
    sum->displayFormat()->setKind(TfrxFormat::fkNumeric);
    sum->displayFormat()->setFormatStr(QStringLiteral("%2.2n"));

    auto *pageFooter = band<TfrxPageFooter>(report, page, "PageFooter1", 7.0 * cm, 0.8 * cm);
    auto *numbers = memo(report, pageFooter, "Memo9", QStringLiteral("第 [Page#] 页 共 [TotalPages#] 页"), 0, 0.1 * cm,
                         pageWidth, 0.6 * cm);
    numbers->setHAlign(TfrxMemoView::haCenter);
}

// The chart of the totals in the sample chart report: a chart component stream as chart views
// keep it, with the chart's look and one series of the given kind.
QString chartData(const QString &title, const char *seriesClass, const QString &seriesTitle, bool eachPoint)
{
    // The stream nests one series inside one chart. Each component is a property list followed by
    // a child list, and each list needs its own end().
    ComponentStreamWriter w;
    w.signature().begin(QStringLiteral("TChart"), QString());
    w.set(QStringLiteral("Left"), 0)
        .set(QStringLiteral("Top"), 0)
        .set(QStringLiteral("Width"), 640)
        .set(QStringLiteral("Height"), 320);
    w.setLines(QStringLiteral("Title.Text.Strings"), {title});
    w.setIdent(QStringLiteral("Title.Font.Color"), QStringLiteral("clBlack"));
    w.set(QStringLiteral("Title.Font.Height"), -16);
    w.set(QStringLiteral("Title.Font.Name"), QStringLiteral("宋体"));
    w.name(QStringLiteral("Title.Font.Style")).set(QStringList{QStringLiteral("fsBold")});
    // eachPoint separates the two looks: the pie gets a legend, a colour per slice and percentage
    // labels, while the bars get axis titles, a single colour and plain values.
    w.setBool(QStringLiteral("Legend.Visible"), eachPoint);
    w.setBool(QStringLiteral("View3D"), false);
    w.setIdent(QStringLiteral("Color"), QStringLiteral("clWhite"));
    w.setIdent(QStringLiteral("BevelOuter"), QStringLiteral("bvNone"));
    if (!eachPoint) {
        w.set(QStringLiteral("LeftAxis.Title.Caption"), QStringLiteral("单项累计 (元)"));
        w.set(QStringLiteral("BottomAxis.Title.Caption"), QStringLiteral("项目类型"));
    }
    // Closes the chart's property list only; what follows is its child list.
    w.end();
    w.begin(QString::fromLatin1(seriesClass), QStringLiteral("Series1"));
    w.setBool(QStringLiteral("Marks.Visible"), true);
    w.setIdent(QStringLiteral("Marks.Style"),
               eachPoint ? QStringLiteral("smsLabelPercent") : QStringLiteral("smsValue"));
    if (!eachPoint)
        w.setIdent(QStringLiteral("SeriesColor"), QStringLiteral("clNavy"));
    w.setBool(QStringLiteral("ColorEachPoint"), eachPoint);
    w.set(QStringLiteral("Title"), seriesTitle);
    // Closes the series' properties and its empty child list; the end() after it closes the
    // chart's child list.
    w.end().end();
    w.end();
    // The bytes are wrapped as a binary property named Chart and turned into upper-case hex, the
    // text form handed to setPropData().
    return QString::fromLatin1(binaryProperty(QStringLiteral("Chart"), w.bytes()).toHex().toUpper());
}

TfrxChartView *chart(TfrxReport &report, TfrxComponent *band, const char *name, double top, const QString &data)
{
    auto *c = add<TfrxChartView>(report, band, name);
    c->setLeft(0);
    c->setTop(at(top));
    c->setWidth(pageWidth);
    c->setHeight(at(10 * cm));
    c->frame()->setTyp(
        TfrxFrame::FrameTypes(TfrxFrame::ftLeft | TfrxFrame::ftRight | TfrxFrame::ftTop | TfrxFrame::ftBottom));
    c->setPropData(data);
    // The stream holds a series without points; this item tells which dataset columns supply its
    // labels and values. The sources are bare expressions, without the square brackets that memo
    // text needs.
    auto *item = static_cast<TfrxSeriesItem *>(c->seriesData()->add());
    item->setDataType(TfrxSeriesItem::dtDBData);
    item->setDataSetName(QStringLiteral("frxDBDataset1"));
    item->setXSource(QStringLiteral("frxDBDataset1.\"项目类型\""));
    item->setYSource(QStringLiteral("frxDBDataset1.\"Expr1001\""));
    return c;
}

// The sample chart report: the totals per item type as bars, and their shares as a pie.
void chartReport(TfrxReport &report)
{
    report.reportOptions()->setName(QStringLiteral("项目类型统计图"));
    auto *page = add<TfrxReportPage>(report, nullptr, "Page1");
    // There is no data band here: both charts sit in the title band, at 2.4 to 12.4 cm and 13.2 to
    // 23.2 cm, within its 23.6 cm height.
    auto *title = band<TfrxReportTitle>(report, page, "ReportTitle1", 0.5 * cm, 23.6 * cm);
    auto *t = memo(report, title, "Memo1", QStringLiteral("门诊收费项目类型统计图"), 0, 0.2 * cm, pageWidth, 1.0 * cm);
    t->setHAlign(TfrxMemoView::haCenter);
    t->font()->setSize(16);
    t->font()->setStyle(TFont::fsBold);
    auto *d = memo(report, title, "Memo2", QStringLiteral("打印日期: [Date]"), 8 * cm, 1.4 * cm, 8 * cm, 0.6 * cm);
    d->setHAlign(TfrxMemoView::haRight);
    d->displayFormat()->setKind(TfrxFormat::fkDateTime);
    d->displayFormat()->setFormatStr(QStringLiteral("yyyy-mm-dd"));
    chart(report, title, "Chart1", 2.4 * cm,
          chartData(QStringLiteral("各项目类型单项累计"), "TBarSeries", QStringLiteral("单项累计"), false));
    chart(report, title, "Chart2", 13.2 * cm,
          chartData(QStringLiteral("各项目类型所占比例"), "TPieSeries", QStringLiteral("所占比例"), true));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool charts = argc == 3 && qstrcmp(argv[1], "--chart") == 0;
    if (argc != 2 && !charts) {
        QTextStream(stderr) << "usage: mkreport [--chart] <output.fr3>\n";
        return 2;
    }
    // Declared before the report, so it is destroyed after it.
    TComponent form;
    TfrxReport report(&form);
    report.setName(QStringLiteral("frxReport1"));
    // Both times are constants rather than clock readings, so they do not vary from run to run.
    report.reportOptions()->setCreateDate(38531.8169814583);
    report.reportOptions()->setLastChange(38531.83425248843);
    // Registers the dataset under the name that the data band, the memo expressions and the chart
    // series refer to; a rename has to reach all of them.
    auto *item = static_cast<TfrxDataSetItem *>(report.datasets()->add());
    item->setDataSetName(QStringLiteral("frxDBDataset1"));
    if (charts)
        chartReport(report);
    else
        statisticsReport(report);

    try {
        // The output file is the last argument in both accepted forms. A failed save prints its
        // message and exits with 1, while wrong arguments exit with 2.
        report.saveToFile(QString::fromLocal8Bit(argv[argc - 1]));
    } catch (const Exception &e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
