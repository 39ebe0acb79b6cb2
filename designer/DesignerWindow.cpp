/*
 * Lets the user edit a report definition on page tabs and a script tab, with an object tree, an
 * inspector and a data tree beside them. Nearly every edit runs through change(), which writes the
 * report to text before and after and pushes both texts as one undo step. Undo reloads the report
 * from such a text, so objects are found again by name and pointers to them do not outlive it. Two
 * flags, m_restoring and m_syncingTree, keep updates made by the code from being taken for the
 * user's. Renames are collected until a save, which needs them to match objects with the file.
 */
#include "DesignerWindow.h"

#include "Inspector.h"
#include "PageView.h"
#include "References.h"
#include "SettingsDialogs.h"
#include "ScriptEditor.h"

#include "component/ClassRegistry.h"
#include "component/DefinitionReader.h"
#include "component/PropertyWriter.h"
#include "component/StoredSettings.h"
#include "core/OutputFile.h"
#include "data/Statistics.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "reporting/DesignPage.h"
#include "reporting/Fr3Format.h"
#include "reporting/ReportObjects.h"
#include "reporting/TfrxReport.h"
#include "ui/MessageBox.h"
#include "ui/DialogButtons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <optional>

namespace mzsf::designer {

using namespace reporting;

namespace {

// The data under this type is the expression, a newline and the title, in UTF-8, for example
// [frxDBDataset1."Expr1001"] and then Expr1001.
const char *const kFieldMime = "application/x-mzsf-expression";
const char *const kClipMime = "application/x-mzsf-report-objects";
const char *const kClipSourceMime = "application/x-mzsf-report-objects-band"; // the band they were in

// The program's own data components: the same connection, statement and report dataset the
// window program uses, over the mzsf.mdb of the current folder.
const char *const kDataDefinition = R"(object Designer: DesignerRoot
  object ADOConnection1: TADOConnection
    ConnectionString = 'Provider=Microsoft.Jet.OLEDB.4.0;Data Source=mzsf.mdb;Persist Security Info=False'
    LoginPrompt = False
    Mode = cmShareDenyNone
    Provider = 'Microsoft.Jet.OLEDB.4.0'
  end
  object ADOQuery1: TADOQuery
    Connection = ADOConnection1
    CursorType = ctStatic
    Parameters = <>
  end
  object frxDBDataset1: TfrxDBDataset
    UserName = 'frxDBDataset1'
    DataSet = ADOQuery1
  end
  object frxReport1: TfrxReport
    DataSet = frxDBDataset1
    DataSetName = 'frxDBDataset1'
  end
end
)";

// The captions are UTF-8 literals, so they have to be read with fromUtf8; the class names are
// plain Latin-1.
struct ClassCaption {
    const char *className;
    const char *caption;
};
// Captions of the classes; a class without one shows its own name.
const ClassCaption kCaptions[] = {
    {"TfrxReportTitle", "报表标题"},
    {"TfrxReportSummary", "报表合计"},
    {"TfrxPageHeader", "页眉"},
    {"TfrxPageFooter", "页脚"},
    {"TfrxHeader", "栏头"},
    {"TfrxFooter", "栏脚"},
    {"TfrxMasterData", "主数据"},
    {"TfrxDetailData", "明细数据"},
    {"TfrxGroupHeader", "分组头"},
    {"TfrxGroupFooter", "分组尾"},
    {"TfrxChild", "子带"},
    {"TfrxReportPage", "报表页"},
    {"TfrxMemoView", "文本"},
    {"TfrxSysMemoView", "系统文本"},
    {"TfrxLineView", "线条"},
    {"TfrxShapeView", "图形"},
    {"TfrxPictureView", "图片"},
    {"TfrxBarCodeView", "条形码"},
    {"TfrxCheckBoxView", "复选框"},
    {"TfrxGradientView", "渐变"},
    {"TfrxSubdetailData", "子明细数据"},
    {"TfrxDataBand4", "第 4 级数据"},
    {"TfrxDataBand5", "第 5 级数据"},
    {"TfrxDataBand6", "第 6 级数据"},
    {"TfrxColumnHeader", "列头"},
    {"TfrxColumnFooter", "列脚"},
    {"TfrxOverlay", "叠加层"},
    {"TfrxSubreport", "子报表"},
    {"TfrxCrossView", "交叉表"},
    {"TfrxDBCrossView", "数据交叉表"},
};

// Looks the class up in the table by its exact name, else cuts the name down: a leading Tfrx and
// then a trailing View go away, so a class TfrxSampleView without an entry shows as Sample.
QString captionOf(const QString &className)
{
    for (const ClassCaption &c : kCaptions)
        if (className == QLatin1String(c.className))
            return QString::fromUtf8(c.caption);
    QString name = className.startsWith(QStringLiteral("Tfrx")) ? className.mid(4) : className;
    if (name.endsWith(QStringLiteral("View")))
        name.chop(4);
    return name;
}

const char *const kTreeObjectsMime = "application/x-mzsf-tree-objects";

// The object tree: views are dragged by name onto a band's row. Drops are copies to Qt, so
// that the tree never moves its rows itself; the window moves the objects and fills it anew.
class ObjectTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Gets the dragged names and the name of the band they were dropped on, and tells whether
    // anything moved. While it is unset, drops are refused.
    std::function<bool(const QStringList &, const QString &)> dropObjects;

protected:
    QStringList mimeTypes() const override { return {QLatin1String(kTreeObjectsMime)}; }
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        // One name per line, which dropMimeData splits again. Rows without the drag flag, such as
        // bands and pages, are passed over even when they are part of the selection, so a mixed
        // selection drags just its views.
        QStringList names;
        for (const QTreeWidgetItem *item : items)
            if (item->flags() & Qt::ItemIsDragEnabled)
                names << item->data(0, Qt::UserRole).toString();
        // Without mime data Qt starts no drag, so pulling at a band or a page row does nothing.
        if (names.isEmpty())
            return nullptr;
        auto *mime = new QMimeData;
        mime->setData(QLatin1String(kTreeObjectsMime), names.join(u'\n').toUtf8());
        return mime;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    bool dropMimeData(QTreeWidgetItem *parent, int, const QMimeData *mime, Qt::DropAction) override
    {
        // A drop between the top rows has no parent item, and a row that is not a band lacks the
        // drop flag. Both are refused before the data is looked at.
        if (!parent || !mime || !dropObjects || !(parent->flags() & Qt::ItemIsDropEnabled))
            return false;
        const QStringList names =
            QString::fromUtf8(mime->data(QLatin1String(kTreeObjectsMime))).split(u'\n', Qt::SkipEmptyParts);
        return !names.isEmpty() && dropObjects(names, parent->data(0, Qt::UserRole).toString());
    }
};

} // namespace

// One undo step, held as the whole definition's text before and after, the selected names on both
// sides and the rename map that belongs to each text. Both ways go through
// DesignerWindow::restore, so the step needs no knowledge of what was changed. The map has to
// travel with the text: after undoing a rename the next save must no longer treat the object as
// renamed.
class SnapshotCommand : public QUndoCommand {
public:
    SnapshotCommand(DesignerWindow *w, QString what, QString before, QStringList selBefore, QString after,
                    QStringList selAfter)
        : QUndoCommand(what), m_w(w), m_before(std::move(before)), m_after(std::move(after)),
          m_selBefore(std::move(selBefore)), m_selAfter(std::move(selAfter)), m_renamesBefore(w->m_renames),
          m_renamesAfter(w->m_renames)
    {
    }
    // The constructor takes the window's current map for both sides, which is right for steps that
    // rename nothing. By the time change() builds its step the map already holds the new name, so
    // the earlier copy is put in here.
    SnapshotCommand *withRenamesBefore(QHash<QString, QString> renames)
    {
        m_renamesBefore = std::move(renames);
        return this;
    }
    // The file was saved with `saved` in effect: the names it holds now are the base.
    void rebase(const QHash<QString, QString> &saved)
    {
        m_renamesBefore = rebased(m_renamesBefore, saved);
        m_renamesAfter = rebased(m_renamesAfter, saved);
    }
    // Both maps lead from the name in the old file to a later name. The result leads from the name
    // just saved to the name in the given state, and leaves out names that agree. With saved A to
    // B, a state with A to C gives B to C; a state with no entry, where the object is still called
    // A, gives B to A; a state equal to the saved one gives an empty map.
    static QHash<QString, QString> rebased(const QHash<QString, QString> &map, const QHash<QString, QString> &saved)
    {
        QHash<QString, QString> out;
        QStringList names = map.keys() + saved.keys();
        names.removeDuplicates();
        for (const QString &n : names) {
            const QString base = saved.value(n, n), now = map.value(n, n);
            if (base != now)
                out.insert(base, now);
        }
        return out;
    }
    void undo() override { m_w->restore(m_before, m_selBefore, m_renamesBefore); }
    // QUndoStack::push calls redo at once. The first call is skipped because reloading the report
    // there would replace the objects that the edit has just selected.
    void redo() override
    {
        if (m_first) {
            m_first = false; // the change is already made
            return;
        }
        m_w->restore(m_after, m_selAfter, m_renamesAfter);
    }

private:
    DesignerWindow *m_w;
    QString m_before, m_after;
    QStringList m_selBefore, m_selAfter;
    QHash<QString, QString> m_renamesBefore, m_renamesAfter;
    bool m_first = true;
};

// Builds the data components and the report from the definition text first, since the widgets and
// actions work on m_report. buildUi comes before buildActions, which lists the dock panels in the
// menu. No report is loaded here: openFile or newReport fills the window.
DesignerWindow::DesignerWindow(QWidget *parent) : QMainWindow(parent)
{
    // The registry is shared by the process, so the class is added for the first window only, and
    // before the definition whose root names it is read.
    static bool registered = false;
    if (!registered) {
        ClassRegistry::add<DesignerRoot>(QStringLiteral("DesignerRoot"));
        registered = true;
    }
    m_root = std::make_unique<DesignerRoot>();
    readDefinition(m_root.get(), QString::fromUtf8(kDataDefinition));
    m_report = qobject_cast<TfrxReport *>(m_root->findComponent(QStringLiteral("frxReport1")));
    buildUi();
    buildActions();
    // Within the screen's free area (a small screen would hide the status bar), in its middle.
    QSize size(1200, 820);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1366 by 768 the limit is 1342 by 720, so the window becomes 1200 by
        // 720. It is then placed 83 from the left and 12 from the top; the extra 24 taken off the
        // height leaves room for the title bar.
        const QRect free = screen->availableGeometry();
        // Room for the window manager's frame around the window.
        size = size.boundedTo(free.size() - QSize(24, 48));
        resize(size);
        move(free.topLeft() + QPoint((free.width() - size.width()) / 2, (free.height() - size.height() - 24) / 2));
    } else {
        resize(size);
    }
    // Pushing, undoing and redoing move the stack's index, so the inspector rereads its values
    // after each of them without the edits having to ask for it.
    connect(&m_undo, &QUndoStack::cleanChanged, this, &DesignerWindow::updateTitle);
    connect(&m_undo, &QUndoStack::indexChanged, this, [this] { m_inspector->reload(); });
}

// Clearing the stack sends its signals, and the slots connected here touch the title and the
// inspector. Doing it in the body makes them run while the window's members still exist.
DesignerWindow::~DesignerWindow()
{
    // The views hold no objects of their own; the report goes with the root.
    m_undo.clear();
}

void DesignerWindow::buildUi()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    setCentralWidget(m_tabs);
    m_script = new ScriptEditor(this);
    // Code that fills the editor also sends textChanged. The flag tells it from typing; without it
    // each load or undo would mark the script as edited and the title would show unsaved changes.
    connect(m_script, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_restoring)
            m_scriptDirty = true;
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        // Leaving the script page makes its text one undoable change.
        if (m_scriptDirty && m_tabs->currentWidget() != m_script) {
            // The text is copied and the mark dropped before change() runs. change() rebuilds the
            // tabs, which can send currentChanged again, and a mark still set would then enter
            // this branch a second time.
            const QString text = m_script->toPlainText();
            m_scriptDirty = false;
            change(QStringLiteral("编辑脚本"), [&] { m_report->scriptText()->setText(text); });
        }
        selectionChanged();
    });

    m_inspector = new Inspector(this);
    // Writes one setting to what the inspector shows: the selected objects, or the page when none
    // is selected, or the report when the script tab is in front. Several objects are written in
    // one undo step. A failure on one does not stop the others, and the last message is the one
    // returned. Name takes its own way because it must be unique and references to it may have to
    // follow.
    m_inspector->applySetting = [this](const QString &path, const QString &text) -> QString {
        if (path == u"Name")
            return renameSelected(text.trimmed());
        QString error;
        change(QStringLiteral("修改 %1").arg(path), [&] {
            PageView *v = currentPageView();
            QList<QObject *> targets;
            if (v && !v->selection().isEmpty())
                for (TfrxComponent *c : v->selection())
                    targets << c;
            else if (v && v->page())
                targets << v->page();
            else
                targets << m_report;
            for (QObject *o : targets)
                if (const QString e = writeSetting(o, path, text); !e.isEmpty())
                    error = e;
        });
        if (!error.isEmpty())
            statusBar()->showMessage(error, 5000);
        return error;
    };
    m_inspector->editEvent = [this](QObject *o, const QString &event) { editEvent(o, event); };
    auto *inspectorDock = new QDockWidget(QStringLiteral("对象属性"), this);
    inspectorDock->setObjectName(QStringLiteral("inspector"));
    inspectorDock->setWidget(m_inspector);
    addDockWidget(Qt::LeftDockWidgetArea, inspectorDock);

    // The report's objects as a tree, selected with the page.
    auto *objectTree = new ObjectTree(this);
    // The tree hands over names, which are looked up at the moment of the drop. Names that are no
    // longer found are left out, and a target that is not a band makes the drop fail.
    objectTree->dropObjects = [this](const QStringList &names, const QString &bandName) {
        auto *band = qobject_cast<TfrxBand *>(m_report->findObject(bandName));
        QList<TfrxComponent *> objects;
        for (const QString &name : names)
            if (TfrxComponent *c = m_report->findObject(name))
                objects << c;
        return band && moveObjectsToBand(objects, band);
    };
    m_objectTree = objectTree;
    m_objectTree->setObjectName(QStringLiteral("objectTree"));
    m_objectTree->setHeaderHidden(true);
    m_objectTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_objectTree->setDragDropMode(QAbstractItemView::DragDrop);
    // The tree offers copies only, so Qt does not remove the dragged rows after a drop. The rows
    // are filled again from the report once the objects have moved.
    m_objectTree->setDefaultDropAction(Qt::CopyAction);
    connect(m_objectTree, &QTreeWidget::itemSelectionChanged, this, &DesignerWindow::treeSelectionChanged);
    auto *treeDock = new QDockWidget(QStringLiteral("对象"), this);
    treeDock->setObjectName(QStringLiteral("objects"));
    treeDock->setWidget(m_objectTree);
    addDockWidget(Qt::LeftDockWidgetArea, treeDock);
    splitDockWidget(treeDock, inspectorDock, Qt::Vertical);

    m_data = new QTreeWidget(this);
    m_data->setHeaderHidden(true);
    m_data->setDragEnabled(true);
    m_data->setDragDropMode(QAbstractItemView::DragOnly);
    m_data->setToolTip(QStringLiteral("把字段拖到数据带上，建立文本和它的栏头"));
    auto *dataDock = new QDockWidget(QStringLiteral("数据"), this);
    dataDock->setObjectName(QStringLiteral("data"));
    dataDock->setWidget(m_data);
    addDockWidget(Qt::RightDockWidgetArea, dataDock);
    // Dragging a field carries its expression and its title.
    connect(m_data, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem *item) {
        // Rows such as the group titles and the dataset names carry no expression and so start no
        // drag. The signal is also sent for the other mouse buttons, hence the test for the left
        // one.
        const QString expr = item->data(0, Qt::UserRole).toString();
        if (expr.isEmpty() || !(QApplication::mouseButtons() & Qt::LeftButton))
            return;
        auto *drag = new QDrag(m_data);
        auto *mime = new QMimeData;
        mime->setData(QLatin1String(kFieldMime), (expr + u'\n' + item->data(0, Qt::UserRole + 1).toString()).toUtf8());
        mime->setText(expr);
        drag->setMimeData(mime);
        // Runs until the button is released. A page view that takes the drop answers through
        // dropExpression, which leads to dropField.
        drag->exec(Qt::CopyAction);
    });

    // Stays empty unless some page has objects outside its bands; updateOutside fills it each time
    // a view has laid itself out.
    m_outside = new QLabel(this);
    m_outside->setObjectName(QStringLiteral("outsideBands"));
    m_outside->setStyleSheet(QStringLiteral("color: #C02020"));
    statusBar()->addPermanentWidget(m_outside);
    m_status = new QLabel(this);
    statusBar()->addPermanentWidget(m_status);
}

void DesignerWindow::buildActions()
{
    // Adds an action to a menu and joins it to its handler. The signal carries the checked state:
    // a handler that takes a bool gets it, and one without parameters is called without it. The
    // tip falls back to the menu text.
    auto act = [this](QMenu *menu, const QString &text, const QKeySequence &key, auto fn, const QString &tip = {}) {
        QAction *a = menu->addAction(text);
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setToolTip(tip.isEmpty() ? text : tip);
        a->setStatusTip(tip.isEmpty() ? text : tip);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    QToolBar *tools = addToolBar(QStringLiteral("工具"));
    tools->setObjectName(QStringLiteral("tools"));

    QMenu *file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    QAction *made = act(
        file, QStringLiteral("新建(&N)"), QKeySequence::New,
        [this] {
            if (confirmClose())
                newReport();
        },
        QStringLiteral("新报表: 标题、栏头、frxDBDataset1 的数据带和合计"));
    made->setObjectName(QStringLiteral("newAction"));
    tools->addAction(made);
    tools->addAction(act(file, QStringLiteral("打开(&O)…"), QKeySequence::Open, [this] {
        if (!confirmClose())
            return;
        const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("打开报表"), QString(),
                                                          QStringLiteral("报表文件 (*.fr3)"));
        if (!name.isEmpty())
            openFile(name);
    }));
    tools->addAction(act(file, QStringLiteral("保存(&S)"), QKeySequence::Save, [this] { save(); }));
    act(file, QStringLiteral("另存为(&A)…"), QKeySequence::SaveAs, [this] { saveAsDialog(); });
    file->addSeparator();
    tools->addAction(act(
        file, QStringLiteral("预览(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { preview(); },
        QStringLiteral("用本文件夹的数据生成报表并预览")));
    file->addSeparator();
    act(file, QStringLiteral("退出(&X)"), QKeySequence::Quit, [this] { close(); });

    QMenu *edit = menuBar()->addMenu(QStringLiteral("编辑(&E)"));
    // Actions made by the stack enable themselves and put the next step's text behind the prefix.
    // The icon text fixed further down overrides that on the toolbar only; the menu still names
    // the step.
    QAction *undo = m_undo.createUndoAction(this, QStringLiteral("撤销"));
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = m_undo.createRedoAction(this, QStringLiteral("重做"));
    redo->setShortcut(QKeySequence::Redo);
    // The buttons keep one label, so their neighbours never move; the step is in the tip.
    undo->setObjectName(QStringLiteral("undoAction"));
    redo->setObjectName(QStringLiteral("redoAction"));
    undo->setIconText(QStringLiteral("撤销"));
    redo->setIconText(QStringLiteral("重做"));
    connect(&m_undo, &QUndoStack::undoTextChanged, undo, [undo](const QString &t) {
        undo->setToolTip(t.isEmpty() ? QStringLiteral("撤销") : QStringLiteral("撤销 %1").arg(t));
    });
    connect(&m_undo, &QUndoStack::redoTextChanged, redo, [redo](const QString &t) {
        redo->setToolTip(t.isEmpty() ? QStringLiteral("重做") : QStringLiteral("重做 %1").arg(t));
    });
    edit->addAction(undo);
    edit->addAction(redo);
    tools->addSeparator();
    tools->addAction(undo);
    tools->addAction(redo);
    edit->addSeparator();
    act(edit, QStringLiteral("剪切(&T)"), QKeySequence::Cut, [this] { cutSelection(); });
    act(edit, QStringLiteral("复制(&C)"), QKeySequence::Copy, [this] { copySelection(); });
    act(edit, QStringLiteral("粘贴(&P)"), QKeySequence::Paste, [this] { paste(); });
    act(edit, QStringLiteral("删除(&D)"), QKeySequence::Delete, [this] { deleteSelection(); });
    act(edit, QStringLiteral("全选(&A)"), QKeySequence::SelectAll, [this] {
        // Takes the objects directly inside the page's top objects. The bands themselves stay out,
        // so a following delete or move acts on their contents. On the script tab there is no view
        // and nothing happens.
        if (PageView *v = currentPageView()) {
            QList<TfrxComponent *> all;
            for (TfrxComponent *b : v->page()->objects())
                for (TfrxComponent *o : b->objects())
                    all << o;
            v->setSelection(all);
        }
    });
    act(
        edit, QStringLiteral("表达式(&E)…"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] { editExpression(); },
        QStringLiteral("编辑所选文本的表达式"));

    QMenu *insert = menuBar()->addMenu(QStringLiteral("插入(&I)"));
    m_toolActions = new QActionGroup(this);
    // ExclusiveOptional allows no tool at all to be checked. Clicking the active tool again
    // unchecks it, its handler gets false and the view's tool is emptied.
    m_toolActions->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    QMenu *bands = insert->addMenu(QStringLiteral("数据带"));
    tools->addSeparator();
    // Every band and object class the builder knows.
    for (const auto &[cls, factory] : reportObjectClasses()) {
        // The class list gives names and factories but not the kind, so one object of each class
        // is made without an owner and asked what it is. It is destroyed at the end of the round.
        // Pages are skipped here because they have a command of their own.
        std::unique_ptr<TComponent> probe(factory(nullptr));
        if (qobject_cast<TfrxPage *>(probe.get()))
            continue;
        const bool band = qobject_cast<TfrxBand *>(probe.get()) != nullptr;
        const QString caption = captionOf(cls);
        if (band) {
            act(
                bands, caption, QKeySequence(), [this, cls = cls] { insertObject(cls); },
                QStringLiteral("插入%1 (%2)").arg(caption, cls));
            continue;
        }
        // A view is drawn on the page: the tool's drag gives its rectangle, a click its place.
        // The common ones have a letter in the menu.
        QString menuText = caption;
        for (const auto &[name, letter] : {std::pair("TfrxMemoView", 'T'), std::pair("TfrxLineView", 'L'),
                                           std::pair("TfrxShapeView", 'S'), std::pair("TfrxPictureView", 'P')})
            if (cls == QLatin1String(name))
                menuText += QStringLiteral("(&%1)").arg(QLatin1Char(letter));
        QAction *a = act(
            insert, menuText, QKeySequence(),
            [this, cls = cls](bool on) {
                if (PageView *v = currentPageView())
                    v->setTool(on ? cls : QString());
            },
            QStringLiteral("插入%1 (%2): 在数据带上拖出它的大小，或单击放在那里; Esc 取消").arg(caption, cls));
        // The name is tool followed by the class. The handler of toolChanged in rebuildTabs
        // compares against it to check the button of the view's present tool, so the two must be
        // formed alike.
        a->setObjectName(QStringLiteral("tool") + cls);
        a->setIconText(caption);
        a->setCheckable(true);
        m_toolActions->addAction(a);
        tools->addAction(a);
    }
    insert->addSeparator();
    act(insert, QStringLiteral("新页(&N)"), QKeySequence(), [this] {
        // The page is made inside change(), so the text taken before lacks it and undo removes it.
        // Its tab appears because change() rebuilds the tabs after the edit.
        change(QStringLiteral("插入页"), [this] {
            auto *p = new TfrxReportPage(m_report);
            p->setName(uniqueName(QStringLiteral("TfrxReportPage")));
            m_report->insertChild(p);
        });
    });

    QMenu *arrange = menuBar()->addMenu(QStringLiteral("排列(&A)"));
    const QPair<const char *, AlignKind> aligns[] = {
        {"左对齐", AlignKind::Lefts},       {"右对齐", AlignKind::Rights},       {"顶端对齐", AlignKind::Tops},
        {"底端对齐", AlignKind::Bottoms},   {"水平居中", AlignKind::HCenters},   {"垂直居中", AlignKind::VCenters},
        {"相同宽度", AlignKind::SameWidth}, {"相同高度", AlignKind::SameHeight}, {"水平等距", AlignKind::SpaceH},
        {"垂直等距", AlignKind::SpaceV},
    };
    // The loop's names come from a structured binding, so the value is copied into k for the
    // handler, which outlives the loop.
    for (const auto &[caption, kind] : aligns)
        act(arrange, QString::fromUtf8(caption), QKeySequence(), [this, k = kind] { alignSelection(k); });
    arrange->addSeparator();
    act(arrange, QStringLiteral("置于顶层"), QKeySequence(), [this] { bringToFront(true); });
    act(arrange, QStringLiteral("置于底层"), QKeySequence(), [this] { bringToFront(false); });

    QMenu *view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    QAction *grid = act(view, QStringLiteral("显示网格"), QKeySequence(), [this](bool on) {
        for (PageView *v : pageViews())
            v->setShowGrid(on);
    });
    grid->setCheckable(true);
    grid->setChecked(true);
    QAction *snap = act(view, QStringLiteral("对齐到网格"), QKeySequence(), [this](bool on) {
        for (PageView *v : pageViews())
            v->setSnapToGrid(on);
    });
    snap->setCheckable(true);
    snap->setChecked(true);
    QAction *fitWidth = act(
        view, QStringLiteral("页宽(&W)"), QKeySequence(), [this] { fitZoom(false); },
        QStringLiteral("缩放到纸张的宽度"));
    fitWidth->setObjectName(QStringLiteral("fitWidthAction"));
    QAction *fitPage = act(
        view, QStringLiteral("整页(&H)"), QKeySequence(), [this] { fitZoom(true); }, QStringLiteral("缩放到整张纸"));
    fitPage->setObjectName(QStringLiteral("fitPageAction"));
    view->addSeparator();
    // A panel closed with its button comes back from here.
    for (QDockWidget *dock : findChildren<QDockWidget *>()) {
        // The panels are found as children of the window, so those made in buildUi get an entry
        // here; one that is added after this loop would not.
        QAction *toggle = dock->toggleViewAction();
        toggle->setObjectName(QStringLiteral("show_") + dock->objectName());
        view->addAction(toggle);
    }
    QAction *toolbarToggle = tools->toggleViewAction();
    toolbarToggle->setText(QStringLiteral("工具栏"));
    view->addAction(toolbarToggle);
    view->addSeparator();
    QMenu *units = view->addMenu(QStringLiteral("单位"));
    auto *unitGroup = new QActionGroup(this);
    const QPair<const char *, RulerUnit> unitList[] = {{"厘米", RulerUnit::Centimetre},
                                                       {"毫米", RulerUnit::Millimetre},
                                                       {"英寸", RulerUnit::Inch},
                                                       {"像素", RulerUnit::Pixel}};
    for (const auto &[caption, unit] : unitList) {
        // The unit is set on the views of every page tab, not just the one in front. The group
        // keeps one unit checked, and the mark starts on centimetres.
        QAction *a = act(units, QString::fromUtf8(caption), QKeySequence(), [this, u = unit] {
            for (PageView *v : pageViews())
                v->setUnit(u);
        });
        a->setCheckable(true);
        a->setChecked(unit == RulerUnit::Centimetre);
        unitGroup->addAction(a);
    }
    m_zoomBox = new QComboBox(this);
    // The box can be typed in as well as picked from, and it is filled and set to 100% before its
    // signal is connected, so the filling itself zooms nothing.
    m_zoomBox->setEditable(true);
    for (int z : {25, 50, 75, 100, 150, 200, 300, 400})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(z));
    m_zoomBox->setCurrentText(QStringLiteral("100%"));
    m_zoomBox->setToolTip(QStringLiteral("缩放"));
    tools->addSeparator();
    tools->addWidget(m_zoomBox);
    m_zoomBox->addItem(QStringLiteral("页宽"));
    m_zoomBox->addItem(QStringLiteral("整页"));
    connect(m_zoomBox, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        // The two words are not numbers: they ask for a zoom worked out from the window's size.
        // This is tested first, since the conversion below would drop them without effect.
        if (t == u"页宽" || t == u"整页") {
            fitZoom(t == u"整页");
            return;
        }
        // The signal comes with each typed character, so half-finished text is normal here. What
        // is not a number above zero is ignored and the zoom stays; 150% loses its sign, reads as
        // 150 and gives 1.5.
        bool ok = false;
        const double z = QString(t).remove(u'%').trimmed().toDouble(&ok);
        if (ok && z > 0)
            for (PageView *v : pageViews())
                v->setZoom(z / 100);
    });

    QMenu *reportMenu = menuBar()->addMenu(QStringLiteral("报表(&R)"));
    act(
        reportMenu, QStringLiteral("页面设置(&P)…"), QKeySequence(),
        [this] {
            if (PageView *v = currentPageView())
                editPage(v->page());
        },
        QStringLiteral("纸张、方向、边距和分栏; 也可以双击页面的空白处"));
    act(
        reportMenu, QStringLiteral("数据带设置(&B)…"), QKeySequence(),
        [this] {
            // Works from the first selected object: a band is taken itself, another object stands
            // for the band it lies in. When the parent is not a band the cast gives null, and
            // editBand does nothing with it.
            PageView *v = currentPageView();
            if (!v || v->selection().isEmpty())
                return;
            TfrxComponent *c = v->selection().first();
            editBand(qobject_cast<TfrxBand *>(c) ? static_cast<TfrxBand *>(c)
                                                 : qobject_cast<TfrxBand *>(c->parentObject()));
        },
        QStringLiteral("所选数据带的数据集、行数或分组条件; 也可以双击数据带"));
    reportMenu->addSeparator();
    act(
        reportMenu, QStringLiteral("编译"), QKeySequence(Qt::CTRL | Qt::Key_F9),
        [this] {
            QString message;
            const auto [line, column] = compileScript(&message);
            if (message.isEmpty()) {
                statusBar()->showMessage(QStringLiteral("编译成功"), 5000);
                return;
            }
            m_tabs->setCurrentWidget(m_script);
            if (line > 0)
                m_script->goTo(line, column);
            statusBar()->showMessage(message);
        },
        QStringLiteral("用报表的编译器检查脚本"));
}

// Null when the script tab is in front or there is no tab. Many commands take null as nothing to
// work on, while the inspector takes it as the report itself.
PageView *DesignerWindow::currentPageView() const
{
    auto *area = qobject_cast<QScrollArea *>(m_tabs->currentWidget());
    return area ? qobject_cast<PageView *>(area->widget()) : nullptr;
}

// The views come in tab order. As the pages stand before the script tab, the place of a view in
// this list is also its tab index, which rebuildTabs, treeSelectionChanged and moveObjectsToBand
// depend on.
QList<PageView *> DesignerWindow::pageViews() const
{
    QList<PageView *> out;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto *area = qobject_cast<QScrollArea *>(m_tabs->widget(i)))
            if (auto *v = qobject_cast<PageView *>(area->widget()))
                out << v;
    return out;
}

// Brings the tabs in line with the report's pages after any edit or load. Surplus views go,
// missing ones are made and wired up, and the rest are pointed at their page again. The view at
// position i shows page i, so the order of the pages alone decides which view is used. The front
// tab is put back at the end if its index still exists.
void DesignerWindow::rebuildTabs()
{
    const int current = m_tabs->currentIndex();
    // New views start at the zoom of the first page, so that a page added at 150% is not shown at
    // 100% beside the others; with no page yet it is 1.
    const double zoom = pageViews().isEmpty() ? 1 : pageViews().first()->zoom();
    QList<TfrxReportPage *> pages;
    for (TfrxPage *p : m_report->pages())
        if (auto *rp = qobject_cast<TfrxReportPage *>(p))
            pages << rp;
    // Reuse the views: an undo keeps the tabs and the scroll positions where they were.
    QList<PageView *> views = pageViews();
    // Tabs are taken off at the end of the page range, which leaves the script tab and the earlier
    // indexes alone. removeTab does not delete the widget. deleteLater waits for the event loop,
    // so a handler of that view that is still running can finish.
    while (views.size() > pages.size()) {
        QWidget *w = m_tabs->widget(int(views.size()) - 1);
        m_tabs->removeTab(int(views.size()) - 1);
        w->deleteLater();
        views.removeLast();
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i >= views.size()) {
            auto *area = new QScrollArea;
            area->setBackgroundRole(QPalette::Dark);
            auto *v = new PageView;
            v->setZoom(zoom);
            area->setWidget(v);
            area->setWidgetResizable(false);
            // Scrolling moves the page but not its rulers: the view is drawn again, not shifted.
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                connect(bar, &QScrollBar::valueChanged, v, qOverload<>(&QWidget::update));
            // The position i is the first place after the page tabs there are, and so lies before
            // the script tab.
            m_tabs->insertTab(int(i), area, QString());
            connect(v, &PageView::selectionChanged, this, &DesignerWindow::selectionChanged);
            connect(v, &PageView::laidOut, this, &DesignerWindow::updateOutside);
            // The view can drop its tool by itself, after drawing or on Esc. An empty class
            // matches no action's name, so every button is unchecked and the hint goes.
            connect(v, &PageView::toolChanged, this, [this](const QString &cls) {
                for (QAction *a : m_toolActions->actions())
                    a->setChecked(a->objectName() == QStringLiteral("tool") + cls);
                statusBar()->showMessage(
                    cls.isEmpty()
                        ? QString()
                        : QStringLiteral("在数据带上拖出%1的大小，或单击放在那里; Esc 取消").arg(captionOf(cls)));
            });
            v->insertObject = [this](const QString &cls, TfrxBand *band, const QRectF &rect) {
                insertObject(cls, band, rect);
            };
            // The tests go from memo to band to page, and each kind opens its own editor; other
            // views do nothing. Activating a page's empty area gives the page itself.
            connect(v, &PageView::objectActivated, this, [this](TfrxComponent *c) {
                if (auto *memo = qobject_cast<TfrxMemoView *>(c))
                    editMemoText(memo);
                else if (auto *band = qobject_cast<TfrxBand *>(c))
                    editBand(band);
                else if (auto *page = qobject_cast<TfrxReportPage *>(c))
                    editPage(page);
            });
            // For edits the view makes step by step, such as dragging with the mouse, which cannot
            // run inside one change() call. The text and the selection are kept at the start, and
            // endChange compares against them, so the two have to be called as a pair.
            v->beginChange = [this] {
                m_before = snapshot();
                m_beforeSelection = selectedNames();
            };
            v->endChange = [this](const QString &what) {
                // A drag that ends where it began leaves the same text and makes no undo step. The
                // rename map needs no earlier copy here, as the step takes the present one for
                // both sides.
                const QString after = snapshot();
                if (after != m_before)
                    m_undo.push(new SnapshotCommand(this, what, m_before, m_beforeSelection, after, selectedNames()));
                fillObjectTree(); // a view may have moved into another band
                m_inspector->reload();
            };
            v->dropExpression = [this](TfrxBand *band, const QPointF &at, const QString &expr, const QString &title) {
                dropField(band, at, expr, title);
            };
            views << v;
        }
        // After most edits the view already has this page and only has to lay it out again. After
        // a load or restore its page was set to null, so the comparison fails and the new page is
        // given to it.
        if (views[i]->page() != pages[i])
            views[i]->setPage(pages[i]);
        else
            views[i]->refresh();
        m_tabs->setTabText(int(i), pages[i]->name());
    }
    // The script page is added once and then stays, always behind the pages because these are
    // inserted at lower indexes.
    if (m_tabs->indexOf(m_script) < 0)
        m_tabs->addTab(m_script, QStringLiteral("脚本"));
    fillObjectTree();
    // An index that no longer exists, after the last page was removed for instance, is left to the
    // tab widget's own choice.
    if (current >= 0 && current < m_tabs->count())
        m_tabs->setCurrentIndex(current);
}

void DesignerWindow::refreshViews()
{
    for (PageView *v : pageViews())
        v->refresh();
    m_inspector->reload();
}

// The text of the present definition, used for undo, for telling whether an edit changed anything,
// and for the copies that preview and the checks work on. Script text typed but not yet taken over
// into the report is not in it.
QString DesignerWindow::snapshot() const
{
    return Fr3Writer::write(*m_report);
}

// Names and not pointers, since a restore replaces the objects. On the script tab the list is
// empty.
QStringList DesignerWindow::selectedNames() const
{
    QStringList names;
    if (PageView *v = currentPageView())
        for (TfrxComponent *c : v->selection())
            names << c->name();
    return names;
}

// Puts a kept text back. The views let go of their pages first, because loading replaces the
// objects they point to. The tabs are rebuilt next, then the script editor is filled, and the
// selection comes last, when the views know the new pages; names that are not found are left out.
// m_restoring is held throughout, so that filling the editor does not count as an edit. The
// selection is applied to the tab in front.
void DesignerWindow::restore(const QString &text, const QStringList &selection, const QHash<QString, QString> &renames)
{
    m_restoring = true;
    m_renames = renames;
    for (PageView *v : pageViews())
        v->setPage(nullptr);
    m_report->loadFromText(text);
    m_report->clearErrors();
    rebuildTabs();
    m_script->setPlainText(m_report->scriptText()->text());
    m_scriptDirty = false;
    if (PageView *v = currentPageView()) {
        QList<TfrxComponent *> sel;
        for (const QString &name : selection)
            if (TfrxComponent *c = m_report->findObject(name))
                sel << c;
        v->setSelection(sel);
    }
    m_restoring = false;
    selectionChanged();
}

// The way for edits to become undoable: state before, the edit, state after. The edit must do all
// its work inside apply, since what is changed earlier would already be in the first text and
// could not be undone. apply should leave the selection as it is to be after a redo, because the
// names are read once it has run.
void DesignerWindow::change(const QString &what, const std::function<void()> &apply)
{
    const QString before = snapshot();
    const QStringList selBefore = selectedNames();
    // A rename alters m_renames within apply, so the map is copied beforehand and handed to the
    // step for its undo side.
    const QHash<QString, QString> renamesBefore = m_renames;
    apply();
    const QString after = snapshot();
    // Objects may have been made or removed: lay the pages out again.
    rebuildTabs();
    // Equal texts mean nothing happened, as when an insertion was refused, and then the stack and
    // its clean mark stay as they are.
    if (after != before)
        m_undo.push((new SnapshotCommand(this, what, before, selBefore, after, selectedNames()))
                        ->withRenamesBefore(renamesBefore));
    m_inspector->reload();
}

// Returns true when the file is open, also when the report gave warnings; these are shown and then
// cleared. On false the message has been shown. A file that cannot be read leaves the present
// report untouched, while one that fails to load is replaced by a new report.
bool DesignerWindow::openFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        showMessageBox(
            {QStringLiteral("报表设计"), QStringLiteral("无法打开文件 %1").arg(fileName), QMessageBox::Critical});
        return false;
    }
    // The raw bytes are kept past the load because m_doc is given them together with the report
    // read from them. This must be done before the first edit, so that the two still agree.
    const QByteArray bytes = f.readAll();
    m_report->clearErrors();
    try {
        m_report->loadFromBytes(bytes);
    } catch (const Exception &e) {
        showMessageBox(
            {QStringLiteral("报表设计"), QStringLiteral("%1: %2").arg(fileName, e.message()), QMessageBox::Critical});
        // What was open before is gone with the failed load: an empty report, not half a one.
        newReport();
        return false;
    }
    if (!m_report->errors().isEmpty())
        showMessageBox({QStringLiteral("报表设计"), m_report->errors().join(u'\n'), QMessageBox::Warning});
    m_report->clearErrors();
    m_doc.capture(bytes, *m_report);
    // Stored as an absolute path, so a later change of the current folder does not send the next
    // save elsewhere.
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    showLoaded();
    return true;
}

// Shows a report that has just been loaded, after openFile or newReport. The renames and the undo
// steps belong to the report before and are dropped, which also makes the stack clean. The views
// let go of their old page before the tabs are rebuilt. The data tree is filled after the load,
// since it lists the report's variables.
void DesignerWindow::showLoaded()
{
    m_renames.clear();
    m_undo.clear();
    for (PageView *v : pageViews())
        v->setPage(nullptr);
    rebuildTabs();
    m_restoring = true;
    m_script->setPlainText(m_report->scriptText()->text());
    m_restoring = false;
    m_scriptDirty = false;
    fillDataTree();
    updateTitle();
    // An explicit call, since the script tab in front or an unchanged tab index would send no
    // signal to update the inspector and the status bar.
    selectionChanged();
    // The keys move what is selected on the page from the start.
    if (PageView *v = currentPageView())
        QTimer::singleShot(0, v, [v] { v->setFocus(); });
}

// Builds a report with one column per field as definition text and loads it like a file. The text
// way gives the same objects as a saved definition. A file name may be given for a report that is
// not on disk yet; without one the first save asks for it.
void DesignerWindow::newReport(const QString &fileName)
{
    // The totals' fields as the data tree has them; the statement's names without a database.
    fillDataTree();
    QStringList fields;
    // Relies on the order fillDataTree keeps: the first top row holds the datasets, and the first
    // of these is frxDBDataset1. An unreadable database leaves that row without fields, and the
    // two names below are used.
    if (QTreeWidgetItem *sets = m_data->topLevelItem(0); sets && sets->childCount() > 0)
        for (int i = 0; i < sets->child(0)->childCount(); ++i)
            fields << sets->child(0)->child(i)->text(0);
    if (fields.isEmpty())
        fields = {QStringLiteral("项目类型"), QStringLiteral("Expr1001")};
    // A title, the fields' titles, a row per record and the total of the amounts below, across
    // the 190 mm between the margins of an A4 page.
    const double width = 718.1107;
    // Rounded down to four decimals so that the columns together do not pass the band's edge. With
    // two fields 718.1107 / 2 is 359.05535, cut to 359.0553, and both take 718.1106.
    const double column = std::floor(width / fields.size() * 1e4) / 1e4;
    const auto attr = [](const QString &v) { return v.toHtmlEscaped(); };
    const QString frame = QStringLiteral(" Frame.Typ=\"ftLeft,ftRight,ftTop,ftBottom\"");
    QString header, rows, footer;
    // Memo1 is the title, and the three rows of n fields are numbered on from 2. With two fields
    // the headings are Memo2 and Memo3, the data row Memo4 and Memo5, the totals Memo6 and Memo7,
    // so no name comes twice.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString left = i ? QStringLiteral(" Left=\"%1\"").arg(column * i) : QString();
        // The quotes around the field would end the XML attribute, which is why this and the other
        // texts pass through attr before they go into the markup.
        const QString field = QStringLiteral("[frxDBDataset1.\"%1\"]").arg(fields[i]);
        header += QStringLiteral(
                      "<TfrxMemoView Name=\"Memo%1\"%2 Width=\"%3\" Height=\"26.45671\"%4 Color=\"15658734\" "
                      "Text=\"%5\" Font.Name=\"宋体\" Font.Style=\"fsBold\" HAlign=\"haCenter\" VAlign=\"vaCenter\"/>")
                      .arg(2 + i)
                      .arg(left)
                      .arg(column)
                      .arg(frame, attr(fields[i]));
        rows += QStringLiteral(
                    "<TfrxMemoView Name=\"Memo%1\"%2 Width=\"%3\" Height=\"22.67718\"%4 DataSetName=\"frxDBDataset1\" "
                    "DataField=\"%5\" Text=\"%6\" Font.Name=\"宋体\"%7 VAlign=\"vaCenter\" GapX=\"6\"/>")
                    .arg(2 + fields.size() + i)
                    .arg(left)
                    .arg(column)
                    .arg(frame, attr(fields[i]), attr(field), i ? QStringLiteral(" HAlign=\"haRight\"") : QString());
        // The first column names the total; the others add up their field.
        const QString total =
            i ? QStringLiteral("[SUM(<frxDBDataset1.\"%1\">, MasterData1)]").arg(fields[i]) : QStringLiteral("合计");
        // The same column positions as above are used, so totals stand under their amounts. The
        // sum names MasterData1, the data band in the text below, and the two names have to stay
        // alike.
        footer +=
            QStringLiteral("<TfrxMemoView Name=\"Memo%1\"%2 Width=\"%3\" Height=\"26.45671\"%4 Color=\"15658734\" "
                           "Text=\"%5\" Font.Name=\"宋体\" Font.Style=\"fsBold\"%6 VAlign=\"vaCenter\" GapX=\"6\"/>")
                .arg(2 + 2 * fields.size() + i)
                .arg(left)
                .arg(column)
                .arg(frame, attr(total),
                     i ? QStringLiteral(" HAlign=\"haRight\"") : QStringLiteral(" HAlign=\"haCenter\""));
    }
    // arg replaces the lowest marker left, so the width fills each %1 first and %2 to %4 remain.
    // The three rows then go in with one call, which does not search inserted text for markers: a
    // field name with a percent sign stays whole.
    const QString text =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<TfrxReport><Datasets><item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/></Datasets>"
            "<Variables/><Style/>"
            "<TfrxReportPage Name=\"Page1\">"
            "<TfrxReportTitle Name=\"ReportTitle1\" Top=\"18.89765\" Width=\"%1\" Height=\"45.35436\">"
            "<TfrxMemoView Name=\"Memo1\" Top=\"7.55906\" Width=\"%1\" Height=\"30.23624\" Text=\"报表标题\" "
            "Font.Height=\"-21\" Font.Name=\"宋体\" Font.Style=\"fsBold\" HAlign=\"haCenter\" VAlign=\"vaCenter\"/>"
            "</TfrxReportTitle>"
            "<TfrxHeader Name=\"Header1\" Top=\"86.92919\" Width=\"%1\" Height=\"26.45671\">%2</TfrxHeader>"
            "<TfrxMasterData Name=\"MasterData1\" Top=\"136.06308\" Width=\"%1\" Height=\"22.67718\" "
            "DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">%3</TfrxMasterData>"
            "<TfrxFooter Name=\"Footer1\" Top=\"181.41744\" Width=\"%1\" Height=\"26.45671\">%4</TfrxFooter>"
            "</TfrxReportPage></TfrxReport>")
            .arg(width)
            .arg(header, rows, footer);
    m_report->clearErrors();
    m_report->loadFromText(text);
    m_report->clearErrors();
    // Nothing read: the first save writes the whole definition.
    m_doc = Fr3Document();
    m_fileName = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    showLoaded();
}

// False when the dialog is cancelled or the write fails, which also stops a close or a new report
// that asked for the save. A name without the ending gets it, so totals becomes totals.fr3, while
// TOTALS.FR3 is kept.
bool DesignerWindow::saveAsDialog()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"),
                                                      m_fileName.isEmpty() ? QStringLiteral("报表.fr3") : m_fileName,
                                                      QStringLiteral("报表文件 (*.fr3)"));
    if (name.isEmpty())
        return false;
    return saveAs(name.endsWith(QStringLiteral(".fr3"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".fr3"));
}

bool DesignerWindow::save()
{
    if (m_fileName.isEmpty())
        return saveAsDialog();
    return saveAs(m_fileName);
}

// Writes the report and makes the written state the new base for later saves. The order matters:
// pending script text first, then the file, and only after a successful write the records of what
// is saved. If writing fails, the file name, the renames and the clean mark stay as they were, and
// the report still counts as changed.
bool DesignerWindow::saveAs(const QString &fileName)
{
    // Text typed on the script tab reaches the report when the tab is left. Saving with that tab
    // in front has to do it here, or the file would get the old script.
    if (m_scriptDirty) {
        m_scriptDirty = false;
        const QString text = m_script->toPlainText();
        change(QStringLiteral("编辑脚本"), [&] { m_report->scriptText()->setText(text); });
    }
    // The rename map goes along because m_doc still knows the objects under the names of the last
    // file read or written.
    const QByteArray bytes = m_doc.save(*m_report, m_renames);
    // A temporary file renamed over the old one: a crash never leaves half a file.
    try {
        OutputFile out(fileName);
        out.begin();
        out.write(bytes);
        out.commit();
    } catch (const Exception &e) {
        showMessageBox({QStringLiteral("报表设计"), e.message(), QMessageBox::Critical});
        return false;
    }
    // The bytes just written take the place of those read before, and with them the base names.
    // The steps on the stack hold maps against the old names, so each is converted; the stack
    // holds nothing but SnapshotCommand objects, which is what makes the static cast valid.
    m_doc.capture(bytes, *m_report);
    // Names are now as the saved file has them; undoing a rename later renames again.
    for (int i = 0; i < m_undo.count(); ++i)
        const_cast<SnapshotCommand *>(static_cast<const SnapshotCommand *>(m_undo.command(i)))->rebase(m_renames);
    // Cleared after the loop, which still needs the map to convert the steps. From here on an
    // empty map means that the names agree with the file.
    m_renames.clear();
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    // The clean signal updates the title only if the state changes. Saving an unchanged report
    // under another name sends none, hence the direct call after it.
    m_undo.setClean();
    updateTitle();
    statusBar()->showMessage(QStringLiteral("已保存 %1").arg(m_fileName), 5000);
    return true;
}

// Collects from every page, not just the one in front, so a stray object on a hidden tab is still
// reported.
void DesignerWindow::updateOutside()
{
    QStringList names;
    for (PageView *v : pageViews())
        names += v->outsideBands();
    m_outside->setText(names.isEmpty()
                           ? QString()
                           : QStringLiteral("不会打印 (在数据带外): %1").arg(names.join(QStringLiteral(", "))));
}

// The star depends on two things, as script text that is still being typed is not on the undo
// stack yet.
void DesignerWindow::updateTitle()
{
    const QString name = m_fileName.isEmpty() ? QStringLiteral("未命名") : QFileInfo(m_fileName).fileName();
    setWindowTitle(QStringLiteral("%1%2 - 报表设计")
                       .arg(name, m_undo.isClean() && !m_scriptDirty ? QString() : QStringLiteral(" *")));
}

// True when the caller may drop the present report: nothing was changed, the changes were saved,
// or the user discards them. Cancel gives false, as does a save that failed or whose file dialog
// was cancelled, so no work is lost that way.
bool DesignerWindow::confirmClose()
{
    if (m_undo.isClean() && !m_scriptDirty)
        return true;
    const auto answer = showMessageBox(
        {QStringLiteral("报表设计"),
         QStringLiteral("%1 已经改变。要保存吗？")
             .arg(m_fileName.isEmpty() ? QStringLiteral("未命名的报表") : QFileInfo(m_fileName).fileName()),
         QMessageBox::Question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save});
    if (answer == QMessageBox::Save)
        return save();
    return answer == QMessageBox::Discard;
}

void DesignerWindow::closeEvent(QCloseEvent *e)
{
    if (confirmClose())
        e->accept();
    else
        e->ignore();
}

// Passes the selection of the page in front on to the inspector, the status bar and the object
// tree. With nothing selected the page itself is shown, and on the script tab the report. The tree
// is matched by name, since its rows hold names and no pointers.
void DesignerWindow::selectionChanged()
{
    PageView *v = currentPageView();
    QList<QObject *> objects;
    if (v) {
        for (TfrxComponent *c : v->selection())
            objects << c;
        if (objects.isEmpty() && v->page())
            objects << v->page();
    } else {
        objects << m_report;
    }
    m_inspector->setObjects(objects);
    QStringList names;
    for (QObject *o : objects)
        if (auto *c = qobject_cast<TComponent *>(o))
            names << c->name();
    m_status->setText(names.join(QStringLiteral(", ")));
    // The tree shows the same selection.
    m_syncingTree = true;
    // Selecting rows in code sends the tree's own signal. While m_syncingTree is set
    // treeSelectionChanged returns at once; otherwise it would set the page's selection from a
    // half-updated tree.
    m_objectTree->clearSelection();
    QTreeWidgetItem *current = nullptr;
    for (QTreeWidgetItemIterator it(m_objectTree); *it; ++it)
        if (names.contains((*it)->data(0, Qt::UserRole).toString())) {
            (*it)->setSelected(true);
            // Keeps the first matching row, so with several objects selected the tree scrolls to
            // the uppermost one.
            current = current ? current : *it;
        }
    if (current)
        m_objectTree->scrollToItem(current);
    m_syncingTree = false;
}

// Builds the tree anew from the report, which drops its rows and their selection. That is why the
// flag is held meanwhile and selectionChanged is called at the end to mark the selected rows
// again.
void DesignerWindow::fillObjectTree()
{
    m_syncingTree = true;
    m_objectTree->clear();
    auto *root = new QTreeWidgetItem(m_objectTree, {QStringLiteral("报表")});
    // A std::function because the lambda calls itself for the children; a lambda held by auto
    // could not name itself.
    const std::function<void(QTreeWidgetItem *, TfrxComponent *)> add = [&](QTreeWidgetItem *parent, TfrxComponent *c) {
        auto *item = new QTreeWidgetItem(parent, {QStringLiteral("%1 (%2)").arg(c->name(), captionOf(c->className()))});
        item->setData(0, Qt::UserRole, c->name());
        // Views in bands are dragged; bands take them.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        // These flags are what ObjectTree tests when a drag starts and ends. A view directly in a
        // band can be dragged, a band can take it, and a page is neither.
        if (qobject_cast<TfrxBand *>(c))
            flags |= Qt::ItemIsDropEnabled;
        else if (qobject_cast<TfrxBand *>(c->parentObject()))
            flags |= Qt::ItemIsDragEnabled;
        item->setFlags(flags);
        for (TfrxComponent *child : c->objects())
            add(item, child);
    };
    for (TfrxPage *p : m_report->pages())
        add(root, p);
    m_objectTree->expandAll();
    m_syncingTree = false;
    selectionChanged();
}

void DesignerWindow::treeSelectionChanged()
{
    // The rows were marked by selectionChanged or cleared by fillObjectTree, so the page already
    // has the right selection.
    if (m_syncingTree)
        return;
    QList<TfrxComponent *> chosen;
    TfrxReportPage *page = nullptr;
    for (QTreeWidgetItem *item : m_objectTree->selectedItems()) {
        TfrxComponent *c = m_report->findObject(item->data(0, Qt::UserRole).toString());
        if (!c)
            continue;
        // The page the objects are on comes to the front; objects of other pages are left out.
        TfrxComponent *top = c;
        // Climbs to the object without a parent, which is the page for anything that lies on one.
        while (top->parentObject())
            top = top->parentObject();
        auto *on = qobject_cast<TfrxReportPage *>(top);
        if (!on || (page && on != page))
            continue;
        // The first usable row decides the page. A page's own row adds nothing to the chosen
        // objects, so picking it alone empties the view's selection and the inspector shows the
        // page.
        page = on;
        if (c != on)
            chosen << c;
    }
    if (!page)
        return;
    const QList<PageView *> views = pageViews();
    for (qsizetype i = 0; i < views.size(); ++i)
        if (views[i]->page() == page && m_tabs->currentIndex() != int(i))
            m_tabs->setCurrentIndex(int(i));
    // Switching the tab just before ran selectionChanged, which marks the tree after the new
    // page's old selection. The objects were collected earlier, so the user's choice is not lost
    // and is applied here.
    if (PageView *v = currentPageView())
        v->setSelection(chosen);
}

// Cuts the class name down as captionOf does and counts up from 1 until the name is free:
// TfrxMemoView gives Memo1, or Memo3 when 1 and 2 are taken. TfrxReportPage gives Page1. Both
// searches are needed, as a name may belong to an object of the report or to one of its
// components. The object has to get the name before the next one is asked for.
QString DesignerWindow::uniqueName(const QString &className) const
{
    QString stem = className.startsWith(QStringLiteral("Tfrx")) ? className.mid(4) : className;
    if (stem.endsWith(QStringLiteral("View")))
        stem.chop(4);
    if (stem == u"ReportPage")
        stem = QStringLiteral("Page");
    for (int i = 1;; ++i) {
        const QString name = stem + QString::number(i);
        if (!m_report->findObject(name) && !m_report->findComponent(name))
            return name;
    }
}

// Makes one object as an undo step and selects it. parent and rect come from drawing on the page;
// from the menu they are empty, and the place is worked out. Null is returned when there is no
// page in front, the class is unknown or no band can take the object.
TfrxComponent *DesignerWindow::insertObject(const QString &className, TfrxComponent *parent, const QRectF &rect)
{
    PageView *v = currentPageView();
    if (!v || !v->page())
        return nullptr;
    TfrxComponent *made = nullptr;
    change(QStringLiteral("插入 %1").arg(className), [&] {
        TfrxComponent *obj = createReportObject(className, m_report);
        if (!obj)
            return;
        obj->setName(uniqueName(className));
        TfrxReportPage *page = v->page();
        if (qobject_cast<TfrxBand *>(obj)) {
            // Below the bands there are.
            double bottom = 0;
            // The lowest edge of any object on the page, not the last in the list, as bands can
            // stand in any order. The new band starts 20 below it and spans the width between the
            // margins: 190 mm on paper 210 mm wide with margins of 10 mm.
            for (TfrxComponent *b : page->objects())
                bottom = std::max(bottom, b->top() + b->height());
            obj->setTop(bottom + 20);
            obj->setWidth((page->paperWidth() - page->leftMargin() - page->rightMargin()) * kUnitsPerMm);
            obj->setHeight(22.67718);
            obj->setParentObject(page);
        } else {
            // The band given comes first, then the selected band or the band of the selected
            // object, then the last band of the page, since the loop goes on after a match.
            TfrxComponent *target = parent;
            if (!target && !v->selection().isEmpty())
                target = qobject_cast<TfrxBand *>(v->selection().first()) ? v->selection().first()
                                                                          : v->selection().first()->parentObject();
            if (!target)
                for (TfrxComponent *b : page->objects())
                    if (qobject_cast<TfrxBand *>(b))
                        target = b;
            if (!target || !target->acceptsChild(obj)) {
                // The object has not been put on the page yet, so it is deleted here. The
                // definition is then as before, and change() makes no undo step.
                delete obj;
                statusBar()->showMessage(QStringLiteral("先插入一个数据带"), 5000);
                return;
            }
            // Its own rectangle, or the default size at the place given.
            obj->setLeft(rect.left());
            obj->setTop(rect.top());
            // A click gives a place without a size, so each side that is not above zero gets its
            // default. Drawing a flat rectangle thus keeps its width and takes the default height.
            obj->setWidth(rect.width() > 0 ? rect.width() : 94.48825);
            obj->setHeight(rect.height() > 0 ? rect.height() : 18.89765);
            obj->setParentObject(target);
        }
        made = obj;
        // The view lays out the page with the new object before it is selected, and the selection
        // is set inside the edit so that redo selects it too.
        v->refresh();
        v->setSelection({obj});
    });
    return made;
}

void DesignerWindow::deleteSelection()
{
    PageView *v = currentPageView();
    if (!v || v->selection().isEmpty())
        return;
    change(QStringLiteral("删除"), [&] {
        // A copy of the list, because the next line empties the view's own. The view must not hold
        // pointers to objects that are about to be deleted.
        const auto sel = v->selection();
        v->setSelection({});
        for (TfrxComponent *c : sel)
            delete c;
    });
}

void DesignerWindow::copySelection()
{
    PageView *v = currentPageView();
    if (!v || v->selection().isEmpty())
        return;
    // The clipboard holds a small definition with the objects: another designer window, or this
    // one, pastes it back with every setting.
    const QString whole = Fr3Writer::write(*m_report);
    QString objects;
    for (TfrxComponent *c : v->selection()) {
        if (qobject_cast<TfrxBand *>(c))
            continue;
        // The object's own element, as the writer gives it.
        const QString key = QStringLiteral("Name=\"%1\"").arg(c->name());
        const qsizetype at = whole.indexOf(key);
        if (at < 0)
            continue;
        // Going back from the name to the nearest opening bracket finds the start of the element,
        // whatever attributes stand before the name.
        const qsizetype begin = whole.lastIndexOf(u'<', at);
        // The writer escapes '>' in values: the first one ends the start tag. A memo with
        // display formats has them inside.
        const qsizetype tagEnd = whole.indexOf(u'>', at);
        if (begin < 0 || tagEnd < 0)
            continue;
        qsizetype end = tagEnd + 1;
        // A slash before the bracket means the element has no content and ends there. Otherwise
        // everything up to and including the closing tag of its class is taken, so that nested
        // items come along.
        if (whole[tagEnd - 1] != u'/') {
            const QString close = QStringLiteral("</%1>").arg(c->className());
            const qsizetype e = whole.indexOf(close, tagEnd);
            if (e < 0)
                continue;
            end = e + close.size();
        }
        objects += whole.mid(begin, end - begin) + u'\n';
    }
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kClipMime), objects.toUtf8());
    // Paste compares this name with its target: in the same band the copies are shifted to be seen
    // beside the originals.
    if (TfrxComponent *band = v->selection().first()->parentObject())
        mime->setData(QLatin1String(kClipSourceMime), band->name().toUtf8());
    mime->setText(objects);
    QApplication::clipboard()->setMimeData(mime);
}

void DesignerWindow::cutSelection()
{
    // Copying must come first, as deleting empties the selection it reads.
    copySelection();
    deleteSelection();
}

// Puts the clipboard's objects into one band as an undo step. The target is settled before
// change(), so having no band ends with a message and no step. The objects are read into a report
// of their own, because their names may already be in use in this one.
void DesignerWindow::paste()
{
    PageView *v = currentPageView();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!v || !v->page() || !mime || !mime->hasFormat(QLatin1String(kClipMime)))
        return;
    const QString objects = QString::fromUtf8(mime->data(QLatin1String(kClipMime)));
    const QString sourceBand = QString::fromUtf8(mime->data(QLatin1String(kClipSourceMime)));
    // Into the band under the pointer, else the selected one (or the selected object's), else
    // the first band there is.
    TfrxComponent *target = nullptr;
    std::optional<QPointF> at;
    // Only when the page itself is under the pointer (not a menu or a dialog over it).
    const QPoint pointer = v->mapFromGlobal(QCursor::pos());
    // widgetAt gives the topmost widget at the pointer, so the test fails when something covers
    // the page or the pointer is elsewhere, as with a paste from the menu bar.
    if (QApplication::widgetAt(QCursor::pos()) == v) {
        const QPointF paper = v->toPaper(pointer);
        if (TfrxBand *band = v->bandAt(paper)) {
            target = band;
            // Object positions count from their band, so the band's corner on the paper is taken
            // off: a pointer at 100 in a band starting at 37 gives 63.
            at = paper - paperRect(*v->page(), *band).topLeft();
        }
    }
    if (!target && !v->selection().isEmpty())
        target = qobject_cast<TfrxBand *>(v->selection().first()) ? v->selection().first()
                                                                  : v->selection().first()->parentObject();
    if (!target)
        for (TfrxComponent *b : v->page()->objects())
            if (qobject_cast<TfrxBand *>(b)) {
                // The first band is taken, unlike insertObject, which uses the last one.
                target = b;
                break;
            }
    if (!target) {
        statusBar()->showMessage(QStringLiteral("先插入一个数据带"), 5000);
        return;
    }
    change(QStringLiteral("粘贴"), [&] {
        // Read the objects into a scratch report, then copy each setting over by text.
        TfrxReport scratch;
        // The copied elements need a page and a band around them to be read. They go into a title
        // band named B, which is looked up right after; if the text could not be read that far,
        // nothing is pasted.
        scratch.loadFromText(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage "
                                            "Name=\"P\"><TfrxReportTitle Name=\"B\">%1</TfrxReportTitle>"
                                            "</TfrxReportPage></TfrxReport>")
                                 .arg(objects));
        QList<TfrxComponent *> pasted;
        TfrxComponent *band = scratch.findObject(QStringLiteral("B"));
        if (!band)
            return;
        // The union of all pasted objects, so that they move together and keep their distances.
        // The least size of 0.01 is needed because a rectangle with no width and no height is
        // null, and QRectF leaves it out of a union.
        QRectF group;
        for (TfrxComponent *src : band->objects())
            group |= QRectF(src->left(), src->top(), std::max(src->width(), 0.01), std::max(src->height(), 0.01));
        // Where the group goes in the band: at the pointer; a little lower and to the right of
        // the original in its own band; else where it was. Then moved to lie inside the band.
        double dx = 0, dy = 0;
        // The offset moves the group's upper left corner onto the pointer, not each object.
        if (at) {
            dx = at->x() - group.left();
            dy = at->y() - group.top();
        } else if (target->name() == sourceBand) {
            dx = dy = 8;
        }
        // A band without a width gets no limit to the right. The right and lower edges are
        // corrected before the left and upper ones, so a group larger than the band starts at 0
        // and sticks out at the far side. With a band 718 wide, a group ending at 700 and a shift
        // of 30, the shift is cut to 18.
        const double bandWidth = target->width() > 0 ? target->width() : 1e9;
        if (group.right() + dx > bandWidth)
            dx = bandWidth - group.right();
        if (group.left() + dx < 0)
            dx = -group.left();
        if (group.bottom() + dy > target->height())
            dy = target->height() - group.bottom();
        if (group.top() + dy < 0)
            dy = -group.top();
        for (TfrxComponent *src : band->objects()) {
            TfrxComponent *obj = createReportObject(src->className(), m_report);
            if (!obj)
                continue;
            // The name is given before the next object asks for one, so two pasted memos get
            // different numbers.
            obj->setName(uniqueName(src->className()));
            obj->setParentObject(target);
            assignSettings(*obj, *src);
            if (auto *memo = qobject_cast<TfrxMemoView *>(obj)) {
                // Both objects are of the same class, as the new one was made from the source's
                // class name, so the cast holds. The formats are a list of items and are added one
                // by one.
                const auto *from = static_cast<const TfrxMemoView *>(src);
                for (int i = 0; i < from->formatCount(); ++i)
                    static_cast<TfrxFormat *>(memo->formats()->add())->assign(*from->format(i));
            }
            // Rounded to five decimals, as sums of doubles carry tails such as 7.559060000000001
            // that would otherwise get into the definition's text.
            obj->setLeft(std::round((obj->left() + dx) * 1e5) / 1e5);
            obj->setTop(std::round((obj->top() + dy) * 1e5) / 1e5);
            pasted << obj;
        }
        v->refresh();
        // Selecting the copies lets a following drag or paste act on them and not on the
        // originals.
        v->setSelection(pasted);
    });
}

// Moves views from their bands into another as one undo step, and tells whether anything moved.
// Bands, objects not lying in a band, those already in the target and those it does not accept are
// left out; if none remains there is no step.
bool DesignerWindow::moveObjectsToBand(const QList<TfrxComponent *> &objects, TfrxBand *band)
{
    QList<TfrxComponent *> moving;
    for (TfrxComponent *c : objects)
        if (c && band && !qobject_cast<TfrxBand *>(c) && qobject_cast<TfrxBand *>(c->parentObject()) &&
            c->parentObject() != band && band->acceptsChild(c))
            moving << c;
    if (moving.isEmpty())
        return false;
    change(QStringLiteral("移到%1").arg(band->name()), [&] {
        for (TfrxComponent *c : moving) {
            // The position counts from the band, so the left edge and, where it fits, the top keep
            // their numbers and the object appears at the same spot of the new band.
            c->setParentObject(band);
            // Inside the band, or from its top when taller: a view below its band never prints.
            const double top = std::max(0.0, std::min(c->top(), band->height() - c->height()));
            // A view 18.89765 high with its top at 30 in a band 22.67718 high goes up to 3.77953.
            // One taller than the band would get a negative top and is set to 0. A top that
            // already fits is not rounded, so its text stays the same.
            if (top != c->top())
                c->setTop(std::round(top * 1e5) / 1e5);
        }
        // The band's page to the front, the moved objects selected on it.
        TfrxComponent *page = band;
        while (page->parentObject())
            page = page->parentObject();
        // The target may be on another page than the one in front. The tab is switched within the
        // edit because change() reads the names to select after a redo from the front page.
        const QList<PageView *> views = pageViews();
        for (qsizetype i = 0; i < views.size(); ++i)
            if (views[i]->page() == page) {
                m_tabs->setCurrentIndex(int(i));
                views[i]->refresh();
                views[i]->setSelection(moving);
            }
    });
    return true;
}

// Lines up, resizes or spreads the selected views. Bands are left out, and fewer than two views
// make no step. The order of the selection matters: the first object stays as it is and is the
// measure for the rest, except when spreading.
void DesignerWindow::alignSelection(AlignKind kind)
{
    PageView *v = currentPageView();
    if (!v || !v->page())
        return;
    QList<TfrxComponent *> sel;
    for (TfrxComponent *c : v->selection())
        if (!qobject_cast<TfrxBand *>(c))
            sel << c;
    if (sel.size() < 2)
        return;
    TfrxReportPage *page = v->page();
    change(QStringLiteral("排列"), [&] {
        // Everything lines up with the first selected object, on the paper.
        const QRectF first = paperRect(*page, *sel.first());
        // Places are compared on the paper, since views may lie in different bands, but stored
        // relative to the band. The difference is therefore added: a view with left 10 that lies
        // at 47 on the paper goes to 57 by getting left 20.
        auto moveTo = [&](TfrxComponent *c, double x, double y) {
            const QRectF r = paperRect(*page, *c);
            c->setLeft(c->left() + x - r.left());
            c->setTop(c->top() + y - r.top());
        };
        if (kind == AlignKind::SpaceH || kind == AlignKind::SpaceV) {
            const bool h = kind == AlignKind::SpaceH;
            // The outer two have to be the ones at the ends, whatever the order of selecting, and
            // stay where they are.
            std::sort(sel.begin(), sel.end(), [&](TfrxComponent *a, TfrxComponent *b) {
                return h ? paperRect(*page, *a).left() < paperRect(*page, *b).left()
                         : paperRect(*page, *a).top() < paperRect(*page, *b).top();
            });
            const QRectF a = paperRect(*page, *sel.first()), b = paperRect(*page, *sel.last());
            double total = 0;
            for (TfrxComponent *c : sel)
                total += h ? c->width() : c->height();
            // The room left over, shared among the spaces between the objects. Three views 10 wide
            // between 0 and 60 leave 30, which makes two gaps of 15 and puts them at 0, 25 and 50.
            // When the views need more room than there is, the gap is negative and they overlap
            // evenly. The size cannot be 1 here, so there is no division by zero.
            const double gap = ((h ? b.right() - a.left() : b.bottom() - a.top()) - total) / (sel.size() - 1);
            double pos = h ? a.left() : a.top();
            for (TfrxComponent *c : sel) {
                const QRectF r = paperRect(*page, *c);
                moveTo(c, h ? pos : r.left(), h ? r.top() : pos);
                pos += (h ? c->width() : c->height()) + gap;
            }
            return;
        }
        // Starts with the second object, as the first is the reference. The sizes are set
        // directly, because they do not depend on the band's place.
        for (TfrxComponent *c : sel.mid(1)) {
            const QRectF r = paperRect(*page, *c);
            switch (kind) {
            case AlignKind::Lefts: moveTo(c, first.left(), r.top()); break;
            case AlignKind::Rights: moveTo(c, first.right() - r.width(), r.top()); break;
            case AlignKind::Tops: moveTo(c, r.left(), first.top()); break;
            case AlignKind::Bottoms: moveTo(c, r.left(), first.bottom() - r.height()); break;
            case AlignKind::HCenters: moveTo(c, first.center().x() - r.width() / 2, r.top()); break;
            case AlignKind::VCenters: moveTo(c, r.left(), first.center().y() - r.height() / 2); break;
            case AlignKind::SameWidth: c->setWidth(first.width()); break;
            case AlignKind::SameHeight: c->setHeight(first.height()); break;
            default: break;
            }
        }
    });
}

void DesignerWindow::bringToFront(bool front)
{
    PageView *v = currentPageView();
    if (!v || v->selection().isEmpty())
        return;
    // The order among the siblings is the order of drawing, later ones on top. Index 0 is
    // therefore the back, and the number of siblings stands for the end of the list.
    change(front ? QStringLiteral("置于顶层") : QStringLiteral("置于底层"), [&] {
        for (TfrxComponent *c : v->selection())
            c->setIndexInParent(front ? int(c->parentObject() ? c->parentObject()->objects().size() : 0) : 0);
    });
}

// Renames the one selected object, or the page when nothing is selected, and returns the reason
// when it cannot. The same name again counts as success without a step. The checks come before any
// change, so a refused name leaves the report and the renames alone.
QString DesignerWindow::renameSelected(const QString &name)
{
    PageView *v = currentPageView();
    TComponent *target = nullptr;
    if (v && v->selection().size() == 1)
        target = v->selection().first();
    else if (v && v->selection().isEmpty())
        target = v->page();
    if (!target)
        return QStringLiteral("一次只能给一个对象改名");
    const QString old = target->name();
    if (name == old)
        return {};
    // Names stand in expressions and in the script, so they have to be identifiers there: Memo_1
    // passes, while 1Memo, an empty text and Chinese characters do not.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch())
        return QStringLiteral("“%1”不是合法的名字: 只能有字母、数字和下划线，不能以数字开头").arg(name);
    // Objects, components and dataset aliases are all looked at, because expressions refer to each
    // of them by a bare name.
    if (m_report->findObject(name) || m_report->findComponent(name) || m_report->findDataSetByAlias(name))
        return QStringLiteral("已经有名为 %1 的对象").arg(name);
    // The pending script text goes into the report first. The references are counted there, and
    // the editor is filled again from the report afterwards, which would lose text that had not
    // been taken over.
    if (m_scriptDirty) {
        m_scriptDirty = false;
        const QString text = m_script->toPlainText();
        change(QStringLiteral("编辑脚本"), [&] { m_report->scriptText()->setText(text); });
    }
    bool references = false;
    // The last argument tells counting from writing: false only finds how many places there are,
    // and true in the edit below replaces them. The question comes before change(), so that the
    // name and its references form a single undo step.
    if (const int count = renameReferences(*m_report, old, name, false); count > 0) {
        references = showMessageBox({QStringLiteral("改名"),
                                     QStringLiteral("报表中有 %1 处用到 %2 (文本中的表达式、条件或脚本)。\n"
                                                    "也把它们改为 %3 吗？")
                                         .arg(count)
                                         .arg(old, name),
                                     QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes}) ==
                     QMessageBox::Yes;
    }
    change(QStringLiteral("改名 %1 为 %2").arg(old, name), [&] {
        target->setName(name);
        if (references)
            renameReferences(*m_report, old, name, true);
        // The file's element of the object, wherever a chain of renames began.
        QString original = old;
        // The map must lead from the file's name, not from the one before. After A was renamed to
        // B the map holds A to B; renaming B to C finds B among the values and goes back to A,
        // which gives A to C.
        for (auto it = m_renames.cbegin(); it != m_renames.cend(); ++it)
            if (it.value() == old)
                original = it.key();
        // Back at the name in the file, there is nothing left to tell the save, and the entry
        // goes.
        if (original == name)
            m_renames.remove(original);
        else
            m_renames.insert(original, name);
    });
    if (references) {
        // The replacement may have altered the script in the report. The editor takes it over
        // under the flag, so that this does not count as typing.
        m_restoring = true;
        m_script->setPlainText(m_report->scriptText()->text());
        m_restoring = false;
    }
    if (auto *page = qobject_cast<TfrxReportPage *>(target))
        m_tabs->setTabText(m_tabs->currentIndex(), page->name());
    return {};
}

// One setting as the inspector writes it: names of objects and datasets are resolved against
// the report at once. Gives the failure's message, empty when it was written.
QString DesignerWindow::writeSetting(QObject *target, const QString &path, const QString &text)
{
    // The lookup tries the report's objects first and then the datasets by alias, so an object
    // wins if both bear the name. The context lives for this one setting.
    LoadContext ctx(
        nullptr,
        [this](const QString &name) -> QObject * {
            if (TfrxComponent *c = m_report->findObject(name))
                return c;
            return m_report->findDataSetByAlias(name);
        },
        false);
    // A value that does not fit throws, as may a name that cannot be resolved. The exception is
    // turned into a message here, so that it does not leave change() halfway and the other
    // settings are still written.
    try {
        writePropertyText(target, path, text, ctx);
        ctx.resolve();
    } catch (const Exception &e) {
        return e.message();
    }
    return {};
}

// Writes several settings as one undo step. No values, as after a cancelled dialog, means no step
// at all. A failure does not undo the others, and the last message is shown and returned.
QString DesignerWindow::writeSettings(QObject *target, const QList<QPair<QString, QString>> &values,
                                      const QString &what)
{
    QString error;
    if (values.isEmpty())
        return error;
    change(what, [&] {
        for (const auto &[path, text] : values)
            if (const QString e = writeSetting(target, path, text); !e.isEmpty())
                error = e;
    });
    if (!error.isEmpty())
        statusBar()->showMessage(error, 5000);
    return error;
}

void DesignerWindow::editPage(TfrxReportPage *page)
{
    if (!page)
        return;
    // The dialog runs its own event loop, in which the page could be replaced, so the name is kept
    // and the page looked up again before anything is written.
    const QString name = page->name();
    const SettingChanges changes = editPageSettings(*page, this);
    if (auto *target = qobject_cast<TfrxReportPage *>(m_report->findObject(name)))
        writeSettings(target, changes, QStringLiteral("页面设置"));
}

// Lets the user edit an expression that is not yet part of the report, so there is no undo step
// here. True means the text was accepted and stored trimmed; on cancel the caller's text is
// untouched.
bool DesignerWindow::editCondition(QString &expression)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("expressionEditor"));
    dialog.setWindowTitle(QStringLiteral("表达式"));
    auto *layout = new QHBoxLayout(&dialog);
    auto *tree = new QTreeWidget(&dialog);
    tree->setHeaderHidden(true);
    tree->setToolTip(QStringLiteral("双击插入字段或变量"));
    // A tree item belongs to one tree, so the rows are cloned with their children and the
    // expressions they hold.
    for (int i = 0; i < m_data->topLevelItemCount(); ++i)
        tree->addTopLevelItem(m_data->topLevelItem(i)->clone());
    tree->expandAll();
    auto *right = new QVBoxLayout;
    auto *edit = new QPlainTextEdit(expression, &dialog);
    edit->setObjectName(QStringLiteral("expressionText"));
    // In an expression a field stands without the brackets a memo's text puts around it.
    connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, [edit](QTreeWidgetItem *item) {
        QString e = item->data(0, Qt::UserRole).toString();
        // Turns [frxDBDataset1."Expr1001"] into frxDBDataset1."Expr1001". Rows without an
        // expression insert nothing.
        if (e.startsWith(u'[') && e.endsWith(u']'))
            e = e.mid(1, e.size() - 2);
        edit->insertPlainText(e);
        edit->setFocus();
    });
    right->addWidget(edit, 1);
    auto *buttons = ui::okCancelButtons(dialog);
    right->addWidget(buttons);
    layout->addWidget(tree, 1);
    layout->addLayout(right, 2);
    dialog.resize(560, 320);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    expression = edit->toPlainText().trimmed();
    return true;
}

void DesignerWindow::editBand(TfrxBand *band)
{
    if (!band)
        return;
    // The choices are the rows of the data tree, so datasets bound on the command line can be
    // picked too. This counts on the datasets being the tree's first top row.
    QStringList datasets;
    if (QTreeWidgetItem *sets = m_data->topLevelItem(0))
        for (int i = 0; i < sets->childCount(); ++i)
            datasets << sets->child(i)->text(0);
    const QString name = band->name();
    // editCondition is handed in as a function, so that the band dialog can open the expression
    // editor with this window's fields.
    const SettingChanges changes = editBandSettings(
        *band, datasets, [this](QString &e) { return editCondition(e); }, this);
    if (auto *target = qobject_cast<TfrxBand *>(m_report->findObject(name)))
        writeSettings(target, changes, QStringLiteral("数据带设置"));
}

// Works out the zoom from the visible tab and sets it on every page view. For a whole page, scroll
// bars now shown will vanish, so their space is added. For the page's width a vertical bar is to
// be expected, so its thickness is taken off, lest the fitted page need a horizontal one.
void DesignerWindow::fitZoom(bool wholePage)
{
    auto *area = qobject_cast<QScrollArea *>(m_tabs->currentWidget());
    PageView *v = currentPageView();
    if (!area || !v)
        return;
    // The viewport without the scroll bars the fitted page will not need.
    QSize room = area->viewport()->size();
    if (area->verticalScrollBar()->isVisible() && wholePage)
        room.rwidth() += area->verticalScrollBar()->width();
    if (area->horizontalScrollBar()->isVisible())
        room.rheight() += area->horizontalScrollBar()->height();
    if (!wholePage)
        room.rwidth() -= area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const double zoom = v->fittingZoom(room, wholePage);
    for (PageView *page : pageViews())
        page->setZoom(zoom);
}

void DesignerWindow::setSetting(const QString &path, const QString &text)
{
    // Goes the inspector's own way, so a setting made here has the same targets, undo step and
    // treatment of names.
    m_inspector->applySetting(path, text);
}

// Makes a memo for a field dropped on a band and, where there is a heading band, the caption above
// it. Both and a dataset newly added to the report's list belong to one undo step.
void DesignerWindow::dropField(TfrxBand *band, const QPointF &at, const QString &expression, const QString &title)
{
    change(QStringLiteral("插入字段"), [&] {
        // A report reads fields only of the datasets it lists: a field of one it does not
        // list yet (bound on the command line) adds it to the list.
        static const QRegularExpression aliasOf(QStringLiteral("^\\[([^.\\[\\]\"]+)\\.\""));
        // Takes the alias from an expression such as [frxDBDataset1."Expr1001"]. Variables like
        // [Date] have no dot and quote, do not match and leave the list alone. Aliases are
        // compared without regard to case, so no second entry differs from the first in case only.
        if (const QRegularExpressionMatch m = aliasOf.match(expression); m.hasMatch()) {
            bool listed = false;
            for (QObject *o : m_report->datasets()->items())
                listed |=
                    static_cast<TfrxDataSetItem *>(o)->dataSetName().compare(m.captured(1), Qt::CaseInsensitive) == 0;
            if (!listed)
                static_cast<TfrxDataSetItem *>(m_report->datasets()->add())->setDataSetName(m.captured(1));
        }
        auto *memo = new TfrxMemoView(m_report);
        memo->setName(uniqueName(QStringLiteral("TfrxMemoView")));
        memo->setParentObject(band);
        memo->setText(expression);
        // The width follows the title at 9 points, as the data behind the expression is unknown
        // here. 24 is added as room at the sides, and the result is at least 60, so a short title
        // still leaves space for values.
        const QFontMetricsF fm(QFont(memo->font()->name(), 9));
        const double width = std::max(60.0, std::ceil(fm.horizontalAdvance(title.isEmpty() ? expression : title) + 24));
        memo->setLeft(at.x());
        memo->setTop(0);
        memo->setWidth(width);
        memo->setHeight(band->height() > 0 ? band->height() : 18.89765);
        QList<TfrxComponent *> made{memo};
        // Its column title goes into the header band above the data band, when there is one.
        if (!title.isEmpty() && band->parentObject()) {
            // The nearest header above: among those higher up than the band, the one with the
            // greatest top. With headers at 20 and 80 and the band at 130 it is the one at 80.
            // Headers below the band do not count.
            TfrxComponent *header = nullptr;
            for (TfrxComponent *b : band->parentObject()->objects())
                if (qobject_cast<TfrxHeader *>(b) && b->top() < band->top() && (!header || b->top() > header->top()))
                    header = b;
            if (header) {
                auto *caption = new TfrxMemoView(m_report);
                caption->setName(uniqueName(QStringLiteral("TfrxMemoView")));
                caption->setParentObject(header);
                caption->setText(title);
                // Left and width are those of the memo, so heading and values form one column.
                caption->setLeft(at.x());
                caption->setWidth(width);
                caption->setHeight(header->height());
                made << caption;
            }
        }
        if (PageView *v = currentPageView()) {
            v->refresh();
            v->setSelection(made);
        }
    });
}

// The fields of a bound dataset as its statement gives them; none when it failed.
static QStringList boundFields(TfrxDataSet *ds)
{
    // The fields are read from the open query. With another kind of dataset, or a query that did
    // not open, the list is empty and the tree shows the dataset without fields.
    auto *db = qobject_cast<TfrxDBDataset *>(ds);
    auto *query = db ? qobject_cast<TDataSet *>(db->dataSet()) : nullptr;
    QStringList fields;
    if (query && query->active())
        for (int i = 0; i < query->fieldCount(); ++i)
            fields << query->field(i)->fieldName();
    return fields;
}

// Replaces the datasets and values given on the command line and returns what failed to open. The
// old datasets go first, before new ones are made under the same root. The tree is filled in any
// case, so failed datasets are listed too, without fields. The values are merely kept until a
// preview.
QStringList DesignerWindow::setBindings(const QList<NamedText> &datasets, const QList<NamedText> &values)
{
    m_bound.reset();
    m_values = values;
    QStringList failures;
    if (!datasets.isEmpty()) {
        m_bound = std::make_unique<StatementDataSets>(
            m_root.get(), qobject_cast<TADOConnection *>(m_root->findComponent(QStringLiteral("ADOConnection1"))));
        for (const NamedText &d : datasets)
            m_bound->add(d.name, d.text);
        failures = m_bound->open();
    }
    fillDataTree();
    return failures;
}

// Fills the tree of things that can be dragged or inserted. Other methods rely on its shape: the
// datasets are the first top row, frxDBDataset1 is the first among them, and the expression is
// kept in the user role of each row, with a field's title in the role after it. Group rows have
// neither.
void DesignerWindow::fillDataTree()
{
    m_data->clear();
    auto *sets = new QTreeWidgetItem(m_data, {QStringLiteral("数据集")});
    auto addDataSet = [&](const QString &alias, const QStringList &fields) {
        auto *ds = new QTreeWidgetItem(sets, {alias});
        for (const QString &f : fields) {
            auto *item = new QTreeWidgetItem(ds, {f});
            item->setData(0, Qt::UserRole, QStringLiteral("[%1.\"%2\"]").arg(alias, f));
            item->setData(0, Qt::UserRole + 1, f);
            item->setToolTip(0, item->data(0, Qt::UserRole).toString());
        }
    };
    const QString totals = QStringLiteral("frxDBDataset1");
    // A dataset bound under this name takes the place of the program's own statement, and the
    // database is then not asked for the totals.
    if (TfrxDataSet *bound = m_bound ? m_bound->dataSet(totals) : nullptr) {
        addDataSet(totals, boundFields(bound));
    } else {
        // The fields as the statistics statement gives them over the folder's database.
        auto *query = qobject_cast<TADOQuery *>(m_root->findComponent(QStringLiteral("ADOQuery1")));
        QStringList fields;
        // A missing or unreadable database must not stop the window from opening. The reason goes
        // to the status bar, the dataset is listed without fields, and newReport falls back on the
        // known names.
        try {
            // Closed before its statement is replaced, since an earlier call may have left it
            // open.
            query->close();
            query->sql()->clear();
            query->sql()->add(data::statisticsStatement());
            query->open();
            for (int i = 0; i < query->fieldCount(); ++i)
                fields << query->field(i)->fieldName();
        } catch (const std::exception &e) {
            const auto *ex = dynamic_cast<const Exception *>(&e);
            statusBar()->showMessage(
                QStringLiteral("数据不可用: %1").arg(ex ? ex->message() : QString::fromLocal8Bit(e.what())));
        }
        addDataSet(totals, fields);
    }
    // The totals' row was added above, bound or not, and is passed over so that it does not come
    // twice.
    if (m_bound)
        for (const QString &name : m_bound->names())
            if (name.compare(totals, Qt::CaseInsensitive) != 0)
                addDataSet(name, boundFields(m_bound->dataSet(name)));
    auto *vars = new QTreeWidgetItem(m_data, {QStringLiteral("变量")});
    for (QObject *o : m_report->variables()->items()) {
        const QString name = o->property("Name").toString();
        auto *item = new QTreeWidgetItem(vars, {name});
        item->setData(0, Qt::UserRole, QStringLiteral("[%1]").arg(name));
    }
    auto *sys = new QTreeWidgetItem(m_data, {QStringLiteral("系统变量")});
    // These names need the brackets only: Page# becomes [Page#]. The # signs are part of the
    // names.
    for (const char *name : {"Date", "Time", "Page#", "TotalPages#", "Line#"}) {
        auto *item = new QTreeWidgetItem(sys, {QString::fromLatin1(name)});
        item->setData(0, Qt::UserRole, QStringLiteral("[%1]").arg(QLatin1String(name)));
    }
    m_data->expandAll();
}

// Returns the line and column of the first complaint about the script, with its text in message.
// {0, 0} stands both for no complaint and for one without a position, so the caller tells them
// apart by the message being empty.
QPair<int, int> DesignerWindow::compileScript(QString *message)
{
    // The report's compiler runs when the report is prepared; a copy with no data is enough
    // to hear what it says about the script.
    TfrxReport check;
    check.loadFromText(snapshot());
    // The editor's text goes over the one in the snapshot, so the check covers what is typed but
    // not yet taken over, and without making an undo step.
    check.scriptText()->setText(m_script->toPlainText());
    check.clearErrors();
    check.prepareReport(true);
    static const QRegularExpression at(QStringLiteral("(\\d+):(\\d+)"));
    // Preparing the whole report can also bring up errors of memos or data. Lines without the word
    // Script are passed over, as they say nothing about the script.
    for (const QString &line : check.errors()) {
        if (!line.contains(QStringLiteral("Script")))
            continue;
        if (message)
            *message = line;
        const auto m = at.match(line);
        if (m.hasMatch())
            return {m.captured(1).toInt(), m.captured(2).toInt()};
        return {0, 0};
    }
    if (message)
        message->clear();
    return {0, 0};
}

// Goes to the handler of an object's event and makes it first if need be. A handler already set is
// used by its name; otherwise the name is put together from the object and the event, so Memo1 and
// OnBeforePrint give Memo1OnBeforePrint.
void DesignerWindow::editEvent(QObject *object, const QString &event)
{
    auto *c = qobject_cast<TComponent *>(object);
    if (!c)
        return;
    QString handler = settingText(object, event);
    if (handler.isEmpty())
        handler = c->name() + event;
    QString text = m_script->toPlainText();
    // Pascal does not tell upper from lower case, hence the option. The opening bracket in the
    // pattern keeps a longer name with the same start from matching.
    const QRegularExpression find(QStringLiteral("procedure\\s+%1\\s*\\(").arg(QRegularExpression::escape(handler)),
                                  QRegularExpression::CaseInsensitiveOption);
    auto m = find.match(text);
    if (!m.hasMatch()) {
        // A new handler goes before the main block.
        const QString proc =
            QStringLiteral("procedure %1(Sender: TfrxComponent);\r\nbegin\r\n\r\nend;\r\n\r\n").arg(handler);
        // The last begin at the start of a line is taken for the main block, as those inside
        // procedures before it come earlier in the text. A match further on starts at the line
        // break, so 1 is added to insert before the word itself. A script without a main block
        // gets the procedure at its end.
        const qsizetype mainBegin = text.lastIndexOf(
            QRegularExpression(QStringLiteral("(^|\\n)begin"), QRegularExpression::CaseInsensitiveOption));
        text.insert(mainBegin < 0 ? text.size() : (mainBegin == 0 ? 0 : mainBegin + 1), proc);
        const QString newText = text;
        // The procedure and the event's setting are written in one step, so that undo does not
        // leave an event pointing to a missing handler. The new text comes from the editor and so
        // also carries script edits still pending.
        change(QStringLiteral("建立 %1").arg(handler), [&] {
            m_report->scriptText()->setText(newText);
            LoadContext ctx(nullptr, {}, false);
            writePropertyText(object, event, handler, ctx);
        });
        m_restoring = true;
        m_script->setPlainText(m_report->scriptText()->text());
        m_restoring = false;
        // Searched again in the editor's own text: it turns CR LF into single line breaks, so the
        // places found in the text built above would be off.
        m = find.match(m_script->toPlainText());
    }
    m_tabs->setCurrentWidget(m_script);
    const QString upto = m_script->toPlainText().left(m.capturedStart());
    m_script->goTo(int(upto.count(u'\n')) + 3, 3);
}

void DesignerWindow::editExpression()
{
    PageView *v = currentPageView();
    // Only the first selected object counts, and it has to be a memo; without a page or a
    // selection the pointer is null and nothing opens.
    if (auto *memo = v && !v->selection().isEmpty() ? qobject_cast<TfrxMemoView *>(v->selection().first()) : nullptr)
        editMemoText(memo);
}

namespace {
// Keys of a multi-line editor that belong to its dialog: Ctrl+Enter accepts, Ctrl+E checks.
class EditorKeys : public QObject {
public:
    // Installed on the text editor, the filter sees keys before the editor does. The two actions
    // are given as functions, so it knows nothing of the dialog it serves.
    EditorKeys(QObject *parent, std::function<void()> accept, std::function<void()> check)
        : QObject(parent), m_accept(std::move(accept)), m_check(std::move(check))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() & Qt::ControlModifier) {
                // Return is the main key and Enter the one on the number pad. Giving true ends the
                // handling here, so the editor adds no line break as the dialog closes.
                if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                    m_accept();
                    return true;
                }
                if (key->key() == Qt::Key_E) {
                    m_check();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_accept, m_check;
};
} // namespace

// Edits a memo's text in a dialog with the fields beside it. The memo itself is not touched while
// the dialog is open: checks run on a copy, and the text is written as an undo step after it was
// accepted.
void DesignerWindow::editMemoText(TfrxMemoView *memo)
{
    if (!memo)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("memoEditor"));
    dialog.setWindowTitle(QStringLiteral("文本 - %1").arg(memo->name()));
    auto *layout = new QVBoxLayout(&dialog);
    auto *split = new QHBoxLayout;
    auto *tree = new QTreeWidget(&dialog);
    tree->setObjectName(QStringLiteral("memoEditorData"));
    tree->setHeaderHidden(true);
    tree->setToolTip(QStringLiteral("双击把字段或变量插入文本"));
    for (int i = 0; i < m_data->topLevelItemCount(); ++i)
        tree->addTopLevelItem(m_data->topLevelItem(i)->clone());
    tree->expandAll();
    auto *edit = new QPlainTextEdit(memo->text(), &dialog);
    edit->setObjectName(QStringLiteral("memoEditorText"));
    auto *result = new QLabel(QStringLiteral("Enter 换行, Ctrl+Enter 确定, Ctrl+E 检查表达式, Esc 取消"), &dialog);
    result->setObjectName(QStringLiteral("memoEditorResult"));
    result->setWordWrap(true);
    connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, [edit](QTreeWidgetItem *item) {
        // Unlike in editCondition the brackets stay, since a memo's text is plain text with
        // expressions marked by them.
        edit->insertPlainText(item->data(0, Qt::UserRole).toString());
        edit->setFocus();
    });
    auto *buttons = ui::okCancelButtons(dialog);
    QPushButton *checkButton = buttons->addButton(QStringLiteral("检查(&E)"), QDialogButtonBox::ActionRole);
    // Takes the local widgets by reference. That holds because the dialog runs within this method,
    // and the connection and the event filter that keep the lambda end with the dialog.
    const auto check = [&] {
        // Compiled as the builder compiles a memo: in a copy of the report.
        TfrxReport copy;
        copy.loadFromText(snapshot());
        if (auto *m = qobject_cast<TfrxMemoView *>(copy.findObject(memo->name())))
            m->setText(edit->toPlainText());
        copy.clearErrors();
        copy.prepareReport(true);
        // Other objects of the copy may have errors too, so the lines that name this memo are
        // picked out; none of them counts as correct.
        QStringList mine;
        for (const QString &line : copy.errors())
            if (line.contains(memo->name()))
                mine << line;
        result->setText(mine.isEmpty() ? QStringLiteral("表达式正确") : mine.join(u'\n'));
        static const QRegularExpression at(QStringLiteral("(\\d+):(\\d+)"));
        if (!mine.isEmpty())
            if (const auto m = at.match(mine.first()); m.hasMatch()) {
                // Positions in the message count from 1, blocks and cursor steps from 0. A message
                // with 2:5 goes to the second line and four characters to the right.
                QTextCursor c(edit->document()->findBlockByNumber(m.captured(1).toInt() - 1));
                c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, m.captured(2).toInt() - 1);
                edit->setTextCursor(c);
            }
    };
    connect(checkButton, &QPushButton::clicked, &dialog, check);
    edit->installEventFilter(new EditorKeys(
        &dialog, [&dialog] { dialog.accept(); }, check));
    split->addWidget(tree, 1);
    split->addWidget(edit, 2);
    layout->addLayout(split, 1);
    layout->addWidget(result);
    layout->addWidget(buttons);
    dialog.resize(640, 400);
    edit->setFocus();
    const QString name = memo->name();
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The editor ran its own event loop: find the memo again by its name.
    auto *target = qobject_cast<TfrxMemoView *>(m_report->findObject(name));
    // Lines end as the report stores them, CR LF; an untouched text stays as it was.
    const auto lines = [](QString t) {
        // CR LF is reduced to LF first; replacing LF straight away would turn an existing CR LF
        // into CR CR LF. Both texts are brought to this form before they are compared, because the
        // editor gives LF only and would differ from the stored text each time.
        return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    };
    const QString text = lines(edit->toPlainText());
    if (target && text != lines(target->text()))
        change(QStringLiteral("编辑文本"), [&] { target->setText(text); });
}

// Prepares and shows the report as it stands in the window, pending script text included, and
// leaves the definition and the undo stack alone. The totals' query is opened before and closed
// after, while datasets bound on the command line are attached to the copy.
void DesignerWindow::preview()
{
    // The program's own steps: its statement over the folder's database, then the report.
    // With datasets bound the totals are taken only for a report that reads them from
    // frxDBDataset1, and not when that has rows of its own.
    auto *query = qobject_cast<TADOQuery *>(m_root->findComponent(QStringLiteral("ADOQuery1")));
    const QString alias = QStringLiteral("frxDBDataset1");
    // Without bound datasets the totals are always fetched. With some bound, they are fetched if
    // none of them is called frxDBDataset1 and the report reads from that name, so a report on
    // other data needs no totals.
    const bool totals = !m_bound || (!m_bound->dataSet(alias) && usesDataSetName(*m_report, alias));
    if (totals) {
        // A failure is shown but does not end the preview, so the layout can still be looked at
        // without the database. The query is closed first because filling the data tree leaves it
        // open.
        try {
            query->close();
            query->sql()->clear();
            query->sql()->add(data::statisticsStatement());
            query->open();
        } catch (const std::exception &e) {
            const auto *ex = dynamic_cast<const Exception *>(&e);
            showMessageBox(
                {QStringLiteral("预览"), ex ? ex->message() : QString::fromLocal8Bit(e.what()), QMessageBox::Warning});
        }
    }
    const QString text = snapshot();
    const QString script = m_script->toPlainText();
    // A second report over the same dataset, so the definition being edited stays as it is.
    auto *shown = new TfrxReport(m_root.get());
    if (m_bound)
        m_bound->bindTo(*shown);
    // The dataset's name is set before the text is loaded, so what the definition itself says can
    // still take its place.
    shown->setDataSetName(QStringLiteral("frxDBDataset1"));
    shown->loadFromText(text);
    shown->scriptText()->setText(script);
    // The values come after the load, as the variables and dialog controls they are meant for come
    // from the definition. A name that fits neither is reported and the preview goes on.
    for (const NamedText &v : std::as_const(m_values))
        if (!setValueByName(*shown, v.name, v.text))
            statusBar()->showMessage(QStringLiteral("%1 不是变量, 也不是对话框控件").arg(v.name));
    shown->prepareReport(true);
    shown->showPreparedReport();
    // Deleted by hand, though the root owns it, so that copies do not pile up with each preview.
    // It goes before the query is closed, because it reads its rows from there.
    delete shown;
    if (totals)
        query->close();
}

} // namespace mzsf::designer
