/*
 * Builds the preview window around a prepared report and carries out its commands: paging, zoom,
 * search, text edits, printing, export, files and page setup. The main view holds the current page
 * and zoom; updateNavigator and updateZoomBox copy them into the tool bar. Main view, thumbnails
 * and outline read the same report, so after its pages are swapped pagesReplaced must run to
 * reload them and forget old selections and search hits. Printing, export, the file dialogs and
 * page setup run inside runGuarded, which shows a failure instead of letting the exception leave a
 * Qt slot.
 */
#include "preview/TfrxPreviewForm.h"

#include "component/ErrorHook.h"
#include "core/Exceptions.h"
#include "preview/ExportDialogs.h"
#include "preview/Icons.h"
#include "preview/PreviewView.h"
#include "preview/Translations.h"
#include "ui/MessageBox.h"
#include "ui/DialogButtons.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mzsf::preview {

using namespace mzsf::reporting;

namespace {

const QString kFileFilter = QStringLiteral("报表文件 (*.fp3)");

// Width and height are in millimetres for upright paper; the page setup dialog swaps them for
// landscape.
struct PaperEntry {
    int code;
    const char *name;
    double width, height;
};
// Windows paper codes of the usual sizes.
constexpr PaperEntry kPapers[] = {
    {9, "A4", 210, 297},  {8, "A3", 297, 420},         {11, "A5", 148, 210},
    {13, "B5", 182, 257}, {1, "Letter", 215.9, 279.4}, {5, "Legal", 215.9, 355.6},
};
// Matches no entry of kPapers, so choosing it in the page setup dialog leaves the width and height
// as they are.
constexpr int kCustomPaper = 256;

// Accepts the dialog on Ctrl+Enter in a multi-line editor, where Enter alone is a new line.
class CtrlEnterAccepts : public QObject {
public:
    // The dialog is also the parent, so the filter is destroyed with it and m_dialog does not
    // outlive its target.
    explicit CtrlEnterAccepts(QDialog *dialog) : QObject(dialog), m_dialog(dialog) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & Qt::ControlModifier)) {
                m_dialog->accept();
                // Swallows the key, or the editor would add a line break as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *m_dialog;
};

// Rounds to whole percent: 0.333 shows as 33%.
QString zoomText(double zoom)
{
    return QString::number(qRound(zoom * 100)) + QLatin1Char('%');
}

} // namespace

// Keeps a pointer to the report and makes no copy, so the report must outlive the window. Edits
// and opened files change the caller's object.
TfrxPreviewForm::TfrxPreviewForm(PreparedReport *report, const PreviewSettings &settings, QWidget *parent)
    : QDialog(parent), m_report(report), m_settings(settings)
{
    setObjectName(QStringLiteral("frxPreviewForm"));
    setWindowTitle(settings.caption.isEmpty() ? QStringLiteral("预览") : settings.caption);
    // Replaces the default dialog flags, so that the window can be minimised and maximised like a
    // main window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    installChineseQtTranslation();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(settings.showCaptions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    layout->addWidget(m_toolBar);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_outline = new QTreeWidget(m_splitter);
    m_outline->setObjectName(QStringLiteral("outline"));
    m_outline->setHeaderHidden(true);
    m_thumbs = new PreviewView(m_splitter);
    m_thumbs->setObjectName(QStringLiteral("thumbnails"));
    // A starting value; with the fit switched on below, the zoom follows the panel's width when it
    // is resized.
    m_thumbs->setZoom(0.15);
    m_thumbs->setFitWidth(true);
    m_thumbs->setToolTip(QStringLiteral("单击缩略图转到该页"));
    m_view = new PreviewView(m_splitter);
    m_view->setObjectName(QStringLiteral("pages"));
    // What a screen reader says for each part, and the keys that work there.
    m_view->setAccessibleName(QStringLiteral("报表页面"));
    m_view->setAccessibleDescription(
        QStringLiteral("PgUp/PgDown 翻页, Home/End 到第一页/最后一页, Ctrl+加号/减号 缩放, F2 编辑文本"));
    m_outline->setAccessibleName(QStringLiteral("大纲"));
    m_outline->setAccessibleDescription(QStringLiteral("方向键选择条目, Enter 转到它所在的位置"));
    m_thumbs->setAccessibleName(QStringLiteral("缩略图"));
    m_thumbs->setAccessibleDescription(QStringLiteral("每页一幅缩略图; 单击缩略图转到该页"));
    m_splitter->addWidget(m_outline);
    m_splitter->addWidget(m_thumbs);
    m_splitter->addWidget(m_view);
    // Index 2 is the page view: it takes the extra width when the window grows, while the side
    // panels keep theirs.
    m_splitter->setStretchFactor(2, 1);
    layout->addWidget(m_splitter, 1);
    buildFindBar();
    layout->addWidget(m_findBar);

    // Needs m_view, because the zoom buttons connect straight to it, and must come before the
    // first call of action() and of the two update methods, which use the widgets made here.
    buildToolBar();

    // Both views show the same report, so a picture decoded for one can serve the other.
    m_thumbs->setPictureCache(m_view->pictureCache());
    m_view->setReport(m_report);
    m_thumbs->setReport(m_report);
    m_view->setZoom(settings.zoom > 0 ? settings.zoom : 1.0);
    buildOutline();
    m_outline->setVisible(settings.outlineVisible);
    m_outline->setMinimumWidth(40);
    m_thumbs->setVisible(false);
    m_thumbs->setMinimumWidth(60);
    m_splitter->setSizes({std::max(40, settings.outlineWidth), 140, 1000});
    // Keeps the button in step with the panel. If this changes its state, toggleOutline runs and
    // sets the visibility the panel already has.
    action(QStringLiteral("outlineAction"))->setChecked(settings.outlineVisible);

    connect(m_view, &PreviewView::currentPageChanged, this, [this](int page) {
        updateNavigator();
        // Hidden thumbnails are skipped here; toggleThumbnails brings the mark up to date when
        // they are shown.
        if (m_thumbs->isVisible())
            m_thumbs->setMarkedPage(page);
    });
    connect(m_view, &PreviewView::zoomChanged, this, [this] { updateZoomBox(); });
    connect(m_view, &PreviewView::pagePainted, this, [this] {
        // Later paints are ignored, so the signal is sent once in the window's life.
        if (!m_firstPaintSeen) {
            m_firstPaintSeen = true;
            emit firstPagePainted();
        }
    });
    // The clicked object is what editSelected works on. A click on bare paper gives object -1, and
    // editSelected then looks for a text itself.
    connect(m_view, &PreviewView::pageClicked, this, [this](int page, int object) {
        m_selPage = page;
        m_selObject = object;
        m_view->setHighlight(page, object);
    });
    connect(m_view, &PreviewView::pageDoubleClicked, this, [this](int page, int object) {
        m_selPage = page;
        m_selObject = object;
        // Double clicks on bare paper do not open the editor, though the edit button would pick
        // the page's first text.
        if (m_settings.allowEdit && object >= 0)
            editSelected();
    });
    connect(m_thumbs, &PreviewView::pageClicked, this, [this](int page, int) { m_view->setCurrentPage(page); });
    m_thumbs->setMarkedPage(m_view->currentPage());
    // Reads back the page and position that addOutlineItems stored in the entry.
    const auto goToEntry = [this](QTreeWidgetItem *item, int) {
        const int page = item->data(0, Qt::UserRole).toInt();
        const double y = item->data(0, Qt::UserRole + 1).toDouble();
        // To the band that made the entry, not just to its page.
        m_view->scrollToPagePoint(page, y);
        updateNavigator();
    };
    connect(m_outline, &QTreeWidget::itemClicked, this, goToEntry);
    // Enter on the entry, for the keyboard.
    connect(m_outline, &QTreeWidget::itemActivated, this, goToEntry);
    // The report and zoom were set before the signals were connected, so the boxes are filled by
    // hand once.
    updateNavigator();
    updateZoomBox();
    if (settings.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        resize(900, 700);
}

TfrxPreviewForm::~TfrxPreviewForm()
{
    // The children outlive this part of the window: while QWidget destroys them, the zoom
    // box loses focus and finishes its editing, the view resizes. Their handlers must not
    // run on a window that is half gone.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// The object name is the key by which action() finds the button again, so it must be unique on the
// bar and agree with the names used in the key table, updateNavigator and keyPressEvent.
QAction *TfrxPreviewForm::addAction(const QString &name, const QString &text, const QString &tip, PreviewIcon icon)
{
    QAction *a = m_toolBar->addAction(previewIcon(icon), text);
    a->setObjectName(name);
    a->setToolTip(tip);
    return a;
}

// Adds the buttons in the order they appear, then goes through a table that binds their keys and
// completes their tool tips. Each button gets its handler as it is added, so the table deals with
// names and keys alone.
void TfrxPreviewForm::buildToolBar()
{
    // print
    connect(
        addAction(QStringLiteral("printAction"), QStringLiteral("打印"), QStringLiteral("打印"), PreviewIcon::Print),
        &QAction::triggered, this, &TfrxPreviewForm::print);
    // open, save
    connect(addAction(QStringLiteral("openAction"), QStringLiteral("打开"), QStringLiteral("打开报表文件"),
                      PreviewIcon::Open),
            &QAction::triggered, this, &TfrxPreviewForm::openFileDialog);
    connect(addAction(QStringLiteral("saveAction"), QStringLiteral("保存"), QStringLiteral("保存报表文件"),
                      PreviewIcon::Save),
            &QAction::triggered, this, &TfrxPreviewForm::saveFileDialog);
    // export: one entry per filter the program has
    QAction *exportAction =
        addAction(QStringLiteral("exportAction"), QStringLiteral("导出"), QStringLiteral("导出"), PreviewIcon::Export);
    auto *exportMenu = new QMenu(this);
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    for (const exporting::ExportFilter *f : exporting::exportFilters()) {
        QAction *a = exportMenu->addAction(f->caption() + QStringLiteral("..."));
        a->setObjectName(QStringLiteral("export_") + f->name());
        // The handler keeps the filter's address, so the filters must live at least as long as the
        // window.
        connect(a, &QAction::triggered, this, [this, f] { exportDialog(*f); });
    }
    exportAction->setMenu(exportMenu);
    if (auto *b = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(exportAction))) {
        b->setPopupMode(QToolButton::InstantPopup);
        // A click opens the list itself; the key opens it under the button.
        connect(exportAction, &QAction::triggered, this, [b, exportMenu] {
            if (!exportMenu->isEmpty())
                exportMenu->popup(b->mapToGlobal(QPoint(0, b->height())));
        });
    }
    m_toolBar->addSeparator();

    // zoom
    connect(
        addAction(QStringLiteral("zoomInAction"), QStringLiteral("放大"), QStringLiteral("放大"), PreviewIcon::ZoomIn),
        &QAction::triggered, m_view, &PreviewView::zoomIn);
    connect(addAction(QStringLiteral("zoomOutAction"), QStringLiteral("缩小"), QStringLiteral("缩小"),
                      PreviewIcon::ZoomOut),
            &QAction::triggered, m_view, &PreviewView::zoomOut);
    connect(addAction(QStringLiteral("zoomWholePageAction"), QStringLiteral("整页"), QStringLiteral("整页"),
                      PreviewIcon::WholePage),
            &QAction::triggered, this, &TfrxPreviewForm::zoomWholePage);
    connect(addAction(QStringLiteral("zoomPageWidthAction"), QStringLiteral("页宽"), QStringLiteral("页宽"),
                      PreviewIcon::PageWidth),
            &QAction::triggered, this, &TfrxPreviewForm::zoomPageWidth);
    connect(addAction(QStringLiteral("zoom100Action"), QStringLiteral("100%"), QStringLiteral("实际大小"),
                      PreviewIcon::Zoom100),
            &QAction::triggered, this, &TfrxPreviewForm::zoom100);
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_zoomBox->setToolTip(QStringLiteral("缩放"));
    m_zoomBox->setEditable(true);
    for (int z : {25, 50, 75, 100, 150, 200, 300, 400})
        m_zoomBox->addItem(QString::number(z) + QLatin1Char('%'), z / 100.0);
    // Percentages carry their zoom as a fraction, 150% as 1.5. The two fits depend on the page and
    // the view's size, so they carry the markers -1 and -2 and are worked out when chosen.
    m_zoomBox->addItem(QStringLiteral("页宽"), -1.0);
    m_zoomBox->addItem(QStringLiteral("整页"), -2.0);
    // Sent for a choice by the user, not when updateZoomBox changes the text, so the two do not
    // call each other in a loop.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        const double v = m_zoomBox->itemData(index).toDouble();
        if (v == -1.0)
            zoomPageWidth();
        else if (v == -2.0)
            zoomWholePage();
        else if (v > 0)
            m_view->setZoom(v);
    });
    // Takes a typed zoom with or without the percent sign: 125 and 125% both give 1.25. Zero,
    // negative numbers and other text leave the zoom alone.
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QString t = m_zoomBox->currentText().trimmed();
        t.remove(QLatin1Char('%'));
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (ok && v > 0)
            m_view->setZoom(v / 100.0);
        // Runs for rejected text too, replacing it with the zoom in force.
        updateZoomBox();
    });
    m_toolBar->addWidget(m_zoomBox);
    m_toolBar->addSeparator();

    // find
    connect(addAction(QStringLiteral("findAction"), QStringLiteral("查找"), QStringLiteral("查找"), PreviewIcon::Find),
            &QAction::triggered, this, &TfrxPreviewForm::findDialog);
    QAction *findNextAction = addAction(QStringLiteral("findNextAction"), QStringLiteral("查找下一个"),
                                        QStringLiteral("查找下一个"), PreviewIcon::FindNext);
    connect(findNextAction, &QAction::triggered, this, [this] {
        // Nothing has been searched for yet, so there is no next match; the bar opens to ask for
        // the text.
        if (m_findText.isEmpty()) {
            findDialog();
            return;
        }
        // Must be read before findNext, which clears m_lastHit when it finds nothing.
        const bool hadHit = m_lastHit.page >= 0;
        m_findBar->show();
        showFindResult(findNext(), hadHit);
    });
    // outline
    QAction *outline = addAction(QStringLiteral("outlineAction"), QStringLiteral("大纲"), QStringLiteral("显示大纲"),
                                 PreviewIcon::Outline);
    outline->setCheckable(true);
    connect(outline, &QAction::toggled, this, &TfrxPreviewForm::toggleOutline);
    // page setup
    connect(addAction(QStringLiteral("pageSetupAction"), QStringLiteral("页面设置"), QStringLiteral("页面设置"),
                      PreviewIcon::PageSetup),
            &QAction::triggered, this, &TfrxPreviewForm::pageSetupDialog);
    // tools
    QAction *full = addAction(QStringLiteral("fullScreenAction"), QStringLiteral("全屏"), QStringLiteral("全屏显示"),
                              PreviewIcon::FullScreen);
    full->setCheckable(true);
    connect(full, &QAction::toggled, this, &TfrxPreviewForm::toggleFullScreen);
    QAction *thumbs = addAction(QStringLiteral("thumbnailsAction"), QStringLiteral("缩略图"),
                                QStringLiteral("显示缩略图"), PreviewIcon::Thumbnails);
    thumbs->setCheckable(true);
    connect(thumbs, &QAction::toggled, this, &TfrxPreviewForm::toggleThumbnails);
    // edit
    QAction *edit =
        addAction(QStringLiteral("editAction"), QStringLiteral("编辑"), QStringLiteral("编辑文本"), PreviewIcon::Edit);
    // Disabling the action also stops its F2 key. editSelected and editText check the same
    // setting, since they can be reached in other ways.
    edit->setEnabled(m_settings.allowEdit);
    connect(edit, &QAction::triggered, this, &TfrxPreviewForm::editSelected);
    m_toolBar->addSeparator();

    // navigator
    connect(addAction(QStringLiteral("firstPageAction"), QStringLiteral("第一页"), QStringLiteral("第一页"),
                      PreviewIcon::FirstPage),
            &QAction::triggered, this, &TfrxPreviewForm::firstPage);
    connect(addAction(QStringLiteral("priorPageAction"), QStringLiteral("上一页"), QStringLiteral("上一页"),
                      PreviewIcon::PriorPage),
            &QAction::triggered, this, &TfrxPreviewForm::priorPage);
    m_pageEdit = new QLineEdit(this);
    m_pageEdit->setObjectName(QStringLiteral("pageEdit"));
    m_pageEdit->setToolTip(QStringLiteral("页码"));
    m_pageEdit->setMaximumWidth(60);
    // Keeps out anything but a whole number. The limit is not tied to the page count, which
    // changes when a file is opened or the report is built again.
    m_pageEdit->setValidator(new QIntValidator(0, 1 << 30, m_pageEdit));
    // The box counts from 1 and the view from 0, so typing 3 asks for index 2. Afterwards the box
    // is rewritten with the page the view is really on.
    connect(m_pageEdit, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const int n = m_pageEdit->text().toInt(&ok);
        if (ok)
            setCurrentPage(n - 1);
        updateNavigator();
    });
    m_toolBar->addWidget(m_pageEdit);
    m_pageCountLabel = new QLabel(this);
    m_pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
    m_toolBar->addWidget(m_pageCountLabel);
    connect(addAction(QStringLiteral("nextPageAction"), QStringLiteral("下一页"), QStringLiteral("下一页"),
                      PreviewIcon::NextPage),
            &QAction::triggered, this, &TfrxPreviewForm::nextPage);
    connect(addAction(QStringLiteral("lastPageAction"), QStringLiteral("最后一页"), QStringLiteral("最后一页"),
                      PreviewIcon::LastPage),
            &QAction::triggered, this, &TfrxPreviewForm::lastPage);
    m_toolBar->addSeparator();
    // Rejecting ends the modal loop, as Esc does.
    connect(
        addAction(QStringLiteral("closeAction"), QStringLiteral("关闭"), QStringLiteral("关闭"), PreviewIcon::Close),
        &QAction::triggered, this, &QDialog::reject);

    // Keys: the tool tip names each button's key, so the clerk can learn them from the bar.
    // Keys the window handles itself (paging, Esc) are only named, not bound, so that they
    // keep working in the page and zoom boxes.
    struct Keys {
        // Object name as given to addAction.
        const char *action;
        // Shortcuts set on the action; empty for keys the window handles itself.
        QList<QKeySequence> bound;
        // Key name for the tool tip of an unbound key. When null, the first entry of bound is
        // shown, so a row needs one or the other.
        const char *shown;
    };
    // Zooming in has two keys because on many keyboards plus is Shift with the equals key, and
    // Ctrl+= spares the Shift.
    const Keys keys[] = {
        {"printAction", {QKeySequence::Print}, nullptr},
        {"openAction", {QKeySequence::Open}, nullptr},
        {"saveAction", {QKeySequence::Save}, nullptr},
        {"zoomInAction", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, nullptr},
        {"zoomOutAction", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, nullptr},
        {"zoom100Action", {QKeySequence(Qt::CTRL | Qt::Key_0)}, nullptr},
        {"findAction", {QKeySequence::Find}, nullptr},
        {"findNextAction", {QKeySequence(Qt::Key_F3)}, nullptr},
        {"fullScreenAction", {QKeySequence(Qt::Key_F11)}, nullptr},
        {"exportAction", {QKeySequence(Qt::CTRL | Qt::Key_E)}, nullptr},
        {"outlineAction", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, nullptr},
        {"thumbnailsAction", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}, nullptr},
        {"pageSetupAction", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, nullptr},
        {"editAction", {QKeySequence(Qt::Key_F2)}, nullptr},
        {"firstPageAction", {}, "Home"},
        {"priorPageAction", {}, "PgUp"},
        {"nextPageAction", {}, "PgDown"},
        {"lastPageAction", {}, "End"},
        {"closeAction", {}, "Esc"},
    };
    for (const Keys &k : keys) {
        // The result is used without a check, so each name in the table must belong to a button
        // added above.
        QAction *a = action(QLatin1String(k.action));
        if (!k.bound.isEmpty())
            a->setShortcuts(k.bound);
        const QString shown =
            k.shown ? QString::fromLatin1(k.shown) : k.bound.first().toString(QKeySequence::NativeText);
        // The key is appended to the tip: 第一页 becomes 第一页 (Home).
        a->setToolTip(QStringLiteral("%1 (%2)").arg(a->toolTip(), shown));
    }
}

// Works because the tool bar is the parent of the actions it creates. Returns null for an unknown
// name.
QAction *TfrxPreviewForm::action(const QString &objectName) const
{
    return m_toolBar->findChild<QAction *>(objectName);
}

// The handler must rebuild the same report object that the window shows, as m_report is not
// changed afterwards. With no handler, page setup answers with a message.
void TfrxPreviewForm::setPageSetupHandler(PageSetupHandler handler)
{
    m_pageSetup = std::move(handler);
}

// Gives -1 when there are no pages, so callers that need a valid index raise it to 0 first.
int TfrxPreviewForm::currentPage() const
{
    return m_view->currentPage();
}

void TfrxPreviewForm::setCurrentPage(int page)
{
    m_view->setCurrentPage(page);
    // Refreshed here as well as on the view's signal, so that a typed number is replaced even if
    // the page did not change.
    updateNavigator();
}

int TfrxPreviewForm::pageCount() const
{
    return m_view->pageCount();
}

double TfrxPreviewForm::zoom() const
{
    return m_view->zoom();
}

void TfrxPreviewForm::setZoom(double zoom)
{
    m_view->setZoom(zoom);
}

qint64 TfrxPreviewForm::pagesPainted() const
{
    return m_view->pagesPainted();
}

bool TfrxPreviewForm::outlineShown() const
{
    // Asks whether the panel would be seen once the window is; isVisible() would be false for as
    // long as the window itself is not shown.
    return m_outline->isVisibleTo(this);
}

bool TfrxPreviewForm::thumbnailsShown() const
{
    return m_thumbs->isVisibleTo(this);
}

void TfrxPreviewForm::firstPage()
{
    setCurrentPage(0);
}
// Steps without a bounds check, as does nextPage; updateNavigator disables the buttons at either
// end.
void TfrxPreviewForm::priorPage()
{
    setCurrentPage(currentPage() - 1);
}
void TfrxPreviewForm::nextPage()
{
    setCurrentPage(currentPage() + 1);
}
void TfrxPreviewForm::lastPage()
{
    setCurrentPage(pageCount() - 1);
}
// The fit is worked out once, for the current page and the view's present size, and then set like
// any other zoom.
void TfrxPreviewForm::zoomWholePage()
{
    m_view->setZoom(m_view->wholePageZoom());
}
void TfrxPreviewForm::zoomPageWidth()
{
    m_view->setZoom(m_view->pageWidthZoom());
}
void TfrxPreviewForm::zoom100()
{
    m_view->setZoom(1.0);
}

// On the last of five pages the index is 4: the box shows 5, the label 5 pages, and next and last
// are disabled because 4 is not below 4. With no pages the box is empty and all four buttons are
// off.
void TfrxPreviewForm::updateNavigator()
{
    const int n = pageCount();
    const int c = currentPage();
    m_pageEdit->setText(n > 0 ? QString::number(c + 1) : QString());
    m_pageCountLabel->setText(QStringLiteral(" / %1 ").arg(n));
    for (const char *name : {"firstPageAction", "priorPageAction"})
        action(QLatin1String(name))->setEnabled(n > 0 && c > 0);
    for (const char *name : {"nextPageAction", "lastPageAction"})
        action(QLatin1String(name))->setEnabled(n > 0 && c < n - 1);
}

void TfrxPreviewForm::updateZoomBox()
{
    // Changes just the text. It does not count as a choice or as finished editing, so the zoom is
    // not set again from the rounded number.
    m_zoomBox->setEditText(zoomText(m_view->zoom()));
}

void TfrxPreviewForm::buildOutline()
{
    m_outline->clear();
    if (!m_report)
        return;
    // The root is a mere container, so its children become the top entries.
    for (const POutlineItem &child : m_report->outline().children)
        addOutlineItems(nullptr, child);
    // Opens the top entries to show their children; anything deeper stays folded.
    m_outline->expandToDepth(0);
}

// Adds the entry and then, by recursion, those below it, in the report's order.
void TfrxPreviewForm::addOutlineItems(QTreeWidgetItem *parent, const POutlineItem &item)
{
    // Creating the item with its parent appends it there and hands over ownership, so it is not
    // deleted here.
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_outline);
    node->setText(0, item.title);
    // goToEntry in the constructor reads these two roles; a change here must be made there too.
    node->setData(0, Qt::UserRole, item.page);
    node->setData(0, Qt::UserRole + 1, item.y);
    for (const POutlineItem &child : item.children)
        addOutlineItems(node, child);
}

void TfrxPreviewForm::toggleOutline(bool show)
{
    m_outline->setVisible(show);
}

void TfrxPreviewForm::toggleThumbnails(bool show)
{
    // Hidden thumbnails do not follow the pages (paging stays as quick as without them).
    m_thumbs->setMarkedPage(m_view->currentPage());
    // Shown after the mark is set, so the first thumbnails drawn already frame the right page.
    m_thumbs->setVisible(show);
}

void TfrxPreviewForm::toggleFullScreen(bool on)
{
    // Works on single bits of the window state, so the maximised bit survives going to full
    // screen. On the way back it is added again if the settings asked for a maximised window.
    if (on)
        setWindowState(windowState() | Qt::WindowFullScreen);
    else
        setWindowState((windowState() & ~Qt::WindowFullScreen) |
                       (m_settings.maximized ? Qt::WindowMaximized : Qt::WindowNoState));
}

// Must run after the content of the report has been replaced. The pointer stays the same, so
// nothing else tells the views, the outline or the page box.
void TfrxPreviewForm::pagesReplaced()
{
    // Hit and selection are indices into the old pages and could point past the end of the new
    // ones.
    m_lastHit = {};
    m_selPage = m_selObject = -1;
    m_view->setReport(m_report);
    m_thumbs->setReport(m_report);
    buildOutline();
    updateNavigator();
}

void TfrxPreviewForm::runGuarded(const std::function<void()> &f)
{
    // Failures go to the application's error display, or without one to a box of the preview's.
    guarded(f, [](std::exception_ptr failure) {
        // Throwing the stored failure again is how its type is recovered. The program's own
        // exception carries a QString; the text of a standard one is bytes and is decoded from the
        // local encoding.
        try {
            std::rethrow_exception(failure);
        } catch (const Exception &e) {
            showMessageBox(
                {QStringLiteral("错误"), e.message(), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok});
        } catch (const std::exception &e) {
            showMessageBox({QStringLiteral("错误"), QString::fromLocal8Bit(e.what()), QMessageBox::Critical,
                            QMessageBox::Ok, QMessageBox::Ok});
        }
    });
}

void TfrxPreviewForm::print()
{
    runGuarded([this] {
        if (!m_report)
            return;
        // With no pages the current page is -1 and is passed on as 0. The window title becomes the
        // name of the print job.
        printReport(*m_report, m_settings.print, std::max(0, currentPage()), this, windowTitle());
    });
}

void TfrxPreviewForm::saveToFile(QString fileName)
{
    // The ending is compared without regard to case: report becomes report.fp3, while REPORT.FP3
    // is kept.
    if (!fileName.endsWith(QLatin1String(".fp3"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".fp3");
    m_report->saveToFile(fileName);
}

void TfrxPreviewForm::openFile(const QString &fileName)
{
    // Loaded into a separate object first: if reading fails, the exception leaves before the
    // assignment and the report on screen stays whole.
    PreparedReport loaded;
    loaded.loadFromFile(fileName);
    *m_report = std::move(loaded);
    pagesReplaced();
}

void TfrxPreviewForm::openFileDialog()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("打开"), QString(), kFileFilter);
    // An empty name means the file dialog was cancelled.
    if (!name.isEmpty())
        runGuarded([&] { openFile(name); });
}

void TfrxPreviewForm::exportDialog(const exporting::ExportFilter &filter)
{
    runGuarded([&] {
        if (!m_report)
            return;
        ExportChoice choice;
        // A report without a name of its own is offered under the window title.
        const QString name = m_settings.reportName.isEmpty() ? windowTitle() : m_settings.reportName;
        // The export runs once the dialogs have been confirmed; choice then holds what was
        // selected in them.
        if (runExportDialogs(filter, pageCount(), std::max(0, currentPage()), name, this, choice))
            exportWithProgress(filter, *m_report, choice, m_settings.reportName, this);
    });
}

void TfrxPreviewForm::saveFileDialog()
{
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("保存"), QString(), kFileFilter);
    if (!name.isEmpty())
        runGuarded([&] { saveToFile(name); });
}

bool TfrxPreviewForm::find(const QString &text, bool caseSensitive)
{
    m_findText = text;
    m_findCase = caseSensitive;
    // Forgetting the last hit makes the search start at the beginning instead of after it.
    m_lastHit = {};
    return findNext();
}

// Looks for the next match after m_lastHit and moves the view to it. Returns false when there is
// no text to look for, no report, or no further match.
bool TfrxPreviewForm::findNext()
{
    if (!m_report || m_findText.isEmpty())
        return false;
    const PFindHit hit = m_report->find(m_findText, m_findCase, m_lastHit);
    if (hit.page < 0) {
        // With the last hit cleared, the next call starts again from the beginning, which is how a
        // search wraps round.
        m_lastHit = {};
        m_view->setHighlight(-1, -1);
        return false;
    }
    m_lastHit = hit;
    // The match becomes the selection as well, so the edit command works on what was just found.
    m_selPage = hit.page;
    m_selObject = hit.object;
    const PObject &o = m_report->page(hit.page).objects[hit.object];
    m_view->setHighlight(hit.page, hit.object);
    // Brings the top edge of the object into view, scrolling if it is not there yet.
    m_view->showPagePoint(hit.page, o.top);
    updateNavigator();
    return true;
}

void TfrxPreviewForm::buildFindBar()
{
    // A bar under the pages rather than a dialog: the pages stay in view and uncovered, and
    // Enter goes on to the next match without reopening anything.
    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    m_findBar->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(m_findBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *rule = new QFrame(m_findBar);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    m_findBar->setAccessibleName(QStringLiteral("查找栏"));
    m_findBar->setAccessibleDescription(QStringLiteral("Enter 或 F3 查找下一个, Esc 关闭查找栏"));
    auto *label = new QLabel(QStringLiteral("查找内容:"), m_findBar);
    row->addWidget(label);
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setAccessibleName(QStringLiteral("查找内容"));
    label->setBuddy(m_findEdit);
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->setMinimumWidth(220);
    row->addWidget(m_findEdit);
    auto *next = new QToolButton(m_findBar);
    next->setObjectName(QStringLiteral("findNextButton"));
    next->setIcon(previewIcon(PreviewIcon::FindNext));
    next->setText(QStringLiteral("查找下一个"));
    next->setToolTip(QStringLiteral("查找下一个 (Enter, F3)"));
    next->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(next);
    m_findCaseBox = new QCheckBox(QStringLiteral("区分大小写"), m_findBar);
    m_findCaseBox->setObjectName(QStringLiteral("findCase"));
    row->addWidget(m_findCaseBox);
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("findStatus"));
    // The status text takes the spare width, which keeps the close button at the right edge.
    row->addWidget(m_findStatus, 1);
    auto *close = new QToolButton(m_findBar);
    close->setObjectName(QStringLiteral("findClose"));
    close->setIcon(previewIcon(PreviewIcon::Close));
    close->setToolTip(QStringLiteral("关闭查找 (Esc)"));
    close->setAccessibleName(QStringLiteral("关闭查找"));
    close->setAutoRaise(true);
    row->addWidget(close);
    // Stays hidden until findDialog or the find next action shows it.
    m_findBar->hide();

    connect(m_findEdit, &QLineEdit::returnPressed, this, &TfrxPreviewForm::findFromBar);
    connect(next, &QToolButton::clicked, this, &TfrxPreviewForm::findFromBar);
    // The old result no longer fits once the text is changed by typing. Text put in by findDialog
    // does not send this signal.
    connect(m_findEdit, &QLineEdit::textEdited, m_findStatus, &QLabel::clear);
    connect(close, &QToolButton::clicked, this, &TfrxPreviewForm::closeFindBar);
}

void TfrxPreviewForm::findFromBar()
{
    const QString text = m_findEdit->text();
    if (text.isEmpty())
        return;
    // Same text and same case setting mean going on from the last hit; a change in either starts a
    // new search.
    const bool same = text == m_findText && m_findCaseBox->isChecked() == m_findCase;
    // A new search has no earlier hit, so failing at once reads as not found rather than as the
    // end reached. Taken before the search, which overwrites m_lastHit.
    const bool hadHit = same && m_lastHit.page >= 0;
    showFindResult(same ? findNext() : find(text, m_findCaseBox->isChecked()), hadHit);
}

// hadHit tells two failures apart: true when matches had been found and the end is now reached,
// false when the text was not found at all.
void TfrxPreviewForm::showFindResult(bool found, bool hadHit)
{
    if (found) {
        // The hit counts pages from 0, the message from 1.
        m_findStatus->setText(QStringLiteral("第 %1 页").arg(m_lastHit.page + 1));
        m_findStatus->setStyleSheet(QString());
        return;
    }
    // Past the last match the next search starts again from the first page.
    m_findStatus->setText(hadHit ? QStringLiteral("已查到最后一页，再按 Enter 从头查找")
                                 : QStringLiteral("找不到 \"%1\"").arg(m_findText));
    m_findStatus->setStyleSheet(QStringLiteral("color: #c62828;"));
}

// The search text and last hit are kept, so find next goes on from the same place. Focus moves to
// the pages, or the paging keys would have no view to work on at once.
void TfrxPreviewForm::closeFindBar()
{
    m_findBar->hide();
    m_view->setFocus();
}

bool TfrxPreviewForm::findBarShown() const
{
    return m_findBar->isVisibleTo(this);
}

void TfrxPreviewForm::findDialog()
{
    m_findBar->show();
    // Offers the last search again, but does not replace text already in the box.
    if (m_findEdit->text().isEmpty())
        m_findEdit->setText(m_findText);
    m_findEdit->setFocus();
    // With everything selected, typing replaces the old text.
    m_findEdit->selectAll();
}

// Returns false and changes nothing when editing is not allowed, an index is out of range or the
// object is not a text.
bool TfrxPreviewForm::editText(int page, int object, const QString &text)
{
    if (!m_settings.allowEdit || !m_report || page < 0 || page >= m_report->count())
        return false;
    PPage &p = m_report->page(page);
    if (object < 0 || object >= p.objects.size() || p.objects[object].kind != PKind::Text)
        return false;
    // Written into the report itself, so printing, saving and exporting use the new text too.
    p.objects[object].text = text;
    // Each view keeps its own page images, so both have to drop theirs or one would go on showing
    // the old text.
    m_view->pageChanged(page);
    m_thumbs->pageChanged(page);
    return true;
}

void TfrxPreviewForm::editSelected()
{
    if (!m_settings.allowEdit || !m_report)
        return;
    // Copies, since the search for a first text below may fail, and the stored selection should
    // then stay as it was.
    int page = m_selPage, object = m_selObject;
    if (object < 0 && m_report->count() > 0) {
        // Nothing clicked (the key was used): the first text of the current page, marked so
        // that the clerk sees which text is being edited.
        page = std::max(0, currentPage());
        const auto &objects = m_report->page(page).objects;
        // The loop ends at the first text, as object is then no longer negative.
        for (qsizetype i = 0; i < objects.size() && object < 0; ++i)
            if (objects[i].kind == PKind::Text)
                object = int(i);
        if (object >= 0) {
            m_selPage = page;
            m_selObject = object;
            m_view->setHighlight(page, object);
        }
    }
    // A click may have chosen a picture or another object without text, so the kind is checked
    // here. The page index is tested before it is used to reach the page's objects.
    if (page < 0 || object < 0 || page >= m_report->count() || object >= m_report->page(page).objects.size() ||
        m_report->page(page).objects[object].kind != PKind::Text) {
        showMessageBox({QStringLiteral("编辑"), QStringLiteral("请先单击页面上要编辑的文本"), QMessageBox::Information,
                        QMessageBox::Ok, QMessageBox::Ok});
        return;
    }
    // Lines are kept as the report stores them: CR LF.
    QString current = m_report->page(page).objects[object].text;
    // The editor works with plain LF. The pair is restored after the dialog, so A, CR LF, B comes
    // back in the same form.
    current.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("editTextDialog"));
    dialog.setWindowTitle(QStringLiteral("编辑"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(QStringLiteral("文本 (Enter 换行, Ctrl+Enter 确定, Esc 取消):"), &dialog);
    auto *edit = new QPlainTextEdit(current, &dialog);
    label->setBuddy(edit);
    auto *buttons = ui::okCancelButtons(dialog);
    // Enter is a line break in the text; Ctrl+Enter (either Enter key) accepts.
    edit->installEventFilter(new CtrlEnterAccepts(&dialog));
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.resize(420, 240);
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted) {
        // Nothing is being edited any more: the marker goes with the dialog.
        m_selPage = m_selObject = -1;
        m_view->setHighlight(-1, -1);
        return;
    }
    QString text = edit->toPlainText();
    // The editor returns LF alone, so each one becomes the CR LF the report expects.
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    // Goes through editText, so its checks apply and both views redraw the page.
    editText(page, object, text);
}

// Gives the paper and margins of the current page, or default values when there are no pages.
PageSetupValues TfrxPreviewForm::currentPageSetup() const
{
    if (!m_report || m_report->isEmpty())
        return {};
    return m_report->page(std::max(0, currentPage()));
}

void TfrxPreviewForm::applyPageSetup(const PageSetupValues &values)
{
    if (!m_pageSetup)
        return;
    // Remembered before the rebuild, which may yield fewer pages: from index 9 in a report that
    // now has 4 pages the view goes to index 3.
    const int page = currentPage();
    m_pageSetup(values);
    // Comes before the page is set again, because the views must know the new pages first.
    pagesReplaced();
    setCurrentPage(std::min(page, pageCount() - 1));
}

void TfrxPreviewForm::pageSetupDialog()
{
    // Without a handler the pages cannot be built again, so the dialog is not offered at all.
    if (!m_pageSetup) {
        showMessageBox({QStringLiteral("页面设置"), QStringLiteral("打开的报表文件不能重新生成"),
                        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok});
        return;
    }
    const PageSetupValues cur = currentPageSetup();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("pageSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    auto *form = new QFormLayout(&dialog);
    auto *paper = new QComboBox(&dialog);
    for (const PaperEntry &e : kPapers)
        paper->addItem(QString::fromLatin1(e.name), e.code);
    paper->addItem(QStringLiteral("自定义"), kCustomPaper);
    // Margins and paper sides use the same kind of box, with different upper limits.
    auto spin = [&](double v, double max) {
        auto *s = new QDoubleSpinBox(&dialog);
        s->setRange(0, max);
        s->setDecimals(1);
        s->setSuffix(QStringLiteral(" mm"));
        s->setValue(v);
        return s;
    };
    // Width and height as the paper lies for the orientation chosen: turning it swaps them.
    auto *width = spin(cur.paperWidth, 2000), *height = spin(cur.paperHeight, 2000);
    width->setObjectName(QStringLiteral("paperWidth"));
    height->setObjectName(QStringLiteral("paperHeight"));
    int idx = paper->findData(cur.paperSize);
    // An unknown paper code selects the last entry, custom. This happens before the signal is
    // connected, so the page's own width and height are not overwritten by the table's.
    paper->setCurrentIndex(idx >= 0 ? idx : paper->count() - 1);
    // Declared ahead of its creation because the handler below refers to it; while it is null the
    // paper counts as upright.
    QRadioButton *landscape = nullptr;
    connect(paper, &QComboBox::currentIndexChanged, &dialog, [&](int i) {
        for (const PaperEntry &e : kPapers)
            if (e.code == paper->itemData(i).toInt()) {
                // Choosing A4 gives 210 by 297 upright and 297 by 210 in landscape.
                const bool turned = landscape && landscape->isChecked();
                width->setValue(turned ? e.height : e.width);
                height->setValue(turned ? e.width : e.height);
            }
    });
    form->addRow(QStringLiteral("纸张大小:"), paper);
    form->addRow(QStringLiteral("宽度:"), width);
    form->addRow(QStringLiteral("高度:"), height);
    auto *portrait = new QRadioButton(QStringLiteral("纵向"), &dialog);
    landscape = new QRadioButton(QStringLiteral("横向"), &dialog);
    portrait->setObjectName(QStringLiteral("portrait"));
    landscape->setObjectName(QStringLiteral("landscape"));
    (cur.landscape ? landscape : portrait)->setChecked(true);
    // Connected after the first button was checked, so opening the dialog does not swap the page's
    // own sides.
    connect(landscape, &QRadioButton::toggled, &dialog, [&](bool turned) {
        // The long side runs across in landscape, down in portrait.
        const double a = width->value(), b = height->value();
        // Swaps only when the sides lie the wrong way: 210 by 297 turned becomes 297 by 210, while
        // a square or an already wide sheet is left as it is. Both values are read before either
        // is set.
        if ((turned && a < b) || (!turned && a > b)) {
            width->setValue(b);
            height->setValue(a);
        }
    });
    auto *orient = new QHBoxLayout;
    orient->addWidget(portrait);
    orient->addWidget(landscape);
    form->addRow(QStringLiteral("方向:"), orient);
    auto *left = spin(cur.leftMargin, 500), *top = spin(cur.topMargin, 500), *right = spin(cur.rightMargin, 500),
         *bottom = spin(cur.bottomMargin, 500);
    form->addRow(QStringLiteral("左边距:"), left);
    form->addRow(QStringLiteral("上边距:"), top);
    form->addRow(QStringLiteral("右边距:"), right);
    form->addRow(QStringLiteral("下边距:"), bottom);
    auto *buttons = ui::okCancelButtons(dialog);
    form->addRow(buttons);
    // Up to this point nothing outside the dialog has changed, so cancelling needs no undoing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    PageSetupValues v;
    v.paperSize = paper->currentData().toInt();
    v.landscape = landscape->isChecked();
    // Taken as shown, thus already turned for landscape.
    v.paperWidth = width->value();
    v.paperHeight = height->value();
    v.leftMargin = left->value();
    v.topMargin = top->value();
    v.rightMargin = right->value();
    v.bottomMargin = bottom->value();
    runGuarded([&] { applyPageSetup(v); });
}

void TfrxPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The pages get the focus instead of a tool bar box, so the paging keys work at once.
    m_view->setFocus();
}

// Sees the keys that the focused widget did not use. Paging keys are passed to the page view, so
// they work from other parts of the window as well.
void TfrxPreviewForm::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_Home:
    case Qt::Key_End:
        QApplication::sendEvent(m_view, event);
        updateNavigator();
        return;
    default: break;
    }
    // Esc closes the find bar just when the focus is inside it; from the pages it goes on to the
    // cases below.
    if (event->key() == Qt::Key_Escape && findBarShown() && m_findBar->isAncestorOf(focusWidget())) {
        closeFindBar();
        return;
    }
    if (event->key() == Qt::Key_Escape && (windowState() & Qt::WindowFullScreen)) {
        // Esc leaves full screen first; a second Esc closes the window.
        action(QStringLiteral("fullScreenAction"))->setChecked(false);
        return;
    }
    // QDialog closes the window on Esc.
    QDialog::keyPressEvent(event);
}

} // namespace mzsf::preview
