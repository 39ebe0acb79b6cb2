/*
 * Keeps a set of rows in memory with one cursor, lets the current row be edited, and tells linked
 * controls what changed. Opening has the subclass fill columns and records through openCursor,
 * then builds one field per column. Edits go straight into the stored record; post hands it to
 * applyInsert or applyUpdate, and cancel restores the copy taken by edit. Moving the cursor first
 * settles a pending edit through checkBrowseMode. Notifications pass through dataEvent, which
 * holds them back while controls are disabled.
 */
#include "TDataSet.h"

#include "TDataSource.h"

namespace mzsf {

TDataSet::TDataSet(TComponent *owner) : TComponent(owner) {}

TDataSet::~TDataSet()
{
    // Subclasses close while they still exist; this only drops what is left.
    if (m_state != dsInactive) {
        m_state = dsInactive;
        qDeleteAll(m_fields);
        m_fields.clear();
        m_records.clear();
    }
    const auto sources = m_dataSources;
    for (TDataSource *s : sources)
        s->setDataSet(nullptr);
    const auto links = m_links;
    for (TDataLink *l : links)
        l->setDataSet(nullptr);
}

void TDataSet::databaseError(const QString &message) const
{
    if (name().isEmpty())
        throw EDatabaseError(message);
    throw EDatabaseError(QStringLiteral("%1: %2").arg(name(), message));
}

void TDataSet::checkActive() const
{
    if (m_state == dsInactive)
        databaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::setActive(bool active)
{
    if (isLoading()) {
        m_streamedActive = active;
        return;
    }
    if (active == this->active())
        return;
    if (active)
        doOpen();
    else
        doClose();
}

void TDataSet::loaded()
{
    TComponent::loaded();
    if (m_streamedActive) {
        m_streamedActive = false;
        setActive(true);
    }
}

void TDataSet::doOpen()
{
    // Filled into locals so that a throw from openCursor leaves the data set closed, with no
    // fields or records.
    std::vector<db::ColumnDesc> columns;
    std::vector<TRecord> records;
    openCursor(columns, records);

    // Pads short rows with Null and cuts long ones, so that field indexes fit each record.
    for (TRecord &r : records)
        r.resize(columns.size());
    m_records = std::move(records);
    for (int i = 0; i < int(columns.size()); ++i)
        m_fields.append(createField(this, columns[size_t(i)], i));
    m_current = 0;
    // The cursor starts on the first record with bof() true; eof() is true at once only without
    // rows.
    m_bof = true;
    m_eof = m_records.empty();
    m_modified = false;
    m_state = dsBrowse;
    dataEvent(DataEvent::ActiveChange);
}

void TDataSet::doClose()
{
    // A record still being edited is dropped, not stored.
    m_state = dsInactive;
    m_modified = false;
    m_oldRecord.clear();
    closeCursor();
    // The fields leave m_fields before the event but are deleted after it: listeners find no
    // fields, while pointers they still hold stay valid during the event.
    const auto fields = std::exchange(m_fields, {});
    m_records.clear();
    m_current = 0;
    m_bof = m_eof = true;
    dataEvent(DataEvent::ActiveChange);
    qDeleteAll(fields);
}

TField *TDataSet::findField(const QString &name) const
{
    for (TField *f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField *TDataSet::fieldByName(const QString &name) const
{
    TField *f = findField(name);
    if (!f)
        databaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

namespace {
const Variant &nullValue()
{
    static const Variant v{};
    return v;
}
} // namespace

// An index out of range gives Null. The reference points into m_records, so it holds only until
// records are added, removed or reloaded.
const Variant &TDataSet::recordValue(int recordIndex, int fieldIndex) const
{
    if (recordIndex < 0 || recordIndex >= int(m_records.size()))
        return nullValue();
    const TRecord &r = m_records[size_t(recordIndex)];
    if (fieldIndex < 0 || fieldIndex >= int(r.size()))
        return nullValue();
    return r[size_t(fieldIndex)];
}

const Variant &TDataSet::currentValue(int fieldIndex) const
{
    return recordValue(currentIndex(), fieldIndex);
}

// Places the cursor and sets both end flags; the caller passes an index already in range. An
// unmoved cursor sends no event, so next() on the last record turns eof() on without telling the
// controls.
void TDataSet::scrollTo(int index, bool hitEnd, bool atStart)
{
    const int distance = index - m_current;
    m_current = index;
    m_eof = m_records.empty() || (hitEnd && !atStart);
    m_bof = m_records.empty() || atStart;
    if (distance != 0)
        dataEvent(DataEvent::DataSetScroll, distance);
}

void TDataSet::first()
{
    checkActive();
    checkBrowseMode();
    scrollTo(0, false, true);
}

void TDataSet::last()
{
    checkActive();
    checkBrowseMode();
    scrollTo(m_records.empty() ? 0 : int(m_records.size()) - 1, true, false);
}

void TDataSet::next()
{
    moveBy(1);
}

void TDataSet::prior()
{
    moveBy(-1);
}

int TDataSet::moveBy(int distance)
{
    checkActive();
    // Must come before the record count and position are read, since cancelling an untouched
    // insert removes a record.
    checkBrowseMode();
    if (m_records.empty()) {
        m_bof = m_eof = true;
        return 0;
    }
    const int n = int(m_records.size());
    // Added in 64 bits so that a huge distance can't overflow. With 5 records and the cursor at
    // index 3, moveBy(4) gives target 7, stops at index 4, sets eof() and returns 1.
    const qint64 target = qint64(m_current) + distance;
    const int from = m_current;
    if (distance > 0) {
        const bool hitEnd = target > n - 1;
        scrollTo(hitEnd ? n - 1 : int(target), hitEnd, false);
    } else if (distance < 0) {
        const bool hitStart = target < 0;
        m_eof = false;
        scrollTo(hitStart ? 0 : int(target), false, hitStart);
    } else {
        return 0;
    }
    return m_current - from;
}

void TDataSet::setRecNo(int recNo)
{
    checkActive();
    if (m_records.empty())
        return;
    const int n = int(m_records.size());
    const int index = std::clamp(recNo, 1, n) - 1;
    checkBrowseMode();
    scrollTo(index, false, false);
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    dataEvent(DataEvent::StateChange);
}

void TDataSet::edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!canModify())
        databaseError(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_records.empty()) {
        insert();
        return;
    }
    // cancel writes this copy back, and post passes it to applyUpdate as the record's earlier
    // values.
    m_oldRecord = m_records[size_t(m_current)];
    m_modified = false;
    setState(dsEdit);
}

void TDataSet::insert()
{
    checkActive();
    checkBrowseMode();
    if (!canModify())
        databaseError(QStringLiteral("Cannot modify a read-only dataset"));
    const int at = m_records.empty() ? 0 : m_current;
    // The new record takes the current index and pushes the current record down; its values start
    // as Null, one per field.
    m_records.insert(m_records.begin() + at, TRecord(size_t(m_fields.size())));
    m_current = at;
    m_bof = m_eof = false;
    m_modified = false;
    m_state = dsInsert;
    dataEvent(DataEvent::DataSetChange);
    dataEvent(DataEvent::StateChange);
}

void TDataSet::append()
{
    checkActive();
    checkBrowseMode();
    if (!canModify())
        databaseError(QStringLiteral("Cannot modify a read-only dataset"));
    m_records.push_back(TRecord(size_t(m_fields.size())));
    m_current = int(m_records.size()) - 1;
    m_bof = m_eof = false;
    m_modified = false;
    m_state = dsInsert;
    dataEvent(DataEvent::DataSetChange);
    dataEvent(DataEvent::StateChange);
}

void TDataSet::setFieldValue(int fieldIndex, const Variant &value)
{
    if (m_state != dsEdit && m_state != dsInsert)
        databaseError(QStringLiteral("Dataset not in edit or insert mode"));
    TRecord &r = m_records[size_t(m_current)];
    if (fieldIndex < 0 || fieldIndex >= int(r.size()))
        return;
    r[size_t(fieldIndex)] = value;
    m_modified = true;
    dataEvent(DataEvent::RecordChange, fieldIndex);
}

void TDataSet::post()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Lets controls write text still being typed, which may set m_modified, so the test of that
    // flag must follow.
    dataEvent(DataEvent::UpdateData);
    // A throw from either call skips the lines below, so the edit stays open with its values and
    // can be corrected or cancelled. A new record is stored even when no field was set.
    if (m_state == dsInsert)
        applyInsert(m_current, m_records[size_t(m_current)]);
    else if (m_modified)
        applyUpdate(m_current, m_oldRecord, m_records[size_t(m_current)]);
    m_modified = false;
    m_oldRecord.clear();
    setState(dsBrowse);
    dataEvent(DataEvent::RecordChange, -1);
}

void TDataSet::cancel()
{
    if (m_state == dsInsert) {
        // After insert() this brings the former current record back under the cursor; after
        // append() to 3 records, index 3 no longer exists and becomes 2.
        m_records.erase(m_records.begin() + m_current);
        if (m_current >= int(m_records.size()))
            m_current = std::max(0, int(m_records.size()) - 1);
        m_bof = m_records.empty() || m_current == 0;
        m_eof = m_records.empty();
    } else if (m_state == dsEdit) {
        m_records[size_t(m_current)] = m_oldRecord;
    } else {
        return;
    }
    m_modified = false;
    m_oldRecord.clear();
    m_state = dsBrowse;
    dataEvent(DataEvent::DataSetChange);
    dataEvent(DataEvent::StateChange);
}

void TDataSet::deleteRecord()
{
    checkActive();
    // A new record was never stored, so dropping it is enough and applyDelete isn't called.
    if (m_state == dsInsert) {
        cancel();
        return;
    }
    if (m_records.empty())
        databaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (!canModify())
        databaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // During an edit the stored row still has its old values, so those are passed to applyDelete,
    // not the half-typed ones.
    const TRecord old = m_state == dsEdit ? m_oldRecord : m_records[size_t(m_current)];
    // Comes before the erase, so a refusal by exception keeps the record.
    applyDelete(m_current, old);
    m_records.erase(m_records.begin() + m_current);
    if (m_current >= int(m_records.size()))
        m_current = std::max(0, int(m_records.size()) - 1);
    m_bof = m_records.empty();
    m_eof = m_records.empty();
    m_modified = false;
    m_oldRecord.clear();
    m_state = dsBrowse;
    dataEvent(DataEvent::DataSetChange);
    dataEvent(DataEvent::StateChange);
}

void TDataSet::checkBrowseMode()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Sent before the flag is tested, since a control may only now write its text. Then an
    // untouched insert vanishes, while a changed record is stored or the exception stops the
    // caller's move.
    dataEvent(DataEvent::UpdateData);
    if (m_modified)
        post();
    else
        cancel();
}

void TDataSet::applyUpdate(int, const TRecord &, const TRecord &)
{
    databaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::applyInsert(int, const TRecord &)
{
    databaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::applyDelete(int, const TRecord &)
{
    databaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::disableControls()
{
    ++m_disableCount;
}

void TDataSet::enableControls()
{
    // Calls nest: only the last matching call sends anything, and a surplus one is ignored.
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    const bool activeChange = std::exchange(m_pendingActive, false);
    const bool change = std::exchange(m_pendingChange, false);
    if (activeChange)
        dataEvent(DataEvent::ActiveChange);
    else if (change)
        dataEvent(DataEvent::DataSetChange);
}

void TDataSet::addLink(TDataLink *link)
{
    if (!m_links.contains(link))
        m_links.append(link);
}

void TDataSet::removeLink(TDataLink *link)
{
    m_links.removeAll(link);
}

void TDataSet::addDataSource(TDataSource *source)
{
    if (!m_dataSources.contains(source))
        m_dataSources.append(source);
}

void TDataSet::removeDataSource(TDataSource *source)
{
    m_dataSources.removeAll(source);
}

void TDataSet::dataEvent(DataEvent event, int info)
{
    // UpdateData passes even while disabled, or a post would miss text the user typed. The other
    // events lose their info and come back later as a plain ActiveChange or DataSetChange.
    if (m_disableCount > 0 && event != DataEvent::UpdateData) {
        if (event == DataEvent::ActiveChange)
            m_pendingActive = true;
        else
            m_pendingChange = true;
        return;
    }
    // A handler may link or unlink others, so the loop runs over a copy and skips links that have
    // since left.
    const auto links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->dataEvent(event, info);
    const auto sources = m_dataSources;
    for (TDataSource *s : sources)
        if (m_dataSources.contains(s))
            s->dataEvent(event, info);
}

} // namespace mzsf
