#pragma once

// Qt's PDF writer builds each font's ToUnicode map by asking which code point, counting up
// from 0, first reaches a glyph. Chinese fonts share the glyph of 门, 目, 金, 页 ... with the
// Kangxi and CJK radical code points, which come first, so text copied or searched in the
// PDF reads as radicals; a tab shares the space's glyph and takes its place. It also writes
// the maps as ranges with arrays, which Ghostscript misreads on the way through a printer
// queue. mendPdfText rewrites every such map as plain glyph-to-text pairs with the ideograph
// (and the space) in place of the radical (and the tab), appended as an incremental update
// so nothing else of the file moves. Radicals are not the only sharers: 胶 and 㬵, 壿 and 墫
// are one glyph in Noto Sans CJK, and the first read back as the second. Given the code
// points the document drew, each glyph's text is the one drawn with it, looked up in the
// face the font names.

#include "export/PdfUpdate.h"

#include <QByteArray>
#include <QList>
#include <QSet>

#include <utility>

namespace mzsf::exporting {

// The ideograph a radical code point stands for in running text; other code points unchanged.
char32_t unifiedIdeograph(char32_t c);

// The mended maps of a scanned file, as objects of an update (number, body); none when it
// has no such maps. `drawn`: the code points its pages drew, when known.
QList<std::pair<int, QByteArray>> mendedTextMaps(const PdfScanner &file, const QSet<char32_t> &drawn = {});

// Returns `pdf` mended; a file without such maps, or one it cannot read, comes back unchanged.
QByteArray mendPdfText(const QByteArray &pdf);

} // namespace mzsf::exporting
