/*
 * A database provider for tests that answers from memory. install() registers it under name() and
 * starts from a fresh State; an open then yields a Session, whose execute returns a Rows over one
 * canned result or throws. They all share the single object behind state(): a test fills in
 * results or a refusal beforehand and reads counters and last arguments afterwards. Fill it after
 * install(), which discards earlier contents.
 */
#pragma once

// A provider for tests: the data source is a file that must exist; statements are looked up
// in a table of canned results and errors.

#include "db/Provider.h"

#include <QFileInfo>
#include <QMap>

namespace fake {

using namespace mzsf;

struct Result {
    std::vector<db::ColumnDesc> columns;
    std::vector<std::vector<Variant>> rows;
    QString error; // when set, execute fails with it
    // The literal does not fit a signed 32-bit integer, so it is cast and reads as -2147217900.
    std::int32_t code = std::int32_t(0x80040E14u);
};

struct State {
    int opens = 0; // successful opens
    int failedOpens = 0;
    int describes = 0;
    int executes = 0;
    int lastMode = -1;
    // The question marks tell "no open tried yet" from an open with an empty user or password.
    QString lastUser = QStringLiteral("?"), lastPassword = QStringLiteral("?");
    QString lastCommand;
    QString changeRefusal; // when set, applyChange fails with it
    int changes = 0;
    // Only the incoming command is trimmed, so a key stored with outer blanks is never found; case
    // and inner spacing must match exactly.
    QMap<QString, Result> results; // by command text with surrounding blanks removed
};

inline State &state()
{
    static State s;
    return s;
}

class Session : public db::ProviderConnection {
public:
    std::unique_ptr<db::Rowset> execute(const QString &commandText) override;
    QStringList describeParameters(const QString &) override
    {
        ++state().describes;
        return {};
    }
    void applyChange(const db::RowChange &change) override
    {
        // Refusal is tested before counting, so changes holds accepted changes only.
        if (!state().changeRefusal.isEmpty())
            throw db::ProviderError(state().changeRefusal, std::int32_t(0x80004005u));
        ++state().changes;
    }
};

class Rows : public db::Rowset {
public:
    explicit Rows(Result r) : m_r(std::move(r)) {}
    const std::vector<db::ColumnDesc> &columns() const override { return m_r.columns; }
    bool fetch(std::vector<Variant> &row) override
    {
        if (m_i >= m_r.rows.size())
            return false;
        row = m_r.rows[m_i++];
        return true;
    }

private:
    Result m_r;
    size_t m_i = 0;
};

inline std::unique_ptr<db::Rowset> Session::execute(const QString &commandText)
{
    ++state().executes;
    state().lastCommand = commandText;
    auto it = state().results.constFind(commandText.trimmed());
    if (it == state().results.constEnd())
        throw db::ProviderError(QStringLiteral("Syntax error in statement.  \r\n"), std::int32_t(0x80040E14u),
                                QStringLiteral("Fake"));
    if (!it->error.isEmpty())
        throw db::ProviderError(it->error, it->code, QStringLiteral("Fake"));
    // Rows gets its own copy, so editing or resetting the state leaves an open rowset intact.
    return std::make_unique<Rows>(*it);
}

class Provider : public db::Provider {
public:
    std::unique_ptr<db::ProviderConnection> open(const db::ConnectionString &cs, int mode, const QString &user,
                                                 const QString &password) override
    {
        // Recorded before the file check, so a failed open updates these too.
        state().lastMode = mode;
        state().lastUser = user;
        state().lastPassword = password;
        const QString file = cs.value(QStringLiteral("Data Source"));
        // A directory fails as well as a missing path; a relative path is resolved against the
        // current directory.
        if (!QFileInfo(file).isFile()) {
            ++state().failedOpens;
            throw db::ProviderError(QStringLiteral("Could not find file '%1'.").arg(QFileInfo(file).absoluteFilePath()),
                                    std::int32_t(0x80004005u), QStringLiteral("Fake"));
        }
        ++state().opens;
        return std::make_unique<Session>();
    }
};

inline const char *name()
{
    return "MZSF.Fake.1";
}

inline void install()
{
    db::registerProvider(QString::fromLatin1(name()), [] { return std::make_unique<Provider>(); });
    state() = State();
}

} // namespace fake
