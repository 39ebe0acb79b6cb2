/*
 * Gives scripts access to QObjects through Qt's meta-object system and supplies default answers
 * for the other host services. A script value passes through toQVariant() on its way into a
 * property or method, and a result comes back through fromQVariant(). Names are compared without
 * regard to case, unlike in Qt itself. Failures in object access go through fail(), which throws a
 * ScriptError without a position. Reading a property can end in callMethod(), because a method
 * without parameters may be read like a property.
 */
#include "script/Host.h"

#include "core/Exceptions.h"
#include "script/ScriptError.h"
#include "core/Variant.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStringList>
#include <QVariant>

namespace mzsf::script {

Host::~Host() = default;

// Accepts the two general class names and whatever begins with "Tfrx", in upper or lower case.
bool Host::isObjectType(const QString &typeName)
{
    return typeName.compare(QLatin1String("TObject"), Qt::CaseInsensitive) == 0 ||
           typeName.compare(QLatin1String("TComponent"), Qt::CaseInsensitive) == 0 ||
           typeName.startsWith(QLatin1String("Tfrx"), Qt::CaseInsensitive);
}

// This implementation has no aggregates and throws whatever it is given.
int Host::registerAggregate(AggregateKind, const Expression &, const QString &, int)
{
    throw mzsf::Exception(QStringLiteral("Aggregate functions are not available here"));
}

Value Host::systemValue(SystemValue which)
{
    // The clock is read once and then split. A day number of 45000.75 gives 45000 for Date, 0.75
    // for Time and the whole number for Now.
    double now = dayNumberFromDateTime(QDateTime::currentDateTime());
    switch (which) {
    case SystemValue::Date: return Value::dateTime(std::trunc(now));
    case SystemValue::Time: return Value::dateTime(now - std::trunc(now));
    case SystemValue::Now: return Value::dateTime(now);
    default: return Value(0);
    }
}

namespace {

// Failures of the language itself carry no position yet; the interpreter adds the one of the
// statement or expression that met them.
[[noreturn]] void fail(const QString &message)
{
    throw ScriptError(message, 0, 0, true);
}

[[noreturn]] void unknownProperty(const QByteArray &name)
{
    fail(QStringLiteral("Unknown property: '%1'").arg(QString::fromUtf8(name)));
}

// Qt property names are case-sensitive; script names are not.
int findProperty(const QMetaObject *mo, const QByteArray &name)
{
    // An exact match wins. Otherwise the scan returns the lowest index that matches without regard
    // to case, and inherited properties come first in that order. The result is -1 if there is
    // none.
    int idx = mo->indexOfProperty(name.constData());
    if (idx >= 0)
        return idx;
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (qstricmp(mo->property(i).name(), name.constData()) == 0)
            return i;
    return -1;
}

// An invalid or null variant becomes an empty Value, and so does a type that nothing below can
// convert.
Value fromQVariant(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    QMetaType t = v.metaType();
    if (t.flags() & QMetaType::PointerToQObject)
        return Value(v.value<QObject *>());
    // An enumeration has a type id of its own and would miss the integer cases in the switch.
    if (t.flags() & QMetaType::IsEnumeration)
        return Value(std::int64_t(v.toLongLong()));
    switch (t.id()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::UChar: return Value(std::int64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return Value(v.toDouble());
    case QMetaType::QString: return Value(v.toString());
    // A list reaches the script as one text with a line per item. toQVariant() splits at the same
    // separator, so the two must stay in step.
    case QMetaType::QStringList: return Value(v.toStringList().join(QStringLiteral("\r\n")));
    case QMetaType::QDateTime: return Value::dateTime(dayNumberFromDateTime(v.toDateTime()));
    // Midnight is used, which makes the day number a whole one.
    case QMetaType::QDate: return Value::dateTime(dayNumberFromDateTime(QDateTime(v.toDate(), QTime(0, 0))));
    default: break;
    }
    // The id of this type is assigned at run time, so it cannot be a case label in the switch.
    if (t == QMetaType::fromType<mzsf::Variant>())
        return Value::fromVariant(v.value<mzsf::Variant>());
    if (v.canConvert<QString>())
        return Value(v.toString());
    return {};
}

// Converts towards the target type, though not always to exactly that type: a Short comes back as
// an int and a Float as a double. Writing a property lets Qt convert the rest; callMethod(), which
// passes raw storage, admits fewer types for that reason.
QVariant toQVariant(const Value &v, QMetaType target)
{
    if (target.flags() & QMetaType::PointerToQObject)
        return QVariant::fromValue(v.toObject());
    if (target.flags() & QMetaType::IsEnumeration)
        return QVariant(int(v.toInt()));
    switch (target.id()) {
    case QMetaType::Bool: return QVariant(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char: return QVariant(int(v.toInt()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar: return QVariant(uint(v.toInt()));
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return QVariant(qlonglong(v.toInt()));
    case QMetaType::Double:
    case QMetaType::Float: return QVariant(v.toDouble());
    case QMetaType::QString: return QVariant(v.toString());
    // "a\r\nb" gives two items. Text without the separator, even empty text, gives one.
    case QMetaType::QStringList: return QVariant(v.toString().split(QStringLiteral("\r\n")));
    case QMetaType::QDateTime: return QVariant(dateTimeFromDayNumber(v.toDouble()));
    default: break;
    }
    if (target == QMetaType::fromType<mzsf::Variant>())
        return QVariant::fromValue(v.toVariant());
    // For other targets the value's own type decides. Int and Bool are stored as 64-bit integers
    // because a double would round large ones: 9007199254740993 would lose its last digit.
    QVariant q = v.isString() ? QVariant(v.stringValue()) : QVariant(v.toDouble());
    if (v.type() == Value::Type::Int || v.type() == Value::Type::Bool)
        q = QVariant(qlonglong(v.toInt()));
    return q;
}

} // namespace

// Tries the sources in a fixed order: declared property, "Name", dynamic property, method without
// parameters, "ClassName". An earlier one hides a later one, so a declared property called
// ClassName wins over the class name of the object.
Value Host::readProperty(QObject *object, const QByteArray &name)
{
    if (!object)
        fail(QStringLiteral("Access violation: object is nil"));
    const QMetaObject *mo = object->metaObject();
    int idx = findProperty(mo, name);
    if (idx < 0) {
        // Dynamic properties and the object's name.
        if (qstricmp(name.constData(), "Name") == 0)
            return Value(object->objectName());
        const auto dyn = object->dynamicPropertyNames();
        for (const QByteArray &d : dyn)
            if (qstricmp(d.constData(), name.constData()) == 0)
                return fromQVariant(object->property(d.constData()));
        // A parameterless method reads like a property (MasterData1.Next).
        for (int m = mo->methodCount() - 1; m >= 0; --m)
            if (mo->method(m).parameterCount() == 0 &&
                qstricmp(mo->method(m).name().constData(), name.constData()) == 0)
                return callMethod(object, name, {});
        if (qstricmp(name.constData(), "ClassName") == 0)
            return Value(QString::fromLatin1(mo->className()));
        unknownProperty(name);
    }
    return fromQVariant(mo->property(idx).read(object));
}

// Writes to declared and existing dynamic properties only. An unknown name is an error and does
// not create a dynamic property.
void Host::writeProperty(QObject *object, const QByteArray &name, const Value &value)
{
    if (!object)
        fail(QStringLiteral("Access violation: object is nil"));
    const QMetaObject *mo = object->metaObject();
    int idx = findProperty(mo, name);
    if (idx < 0) {
        const auto dyn = object->dynamicPropertyNames();
        for (const QByteArray &d : dyn)
            if (qstricmp(d.constData(), name.constData()) == 0) {
                // The stored spelling d must be used: setProperty() is case-sensitive and would
                // add a second property under the script's spelling. The value is converted to the
                // type the property holds now, so text assigned to a string list is split into a
                // list again.
                object->setProperty(d.constData(), toQVariant(value, object->property(d.constData()).metaType()));
                return;
            }
        unknownProperty(name);
    }
    QMetaProperty p = mo->property(idx);
    if (!p.isWritable())
        fail(QStringLiteral("Cannot assign to a read-only property: '%1'").arg(QString::fromUtf8(name)));
    // write() returns false when Qt cannot convert the value to the type of the property.
    if (!p.write(object, toQVariant(value, p.metaType())))
        fail(QStringLiteral("Incompatible types"));
}

// Fails for every name, as this implementation has no variables that could be set.
void Host::setVariable(const QString &name, const Value &)
{
    fail(QStringLiteral("Undeclared identifier: '%1'").arg(name));
}

// Only declared properties of type QStringList can be indexed. Indexes start at 0, so a list of
// three items accepts 0 to 2 and an empty list accepts none.
Value Host::readIndexed(QObject *object, const QByteArray &name, const Value &index)
{
    if (!object)
        fail(QStringLiteral("Access violation: object is nil"));
    int idx = findProperty(object->metaObject(), name);
    if (idx < 0)
        unknownProperty(name);
    QVariant v = object->metaObject()->property(idx).read(object);
    if (v.metaType().id() == QMetaType::QStringList) {
        QStringList l = v.toStringList();
        std::int64_t i = index.toInt();
        if (i < 0 || i >= l.size())
            fail(QStringLiteral("List index out of bounds (%1)").arg(i));
        return Value(l.at(qsizetype(i)));
    }
    fail(QStringLiteral("Property '%1' is not indexed").arg(QString::fromUtf8(name)));
}

void Host::writeIndexed(QObject *object, const QByteArray &name, const Value &index, const Value &value)
{
    if (!object)
        fail(QStringLiteral("Access violation: object is nil"));
    int idx = findProperty(object->metaObject(), name);
    if (idx < 0)
        unknownProperty(name);
    QMetaProperty p = object->metaObject()->property(idx);
    QVariant v = p.read(object);
    if (v.metaType().id() == QMetaType::QStringList && p.isWritable()) {
        // The list is a copy. One item is replaced in it and the whole list is written back, so
        // the property's setter runs and the number of items stays the same.
        QStringList l = v.toStringList();
        std::int64_t i = index.toInt();
        if (i < 0 || i >= l.size())
            fail(QStringLiteral("List index out of bounds (%1)").arg(i));
        l[qsizetype(i)] = value.toString();
        p.write(object, QVariant(l));
        return;
    }
    fail(QStringLiteral("Property '%1' is not indexed").arg(QString::fromUtf8(name)));
}

// Finds a method by name and number of arguments, converts the arguments, invokes it and copies
// reference parameters back into args. The scan runs from the highest index down, so methods of
// the derived class come before inherited ones. The types of the arguments do not take part in the
// choice: of two overloads with equally many supported parameters, the one with the higher index
// is called.
Value Host::callMethod(QObject *object, const QByteArray &name, std::span<MethodArg> args)
{
    if (!object)
        fail(QStringLiteral("Access violation: object is nil"));
    const QMetaObject *mo = object->metaObject();
    for (int m = mo->methodCount() - 1; m >= 0; --m) {
        QMetaMethod mm = mo->method(m);
        // The limit of four matches the fixed arrays below and the four arguments handed to
        // invoke().
        if (qstricmp(mm.name().constData(), name.constData()) != 0 || mm.parameterCount() != int(args.size()) ||
            args.size() > 4)
            continue;
        if (mm.methodType() != QMetaMethod::Slot && mm.methodType() != QMetaMethod::Method)
            continue;
        QVariant storage[4];
        QByteArray typeNames[4]; // the arguments below point at them
        QGenericArgument gargs[4];
        bool byRef[4] = {};
        bool ok = true;
        for (int a = 0; a < mm.parameterCount() && ok; ++a) {
            // Qt gives a non-const reference parameter no meta type, only its name ("int&").
            const QByteArray &typeName = typeNames[a] = mm.parameterTypeName(a);
            QMetaType pt = mm.parameterMetaType(a);
            // A const reference does not get here, since Qt's normalized signatures list "const
            // QString &" as "QString".
            if (typeName.endsWith('&')) {
                byRef[a] = true;
                pt = QMetaType::fromName(typeName.chopped(1));
            }
            int id = pt.id();
            // The method reads the storage directly, without a conversion by Qt. For these four
            // basic types toQVariant() returns exactly the type asked for. Pointers to objects are
            // taken by value only.
            ok = id == QMetaType::QString || id == QMetaType::Int || id == QMetaType::Double || id == QMetaType::Bool ||
                 (!byRef[a] && (pt.flags() & QMetaType::PointerToQObject));
            if (!ok)
                break;
            storage[a] = toQVariant(args[size_t(a)].value, pt);
            gargs[a] = QGenericArgument(typeName.constData(), storage[a].data());
        }
        // An overload with an unsupported parameter is skipped and the search goes on.
        if (!ok)
            continue;
        // Checked before the call, so the method does not run when there is no variable to receive
        // a result.
        for (int a = 0; a < mm.parameterCount(); ++a)
            if (byRef[a] && !args[size_t(a)].variable)
                fail(QStringLiteral("Variable required"));
        QMetaType rt = mm.returnMetaType();
        QVariant ret;
        bool invoked;
        // Without a usable return type ret stays invalid, and the script gets an empty Value.
        if (rt.id() == QMetaType::Void || !rt.isValid()) {
            // A direct connection runs the method before invoke() returns, so the local storage is
            // still alive and holds the results afterwards. Unused entries of gargs are empty.
            invoked = mm.invoke(object, Qt::DirectConnection, gargs[0], gargs[1], gargs[2], gargs[3]);
        } else {
            // Creates a value of the return type, which gives the method a place to write its
            // result.
            ret = QVariant(rt);
            invoked = mm.invoke(object, Qt::DirectConnection, QGenericReturnArgument(rt.name(), ret.data()), gargs[0],
                                gargs[1], gargs[2], gargs[3]);
        }
        // A refused call ends the search and is reported like an unknown method.
        if (!invoked)
            break;
        for (int a = 0; a < mm.parameterCount(); ++a)
            if (byRef[a]) {
                // If a script passes 3 for an "int&" parameter and the method raises it by one,
                // storage holds 4, which becomes the new value. written marks the argument as
                // changed.
                args[size_t(a)].value = fromQVariant(storage[a]);
                args[size_t(a)].written = true;
            }
        return fromQVariant(ret);
    }
    fail(QStringLiteral("Unknown method: '%1'").arg(QString::fromUtf8(name)));
}

} // namespace mzsf::script
