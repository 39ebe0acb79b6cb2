#pragma once

// What a definition may hold that this program reads but does not apply:
// settings that change the output elsewhere but not here, events it never
// raises, classes it reads but does not build. One table; whoever makes one of
// them work removes its row. `mzsf-report --check` lists what a definition
// holds of these, with the objects the loader skipped.

#include <QString>
#include <QStringList>

#include <span>

namespace mzsf::reporting {

class TfrxReport;

struct NotApplied {
    enum Kind { Class, Setting, Event };
    Kind kind;
    // The class itself (Class), or the class whose objects, and those of its
    // subclasses, hold the setting or event; "TfrxComponent" for any report
    // object, "TfrxReport" for the report.
    const char *className;
    // The setting's dotted path or the event's name; null for a class.
    const char *name = nullptr;
    // The value with which not applying it makes no difference. Null: the class's
    // default for a setting this program keeps; any value written for one it
    // passes over.
    const char *inert = nullptr;
};

// The table.
std::span<const NotApplied> notAppliedTable();

// One line per thing the loaded (and prepared) report holds that this program
// does not apply, by the table given: the objects the loader skipped, settings
// with a value that matters, event handlers that never run. Empty when the
// report prints as written.
QStringList notAppliedLines(const TfrxReport &report, std::span<const NotApplied> table = notAppliedTable());

} // namespace mzsf::reporting
