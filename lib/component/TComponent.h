#pragma once

#include "core/Exceptions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace mzsf {

// A bound event handler: a published method of some object, called with the sender.
struct TNotifyEvent {
    QPointer<QObject> target;
    QByteArray method; // method name, e.g. "Button1Click"

    explicit operator bool() const { return target && !method.isEmpty(); }
    // Calls target->method(sender). Exceptions of the handler pass through to the caller.
    void operator()(QObject *sender) const;
    friend bool operator==(const TNotifyEvent &a, const TNotifyEvent &b)
    {
        return a.target == b.target && a.method == b.method;
    }
};

// Base of every component: it has an owner, which destroys it, a name unique among the
// owner's components, and an after-loading step run once its definition has been read.
class TComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Tag READ tag WRITE setTag)
    // Designer positions of non-visual components; controls redeclare these as real ones.
    Q_PROPERTY(int Left READ designLeft WRITE setDesignLeft)
    Q_PROPERTY(int Top READ designTop WRITE setDesignTop)

public:
    explicit TComponent(TComponent *owner = nullptr);
    // Destroys the owned components, last created first.
    ~TComponent() override;

    TComponent *owner() const { return m_owner; }
    const QList<TComponent *> &components() const { return m_components; }
    // An owned component by name, ignoring letter case; null when there is none.
    TComponent *findComponent(const QString &name) const;

    QString name() const { return m_name; }
    // Throws EComponentError for a name that is not an identifier or already taken.
    void setName(const QString &name);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int designLeft() const { return m_designLeft; }
    void setDesignLeft(int v) { m_designLeft = v; }
    int designTop() const { return m_designTop; }
    void setDesignTop(int v) { m_designTop = v; }

    // The class name as definitions spell it ("TButton"), without namespace.
    QString className() const;

    bool isLoading() const { return m_loading; }
    bool isDestroying() const { return m_destroying; }
    void setLoading(bool loading) { m_loading = loading; }

    // The after-loading step. Overrides call the base, which ends the loading state.
    virtual void loaded();
    // Called on the root once its whole definition has been read and linked, before any
    // after-loading step (the window scales itself here).
    virtual void definitionRead() {}

    // Owner given to components nested inside this one in a definition; null means the root.
    virtual TComponent *childOwner() { return nullptr; }
    // A component read nested inside this one (a control placed on a window, an object
    // placed in a band).
    virtual void insertChild(TComponent *child) {}

    // Told when a component this one may refer to is being destroyed.
    virtual void notification(TComponent *component) {}
    // Components that want notification of this one's destruction.
    void freeNotification(TComponent *component);
    void removeFreeNotification(TComponent *component);

    // Destroys the owned components now, last created first.
    void destroyComponents();

protected:
    void insertComponent(TComponent *component);
    void removeComponent(TComponent *component);

private:
    void index(TComponent *component);
    void unindex(TComponent *component);

    TComponent *m_owner = nullptr;
    QList<TComponent *> m_components;
    // The owned components by their names with letter case folded: a definition of many
    // thousand objects names each without a walk over all the others.
    QMultiHash<QString, TComponent *> m_byName;
    QList<TComponent *> m_freeNotifies;
    QString m_name;
    int m_tag = 0;
    int m_designLeft = 0;
    int m_designTop = 0;
    bool m_loading = false;
    bool m_destroying = false;
};

MZSF_EXCEPTION_CLASS(EComponentError, Exception)

} // namespace mzsf

Q_DECLARE_METATYPE(mzsf::TNotifyEvent)
