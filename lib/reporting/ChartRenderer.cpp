/*
 * Fills a chart's design with points and turns it into one printable object. renderChart copies
 * the design, gets each series' points from chartPoints, then sorts them, folds small ones
 * together and trims them to the limit that PChart::fromText accepts. chartPoints takes fixed
 * lists as they stand or walks a dataset row by row, putting the dataset back to its marked row
 * afterwards when a mark could be taken. Errors in a source are added to the report and leave that
 * series without points, while the rest of the chart goes on.
 */
#include "reporting/ChartView.h"
#include "reporting/PageBuilder_p.h"

#include "core/Exceptions.h"
#include "reporting/ViewStyle.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace mzsf::reporting {

namespace {

// A source naming one field, `Alias."Field"` with or without brackets: read straight from the
// dataset, so that a field it does not have is named in the line.
bool fieldSource(const QString &source, QString &alias, QString &field)
{
    // [Sales."Total"] gives Sales and Total. <Sales."Total"> * 2 does not match because of what
    // follows the field, so it is left to be compiled as an expression. The outputs are untouched
    // when nothing matches.
    static const QRegularExpression re(
        QStringLiteral(R"re(^\s*\[?\s*<?\s*([^."\[\]<>]+?)\s*\.\s*"([^"]*)"\s*>?\s*\]?\s*$)re"));
    const QRegularExpressionMatch m = re.match(source);
    if (!m.hasMatch())
        return false;
    alias = m.captured(1);
    field = m.captured(2);
    return true;
}

// Text that is not a finite number counts as 0, so a bad entry in a fixed list keeps its place
// among the points.
double number(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

} // namespace

// Returns the series' points in source order, before any sorting. An empty result stands both for
// no data and for an error, which by then has its line in the report.
QVector<PChartPoint> Engine::State::chartPoints(TfrxChartView *chart, const TfrxSeriesItem &item)
{
    QVector<PChartPoint> points;
    const QString who = chart->name().isEmpty() ? chart->className() : chart->name();
    if (item.dataType() == TfrxSeriesItem::dtFixedData) {
        const QStringList labels = item.xSource().split(QLatin1Char(';'));
        const QStringList values = item.ySource().split(QLatin1Char(';'));
        // The longer list sets the count: labels A;B;C with values 1;2 give a third point C with
        // value 0.
        const qsizetype n = std::min<qsizetype>(std::max(labels.size(), values.size()), PChart::kMaxPoints);
        for (qsizetype i = 0; i < n; ++i)
            points.append(
                {i < labels.size() ? labels[i].trimmed() : QString(), i < values.size() ? number(values[i]) : 0});
        // Splitting an empty text gives one empty part, not none, so without this a series with no
        // values would show points of 0.
        if (values.size() == 1 && values[0].trimmed().isEmpty())
            points.clear();
        return points;
    }
    QString alias = item.dataSetName();
    QString xField, yField, xAlias, yAlias;
    const bool xIsField = fieldSource(item.xSource(), xAlias, xField);
    const bool yIsField = fieldSource(item.ySource(), yAlias, yField);
    // The item's own dataset comes first, then the one named by the values, then the one named by
    // the labels.
    if (alias.isEmpty())
        alias = yIsField ? yAlias : xAlias;
    TfrxDataSet *ds = report.findDataSetByAlias(alias);
    if (!ds) {
        report.addError(QStringLiteral("%1: 数据集不存在: %2").arg(who, alias));
        return points;
    }
    ensureInit(ds);
    // A source is a field of the dataset, or an expression read at each row.
    struct Source {
        int field = -1;
        Expression expr;
        bool empty = false;
    };
    // Sorts a source into one of three cases: empty, a field read by index, or a compiled
    // expression. False means an error that ends the series.
    auto source = [&](const QString &text, bool isField, const QString &srcAlias, const QString &field,
                      Source &into) -> bool {
        if (text.trimmed().isEmpty()) {
            into.empty = true;
            return true;
        }
        // A field of some other dataset is not read by index, since its index would mean nothing
        // in ds; it goes on as an expression.
        if (isField && report.findDataSetByAlias(srcAlias) == ds) {
            into.field = ds->fieldIndex(field);
            if (into.field < 0) {
                report.addError(QStringLiteral("%1: 字段不存在: %2.\"%3\"").arg(who, ds->userName(), field));
                return false;
            }
            return true;
        }
        QString expr = text.trimmed();
        if (expr.startsWith(QLatin1Char('[')) && expr.endsWith(QLatin1Char(']')))
            expr = expr.mid(1, expr.size() - 2);
        try {
            compiling = nullptr;
            into.expr = compileExpr(expr, chart);
        } catch (const StopRun &) {
            return false; // its line is there; the chart goes on without the series
        }
        return true;
    };
    Source x, y;
    if (!source(item.xSource(), xIsField, xAlias, xField, x) || !source(item.ySource(), yIsField, yAlias, yField, y))
        return points;
    // The walk below moves the dataset's current row, which a band printing from the same dataset
    // may still depend on.
    TfrxDataSet::Mark at;
    const bool marked = ds->mark(at);
    try {
        for (ds->first(); !ds->eof() && points.size() < PChart::kMaxPoints; ds->next()) {
            PChartPoint p;
            if (x.field >= 0)
                p.label = ds->displayText(x.field);
            else if (!x.empty)
                p.label = x.expr.evaluate().toString();
            const Value v = y.field >= 0 ? Value::fromVariant(ds->value(y.field))
                            : y.empty    ? Value()
                                         : y.expr.evaluate();
            // Null and non-finite values become 0; PChart::fromText would otherwise refuse the
            // whole chart over one such value.
            p.value = v.isNull() ? 0 : v.toDouble();
            if (!std::isfinite(p.value))
                p.value = 0;
            points.append(p);
        }
    } catch (const EAbort &) {
        // An abort has to stop the run, so it passes through instead of becoming an error line of
        // this chart.
        throw;
    } catch (const Exception &e) {
        report.addError(QStringLiteral("%1: %2").arg(who, e.message()));
        // A failure part way drops the rows already read, so a series is not shown with only some
        // of its data.
        points.clear();
    }
    if (marked)
        ds->restore(at);
    return points;
}

void Engine::State::renderChart(TfrxChartView *chart, const PObject &box, QVector<PObject> &objs)
{
    // A copy, so the points of this printing do not stay in the view's design.
    PChart c = chart->design();
    int total = 0;
    for (qsizetype i = 0; i < c.series.size(); ++i) {
        PChartSeries &s = c.series[i];
        // The drawn series can be fewer than the items, so seriesPlace tells which item belongs to
        // series i. A series without an item stays in the chart with no points.
        const TfrxSeriesItem *item = chart->seriesItem(chart->seriesPlace()[i]);
        if (!item)
            continue;
        s.points = chartPoints(chart, *item);
        if (item->sortOrder() != TfrxSeriesItem::soNone) {
            const bool up = item->sortOrder() == TfrxSeriesItem::soAscending;
            std::stable_sort(s.points.begin(), s.points.end(), [up](const PChartPoint &a, const PChartPoint &b) {
                return up ? a.value < b.value : a.value > b.value;
            });
        }
        // With topN 2, the values 5, 9, 1, 7 become 9, 7 and a last point of 6. That sum comes
        // after the sorting and stays at the end, whatever its size.
        if (item->topN() > 0 && s.points.size() > item->topN()) {
            // The largest ones in their order, then the others together.
            QVector<qsizetype> order(s.points.size());
            for (qsizetype k = 0; k < order.size(); ++k)
                order[k] = k;
            // Sorts indexes rather than points, so the kept ones can be picked out in their
            // present order.
            std::stable_sort(order.begin(), order.end(),
                             [&](qsizetype a, qsizetype b) { return s.points[a].value > s.points[b].value; });
            QVector<bool> largest(s.points.size(), false);
            for (int k = 0; k < item->topN(); ++k)
                largest[order[k]] = true;
            QVector<PChartPoint> kept;
            double rest = 0;
            for (qsizetype k = 0; k < s.points.size(); ++k) {
                if (largest[k])
                    kept.append(s.points[k]);
                else
                    rest += s.points[k].value;
            }
            kept.append({item->topNCaption().isEmpty() ? QStringLiteral("其他") : item->topNCaption(),
                         std::isfinite(rest) ? rest : 0});
            s.points = kept;
        }
        total += int(s.points.size());
        // Cuts the excess from the end of the series that passes the limit: 9000 points followed
        // by 2000 leave 1000 of the second. Later series then end up empty.
        if (total > PChart::kMaxPoints) {
            s.points.resize(std::max<qsizetype>(0, s.points.size() - (total - PChart::kMaxPoints)));
            total = PChart::kMaxPoints;
        }
    }
    // Takes its place and size from box and carries the whole chart as text, so the page needs
    // neither the view nor its data. Frame and fill travel in the style.
    PObject o = box;
    o.kind = PKind::Chart;
    o.text = c.toText();
    PStyle s;
    s.frame = frameOf(chart->frame());
    fillOf(chart, s);
    o.style = out.styleIndex(s);
    objs.append(std::move(o));
}

} // namespace mzsf::reporting
