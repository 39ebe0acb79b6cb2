#pragma once

#include "db/Provider.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace mzsf::odbc {

// The ODBC connection string made from an ADO one: the entries meant for the data-access
// layer (Provider, Persist Security Info, …) left out, "User ID"/"Password" given as UID/PWD,
// and values that need it wrapped in braces.
QString odbcConnectionString(const db::ConnectionString &connectionString);

// The password of a connection string, as text to keep out of every message.
QString connectionPassword(const db::ConnectionString &connectionString);

// For each item of a statement's select list, whether the item is an expression without an
// alias, one the desktop engine would name "Expr1000" plus its position. Empty when the text is
// not a single SELECT whose list can be read (then the server's names are kept as they come).
std::vector<bool> unnamedSelectItems(const QString &statement);

// Whether a statement groups its rows and leaves their order open (GROUP BY without ORDER BY at
// its top level).
bool groupedWithoutOrder(const QString &statement);

// One session with an ODBC data source.
class OdbcSession : public db::ProviderConnection {
public:
    // Connects without prompting; throws ProviderError with the driver's message.
    explicit OdbcSession(const db::ConnectionString &connectionString);
    ~OdbcSession() override;
    OdbcSession(const OdbcSession &) = delete;
    OdbcSession &operator=(const OdbcSession &) = delete;

    std::unique_ptr<db::Rowset> execute(const QString &commandText) override;
    std::unique_ptr<db::Rowset> execute(const QString &commandText, const std::vector<Variant> &parameters) override;

    // Runs work in one transaction: committed when it returns, rolled back when it throws.
    void inTransaction(const std::function<void()> &work);
    // Prepares one statement and runs it once per parameter row. columnTypes tells how to bind
    // the values (marker i takes the type of column i modulo their count).
    void executeForEach(const QString &commandText, const std::vector<db::ColumnDesc> &columnTypes,
                        const std::function<bool(std::vector<Variant> &)> &nextRow);

    // A name quoted the way the server wants it.
    QString quoteIdentifier(const QString &name) const;
    // Whether the server runs CREATE TABLE inside a transaction and takes it back on rollback.
    bool transactionalTableCreation();
    // Whether a table or view of that name is visible to this session.
    bool hasTable(const QString &name);
    // The server's type for a column, as CREATE TABLE takes it ("numeric(19,4)", "varchar(50)").
    QString columnTypeName(const db::ColumnDesc &column);

    struct Handles;

private:
    std::shared_ptr<Handles> m_h;
    QString m_password;
    QString m_quote;
};

// The provider "MSDASQL": the data source is whatever the ODBC entries of the connection
// string name (DSN=…, or Driver={…};Server=…).
class OdbcProvider : public db::Provider {
public:
    std::unique_ptr<db::ProviderConnection> open(const db::ConnectionString &connectionString, int mode,
                                                 const QString &userName, const QString &password) override;
};

// Registers OdbcProvider under "MSDASQL".
void registerOdbcProvider();

// How copyTable keeps a table it has not finished out of sight.
enum class CopyMethod {
    Automatic,      // OneTransaction where the server allows it, else StagingTable
    OneTransaction, // CREATE TABLE and every row in one transaction
    StagingTable,   // rows into a table of our own name, renamed to the target at the end
};

// The name a staging copy of table goes under while it is being filled.
QString stagingTableName(const QString &table);

// Creates table on the server with the rowset's columns and their exact types and fills it with
// every row. Whatever happens before the end (a failure, the process killed, the server gone),
// no table is left under the target's name. An existing table is never touched.
// progress gets 0 once the table is made, then the rows sent so far, the last time just before
// the copy is made visible. Returns the number of rows copied; throws ProviderError.
std::int64_t copyTable(db::Rowset &source, OdbcSession &target, const QString &table,
                       const std::function<void(std::int64_t)> &progress = {},
                       CopyMethod method = CopyMethod::Automatic);

} // namespace mzsf::odbc
