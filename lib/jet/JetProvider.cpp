/*
 * Opens a Jet database file for the db layer and runs command text on it. registerJetProvider
 * hands over a factory, open turns the connection string into a path and opens the file, and both
 * execute forms of the resulting connection pass their text to executeStatement, one with
 * parameters and one without.
 */
#include "JetProvider.h"

#include "JetDatabase.h"
#include "SqlEngine.h"

#include <QDir>

namespace mzsf::jet {

namespace {

class JetConnection : public db::ProviderConnection {
public:
    explicit JetConnection(std::shared_ptr<JetDatabase> db) : m_db(std::move(db)) {}
    std::unique_ptr<db::Rowset> execute(const QString &commandText) override
    {
        return executeStatement(m_db, commandText);
    }
    std::unique_ptr<db::Rowset> execute(const QString &commandText, const std::vector<Variant> &parameters) override
    {
        return executeStatement(m_db, commandText, &parameters);
    }

private:
    // Shared because executeStatement is given the pointer as well.
    std::shared_ptr<JetDatabase> m_db;
};

} // namespace

std::unique_ptr<db::ProviderConnection> JetProvider::open(const db::ConnectionString &cs, int mode,
                                                          const QString &userName, const QString &password)
{
    // The file is only ever read, whatever share mode is asked for; no lock file is made.
    Q_UNUSED(mode);
    Q_UNUSED(userName);
    Q_UNUSED(password);
    const QString source = cs.value(QStringLiteral("Data Source")).trimmed();
    // Without this check a blank name would resolve to the current directory itself.
    if (source.isEmpty())
        throwJetError(QStringLiteral("找不到文件 ''"), E_JetFail);
    const QString path = QDir::current().absoluteFilePath(QDir::fromNativeSeparators(source));
    return std::make_unique<JetConnection>(JetDatabase::open(path));
}

void registerJetProvider()
{
    db::registerProvider(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), [] { return std::make_unique<JetProvider>(); });
}

} // namespace mzsf::jet
