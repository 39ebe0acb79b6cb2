#pragma once

// The preview's export: for the filter chosen on the export button, the pages (all, the
// current one, or a range such as "1,3-5", as in printing) and, for pictures, the
// resolution; then the file, in a save dialog with the filter's own file type; then the
// export, with the progress window and its 取消 on long reports.

#include "export/ExportFilter.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLineEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace mzsf::preview {

struct ExportChoice {
    QString fileName; // with the filter's extension
    QList<int> pages; // 0-based; empty = all
    int dpi = 150;
};

// Pages and resolution for one export.
class ExportOptionsDialog : public QDialog {
    Q_OBJECT

public:
    ExportOptionsDialog(const exporting::ExportFilter &filter, int pageCount, int currentPage,
                        QWidget *parent = nullptr);
    QRadioButton *allPages() const { return m_all; }
    QRadioButton *currentPage() const { return m_current; }
    QRadioButton *pageRange() const { return m_range; }
    QLineEdit *rangeEdit() const { return m_rangeEdit; }
    QSpinBox *resolution() const { return m_dpi; } // null for filters without pictures
    // The pages chosen, or false (with a box saying so) for a range that names none.
    bool pages(QList<int> &pages) const;
    void accept() override;

private:
    int m_pageCount, m_currentPage;
    QRadioButton *m_all, *m_current, *m_range;
    QLineEdit *m_rangeEdit;
    QSpinBox *m_dpi = nullptr;
};

// Asks the user; false for Cancel. `suggestedName` is the report's name. For one file a page,
// page files that exist are asked about once, naming how many; No is Cancel.
bool runExportDialogs(const exporting::ExportFilter &filter, int pageCount, int currentPage,
                      const QString &suggestedName, QWidget *parent, ExportChoice &choice);

// Writes the export with the progress window over it (after half a second, 取消 stopping
// it: the files already written are removed, and nothing is shown). Throws as the filter
// does otherwise.
void exportWithProgress(const exporting::ExportFilter &filter, const reporting::PreparedReport &report,
                        const ExportChoice &choice, const QString &title, QWidget *parent, int delayMs = 500);

// For tests: answers both dialogs instead of the user; false for Cancel.
using ExportDialogHandler =
    std::function<bool(const exporting::ExportFilter &filter, int pageCount, int currentPage, ExportChoice &choice)>;
ExportDialogHandler setExportDialogHandler(ExportDialogHandler handler);

} // namespace mzsf::preview
