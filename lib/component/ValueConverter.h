#pragma once

// Between a setting's text, the value a definition spells and the value a property holds.
// The window-definition reader hands over spelled values, the report-definition reader and
// the designer text; all of them are written the same way once converted here.

#include "component/PropertyWriter.h"

#include <QMetaProperty>
#include <QString>
#include <QVariant>

namespace mzsf {

// How a property takes its value.
enum class ValueType {
    Enum,    // one of an enumeration's names
    Set,     // a set of flags
    Event,   // an event handler, by method name
    Strings, // a list of lines held as TStrings
    Object,  // another object, by name, or a collection's items
    Bool,
    Integer,
    Float,
    Text,
    Lines, // a QStringList
    Bytes,
    Unsupported,
};

// object is the one that has the property; whether it holds a TStrings decides Strings.
ValueType valueType(const QObject *object, const QMetaProperty &property);

// A setting's text as the value a definition would spell: "True"/"1", numbers ("$FF" in hex,
// a decimal comma, an integer setting rounds a fraction), colour and character-set names,
// enumerations and sets by names ("ftLeft,ftTop", brackets allowed) or by number, line
// breaks as CR LF, other objects by name ("nil" or nothing for none). Throws EReadError
// "Invalid property value: <text>" for text the setting cannot take.
PropertyValue valueFromText(const QObject *object, const QMetaProperty &property, const QString &text);

// The variant a property of type Bool, Integer, Float, Text, Lines or Bytes takes for value.
// Throws EReadError when value is of a kind the property cannot take.
QVariant plainValue(ValueType type, const QMetaProperty &property, const PropertyValue &value);
// The number an enumeration or set property takes for value (names or a number).
int enumValue(const QMetaProperty &property, const PropertyValue &value);

// The text form of a property's value, as valueFromText reads it back: sets as "ftLeft,ftTop"
// with bits that have no name as a number, the shortest decimal that reads back as the same
// double, "True"/"False", lines joined by CR LF, bytes in hex, other objects by name.
QString valueText(const QMetaProperty &property, const QVariant &value);

} // namespace mzsf
