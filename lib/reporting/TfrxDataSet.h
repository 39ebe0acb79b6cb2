#pragma once

// The datasets a report reads: an abstract walkable row source under an alias (UserName),
// the component over a data-access dataset, and an in-memory one for tests and tools.

#include "component/Persistent.h"
#include "component/TComponent.h"
#include "core/Variant.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

namespace mzsf {
class TDataSet;
}

namespace mzsf::reporting {

class TfrxDataSet : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString UserName READ userName WRITE setUserName)
    Q_PROPERTY(RangeBegin RangeBegin READ rangeBegin WRITE setRangeBegin)
    Q_PROPERTY(RangeEnd RangeEnd READ rangeEnd WRITE setRangeEnd)
    Q_PROPERTY(int RangeEndCount READ rangeEndCount WRITE setRangeEndCount)

public:
    enum RangeBegin { rbFirst, rbCurrent };
    Q_ENUM(RangeBegin)
    enum RangeEnd { reLast, reCurrent, reCount };
    Q_ENUM(RangeEnd)

    explicit TfrxDataSet(TComponent *owner = nullptr);
    ~TfrxDataSet() override;

    // The alias reports name this dataset by; the component name when empty.
    QString userName() const { return m_userName.isEmpty() ? name() : m_userName; }
    void setUserName(const QString &v) { m_userName = v; }
    RangeBegin rangeBegin() const { return m_rangeBegin; }
    void setRangeBegin(RangeBegin v) { m_rangeBegin = v; }
    RangeEnd rangeEnd() const { return m_rangeEnd; }
    void setRangeEnd(RangeEnd v) { m_rangeEnd = v; }
    int rangeEndCount() const { return m_rangeEndCount; }
    void setRangeEndCount(int v) { m_rangeEndCount = v; }

    // One building run: initialize() before first use (opens the source if need be),
    // first()/next()/eof() walk it within the range, finalize() at the end of the run.
    virtual void initialize() {}
    virtual void finalize() {}
    void first();
    void next();
    bool eof() const;
    // Rows walked since first() (0-based index of the current row).
    int recNo() const { return m_recNo; }
    // A row of the walk to come back to, so the builder can read ahead (to measure a group
    // it keeps together). mark() is false when the source cannot go back or is past the end.
    struct Mark {
        int recNo = 0;
        int position = -1;
    };
    bool mark(Mark &m) const;
    void restore(const Mark &m);

    virtual QStringList fieldNames() const = 0;
    // Index of a field by name (letter case ignored), or -1.
    virtual int fieldIndex(const QString &name) const;
    bool isFieldExists(const QString &name) const { return fieldIndex(name) >= 0; }
    // Value and display text of the current row.
    virtual Variant value(int field) const = 0;
    virtual QString displayText(int field) const;
    // Whether a field holds numbers (a Null of it reads as 0 when nulls are converted).
    virtual bool isNumericField(int field) const { return false; }
    Variant value(const QString &field) const;
    // Rows of the source (0 when it is closed).
    virtual int recordCount() const { return 0; }

    // Every dataset component alive, for resolving aliases outside a window.
    static const QList<TfrxDataSet *> &all();

protected:
    // The source's own cursor.
    virtual void sourceFirst() = 0;
    virtual void sourceNext() = 0;
    virtual bool sourceEof() const = 0;
    // Where the source's cursor is, -1 when it cannot be put back there; and putting it back.
    virtual int sourcePosition() const { return -1; }
    virtual void sourceSeek(int) {}

private:
    QString m_userName;
    RangeBegin m_rangeBegin = rbFirst;
    RangeEnd m_rangeEnd = reLast;
    int m_rangeEndCount = 0;
    int m_recNo = 0;
    bool m_started = false;
};

// Rows held in memory: for tests, tools and benchmarks.
class TfrxMemoryDataSet : public TfrxDataSet {
    Q_OBJECT
public:
    explicit TfrxMemoryDataSet(TComponent *owner = nullptr) : TfrxDataSet(owner) {}

    void setFields(const QStringList &names) { m_fields = names; }
    void addRow(QVector<Variant> row) { m_rows.append(std::move(row)); }
    void clearRows()
    {
        m_rows.clear();
        m_pos = 0;
        m_eof = true;
    }
    int rowCount() const { return int(m_rows.size()); }
    // The current row, as a grid following this dataset would show it.
    int position() const { return m_pos; }
    void setPosition(int row) { m_pos = row; }
    bool isOpen() const { return m_open; }
    void setOpen(bool open) { m_open = open; }
    // Opening fails with this message when set (a query that cannot run).
    void setOpenError(const QString &message) { m_openError = message; }
    int openCount() const { return m_openCount; }

    void initialize() override;
    QStringList fieldNames() const override { return m_fields; }
    Variant value(int field) const override;
    bool isNumericField(int field) const override;
    int recordCount() const override { return m_open ? int(m_rows.size()) : 0; }

protected:
    // As a data-access cursor: past the last row it stays on the last row.
    void sourceFirst() override
    {
        m_pos = 0;
        m_eof = m_rows.isEmpty();
    }
    void sourceNext() override
    {
        if (m_pos + 1 < m_rows.size())
            ++m_pos;
        else
            m_eof = true;
    }
    bool sourceEof() const override { return !m_open || m_eof; }
    int sourcePosition() const override { return m_open ? m_pos : -1; }
    void sourceSeek(int pos) override
    {
        m_pos = pos;
        m_eof = pos < 0 || pos >= m_rows.size();
    }

private:
    QStringList m_fields;
    QVector<QVector<Variant>> m_rows;
    int m_pos = 0;
    bool m_eof = true;
    bool m_open = true;
    QString m_openError;
    int m_openCount = 0;
};

// A data-access dataset (a query) under an alias. The cursor it walks is the dataset's own,
// so a grid on the same dataset follows the walk.
class TfrxDBDataset : public TfrxDataSet {
    Q_OBJECT
    Q_PROPERTY(mzsf::TComponent *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool OpenDataSource READ openDataSource WRITE setOpenDataSource)
    Q_PROPERTY(bool CloseDataSource READ closeDataSource WRITE setCloseDataSource)
    Q_PROPERTY(mzsf::TStrings *FieldAliases READ fieldAliases)
    Q_PROPERTY(bool BCDToCurrency READ bcdToCurrency WRITE setBcdToCurrency)

public:
    explicit TfrxDBDataset(TComponent *owner = nullptr);
    ~TfrxDBDataset() override;

    TComponent *dataSet() const { return m_dataSet; }
    void setDataSet(TComponent *v);
    bool openDataSource() const { return m_open; }
    void setOpenDataSource(bool v) { m_open = v; }
    bool closeDataSource() const { return m_close; }
    void setCloseDataSource(bool v) { m_close = v; }
    TStrings *fieldAliases() const { return m_aliases; }
    bool bcdToCurrency() const { return m_bcd; }
    void setBcdToCurrency(bool v) { m_bcd = v; }

    void initialize() override;
    void finalize() override;
    QStringList fieldNames() const override;
    int fieldIndex(const QString &name) const override;
    Variant value(int field) const override;
    QString displayText(int field) const override;
    bool isNumericField(int field) const override;
    int recordCount() const override;
    void notification(TComponent *component) override;

protected:
    void sourceFirst() override;
    void sourceNext() override;
    bool sourceEof() const override;
    int sourcePosition() const override;
    void sourceSeek(int pos) override;

private:
    TComponent *m_dataSet = nullptr;
    // m_dataSet as a dataset, found when it is set: every field read of every row goes
    // through it.
    TDataSet *m_source = nullptr;
    bool m_open = true, m_close = false, m_bcd = false;
    bool m_controlsDisabled = false;
    TStrings *m_aliases;
    QStringList m_names;     // report names of the fields, fixed at initialize()
    QVector<int> m_fieldMap; // report field -> source field index
};

} // namespace mzsf::reporting
