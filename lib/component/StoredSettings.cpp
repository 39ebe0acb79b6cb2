/*
 * Recurses through an object and the objects it owns by way of Qt's property system and hands each
 * stored property to a callback, keeping an optional second object in step. The walk goes down
 * only where the visitor agrees and the QObject parent shows ownership. Copying is one such
 * visitor, so it follows the same order and the same notion of ownership. The property lists per
 * class are the only state kept between calls, and a mutex guards them.
 */
#include "StoredSettings.h"

#include "Persistent.h"
#include "TComponent.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace mzsf {

namespace {

// The stored properties of a class, computed once: the builder walks every object of a
// report on each run. A walk goes on over a class's list while it adds the lists of the
// classes it owns, so the lists must stay where they are: a node-based map keeps them.
const std::vector<int> &storedProperties(const QMetaObject *mo)
{
    // The lock covers both lookup and filling, so no thread sees a half-filled list. After the
    // return a list is only read: it is filled once and never erased.
    static std::mutex lock;
    static std::unordered_map<const QMetaObject *, std::vector<int>> cache;
    std::lock_guard guard(lock);
    auto [it, added] = cache.try_emplace(mo);
    if (added) {
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            // indexOfProperty searches the most derived class first. For a name declared twice it
            // gives the subclass's index, so the base's entry fails this test and the name is
            // listed once.
            if (p.isStored() && qstrcmp(p.name(), "objectName") != 0 && mo->indexOfProperty(p.name()) == i)
                it->second.push_back(i);
        }
    }
    return it->second;
}

QObject *pointer(const QMetaProperty &p, const QObject *o)
{
    return o ? qvariant_cast<QObject *>(p.read(o)) : nullptr;
}

// The property of counterpart that matches p of an object of mo's class.
QMetaProperty counterpartProperty(const QMetaObject *mo, const QMetaProperty &p, const QObject *counterpart)
{
    // Property indexes hold within one class only, so another class is searched by name. A name it
    // lacks gives an invalid property: reading it yields an invalid QVariant, writing it does
    // nothing.
    const QMetaObject *cmo = counterpart->metaObject();
    return cmo == mo ? p : cmo->property(cmo->indexOfProperty(p.name()));
}

void walk(QObject *object, QObject *counterpart, const QString &prefix, int depth, const SettingVisitor &visit)
{
    const QMetaObject *mo = object->metaObject();
    for (int i : storedProperties(mo)) {
        Setting s;
        s.object = object;
        s.property = mo->property(i);
        s.depth = depth;
        s.counterpart = counterpart;
        // Only the address is stored, so path() works during the visit alone.
        s.prefix = &prefix;
        if (!(s.property.metaType().flags() & QMetaType::PointerToQObject)) {
            visit(s);
            continue;
        }
        s.value = pointer(s.property, object);
        // Going down only to children of this object also ends the recursion, since parent links
        // form no cycle while references may.
        const bool owned = s.value && s.value->parent() == object;
        auto *items = owned ? qobject_cast<TCollection *>(s.value) : nullptr;
        s.kind = !owned                              ? SettingKind::Reference
                 : qobject_cast<TStrings *>(s.value) ? SettingKind::Strings
                 : items                             ? SettingKind::Collection
                                                     : SettingKind::SubObject;
        if (!visit(s) || !owned)
            continue;
        QObject *other = counterpart ? pointer(counterpartProperty(mo, s.property, counterpart), counterpart) : nullptr;
        const QString path = s.path();
        if (!items) {
            walk(s.value, other, path + QLatin1Char('.'), depth + 1, visit);
            continue;
        }
        auto *otherItems = qobject_cast<TCollection *>(other);
        // Items are paired by position: with three items against two, item 2 is still walked, but
        // with a null counterpart.
        for (int k = 0; k < items->count(); ++k)
            walk(items->item(k), otherItems && k < otherItems->count() ? otherItems->item(k) : nullptr,
                 path + QStringLiteral("[%1].").arg(k), depth + 1, visit);
    }
}

} // namespace

QVariant Setting::counterpartValue() const
{
    if (!counterpart)
        return {};
    return counterpartProperty(object->metaObject(), property, counterpart).read(counterpart);
}

void walkSettings(const QObject *object, const SettingVisitor &visit, const QObject *counterpart)
{
    walk(const_cast<QObject *>(object), const_cast<QObject *>(counterpart), QString(), 0, visit);
}

void assignSettings(QObject &to, const QObject &from)
{
    const bool component = qobject_cast<const TComponent *>(&from) != nullptr;
    walkSettings(
        &from,
        [component](const Setting &s) {
            if (!s.counterpart)
                return false;
            switch (s.kind) {
            case SettingKind::Value: {
                // Name is skipped at depth 0 only; inside an owned settings object it is an
                // ordinary value and is copied.
                if (!s.property.isWritable() || (component && s.depth == 0 && qstrcmp(s.property.name(), "Name") == 0))
                    return false;
                counterpartProperty(s.object->metaObject(), s.property, s.counterpart)
                    .write(s.counterpart, s.property.read(s.object));
                return false;
            }
            case SettingKind::Strings:
                // The lines go into the target's own TStrings; writing the pointer instead would
                // leave two objects sharing one.
                if (auto *lines = qobject_cast<TStrings *>(
                        pointer(counterpartProperty(s.object->metaObject(), s.property, s.counterpart), s.counterpart)))
                    lines->setStrings(static_cast<TStrings *>(s.value)->strings());
                return false;
            case SettingKind::SubObject: return true;
            case SettingKind::Collection:
            case SettingKind::Reference: return false;
            }
            return false;
        },
        &to);
}

} // namespace mzsf
