#pragma once

// What an application gives a report before it prints: rows for the datasets the definition
// names, from statements over its own connection, and values by name (report variables; a
// dialog control takes its value the same way).

#include "reporting/TfrxDataSet.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace mzsf {
class TADOConnection;
class TComponent;
} // namespace mzsf

namespace mzsf::reporting {

class TfrxReport;

// A name and its text, as given on a command line: NAME=TEXT.
struct NamedText {
    QString name, text;
};
// Split at the first '='; false when there is none or the name is empty or blank.
bool splitNamedText(const QString &argument, NamedText &out);

// The dataset names a loaded definition uses: its dataset list, the DataSetName of the report,
// its bands and views, and NAME."FIELD" in its texts, conditions and script. Each once, as
// first written.
QStringList dataSetNamesUsed(const TfrxReport &report);
// Whether the definition uses the name, letter case aside.
bool usesDataSetName(const TfrxReport &report, const QString &name);

// Datasets over statements of one connection, made as components of an owner, each bound to
// the reports given under its name for their runs.
class StatementDataSets {
public:
    StatementDataSets(TComponent *owner, TADOConnection *connection);
    ~StatementDataSets();
    StatementDataSets(const StatementDataSets &) = delete;
    StatementDataSets &operator=(const StatementDataSets &) = delete;

    void add(const QString &name, const QString &statement);
    // Runs every statement; returns a line for each that failed, naming its dataset. A failed
    // one stands for its name with no rows, and with any field the report asks of it empty,
    // so that the rest of the report prints.
    QStringList open();
    // Binds every dataset to a report, before or after open().
    void bindTo(TfrxReport &report) const;

    QStringList names() const;
    // The dataset under a name; null when none was added.
    TfrxDataSet *dataSet(const QString &name) const;

private:
    TComponent *m_owner;
    TADOConnection *m_connection;
    QList<QPointer<TfrxDataSet>> m_dataSets;
};

// Sets a value by name as an application does before printing: a report object that takes a
// value (a dialog control) gets it; otherwise the report variable of that name is set to the
// text, and added when the definition does not declare one. False (nothing set) when the
// name is that of a report object that takes no value.
bool setValueByName(TfrxReport &report, const QString &name, const QString &text);

} // namespace mzsf::reporting
