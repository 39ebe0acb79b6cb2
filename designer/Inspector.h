#pragma once

// The object inspector: every stored setting of the selected objects (the ones they share,
// for several), nested settings (Font, Frame, DisplayFormat) as branches, and an editor fit
// for each kind: lists for enumerations and sets, the colour and font dialogs, and the
// script's handler for events.

#include <QList>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

namespace mzsf::designer {

class Inspector : public QTreeWidget {
    Q_OBJECT
public:
    explicit Inspector(QWidget *parent = nullptr);

    void setObjects(const QList<QObject *> &objects);
    // Writes one setting (a dotted path) of every inspected object; the owner turns it into an
    // undoable change. Returns an error text, empty when it was taken.
    std::function<QString(const QString &path, const QString &text)> applySetting;
    // A double-click on an event: the owner creates or finds the handler.
    std::function<void(QObject *object, const QString &event)> editEvent;

public slots:
    void reload();

private:
    void addSettings(QTreeWidgetItem *parent, const QList<QObject *> &objects, const QString &prefix, int depth);
    void edited(QTreeWidgetItem *item, int column);
    void activated(QTreeWidgetItem *item, int column);
    void editFrame(QObject *first, const QString &path);

    QList<QPointer<QObject>> m_objects;
    bool m_filling = false;
};

// The text of a setting (a dotted path) of an object, as the definition files store it; a null
// string for an object without it.
QString settingText(const QObject *object, const QString &path);

// A colour as the inspector shows it (透明, clWhite, #RRGGBB) from the number a file keeps, and
// back; an empty text for what is no colour.
QString colorDisplay(const QString &stored);
QString colorStored(const QString &shown);

} // namespace mzsf::designer
