/*
 * Fills a two-column tree with the Qt meta-object properties of the selected objects and turns
 * edits of the value column into calls of applySetting. Rows are built from scratch by reload(),
 * which recurses through addSettings(); a row carries its dotted path and its kind as item data,
 * and edited() and activated() work from those two alone. Values travel as text in the stored
 * form: settingText() reads them, and colours pass through colorDisplay() on the way to the screen
 * and colorStored() on the way back. Nothing here writes to an object directly, so after a change
 * the tree is read again to show what the objects then hold.
 */
#include "Inspector.h"

#include "FontDialog.h"

#include "component/Persistent.h"
#include "component/PropertyWriter.h"
#include "component/TComponent.h"
#include "ui/DialogButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QComboBox>
#include <QHeaderView>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStyledItemDelegate>

namespace mzsf::designer {

namespace {

// Item data beside the visible text: the path sits in column 0, the kind and the list of choices
// in column 1. A row whose kind was not set reads back as 0, which is PlainKind.
constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kChoicesRole = Qt::UserRole + 2;

// Decides what a double-click does and how typed text is read. BranchKind marks nested objects
// other than Font, and PlainKind must stay first because an unset role converts to 0.
enum Kind { PlainKind, ChoiceKind, ColorKind, FontKind, EventKind, BranchKind };

bool isPointer(const QMetaProperty &p)
{
    return p.metaType().flags() & QMetaType::PointerToQObject;
}

// Gives an invalid QMetaProperty for an unknown name, so callers test isValid() before they read.
QMetaProperty findProperty(const QObject *o, const QString &name)
{
    const QMetaObject *mo = o->metaObject();
    const int i = mo->indexOfProperty(name.toLatin1().constData());
    return i >= 0 ? mo->property(i) : QMetaProperty();
}

// The object a dotted path's last part belongs to, and that part.
const QObject *owning(const QObject *o, const QString &path, QString &last)
{
    // Follows the pointer properties for all parts but the last. For "Font.Height" it reads Font
    // and returns that object with last = "Height". A single part returns the object itself. The
    // last part is not looked up, which lets addSettings() pass a dummy name just to reach the
    // object behind a prefix.
    const QStringList parts = path.split(u'.');
    for (qsizetype i = 0; o && i + 1 < parts.size(); ++i) {
        const QMetaProperty p = findProperty(o, parts[i]);
        if (!p.isValid() || !isPointer(p))
            return nullptr;
        // A pointer property that holds null ends the loop here, and the null is returned to the
        // caller.
        o = qvariant_cast<QObject *>(p.read(o));
    }
    last = parts.last();
    return o;
}

// Lists for enumerations; a set is edited as its names separated by commas.
QStringList choicesOf(const QMetaProperty &p)
{
    QStringList out;
    // A flag enumeration gets no list because a combo box could pick just one of its names; its
    // row falls back to the plain text editor. The key names offered are also the texts that are
    // written back.
    if (p.isEnumType() && !p.enumerator().isFlag()) {
        const QMetaEnum e = p.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            out << QString::fromLatin1(e.key(i));
    } else if (p.metaType().id() == QMetaType::Bool) {
        out << QStringLiteral("True") << QStringLiteral("False");
    }
    return out;
}

// Editor for the value column. Whether a cell gets a combo box depends on its kChoicesRole list,
// and the other two methods recognise that case by the editor's type, so the three have to agree.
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
            // Sets the text as EditRole data, which makes the tree emit itemChanged and so leads
            // into Inspector::edited(), the same way as typed text.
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

// One table serves both directions of the name lookup, the colour menu and the frame editor's
// list, so an entry added here appears in all of them.
struct NamedColor {
    const char *name;
    int value; // as stored: 0x00BBGGRR, or a system colour or clNone
};
// The names the definition files' colours have.
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},   {"clGreen", 0x008000},   {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},   {"clTeal", 0x808000},    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},      {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF},  {"clAqua", 0xFFFF00},    {"clWhite", 0xFFFFFF},
    {"clNone", 0x1FFFFFFF}, {"clBtnFace", -16777201}, {"clWindow", -16777211}, {"clWindowText", -16777208},
};
constexpr int kClNone = 0x1FFFFFFF;

QColor qtColor(int c)
{
    // The three system colours of the table follow the application's palette. Other values are
    // split into bytes with red lowest: 0x0080FF gives red 0xFF, green 0x80, blue 0. The top byte
    // is ignored, so clNone would come out white and has to be handled by the caller.
    switch (c) {
    case -16777201: return QApplication::palette().color(QPalette::Button);
    case -16777211: return QApplication::palette().color(QPalette::Base);
    case -16777208: return QApplication::palette().color(QPalette::Text);
    default: break;
    }
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QIcon swatch(int c)
{
    QPixmap pm(16, 12);
    pm.fill(Qt::white);
    QPainter p(&pm);
    if (c == kClNone) {
        // Transparent: the paper shows through, crossed out.
        p.setPen(QColor(0xC0, 0x20, 0x20));
        p.drawLine(0, 11, 15, 0);
    } else {
        p.fillRect(pm.rect(), qtColor(c));
    }
    p.setPen(Qt::gray);
    // A rectangle drawn with a one-pixel pen reaches one pixel further right and down than its
    // size, hence the -1 to keep the border inside the pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

} // namespace

// Tries the special cases from the most specific on: text that is no number is handed back as it
// is, then clNone, then the named colours, then other values with a top byte, which stay numbers
// as they have no RGB form. The rest becomes #RRGGBB with the bytes swapped: 33023 is 0x0080FF and
// shows as #FF8000.
QString colorDisplay(const QString &stored)
{
    bool ok = false;
    const int c = stored.toInt(&ok);
    if (!ok)
        return stored;
    if (c == kClNone)
        return QStringLiteral("透明");
    for (const NamedColor &n : kColors)
        if (n.value == c)
            return QLatin1String(n.name);
    if (c & 0xFF000000)
        return stored;
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The reverse of colorDisplay(), a little more generous: names match in any case, and $ introduces
// a hexadecimal number in the stored byte order. An empty result means the text is no colour, and
// callers must check for it before writing.
QString colorStored(const QString &shown)
{
    const QString t = shown.trimmed();
    if (t == u"透明")
        return QString::number(kClNone);
    for (const NamedColor &n : kColors)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return QString::number(n.value);
    bool ok = false;
    if (t.startsWith(u'#') && t.size() == 7) {
        const int rgb = t.mid(1).toInt(&ok, 16);
        // Swaps red and blue while green stays in place: #FF8000 becomes 0xFF | 0x8000 | 0, which
        // is 33023.
        if (ok)
            return QString::number(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
    }
    if (t.startsWith(u'$')) {
        // Parsed as 64 bits and then narrowed, because a system colour such as $FF00000F is too
        // large for a positive int; narrowed it becomes -16777201, the number the table has for
        // clBtnFace.
        const long long v = t.mid(1).toLongLong(&ok, 16);
        if (ok)
            return QString::number(int(v));
    }
    t.toInt(&ok);
    return ok ? t : QString();
}

namespace {

} // namespace

// The difference between a null and an empty string matters here: null says that the object has no
// such setting, and addSettings() then leaves the row out for the whole selection.
QString settingText(const QObject *object, const QString &path)
{
    QString last;
    const QObject *o = owning(object, path, last);
    if (!o)
        return QString();
    const QMetaProperty p = findProperty(o, last);
    if (!p.isValid())
        return QString();
    // Objects behind a pointer have different texts: a string list gives its lines, a component
    // the name it is referred to by. Any other object gives an empty, non-null text, just enough
    // to say that the branch exists. A null pointer counts as a missing setting.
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
    // Double-click is left out of the triggers because it belongs to activated(), which opens
    // dialogs, menus and event handlers.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(true);
    // itemChanged is also emitted when the code itself alters a row, so edited() has to look at
    // m_filling before it takes a change for the user's.
    connect(this, &QTreeWidget::itemChanged, this, &Inspector::edited);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &Inspector::activated);
}

void Inspector::setObjects(const QList<QObject *> &objects)
{
    m_objects.clear();
    // Held as QPointer because the objects can be deleted while they are inspected; reload()
    // passes over those that have become null.
    for (QObject *o : objects)
        m_objects << QPointer<QObject>(o);
    reload();
}

void Inspector::reload()
{
    // clear() deletes the items along with their expanded state, so the open branches are
    // remembered by path and opened again afterwards. A path that the new selection does not have
    // is simply not found.
    QStringList expanded;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->isExpanded())
            expanded << (*it)->data(0, kPathRole).toString();
    // Has to be set before the first row is touched: filling the rows emits itemChanged, and
    // without the flag edited() would write each value straight back.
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

void Inspector::addSettings(QTreeWidgetItem *parent, const QList<QObject *> &objects, const QString &prefix, int depth)
{
    // Depths 0 to 3 are shown, so nesting ends after four levels even if objects were to own each
    // other in a longer chain.
    if (depth > 3)
        return;
    // The first object supplies the list of properties and the values; the others are merely asked
    // whether they have the same path and the same text.
    const QObject *first = objects.first();
    QString last;
    // The "x" stands for any last part: owning() returns the object in front of it, so the prefix
    // "Font" yields the font and an empty prefix the object itself.
    const QObject *target = owning(first, prefix.isEmpty() ? QStringLiteral("x") : prefix + QStringLiteral(".x"), last);
    if (!target)
        return;
    const QMetaObject *mo = target->metaObject();
    QList<QPair<QString, QMetaProperty>> props;
    for (int i = 0; i < mo->propertyCount(); ++i) {
        // indexOfProperty() finds the most derived declaration of a name, so comparing it with i
        // drops a base class property that a subclass declares again and keeps the name from
        // showing twice.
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
        // Tests for null, not for empty: an object whose setting is blank still shares it.
        for (const QObject *o : objects)
            shared = shared && !settingText(o, path).isNull();
        if (!shared)
            continue;
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, name);
        item->setData(0, kPathRole, path);
        if (isPointer(p)) {
            QObject *value = qvariant_cast<QObject *>(p.read(target));
            // An object becomes a branch when its parent is the inspected object, which means it
            // is a part of it. String lists and components are excluded: they are edited in one
            // cell, as text or as a name.
            if (value && !qobject_cast<TStrings *>(value) && !qobject_cast<TComponent *>(value) &&
                value->parent() == target) {
                item->setData(1, kKindRole, int(name == u"Font" ? FontKind : BranchKind));
                item->setText(1, name == u"Font"    ? QStringLiteral("(字体…)")
                                 : name == u"Frame" ? QStringLiteral("(边框…)")
                                                    : QString());
                addSettings(item, objects, path, depth + 1);
                continue;
            }
            // A string list passes even without a setter on the property, since its row shows the
            // list's text and not the pointer.
            if (!p.isWritable() && !qobject_cast<TStrings *>(value))
                continue;
        } else if (!p.isWritable()) {
            continue;
        }
        QString text = settingText(first, path);
        // Compares against the first object's text. Once a difference has cleared it, another
        // object with a non-empty text clears it again, which does no harm.
        for (const QObject *o : objects)
            if (settingText(o, path) != text)
                text.clear(); // differing values show empty
        Kind kind = PlainKind;
        // The order decides: the event and colour tests go by name and come before the list test,
        // so a property whose name ends in Color gets the colour handling whatever its type.
        if (name.startsWith(u"On") && p.metaType().id() == QMetaType::QString)
            kind = EventKind;
        else if (name.endsWith(u"Color") || name == u"Color")
            kind = ColorKind;
        else if (!choicesOf(p).isEmpty())
            kind = ChoiceKind;
        item->setData(1, kKindRole, int(kind));
        item->setData(1, kChoicesRole, choicesOf(p));
        if (kind == ColorKind && !text.isEmpty()) {
            // A swatch and a name; the number the file keeps is in the tip.
            item->setIcon(1, swatch(text.toInt()));
            item->setToolTip(1, QStringLiteral("%1 (双击选择颜色)").arg(text));
            text = colorDisplay(text);
        }
        // A cell is a single line, so line breaks are shown as the two characters \n; edited()
        // turns them back before it writes.
        item->setText(1, text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n")));
        // Tree items are not editable by default. Branches have left the loop before this point,
        // so they cannot be typed into.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (kind == EventKind)
            item->setToolTip(1, QStringLiteral("双击在脚本中建立或找到处理过程"));
        else if (kind == ColorKind && item->toolTip(1).isEmpty())
            item->setToolTip(1, QStringLiteral("双击选择颜色"));
    }
}

void Inspector::edited(QTreeWidgetItem *item, int column)
{
    // Leaves at once for changes made while filling, for the name column, and when no owner has
    // set applySetting.
    if (m_filling || column != 1 || !applySetting)
        return;
    const QString path = item->data(0, kPathRole).toString();
    QString text = item->text(1);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    if (item->data(1, kKindRole).toInt() == ColorKind) {
        // Typed colours are converted to the stored number first. Text that is no colour never
        // reaches applySetting, and the reload brings the old value back.
        const QString stored = colorStored(text);
        if (stored.isEmpty()) {
            item->setToolTip(1, QStringLiteral("不是颜色: %1 (可以写 透明、clWhite、#FF8000 或一个数)").arg(text));
            m_filling = true;
            reload();
            m_filling = false;
            return;
        }
        text = stored;
    }
    const QString error = applySetting(path, text);
    if (!error.isEmpty())
        item->setToolTip(1, error);
    // Reads the values back from the objects, since the accepted text may look different when it
    // is shown again. This deletes item, so it must remain the last step.
    reload();
}

void Inspector::activated(QTreeWidgetItem *item, int column)
{
    const int kind = item->data(1, kKindRole).toInt();
    const QString path = item->data(0, kPathRole).toString();
    // The first object provides the starting values for the dialogs, while applySetting writes to
    // the whole selection. It is null when that object has been deleted in the meantime.
    QObject *first = m_objects.isEmpty() ? nullptr : m_objects.first().data();
    if (!first || !applySetting)
        return;
    if (kind == EventKind && editEvent) {
        editEvent(first, path);
        return;
    }
    // The second test catches a Frame nested in another branch, whose path ends in ".Frame". Other
    // branches do nothing beyond the tree's own expanding.
    if (kind == BranchKind && (path == u"Frame" || path.endsWith(QStringLiteral(".Frame")))) {
        editFrame(first, path);
        return;
    }
    if (kind == ColorKind) {
        // The usual colours and 透明 at hand, any other from the colour dialog.
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("colorMenu"));
        QAction *none = menu.addAction(swatch(kClNone), QStringLiteral("透明"));
        none->setData(kClNone);
        menu.addSeparator();
        for (const NamedColor &n : kColors)
            if (n.value != kClNone)
                menu.addAction(swatch(n.value), QLatin1String(n.name))->setData(n.value);
        menu.addSeparator();
        QAction *other = menu.addAction(QStringLiteral("其他颜色…"));
        QAction *chosen = menu.exec(QCursor::pos());
        if (!chosen)
            return;
        // The entry for other colours has no data and gives 0 here; its value is set below once
        // the dialog has returned a colour.
        int value = chosen->data().toInt();
        if (chosen == other) {
            const int c = settingText(first, path).toInt();
            const QColor picked =
                QColorDialog::getColor(c & 0xFF000000 ? QColor(Qt::white) : qtColor(c), this, QStringLiteral("颜色"));
            if (!picked.isValid())
                return;
            // Packs the colour the way it is stored, with red in the lowest byte: orange (255,
            // 128, 0) becomes 255 + 32768 = 33023.
            value = picked.red() | (picked.green() << 8) | (picked.blue() << 16);
        }
        applySetting(path, colorText(value));
        reload();
        return;
    }
    if (kind == FontKind) {
        FontChoice initial;
        initial.name = settingText(first, path + QStringLiteral(".Name"));
        initial.height = settingText(first, path + QStringLiteral(".Height")).toInt();
        const QString style = settingText(first, path + QStringLiteral(".Style"));
        // The position in this array is the bit in FontChoice::styles: "fsBold,fsUnderline" gives
        // 1 | 4 = 5. The same array turns the bits back into names below, so its order must not
        // change on one side alone.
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
            // With no style left the joined text is empty, which writes an empty set.
            applySetting(path + QStringLiteral(".Style"), styles.join(u','));
        }
        reload();
    }
}

void Inspector::editFrame(QObject *first, const QString &path)
{
    // The sides, width, style and colour of a frame in one small editor; what changed is
    // written, for every inspected object.
    const QString typ = settingText(first, path + QStringLiteral(".Typ"));
    const QString width = settingText(first, path + QStringLiteral(".Width"));
    const QString style = settingText(first, path + QStringLiteral(".Style"));
    const QString color = settingText(first, path + QStringLiteral(".Color"));
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frameEditor"));
    dialog.setWindowTitle(QStringLiteral("边框"));
    auto *form = new QFormLayout(&dialog);
    auto *sides = new QHBoxLayout;
    const char *const sideNames[4] = {"ftLeft", "ftRight", "ftTop", "ftBottom"};
    const char *const sideCaptions[4] = {"左(&L)", "右(&R)", "上(&T)", "下(&B)"};
    QCheckBox *side[4];
    for (int i = 0; i < 4; ++i) {
        side[i] = new QCheckBox(QString::fromUtf8(sideCaptions[i]), &dialog);
        side[i]->setObjectName(QLatin1String(sideNames[i]));
        // Splits at the commas and compares whole names, so a side is ticked only when its exact
        // name is in the list.
        side[i]->setChecked(typ.split(u',').contains(QLatin1String(sideNames[i])));
        sides->addWidget(side[i]);
    }
    auto *all = new QPushButton(QStringLiteral("全部"), &dialog);
    auto *none = new QPushButton(QStringLiteral("无"), &dialog);
    // Capturing by reference is allowed because the dialog runs inside this function: side
    // outlives every click.
    connect(all, &QPushButton::clicked, &dialog, [&] {
        for (QCheckBox *c : side)
            c->setChecked(true);
    });
    connect(none, &QPushButton::clicked, &dialog, [&] {
        for (QCheckBox *c : side)
            c->setChecked(false);
    });
    sides->addWidget(all);
    sides->addWidget(none);
    form->addRow(QStringLiteral("边:"), sides);
    auto *widthBox = new QDoubleSpinBox(&dialog);
    widthBox->setObjectName(QStringLiteral("frameWidth"));
    widthBox->setRange(0, 50);
    widthBox->setDecimals(2);
    widthBox->setValue(width.toDouble());
    form->addRow(QStringLiteral("宽度(&W):"), widthBox);
    auto *styleBox = new QComboBox(&dialog);
    styleBox->setObjectName(QStringLiteral("frameStyle"));
    const char *const styles[][2] = {{"fsSolid", "实线"},     {"fsDash", "虚线"},           {"fsDot", "点线"},
                                     {"fsDashDot", "点划线"}, {"fsDashDotDot", "双点划线"}, {"fsDouble", "双线"}};
    for (const auto &st : styles)
        styleBox->addItem(QString::fromUtf8(st[1]), QLatin1String(st[0]));
    // findData() returns -1 for a style that is not in the list, and the box then starts on the
    // first entry, fsSolid.
    styleBox->setCurrentIndex(std::max(0, styleBox->findData(style)));
    form->addRow(QStringLiteral("样式(&S):"), styleBox);
    auto *colorBox = new QComboBox(&dialog);
    colorBox->setObjectName(QStringLiteral("frameColor"));
    // Editable, so that #RRGGBB or a number can be typed as well as picked; the text goes through
    // colorStored() after the dialog closes.
    colorBox->setEditable(true);
    for (const NamedColor &n : kColors)
        colorBox->addItem(swatch(n.value), colorDisplay(QString::number(n.value)));
    colorBox->setCurrentText(colorDisplay(color));
    form->addRow(QStringLiteral("颜色(&C):"), colorBox);
    auto *buttons = ui::okCancelButtons(dialog);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QStringList chosen;
    for (int i = 0; i < 4; ++i)
        if (side[i]->isChecked())
            chosen << QLatin1String(sideNames[i]);
    // SkipEmptyParts makes an empty setting an empty list, equal to no side being ticked. Both
    // lists are sorted for the comparison because the order of a set has no meaning:
    // "ftTop,ftLeft" against ticked left and top is no change.
    QStringList was = typ.split(u',', Qt::SkipEmptyParts);
    QStringList sortedChosen = chosen;
    was.sort();
    sortedChosen.sort();
    if (was != sortedChosen)
        applySetting(path + QStringLiteral(".Typ"), chosen.join(u','));
    // The box rounds to two decimals, so a stored 1.234 shows as 1.23. The difference of 0.004 is
    // below the limit and the finer value is left alone.
    if (std::abs(widthBox->value() - width.toDouble()) >= 0.005)
        applySetting(path + QStringLiteral(".Width"), QString::number(widthBox->value()));
    if (styleBox->currentData().toString() != style)
        applySetting(path + QStringLiteral(".Style"), styleBox->currentData().toString());
    const QString stored = colorStored(colorBox->currentText());
    // Text that is no colour leaves the old one in place without a message.
    if (!stored.isEmpty() && stored != color)
        applySetting(path + QStringLiteral(".Color"), stored);
    reload();
}

} // namespace mzsf::designer
