/*
 * Turns text into a PropertyValue, a PropertyValue into what a Qt property takes, and a property's
 * value back into text. The property's meta type is first reduced to one ValueType, which steers
 * the parsing and the plain conversion; a value that does not fit ends in EReadError. Enumerations
 * and sets are converted apart from the plain types, while events and object references leave the
 * parser as bare identifiers still to be linked. The object is only read here, never changed.
 */
#include "ValueConverter.h"

#include "ClassRegistry.h"
#include "Persistent.h"
#include "TComponent.h"
#include "core/Exceptions.h"

#include <QLocale>
#include <QMetaEnum>
#include <cmath>

namespace mzsf {

namespace {

[[noreturn]] void invalid()
{
    throw EReadError(QStringLiteral("Invalid property value"));
}

[[noreturn]] void invalid(const QString &what)
{
    throw EReadError(QStringLiteral("Invalid property value: %1").arg(what));
}

// The first matching key wins, and value is left untouched when none matches.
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

// Lines split as TStrings splits a text.
PropertyValue linesOf(const QString &text)
{
    TStrings split;
    split.setText(text);
    PropertyValue v;
    v.kind = PropertyValue::Kind::List;
    for (const QString &line : split.strings())
        v.list.append(PropertyValue::ofString(line));
    return v;
}

QStringList listTexts(const PropertyValue &list)
{
    QStringList lines;
    for (const PropertyValue &l : list.list)
        lines.append(l.text);
    return lines;
}

QString enumText(const QMetaEnum &e, int v)
{
    if (e.isFlag()) {
        // The empty set has an empty text, which valueFromText reads back as 0.
        if (v == 0)
            return QString();
        // Bits without a name are kept as a number, so they read back.
        int named = 0;
        // A key of several bits counts only when all of them are set. With keys of 1 and 2, v = 3
        // gives named = 3 and both names joined by a comma; v = 5 gives named = 1, so the text is
        // "5".
        for (int i = 0; i < e.keyCount(); ++i)
            if (e.value(i) != 0 && (v & e.value(i)) == e.value(i))
                named |= e.value(i);
        if (named != v)
            return QString::number(v);
        return QString::fromLatin1(e.valueToKeys(v)).replace(QLatin1Char('|'), QLatin1Char(','));
    }
    const char *key = e.valueToKey(v);
    return key ? QString::fromLatin1(key) : QString::number(v);
}

} // namespace

ValueType valueType(const QObject *object, const QMetaProperty &p)
{
    // Enumerations and sets are sorted out first because the switch below knows only built-in type
    // ids.
    if (p.isEnumType())
        return p.enumerator().isFlag() ? ValueType::Set : ValueType::Enum;
    if (p.metaType().id() == qMetaTypeId<TNotifyEvent>())
        return ValueType::Event;
    // The object held now decides, not the declared type: a null pointer gives Object even for a
    // property declared as TStrings.
    if (p.metaType().flags() & QMetaType::PointerToQObject)
        return qobject_cast<TStrings *>(qvariant_cast<QObject *>(p.read(object))) ? ValueType::Strings
                                                                                  : ValueType::Object;
    switch (p.metaType().id()) {
    case QMetaType::Bool: return ValueType::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return ValueType::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return ValueType::Float;
    case QMetaType::QString: return ValueType::Text;
    case QMetaType::QStringList: return ValueType::Lines;
    case QMetaType::QByteArray: return ValueType::Bytes;
    default: return ValueType::Unsupported;
    }
}

PropertyValue valueFromText(const QObject *object, const QMetaProperty &p, const QString &text)
{
    const ValueType type = valueType(object, p);
    // Text is kept as it is, without a trimmed copy of what may be a long one.
    if (type == ValueType::Text)
        return PropertyValue::ofString(text);
    const QString t = text.trimmed();
    switch (type) {
    case ValueType::Enum:
    case ValueType::Set: {
        const QMetaEnum e = p.enumerator();
        bool ok = false;
        // A number is tried before names and is not looked up among the keys. Otherwise brackets
        // are dropped and the names combined by OR: with ftLeft as 1 and ftTop as 2, "[ftLeft,
        // ftTop]" gives 3.
        int v = t.toInt(&ok);
        if (!ok) {
            v = 0;
            QString names = t;
            names.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            const QStringList parts = names.split(QLatin1Char(','), Qt::SkipEmptyParts);
            // A plain enumeration needs exactly one name, so empty text is an error there; for a
            // set it leaves no parts and v stays 0.
            if (!e.isFlag() && parts.size() != 1)
                invalid(text);
            for (const QString &n : parts) {
                int bit = 0;
                if (!enumKey(e, n.trimmed(), bit))
                    invalid(text);
                v |= bit;
            }
        }
        return PropertyValue::ofInteger(v);
    }
    case ValueType::Event: return PropertyValue::ofIdent(t);
    // The untrimmed text is split, so blanks at either end of it survive.
    case ValueType::Strings: return linesOf(text);
    case ValueType::Object: return PropertyValue::ofIdent(t.isEmpty() ? QStringLiteral("nil") : t);
    case ValueType::Bool:
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            return PropertyValue::ofIdent(QStringLiteral("True"));
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
            return PropertyValue::ofIdent(QStringLiteral("False"));
        invalid(text);
    case ValueType::Integer: {
        bool ok = false;
        // Three readings are tried in turn: a whole number, where "$" marks hexadecimal ("$1F" is
        // 31), then a name known to identToInt, then a decimal number.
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
            // The bound lies below 2^63, about 9.22e18, so the rounded result fits a qint64.
            // Halves round away from zero: "2.5" gives 3 and "-2.5" gives -3. A whole number too
            // large for toLongLong, such as 9223372036854775808, also arrives here and fails on
            // the bound.
            if (ok && std::isfinite(d) && std::fabs(d) < 9e18)
                v = qint64(std::llround(d));
            else
                ok = false;
        }
        if (!ok)
            invalid(text);
        return PropertyValue::ofInteger(v);
    }
    case ValueType::Float: {
        bool ok = false;
        double v = t.toDouble(&ok);
        if (!ok)
            v = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            invalid(text);
        return PropertyValue::ofFloat(v);
    }
    case ValueType::Lines: return linesOf(text);
    case ValueType::Bytes: {
        PropertyValue v;
        v.kind = PropertyValue::Kind::Binary;
        // fromHex skips characters that are not hex digits, so spaces and line breaks between them
        // are accepted.
        v.binary = QByteArray::fromHex(text.toLatin1());
        return v;
    }
    case ValueType::Text:
    case ValueType::Unsupported: break;
    }
    invalid(text);
}

// Covers the plain types only: Enum, Set, Event, Strings and Object reach the default and throw,
// so a caller has to handle those itself.
QVariant plainValue(ValueType type, const QMetaProperty &p, const PropertyValue &value)
{
    using K = PropertyValue::Kind;
    switch (type) {
    case ValueType::Bool:
        // Only identifiers pass. The text "1" still works because valueFromText has already turned
        // it into True.
        if (value.kind == K::Ident) {
            if (value.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                return true;
            if (value.text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                return false;
        }
        invalid();
    case ValueType::Integer: {
        qint64 v = 0;
        if (value.kind == K::Integer) {
            v = value.integer;
        } else if (value.kind == K::Ident) {
            int iv = 0;
            if (!identToInt(value.text, iv))
                invalid(value.text);
            v = iv;
        } else {
            invalid();
        }
        // Converted so that the variant carries the property's own type, for example int, and not
        // qint64.
        QVariant var(v);
        var.convert(p.metaType());
        return var;
    }
    case ValueType::Float:
        if (value.kind == K::Integer)
            return double(value.integer);
        if (value.kind == K::Float)
            return value.number;
        invalid();
    case ValueType::Text:
        if (value.kind == K::String || value.kind == K::Ident)
            return value.text;
        // A text may also come as a list of lines: "a" and "b" become one string with CR LF
        // between them.
        if (value.kind == K::List)
            return listTexts(value).join(QLatin1String("\r\n"));
        invalid();
    case ValueType::Lines:
        if (value.kind != K::List)
            invalid();
        return listTexts(value);
    case ValueType::Bytes:
        if (value.kind == K::Binary)
            return value.binary;
        // A string stands for its own UTF-8 bytes here; hex digits are decoded only in
        // valueFromText.
        if (value.kind == K::String)
            return value.text.toUtf8();
        invalid();
    default: invalid();
    }
}

int enumValue(const QMetaProperty &p, const PropertyValue &value)
{
    using K = PropertyValue::Kind;
    const QMetaEnum e = p.enumerator();
    int v = 0;
    // Numbers come first because valueFromText delivers both enumerations and sets in this form.
    // They are passed on without a look at the keys.
    if (value.kind == K::Integer)
        return int(value.integer);
    if (e.isFlag() && value.kind == K::Set) {
        for (const QString &n : value.names) {
            int bit = 0;
            if (!enumKey(e, n, bit))
                invalid(n);
            v |= bit;
        }
        return v;
    }
    // The kind has to match the property: names in a Set for flags, a single Ident for a plain
    // enumeration. An empty Set gives 0.
    if (!e.isFlag() && value.kind == K::Ident) {
        if (!enumKey(e, value.text, v))
            invalid(value.text);
        return v;
    }
    invalid();
}

QString valueText(const QMetaProperty &p, const QVariant &v)
{
    if (p.isEnumType())
        return enumText(p.enumerator(), v.toInt());
    if (p.metaType().flags() & QMetaType::PointerToQObject) {
        QObject *o = qvariant_cast<QObject *>(v);
        // Owned lines are written out as text, other objects by objectName, which
        // TComponent::setName keeps equal to the component's name. A null pointer gives empty
        // text, which valueFromText turns into nil.
        if (auto *strings = qobject_cast<TStrings *>(o))
            return strings->text();
        return o ? o->objectName() : QString();
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    // Writes the fewest digits that read back as the same double, so 0.1 stays "0.1".
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QStringList: return v.toStringList().join(QLatin1String("\r\n"));
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    default: return v.toString();
    }
}

} // namespace mzsf
