/*
 * Turns SQL text with named parameters into a positional command, runs it over a connection and
 * loads the rows into the data set's snapshot. A change of the SQL lines closes the set and goes
 * through setCommandText, which leaves three results that must stay in step: the rewritten text,
 * the marker names in order, and the parameter list. Opening reaches openCursor, which drains the
 * rowset from executeRowset and keeps the column descriptions. Later edits are sent back through
 * applyChange with that same text and those columns.
 */
#include "TADOQuery.h"

#include "TDataSource.h"
#include "component/ClassRegistry.h"

namespace mzsf {

// The first match in list order wins, and letter case is ignored, so ":ID" and ":id" share one
// parameter.
TParameter *TParameters::findParam(const QString &name) const
{
    for (int i = 0; i < count(); ++i)
        if (parameter(i)->name().compare(name, Qt::CaseInsensitive) == 0)
            return parameter(i);
    return nullptr;
}

// Does not look for an existing name; setCommandText calls findParam first to keep names unique.
TParameter *TParameters::addParameter(const QString &name)
{
    auto *p = static_cast<TParameter *>(add());
    if (p)
        p->setName(name);
    return p;
}

namespace db {

namespace {
// Accepting every unit above 0x7F also takes both halves of a surrogate pair, so a name is not cut
// in the middle of such a character.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.unicode() > 0x7F;
}
} // namespace

// Works in one pass: "a = :id AND b = ':x'" becomes "a = ? AND b = ':x'" with names holding "id".
// A name used twice is listed twice, because each "?" needs its own value.
QString parseParameters(const QString &text, QStringList &names)
{
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        // Quoted text, bracketed names and #date# literals may hold ":" of their own.
        QChar close;
        if (c == u'\'' || c == u'"')
            close = c;
        else if (c == u'[')
            close = u']';
        else if (c == u'#')
            close = u'#';
        if (!close.isNull()) {
            // An unclosed quote runs to the end of the text. A doubled quote needs no special
            // case: 'it''s' is copied as two adjacent literals, 'it' and 's'.
            int end = text.indexOf(close, i + 1);
            end = end < 0 ? n : end + 1;
            out += QStringView(text).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == u':') {
            if (i + 1 < n && text[i + 1] == u':') {
                out += u':';
                i += 2;
                continue;
            }
            int j = i + 1;
            while (j < n && isNameChar(text[j]))
                ++j;
            // A colon with no name after it is not a marker and is copied as it stands.
            if (j > i + 1) {
                names.append(text.mid(i + 1, j - i - 1));
                out += u'?';
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace db

TADOQuery::TADOQuery(TComponent *owner)
    : TDataSet(owner), m_sql(new TStrings(this)), m_parameters(new TParameters(this))
{
    connect(m_sql, &TStrings::changed, this, [this] { sqlChanged(); });
}

// Closes while the connection is still attached. The QPointer reads null if the connection was
// destroyed first, so there is then nothing to detach from.
TADOQuery::~TADOQuery()
{
    close();
    if (m_connection)
        m_connection->detachDataSet(this);
}

void TADOQuery::setConnection(TADOConnection *connection)
{
    // Assigning the same connection again leaves an open data set open.
    if (connection == m_connection)
        return;
    if (!isLoading())
        close();
    if (m_connection) {
        m_connection->detachDataSet(this);
        removeFreeNotification(m_connection);
    }
    m_connection = connection;
    if (m_connection) {
        m_connection->attachDataSet(this);
        m_connection->freeNotification(this);
    }
}

void TADOQuery::notification(TComponent *component)
{
    // The comparison needs the QPointer still set, so the notice must come before the connection's
    // QObject part is destroyed.
    if (component == m_connection.data()) {
        close();
        m_connection = nullptr;
    }
}

void TADOQuery::sqlChanged()
{
    // Closing comes first because applyChange sends m_commandText with a change; the open snapshot
    // belongs to the old text.
    if (!isLoading())
        close();
    setCommandText(m_sql->text());
}

void TADOQuery::setCommandText(const QString &text)
{
    QStringList names;
    m_commandText = m_paramCheck && !text.isEmpty() ? db::parseParameters(text, names) : text;
    m_markers = names;
    // The list is rebuilt on every change of text, so parameter values have to be assigned after
    // the SQL.
    m_parameters->clear();
    for (const QString &name : std::as_const(names))
        if (!m_parameters->findParam(name))
            m_parameters->addParameter(name);

    // Past this point the assignment may open the connection. While loading it stops here, with
    // the parameters found in the text alone.
    if (!m_paramCheck || text.isEmpty() || !m_connection || isLoading())
        return;
    // The provider describes the parameters; nothing here may fail the assignment, errors
    // in the statement show when it is opened.
    try {
        m_connection->open();
        if (auto *session = m_connection->session()) {
            const QStringList described = session->describeParameters(m_commandText);
            // Described names extend the parameter list but not m_markers, so they are bound only
            // when the text had no markers.
            for (const QString &name : described)
                if (!m_parameters->findParam(name))
                    m_parameters->addParameter(name);
        }
    } catch (const std::exception &) {
    }
}

bool TADOQuery::canModify() const
{
    return active() && (m_lockType == Ado::ltOptimistic || m_lockType == Ado::ltPessimistic ||
                        m_lockType == Ado::ltBatchOptimistic);
}

// Values follow the markers when there are any, otherwise the list order. For "x = :a OR y = :a"
// the list has one parameter, but two values are sent.
std::unique_ptr<db::Rowset> TADOQuery::executeRowset()
{
    if (!m_connection)
        databaseError(QStringLiteral("Missing Connection or ConnectionString"));
    m_connection->open();
    db::ProviderConnection *session = m_connection->session();
    std::vector<Variant> parameterValues;
    // One value per marker: a name written twice is bound twice.
    if (!m_markers.isEmpty())
        for (const QString &name : std::as_const(m_markers)) {
            const TParameter *p = m_parameters->findParam(name);
            parameterValues.push_back(p ? p->value() : Variant());
        }
    else
        for (int i = 0; i < m_parameters->count(); ++i)
            parameterValues.push_back(m_parameters->parameter(i)->value());
    return db::oleCall([&] {
        std::unique_ptr<db::Rowset> rowset = parameterValues.empty() ? session->execute(m_commandText)
                                                                     : session->execute(m_commandText, parameterValues);
        // Thrown inside the oleCall wrapper so that a missing rowset takes the same path as an
        // error from execute.
        if (!rowset)
            throw db::ProviderError(QStringLiteral("Operation is not allowed when the object is closed"),
                                    db::E_ADO_OPERATION_CLOSED, QStringLiteral("ADODB.Recordset"));
        return rowset;
    });
}

void TADOQuery::openCursor(std::vector<db::ColumnDesc> &columns, std::vector<TRecord> &records)
{
    std::unique_ptr<db::Rowset> rowset = executeRowset();
    db::oleCall([&] {
        columns = rowset->columns();
        TRecord row;
        while (rowset->fetch(row)) {
            // Gives every record exactly one value per column: short rows are padded with default
            // Variants and longer ones cut.
            row.resize(columns.size());
            records.push_back(std::move(row));
            row = TRecord();
        }
    });
    // Reached only after all rows were read, so a failed fetch leaves the earlier columns in
    // place.
    m_columns = columns;
}

// Uses the existing session and does not open the connection. Failures of the kinds caught here
// leave as EDatabaseError, the type by which the apply methods refuse a change.
void TADOQuery::applyChange(const db::RowChange &change)
{
    db::ProviderConnection *session = m_connection ? m_connection->session() : nullptr;
    if (!session)
        throw EDatabaseError(QStringLiteral("Operation is not allowed when the object is closed"));
    try {
        session->applyChange(change);
    } catch (const db::ProviderError &e) {
        // The provider's code goes into the message, as EDatabaseError is given only text here.
        throw EDatabaseError(db::oleErrorMessage(e.message(), e.code()));
    } catch (const EDatabaseError &) {
        throw;
    } catch (const Exception &e) {
        throw EDatabaseError(db::trimOleDescription(e.message()));
    }
}

void TADOQuery::applyUpdate(int, const TRecord &oldRecord, const TRecord &newRecord)
{
    applyChange({db::RowChange::Kind::Update, m_commandText, m_columns, oldRecord, newRecord});
}

// An insert has no old record and a delete no new one; the empty side is passed as {}.
void TADOQuery::applyInsert(int, const TRecord &newRecord)
{
    applyChange({db::RowChange::Kind::Insert, m_commandText, m_columns, {}, newRecord});
}

void TADOQuery::applyDelete(int, const TRecord &oldRecord)
{
    applyChange({db::RowChange::Kind::Delete, m_commandText, m_columns, oldRecord, {}});
}

namespace db {
void registerClasses()
{
    ClassRegistry::add<TADOConnection>(QStringLiteral("TADOConnection"));
    ClassRegistry::add<TADOQuery>(QStringLiteral("TADOQuery"));
    ClassRegistry::add<TDataSource>(QStringLiteral("TDataSource"));
}
} // namespace db

} // namespace mzsf
