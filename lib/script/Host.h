#pragma once

// The seam between the report script language and whatever runs it (the report builder).
// The language itself reaches nothing but what a Host hands it: report objects, dataset
// fields, report variables, constants and system values. No files, processes, network or
// environment are reachable from a script.
//
// Names are resolved once, when a script or expression is compiled; the host answers with
// small integer handles, so evaluating an expression once per row does no string lookups.
// A name that neither the script declares nor the host knows is a compile error
// ("Undeclared identifier: 'X'").

#include "script/Value.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <span>

namespace mzsf::script {

class Expression;

// A dataset field named as Alias."Field" or <Alias."Field">. The handle is the host's own;
// the language only hands it back to Host::fieldValue.
struct FieldRef {
    int dataset = -1;
    int field = -1;
};

enum class SystemValue {
    Date,           // Date: today, day number without fraction
    Time,           // Time: now, fraction only
    Now,            // Now: date and time
    Page,           // Page: number of the page being built
    PageHash,       // Page#: page number in the prepared report
    TotalPages,     // TotalPages
    TotalPagesHash, // TotalPages#
    Line,           // Line: row number within the band being built
    LineHash,       // Line#: row number across the report
};

enum class AggregateKind { Sum, Count, Avg, Min, Max };

// One argument of Object.Method(...) as the script passed it. A var parameter of the method
// changes `value` and sets `written`; the interpreter then stores `value` back into the
// variable, array element or record field the script passed. `variable` says whether the
// script passed such a place at all: a var parameter needs one.
struct MethodArg {
    Value value;
    bool variable = false;
    bool written = false;
};

class Host {
public:
    virtual ~Host();

    // --- compile-time resolution ---------------------------------------------------------

    // A report object by name (Memo1, MasterData1, Page1, ...); nullptr when there is none.
    // The object must outlive the compiled program.
    virtual QObject *findObject(const QString &name) { return nullptr; }

    // Alias."Field": whether the alias names a dataset the report may use (letter case
    // ignored), and the handle to read the field by. nullopt when the alias is unknown; the
    // field itself may be resolved lazily, since a dataset may not be open yet at compile time.
    virtual std::optional<FieldRef> resolveField(const QString &alias, const QString &field) { return std::nullopt; }

    // <Name>: a report variable. nullopt when there is none. Bare identifiers that nothing
    // else resolves are also looked up here.
    virtual std::optional<int> findVariable(const QString &name) { return std::nullopt; }

    // Named constants such as clRed, haCenter, vaCenter; nullopt when unknown.
    virtual std::optional<Value> constant(const QString &name) { return std::nullopt; }

    // Whether a type name in a declaration (var M: TfrxMemoView) names an object class.
    // The default accepts TObject, TComponent and names starting with "Tfrx".
    virtual bool isObjectType(const QString &typeName);

    // SUM(expr, Band, Flags), COUNT(Band), AVG/MIN/MAX(expr, Band, Flags): called once per
    // aggregate call site while compiling. `expr` is the compiled argument (empty for COUNT),
    // which the host evaluates per row of `band` (empty when not given) and keeps; `flags`
    // is 0 when not given. Returns the handle later passed to aggregate(). Throwing an
    // mzsf::Exception turns into a compile error at the call's position.
    virtual int registerAggregate(AggregateKind kind, const Expression &expr, const QString &band, int flags);

    // --- run time ------------------------------------------------------------------------

    virtual Value fieldValue(FieldRef ref) { return {}; }
    virtual Value variable(int handle) { return {}; }
    virtual Value systemValue(SystemValue which); // Date/Time/Now from the clock, others 0
    virtual Value aggregate(int handle) { return {}; }

    // ShowMessage(text).
    virtual void showMessage(const QString &text) {}

    // Set(Name, Value): gives the variable of that name the value, an expression as the
    // definition writes one; a host without variables refuses it.
    virtual void setVariable(const QString &name, const Value &value);

    // Called from the running script's cancellation checks (loops, calls) every few thousand
    // checks, so a host can keep a progress window alive and see its cancel button while a
    // script runs. Returning false cancels the run as requestCancel() does.
    virtual bool poll() { return true; }

    // Property access on report objects. The defaults use Qt's meta-object system:
    // QObject::property / setProperty, QObject*-typed properties for nested paths
    // (Memo1.Font.Color), enum properties as integers, QStringList properties for indexed
    // reads (Memo1.Lines[0]). An unknown property throws ScriptError-free mzsf::Exception
    // "Unknown property: 'X'"; the caller adds the position.
    virtual Value readProperty(QObject *object, const QByteArray &name);
    virtual void writeProperty(QObject *object, const QByteArray &name, const Value &value);
    virtual Value readIndexed(QObject *object, const QByteArray &name, const Value &index);
    virtual void writeIndexed(QObject *object, const QByteArray &name, const Value &index, const Value &value);
    // Object.Method(args): the default invokes a Q_INVOKABLE method or slot of that name
    // whose parameters are QString, int, double, bool or QObject*; a non-const reference to
    // QString, int, double or bool is a var parameter, written back through `args`.
    virtual Value callMethod(QObject *object, const QByteArray &name, std::span<MethodArg> args);
};

} // namespace mzsf::script
