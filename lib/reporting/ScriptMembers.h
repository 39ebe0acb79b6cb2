#pragma once

// What each report class offers its scripts: one table (ScriptMembers.cpp) with a row per
// member, its name, kind, read/write and accessor. A class offers its own rows and those of its
// report base classes; what no row names a script cannot reach. The sandbox (ScriptSandbox.cpp)
// answers every read, write and call from these rows and nothing else.

#include "script/Host.h"

#include <QByteArray>
#include <QMetaObject>
#include <QVector>

#include <span>

namespace mzsf::reporting {

struct ScriptMember {
    enum class Kind : std::uint8_t { Property, Method };
    enum class Access : std::uint8_t { Read, ReadWrite };
    // A method called with another number of arguments than it takes: either it is not this
    // member (a dataset's Value takes a field name, its Eof none), or it is a count error.
    enum class OtherCount : std::uint8_t { NoSuchMember, CountError };

    using Getter = script::Value (*)(QObject *);
    using Setter = void (*)(QObject *, const script::Value &);
    using Caller = script::Value (*)(QObject *, std::span<script::MethodArg>);
    using ItemGetter = script::Value (*)(QObject *, script::Host &, const script::Value &index);
    using ItemSetter = void (*)(QObject *, script::Host &, const script::Value &index, const script::Value &);

    const char *name;
    Kind kind;
    Access access;
    // A property's accessors; a null one is the Qt property of the same name, whose type is then
    // the property's. Own accessors take and give the types of their C++ signatures.
    Getter get = nullptr;
    Setter set = nullptr;
    // An indexed property's items, given the host the script runs in (Report.Variables['Name']);
    // without them an index reads and writes the Qt property's list (Memo1.Lines[0]).
    ItemGetter getItem = nullptr;
    ItemSetter setItem = nullptr;
    // A method's: the number of arguments it takes, -1 when it checks them itself.
    Caller call = nullptr;
    int arguments = 0;
    OtherCount otherCount = OtherCount::NoSuchMember;
    // The class own accessors are written for: the row's class or one of its bases.
    const QMetaObject *accessorClass = nullptr;

    bool takes(size_t count) const
    {
        return arguments < 0 || size_t(arguments) == count || otherCount == OtherCount::CountError;
    }
};

struct ScriptClass {
    const QMetaObject *meta;
    QVector<ScriptMember> members;
};

// Every class with members of its own, each once.
std::span<const ScriptClass> scriptClasses();

// The member of that name (letter case ignored) the object's class or its nearest base offers;
// null when none does.
const ScriptMember *findScriptMember(const QObject *object, const QByteArray &name);

// Whether the object is of a class the table knows, however few members it offers.
bool isScriptClass(const QObject *object);

} // namespace mzsf::reporting
