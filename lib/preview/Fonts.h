#pragma once

// Fonts for painting prepared text. A report names fonts of the system it was designed on
// ("Arial", "宋体"); here they become installed families that carry the glyphs, with the
// simplified-Chinese CJK face for Han characters, so nothing prints as empty boxes.

#include "reporting/PreparedReport.h"

#include <QFont>
#include <QStringList>

class QPaintDevice;

namespace mzsf::preview {

// Installed families to try, in order, for a font name of the report.
QStringList fallbackFamilies(const QString &name);

// The font to draw `f` with on `device` under a painter mapping report units to device pixels.
// Same metrics as the layout that wrapped the text.
QFont paintFont(const reporting::PFont &f, const QPaintDevice *device);

} // namespace mzsf::preview
