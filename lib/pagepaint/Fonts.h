#pragma once

// Fonts for painting prepared text: the very fonts the text layout measured with
// (reporting/ReportFonts.h picks the faces), sized for the device painted on.

#include "reporting/PreparedReport.h"
#include "reporting/ReportFonts.h"

#include <QFont>
#include <QStringList>

class QPaintDevice;

namespace mzsf::preview {

using reporting::fallbackFamilies;

// The font to draw `f` with on `device` under a painter mapping report units to device pixels.
// Same faces and metrics as the layout that wrapped the text.
QFont paintFont(const reporting::PFont &f, const QPaintDevice *device);

} // namespace mzsf::preview
