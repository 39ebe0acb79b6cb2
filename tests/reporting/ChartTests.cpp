// Charts in definitions: the chart stream read into its series, the values taken from the
// dataset or the fixed lists, the prepared box kept in prepared files, and damaged charts.

#include "ChartFixture.h"
#include "Fixtures.h"

#include "core/Variant.h"
#include "reporting/ChartData.h"
#include "reporting/ChartView.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace mzsf;
using namespace mzsf::reporting;
using fixtures::ChartSeries;

namespace {

const QString kType = QStringLiteral("frxDBDataset1.\"项目类型\"");
const QString kTotal = QStringLiteral("frxDBDataset1.\"Expr1001\"");

// A window whose dataset holds four known rows. build() loads a definition, prepares it and
// returns the charts of page 0, leaving the reported lines in lines. A test may also call load()
// alone to look at a chart before it has data.
struct ChartWindow : fixtures::Window {
    ChartWindow()
    {
        data->clearRows();
        // The amounts run neither up nor down, so dataset order, both sort orders and a cut to the
        // largest rows each give a different result.
        const struct {
            const char *type;
            std::int64_t yuan;
        } rows[] = {{"化验费", 40}, {"西药费", 10}, {"挂号费", 20}, {"治疗费", 30}};
        // Currency counts ten-thousandths, so 40 is stored as 400000 and comes back as 40 in the
        // expected values.
        for (const auto &r : rows)
            data->addRow({Variant(QString::fromUtf8(r.type)), Variant(Currency{r.yuan * 10000})});
    }
    // Loads and builds; the chart boxes of the first page.
    QVector<PChart> build(const QString &page)
    {
        load(fixtures::definition(page));
        // Assigned, not appended, so a second build on the same window starts afresh. The lines
        // are taken before preparing and again after it; a line present both times would count
        // twice and fail a test that wants exactly one.
        lines = report->errors();
        // False when a line was added; the pages are there all the same.
        report->prepareReport(true);
        lines += report->errors();
        QVector<PChart> charts;
        if (report->preparedReport().isEmpty())
            return charts;
        for (const PObject &o : report->preparedReport().page(0).objects)
            if (o.kind == PKind::Chart) {
                // A prepared chart box carries its chart as text. Text that cannot be read back
                // records a failure and is left out, so the count the caller checks falls short as
                // well.
                const std::optional<PChart> c = PChart::fromText(o.text);
                EXPECT_TRUE(c.has_value());
                if (c)
                    charts.append(*c);
            }
        return charts;
    }
    // The lines of loading and of building.
    QStringList lines;
    // Shows that a chart, good or damaged, did not stop the rest of the page from printing. It
    // reads the first prepared page, so call it after build().
    bool restPrinted() const
    {
        return fixtures::texts(report->preparedReport(), 0).contains(QStringLiteral("其余照印"));
    }
};

QStringList labels(const PChartSeries &s)
{
    QStringList out;
    for (const PChartPoint &p : s.points)
        out.append(p.label);
    return out;
}
QList<double> values(const PChartSeries &s)
{
    QList<double> out;
    for (const PChartPoint &p : s.points)
        out.append(p.value);
    return out;
}

TEST(Charts, SeriesOfEveryKindReadFromTheStream)
{
    // Each entry gives the class, title, colour and whether marks are on. Empty titles and colours
    // exercise the defaults, and the Gantt series stands before the pie so that skipping it shifts
    // the index of a later series.
    const QList<ChartSeries> series = {
        {QStringLiteral("TBarSeries"), QStringLiteral("金额"), QStringLiteral("clRed"), true},
        {QStringLiteral("THorizBarSeries"), {}, {}, false},
        {QStringLiteral("TLineSeries"), QStringLiteral("走势"), QStringLiteral("clBlue"), false},
        {QStringLiteral("TAreaSeries"), {}, {}, false},
        {QStringLiteral("TPointSeries"), {}, {}, false},
        {QStringLiteral("TGanttSeries"), {}, {}, false},
        {QStringLiteral("TPieSeries"), QStringLiteral("占比"), {}, true},
    };
    ChartWindow w;
    fixtures::ChartLook look;
    look.view3D = true;
    look.title = {QStringLiteral("项目统计"), QStringLiteral("第二行")};
    // The list of data items is empty and nothing is prepared: kinds, titles, colours and marks
    // must come from the stream alone, at loading.
    w.load(fixtures::definition(fixtures::chartPage(fixtures::chartPropData(fixtures::chartStream(series, look)), {})));
    auto *chart = qobject_cast<TfrxChartView *>(w.report->findObject(QStringLiteral("Chart1")));
    ASSERT_TRUE(chart);
    const PChart &d = chart->design();
    EXPECT_EQ(d.title, (QStringList{QStringLiteral("项目统计"), QStringLiteral("第二行")}));
    EXPECT_TRUE(d.view3D);
    EXPECT_TRUE(d.legend);
    // An untitled series is named by its position in the stream counted from one, while place
    // counts from zero: the area series is fourth, so it is Series4 with place 3. Colours keep red
    // in the low byte, so clRed is 0x0000FF and clBlue 0xFF0000. Marks that are on show the value
    // for a bar, but label and percent for a pie.
    const struct {
        ChartKind kind;
        const char *title;
        int color;
        bool eachPoint;
        ChartMarks marks;
        int place;
    } expected[] = {
        {ChartKind::Bar, "金额", 0x0000FF, false, ChartMarks::Value, 0},
        {ChartKind::HorizBar, "Series2", kColorNone, false, ChartMarks::None, 1},
        {ChartKind::Line, "走势", 0xFF0000, false, ChartMarks::None, 2},
        {ChartKind::Area, "Series4", kColorNone, false, ChartMarks::None, 3},
        {ChartKind::Point, "Series5", kColorNone, false, ChartMarks::None, 4},
        // The Gantt series (place 5) is not drawn; the pie keeps its own data link.
        {ChartKind::Pie, "占比", kColorNone, true, ChartMarks::LabelPercent, 6},
    };
    ASSERT_EQ(d.series.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.series[i].kind, expected[i].kind);
        EXPECT_EQ(d.series[i].title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(d.series[i].color, expected[i].color);
        EXPECT_EQ(d.series[i].colorEachPoint, expected[i].eachPoint);
        EXPECT_EQ(d.series[i].marks, expected[i].marks);
        // seriesPlace() leads from a drawn series back to its place in the stream. The pie has
        // index 5 but place 6; picking its data by index would take the item of the Gantt series.
        EXPECT_EQ(chart->seriesPlace()[i], expected[i].place);
    }
    EXPECT_EQ(w.report->errors(), QStringList{QStringLiteral("Chart1: 不能画的图表类别 TGanttSeries")});
}

TEST(Charts, ValuesComeFromTheDatasetOrTheFixedLists)
{
    const QList<ChartSeries> series = {{QStringLiteral("TBarSeries"), {}, QStringLiteral("clRed"), false},
                                       {QStringLiteral("TPieSeries"), {}, {}, false},
                                       {QStringLiteral("TLineSeries"), {}, {}, false}};
    const QString prop = fixtures::chartPropData(fixtures::chartStream(series));
    // In the expression case the field stands in angle brackets, and 40 becomes 80. TopN 2 keeps
    // 40 and 30, largest first, and adds 10 + 20 = 30 as a last point under TopNCaption. Fixed
    // lists are split at semicolons and use a decimal point.
    const struct {
        const char *name;
        QString item;
        QStringList labels;
        QList<double> values;
    } cases[] = {
        {"fields of the dataset",
         fixtures::dataItem(kType, kTotal),
         {"化验费", "西药费", "挂号费", "治疗费"},
         {40, 10, 20, 30}},
        {"in brackets, as memos write them",
         fixtures::dataItem(QStringLiteral("[") + kType + QStringLiteral("]"),
                            QStringLiteral("[") + kTotal + QStringLiteral("]")),
         {"化验费", "西药费", "挂号费", "治疗费"},
         {40, 10, 20, 30}},
        {"an expression",
         fixtures::dataItem(kType, QStringLiteral("<frxDBDataset1.\"Expr1001\"> * 2")),
         {"化验费", "西药费", "挂号费", "治疗费"},
         {80, 20, 40, 60}},
        {"sorted down",
         fixtures::dataItem(kType, kTotal, QStringLiteral("SortOrder=\"soDescending\"")),
         {"化验费", "治疗费", "挂号费", "西药费"},
         {40, 30, 20, 10}},
        {"sorted up",
         fixtures::dataItem(kType, kTotal, QStringLiteral("SortOrder=\"soAscending\"")),
         {"西药费", "挂号费", "治疗费", "化验费"},
         {10, 20, 30, 40}},
        {"the two largest and the others",
         fixtures::dataItem(kType, kTotal, QStringLiteral("TopN=\"2\" TopNCaption=\"其余\"")),
         {"化验费", "治疗费", "其余"},
         {40, 30, 30}},
        {"fixed values",
         fixtures::fixedItem(QStringLiteral("甲;乙;丙"), QStringLiteral("1;2.5;4")),
         {"甲", "乙", "丙"},
         {1, 2.5, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChartWindow w;
        // The same link for all three series.
        const QVector<PChart> charts = w.build(fixtures::chartPage(prop, {c.item, c.item, c.item}));
        EXPECT_TRUE(w.lines.isEmpty()) << w.lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(charts.size(), 1);
        ASSERT_EQ(charts[0].series.size(), 3);
        for (const PChartSeries &s : charts[0].series) {
            EXPECT_EQ(labels(s), c.labels);
            EXPECT_EQ(values(s), c.values);
        }
        EXPECT_EQ(charts[0].series[0].color, 0x0000FF);
        EXPECT_TRUE(w.restPrinted());
    }
}

TEST(Charts, DamagedChartsGiveOneLineAndTheRestPrints)
{
    const QList<ChartSeries> bar = {{QStringLiteral("TBarSeries"), {}, {}, false}};
    const QByteArray good = fixtures::chartStream(bar);
    // A single end() closes the property list of a TChart but not the component, so each next one
    // becomes its child, a million levels down. A reader that recursed once per level without a
    // limit would exhaust the stack; the expected outcome is the ordinary format error.
    auto deep = [] {
        mzsf::ComponentStreamWriter w;
        w.signature();
        for (int i = 0; i < 1000000; ++i)
            w.begin(QStringLiteral("TChart"), QString()).end();
        return w.bytes();
    };
    // The first four cases break the stream, the last three the data link. Losing three bytes at
    // the end gives a read error, while a wrong start gives a format error. For the missing
    // dataset, replace() turns the item's remaining mentions of frxDBDataset1 into Other. An empty
    // line means that only the number of lines is checked, not the wording.
    const struct {
        const char *name;
        QString propData;
        QString item;
        QString line;
        bool drawn; // the box is there, with its frame
    } cases[] = {
        {"not a component stream",
         fixtures::chartPropData(QByteArray("PK\x03\x04 a zip file")),
         {},
         QStringLiteral("Chart1: 无法读取的图表 (Invalid stream format)"),
         true},
        {"no digits", QStringLiteral("ZZ"), {}, QStringLiteral("Chart1: 无法读取的图表 (Invalid stream format)"), true},
        {"cut short",
         fixtures::chartPropData(good.first(good.size() - 3)),
         {},
         QStringLiteral("Chart1: 无法读取的图表 (Stream read error)"),
         true},
        {"nested a million deep",
         fixtures::chartPropData(deep()),
         {},
         QStringLiteral("Chart1: 无法读取的图表 (Invalid stream format)"),
         true},
        {"a missing field", fixtures::chartPropData(good),
         fixtures::dataItem(kType, QStringLiteral("frxDBDataset1.\"金额\"")),
         QStringLiteral("Chart1: 字段不存在: frxDBDataset1.\"金额\""), true},
        {"a missing dataset", fixtures::chartPropData(good),
         fixtures::dataItem(QStringLiteral("Other.\"A\""), QStringLiteral("Other.\"B\""))
             .replace(QStringLiteral("frxDBDataset1"), QStringLiteral("Other")),
         QStringLiteral("Chart1: 数据集不存在: Other"), true},
        {"an expression that does not compile",
         fixtures::chartPropData(good),
         fixtures::dataItem(kType, QStringLiteral("1 +* 2")),
         {},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChartWindow w;
        const QVector<PChart> charts = w.build(fixtures::chartPage(c.propData, {c.item}));
        ASSERT_EQ(w.lines.size(), 1) << w.lines.join(QLatin1Char('\n')).toStdString();
        if (!c.line.isEmpty()) {
            EXPECT_EQ(w.lines[0], c.line);
        }
        EXPECT_EQ(charts.size(), c.drawn ? 1 : 0);
        // Passes both for a chart without series and for one whose series have no points; what
        // must not appear is partly filled data.
        for (const PChart &chart : charts)
            for (const PChartSeries &s : chart.series)
                EXPECT_TRUE(s.points.isEmpty());
        EXPECT_TRUE(w.restPrinted());
    }
}

TEST(Charts, PreparedFilesKeepTheResolvedChart)
{
    const QList<ChartSeries> series = {
        {QStringLiteral("TBarSeries"), QStringLiteral("金额"), QStringLiteral("clRed"), true},
        {QStringLiteral("TPieSeries"), {}, {}, true}};
    ChartWindow w;
    fixtures::ChartLook look;
    look.view3D = true;
    const QString item = fixtures::dataItem(kType, kTotal);
    ASSERT_EQ(
        w.build(fixtures::chartPage(fixtures::chartPropData(fixtures::chartStream(series, look)), {item, item})).size(),
        1);
    const PreparedReport &made = w.report->preparedReport();
    PreparedReport back;
    back.fromXml(made.toXml());
    EXPECT_EQ(back, made);

    // A chart box whose text is not a chart makes the file invalid, like any other bad box.
    QByteArray xml = made.toXml();
    const qsizetype at = xml.indexOf("<chart ");
    ASSERT_GE(at, 0);
    // The search starts at the chart element, so an x attribute of an earlier box is not hit. x +
    // 4 steps over the space, the letter, the equals sign and the quote, which puts the words at
    // the start of the value.
    const qsizetype x = xml.indexOf(" x=\"", at);
    ASSERT_GT(x, at);
    xml.insert(x + 4, "not a chart");
    EXPECT_THROW(back.fromXml(xml), EReadError);
    // back still held the good report from above, so this checks that a failed read also discards
    // the earlier content.
    EXPECT_TRUE(back.isEmpty());
}

TEST(Charts, TheSampleChartReportDrawsTheTotalsAsBarsAndShares)
{
    ChartWindow w;
    ASSERT_TRUE(w.report->loadFromFile(QStringLiteral(MZSF_SOURCE_DIR "/examples/chart.fr3")));
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    w.report->prepareReport(true);
    EXPECT_TRUE(w.report->errors().isEmpty()) << w.report->errors().join(QLatin1Char('\n')).toStdString();
    QVector<PChart> charts;
    // An unreadable text becomes an empty chart instead of being dropped, which keeps the count
    // and lets the title check below name the index that failed.
    for (const PObject &o : w.report->preparedReport().page(0).objects)
        if (o.kind == PKind::Chart)
            charts.append(PChart::fromText(o.text).value_or(PChart()));
    ASSERT_EQ(charts.size(), 2);
    const QStringList types = {QStringLiteral("化验费"), QStringLiteral("西药费"), QStringLiteral("挂号费"),
                               QStringLiteral("治疗费")};
    const struct {
        ChartKind kind;
        QString title;
    } expected[] = {{ChartKind::Bar, QStringLiteral("各项目类型单项累计")},
                    {ChartKind::Pie, QStringLiteral("各项目类型所占比例")}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(charts[i].title, QStringList{expected[i].title});
        ASSERT_EQ(charts[i].series.size(), 1);
        EXPECT_EQ(charts[i].series[0].kind, expected[i].kind);
        EXPECT_EQ(labels(charts[i].series[0]), types);
        EXPECT_EQ(values(charts[i].series[0]), (QList<double>{40, 10, 20, 30}));
    }
    EXPECT_EQ(charts[1].series[0].marks, ChartMarks::LabelPercent);
    EXPECT_TRUE(charts[1].series[0].colorEachPoint);
}

TEST(Charts, DefinitionsWrittenBackKeepTheChart)
{
    const QList<ChartSeries> series = {{QStringLiteral("TPieSeries"), {}, {}, false}};
    ChartWindow w;
    const QString prop = fixtures::chartPropData(fixtures::chartStream(series));
    w.load(fixtures::definition(
        fixtures::chartPage(prop, {fixtures::dataItem(kType, kTotal, QStringLiteral("TopN=\"3\""))})));
    ChartWindow again;
    // The saved text goes into a separate window, so nothing left from the first load can satisfy
    // the checks.
    again.load(w.report->saveToText());
    auto *chart = qobject_cast<TfrxChartView *>(again.report->findObject(QStringLiteral("Chart1")));
    ASSERT_TRUE(chart);
    // The stream text must come back unchanged. The value field and TopN belong to the data item,
    // not to the stream, so they are checked separately.
    EXPECT_EQ(chart->propData(), prop);
    ASSERT_EQ(chart->seriesData()->count(), 1);
    EXPECT_EQ(chart->seriesItem(0)->ySource(), kTotal);
    EXPECT_EQ(chart->seriesItem(0)->topN(), 3);
    EXPECT_EQ(chart->design().series.size(), 1);
}

} // namespace
