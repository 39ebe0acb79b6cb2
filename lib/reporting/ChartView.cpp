/*
 * Reads the chart component stored as hex in a view's property data and turns it into a PChart
 * design without points. Setting the property reads the chart at once, but problems are only
 * remembered, because loaded is where they go to the report. The design's series and m_place run
 * side by side: each entry of m_place gives the position of that series among all series in the
 * stream, which the renderer uses to find its data item. Small helpers read single properties and
 * fall back to a default when one is missing or of another kind.
 */
#include "reporting/ChartView.h"

#include "component/ClassRegistry.h"
#include "component/ComponentStream.h"
#include "core/Exceptions.h"
#include "reporting/TfrxReport.h"

#include <cmath>

namespace mzsf::reporting {

namespace {

// The chart component's "default colour": the palette's.
constexpr int kChartDefaultColor = 536870912; // 0x20000000

// Booleans arrive as identifiers. A property of any other kind gives the default, while an
// identifier other than True counts as false.
bool flag(const StreamComponent &c, QStringView name, bool otherwise)
{
    const PropertyValue *v = c.property(name);
    if (!v || v->kind != PropertyValue::Kind::Ident)
        return otherwise;
    return v->text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

std::optional<qint64> integer(const StreamComponent &c, QStringView name)
{
    const PropertyValue *v = c.property(name);
    if (!v || v->kind != PropertyValue::Kind::Integer)
        return std::nullopt;
    return v->integer;
}

// Accepts a number or a colour name. The component's default colour becomes kColorNone, so that
// the palette decides, and an unknown name gives the caller's fallback.
int colorOf(const StreamComponent &c, QStringView name, int otherwise)
{
    const PropertyValue *v = c.property(name);
    if (!v)
        return otherwise;
    int value = otherwise;
    if (v->kind == PropertyValue::Kind::Integer)
        value = int(v->integer);
    else if (v->kind == PropertyValue::Kind::Ident && !identToInt(v->text, value))
        return otherwise;
    return value == kChartDefaultColor ? kColorNone : value;
}

QString text(const StreamComponent &c, QStringView name)
{
    const PropertyValue *v = c.property(name);
    return v && v->kind == PropertyValue::Kind::String ? v->text : QString();
}

// Takes both forms of a text property: a single string, split at its line breaks, or a list, of
// which only the strings are kept.
QStringList lines(const StreamComponent &c, QStringView name)
{
    const PropertyValue *v = c.property(name);
    QStringList out;
    if (!v)
        return out;
    if (v->kind == PropertyValue::Kind::String)
        return v->text.split(QLatin1Char('\n'));
    if (v->kind == PropertyValue::Kind::List)
        for (const PropertyValue &e : v->list)
            if (e.kind == PropertyValue::Kind::String)
                out.append(e.text);
    return out;
}

// Several classes can share a kind, as both line classes do. No value means the class cannot be
// drawn, and readChart notes its name.
std::optional<ChartKind> seriesKind(const QString &className)
{
    static const struct {
        const char *name;
        ChartKind kind;
    } kinds[] = {
        {"TBarSeries", ChartKind::Bar},   {"THorizBarSeries", ChartKind::HorizBar},
        {"TLineSeries", ChartKind::Line}, {"TFastLineSeries", ChartKind::Line},
        {"TAreaSeries", ChartKind::Area}, {"TPointSeries", ChartKind::Point},
        {"TPieSeries", ChartKind::Pie},
    };
    for (const auto &k : kinds)
        if (className.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.kind;
    return std::nullopt;
}

// Marks show only when the stream says so. A pie without a style gets label and percentage; other
// kinds without one, and styles not listed here, get the value.
ChartMarks marksOf(const StreamComponent &s, ChartKind kind)
{
    if (!flag(s, u"Marks.Visible", false))
        return ChartMarks::None;
    const PropertyValue *style = s.property(u"Marks.Style");
    const QString name = style && style->kind == PropertyValue::Kind::Ident ? style->text.toLower() : QString();
    if (name == QLatin1String("smspercent"))
        return ChartMarks::Percent;
    if (name == QLatin1String("smslabel"))
        return ChartMarks::Label;
    if (name == QLatin1String("smslabelvalue"))
        return ChartMarks::LabelValue;
    if (name == QLatin1String("smslabelpercent"))
        return ChartMarks::LabelPercent;
    if (name.isEmpty() && kind == ChartKind::Pie)
        return ChartMarks::LabelPercent;
    return ChartMarks::Value;
}

PFont titleFont(const StreamComponent &c)
{
    PFont f = PChart::defaultTitleFont();
    if (const QString name = text(c, u"Title.Font.Name"); !name.isEmpty())
        f.name = name;
    // The height is in pixels at 96 to the inch and may be negative, so -16 gives 16 * 72 / 96 =
    // 12 points. The limit of 1000 gives at most 750 points, within what PChart::fromText accepts;
    // zero or larger heights keep the default size.
    if (const auto h = integer(c, u"Title.Font.Height"); h && *h != 0 && std::abs(*h) <= 1000)
        f.size = std::abs(double(*h)) * 72.0 / 96.0;
    f.color = colorOf(c, u"Title.Font.Color", 0);
    // A title has no palette colour to fall back on, so an unset colour becomes black.
    if (f.color == kColorNone)
        f.color = 0;
    if (const PropertyValue *style = c.property(u"Title.Font.Style"); style && style->kind == PropertyValue::Kind::Set)
        for (const QString &n : style->names) {
            if (n.compare(QLatin1String("fsBold"), Qt::CaseInsensitive) == 0)
                f.style |= fbBold;
            else if (n.compare(QLatin1String("fsItalic"), Qt::CaseInsensitive) == 0)
                f.style |= fbItalic;
            else if (n.compare(QLatin1String("fsUnderline"), Qt::CaseInsensitive) == 0)
                f.style |= fbUnderline;
        }
    return f;
}

// The chart stream inside the view's own property data (a name, then the stream as binary
// data), or the stream itself where a writer stored it bare.
QByteArray chartStream(const QByteArray &data)
{
    if (data.startsWith("TPF0"))
        return data;
    // Picks the first binary property that starts with the component signature, whatever its name;
    // if none does, the data is refused.
    for (const auto &[name, v] : readPropertyStream(data))
        if (v.kind == PropertyValue::Kind::Binary && v.binary.startsWith("TPF0"))
            return v.binary;
    throw EReadError(QStringLiteral("Invalid stream format"));
}

} // namespace

TfrxChartView::TfrxChartView(TComponent *owner)
    : TfrxView(owner), m_seriesData(new TCollection(&TfrxSeriesItem::staticMetaObject, this))
{
}

void TfrxChartView::setPropData(const QString &v)
{
    // Stored before reading, as readChart works from m_propData and not from an argument.
    m_propData = v;
    readChart();
}

// Rebuilds everything derived from the property data. The four results are cleared first, so an
// empty property leaves an empty chart with no errors and nothing from an earlier value.
void TfrxChartView::readChart()
{
    m_design = PChart();
    m_notDrawn.clear();
    m_place.clear();
    m_readError.clear();
    const QString hex = m_propData.trimmed();
    if (hex.isEmpty())
        return;
    try {
        // fromHex skips characters that are not hex digits, so line breaks within the text do not
        // matter.
        const StreamComponent chart = readComponentStream(chartStream(QByteArray::fromHex(hex.toLatin1())));
        PChart &d = m_design;
        if (flag(chart, u"Title.Visible", true))
            d.title = lines(chart, u"Title.Text.Strings");
        // The title can be stored under either name; the second is tried when the first gives
        // nothing, which includes a hidden title.
        if (d.title.isEmpty())
            d.title = lines(chart, u"Title.Text");
        d.titleFont = titleFont(chart);
        d.legend = flag(chart, u"Legend.Visible", true);
        d.view3D = flag(chart, u"View3D", true);
        if (const auto p = integer(chart, u"Chart3DPercent"))
            d.depthPercent = int(std::clamp<qint64>(*p, 0, 100));
        // BackColor wins; Color is used when BackColor is absent or its name is unknown.
        d.back = colorOf(chart, u"BackColor", colorOf(chart, u"Color", kColorNone));
        d.axes = flag(chart, u"AxisVisible", true);
        d.leftTitle = text(chart, u"LeftAxis.Title.Caption");
        d.bottomTitle = text(chart, u"BottomAxis.Title.Caption");
        int place = 0;
        for (const StreamComponent &s : chart.children) {
            if (!s.className.endsWith(QLatin1String("Series"), Qt::CaseInsensitive))
                continue; // tools and other helpers of the chart
            // The place is counted before the series is judged, so series that are left out still
            // use up a number. With a bar, an unknown and a line series, the design holds two
            // series and m_place holds 0 and 2.
            const int at = place++;
            const std::optional<ChartKind> kind = seriesKind(s.className);
            if (!kind) {
                m_notDrawn.append(s.className);
                continue;
            }
            // An inactive series is left out without a report line, unlike one of an unknown
            // class.
            if (!flag(s, u"Active", true))
                continue;
            PChartSeries series;
            series.kind = *kind;
            series.title = text(s, u"Title");
            if (series.title.isEmpty())
                series.title = s.name;
            series.color = colorOf(s, u"SeriesColor", kColorNone);
            // Pie slices differ in colour unless the stream says otherwise, as a single colour
            // would make them run together.
            series.colorEachPoint = flag(s, u"ColorEachPoint", *kind == ChartKind::Pie);
            series.marks = marksOf(s, *kind);
            // Both lists must grow together, since renderChart reads them with the same index.
            d.series.append(series);
            m_place.append(at);
        }
    } catch (const Exception &e) {
        // A failure part way would leave half a chart, so all results are dropped and only the
        // message is kept for loaded.
        m_design = PChart();
        m_notDrawn.clear();
        m_place.clear();
        m_readError = e.message();
    }
}

// Adds the remembered problems to the report, one line for a failed read or one for each series
// that cannot be drawn. Without a report there is nowhere to put them, and they stay in the view.
void TfrxChartView::loaded()
{
    TfrxView::loaded();
    TfrxReport *r = report();
    if (!r)
        return;
    const QString who = name().isEmpty() ? className() : name();
    if (!m_readError.isEmpty())
        r->addError(QStringLiteral("%1: 无法读取的图表 (%2)").arg(who, m_readError));
    for (const QString &kind : m_notDrawn)
        r->addError(QStringLiteral("%1: 不能画的图表类别 %2").arg(who, kind));
}

} // namespace mzsf::reporting
