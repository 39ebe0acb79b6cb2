/*
 * Walks a source of report rows within a configured range, and gives access to fields by name or
 * index. The base class keeps the row count and the range limits, and leaves the cursor to the
 * source* hooks that subclasses supply over memory rows or a live dataset. A run calls
 * initialize(), then first(), then next() until eof(), then finalize(). For the live dataset,
 * initialize() also fixes the field map that later reads by index depend on.
 */
#include "reporting/TfrxDataSet.h"

#include "core/Exceptions.h"

#include "db/TDataSet.h"
#include "db/TField.h"

namespace mzsf::reporting {

namespace {
QList<TfrxDataSet *> &registry()
{
    // Built on the first call, so a dataset constructed during static initialization still finds a
    // usable list.
    static QList<TfrxDataSet *> list;
    return list;
}
} // namespace

TfrxDataSet::TfrxDataSet(TComponent *owner) : TComponent(owner)
{
    registry().append(this);
}

TfrxDataSet::~TfrxDataSet()
{
    registry().removeAll(this);
}

const QList<TfrxDataSet *> &TfrxDataSet::all()
{
    return registry();
}

void TfrxDataSet::first()
{
    if (m_rangeBegin == rbFirst || !m_started)
        sourceFirst();
    m_started = true;
    // Restarts even when the cursor was not moved, so the range end counts rows from this call,
    // not from the top of the source.
    m_recNo = 0;
}

void TfrxDataSet::next()
{
    sourceNext();
    ++m_recNo;
}

bool TfrxDataSet::eof() const
{
    // With a count of 3, rows 0, 1 and 2 are walked and the walk ends at 3; a count of 0 gives no
    // rows. A shorter source still ends it earlier, below.
    if (m_rangeEnd == reCount && m_recNo >= m_rangeEndCount)
        return true;
    if (m_rangeEnd == reCurrent && m_recNo >= 1)
        return true;
    return sourceEof();
}

bool TfrxDataSet::mark(Mark &m) const
{
    if (eof())
        return false;
    m.recNo = m_recNo;
    m.position = sourcePosition();
    // `m` is already filled in when this returns false, so callers must go by the result.
    return m.position >= 0;
}

void TfrxDataSet::restore(const Mark &m)
{
    // Seeking moves only the source's cursor. The count has to go back with it, or rows read ahead
    // would use up a reCount range.
    sourceSeek(m.position);
    m_recNo = m.recNo;
}

int TfrxDataSet::fieldIndex(const QString &name) const
{
    const QStringList names = fieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TfrxDataSet::displayText(int field) const
{
    return value(field).toString();
}

Variant TfrxDataSet::value(const QString &field) const
{
    const int i = fieldIndex(field);
    return i >= 0 ? value(i) : Variant();
}

void TfrxMemoryDataSet::initialize()
{
    // An open dataset skips both the error and the counter, so they take effect only after
    // setOpen(false).
    if (!m_open) {
        if (!m_openError.isEmpty())
            throw Exception(m_openError);
        m_open = true;
        ++m_openCount;
    }
}

Variant TfrxMemoryDataSet::value(int field) const
{
    if (!m_open || m_pos < 0 || m_pos >= m_rows.size() || field < 0 || field >= m_rows[m_pos].size())
        return {};
    return m_rows[m_pos][field];
}

bool TfrxMemoryDataSet::isNumericField(int field) const
{
    // The first non-null value in the column decides; a column of nulls is not numeric.
    for (const auto &row : m_rows)
        if (field >= 0 && field < row.size() && !row[field].isNull())
            return row[field].isNumeric();
    return false;
}

TfrxDBDataset::TfrxDBDataset(TComponent *owner) : TfrxDataSet(owner), m_aliases(new TStrings(this)) {}

TfrxDBDataset::~TfrxDBDataset() = default;

void TfrxDBDataset::setDataSet(TComponent *v)
{
    if (m_dataSet)
        m_dataSet->removeFreeNotification(this);
    m_dataSet = v;
    // Null when the component is not a dataset; initialize() then throws although m_dataSet is
    // set.
    m_source = qobject_cast<TDataSet *>(v);
    if (m_dataSet)
        m_dataSet->freeNotification(this);
}

void TfrxDBDataset::notification(TComponent *component)
{
    // Both pointers name the same object, so they are cleared together; reads then return empty
    // values.
    if (component == m_dataSet) {
        m_dataSet = nullptr;
        m_source = nullptr;
    }
}

void TfrxDBDataset::initialize()
{
    TDataSet *ds = m_source;
    if (!ds)
        throw Exception(QStringLiteral("数据集 %1 未连接至数据库").arg(name()));
    if (!ds->active() && m_open)
        ds->open();
    // The grid is told once, at the end of the walk, not on every row.
    if (!m_controlsDisabled) {
        ds->disableControls();
        // Makes a repeated initialize() disable the controls once, to match the single enable in
        // finalize().
        m_controlsDisabled = true;
    }
    m_names.clear();
    m_fieldMap.clear();
    // With field aliases only the listed fields are seen, under their aliases.
    const QStringList &aliases = m_aliases->strings();
    if (aliases.isEmpty()) {
        for (int i = 0; i < ds->fieldCount(); ++i) {
            m_names.append(ds->field(i)->fieldName());
            m_fieldMap.append(i);
        }
    } else {
        for (const QString &line : aliases) {
            // "Amt=TOTAL" shows field TOTAL as Amt; "TOTAL" alone is both alias and field.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString alias = eq > 0 ? line.left(eq).trimmed() : line.trimmed();
            const QString field = eq > 0 ? line.mid(eq + 1).trimmed() : alias;
            // A line that matches no field is dropped from both lists, which keeps their indexes
            // in step.
            for (int i = 0; i < ds->fieldCount(); ++i)
                if (ds->field(i)->fieldName().compare(field, Qt::CaseInsensitive) == 0) {
                    m_names.append(alias);
                    m_fieldMap.append(i);
                    break;
                }
        }
    }
}

void TfrxDBDataset::finalize()
{
    TDataSet *ds = m_source;
    if (ds && m_controlsDisabled)
        ds->enableControls();
    // Reset even if the source has gone, so the next run disables the controls again.
    m_controlsDisabled = false;
    if (ds && m_close && ds->active())
        ds->close();
}

QStringList TfrxDBDataset::fieldNames() const
{
    return m_names;
}

int TfrxDBDataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Variant TfrxDBDataset::value(int field) const
{
    TDataSet *ds = m_source;
    if (!ds || !ds->active() || field < 0 || field >= m_fieldMap.size())
        return {};
    return ds->currentValue(m_fieldMap[field]);
}

QString TfrxDBDataset::displayText(int field) const
{
    TDataSet *ds = m_source;
    if (!ds || !ds->active() || field < 0 || field >= m_fieldMap.size() || ds->isEmpty())
        return {};
    TField *f = ds->field(m_fieldMap[field]);
    return f ? f->displayText() : QString();
}

bool TfrxDBDataset::isNumericField(int field) const
{
    TDataSet *ds = m_source;
    if (!ds || field < 0 || field >= m_fieldMap.size())
        return false;
    const TField *f = ds->field(m_fieldMap[field]);
    // Matched by class name, subclasses included, so renaming these classes means changing the
    // strings too.
    return f &&
           (f->inherits("mzsf::TIntegerField") || f->inherits("mzsf::TFloatField") || f->inherits("mzsf::TBCDField"));
}

int TfrxDBDataset::recordCount() const
{
    TDataSet *ds = m_source;
    return ds && ds->active() ? ds->recordCount() : 0;
}

void TfrxDBDataset::sourceFirst()
{
    if (TDataSet *ds = m_source; ds && ds->active())
        ds->first();
}

void TfrxDBDataset::sourceNext()
{
    if (TDataSet *ds = m_source; ds && ds->active())
        ds->next();
}

bool TfrxDBDataset::sourceEof() const
{
    TDataSet *ds = m_source;
    // A missing or closed source reads as finished, so a walk over it ends at once.
    return !ds || !ds->active() || ds->eof();
}

int TfrxDBDataset::sourcePosition() const
{
    TDataSet *ds = m_source;
    return ds && ds->active() && !ds->isEmpty() ? ds->recNo() : -1;
}

void TfrxDBDataset::sourceSeek(int pos)
{
    if (TDataSet *ds = m_source; ds && ds->active())
        ds->setRecNo(pos);
}

} // namespace mzsf::reporting
