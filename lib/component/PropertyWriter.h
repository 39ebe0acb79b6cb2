#pragma once

#include "core/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace mzsf {

class TComponent;

// A stored value as a definition spells it.
struct PropertyValue {
    enum class Kind { Integer, Float, String, Ident, Set, List, Collection, Binary };
    using Item = QList<QPair<QString, PropertyValue>>;

    Kind kind = Kind::Integer;
    qint64 integer = 0;
    double number = 0;
    QString text;              // String, Ident
    QStringList names;         // Set
    QList<PropertyValue> list; // List
    QList<Item> items;         // Collection
    QByteArray binary;         // Binary

    static PropertyValue ofInteger(qint64 v)
    {
        PropertyValue p;
        p.integer = v;
        return p;
    }
    static PropertyValue ofFloat(double v)
    {
        PropertyValue p;
        p.kind = Kind::Float;
        p.number = v;
        return p;
    }
    static PropertyValue ofString(QString v)
    {
        PropertyValue p;
        p.kind = Kind::String;
        p.text = std::move(v);
        return p;
    }
    static PropertyValue ofIdent(QString v)
    {
        PropertyValue p;
        p.kind = Kind::Ident;
        p.text = std::move(v);
        return p;
    }
};

// State shared by the writes of one definition: settings that name other objects are kept
// and linked once the whole definition has been read.
class LoadContext {
public:
    // Finds a named object for a reference setting; null when there is none.
    using Resolver = std::function<QObject *(const QString &name)>;

    LoadContext(QObject *methodOwner, Resolver resolver, bool strict)
        : m_methodOwner(methodOwner), m_resolver(std::move(resolver)), m_strict(strict)
    {
    }

    void addReference(QObject *target, const QMetaProperty &property, const QString &name, int line);
    void addEvent(QObject *target, const QMetaProperty &property, const QString &method, int line);
    // Links every kept reference. In strict mode an unknown name raises EReadError with its
    // line; otherwise the setting stays empty.
    void resolve();

private:
    struct Pending {
        QPointer<QObject> target;
        QMetaProperty property;
        QString name;
        int line;
        bool event;
    };
    QObject *m_methodOwner;
    Resolver m_resolver;
    bool m_strict;
    QList<Pending> m_pending;

public:
    int currentLine = 0;
};

// A number for an enumeration that has no value of that number; the setting is unchanged.
MZSF_EXCEPTION_CLASS(EEnumRange, EReadError)

// Writes a setting given by a dotted path ("Font.Height", "PreviewOptions.Zoom",
// "SQL.Strings"). Throws EReadError naming what is wrong.
void writeProperty(QObject *object, const QString &path, const PropertyValue &value, LoadContext &context);
// The same from the text form report definitions use: "True"/"False", numbers with ".",
// enumerations by name or number, sets by names ("ftLeft,ftTop") or bit value, line breaks
// as CR LF in lists, other objects by name.
void writePropertyText(QObject *object, const QString &path, const QString &text, LoadContext &context);

// Reads a setting by dotted path; invalid QVariant when there is no such setting.
QVariant readProperty(const QObject *object, const QString &path);
// The text form of a setting, as writePropertyText reads it back.
QString propertyText(const QObject *object, const QMetaProperty &property);

// Stores a component pointer into a property of a compatible pointer type.
bool writeObjectProperty(QObject *target, const QMetaProperty &property, QObject *value);

} // namespace mzsf
