#pragma once

// Just enough of a PDF file Qt wrote to append an incremental update to it: objects written
// after the end replace those of the same number, so nothing already in the file moves.

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace mzsf::preview {

// The dictionary that starts at or after `from` ("<<" ... matching ">>"), without its
// brackets; empty when there is none.
QByteArray pdfDictAt(const QByteArray &pdf, qsizetype from);

// The file's last trailer.
struct PdfTrailer {
    QByteArray dict; // without its brackets
    qint64 xref = 0; // where the cross-reference table it closes starts
    int size = 0;    // one more than the highest object number
};
// Nullopt when the file has no trailer that can be followed.
std::optional<PdfTrailer> readPdfTrailer(const QByteArray &pdf);

// `pdf` with `objects` (number, what stands between "N 0 obj" and "endobj") appended as one
// update. `size` is the new trailer's object count: the old one, or more for new objects.
QByteArray appendPdfUpdate(const QByteArray &pdf, const PdfTrailer &trailer,
                           const QList<std::pair<int, QByteArray>> &objects, int size);

} // namespace mzsf::preview
