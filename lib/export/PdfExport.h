#pragma once

// PDF through the one page painter: the pages as they print, text that copies and searches
// as it reads (the Unicode maps mended), fonts embedded as subsets, the report's outline
// as bookmarks and its name as the document's title.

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
// into `fileName`. `progress` is told after each page; false stops and throws EAbort.
// Throws mzsf::Exception when the file cannot be written.
void writePdfFile(const reporting::PreparedReport &report, const QList<int> &sequence, const QString &title,
                  const QString &fileName, const std::function<bool(int, int)> &progress = {});

// Appends to a PDF that Qt wrote, as one incremental update, the outline as bookmarks and
// the subset tags of its fonts' names. Each entry points at the first place its page has in
// `sequence`; entries on pages not in it are left out and their children take their place.
// A file it cannot follow comes back unchanged.
QByteArray completePdf(const QByteArray &pdf, const reporting::POutlineItem &outline, const QList<int> &sequence,
                         const reporting::PreparedReport &report);

} // namespace mzsf::exporting
