#pragma once

// Charts for fixtures: a chart component stream written with the test writer, wrapped as a
// chart view keeps it in PropData, and the view's element in a definition.

#include "component/ComponentStreamWriter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace fixtures {

struct ChartSeries {
    QString className; // TBarSeries, TPieSeries, ...
    QString title;
    QString color; // an identifier (clRed) or empty for the palette's
    bool marks = false;
};

struct ChartLook {
    QStringList title = {QStringLiteral("项目统计")};
    bool view3D = false;
    bool legend = true;
};

// The chart stream itself (TPF0 ...).
inline QByteArray chartStream(const QList<ChartSeries> &series, const ChartLook &look = {})
{
    mzsf::ComponentStreamWriter w;
    w.signature().begin(QStringLiteral("TChart"), QString());
    w.set(QStringLiteral("Left"), 0).set(QStringLiteral("Top"), 0).set(QStringLiteral("Width"), 400);
    if (!look.title.isEmpty())
        w.setLines(QStringLiteral("Title.Text.Strings"), look.title);
    w.setBool(QStringLiteral("Legend.Visible"), look.legend);
    w.setBool(QStringLiteral("View3D"), look.view3D);
    w.setIdent(QStringLiteral("BevelOuter"), QStringLiteral("bvNone"));
    w.end();
    int n = 0;
    for (const ChartSeries &s : series) {
        w.begin(s.className, QStringLiteral("Series%1").arg(++n));
        w.setBool(QStringLiteral("Marks.Visible"), s.marks);
        if (!s.color.isEmpty())
            w.setIdent(QStringLiteral("SeriesColor"), s.color);
        if (!s.title.isEmpty())
            w.set(QStringLiteral("Title"), s.title);
        w.name(QStringLiteral("XValues.Order")).ident(QStringLiteral("loAscending"));
        w.end().end();
    }
    w.end();
    return w.bytes();
}

// As the view's PropData holds it: the chart as a binary setting, in hex digits.
inline QString chartPropData(const QByteArray &stream)
{
    return QString::fromLatin1(mzsf::binaryProperty(QStringLiteral("Chart"), stream).toHex().toUpper());
}

// One SeriesData item: over the statistics dataset, or fixed values.
inline QString dataItem(const QString &x, const QString &y, const QString &more = {})
{
    return QStringLiteral("<item DataType=\"dtDBData\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" "
                          "XSource=\"%1\" YSource=\"%2\" %3/>")
        .arg(x.toHtmlEscaped(), y.toHtmlEscaped(), more);
}
inline QString fixedItem(const QString &labels, const QString &values)
{
    return QStringLiteral("<item DataType=\"dtFixedData\" XSource=\"%1\" YSource=\"%2\"/>").arg(labels, values);
}

// A chart view in a report title band with a memo after it, so a test sees the rest print.
inline QString chartPage(const QString &propData, const QStringList &items, double width = 400, double height = 300)
{
    return QStringLiteral(
               "<TfrxReportTitle Name=\"Title1\" Height=\"%3\" Top=\"0\" Width=\"718\">"
               "<TfrxChartView Name=\"Chart1\" Left=\"0\" Top=\"0\" Width=\"%1\" Height=\"%2\" "
               "Frame.Typ=\"15\" PropData=\"%4\"><SeriesData>%5</SeriesData></TfrxChartView>"
               "<TfrxMemoView Name=\"After\" Left=\"0\" Top=\"%2\" Width=\"200\" Height=\"20\" Text=\"其余照印\"/>"
               "</TfrxReportTitle>")
        .arg(width)
        .arg(height)
        .arg(height + 40)
        .arg(propData, items.join(QString()));
}

} // namespace fixtures
