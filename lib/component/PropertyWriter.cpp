#include "PropertyWriter.h"

#include "ClassRegistry.h"
#include "Persistent.h"
#include "TComponent.h"
#include "core/Exceptions.h"

#include <QMetaEnum>
#include <cmath>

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
        int idx = mo->indexOfProperty(parts[i].toLatin1().constData());
        if (idx < 0) {
            for (int k = 0; k < mo->propertyCount(); ++k) {
                if (QString::fromLatin1(mo->property(k).name())
                        .compare(parts[i], Qt::CaseInsensitive) == 0) {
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
        if (!isObjectPointer(p))
            return false;
        obj = qvariant_cast<QObject *>(p.read(obj));
        if (!obj)
            return false;
    }
    return false;
}

bool enumKey(const QMetaEnum &e, const QString &key, int &value)
{
    for (int i = 0; i < e.keyCount(); ++i) {
        if (QString::fromLatin1(e.key(i)).compare(key, Qt::CaseInsensitive) == 0) {
            value = e.value(i);
            return true;
        }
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
    if (!e.isFlag() && !e.valueToKey(v))
        throw EEnumRange(QStringLiteral("Invalid property value: %1").arg(v));
    QVariant var(v);
    if (!var.convert(p.metaType()))
        var = v;
    store(target, p, var);
}

void storeInteger(QObject *target, const QMetaProperty &p, qint64 v)
{
    QVariant var(v);
    var.convert(p.metaType());
    store(target, p, var);
}

QStringList listTexts(const PropertyValue &list)
{
    QStringList lines;
    for (const PropertyValue &l : list.list)
        lines.append(l.text);
    return lines;
}

} // namespace

bool writeObjectProperty(QObject *target, const QMetaProperty &p, QObject *value)
{
    const QMetaObject *wanted = p.metaType().metaObject();
    if (value && wanted && !value->metaObject()->inherits(wanted))
        return false;
    QVariant v(p.metaType(), &value);
    return p.write(target, v);
}

void LoadContext::addReference(QObject *target, const QMetaProperty &property,
                               const QString &name, int line)
{
    m_pending.append({target, property, name, line, false});
}

void LoadContext::addEvent(QObject *target, const QMetaProperty &property,
                           const QString &method, int line)
{
    m_pending.append({target, property, method, line, true});
}

void LoadContext::resolve()
{
    const auto pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        if (!p.target)
            continue;
        if (p.event) {
            const QMetaObject *mo = m_methodOwner ? m_methodOwner->metaObject() : nullptr;
            bool found = false;
            for (int i = 0; mo && i < mo->methodCount(); ++i)
                if (QString::fromLatin1(mo->method(i).name()).compare(p.name, Qt::CaseInsensitive) == 0) {
                    TNotifyEvent ev{m_methodOwner, mo->method(i).name()};
                    p.property.write(p.target, QVariant::fromValue(ev));
                    found = true;
                    break;
                }
            if (!found && m_strict)
                throw EReadError(QStringLiteral("Method '%1' not found (line %2)")
                                     .arg(p.name).arg(p.line));
            continue;
        }
        QObject *obj = m_resolver ? m_resolver(p.name) : nullptr;
        if (!obj || !writeObjectProperty(p.target, p.property, obj)) {
            if (m_strict)
                throw EReadError(QStringLiteral("Invalid property value: %1 (line %2)")
                                     .arg(p.name).arg(p.line));
        }
    }
}

void writeProperty(QObject *object, const QString &path, const PropertyValue &value,
                   LoadContext &ctx)
{
    QObject *target = nullptr;
    QMetaProperty p;
    locateForWriting(object, path, target, p);

    using K = PropertyValue::Kind;
    const int type = p.metaType().id();

    if (p.isEnumType()) {
        QMetaEnum e = p.enumerator();
        int v = 0;
        if (e.isFlag()) {
            if (value.kind == K::Set) {
                for (const QString &n : value.names) {
                    int bit = 0;
                    if (!enumKey(e, n, bit))
                        fail(QStringLiteral("Invalid property value: %1").arg(n));
                    v |= bit;
                }
            } else if (value.kind == K::Integer) {
                v = int(value.integer);
            } else {
                fail(QStringLiteral("Invalid property value"));
            }
        } else if (value.kind == K::Ident) {
            if (!enumKey(e, value.text, v))
                fail(QStringLiteral("Invalid property value: %1").arg(value.text));
        } else if (value.kind == K::Integer) {
            v = int(value.integer);
        } else {
            fail(QStringLiteral("Invalid property value"));
        }
        storeEnum(target, p, v);
        return;
    }

    if (type == qMetaTypeId<TNotifyEvent>()) {
        if (value.kind != K::Ident)
            fail(QStringLiteral("Invalid property value"));
        ctx.addEvent(target, p, value.text, ctx.currentLine);
        return;
    }

    if (isObjectPointer(p)) {
        QObject *current = qvariant_cast<QObject *>(p.read(target));
        if (value.kind == K::List) {
            if (auto *strings = qobject_cast<TStrings *>(current)) {
                QStringList lines;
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
            if (value.text.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
                writeObjectProperty(target, p, nullptr);
            else
                ctx.addReference(target, p, value.text, ctx.currentLine);
            return;
        }
        fail(QStringLiteral("Invalid property value"));
    }

    switch (type) {
    case QMetaType::Bool:
        if (value.kind == K::Ident) {
            if (value.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                return store(target, p, true);
            if (value.text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                return store(target, p, false);
        }
        fail(QStringLiteral("Invalid property value"));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        qint64 v = 0;
        if (value.kind == K::Integer) {
            v = value.integer;
        } else if (value.kind == K::Ident) {
            int iv = 0;
            if (!identToInt(value.text, iv))
                fail(QStringLiteral("Invalid property value: %1").arg(value.text));
            v = iv;
        } else {
            fail(QStringLiteral("Invalid property value"));
        }
        return storeInteger(target, p, v);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        if (value.kind == K::Integer)
            return store(target, p, double(value.integer));
        if (value.kind == K::Float)
            return store(target, p, value.number);
        fail(QStringLiteral("Invalid property value"));
    case QMetaType::QString:
        if (value.kind == K::String || value.kind == K::Ident)
            return store(target, p, value.text);
        if (value.kind == K::List)
            return store(target, p, listTexts(value).join(QLatin1String("\r\n")));
        fail(QStringLiteral("Invalid property value"));
    case QMetaType::QStringList: {
        if (value.kind != K::List)
            fail(QStringLiteral("Invalid property value"));
        return store(target, p, listTexts(value));
    }
    case QMetaType::QByteArray:
        if (value.kind == K::Binary)
            return store(target, p, value.binary);
        if (value.kind == K::String)
            return store(target, p, value.text.toUtf8());
        fail(QStringLiteral("Invalid property value"));
    default:
        fail(QStringLiteral("Invalid property value"));
    }
}

void writePropertyText(QObject *object, const QString &path, const QString &text,
                       LoadContext &ctx)
{
    QObject *target = nullptr;
    QMetaProperty p;
    locateForWriting(object, path, target, p);
    const int type = p.metaType().id();
    // Text is kept as it is, without a trimmed copy of what may be a long one.
    if (type == QMetaType::QString && !p.isEnumType())
        return store(target, p, text);
    const QString t = text.trimmed();

    if (p.isEnumType()) {
        QMetaEnum e = p.enumerator();
        bool ok = false;
        int v = t.toInt(&ok);
        if (!ok) {
            v = 0;
            QString names = t;
            names.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            const QStringList parts = names.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!e.isFlag() && parts.size() != 1)
                fail(QStringLiteral("Invalid property value: %1").arg(text));
            for (const QString &n : parts) {
                int bit = 0;
                if (!enumKey(e, n.trimmed(), bit))
                    fail(QStringLiteral("Invalid property value: %1").arg(text));
                v |= bit;
            }
        }
        return storeEnum(target, p, v);
    }
    if (type == qMetaTypeId<TNotifyEvent>()) {
        ctx.addEvent(target, p, t, ctx.currentLine);
        return;
    }
    if (isObjectPointer(p)) {
        QObject *current = qvariant_cast<QObject *>(p.read(target));
        if (auto *strings = qobject_cast<TStrings *>(current)) {
            strings->setText(text);
            return;
        }
        if (t.isEmpty() || t.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
            writeObjectProperty(target, p, nullptr);
        else
            ctx.addReference(target, p, t, ctx.currentLine);
        return;
    }
    switch (type) {
    case QMetaType::Bool:
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            return store(target, p, true);
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
            return store(target, p, false);
        fail(QStringLiteral("Invalid property value: %1").arg(text));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        qint64 v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok);
        if (!ok) {
            int iv = 0;
            if (identToInt(t, iv)) {
                v = iv;
                ok = true;
            }
        }
        if (!ok) {
            double d = t.toDouble(&ok);
            if (ok && std::isfinite(d) && std::fabs(d) < 9e18)
                v = qint64(std::llround(d));
            else
                ok = false;
        }
        if (!ok)
            fail(QStringLiteral("Invalid property value: %1").arg(text));
        return storeInteger(target, p, v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        bool ok = false;
        double v = t.toDouble(&ok);
        if (!ok)
            v = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("Invalid property value: %1").arg(text));
        return store(target, p, v);
    }
    case QMetaType::QStringList: {
        TStrings tmp;
        tmp.setText(text);
        return store(target, p, tmp.strings());
    }
    case QMetaType::QByteArray:
        return store(target, p, QByteArray::fromHex(text.toLatin1()));
    default:
        fail(QStringLiteral("Invalid property value: %1").arg(text));
    }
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
    QVariant v = p.read(object);
    if (p.isEnumType()) {
        QMetaEnum e = p.enumerator();
        int iv = v.toInt();
        if (e.isFlag())
            return QString::fromLatin1(e.valueToKeys(iv));
        const char *key = e.valueToKey(iv);
        return key ? QString::fromLatin1(key) : QString::number(iv);
    }
    if (isObjectPointer(p)) {
        QObject *o = qvariant_cast<QObject *>(v);
        if (auto *strings = qobject_cast<TStrings *>(o))
            return strings->text();
        return o ? o->objectName() : QString();
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QStringList: return v.toStringList().join(QLatin1String("\r\n"));
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    default: return v.toString();
    }
}

} // namespace mzsf
