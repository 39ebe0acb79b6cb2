#pragma once

// A chart as it prints: its titles, legend, axes and series with their values resolved, so
// a prepared page keeps it without the definition or the data that made it.

#include "reporting/PreparedReport.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace mzsf::reporting {

enum class ChartKind : std::uint8_t { Bar, HorizBar, Line, Area, Point, Pie };

struct PChartPoint {
    QString label;
    double value = 0;
    int color = kColorNone; // none: the series' colour, or the palette's for each point
    bool operator==(const PChartPoint &o) const = default;
};

// How a series labels its points: with the value, its share of the series, the point's
// label, or label and value together.
enum class ChartMarks : std::uint8_t { None, Value, Percent, Label, LabelValue, LabelPercent };

struct PChartSeries {
    ChartKind kind = ChartKind::Bar;
    QString title;
    int color = kColorNone; // none: the palette's colour of the series' place
    bool colorEachPoint = false;
    ChartMarks marks = ChartMarks::None;
    QVector<PChartPoint> points;
    bool operator==(const PChartSeries &o) const = default;
};

struct PChart {
    QStringList title;
    PFont titleFont = defaultTitleFont();
    bool legend = true;
    bool view3D = true;
    int depthPercent = 15; // of the plot's size, for the oblique depth
    int back = kColorNone;
    bool axes = true;
    QString leftTitle, bottomTitle;
    QVector<PChartSeries> series;
    bool operator==(const PChart &o) const = default;

    static PFont defaultTitleFont()
    {
        PFont f;
        f.size = 10;
        return f;
    }
    // The colour series and points get that do not name one.
    static int paletteColor(int index);
    // The points a chart holds at most, all series together; more are not drawn.
    static constexpr int kMaxPoints = 10000;

    // The form prepared files keep it in; a text that is not one reads as nothing.
    QString toText() const;
    static std::optional<PChart> fromText(const QString &text);
};

} // namespace mzsf::reporting
