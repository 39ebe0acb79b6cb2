/*
 * Collects the dataset names a report definition refers to, runs SQL statements as datasets under
 * such names, and sets single values by name. add() makes a query and a dataset for each
 * statement, open() runs the queries, and bindTo() hands the datasets to a report. A statement
 * that throws is caught in open(), which marks its dataset failed; from then on that dataset
 * answers for itself instead of passing calls to its base class. Name lookups ignore letter case
 * throughout. Values given by name are stored as string literals in the report's script language,
 * because a variable holds an expression.
 */
#include "reporting/ReportBindings.h"

#include "component/StoredSettings.h"
#include "core/Exceptions.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "reporting/TfrxReport.h"
#include "script/Script.h"

#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>

namespace mzsf::reporting {

namespace {

// The rows of one statement under the name a definition uses. When the statement fails it
// has no rows and every field asked of it exists and is empty: the failure is said once,
// not again for each field a memo shows.
class StatementDataSet : public TfrxDBDataset {
public:
    StatementDataSet(TComponent *owner, TADOQuery *query) : TfrxDBDataset(owner), m_query(query) { setDataSet(query); }
    void setFailed() { m_failed = true; }

    // With the failed flag set, neither this nor the other overrides reach the base class, so
    // nothing touches a query that did not open.
    void initialize() override
    {
        if (!m_failed)
            TfrxDBDataset::initialize();
    }
    void finalize() override
    {
        if (!m_failed)
            TfrxDBDataset::finalize();
    }
    QStringList fieldNames() const override { return m_failed ? m_asked : TfrxDBDataset::fieldNames(); }
    // For a failed dataset a new name is added to m_asked and its position returned, so a lookup
    // never misses. Asking for "Total", "total" and "Date" gives 0, 0 and 1. The list only grows,
    // so an index handed out earlier stays good.
    int fieldIndex(const QString &name) const override
    {
        if (!m_failed)
            return TfrxDBDataset::fieldIndex(name);
        for (int i = 0; i < m_asked.size(); ++i)
            if (m_asked[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        m_asked.append(name);
        return int(m_asked.size()) - 1;
    }
    Variant value(int field) const override { return m_failed ? Variant() : TfrxDBDataset::value(field); }
    QString displayText(int field) const override { return m_failed ? QString() : TfrxDBDataset::displayText(field); }
    int recordCount() const override { return m_failed ? 0 : TfrxDBDataset::recordCount(); }

    TADOQuery *query() const { return m_query; }

protected:
    void sourceFirst() override
    {
        if (!m_failed)
            TfrxDBDataset::sourceFirst();
    }
    void sourceNext() override
    {
        if (!m_failed)
            TfrxDBDataset::sourceNext();
    }
    // A failed dataset is at its end from the start, so a loop over its rows stops before the
    // first one.
    bool sourceEof() const override { return m_failed || TfrxDBDataset::sourceEof(); }
    int sourcePosition() const override { return m_failed ? -1 : TfrxDBDataset::sourcePosition(); }

private:
    TADOQuery *m_query;
    bool m_failed = false;
    // Filled from the const fieldIndex(), hence mutable; fieldNames() reports it while the dataset
    // is failed.
    mutable QStringList m_asked;
};

// The project's own exceptions carry their message as a QString; others have only what(), read
// here in the local 8-bit encoding.
QString messageOf(const std::exception &e)
{
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->message();
    return QString::fromLocal8Bit(e.what());
}

// A text as a string literal of the report's script language, for a variable's value, which
// is an expression.
QString stringLiteral(const QString &text, const QString &language)
{
    const auto lang = script::scriptLanguageNamed(language);
    if (lang == script::ScriptLanguage::BasicScript) {
        // BASIC: quotes doubled; a character a literal cannot hold joins in as Chr(code).
        QString out;
        // Whether a quoted run is under way. A line feed between a and b gives "a" & Chr(10) &
        // "b": the run is closed before Chr, and " & " is put in only when something already
        // stands before it.
        bool open = false;
        for (QChar c : text) {
            if (c.unicode() < 0x20) {
                if (open)
                    out += u'"';
                open = false;
                out +=
                    QStringLiteral("%1Chr(%2)").arg(out.isEmpty() ? QString() : QStringLiteral(" & ")).arg(c.unicode());
                continue;
            }
            if (!open)
                out += out.isEmpty() ? QStringLiteral("\"") : QStringLiteral(" & \"");
            open = true;
            out += c;
            if (c == u'"')
                out += c;
        }
        if (open)
            out += u'"';
        // An empty text never opens a run, so the pair of quotes has to be supplied here for the
        // expression to be valid.
        return out.isEmpty() ? QStringLiteral("\"\"") : out;
    }
    // The languages that are neither BASIC nor Pascal take backslash escapes, so the backslash
    // itself must be doubled as well as the quote escaped.
    if (lang && *lang != script::ScriptLanguage::PascalScript) {
        QString out = QStringLiteral("'");
        for (QChar c : text) {
            switch (c.unicode()) {
            case '\\': out += QLatin1String("\\\\"); break;
            case '\'': out += QLatin1String("\\'"); break;
            case '\n': out += QLatin1String("\\n"); break;
            case '\r': out += QLatin1String("\\r"); break;
            case '\t': out += QLatin1String("\\t"); break;
            default: out += c;
            }
        }
        return out + u'\'';
    }
    // Pascal: quotes doubled; a character a literal cannot hold goes as #code between quotes.
    QString out;
    // Works as in the BASIC branch but without a joining operator, since Pascal literals run
    // together: it's followed by a line feed becomes 'it''s'#10.
    bool open = false;
    for (QChar c : text) {
        if (c.unicode() < 0x20) {
            if (open)
                out += u'\'';
            open = false;
            out += QStringLiteral("#%1").arg(c.unicode());
            continue;
        }
        if (!open)
            out += u'\'';
        open = true;
        out += c;
        if (c == u'\'')
            out += c;
    }
    if (open)
        out += u'\'';
    return out.isEmpty() ? QStringLiteral("''") : out;
}

// Adds the trimmed name unless it is blank or already there in another letter case; the first
// spelling met is the one kept.
void addName(QStringList &names, const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return;
    for (const QString &have : std::as_const(names))
        if (have.compare(n, Qt::CaseInsensitive) == 0)
            return;
    names << n;
}

// NAME."FIELD" as expressions write a field, in any text.
void addNamesInText(QStringList &names, const QString &text)
{
    // A cheap test that spares most texts the regular expression.
    if (!text.contains(QLatin1String(".\"")) && !text.contains(QLatin1String(". \"")))
        return;
    // Unicode properties let \w match letters beyond ASCII, so dataset names in Chinese are found
    // too.
    static const QRegularExpression re(QStringLiteral("([\\w]+)\\s*\\.\\s*\""),
                                       QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = re.globalMatch(text); it.hasNext();) {
        // Orders."Total" yields Orders. A match that starts with a digit, as in 12."x", is a
        // number before a quoted text and not a name.
        const QString name = it.next().captured(1);
        if (!name.front().isDigit())
            addName(names, name);
    }
}

// Looks through an object's stored settings: string lists and string properties are searched for
// field references, while the value of DataSetName is itself a name and is added whole.
void addNamesInSettings(QStringList &names, const QObject *o)
{
    walkSettings(o, [&](const Setting &s) {
        switch (s.kind) {
        case SettingKind::Strings: addNamesInText(names, static_cast<const TStrings *>(s.value)->text()); return false;
        case SettingKind::SubObject: return true;
        case SettingKind::Value:
            if (s.property.metaType().id() == QMetaType::QString) {
                const QString text = s.property.read(s.object).toString();
                if (qstrcmp(s.property.name(), "DataSetName") == 0)
                    addName(names, text);
                else
                    addNamesInText(names, text);
            }
            return false;
        default: return false;
        }
    });
}

} // namespace

bool splitNamedText(const QString &argument, NamedText &out)
{
    // The test below covers both a missing '=' (-1) and one in first place (0). On false, out is
    // left untouched. "A = x=y" gives the name "A" and the text " x=y": only the name is trimmed,
    // and later '=' signs belong to the text.
    const qsizetype eq = argument.indexOf(u'=');
    if (eq <= 0 || argument.left(eq).trimmed().isEmpty())
        return false;
    out.name = argument.left(eq).trimmed();
    out.text = argument.mid(eq + 1);
    return true;
}

// The order of the sources settles the spelling returned, since addName() keeps the first: dataset
// list, the report's own name, components, script, then variables.
QStringList dataSetNamesUsed(const TfrxReport &report)
{
    QStringList names;
    for (QObject *o : report.datasets()->items())
        addName(names, static_cast<TfrxDataSetItem *>(o)->dataSetName());
    addName(names, report.dataSetName());
    for (TComponent *c : report.components())
        if (qobject_cast<TfrxComponent *>(c))
            addNamesInSettings(names, c);
    addNamesInText(names, report.scriptText()->text());
    for (QObject *o : report.variables()->items())
        addNamesInText(names, static_cast<TfrxVariable *>(o)->value());
    return names;
}

bool usesDataSetName(const TfrxReport &report, const QString &name)
{
    // The whole definition is gone through again on each call; to test many names, take
    // dataSetNamesUsed() once.
    for (const QString &n : dataSetNamesUsed(report))
        if (n.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

StatementDataSets::StatementDataSets(TComponent *owner, TADOConnection *connection)
    : m_owner(owner), m_connection(connection)
{
}

// An owner destroyed first deletes its components, which turns these guarded pointers null, so
// nothing is deleted twice.
StatementDataSets::~StatementDataSets()
{
    // Unless the owner has taken them with it already.
    for (const QPointer<TfrxDataSet> &ds : std::as_const(m_dataSets))
        if (ds) {
            // The query is reached through the dataset, so it must be fetched before the dataset
            // is deleted. The dataset goes first because it refers to the query.
            QPointer<TADOQuery> q = static_cast<StatementDataSet *>(ds.data())->query();
            delete ds.data();
            delete q.data();
        }
}

// Only prepares the query and dataset; the database sees the statement in open(). Names are not
// checked for duplicates here.
void StatementDataSets::add(const QString &name, const QString &statement)
{
    auto *query = new TADOQuery(m_owner);
    query->setConnection(m_connection);
    // A static cursor is a snapshot that scrolls both ways, so a report can go through the same
    // rows more than once.
    query->setCursorType(Ado::ctStatic);
    // The statement goes to the database as written, colons and all.
    query->setParamCheck(false);
    query->sql()->setText(statement);
    auto *ds = new StatementDataSet(m_owner, query);
    ds->setUserName(name);
    m_dataSets << ds;
}

QStringList StatementDataSets::open()
{
    QStringList failures;
    for (TfrxDataSet *d : std::as_const(m_dataSets)) {
        // The cast holds because add() is the only place that fills the list, and it puts in
        // nothing but StatementDataSet.
        auto *ds = static_cast<StatementDataSet *>(d);
        try {
            ds->query()->open();
        } catch (const std::exception &e) {
            // Caught for each dataset on its own, so one bad statement does not keep the later
            // ones from running. Nothing clears the flag again.
            ds->setFailed();
            failures << QStringLiteral("数据集 %1: %2").arg(ds->userName(), messageOf(e));
        }
    }
    return failures;
}

// Datasets are bound in the order they were added, which dataSet() relies on when a name was given
// twice.
void StatementDataSets::bindTo(TfrxReport &report) const
{
    for (TfrxDataSet *ds : m_dataSets)
        report.bindDataSet(ds);
}

QStringList StatementDataSets::names() const
{
    QStringList out;
    for (TfrxDataSet *ds : m_dataSets)
        out << ds->userName();
    return out;
}

// The name is compared as given, without the trimming that usesDataSetName() does.
TfrxDataSet *StatementDataSets::dataSet(const QString &name) const
{
    // The last one given for a name is the one bound.
    for (auto it = m_dataSets.crbegin(); it != m_dataSets.crend(); ++it)
        if ((*it)->userName().compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    return nullptr;
}

bool setValueByName(TfrxReport &report, const QString &name, const QString &text)
{
    // A report object takes precedence: when it refuses the value, the result is false and a
    // variable of the same name is not tried.
    if (TfrxComponent *o = report.findObject(name))
        return o->takeValue(text);
    TfrxVariable *variable = nullptr;
    for (QObject *o : report.variables()->items())
        if (auto *v = static_cast<TfrxVariable *>(o); v->name().compare(name, Qt::CaseInsensitive) == 0) {
            variable = v;
            break;
        }
    if (!variable) {
        variable = static_cast<TfrxVariable *>(report.variables()->add());
        variable->setName(name);
    }
    // Replaces whatever expression the variable had. The value is always a string: 5 is stored as
    // '5' in Pascal, not as a number. The quoting follows the script language at this moment, so
    // the definition should be loaded first.
    variable->setValue(stringLiteral(text, report.scriptLanguage()));
    return true;
}

} // namespace mzsf::reporting
