#pragma once

// The preview window: the prepared pages with the toolbar of the eleven button groups
// (print, open, save, export, zoom, find, outline, page setup, tools, edit, navigator).

#include "preview/Printing.h"
#include "reporting/PreparedReport.h"

#include <QDialog>
#include "preview/Icons.h"

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace mzsf::exporting {
class ExportFilter;
}

namespace mzsf::preview {

class PreviewView;

struct PreviewSettings {
    QString caption = QStringLiteral("预览");
    QString reportName; // exports' document title and suggested file name
    double zoom = 1.0;
    bool maximized = true;
    bool allowEdit = true;
    bool showCaptions = false;
    bool outlineVisible = false;
    int outlineWidth = 120;
    PrintSettings print;
};

// Page settings the page-setup dialog hands back.
using PageSetupValues = reporting::PaperGeometry;

// Applies page settings by building the report again into the shown pages.
using PageSetupHandler = std::function<void(const PageSetupValues &)>;

class TfrxPreviewForm : public QDialog {
    Q_OBJECT

public:
    // Shows `report`, which must outlive the window; opening a file replaces its pages.
    TfrxPreviewForm(reporting::PreparedReport *report, const PreviewSettings &settings, QWidget *parent = nullptr);
    ~TfrxPreviewForm() override;

    void setPageSetupHandler(PageSetupHandler handler);

    PreviewView *view() const { return m_view; }
    reporting::PreparedReport *report() const { return m_report; }
    // 0-based; -1 with no pages.
    int currentPage() const;
    void setCurrentPage(int page);
    int pageCount() const;
    double zoom() const;
    void setZoom(double zoom);
    QAction *action(const QString &objectName) const;
    QToolBar *toolBar() const { return m_toolBar; }
    QTreeWidget *outlineTree() const { return m_outline; }
    bool outlineShown() const;
    bool thumbnailsShown() const;

    // Finds `text` from after the last match, across all pages; shows and highlights it.
    // Returns false (and clears the highlight) when there is no further match.
    bool find(const QString &text, bool caseSensitive = false);
    bool findNext();
    // The find bar under the pages (Ctrl+F); Esc in it closes it.
    bool findBarShown() const;

    // The commands behind the buttons, callable without their dialogs.
    void saveToFile(QString fileName); // ".fp3" is added when missing
    // The export button's entry for `filter`: its dialogs, then the export with progress.
    void exportDialog(const exporting::ExportFilter &filter);
    void openFile(const QString &fileName);
    // Replaces the text of a text box (edit); false when editing is off or it is no text box.
    bool editText(int page, int object, const QString &text);
    void applyPageSetup(const PageSetupValues &values);
    PageSetupValues currentPageSetup() const;

    // Pages drawn so far (the view paints only what it shows).
    qint64 pagesPainted() const;

public slots:
    void print();
    void openFileDialog();
    void saveFileDialog();
    void findDialog();
    void pageSetupDialog();
    void editSelected();
    void toggleOutline(bool show);
    void toggleThumbnails(bool show);
    void toggleFullScreen(bool on);
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void zoomWholePage();
    void zoomPageWidth();
    void zoom100();

signals:
    void firstPagePainted();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildToolBar();
    void buildOutline();
    void buildFindBar();
    void findFromBar();
    void showFindResult(bool found, bool hadHit);
    void closeFindBar();
    void addOutlineItems(QTreeWidgetItem *parent, const reporting::POutlineItem &item);
    void updateNavigator();
    void updateZoomBox();
    void pagesReplaced();
    QAction *addAction(const QString &name, const QString &text, const QString &tip, PreviewIcon icon);
    void runGuarded(const std::function<void()> &f);

    reporting::PreparedReport *m_report;
    PreviewSettings m_settings;
    PageSetupHandler m_pageSetup;
    QToolBar *m_toolBar = nullptr;
    QSplitter *m_splitter = nullptr;
    QTreeWidget *m_outline = nullptr;
    PreviewView *m_view = nullptr;
    PreviewView *m_thumbs = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QLineEdit *m_pageEdit = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QCheckBox *m_findCaseBox = nullptr;
    QLabel *m_findStatus = nullptr;
    QString m_findText;
    bool m_findCase = false;
    reporting::PFindHit m_lastHit;
    int m_selPage = -1, m_selObject = -1;
    bool m_firstPaintSeen = false;
};

} // namespace mzsf::preview
