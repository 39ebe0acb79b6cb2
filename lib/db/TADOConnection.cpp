/*
 * Manages one provider session and the list of queries that run on it. Opening picks the provider
 * from the connection string or the Provider setting, creates it through the registry and keeps
 * the session it returns; that pointer alone says whether the connection is open. Closing goes
 * through the queries first and drops the session last. While a definition loads, a request to
 * connect is only stored, and loaded() carries it out.
 */
#include "TADOConnection.h"

#include "TADOQuery.h"
#include "com/Com.h"
#include "component/ErrorHook.h"

namespace mzsf {

TADOConnection::TADOConnection(TComponent *owner) : TComponent(owner)
{
    // The connection object needs COM on this thread, as the data-access components do.
    if (!com::isInitialized())
        throw Exception(
            QStringLiteral("Error creating object.  Please verify that the Microsoft Data Access Components "
                           "2.1 (or later) have been properly installed"));
}

TADOConnection::~TADOConnection()
{
    close();
    // Works on a copy, so the loop stays valid if a query detaches itself and changes m_dataSets.
    // The queries are not owned here, only released from this connection.
    const auto dataSets = m_dataSets;
    for (TADOQuery *q : dataSets)
        q->setConnection(nullptr);
}

void TADOConnection::setConnected(bool connected)
{
    // Other settings, such as the connection string, may not have been read yet.
    if (isLoading()) {
        m_streamedConnected = connected;
        return;
    }
    if (connected)
        open();
    else
        close();
}

void TADOConnection::setConnectionString(const QString &text)
{
    // An open session is not touched; the new text counts from the next open().
    m_connectionString = text;
}

void TADOConnection::setMode(Ado::TConnectMode mode)
{
    m_mode = mode;
}

void TADOConnection::setProvider(const QString &name)
{
    m_provider = name;
}

QString TADOConnection::effectiveProvider() const
{
    const auto cs = db::ConnectionString::parse(m_connectionString);
    QString name = cs.value(QStringLiteral("Provider")).trimmed();
    if (name.isEmpty())
        name = m_provider.trimmed();
    return name;
}

void TADOConnection::open()
{
    if (m_session)
        return;
    // Counted before anything can fail, so an unknown provider counts as an attempt too.
    ++m_openAttempts;
    const auto cs = db::ConnectionString::parse(m_connectionString);
    const QString providerName = effectiveProvider();
    std::unique_ptr<db::Provider> provider = db::createProvider(providerName);
    if (!provider)
        throw EOleException(
            providerName.isEmpty()
                ? QStringLiteral("Provider cannot be found. It may not be properly installed")
                : QStringLiteral("Provider \"%1\" cannot be found. It may not be properly installed").arg(providerName),
            db::E_ADO_PROVIDER_NOT_FOUND, QStringLiteral("ADODB.Connection"));
    // No login: the connection string's own entries are all the provider gets.
    m_session = db::oleCall([&] { return provider->open(cs, Ado::connectModeValue(m_mode), QString(), QString()); });
}

void TADOConnection::close()
{
    if (!m_session)
        return;
    // Copied for the same reason as in the destructor; the session is still there while the
    // queries close.
    const auto dataSets = m_dataSets;
    for (TADOQuery *q : dataSets)
        q->close();
    m_session.reset();
}

void TADOConnection::loaded()
{
    // Has to come first: setConnected(true) opens only when isLoading() is false, and would
    // otherwise just store the request again.
    TComponent::loaded();
    if (!m_streamedConnected)
        return;
    // Cleared before the attempt, so a failed open is not repeated by a later loaded().
    m_streamedConnected = false;
    try {
        setConnected(true);
    } catch (...) {
        handleCurrentException();
    }
}

void TADOConnection::attachDataSet(TADOQuery *query)
{
    // Keeps each query in the list once, so close() handles it once.
    if (!m_dataSets.contains(query))
        m_dataSets.append(query);
}

void TADOConnection::detachDataSet(TADOQuery *query)
{
    m_dataSets.removeAll(query);
}

} // namespace mzsf
