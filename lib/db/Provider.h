#pragma once

#include "core/Exceptions.h"
#include "core/Variant.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace mzsf::db {

// Column types a provider reports; they decide the field class a data set creates.
enum class FieldType {
    String,   // text with a declared size
    Memo,     // long text
    Byte,     // unsigned 8 bit
    SmallInt, // 16 bit
    Integer,  // 32 bit
    LargeInt, // 64 bit
    Boolean,
    Float,    // double
    Currency, // Currency (int64 / 10^4)
    Decimal,  // exact decimal with precision and scale
    DateTime, // day number
    Bytes,    // binary / OLE object
    Guid,
};

struct ColumnDesc {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;      // declared size of text columns, in characters
    int precision = 0; // decimal / currency
    int scale = 0;
    bool readOnly = true; // the provider will not take changes to it
};

// Follows one statement of any provider while it reads (the program's progress window):
// made when the reading starts, told the rows read so far now and then. Returning false
// cancels the statement, which then fails with EAbort.
class StatementProgress {
public:
    virtual ~StatementProgress() = default;
    virtual bool rowsRead(long long rows) = 0;
};
using StatementProgressHandler = std::function<std::unique_ptr<StatementProgress>()>;
// Installs the handler for all later statements; returns the one before.
StatementProgressHandler setStatementProgressHandler(StatementProgressHandler handler);
// Null when no handler is installed.
std::unique_ptr<StatementProgress> beginStatementProgress();

// A provider's failure: the data-access layer turns it into EOleException.
class ProviderError : public Exception {
public:
    ProviderError(QString description, std::int32_t code, QString source = {})
        : Exception(std::move(description)), m_code(code), m_source(std::move(source))
    {
    }
    const char *className() const override { return "ProviderError"; }
    std::int32_t code() const { return m_code; }
    const QString &source() const { return m_source; }

private:
    std::int32_t m_code;
    QString m_source;
};

// Forward-only stream of rows from one executed statement.
class Rowset {
public:
    virtual ~Rowset() = default;
    virtual const std::vector<ColumnDesc> &columns() const = 0;
    // Fills row (one value per column, Null where NULL) and returns true, or returns false at
    // the end. Throws ProviderError on a read failure.
    virtual bool fetch(std::vector<Variant> &row) = 0;
};

// A change a data set asks its provider to store: the statement whose result it edits, the
// result's columns, and the record before and after.
struct RowChange {
    enum class Kind { Update, Insert, Delete };
    Kind kind = Kind::Update;
    QString commandText;
    std::vector<ColumnDesc> columns;
    std::vector<Variant> oldValues; // Update, Delete
    std::vector<Variant> newValues; // Update, Insert
};

// An open session of a provider on one data source.
class ProviderConnection {
public:
    virtual ~ProviderConnection() = default;
    // Runs a statement; throws ProviderError for a rejected statement or an engine failure.
    virtual std::unique_ptr<Rowset> execute(const QString &commandText) = 0;
    // Runs a statement with "?" markers and one value per marker. A provider that binds
    // values overrides it; the default runs the text as it stands.
    virtual std::unique_ptr<Rowset> execute(const QString &commandText, const std::vector<Variant> &parameters)
    {
        return execute(commandText);
    }
    // Asked when a command text is set: names of the statement's parameters. May throw.
    virtual QStringList describeParameters(const QString &commandText) { return {}; }
    // Stores a change made to a result; throws ProviderError when the provider refuses it.
    // The default refuses everything, as a read-only engine does.
    virtual void applyChange(const RowChange &change)
    {
        throw ProviderError(QStringLiteral("操作必须使用一个可更新的查询"), std::int32_t(0x80004005u));
    }
};

// Connection string entries, keys compared ignoring letter case ("Data Source", "Provider").
class ConnectionString {
public:
    static ConnectionString parse(const QString &text);
    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    const QString &text() const { return m_text; }
    // The password it holds (Pwd, else Password; an ODBC value without its braces), as text
    // to keep out of every message.
    QString password() const;
    // All entries in key order, keys lower-cased.
    const QMap<QString, QString> &entries() const { return m_entries; }

private:
    QString m_text;
    QMap<QString, QString> m_entries; // keys lower-cased
};

// Share mode bits as the connection's Mode setting gives them (16 = share-deny-none).
enum ConnectMode : int {
    cmUnknownMode = 0,
    cmReadMode = 1,
    cmWriteMode = 2,
    cmReadWriteMode = 3,
    cmShareDenyReadMode = 4,
    cmShareDenyWriteMode = 8,
    cmShareExclusiveMode = 12,
    cmShareDenyNoneMode = 16,
};

class Provider {
public:
    virtual ~Provider() = default;
    // Opens the data source the connection string names. Throws ProviderError.
    virtual std::unique_ptr<ProviderConnection> open(const ConnectionString &connectionString, int mode,
                                                     const QString &userName, const QString &password) = 0;
};

using ProviderFactory = std::function<std::unique_ptr<Provider>()>;

// Providers by name, compared ignoring letter case ("Microsoft.Jet.OLEDB.4.0").
void registerProvider(const QString &name, ProviderFactory factory);
std::unique_ptr<Provider> createProvider(const QString &name); // null when unknown
bool isProviderRegistered(const QString &name);

} // namespace mzsf::db
