/*
 * Gatekeeper between a report script and the objects it touches. Each access first rejects a nil
 * object, then looks the name up in the member table, and a name without a row ends in a script
 * error. A row's own function does the work where it has one; otherwise the base Host does it by
 * name, so the lookup must come before any call into Host. Destroying and renaming have their own
 * checks, which give a clearer message than an unknown name.
 */
#include "reporting/ScriptSandbox.h"

#include "component/TComponent.h"
#include "reporting/ScriptMembers.h"
#include "script/ScriptError.h"

#include <QMetaEnum>
#include <QMetaProperty>

#include <climits>

namespace mzsf::reporting {

using script::Value;

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw script::ScriptError(message, 0, 0, true);
}

QString text(const QByteArray &name)
{
    return QString::fromUtf8(name);
}

// Dereferences the object, so callers run requireObject() first.
QString nameOf(QObject *o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

void requireObject(QObject *o)
{
    if (!o)
        fail(QStringLiteral("Access violation: object is nil"));
}

bool isDestroying(const QByteArray &name)
{
    // Case is ignored, so "FREE" and "free" both match.
    for (const char *n : {"Free", "Destroy", "Release", "DisposeOf", "deleteLater", "FreeOnRelease"})
        if (qstricmp(n, name.constData()) == 0)
            return true;
    return false;
}

// Names that change an object's identity or place in the report.
bool isRenaming(const QByteArray &name)
{
    for (const char *n : {"Name", "objectName", "setObjectName", "setName"})
        if (qstricmp(n, name.constData()) == 0)
            return true;
    return false;
}

[[noreturn]] void cannotDestroy(QObject *o)
{
    fail(QStringLiteral("Cannot destroy '%1': report objects live as long as the report").arg(nameOf(o)));
}

// Being noreturn, it lets callers use the looked-up row right after their null check.
[[noreturn]] void unknownProperty(const QByteArray &name)
{
    fail(QStringLiteral("Unknown property: '%1'").arg(text(name)));
}

[[noreturn]] void unknownMethod(const QByteArray &name)
{
    fail(QStringLiteral("Unknown method: '%1'").arg(text(name)));
}

// A method of the table with the arguments the script passed; takes() said it is the one.
Value call(QObject *object, const ScriptMember &m, std::span<script::MethodArg> args)
{
    // A negative count skips this check; testing the sign first also keeps -1 from turning into a
    // huge size_t.
    if (m.arguments >= 0 && args.size() != size_t(m.arguments))
        fail(args.size() < size_t(m.arguments) ? QStringLiteral("Not enough actual parameters")
                                               : QStringLiteral("Too many actual parameters"));
    return m.call(object, args);
}

} // namespace

Value SandboxHost::readProperty(QObject *object, const QByteArray &name)
{
    requireObject(object);
    // A call without arguments or parentheses reads like a property.
    if (isDestroying(name))
        cannotDestroy(object);
    // Answered before the table lookup, so it needs no row; a class such as "a::b::C" reads as
    // "C".
    if (qstricmp(name.constData(), "ClassName") == 0 && isScriptClass(object))
        return Value(QString::fromLatin1(object->metaObject()->className()).section(QLatin1String("::"), -1));
    const ScriptMember *m = findScriptMember(object, name);
    if (!m)
        unknownProperty(name);
    if (m->kind == ScriptMember::Kind::Method) {
        // A method that cannot go without arguments is reported as an unknown property when merely
        // read.
        if (!m->takes(0))
            unknownProperty(name);
        return call(object, *m, {});
    }
    return m->get ? m->get(object) : Host::readProperty(object, name);
}

void SandboxHost::writeProperty(QObject *object, const QByteArray &name, const Value &value)
{
    requireObject(object);
    const ScriptMember *m = findScriptMember(object, name);
    // Tested before the missing row is reported, so a component gets this message whether or not
    // the name is listed. Other objects go on to their row.
    if (isRenaming(name) && qobject_cast<TComponent *>(object))
        fail(QStringLiteral("Cannot rename '%1': report objects keep their names").arg(nameOf(object)));
    if (!m || m->kind == ScriptMember::Kind::Method)
        unknownProperty(name);
    if (m->access != ScriptMember::Access::ReadWrite)
        fail(QStringLiteral("Cannot assign to a read-only property: '%1'").arg(text(name)));
    // A row's own setter gets the value as it came, without the enumeration check below.
    if (m->set) {
        m->set(object, value);
        return;
    }
    // An enumeration takes only its own values; the builder relies on them.
    const QMetaObject *mo = object->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (qstricmp(p.name(), m->name) != 0 || !p.isEnumType())
            continue;
        const QMetaEnum e = p.enumerator();
        const std::int64_t v = value.toInt();
        // The int range is tested before narrowing: 4294967297 would otherwise become 1 and could
        // pass as a valid key. Flags are exempt because a combination such as 1 | 2 = 3 need not
        // have a key of its own.
        if (!e.isFlag() && (v < INT_MIN || v > INT_MAX || !e.valueToKey(int(v))))
            fail(QStringLiteral("Value out of range for '%1': %2").arg(text(name)).arg(v));
        break;
    }
    Host::writeProperty(object, name, value);
}

Value SandboxHost::readIndexed(QObject *object, const QByteArray &name, const Value &index)
{
    requireObject(object);
    const ScriptMember *m = findScriptMember(object, name);
    if (!m)
        unknownProperty(name);
    return m->getItem ? m->getItem(object, *this, index) : Host::readIndexed(object, name, index);
}

void SandboxHost::writeIndexed(QObject *object, const QByteArray &name, const Value &index, const Value &value)
{
    requireObject(object);
    const ScriptMember *m = findScriptMember(object, name);
    if (!m)
        unknownProperty(name);
    // An item setter is permission enough: the row's access is consulted only without one.
    if (m->setItem) {
        m->setItem(object, *this, index, value);
        return;
    }
    if (m->access != ScriptMember::Access::ReadWrite)
        fail(QStringLiteral("Cannot assign to a read-only property: '%1'").arg(text(name)));
    Host::writeIndexed(object, name, index, value);
}

Value SandboxHost::callMethod(QObject *object, const QByteArray &name, std::span<script::MethodArg> args)
{
    requireObject(object);
    if (isDestroying(name))
        cannotDestroy(object);
    // Unlike a property write, this refuses the renaming names for every object, not just
    // components.
    if (isRenaming(name))
        fail(QStringLiteral("Cannot rename '%1': report objects keep their names").arg(nameOf(object)));
    const ScriptMember *m = findScriptMember(object, name);
    // A wrong argument count that takes() rejects is reported as an unknown method, before call()
    // can compare counts.
    if (!m || m->kind != ScriptMember::Kind::Method || !m->takes(args.size()))
        unknownMethod(name);
    return call(object, *m, args);
}

} // namespace mzsf::reporting
