#pragma once

// A report page as designed, for a designer to paint with the one page painter: each band at
// its designed place, each view at its place in its band with its text as written, so what
// the designer shows is what the preview and the printer draw.

#include "reporting/PreparedReport.h"

#include <QRectF>
#include <vector>

namespace mzsf::reporting {

class TfrxComponent;
class TfrxReportPage;
class TfrxView;

struct DesignBox {
    TfrxComponent *object = nullptr;
    QRectF rect; // report units from the paper's top-left corner
};

// The page (paper and margins) with one prepared box per view. boxes, if given, receives the
// bands and then the views, each with where it lies on the paper, in painting order.
PreparedReport designPage(const TfrxReportPage &page, std::vector<DesignBox> *boxes = nullptr);

// Where an object of the page lies on the paper, in report units.
QRectF paperRect(const TfrxReportPage &page, const TfrxComponent &object);

} // namespace mzsf::reporting
