/*
 * Writes parsed setting values into Qt properties and reads them back. A dotted path is followed
 * to the object that holds the property, then the property's type decides how the value is
 * converted and stored. Settings that name components or methods are queued in the LoadContext,
 * and its resolve() links them once their targets can exist. Values for existing line lists and
 * collections fill the object the property already holds.
 */
#include "PropertyWriter.h"

#include "Persistent.h"
#include "TComponent.h"
#include "ValueConverter.h"
#include "core/Exceptions.h"

#include <QMetaEnum>

namespace mzsf {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw EReadError(message);
}

bool isObjectPointer(const QMetaProperty &p)
{
    return p.metaType().flags() & QMetaType::PointerToQObject;
}

// Finds the object and property a dotted path ends at; names compare ignoring case.
bool locate(QObject *object, const QString &path, QObject *&target, QMetaProperty &property)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    QObject *obj = object;
    for (int i = 0; i < parts.size(); ++i) {
        const QMetaObject *mo = obj->metaObject();
        // The exact name is tried first; the slower scan ignoring letter case runs only when that
        // finds nothing.
        int idx = mo->indexOfProperty(parts[i].toLatin1().constData());
        if (idx < 0) {
            for (int k = 0; k < mo->propertyCount(); ++k) {
                if (QString::fromLatin1(mo->property(k).name()).compare(parts[i], Qt::CaseInsensitive) == 0) {
                    idx = k;
                    break;
                }
            }
        }
        if (idx < 0)
            return false;
        QMetaProperty p = mo->property(idx);
        if (i + 1 == parts.size()) {
            target = obj;
            property = p;
            return true;
        }
        // Parts before the last must lead to an object. For Font.Size the first round reads the
        // Font pointer and moves to it, the second returns Size on the font. A plain value or a
        // null pointer on the way counts as not found.
        if (!isObjectPointer(p))
            return false;
        obj = qvariant_cast<QObject *>(p.read(obj));
        if (!obj)
            return false;
    }
    return false;
}

// locate() for a property that is written: a missing one is an error.
void locateForWriting(QObject *object, const QString &path, QObject *&target, QMetaProperty &property)
{
    if (!locate(object, path, target, property))
        fail(QStringLiteral("Property %1 does not exist").arg(path));
}

void store(QObject *target, const QMetaProperty &p, const QVariant &v)
{
    if (!p.isWritable() || !p.write(target, v))
        fail(QStringLiteral("Invalid property value"));
}

// An enumeration property takes its own type where it is registered, else the plain int.
void storeEnum(QObject *target, const QMetaProperty &p, int v)
{
    // Sets keep unnamed bits (they read back as a number); a plain enumeration holds only
    // its own values, which code switching over it relies on.
    const QMetaEnum e = p.enumerator();
    // valueToKey gives null for a number without a name in the enumeration.
    if (!e.isFlag() && !e.valueToKey(v))
        throw EEnumRange(QStringLiteral("Invalid property value: %1").arg(v));
    QVariant var(v);
    // A failed convert does not leave the number in the variant, so it is put back before the
    // write is tried.
    if (!var.convert(p.metaType()))
        var = v;
    store(target, p, var);
}

} // namespace

bool writeObjectProperty(QObject *target, const QMetaProperty &p, QObject *value)
{
    const QMetaObject *wanted = p.metaType().metaObject();
    // Refuses an object of the wrong class before the write. Null passes and clears the property,
    // and a type without a known class is not checked.
    if (value && wanted && !value->metaObject()->inherits(wanted))
        return false;
    // The variant is built with the property's own pointer type, from the address of the pointer.
    QVariant v(p.metaType(), &value);
    return p.write(target, v);
}

void LoadContext::addReference(QObject *target, const QMetaProperty &property, const QString &name, int line)
{
    m_pending.append({target, property, name, line, false});
}

void LoadContext::addEvent(QObject *target, const QMetaProperty &property, const QString &method, int line)
{
    m_pending.append({target, property, method, line, true});
}

void LoadContext::resolve()
{
    // The queue is emptied first: setters run by the writes below may add entries without
    // disturbing this loop, and a second call does not link the same ones again.
    const auto pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        if (!p.target)
            continue;
        if (p.event) {
            // Without a method owner the loop does not run and the method counts as not found: an
            // error when strict, otherwise the event stays unset.
            const QMetaObject *mo = m_methodOwner ? m_methodOwner->metaObject() : nullptr;
            bool found = false;
            // Method names compare ignoring letter case and the first match wins; the stored event
            // takes the spelling of the declaration.
            for (int i = 0; mo && i < mo->methodCount(); ++i)
                if (QString::fromLatin1(mo->method(i).name()).compare(p.name, Qt::CaseInsensitive) == 0) {
                    TNotifyEvent ev{m_methodOwner, mo->method(i).name()};
                    p.property.write(p.target, QVariant::fromValue(ev));
                    found = true;
                    break;
                }
            if (!found && m_strict)
                throw EReadError(QStringLiteral("Method '%1' not found (line %2)").arg(p.name).arg(p.line));
            continue;
        }
        QObject *obj = m_resolver ? m_resolver(p.name) : nullptr;
        // An unknown name and an object of the wrong class are treated alike: an error when
        // strict, otherwise the property keeps its value.
        if (!obj || !writeObjectProperty(p.target, p.property, obj)) {
            if (m_strict)
                throw EReadError(QStringLiteral("Invalid property value: %1 (line %2)").arg(p.name).arg(p.line));
        }
    }
}

namespace {

void writeValue(QObject *target, const QMetaProperty &p, const PropertyValue &value, LoadContext &ctx)
{
    using K = PropertyValue::Kind;
    // The property's type leads, not the form of the value, so the same identifier can become an
    // enumeration value, an event or a reference.
    const ValueType type = valueType(target, p);
    switch (type) {
    case ValueType::Enum:
    case ValueType::Set: return storeEnum(target, p, enumValue(p, value));
    case ValueType::Event:
        if (value.kind != K::Ident)
            fail(QStringLiteral("Invalid property value"));
        // The method is looked up in resolve(); the line goes along because currentLine will have
        // moved on by then.
        ctx.addEvent(target, p, value.text, ctx.currentLine);
        return;
    case ValueType::Strings:
    case ValueType::Object: {
        QObject *current = qvariant_cast<QObject *>(p.read(target));
        // A list suits only an object that is a TStrings; for others it falls through to the error
        // at the end of this case.
        if (value.kind == K::List) {
            if (auto *strings = qobject_cast<TStrings *>(current)) {
                QStringList lines;
                // Elements that are not strings become empty lines, so later lines keep their
                // index: ('a' 5 'c') gives a, an empty line and c.
                for (const PropertyValue &l : value.list)
                    lines.append(l.kind == K::String ? l.text : QString());
                strings->setStrings(lines);
                return;
            }
        }
        if (value.kind == K::Collection) {
            auto *coll = qobject_cast<TCollection *>(current);
            if (!coll)
                fail(QStringLiteral("Invalid property value"));
            // Stored items replace those already present instead of adding to them.
            coll->clear();
            for (const PropertyValue::Item &item : value.items) {
                QObject *obj = coll->add();
                if (!obj)
                    fail(QStringLiteral("Invalid property value"));
                for (const auto &kv : item)
                    writeProperty(obj, kv.first, kv.second, ctx);
            }
            return;
        }
        if (value.kind == K::Ident) {
            // nil needs no lookup and is written at once; another name may belong to a component
            // not yet created.
            if (value.text.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
                writeObjectProperty(target, p, nullptr);
            else
                ctx.addReference(target, p, value.text, ctx.currentLine);
            return;
        }
        fail(QStringLiteral("Invalid property value"));
    }
    default: return store(target, p, plainValue(type, p, value));
    }
}

} // namespace

void writeProperty(QObject *object, const QString &path, const PropertyValue &value, LoadContext &ctx)
{
    QObject *target = nullptr;
    QMetaProperty p;
    locateForWriting(object, path, target, p);
    writeValue(target, p, value, ctx);
}

void writePropertyText(QObject *object, const QString &path, const QString &text, LoadContext &ctx)
{
    QObject *target = nullptr;
    QMetaProperty p;
    locateForWriting(object, path, target, p);
    // The text can be interpreted only once the property is known, hence locating comes first;
    // from there it takes the same way as a parsed value.
    writeValue(target, p, valueFromText(target, p, text), ctx);
}

QVariant readProperty(const QObject *object, const QString &path)
{
    QObject *target = nullptr;
    QMetaProperty p;
    if (!locate(const_cast<QObject *>(object), path, target, p))
        return {};
    return p.read(target);
}

QString propertyText(const QObject *object, const QMetaProperty &p)
{
    return valueText(p, p.read(object));
}

} // namespace mzsf
