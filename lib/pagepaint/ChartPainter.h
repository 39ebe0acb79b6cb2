#pragma once

#include "reporting/ChartData.h"

#include <QRectF>

class QPainter;

namespace mzsf::preview {

// Draws a chart into `r` (report units) with plain painter primitives, so that the screen,
// PDF, images and the printer all get the same vector drawing.
void paintChart(QPainter &p, const reporting::PChart &chart, const QRectF &r);

} // namespace mzsf::preview
