#pragma once

// Export filters: each writes prepared pages to a file of its kind. The preview lists them
// on its export button; the command-line report program picks one by name.

#include "reporting/PreparedReport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mzsf::exporting {

struct ExportOptions {
    QList<int> pages; // 0-based, in the order given; empty = all
    QString title;    // the report's name: the document title where the format has one
    int dpi = 150;    // images: pixels per inch, 96 to 600
    // Told after each page written (pages done, pages in all); false stops the export, which
    // then removes what it wrote and throws EAbort.
    std::function<bool(int done, int total)> progress;
};

constexpr int kMinDpi = 96;
constexpr int kMaxDpi = 600;

class ExportFilter {
public:
    virtual ~ExportFilter() = default;
    // Short name: the command line's option, "pdf", "xlsx", "csv", "png".
    virtual QString name() const = 0;
    // What the user sees: "PDF 文件".
    virtual QString caption() const = 0;
    // With the dot: ".pdf".
    virtual QString extension() const = 0;
    // Whether the filter paints pictures and so asks for a resolution.
    virtual bool hasResolution() const { return false; }
    // Whether it writes one file a page, named by pageFileName, rather than the file named.
    virtual bool writesPageFiles() const { return false; }
    // Writes the pages; throws mzsf::Exception when the file cannot be written and EAbort
    // when the progress callback stopped it.
    virtual void write(const reporting::PreparedReport &report, const QString &fileName,
                       const ExportOptions &options) const = 0;

    // The save dialog's filter: "PDF 文件 (*.pdf)".
    QString fileFilter() const;
    // `fileName` with the filter's extension added when it has another or none.
    QString withExtension(const QString &fileName) const;
};

// Every filter the program has, in the order the export menu shows them.
QList<const ExportFilter *> exportFilters();
// By short name, ignoring letter case; null when there is none.
const ExportFilter *exportFilter(const QString &name);

// The files of an image export: "name.png" gives "name-1.png", "name-2.png" ... after the
// page numbers (1-based) that are written; a "%d" in the name takes the number instead.
QString pageFileName(const QString &fileName, int pageNumber);

// The pages an export writes: `options.pages` without those past the end, or all.
QList<int> exportPages(const reporting::PreparedReport &report, const ExportOptions &options);

} // namespace mzsf::exporting
