#pragma once

// Walking an object's stored settings: what a definition keeps of it, with the settings of
// the objects it owns (a view's font and frame, a report's options). The definition writer,
// the builder's snapshot of a definition and every copy of settings go through here.

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <functional>

namespace mzsf {

// What a stored setting holds.
enum class SettingKind {
    Value,      // a number, text, enumeration, set or event handler
    Strings,    // lines (TStrings) the object owns
    SubObject,  // an object of settings the object owns: a font, a frame, options
    Collection, // items (TCollection) the object owns
    Reference,  // another object, or none; a definition names it
};

struct Setting {
    QObject *object = nullptr; // the object that has the property
    QMetaProperty property;
    SettingKind kind = SettingKind::Value;
    int depth = 0;            // 0 for the walked object's own settings
    QObject *value = nullptr; // for all kinds but Value: what the property points at
    // The same setting's object in the counterpart walked alongside; null where it has none.
    QObject *counterpart = nullptr;
    const QString *prefix = nullptr; // path of the owning object, "" or "Font."

    // From the walked object: "Font.Height"; collection items as "Styles[0].Font.Height".
    QString path() const { return *prefix + QLatin1String(property.name()); }
    // The counterpart's value of this setting; invalid without a counterpart.
    QVariant counterpartValue() const;
};

// Called for every setting. For Strings, SubObject and Collection its answer decides whether
// the walk goes on into the object's settings (into each item of a collection) right after it.
using SettingVisitor = std::function<bool(const Setting &)>;

// Walks object's stored settings in declaration order: Q_PROPERTYs marked stored, without
// objectName and without a property that a subclass redeclares under the same name.
// counterpart, of object's class, is walked alongside: the defaults to compare with, or the
// object a copy goes to. The walk only reads.
void walkSettings(const QObject *object, const SettingVisitor &visit, const QObject *counterpart = nullptr);

// Copies from's stored settings into to, of from's class: values, lines and the settings of
// owned objects. A component's Name is left alone (it names one object), and so are references
// (they point into from's definition) and collections.
void assignSettings(QObject &to, const QObject &from);

} // namespace mzsf
