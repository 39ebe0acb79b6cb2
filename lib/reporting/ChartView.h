#pragma once

// A chart: the chart component's own settings and series, kept in PropData as a binary
// component stream, and for each series a SeriesData item naming where its values come from.

#include "reporting/ChartData.h"
#include "reporting/ReportObjects.h"

namespace mzsf::reporting {

// Where a series takes its values: the rows of a dataset (XSource and YSource are
// expressions, as in a memo), or fixed values (XSource and YSource are lists separated by
// semicolons). SortOrder orders the points by value; TopN keeps that many of the largest
// and sums the others under TopNCaption.
class TfrxSeriesItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(DataType DataType READ dataType WRITE setDataType)
    Q_PROPERTY(QString DataSet READ dataSetName WRITE setDataSetName)
    Q_PROPERTY(QString DataSetName READ dataSetName WRITE setDataSetName)
    Q_PROPERTY(QString XSource READ xSource WRITE setXSource)
    Q_PROPERTY(QString YSource READ ySource WRITE setYSource)
    Q_PROPERTY(SortOrder SortOrder READ sortOrder WRITE setSortOrder)
    Q_PROPERTY(int TopN READ topN WRITE setTopN)
    Q_PROPERTY(QString TopNCaption READ topNCaption WRITE setTopNCaption)

public:
    enum DataType { dtDBData, dtBandData, dtFixedData };
    Q_ENUM(DataType)
    enum SortOrder { soNone, soAscending, soDescending };
    Q_ENUM(SortOrder)

    Q_INVOKABLE explicit TfrxSeriesItem(QObject *parent = nullptr) : QObject(parent) {}
    DataType dataType() const { return m_type; }
    void setDataType(DataType v) { m_type = v; }
    QString dataSetName() const { return m_dataSet; }
    void setDataSetName(const QString &v) { m_dataSet = v; }
    QString xSource() const { return m_x; }
    void setXSource(const QString &v) { m_x = v; }
    QString ySource() const { return m_y; }
    void setYSource(const QString &v) { m_y = v; }
    SortOrder sortOrder() const { return m_sort; }
    void setSortOrder(SortOrder v) { m_sort = v; }
    int topN() const { return m_topN; }
    void setTopN(int v) { m_topN = v; }
    QString topNCaption() const { return m_topNCaption; }
    void setTopNCaption(const QString &v) { m_topNCaption = v; }

private:
    DataType m_type = dtDBData;
    QString m_dataSet, m_x, m_y, m_topNCaption;
    SortOrder m_sort = soNone;
    int m_topN = 0;
};

class TfrxChartView : public TfrxView {
    Q_OBJECT
    Q_PROPERTY(QString PropData READ propData WRITE setPropData)

public:
    explicit TfrxChartView(TComponent *owner = nullptr);

    // As the definition stores it: hex digits.
    QString propData() const { return m_propData; }
    void setPropData(const QString &v);
    TCollection *seriesData() const { return m_seriesData; }
    const TfrxSeriesItem *seriesItem(int i) const
    {
        return i >= 0 && i < m_seriesData->count() ? static_cast<const TfrxSeriesItem *>(m_seriesData->item(i))
                                                   : nullptr;
    }

    // The chart as designed: its look and series without their values. Series of a kind not
    // drawn are left out and named in notDrawn() (class names, in the order of the series);
    // seriesPlace() gives each drawn series' place among all, which its SeriesData item has.
    const PChart &design() const { return m_design; }
    const QStringList &notDrawn() const { return m_notDrawn; }
    const QVector<int> &seriesPlace() const { return m_place; }
    // Why the stored chart could not be read; empty when it could.
    const QString &readError() const { return m_readError; }

    void loaded() override;

private:
    void readChart();

    QString m_propData;
    TCollection *m_seriesData;
    PChart m_design;
    QStringList m_notDrawn;
    QVector<int> m_place;
    QString m_readError;
};

} // namespace mzsf::reporting
