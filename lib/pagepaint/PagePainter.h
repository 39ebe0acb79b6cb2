#pragma once

// The one painter of prepared pages, for the screen and for the printer alike, so the
// preview shows exactly what prints.

#include "reporting/PreparedReport.h"

#include <QColor>

class QPainter;
class QPaintDevice;

namespace mzsf::preview {

class PictureCache;

struct PaintOptions {
    int highlightObject = -1; // a found or selected box, drawn with a marker
    QColor highlight = QColor(255, 200, 0, 110);
    bool paper = true; // fill the paper white first
    // Where decoded pictures are kept between paints; none decodes them at every paint.
    PictureCache *pictures = nullptr;
};

// Device pixels per report unit on `device` at scale 1 (its resolution over 96 dpi).
double unitsToDevice(const QPaintDevice *device);

// Paints `page` of `report`. The painter's transform must map report units (from the paper's
// top-left corner) to device pixels; the painter is left as it was found.
void paintPage(const reporting::PreparedReport &report, const reporting::PPage &page, QPainter &painter,
               const PaintOptions &options = {});

// A report colour (0x00BBGGRR, or a system colour with the top bit set) as a QColor;
// `fallback` for system colours not known here.
QColor reportColor(int color, const QColor &fallback = Qt::black);

} // namespace mzsf::preview
