/*
 * Lists, as lines for the user, what a report definition asks for that has no effect here. The
 * first lines come from what the loader noted while reading: unknown classes, unsupported events
 * and settings it passed over. The rest come from the objects the report keeps, whose properties
 * are read through Qt's meta-object system and compared with the rows of a table. A setting gives
 * a line only if its value differs from the one that changes nothing, so a definition that merely
 * spells out defaults stays quiet.
 */
#include "reporting/NotApplied.h"

#include "component/PropertyWriter.h"
#include "reporting/DataComponents.h"
#include "reporting/Fr3Format.h"
#include "reporting/TfrxReport.h"

#include <QMetaProperty>

#include <cstring>
#include <memory>

namespace mzsf::reporting {

namespace {

using K = NotApplied;

// A row holds the kind, the class, the setting's name and the value that has no effect. Where that
// value is left out, the one a newly made object has is used instead. A row also covers classes
// derived from its own.
const NotApplied kTable[] = {
    // Bands
    {K::Setting, "TfrxDataBand", "PrintIfDetailEmpty", "False"},
    // Views
    {K::Setting, "TfrxView", "Printable", "True"},
    {K::Setting, "TfrxView", "Frame.DropShadow", "False"},
    {K::Setting, "TfrxShapeView", "Curve", "0"},
    {K::Setting, "TfrxCrossView", "DownThenAcross"},
    // Pages are printed as pictures: a dot-matrix printer's escape codes have nowhere to go.
    {K::Class, "TfrxDMPCommand"},
    // Data components: what would change their rows is read but not applied.
    {K::Setting, "TfrxReportDataSet", "Filter"},
    {K::Setting, "TfrxReportDataSet", "Filtered", "False"},
    {K::Setting, "TfrxADOTable", "MasterFields"},
    {K::Setting, "TfrxADOTable", "IndexFieldNames"},
    {K::Setting, "TfrxADOTable", "IndexName"},
};

// Whether objects of class meta are of the class named (ours carry a namespace).
bool isA(const QMetaObject *meta, const char *className)
{
    // Climbs from the object's class to its bases, so a row for TfrxView applies to any view
    // derived from it. Of a name like "mzsf::reporting::TfrxView" only the part after the last
    // colon is compared.
    for (; meta; meta = meta->superClass()) {
        const char *name = meta->className();
        if (const char *colon = std::strrchr(name, ':'))
            name = colon + 1;
        if (qstrcmp(name, className) == 0)
            return true;
    }
    return false;
}

// The setting at a dotted path of an object, as a definition spells its value;
// false when the object has no such setting.
bool settingText(const QObject *object, const QString &path, QString &text)
{
    const QStringList parts = path.split(u'.');
    // Each part but the last must be a property holding an object, in which the next part is
    // looked up: "Frame.DropShadow" reads Frame, then DropShadow in it.
    for (qsizetype i = 0; object && i < parts.size(); ++i) {
        const QMetaObject *meta = object->metaObject();
        // Qt matches property names by exact case, so the table must spell them as the classes
        // declare them.
        const int index = meta->indexOfProperty(parts[i].toLatin1().constData());
        if (index < 0)
            return false;
        const QMetaProperty p = meta->property(index);
        if (i + 1 == parts.size()) {
            text = propertyText(object, p);
            return true;
        }
        // A property that holds no object gives null, which ends the loop and returns false.
        object = qvariant_cast<QObject *>(p.read(object));
    }
    return false;
}

QString who(const QString &object, const QMetaObject *meta)
{
    // The report goes by a fixed word even if it has a name. Other objects go by their name, or by
    // their class if they have none.
    if (meta && isA(meta, "TfrxReport"))
        return QStringLiteral("报表");
    if (!object.isEmpty())
        return object;
    if (meta) {
        const char *name = meta->className();
        if (const char *colon = std::strrchr(name, ':'))
            name = colon + 1;
        return QString::fromLatin1(name);
    }
    return QStringLiteral("报表");
}

QString settingLine(const QString &object, const QString &path, const QString &value)
{
    return QStringLiteral("%1: 设置 %2=\"%3\" 没有效果").arg(object, path, value);
}

QString eventLine(const QString &object, const QString &event, const QString &handler)
{
    return QStringLiteral("%1: 不支持事件 %2, %3 不会运行").arg(object, event, handler);
}

} // namespace

std::span<const NotApplied> notAppliedTable()
{
    return kTable;
}

QStringList notAppliedLines(const TfrxReport &report, std::span<const NotApplied> table)
{
    // Lines keep a fixed order: classes not read, data components, events, settings passed over,
    // then the kept objects. Nothing is sorted or merged afterwards.
    QStringList lines;
    for (const TfrxReport::PassedOver &o : report.skippedObjects())
        lines << (o.object.isEmpty() ? QStringLiteral("不明的类别 %1, 没有读入").arg(o.name)
                                     : QStringLiteral("%1: 不明的类别 %2, 没有读入").arg(o.object, o.name));
    // Data components no provider here can serve.
    lines << unusableDataComponents(report);
    for (const TfrxReport::UnsupportedEvent &e : report.unsupportedEvents())
        lines << eventLine(e.object.isEmpty() ? QStringLiteral("报表") : e.object, e.event, e.handler);

    // Settings the loader passed over, where the table names them.
    for (const TfrxReport::PassedOver &s : report.skippedSettings())
        for (const NotApplied &row : table)
            if (row.kind == NotApplied::Setting && isA(s.meta, row.className) &&
                s.name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0 &&
                !(row.inert && s.value.compare(QLatin1String(row.inert), Qt::CaseInsensitive) == 0)) {
                // One line for a setting is enough, even if rows for both a class and its base
                // name it.
                lines << settingLine(who(s.object, s.meta), s.name, s.value);
                break;
            }

    // What the definition keeps: the report and its objects, in definition order.
    QList<const QObject *> objects{&report};
    // Components that are not report objects are left out; the report itself is already first in
    // the list.
    for (TComponent *c : report.components())
        if (qobject_cast<TfrxComponent *>(c))
            objects << c;
    for (const QObject *o : objects) {
        // Holds for every entry, since the list takes in nothing but the report and its
        // components.
        const auto *c = static_cast<const TComponent *>(o);
        // Made when a row without a value of its own first needs it, then shared by the object's
        // later rows and freed before the next object.
        std::unique_ptr<TComponent> pristine;
        for (const NotApplied &row : table) {
            if (!isA(o->metaObject(), row.className))
                continue;
            // For such a row the object's mere presence is worth a line, whatever its settings.
            if (row.kind == NotApplied::Class) {
                lines << QStringLiteral("%1: 类别 %2 只读入, 不生成")
                             .arg(who(c->name(), o->metaObject()), QLatin1String(row.className));
                continue;
            }
            QString text;
            if (!settingText(o, QLatin1String(row.name), text))
                continue;
            QString inert;
            if (row.inert) {
                inert = QLatin1String(row.inert);
            } else {
                // The value a new object of the class has.
                if (!pristine)
                    pristine.reset(o == &report ? static_cast<TComponent *>(new TfrxReport)
                                                : createReportObject(c->className(), nullptr));
                // If no new object can be made, or it lacks the setting, there is nothing to
                // compare with and the row is passed over.
                if (!pristine || !settingText(pristine.get(), QLatin1String(row.name), inert))
                    continue;
            }
            // Case is ignored, so "true" equals "True". A data band with PrintIfDetailEmpty
            // "False" matches its row's value and gives no line; "True" gives one.
            if (text.compare(inert, Qt::CaseInsensitive) == 0)
                continue;
            // For an event row the setting's text is the name of its handler, so it is worded as a
            // handler that will not run.
            lines << (row.kind == NotApplied::Event
                          ? eventLine(who(c->name(), o->metaObject()), QLatin1String(row.name), text)
                          : settingLine(who(c->name(), o->metaObject()), QLatin1String(row.name), text));
        }
    }
    return lines;
}

} // namespace mzsf::reporting
