/*
 * Connects the databases, tables and queries of a report to the program's providers and hands
 * their rows to the report. A dataset's open() asks unusable() first, then opens the connection
 * its database holds, gives the query its statement and marker values, and runs it. In a run,
 * initialize() turns a failure into a report error and a flag under which fields read as empty;
 * finalize() closes query and connection and clears the flag. Provider messages pass through
 * hidden() before they are thrown on.
 */
#include "reporting/DataComponents.h"

#include "core/Exceptions.h"
#include "db/Provider.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "reporting/TfrxReport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace mzsf::reporting {

namespace {

// Desktop files are opened under this name even when the stored string names an ACE provider or
// none at all.
const QString kDesktopProvider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");

// Goes by the ending alone and does not look for the file, so "Shop.MDB" passes and an empty
// source does not.
bool isDesktopFile(const QString &source)
{
    return source.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive) ||
           source.endsWith(QLatin1String(".accdb"), Qt::CaseInsensitive);
}

// An empty provider counts, so a string with nothing but a Data Source ending in .mdb is still a
// desktop database.
bool isDesktopProvider(const QString &p)
{
    return p.isEmpty() || p.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive) ||
           p.startsWith(QLatin1String("Microsoft.ACE.OLEDB"), Qt::CaseInsensitive);
}

bool isOdbcProvider(const QString &p)
{
    // The dot in the prefix admits versioned names such as "MSDASQL.1" but not a longer name that
    // merely begins with the same letters.
    return p.compare(QLatin1String("MSDASQL"), Qt::CaseInsensitive) == 0 ||
           p.startsWith(QLatin1String("MSDASQL."), Qt::CaseInsensitive);
}

QString who(const TComponent &c)
{
    // An unnamed component is called by its class without the namespaces:
    // "mzsf::reporting::TfrxADOTable" gives "TfrxADOTable".
    return c.name().isEmpty() ? QString::fromLatin1(c.metaObject()->className()).section(QLatin1String("::"), -1)
                              : c.name();
}

// A stored value read as the parameter's type says; numbers as the file wrote them, with a
// decimal comma or point.
Variant typedValue(const QString &type, const QString &text)
{
    const QString t = type.toLower();
    auto number = [&text](bool &ok) {
        // A comma becomes the decimal point only when there is no point yet: "1,5" reads as 1.5,
        // while "1,234.5" keeps its comma and fails to convert.
        QString s = text.trimmed();
        if (!s.contains(u'.'))
            s.replace(u',', u'.');
        return s.toDouble(&ok);
    };
    bool ok = false;
    if (t == u"ftsmallint" || t == u"ftinteger" || t == u"ftword" || t == u"ftlargeint" || t == u"ftautoinc" ||
        t == u"ftshortint" || t == u"ftbyte" || t == u"ftlongword") {
        // Text that is not a whole number, such as "3.5", gives an empty Variant rather than a
        // rounded value.
        const qint64 v = text.trimmed().toLongLong(&ok);
        return ok ? Variant(std::int64_t(v)) : Variant();
    }
    if (t == u"ftfloat" || t == u"ftbcd" || t == u"ftfmtbcd" || t == u"ftcurrency" || t == u"ftextended" ||
        t == u"ftsingle") {
        const double v = number(ok);
        return ok ? Variant(v) : Variant();
    }
    if (t == u"ftboolean") {
        const QString s = text.trimmed();
        return Variant(s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == u"1" || s == u"-1");
    }
    if (t == u"ftdate" || t == u"ftdatetime" || t == u"fttime" || t == u"fttimestamp") {
        // The patterns are tried in order and each must match the whole text, so a date without a
        // time fails the first and is taken by the second. Text that fits none is tried as a day
        // number: "45000,5" becomes 45000.5.
        const QString s = text.trimmed();
        for (const char *f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy",
                              "yyyy/M/d H:mm:ss", "yyyy/M/d", "HH:mm:ss"}) {
            const QDateTime d = QDateTime::fromString(s, QLatin1String(f));
            if (d.isValid())
                return Variant::dateTime(dayNumberFromDateTime(d));
        }
        const double v = number(ok); // a day number
        return ok ? Variant::dateTime(v) : Variant();
    }
    // An unknown or missing type keeps the text as it stands, outer spaces included.
    return Variant(text);
}

} // namespace

// ---- the connection ----------------------------------------------------------------------

TfrxADODatabase::TfrxADODatabase(TComponent *owner) : TComponent(owner) {}

// Defined here because the header only declares TADOConnection, and the unique_ptr needs the full
// type to delete it.
TfrxADODatabase::~TfrxADODatabase()
{
    close();
}

void TfrxADODatabase::setDatabaseName(const QString &v)
{
    if (v == m_databaseName)
        return;
    // The connection object itself is dropped, so the next open() builds one for the new string. A
    // pointer that open() returned earlier does not outlive this.
    close();
    m_connection.reset();
    m_databaseName = v;
}

// Must stay the same test as in effectiveString(), so that table names are bracketed exactly when
// the desktop engine gets the connection.
bool TfrxADODatabase::isDesktopDatabase() const
{
    const auto cs = db::ConnectionString::parse(m_databaseName);
    return isDesktopFile(cs.value(QStringLiteral("Data Source")).trimmed()) &&
           isDesktopProvider(cs.value(QStringLiteral("Provider")).trimmed());
}

// Returns an empty string when the stored one fits neither kind handled here; provider then still
// holds the stored name, which unusable() puts in its message.
QString TfrxADODatabase::effectiveString(QString &provider) const
{
    const auto cs = db::ConnectionString::parse(m_databaseName);
    const QString p = cs.value(QStringLiteral("Provider")).trimmed();
    const QString source = cs.value(QStringLiteral("Data Source")).trimmed();
    if (isDesktopFile(source) && isDesktopProvider(p)) {
        // A relative file is the report's neighbour, wherever the program was started.
        auto *report = qobject_cast<TfrxReport *>(owner());
        // A report without a file name has no folder, so the current directory stands in.
        const QString folder = report && !report->fileName().isEmpty() ? QFileInfo(report->fileName()).absolutePath()
                                                                       : QDir::currentPath();
        provider = kDesktopProvider;
        // An absolute path is kept, a relative one is joined to the folder: "data\shop.mdb" beside
        // a report in C:\reports becomes "C:/reports/data/shop.mdb". Both arguments go in with one
        // arg() call, so a "%2" inside a value is not replaced. The result carries these two
        // entries and no others.
        return QStringLiteral("Provider=%1;Data Source=\"%2\"")
            .arg(provider, QDir(folder).absoluteFilePath(QDir::fromNativeSeparators(source)));
    }
    if (isOdbcProvider(p)) {
        provider = QStringLiteral("MSDASQL");
        // The last Provider entry is the one read.
        return m_databaseName + QStringLiteral(";Provider=MSDASQL");
    }
    provider = p;
    return {};
}

// Looks only at the string and the registered providers and connects to nothing, so a missing file
// or a refused login shows up in open() instead.
QString TfrxADODatabase::unusable() const
{
    QString provider;
    if (!effectiveString(provider).isEmpty() && db::isProviderRegistered(provider))
        return {};
    const QString cls = QStringLiteral("TfrxADODatabase");
    if (provider.isEmpty())
        return QStringLiteral("%1: 数据组件 %2 没有给出本程序能连接的数据库, 没有数据").arg(who(*this), cls);
    return QStringLiteral("%1: 数据组件 %2 的提供者 %3 在本程序里无法连接, 没有数据").arg(who(*this), cls, provider);
}

QString TfrxADODatabase::hidden(QString message) const
{
    const auto cs = db::ConnectionString::parse(m_databaseName);
    // Empty secrets are skipped because replacing an empty string would put asterisks between all
    // the letters of the message.
    for (const QString &secret : {cs.password(), cs.value(QStringLiteral("Jet OLEDB:Database Password"))})
        if (!secret.isEmpty())
            message.replace(secret, QStringLiteral("***"));
    return message;
}

TADOConnection *TfrxADODatabase::open()
{
    if (const QString why = unusable(); !why.isEmpty())
        throw Exception(why);
    if (m_connection && m_connection->connected())
        return m_connection.get();
    QString provider;
    const QString text = effectiveString(provider);
    try {
        // close() keeps this object, so a reopened database configures the same one and queries
        // that point to it stay valid.
        if (!m_connection)
            m_connection = std::make_unique<TADOConnection>();
        m_connection->setConnectionString(text);
        // Other users may go on reading and writing the database while the report has it open.
        m_connection->setMode(Ado::cmShareDenyNone);
        m_connection->setLoginPrompt(false);
        m_connection->open();
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("%1: %2").arg(who(*this), hidden(e.message())));
    }
    return m_connection.get();
}

void TfrxADODatabase::close()
{
    if (m_connection)
        m_connection->close();
}

bool TfrxADODatabase::connected() const
{
    return m_connection && m_connection->connected();
}

// ---- parameters --------------------------------------------------------------------------

void TfrxParamItem::setValueText(const QString &v)
{
    m_valueText = v;
    // Without this a value set earlier by the script would go on hiding the new text.
    reset();
}

Variant TfrxParamItem::value() const
{
    // The text is converted at each read, so DataType may be loaded before or after Value.
    return m_set ? m_value : typedValue(m_dataType, m_valueText);
}

void TfrxParamItem::setValue(const Variant &v)
{
    m_value = v;
    // A separate flag, because an empty Variant is also a value a script can set; it then counts
    // in hasValue() and overrides the stored text.
    m_set = true;
}

// With duplicate names the first item wins.
TfrxParamItem *TfrxParams::find(const QString &name) const
{
    for (int i = 0; i < count(); ++i)
        if (param(i)->name().compare(name, Qt::CaseInsensitive) == 0)
            return param(i);
    return nullptr;
}

// ---- tables and queries ------------------------------------------------------------------

TfrxReportDataSet::TfrxReportDataSet(TComponent *owner) : TfrxDBDataset(owner) {}

TfrxReportDataSet::~TfrxReportDataSet()
{
    // The base class holds a plain view of the query, so it must let go before the query is
    // destroyed.
    setDataSet(nullptr);
    m_query.reset();
}

QString TfrxReportDataSet::definitionClass() const
{
    return QString::fromLatin1(metaObject()->className()).section(QLatin1String("::"), -1);
}

QString TfrxReportDataSet::line(const QString &message) const
{
    return QStringLiteral("%1: %2").arg(who(*this), message);
}

QString TfrxReportDataSet::unusable() const
{
    TfrxADODatabase *db = adoDatabase();
    // Also reached when the database is a component of another class, since adoDatabase() casts
    // and then gives null.
    if (!db)
        return line(QStringLiteral("数据组件 %1 没有连接数据库, 没有数据").arg(definitionClass()));
    return db->unusable();
}

void TfrxReportDataSet::open()
{
    if (active())
        return;
    if (const QString why = unusable(); !why.isEmpty())
        throw Exception(why);
    TfrxADODatabase *db = adoDatabase();
    TADOConnection *connection = db->open();
    // The query is made once and handed to the base class, which reads rows through it; later runs
    // only change its connection, text and values.
    if (!m_query) {
        m_query = std::make_unique<TADOQuery>();
        // The report only reads.
        m_query->setLockType(Ado::ltReadOnly);
        setDataSet(m_query.get());
    }
    m_query->setConnection(connection);
    // The text goes in before bind(), which takes the marker names from the query's own parameter
    // list.
    m_query->sql()->setText(statement(*db));
    bind(*m_query);
    try {
        m_query->open();
    } catch (const Exception &e) {
        throw Exception(line(db->hidden(e.message())));
    }
    m_failed = false;
}

void TfrxReportDataSet::close()
{
    if (m_query)
        m_query->close();
}

bool TfrxReportDataSet::active() const
{
    return m_query && m_query->active();
}

void TfrxReportDataSet::requery()
{
    close();
    open();
}

void TfrxReportDataSet::initialize()
{
    if (!active()) {
        try {
            open();
        } catch (const Exception &e) {
            // Nothing is thrown to the caller: the error goes to the report, and the base class is
            // not initialized because there are no rows to walk.
            m_failed = true;
            if (auto *report = qobject_cast<TfrxReport *>(owner()))
                report->addError(e.message());
            return;
        }
    }
    m_failed = false;
    // Opened above: the base class walks it, and opens nothing of its own.
    const bool openSource = openDataSource();
    // Switched off only for the base call, then put back as the definition had it.
    setOpenDataSource(false);
    TfrxDBDataset::initialize();
    setOpenDataSource(openSource);
}

void TfrxReportDataSet::finalize()
{
    // The base class finishes while the query is still open; then the query closes, and last the
    // connection it runs over.
    TfrxDBDataset::finalize();
    // The rows belong to this run; the next one reads them anew.
    close();
    if (TfrxADODatabase *db = adoDatabase())
        db->close();
    m_failed = false;
    m_askedFields.clear();
}

QStringList TfrxReportDataSet::fieldNames() const
{
    return m_failed ? m_askedFields : TfrxDBDataset::fieldNames();
}

int TfrxReportDataSet::fieldIndex(const QString &name) const
{
    if (!m_failed)
        return TfrxDBDataset::fieldIndex(name);
    // A failed dataset pretends to have each field asked for, numbering them as they come: "Name"
    // gets 0, "Price" gets 1, and "name" finds 0 again. The list grows in a const method, hence
    // mutable.
    for (int i = 0; i < m_askedFields.size(); ++i)
        if (m_askedFields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    m_askedFields.append(name);
    return int(m_askedFields.size()) - 1;
}

Variant TfrxReportDataSet::value(int field) const
{
    return m_failed ? Variant() : TfrxDBDataset::value(field);
}

QString TfrxReportDataSet::displayText(int field) const
{
    return m_failed ? QString() : TfrxDBDataset::displayText(field);
}

QString TfrxADOTable::unusable() const
{
    // Comes first because the bracket check below uses adoDatabase() without testing it for null.
    if (QString why = TfrxReportDataSet::unusable(); !why.isEmpty())
        return why;
    if (m_tableName.trimmed().isEmpty())
        return line(QStringLiteral("没有给出表名, 没有数据"));
    // The desktop engine's brackets have no way to hold a closing bracket.
    if (adoDatabase()->isDesktopDatabase() && m_tableName.contains(u']'))
        return line(QStringLiteral("无效的表名 %1").arg(m_tableName));
    return {};
}

QString TfrxADOTable::statement(const TfrxADODatabase &db) const
{
    // The name is one identifier, quoted, whatever it holds.
    if (db.isDesktopDatabase())
        return QStringLiteral("select * from [%1]").arg(m_tableName);
    // Quotes inside the name are doubled, so a"b becomes "a""b" and stays one identifier.
    return QStringLiteral("select * from \"%1\"").arg(QString(m_tableName).replace(u'"', QStringLiteral("\"\"")));
}

TfrxADOQuery::TfrxADOQuery(TComponent *owner)
    : TfrxReportDataSet(owner), m_sql(new TStrings(this)), m_params(new TfrxParams(this))
{
}

QString TfrxADOQuery::unusable() const
{
    if (QString why = TfrxReportDataSet::unusable(); !why.isEmpty())
        return why;
    if (m_sql->text().trimmed().isEmpty())
        return line(QStringLiteral("没有 SQL 语句, 没有数据"));
    return {};
}

void TfrxADOQuery::resetParams()
{
    for (int i = 0; i < m_params->count(); ++i)
        m_params->param(i)->reset();
}

QString TfrxADOQuery::statement(const TfrxADODatabase &) const
{
    return m_sql->text();
}

// Gives one value per marker, in marker order, so a name used twice is filled twice. An expression
// wins over a set or stored value, and that over the master's field; a marker with none of them
// gets an empty Variant.
QVector<Variant> TfrxADOQuery::boundValues(const TADOQuery &query) const
{
    QVector<Variant> values;
    TParameters *markers = query.parameters();
    for (int i = 0; i < markers->count(); ++i) {
        const QString name = markers->parameter(i)->name();
        const TfrxParamItem *p = m_params->find(name);
        Variant v;
        if (p && !p->expression().trimmed().isEmpty()) {
            if (!evaluator())
                throw Exception(line(QStringLiteral("参数 %1 的表达式只在报表运行时有值").arg(name)));
            v = evaluator()(p->expression());
        } else if (p && p->hasValue()) {
            v = p->value();
        } else if (m_master && m_master->isFieldExists(name)) {
            // A detail's parameter takes its master's field of the same name.
            v = m_master->value(name);
        }
        values.append(v);
    }
    return values;
}

void TfrxADOQuery::bind(TADOQuery &query) const
{
    // Kept for sourceFirst(), which compares it with the values of the current master row.
    m_lastBound = boundValues(query);
    TParameters *markers = query.parameters();
    for (int i = 0; i < markers->count(); ++i)
        markers->parameter(i)->setValue(m_lastBound[i]);
}

void TfrxADOQuery::sourceFirst()
{
    // If the master moves from customer 7 to 8 the query runs again; if the next row also has 7,
    // the open rows are reused. This comes before the base call so that the walk starts on the new
    // rows.
    if (m_master && active()) {
        const TADOQuery *q = qobject_cast<const TADOQuery *>(dataSet());
        if (q && boundValues(*q) != m_lastBound)
            requery();
    }
    TfrxReportDataSet::sourceFirst();
}

QString TfrxForeignDataSet::unusable() const
{
    // Does not ask the base class, so the answer is the same with or without a database. It is
    // never empty, so open() throws before it needs a statement.
    return line(QStringLiteral("数据组件 %1 在本程序里无法连接, 没有数据").arg(m_class));
}

// ---- the definition's side ---------------------------------------------------------------

TComponent *createDataComponent(const QString &className, TComponent *owner)
{
    if (className.compare(QLatin1String("TfrxADODatabase"), Qt::CaseInsensitive) == 0)
        return new TfrxADODatabase(owner);
    if (className.compare(QLatin1String("TfrxADOTable"), Qt::CaseInsensitive) == 0)
        return new TfrxADOTable(owner);
    if (className.compare(QLatin1String("TfrxADOQuery"), Qt::CaseInsensitive) == 0)
        return new TfrxADOQuery(owner);
    return nullptr;
}

bool isDataComponent(const QObject *o)
{
    // The second cast also covers foreign datasets, which derive from TfrxReportDataSet.
    return qobject_cast<const TfrxADODatabase *>(o) || qobject_cast<const TfrxReportDataSet *>(o);
}

QStringList unusableDataComponents(const TfrxReport &report)
{
    QStringList lines;
    for (TComponent *c : report.components()) {
        QString why;
        if (auto *db = qobject_cast<TfrxADODatabase *>(c))
            why = db->unusable();
        else if (auto *ds = qobject_cast<TfrxReportDataSet *>(c);
                 ds && (!ds->adoDatabase() || ds->adoDatabase()->unusable().isEmpty()))
            why = ds->unusable(); // one over a database that cannot connect is named by it
        // Identical lines are listed once. Three tables over one database that cannot connect also
        // give a single line, the database's own, since the branch above passes them over.
        if (!why.isEmpty() && !lines.contains(why))
            lines << why;
    }
    return lines;
}

} // namespace mzsf::reporting
