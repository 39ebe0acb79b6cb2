#pragma once

#include <QString>

namespace mzsf {

class TComponent;

// Builds a component tree from a window definition: nested "object Name: TClass ... end"
// blocks with "Setting = value" lines. The root must be of the definition's top class; each
// nested object is created from the class registry, owned by its parent's child owner (the
// root, unless the parent keeps its own objects), named, placed in its parent, bound to the
// root's published field of that name, and given its settings in stored order. Settings that
// name other components are linked once everything is read; then the root's definitionRead
// runs, then the after-loading steps: the root first, then every object after the objects
// nested in it.
// Errors raise EReadError with the line; the caller destroys the root.
void readDefinition(TComponent *root, const QString &text);

// The text of an embedded definition resource (":/definitions/<NAME>"); throws EResNotFound
// when there is none.
QString definitionResource(const QString &name);

} // namespace mzsf
