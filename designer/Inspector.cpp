#include "Inspector.h"

#include "FontDialog.h"

#include "component/Persistent.h"
#include "component/PropertyWriter.h"
#include "component/TComponent.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStyledItemDelegate>

namespace mzsf::designer {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kChoicesRole = Qt::UserRole + 2;

enum Kind { PlainKind, ChoiceKind, ColorKind, FontKind, EventKind, BranchKind };

bool isPointer(const QMetaProperty &p)
{
    return p.metaType().flags() & QMetaType::PointerToQObject;
}

QMetaProperty findProperty(const QObject *o, const QString &name)
{
    const QMetaObject *mo = o->metaObject();
    const int i = mo->indexOfProperty(name.toLatin1().constData());
    return i >= 0 ? mo->property(i) : QMetaProperty();
}

// The object a dotted path's last part belongs to, and that part.
const QObject *owning(const QObject *o, const QString &path, QString &last)
{
    const QStringList parts = path.split(u'.');
    for (qsizetype i = 0; o && i + 1 < parts.size(); ++i) {
        const QMetaProperty p = findProperty(o, parts[i]);
        if (!p.isValid() || !isPointer(p))
            return nullptr;
        o = qvariant_cast<QObject *>(p.read(o));
    }
    last = parts.last();
    return o;
}

// Lists for enumerations; a set is edited as its names separated by commas.
QStringList choicesOf(const QMetaProperty &p)
{
    QStringList out;
    if (p.isEnumType() && !p.enumerator().isFlag()) {
        const QMetaEnum e = p.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            out << QString::fromLatin1(e.key(i));
    } else if (p.metaType().id() == QMetaType::Bool) {
        out << QStringLiteral("True") << QStringLiteral("False");
    }
    return out;
}

class Delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList choices = index.data(kChoicesRole).toStringList();
        if (!choices.isEmpty()) {
            auto *box = new QComboBox(parent);
            box->addItems(choices);
            return box;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            box->setCurrentText(index.data(Qt::EditRole).toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

QString colorText(int c)
{
    return QString::number(c);
}

} // namespace

QString settingText(const QObject *object, const QString &path)
{
    QString last;
    const QObject *o = owning(object, path, last);
    if (!o)
        return QString();
    const QMetaProperty p = findProperty(o, last);
    if (!p.isValid())
        return QString();
    if (isPointer(p)) {
        QObject *value = qvariant_cast<QObject *>(p.read(o));
        if (auto *strings = qobject_cast<TStrings *>(value))
            return strings->text();
        if (auto *c = qobject_cast<TComponent *>(value))
            return c->name();
        return value ? QStringLiteral("") : QString();
    }
    // An empty value is still a setting the object has: its row shows, empty.
    const QString text = propertyText(o, p);
    return text.isNull() ? QStringLiteral("") : text;
}

Inspector::Inspector(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setItemDelegateForColumn(1, new Delegate(this));
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(true);
    connect(this, &QTreeWidget::itemChanged, this, &Inspector::edited);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &Inspector::activated);
}

void Inspector::setObjects(const QList<QObject *> &objects)
{
    m_objects.clear();
    for (QObject *o : objects)
        m_objects << QPointer<QObject>(o);
    reload();
}

void Inspector::reload()
{
    QStringList expanded;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->isExpanded())
            expanded << (*it)->data(0, kPathRole).toString();
    m_filling = true;
    clear();
    QList<QObject *> objects;
    for (const auto &o : m_objects)
        if (o)
            objects << o.data();
    if (!objects.isEmpty())
        addSettings(invisibleRootItem(), objects, QString(), 0);
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if (expanded.contains((*it)->data(0, kPathRole).toString()))
            (*it)->setExpanded(true);
    m_filling = false;
}

void Inspector::addSettings(QTreeWidgetItem *parent, const QList<QObject *> &objects, const QString &prefix,
                            int depth)
{
    if (depth > 3)
        return;
    const QObject *first = objects.first();
    QString last;
    const QObject *target = owning(first, prefix.isEmpty() ? QStringLiteral("x") : prefix + QStringLiteral(".x"), last);
    if (!target)
        return;
    const QMetaObject *mo = target->metaObject();
    QList<QPair<QString, QMetaProperty>> props;
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // What a user may set, which is more than a definition stores: a font's size too.
        if (qstrcmp(p.name(), "objectName") == 0 || !p.isDesignable() || mo->indexOfProperty(p.name()) != i)
            continue;
        props.append({QString::fromLatin1(p.name()), p});
    }
    std::sort(props.begin(), props.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[name, p] : props) {
        const QString path = prefix.isEmpty() ? name : prefix + u'.' + name;
        // Only what every inspected object has.
        bool shared = true;
        for (const QObject *o : objects)
            shared = shared && !settingText(o, path).isNull();
        if (!shared)
            continue;
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, name);
        item->setData(0, kPathRole, path);
        if (isPointer(p)) {
            QObject *value = qvariant_cast<QObject *>(p.read(target));
            if (value && !qobject_cast<TStrings *>(value) && !qobject_cast<TComponent *>(value) &&
                value->parent() == target) {
                item->setData(1, kKindRole, int(name == u"Font" ? FontKind : BranchKind));
                item->setText(1, name == u"Font" ? QStringLiteral("(字体…)") : QString());
                addSettings(item, objects, path, depth + 1);
                continue;
            }
            if (!p.isWritable() && !qobject_cast<TStrings *>(value))
                continue;
        } else if (!p.isWritable()) {
            continue;
        }
        QString text = settingText(first, path);
        for (const QObject *o : objects)
            if (settingText(o, path) != text)
                text.clear(); // differing values show empty
        Kind kind = PlainKind;
        if (name.startsWith(u"On") && p.metaType().id() == QMetaType::QString)
            kind = EventKind;
        else if (name.endsWith(u"Color") || name == u"Color")
            kind = ColorKind;
        else if (!choicesOf(p).isEmpty())
            kind = ChoiceKind;
        item->setData(1, kKindRole, int(kind));
        item->setData(1, kChoicesRole, choicesOf(p));
        item->setText(1, text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n")));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (kind == EventKind)
            item->setToolTip(1, QStringLiteral("双击在脚本中建立或找到处理过程"));
        else if (kind == ColorKind)
            item->setToolTip(1, QStringLiteral("双击选择颜色"));
    }
}

void Inspector::edited(QTreeWidgetItem *item, int column)
{
    if (m_filling || column != 1 || !applySetting)
        return;
    const QString path = item->data(0, kPathRole).toString();
    QString text = item->text(1);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    const QString error = applySetting(path, text);
    if (!error.isEmpty())
        item->setToolTip(1, error);
    reload();
}

void Inspector::activated(QTreeWidgetItem *item, int column)
{
    const int kind = item->data(1, kKindRole).toInt();
    const QString path = item->data(0, kPathRole).toString();
    QObject *first = m_objects.isEmpty() ? nullptr : m_objects.first().data();
    if (!first || !applySetting)
        return;
    if (kind == EventKind && editEvent) {
        editEvent(first, path);
        return;
    }
    if (kind == ColorKind) {
        const int c = settingText(first, path).toInt();
        QColor initial = (c & 0xFF000000) ? QColor(Qt::white) : QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        const QColor chosen = QColorDialog::getColor(initial, this, QStringLiteral("颜色"));
        if (chosen.isValid()) {
            applySetting(path, colorText(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16)));
            reload();
        }
        return;
    }
    if (kind == FontKind) {
        FontChoice initial;
        initial.name = settingText(first, path + QStringLiteral(".Name"));
        initial.height = settingText(first, path + QStringLiteral(".Height")).toInt();
        const QString style = settingText(first, path + QStringLiteral(".Style"));
        const char *const flags[4] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
        for (int i = 0; i < 4; ++i)
            if (style.contains(QLatin1String(flags[i])))
                initial.styles |= 1 << i;
        FontDialog dialog(initial, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const FontChoice chosen = dialog.choice();
        // Only what the user changed: a face drawn here with a substitute keeps its name, and
        // several selected objects keep what they differ in.
        if (chosen.name != initial.name)
            applySetting(path + QStringLiteral(".Name"), chosen.name);
        if (chosen.height != initial.height)
            applySetting(path + QStringLiteral(".Height"), QString::number(chosen.height));
        if (chosen.styles != initial.styles) {
            QStringList styles;
            for (int i = 0; i < 4; ++i)
                if (chosen.styles & (1 << i))
                    styles << QLatin1String(flags[i]);
            applySetting(path + QStringLiteral(".Style"), styles.join(u','));
        }
        reload();
    }
}

} // namespace mzsf::designer
