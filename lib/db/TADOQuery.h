#pragma once

#include "component/Persistent.h"
#include "db/Ado.h"
#include "db/TADOConnection.h"
#include "db/TDataSet.h"

#include <QPointer>
#include <memory>

namespace mzsf {

// One parameter of a command, found as ":name" in its text.
class TParameter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Size READ size WRITE setSize)

public:
    Q_INVOKABLE explicit TParameter(QObject *parent = nullptr) : QObject(parent) {}
    QString name() const { return m_name; }
    void setName(const QString &n) { m_name = n; }
    int size() const { return m_size; }
    void setSize(int s) { m_size = s; }
    Variant value() const { return m_value; }
    void setValue(const Variant &v) { m_value = v; }

private:
    QString m_name;
    int m_size = 0;
    Variant m_value;
};

class TParameters : public TCollection {
    Q_OBJECT
public:
    explicit TParameters(QObject *parent = nullptr) : TCollection(&TParameter::staticMetaObject, parent) {}
    TParameter *parameter(int i) const { return static_cast<TParameter *>(item(i)); }
    TParameter *findParam(const QString &name) const;
    TParameter *addParameter(const QString &name);
};

namespace db {
// A command text with ":name" markers outside quoted text, brackets and #dates# replaced by
// "?", "::" by ":"; names receives the markers' names in order.
QString parseParameters(const QString &text, QStringList &names);
} // namespace db

// A statement run over a connection; opening reads a client-side snapshot of its rows.
class TADOQuery : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(mzsf::TADOConnection *Connection READ connection WRITE setConnection)
    Q_PROPERTY(mzsf::Ado::TCursorType CursorType READ cursorType WRITE setCursorType)
    Q_PROPERTY(mzsf::Ado::TCursorLocation CursorLocation READ cursorLocation WRITE setCursorLocation)
    Q_PROPERTY(mzsf::Ado::TADOLockType LockType READ lockType WRITE setLockType)
    Q_PROPERTY(mzsf::Ado::TCommandType CommandType READ commandType WRITE setCommandType)
    Q_PROPERTY(bool ParamCheck READ paramCheck WRITE setParamCheck)
    Q_PROPERTY(mzsf::TParameters *Parameters READ parameters)
    Q_PROPERTY(mzsf::TStrings *SQL READ sql)

public:
    explicit TADOQuery(TComponent *owner = nullptr);
    ~TADOQuery() override;

    TADOConnection *connection() const { return m_connection; }
    void setConnection(TADOConnection *connection);
    Ado::TCursorType cursorType() const { return m_cursorType; }
    void setCursorType(Ado::TCursorType v) { m_cursorType = v; }
    Ado::TCursorLocation cursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(Ado::TCursorLocation v) { m_cursorLocation = v; }
    Ado::TADOLockType lockType() const { return m_lockType; }
    void setLockType(Ado::TADOLockType v) { m_lockType = v; }
    Ado::TCommandType commandType() const { return m_commandType; }
    void setCommandType(Ado::TCommandType v) { m_commandType = v; }
    bool paramCheck() const { return m_paramCheck; }
    void setParamCheck(bool v) { m_paramCheck = v; }
    TParameters *parameters() const { return m_parameters; }
    // Every change of the lines becomes the command text.
    TStrings *sql() const { return m_sql; }

    // The text sent to the provider: the SQL lines, each followed by CR LF, with parameter
    // markers replaced.
    const QString &commandText() const { return m_commandText; }
    void setCommandText(const QString &text);

    // Runs the command with its parameters as opening would, and hands over the provider's rows
    // as they are read, keeping none: for a reader that goes through them once. The data set
    // itself stays closed. Failures come as opening's do, except those of fetching.
    std::unique_ptr<db::Rowset> executeRowset();

    // A client-side static cursor with optimistic locking takes changes; whether the provider
    // stores them is its business.
    bool canModify() const override;

    void notification(TComponent *component) override;

protected:
    void openCursor(std::vector<db::ColumnDesc> &columns, std::vector<TRecord> &records) override;
    void applyUpdate(int recordIndex, const TRecord &oldRecord, const TRecord &newRecord) override;
    void applyInsert(int recordIndex, const TRecord &newRecord) override;
    void applyDelete(int recordIndex, const TRecord &oldRecord) override;

private:
    void sqlChanged();
    void applyChange(const db::RowChange &change);

    QPointer<TADOConnection> m_connection;
    TStrings *m_sql;
    TParameters *m_parameters;
    QString m_commandText;
    QStringList m_markers; // parameter names in the order of their markers
    std::vector<db::ColumnDesc> m_columns;
    Ado::TCursorType m_cursorType = Ado::ctKeyset;
    Ado::TCursorLocation m_cursorLocation = Ado::clUseClient;
    Ado::TADOLockType m_lockType = Ado::ltOptimistic;
    Ado::TCommandType m_commandType = Ado::cmdText;
    bool m_paramCheck = true;
};

namespace db {
// Registers TADOConnection, TADOQuery and TDataSource with the class registry.
void registerClasses();
} // namespace db

} // namespace mzsf
