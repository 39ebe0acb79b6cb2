#pragma once

// Data components a definition carries on its data page: a connection of its own and the
// tables and queries over it, each a report dataset under its UserName. They connect through
// the program's providers when the report runs and only ever read. A component of a kind no
// provider here can serve stands for its name with no rows, so the rest of the report prints.

#include "component/Persistent.h"
#include "reporting/TfrxDataSet.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace mzsf {
class TADOConnection;
class TADOQuery;
} // namespace mzsf

namespace mzsf::reporting {

class TfrxReport;

// A connection string (DatabaseName) as the report stored it.
class TfrxADODatabase : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(bool LoginPrompt READ loginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(bool Connected READ storedConnected WRITE setStoredConnected)

public:
    explicit TfrxADODatabase(TComponent *owner = nullptr);
    ~TfrxADODatabase() override;

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &v);
    // Nobody is asked for a login here: the string's own entries are all the provider gets.
    bool loginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool v) { m_loginPrompt = v; }
    // Stored True or not, the connection opens when a dataset on it is first read.
    bool storedConnected() const { return m_storedConnected; }
    void setStoredConnected(bool v) { m_storedConnected = v; }

    // Why this program cannot connect it; empty when it can. No secret is in the text.
    QString unusable() const;
    // Opens unless open; throws Exception with a message that holds no password.
    TADOConnection *open();
    void close();
    bool connected() const;
    // Whether the provider is the desktop-database engine (its names in brackets).
    bool isDesktopDatabase() const;
    // A message with the stored password taken out.
    QString hidden(QString message) const;

private:
    // The connection string handed to the provider, and its name.
    QString effectiveString(QString &provider) const;

    QString m_databaseName;
    bool m_loginPrompt = true;
    bool m_storedConnected = false;
    std::unique_ptr<TADOConnection> m_connection;
};

// One parameter of a report's query: a value of a type, or an expression of the report.
class TfrxParamItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(QString DataType READ dataType WRITE setDataType)
    Q_PROPERTY(QString Value READ valueText WRITE setValueText)
    Q_PROPERTY(QString Expression READ expression WRITE setExpression)

public:
    Q_INVOKABLE explicit TfrxParamItem(QObject *parent = nullptr) : QObject(parent) {}
    QString name() const { return m_name; }
    void setName(const QString &v) { m_name = v; }
    QString dataType() const { return m_dataType; }
    void setDataType(const QString &v) { m_dataType = v; }
    QString valueText() const { return m_valueText; }
    void setValueText(const QString &v);
    QString expression() const { return m_expression; }
    void setExpression(const QString &v) { m_expression = v; }

    // The value as bound: one the script set, else the stored text taken as DataType says.
    Variant value() const;
    void setValue(const Variant &v);
    bool hasValue() const { return m_set || !m_valueText.isEmpty(); }
    // Forgets a value the script set (a new run starts from the stored one).
    void reset()
    {
        m_set = false;
        m_value = Variant();
    }

private:
    QString m_name, m_dataType, m_valueText, m_expression;
    Variant m_value;
    bool m_set = false;
};

class TfrxParams : public TCollection {
    Q_OBJECT
public:
    explicit TfrxParams(QObject *parent = nullptr) : TCollection(&TfrxParamItem::staticMetaObject, parent) {}
    TfrxParamItem *param(int i) const { return static_cast<TfrxParamItem *>(item(i)); }
    // Letter case ignored; null when none has the name.
    TfrxParamItem *find(const QString &name) const;
};

// What the tables and queries share: a statement run over their database into a snapshot
// that the report walks. A failure to open is one line of the report's, and the dataset then
// has no rows and any field asked of it, empty.
class TfrxReportDataSet : public TfrxDBDataset {
    Q_OBJECT
    Q_PROPERTY(mzsf::TComponent *Database READ database WRITE setDatabase)

public:
    explicit TfrxReportDataSet(TComponent *owner = nullptr);
    ~TfrxReportDataSet() override;

    TComponent *database() const { return m_database; }
    void setDatabase(TComponent *v) { m_database = v; }
    TfrxADODatabase *adoDatabase() const { return qobject_cast<TfrxADODatabase *>(m_database.data()); }

    // The class the definition names it by.
    virtual QString definitionClass() const;
    // Why this program cannot read it; empty when it can.
    virtual QString unusable() const;

    // Runs the statement unless open. Throws Exception (without any password).
    void open();
    void close();
    bool active() const;
    // Closes and runs it again.
    void requery();

    // The value of one of the report's expressions, for parameters given as expressions;
    // set by the builder for its run.
    using Evaluator = std::function<Variant(const QString &expression)>;
    void setEvaluator(Evaluator e) { m_evaluator = std::move(e); }

    void initialize() override;
    void finalize() override;
    QStringList fieldNames() const override;
    int fieldIndex(const QString &name) const override;
    Variant value(int field) const override;
    QString displayText(int field) const override;

protected:
    // The statement and the values of its markers.
    virtual QString statement(const TfrxADODatabase &db) const = 0;
    virtual void bind(TADOQuery &query) const {}
    const Evaluator &evaluator() const { return m_evaluator; }
    // A line naming this dataset.
    QString line(const QString &message) const;

private:
    QPointer<TComponent> m_database;
    std::unique_ptr<TADOQuery> m_query;
    Evaluator m_evaluator;
    bool m_failed = false;
    mutable QStringList m_askedFields; // what the report asked of a dataset that failed
};

class TfrxADOTable : public TfrxReportDataSet {
    Q_OBJECT
    Q_PROPERTY(QString TableName READ tableName WRITE setTableName)

public:
    explicit TfrxADOTable(TComponent *owner = nullptr) : TfrxReportDataSet(owner) {}
    QString tableName() const { return m_tableName; }
    void setTableName(const QString &v) { m_tableName = v; }
    QString unusable() const override;

protected:
    QString statement(const TfrxADODatabase &db) const override;

private:
    QString m_tableName;
};

class TfrxADOQuery : public TfrxReportDataSet {
    Q_OBJECT
    Q_PROPERTY(mzsf::TStrings *SQL READ sql)
    Q_PROPERTY(mzsf::reporting::TfrxParams *Params READ params)
    Q_PROPERTY(mzsf::reporting::TfrxDataSet *Master READ master WRITE setMaster)

public:
    explicit TfrxADOQuery(TComponent *owner = nullptr);
    TStrings *sql() const { return m_sql; }
    TfrxParams *params() const { return m_params; }
    TfrxDataSet *master() const { return m_master; }
    void setMaster(TfrxDataSet *v) { m_master = v; }
    QString unusable() const override;
    // Forgets the values the script gave the parameters.
    void resetParams();

protected:
    QString statement(const TfrxADODatabase &db) const override;
    void bind(TADOQuery &query) const override;
    // A detail query runs again for each row of its master whose values its parameters take.
    void sourceFirst() override;

private:
    QVector<Variant> boundValues(const TADOQuery &query) const;

    TStrings *m_sql;
    TfrxParams *m_params;
    QPointer<TfrxDataSet> m_master;
    mutable QVector<Variant> m_lastBound;
};

// A data component of a kind no provider here speaks: it keeps its name and class, has no
// rows, and its first use says so in one line.
class TfrxForeignDataSet : public TfrxReportDataSet {
    Q_OBJECT
public:
    explicit TfrxForeignDataSet(TComponent *owner = nullptr) : TfrxReportDataSet(owner) {}
    void setDefinitionClass(const QString &c) { m_class = c; }
    QString definitionClass() const override { return m_class; }
    QString unusable() const override;

protected:
    QString statement(const TfrxADODatabase &) const override { return {}; }

private:
    QString m_class;
};

// The data component class a definition names; null for a name that is none of them.
TComponent *createDataComponent(const QString &className, TComponent *owner);
// Whether a component of the report is one of its data components.
bool isDataComponent(const QObject *o);
// One line per data component of the report that cannot be read here.
QStringList unusableDataComponents(const TfrxReport &report);

} // namespace mzsf::reporting
