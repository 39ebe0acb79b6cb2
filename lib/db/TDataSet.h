#pragma once

#include "component/TComponent.h"
#include "core/Variant.h"
#include "db/Provider.h"
#include "db/TField.h"

#include <QList>
#include <vector>

namespace mzsf {

class TDataLink;
class TDataSource;

using TRecord = std::vector<Variant>;

// A data set over a snapshot of records with one cursor. Every control and report that
// shows it follows that cursor through data links.
//
// Record numbers (recNo) count from 1; an empty or closed data set has recNo 0. The cursor
// is never "between" records: after next() on the last record eof() is true and the cursor
// stays on the last record, as after prior() on the first bof() is true.
class TDataSet : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ active WRITE setActive)

public:
    enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
    Q_ENUM(TDataSetState)

    // What the linked controls are told.
    enum class DataEvent {
        ActiveChange,  // opened or closed
        DataSetChange, // records added, removed or replaced; controls re-enabled
        DataSetScroll, // the cursor moved; info = distance
        RecordChange,  // a value of the current record changed; info = field index or -1
        StateChange,   // editing started or ended
        LayoutChange,  // fields changed
        UpdateData,    // before a post: controls write what the user typed
    };

    explicit TDataSet(TComponent *owner = nullptr);
    ~TDataSet() override;

    bool active() const { return m_state != dsInactive; }
    void setActive(bool active);
    void open() { setActive(true); }
    // Discards a record being edited, destroys the fields and the records.
    void close() { setActive(false); }
    TDataSetState state() const { return m_state; }

    // Cursor.
    void first();
    void last();
    void next();
    void prior();
    // Moves by distance records, stopping at either end; returns the distance moved.
    int moveBy(int distance);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return m_records.empty(); }
    int recNo() const { return m_records.empty() ? 0 : m_current + 1; }
    void setRecNo(int recNo);
    int recordCount() const { return int(m_records.size()); }

    // Fields, in result order; they exist while the data set is open.
    const QList<TField *> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    TField *field(int index) const { return m_fields.value(index); }
    // By name, ignoring letter case; null when there is none.
    TField *findField(const QString &name) const;
    // Throws EDatabaseError "Field 'X' not found" when there is none.
    TField *fieldByName(const QString &name) const;
    // A value of any record (0-based) without moving the cursor: for grids and reports.
    const Variant &recordValue(int recordIndex, int fieldIndex) const;
    // The current record's value of a field; Null when closed or empty.
    const Variant &currentValue(int fieldIndex) const;
    // 0-based index of the current record; -1 when there is none.
    int currentIndex() const { return m_records.empty() ? -1 : m_current; }

    // Editing. canModify tells whether the open cursor takes changes at all; a field may
    // still be read-only.
    virtual bool canModify() const { return false; }
    void edit();
    void insert(); // a new record before the current one
    void append(); // a new record at the end
    // Stores the record being edited; on failure the data set stays in editing.
    void post();
    // Discards the record being edited.
    void cancel();
    // Deletes the current record. Throws EDatabaseError when there is none.
    void deleteRecord();
    // Posts a modified record, or cancels an unmodified one (before moving away).
    void checkBrowseMode();
    bool modified() const { return m_modified; }
    void setFieldValue(int fieldIndex, const Variant &value); // used by TField::setValue

    // Linked controls are not told of changes while disabled; enabling tells them once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    void loaded() override;

    // For TDataSource and TDataLink.
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);
    void addDataSource(TDataSource *source);
    void removeDataSource(TDataSource *source);
    // Tells every linked control; honours disableControls.
    void dataEvent(DataEvent event, int info = 0);

protected:
    // Runs the command and reads its snapshot. Throws on failure; nothing is kept then.
    virtual void openCursor(std::vector<db::ColumnDesc> &columns, std::vector<TRecord> &records) = 0;
    virtual void closeCursor() {}
    // Store a changed, new or deleted record. Throw to refuse (EDatabaseError).
    virtual void applyUpdate(int recordIndex, const TRecord &oldRecord, const TRecord &newRecord);
    virtual void applyInsert(int recordIndex, const TRecord &newRecord);
    virtual void applyDelete(int recordIndex, const TRecord &oldRecord);
    // Throws EDatabaseError "<name>: <message>".
    [[noreturn]] void databaseError(const QString &message) const;

private:
    void doOpen();
    void doClose();
    void setState(TDataSetState state);
    void scrollTo(int index, bool hitEnd, bool atStart);
    void checkActive() const;

    TDataSetState m_state = dsInactive;
    QList<TField *> m_fields;
    std::vector<TRecord> m_records;
    int m_current = 0;
    bool m_eof = true;
    bool m_bof = true;
    bool m_modified = false;
    bool m_streamedActive = false;
    TRecord m_oldRecord; // the record before editing started
    int m_disableCount = 0;
    bool m_pendingActive = false; // events kept while controls are disabled
    bool m_pendingChange = false;
    QList<TDataLink *> m_links;
    QList<TDataSource *> m_dataSources;
};

} // namespace mzsf
