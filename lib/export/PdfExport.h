#pragma once

// PDF through the one page painter: the pages as they print, text that copies and searches
// as it reads (the Unicode maps mended), fonts embedded as subsets, the report's outline
// as bookmarks and its name as the document's title. The file is written once: what
// completes it is gathered while Qt writes it and appended as one update.

#include "core/OutputFile.h"
#include "export/PdfUpdate.h"
#include "reporting/PreparedReport.h"

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>

#include <functional>

namespace mzsf::exporting {

// The paper of a prepared page, without margins (the pages carry their own); a wide page is
// the upright size turned, as printers know sizes.
QPageLayout pageLayoutFor(const reporting::PPage &page);

// Paints the pages of `sequence` (0-based; a page may come more than once, as copies do)
// into `fileName` ("-" is standard output), completed as it is written and put in place
// whole (see core/OutputFile.h). `progress` is told after each page; false stops and throws
// EAbort. Throws EFCreateError or EWriteError, and nothing is left behind, when the file
// cannot be written.
void writePdfFile(const reporting::PreparedReport &report, const QList<int> &sequence, const QString &title,
                  const QString &fileName, const std::function<bool(int, int)> &progress = {});
// The same into an output already begun; the caller commits it.
void writePdf(const reporting::PreparedReport &report, const QList<int> &sequence, const QString &title,
              OutputFile &out, const std::function<bool(int, int)> &progress = {});

// What completes a PDF that Qt wrote, as the objects of one incremental update: the text
// maps mended (export/PdfTextMend.h), the subset tags of its fonts' names, and the outline
// as bookmarks. Each bookmark points at the first place its page has in `sequence`; entries
// on pages not in it are left out and their children take their place. `size` is set to the
// update's object count. A file it cannot follow gives none.
QList<std::pair<int, QByteArray>> completionObjects(const PdfScanner &pdf, const reporting::POutlineItem &outline,
                                                    const QList<int> &sequence, const reporting::PreparedReport &report,
                                                    int &size);

} // namespace mzsf::exporting
