#pragma once

#include "component/TComponent.h"
#include "db/Ado.h"
#include "db/Provider.h"

#include <QList>
#include <memory>

namespace mzsf {

class TADOQuery;

// The one connection to a data source. Its connection object is created with it; opening
// hands the connection string to the provider it names.
class TADOConnection : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)
    Q_PROPERTY(QString ConnectionString READ connectionString WRITE setConnectionString)
    Q_PROPERTY(bool LoginPrompt READ loginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(mzsf::Ado::TConnectMode Mode READ mode WRITE setMode)
    Q_PROPERTY(QString Provider READ provider WRITE setProvider)
    Q_PROPERTY(bool KeepConnection READ keepConnection WRITE setKeepConnection)
    Q_PROPERTY(mzsf::Ado::TConnectOption ConnectOptions READ connectOptions WRITE setConnectOptions)
    Q_PROPERTY(mzsf::Ado::TCursorLocation CursorLocation READ cursorLocation WRITE setCursorLocation)
    Q_PROPERTY(int ConnectionTimeout READ connectionTimeout WRITE setConnectionTimeout)
    Q_PROPERTY(int CommandTimeout READ commandTimeout WRITE setCommandTimeout)

public:
    // Throws Exception "Error creating object.  Please verify ..." when COM is not
    // initialised on this thread.
    explicit TADOConnection(TComponent *owner = nullptr);
    // Closes the connection.
    ~TADOConnection() override;

    // While the definition is read, Connected = True is only remembered; loaded() opens.
    bool connected() const { return m_session != nullptr; }
    void setConnected(bool connected);
    // Opens unless open. Throws EOleException.
    void open();
    // Closes the data sets on this connection, then the connection.
    void close();

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &text);
    bool loginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool v) { m_loginPrompt = v; }
    Ado::TConnectMode mode() const { return m_mode; }
    void setMode(Ado::TConnectMode mode);
    QString provider() const { return m_provider; }
    void setProvider(const QString &name);
    bool keepConnection() const { return m_keepConnection; }
    void setKeepConnection(bool v) { m_keepConnection = v; }
    Ado::TConnectOption connectOptions() const { return m_connectOptions; }
    void setConnectOptions(Ado::TConnectOption v) { m_connectOptions = v; }
    Ado::TCursorLocation cursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(Ado::TCursorLocation v) { m_cursorLocation = v; }
    int connectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int v) { m_connectionTimeout = v; }
    int commandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int v) { m_commandTimeout = v; }

    // The provider's session while connected; null otherwise.
    db::ProviderConnection *session() const { return m_session.get(); }
    // The provider the open uses: the connection string's, else the Provider setting.
    QString effectiveProvider() const;
    // Attempts to open so far (successful or not); opens that found it open are not counted.
    int openAttempts() const { return m_openAttempts; }

    // The after-loading step: opens when Connected was stored True; a failure goes to the
    // application's error display and no further.
    void loaded() override;

    // Queries running on this connection.
    void attachDataSet(TADOQuery *query);
    void detachDataSet(TADOQuery *query);

private:
    std::unique_ptr<db::ProviderConnection> m_session;
    QList<TADOQuery *> m_dataSets;
    QString m_connectionString;
    QString m_provider;
    bool m_streamedConnected = false;
    bool m_loginPrompt = true;
    Ado::TConnectMode m_mode = Ado::cmUnknown;
    bool m_keepConnection = true;
    Ado::TConnectOption m_connectOptions = Ado::coConnectUnspecified;
    Ado::TCursorLocation m_cursorLocation = Ado::clUseClient;
    int m_connectionTimeout = 15;
    int m_commandTimeout = 30;
    int m_openAttempts = 0;
};

} // namespace mzsf
