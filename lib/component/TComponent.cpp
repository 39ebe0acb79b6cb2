/*
 * Keeps a tree of owners in which a component sits in its owner's list and, if it has a name, also
 * in the owner's hash of folded names. Insertion, removal and renaming must keep the two in step,
 * or a lookup could reach a component that is gone. Destruction first tells the components linked
 * for notification, then deletes the owned ones, then leaves the owner. Event handlers are looked
 * up by method name at each call.
 */
#include "TComponent.h"

#include "core/Exceptions.h"

#include <QMetaMethod>

namespace mzsf {

void TNotifyEvent::operator()(QObject *sender) const
{
    if (!*this)
        return;
    const QMetaObject *mo = target->metaObject();
    // Counting down tries the most derived class first, so a handler redeclared in a subclass
    // wins. If no method of that name takes one argument, nothing is called.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        QMetaMethod m = mo->method(i);
        if (m.name() == method && m.parameterCount() == 1) {
            // Direct call, so that a handler's exception reaches our caller.
            void *args[] = {nullptr, &sender};
            // Slot 0 is for a return value, which is not wanted; slot 1 holds the address of the
            // argument.
            target->qt_metacall(QMetaObject::InvokeMetaMethod, i, args);
            return;
        }
    }
}

TComponent::TComponent(TComponent *owner)
{
    if (owner)
        owner->insertComponent(this);
}

TComponent::~TComponent()
{
    m_destroying = true;
    // A copy is walked because a notification override may change the list through
    // removeFreeNotification.
    const auto notifies = m_freeNotifies;
    for (TComponent *c : notifies) {
        c->m_freeNotifies.removeAll(this);
        c->notification(this);
    }
    destroyComponents();
    if (m_owner)
        m_owner->removeComponent(this);
}

void TComponent::destroyComponents()
{
    // The list is read afresh each round, since a destructor may remove other components. Clearing
    // m_owner keeps the child's destructor from calling removeComponent for an entry already taken
    // out.
    while (!m_components.isEmpty()) {
        TComponent *last = m_components.takeLast();
        unindex(last);
        last->m_owner = nullptr;
        delete last;
    }
}

namespace {
// A name with each character's case folded as a comparison ignoring letter case folds it.
QString nameKey(const QString &name)
{
    QString key;
    key.reserve(name.size());
    for (const char32_t c : QStringView(name).toUcs4())
        key.append(QChar::fromUcs4(QChar::toCaseFolded(c)));
    return key;
}
} // namespace

TComponent *TComponent::findComponent(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    TComponent *found = nullptr;
    qsizetype foundAt = -1;
    const auto [from, to] = m_byName.equal_range(nameKey(name));
    for (auto it = from; it != to; ++it) {
        TComponent *c = *it;
        if (c->m_name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!found) {
            found = c;
            continue;
        }
        // Two of one name (a named component handed to this owner): the one owned first.
        if (foundAt < 0)
            foundAt = m_components.indexOf(found);
        // With the first match at position 5 and this one at 2, this one becomes the answer,
        // whatever order the hash gave. Positions are looked up only once a second match turns up,
        // as indexOf walks the list.
        if (const qsizetype at = m_components.indexOf(c); at < foundAt) {
            found = c;
            foundAt = at;
        }
    }
    return found;
}

void TComponent::index(TComponent *component)
{
    if (!component->m_name.isEmpty())
        m_byName.insert(nameKey(component->m_name), component);
}

void TComponent::unindex(TComponent *component)
{
    if (!component->m_name.isEmpty())
        m_byName.remove(nameKey(component->m_name), component);
}

namespace {
bool isIdentifier(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (int i = 0; i < s.size(); ++i) {
        QChar c = s[i];
        // A plain digit is refused only in first place: "Band1" passes, "1Band" does not.
        // Characters above 0x7F pass anywhere.
        bool ok = c == u'_' || c.isLetter() || (i > 0 && c.isDigit()) || c.unicode() > 0x7F;
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

void TComponent::setName(const QString &name)
{
    if (name == m_name)
        return;
    if (!name.isEmpty() && !isIdentifier(name))
        throw EComponentError(QStringLiteral("\"%1\" is not a valid component name").arg(name));
    if (m_owner && !name.isEmpty()) {
        TComponent *other = m_owner->findComponent(name);
        // Finding itself is no clash, so "button1" can be renamed to "Button1".
        if (other && other != this)
            throw EComponentError(QStringLiteral("A component named %1 already exists").arg(name));
    }
    // The hash key is computed from m_name, so the old entry must go before the name changes;
    // later it would be sought under the new key and stay behind.
    if (m_owner)
        m_owner->unindex(this);
    m_name = name;
    if (m_owner)
        m_owner->index(this);
    setObjectName(name);
}

QString TComponent::className() const
{
    QString n = QString::fromLatin1(metaObject()->className());
    int pos = n.lastIndexOf(QLatin1String("::"));
    // In "mzsf::TButton" the last "::" is at 4, so the text from 6 on is kept.
    return pos >= 0 ? n.mid(pos + 2) : n;
}

void TComponent::loaded()
{
    m_loading = false;
}

void TComponent::freeNotification(TComponent *component)
{
    // The link is held on both sides, so whichever component dies first tells the other and
    // removes itself from the other's list.
    if (component && component != this && !m_freeNotifies.contains(component)) {
        m_freeNotifies.append(component);
        component->m_freeNotifies.append(this);
    }
}

void TComponent::removeFreeNotification(TComponent *component)
{
    m_freeNotifies.removeAll(component);
    if (component)
        component->m_freeNotifies.removeAll(this);
}

void TComponent::insertComponent(TComponent *component)
{
    // Leaving the old owner first ensures that only one owner will delete the component.
    if (component->m_owner)
        component->m_owner->removeComponent(component);
    m_components.append(component);
    component->m_owner = this;
    index(component);
}

void TComponent::removeComponent(TComponent *component)
{
    unindex(component);
    // Components mostly go last first: the search starts there.
    if (const qsizetype at = m_components.lastIndexOf(component); at >= 0)
        m_components.removeAt(at);
    component->m_owner = nullptr;
}

} // namespace mzsf
