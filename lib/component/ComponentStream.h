#pragma once

// The binary form of a component definition: the signature TPF0, then a component as its
// class name and name, its settings (a name, then a value led by a tag of its type) ended by
// an empty name, and the components nested in it ended by an empty one. Definitions that
// keep another component's settings inside one of their own (a chart in a report) store
// them this way.

#include "component/PropertyWriter.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace mzsf {

struct StreamComponent {
    // Leading flags: the component comes from an ancestor definition, has a stored place
    // among its siblings, or is an inline frame.
    enum Flag { Inherited = 1, ChildPos = 2, Inline = 4 };
    int flags = 0;
    QString className, name;
    PropertyValue::Item properties;
    QList<StreamComponent> children;

    // The setting of that name (letter case aside), or null.
    const PropertyValue *property(QStringView setting) const;
};

// Reads a whole component stream. The data is outside input: every length and the nesting are
// checked against what is there, and a stream that is not one, is cut short or nests beyond
// reason raises EReadError.
StreamComponent readComponentStream(QByteArrayView data);

// Reads a run of settings without the component around them (names and values until the data
// ends or an empty name), as objects keep the settings they define themselves.
PropertyValue::Item readPropertyStream(QByteArrayView data);

// The setting of that name in `item` (letter case aside), or null.
const PropertyValue *findProperty(const PropertyValue::Item &item, QStringView name);

} // namespace mzsf
