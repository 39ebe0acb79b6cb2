#pragma once

// The designer's main window: a report definition open for editing, its pages in tabs, the
// script page, the object inspector and the data tree, and one undo stack for every change.

#include "component/TComponent.h"
#include "reporting/Fr3Document.h"
#include "reporting/ReportBindings.h"

#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QComboBox;
class QActionGroup;

namespace mzsf::reporting {
class TfrxReport;
class TfrxReportPage;
class TfrxComponent;
class TfrxBand;
class TfrxMemoView;
} // namespace mzsf::reporting

namespace mzsf::designer {

class Inspector;
class PageView;
class ScriptEditor;

// Holds the designer's data components (the program's connection, statistics query and
// report dataset) and the report being designed.
class DesignerRoot : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};

class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DesignerWindow(QWidget *parent = nullptr);
    ~DesignerWindow() override;

    // Opens a definition; false (with a box) when it cannot be read, an empty report then open.
    bool openFile(const QString &fileName);
    // A new report: a title, a header, a data band on frxDBDataset1 with its fields and a
    // footer with their total; saved to fileName, or to a name asked for when empty.
    void newReport(const QString &fileName = {});
    bool save();
    bool saveAs(const QString &fileName);
    QString fileName() const { return m_fileName; }

    reporting::TfrxReport *report() const { return m_report; }
    QUndoStack *undoStack() { return &m_undo; }
    PageView *currentPageView() const;
    QList<PageView *> pageViews() const;

    // Editing commands, each one undoable step.
    // A view goes into `parent` (else the selected band), at `rect` in the band's units or at
    // its default size; a band goes below the page's bands.
    reporting::TfrxComponent *insertObject(const QString &className, reporting::TfrxComponent *parent = nullptr,
                                           const QRectF &rect = {});
    void deleteSelection();
    void copySelection();
    void cutSelection();
    void paste();
    // Views go into `band` with every setting, each Top moved to lie inside it; false when
    // none of them can go there.
    bool moveObjectsToBand(const QList<reporting::TfrxComponent *> &objects, reporting::TfrxBand *band);
    enum class AlignKind { Lefts, Rights, Tops, Bottoms, HCenters, VCenters, SameWidth, SameHeight, SpaceH, SpaceV };
    void alignSelection(AlignKind kind);
    void bringToFront(bool front);
    void setSetting(const QString &path, const QString &text);
    void dropField(reporting::TfrxBand *band, const QPointF &at, const QString &expression, const QString &title);
    // Checks the script with the report's compiler; the error's line and column, or (0, 0).
    QPair<int, int> compileScript(QString *message = nullptr);
    // Prepares the report with the folder's data and shows the program's preview.
    void preview();

    // Rows and values given on the command line: each dataset NAME=SQL over the folder's
    // database, shown with its fields in the data tree and bound in the preview (frxDBDataset1
    // then shows those rows instead of the totals); each value NAME=TEXT set in the preview as
    // an application sets it. The definition keeps neither. Returns a line for each
    // statement that failed; that dataset shows no fields and prints without rows.
    QStringList setBindings(const QList<reporting::NamedText> &datasets, const QList<reporting::NamedText> &values);
    QTreeWidget *dataTree() const { return m_data; }

    // One change: snapshot before, apply, snapshot after.
    void change(const QString &what, const std::function<void()> &apply);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    friend class SnapshotCommand;
    void buildUi();
    void buildActions();
    void rebuildTabs();
    void refreshViews();
    void selectionChanged();
    void fillDataTree();
    void restore(const QString &text, const QStringList &selection, const QHash<QString, QString> &renames);
    QString renameSelected(const QString &name);
    QString snapshot() const;
    QStringList selectedNames() const;
    QString uniqueName(const QString &className) const;
    void updateTitle();
    void updateOutside();
    bool confirmClose();
    void showLoaded();
    void fillObjectTree();
    QString writeSetting(QObject *target, const QString &path, const QString &text);
    QString writeSettings(QObject *target, const QList<QPair<QString, QString>> &values, const QString &what);
    bool editCondition(QString &expression);
    void treeSelectionChanged();
    bool saveAsDialog();
    void editEvent(QObject *object, const QString &event);
    void editExpression();

public:
    // The memo's text in an editor with the data tree; one undoable change when accepted.
    void editMemoText(reporting::TfrxMemoView *memo);
    // The page's and a band's settings in their dialogs; one undoable change when accepted.
    void editPage(reporting::TfrxReportPage *page);
    void editBand(reporting::TfrxBand *band);
    // Zooms every page to the paper's width, or to the whole paper.
    void fitZoom(bool wholePage);

private:
    std::unique_ptr<DesignerRoot> m_root;
    std::unique_ptr<reporting::StatementDataSets> m_bound; // before the root goes
    QList<reporting::NamedText> m_values;
    reporting::TfrxReport *m_report = nullptr;
    reporting::Fr3Document m_doc;
    QString m_fileName;
    QUndoStack m_undo;
    QTabWidget *m_tabs = nullptr;
    ScriptEditor *m_script = nullptr;
    Inspector *m_inspector = nullptr;
    QTreeWidget *m_data = nullptr;
    QTreeWidget *m_objectTree = nullptr;
    bool m_syncingTree = false;
    QComboBox *m_zoomBox = nullptr;
    QActionGroup *m_toolActions = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_outside = nullptr; // views that no band prints
    QString m_before;
    QStringList m_beforeSelection;
    // Names the file had -> names those objects have now, for the byte-preserving save.
    QHash<QString, QString> m_renames;
    bool m_restoring = false;
    bool m_scriptDirty = false;
};

} // namespace mzsf::designer
