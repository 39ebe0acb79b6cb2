/*
 * Splits connection strings into entries and keeps two process-wide settings: the table of
 * provider factories and the statement progress handler. Providers are registered under a
 * lower-cased name, and createProvider looks the name up and runs the factory for a new object.
 * Neither the table nor the handler has a lock, so changing one must not overlap with its use on
 * another thread.
 */
#include "Provider.h"

#include <utility>

#include <QStringList>

namespace mzsf::db {

ConnectionString ConnectionString::parse(const QString &text)
{
    ConnectionString cs;
    cs.m_text = text;
    // Entries are "Key=Value" separated by ";"; a value may be quoted to hold a ";".
    int i = 0;
    const int n = text.size();
    while (i < n) {
        int eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        // The key is everything up to the next "=", trimmed and lower-cased; value() and
        // contains() lower-case their argument to match.
        QString key = text.mid(i, eq - i).trimmed().toLower();
        int j = eq + 1;
        while (j < n && text[j] == u' ')
            ++j;
        QString value;
        if (j < n && (text[j] == u'"' || text[j] == u'\'')) {
            QChar q = text[j];
            int end = text.indexOf(q, j + 1);
            // An unclosed quote takes the rest of the text. After a closed one, anything up to the
            // next ";" is skipped.
            if (end < 0)
                end = n;
            value = text.mid(j + 1, end - j - 1);
            j = text.indexOf(QLatin1Char(';'), end);
            i = j < 0 ? n : j + 1;
        } else if (j < n && text[j] == u'{') {
            // An ODBC value in braces ("Driver={PostgreSQL Unicode}", "Pwd={a;b}") is kept
            // whole, braces included; "}}" stands for a brace inside it.
            int end = j + 1;
            // Steps over "}}" as a pair and stops at a single "}": "{a}}b}" ends at its last
            // brace. If none is found, end reaches n, hence the qMin below.
            while (end < n && !(text[end] == u'}' && (end + 1 >= n || text[end + 1] != u'}')))
                end += text[end] == u'}' ? 2 : 1;
            value = text.mid(j, qMin(end + 1, n) - j);
            int semi = text.indexOf(QLatin1Char(';'), qMin(end + 1, n));
            i = semi < 0 ? n : semi + 1;
        } else {
            int semi = text.indexOf(QLatin1Char(';'), j);
            value = text.mid(j, (semi < 0 ? n : semi) - j).trimmed();
            i = semi < 0 ? n : semi + 1;
        }
        // A repeated key replaces the earlier value.
        if (!key.isEmpty())
            cs.m_entries.insert(key, value);
    }
    return cs;
}

QString ConnectionString::value(const QString &key) const
{
    return m_entries.value(key.toLower());
}

bool ConnectionString::contains(const QString &key) const
{
    return m_entries.contains(key.toLower());
}

QString ConnectionString::password() const
{
    // Pwd wins whenever it is present, even when empty.
    QString password =
        contains(QStringLiteral("pwd")) ? value(QStringLiteral("pwd")) : value(QStringLiteral("password"));
    // Undoes the brace form that parse keeps: "{a}}b}" gives "a}b".
    if (password.size() >= 2 && password.startsWith(u'{') && password.endsWith(u'}'))
        password = password.mid(1, password.size() - 2).replace(QStringLiteral("}}"), QStringLiteral("}"));
    return password;
}

namespace {
QMap<QString, ProviderFactory> &registry()
{
    // Built on first use, so registration also works from static initialisers in other source
    // files.
    static QMap<QString, ProviderFactory> r;
    return r;
}
} // namespace

namespace {
StatementProgressHandler &progressHandler()
{
    static StatementProgressHandler h;
    return h;
}
} // namespace

// The returned handler lets a caller put the previous one back; an empty handler switches progress
// off.
StatementProgressHandler setStatementProgressHandler(StatementProgressHandler handler)
{
    return std::exchange(progressHandler(), std::move(handler));
}

std::unique_ptr<StatementProgress> beginStatementProgress()
{
    // Asks the handler for a new object each time; the handler may itself return null, so callers
    // have to check.
    return progressHandler() ? progressHandler()() : nullptr;
}

void registerProvider(const QString &name, ProviderFactory factory)
{
    // Registering a name again replaces its factory. Lookups trim the name but this does not, so
    // it must come without surrounding blanks.
    registry().insert(name.toLower(), std::move(factory));
}

std::unique_ptr<Provider> createProvider(const QString &name)
{
    auto it = registry().constFind(name.trimmed().toLower());
    if (it == registry().constEnd())
        return nullptr;
    return (*it)();
}

bool isProviderRegistered(const QString &name)
{
    return registry().contains(name.trimmed().toLower());
}

} // namespace mzsf::db
