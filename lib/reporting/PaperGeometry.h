#pragma once

namespace mzsf::reporting {

// A page's paper and margins, in millimetres: what a report page defines, what each
// prepared page keeps and what the page-setup dialog edits. The width and height are those
// of the paper as it lies, already turned for landscape.
struct PaperGeometry {
    int paperSize = 9; // Windows paper code: 9 = A4, 256 = custom
    double paperWidth = 210, paperHeight = 297;
    bool landscape = false;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;
    bool operator==(const PaperGeometry &o) const = default;
};

} // namespace mzsf::reporting
