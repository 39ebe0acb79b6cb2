/*
 * Writes a resolved chart as compact JSON text, reads it back, and supplies fallback colours from
 * a fixed palette. toText and fromText share the same short keys, so a key changed in one must
 * change in the other. Reading gives defaults for many missing values but refuses the whole text
 * when a series kind, mark, font size or point value is unusable, so a caller gets either a
 * complete chart or nothing.
 */
#include "reporting/ChartData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace mzsf::reporting {

// Wraps at both ends, so any index gives a colour: with 15 entries, 15 gives the first again and
// -1 the last. The second addition of n is what brings a negative remainder back into range.
int PChart::paletteColor(int index)
{
    // Strong colours first, each far from the one before; 0x00BBGGRR.
    static const int palette[] = {0x0000FF, 0x00A000, 0x00C0FF, 0xC00000, 0xC000C0, 0x808000, 0x000080, 0x00FF80,
                                  0x800080, 0x0080FF, 0x808080, 0xFF8080, 0x008080, 0x80FF00, 0x404040};
    constexpr int n = int(sizeof palette / sizeof palette[0]);
    return palette[((index % n) + n) % n];
}

namespace {

QJsonObject fontJson(const PFont &f)
{
    return {{QStringLiteral("n"), f.name},
            {QStringLiteral("z"), f.size},
            {QStringLiteral("s"), f.style},
            {QStringLiteral("c"), f.color},
            {QStringLiteral("cs"), f.charset}};
}

// JSON has no infinity or NaN, and Qt writes either as null, which isDouble refuses here.
bool finite(const QJsonValue &v)
{
    return v.isDouble() && std::isfinite(v.toDouble());
}

} // namespace

// Kinds and marks are stored as their enum numbers, so reordering ChartKind or ChartMarks would
// change the meaning of texts already written.
QString PChart::toText() const
{
    QJsonArray seriesList;
    for (const PChartSeries &s : series) {
        QJsonArray points;
        for (const PChartPoint &p : s.points) {
            // A point is a pair, with a third element only when it has a colour of its own: label
            // A with value 5 is ["A",5], and in red ["A",5,255].
            QJsonArray point{p.label, p.value};
            if (p.color != kColorNone)
                point.append(p.color);
            points.append(point);
        }
        seriesList.append(QJsonObject{{QStringLiteral("k"), int(s.kind)},
                                      {QStringLiteral("n"), s.title},
                                      {QStringLiteral("c"), s.color},
                                      {QStringLiteral("e"), s.colorEachPoint},
                                      {QStringLiteral("m"), int(s.marks)},
                                      {QStringLiteral("p"), points}});
    }
    const QJsonObject o{{QStringLiteral("t"), QJsonArray::fromStringList(title)},
                        {QStringLiteral("tf"), fontJson(titleFont)},
                        {QStringLiteral("lg"), legend},
                        {QStringLiteral("3d"), view3D},
                        {QStringLiteral("dp"), depthPercent},
                        {QStringLiteral("bk"), back},
                        {QStringLiteral("ax"), axes},
                        {QStringLiteral("lt"), leftTitle},
                        {QStringLiteral("bt"), bottomTitle},
                        {QStringLiteral("s"), seriesList}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<PChart> PChart::fromText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    PChart c;
    for (const QJsonValue &t : o.value(QStringLiteral("t")).toArray())
        c.title.append(t.toString());
    const QJsonObject tf = o.value(QStringLiteral("tf")).toObject();
    c.titleFont.name = tf.value(QStringLiteral("n")).toString(c.titleFont.name);
    const double size = tf.value(QStringLiteral("z")).toDouble(c.titleFont.size);
    // A missing size keeps the default, but a size given as zero, negative or above 1000 refuses
    // the whole text.
    if (!std::isfinite(size) || size <= 0 || size > 1000)
        return std::nullopt;
    c.titleFont.size = size;
    // The mask drops style bits other than the four known ones.
    c.titleFont.style = tf.value(QStringLiteral("s")).toInt(0) & (fbBold | fbItalic | fbUnderline | fbStrikeOut);
    c.titleFont.color = tf.value(QStringLiteral("c")).toInt(0);
    c.titleFont.charset = tf.value(QStringLiteral("cs")).toInt(1);
    c.legend = o.value(QStringLiteral("lg")).toBool(true);
    c.view3D = o.value(QStringLiteral("3d")).toBool(true);
    // Out-of-range depths are brought to the nearest limit rather than refused, so 250 reads as
    // 100.
    c.depthPercent = std::clamp(o.value(QStringLiteral("dp")).toInt(15), 0, 100);
    c.back = o.value(QStringLiteral("bk")).toInt(kColorNone);
    c.axes = o.value(QStringLiteral("ax")).toBool(true);
    c.leftTitle = o.value(QStringLiteral("lt")).toString();
    c.bottomTitle = o.value(QStringLiteral("bt")).toString();
    int points = 0;
    for (const QJsonValue &sv : o.value(QStringLiteral("s")).toArray()) {
        const QJsonObject so = sv.toObject();
        PChartSeries s;
        // The default of -1 makes a series without a kind fail the check below, while one without
        // marks simply has none. The check takes Pie and LabelPercent as the last values of their
        // enums, so it must follow if either enum grows.
        const int kind = so.value(QStringLiteral("k")).toInt(-1);
        const int marks = so.value(QStringLiteral("m")).toInt(0);
        if (kind < 0 || kind > int(ChartKind::Pie) || marks < 0 || marks > int(ChartMarks::LabelPercent))
            return std::nullopt;
        s.kind = ChartKind(kind);
        s.marks = ChartMarks(marks);
        s.title = so.value(QStringLiteral("n")).toString();
        s.color = so.value(QStringLiteral("c")).toInt(kColorNone);
        s.colorEachPoint = so.value(QStringLiteral("e")).toBool(false);
        for (const QJsonValue &pv : so.value(QStringLiteral("p")).toArray()) {
            const QJsonArray pa = pv.toArray();
            // The count runs over all series together, and one point past kMaxPoints refuses the
            // chart. Whoever builds a chart has to trim it first, as renderChart does.
            if (pa.size() < 2 || !finite(pa[1]) || ++points > kMaxPoints)
                return std::nullopt;
            s.points.append({pa[0].toString(), pa[1].toDouble(), pa.size() > 2 ? pa[2].toInt(kColorNone) : kColorNone});
        }
        c.series.append(std::move(s));
    }
    return c;
}

} // namespace mzsf::reporting
