#pragma once

// The prepared pages as one table, for spreadsheet and CSV exports: the pages are laid one
// under the other, page headers kept from the first page, page footers from the last and
// reprinted headers left out; every column and row starts at an edge where a text box
// starts, and a box spans the columns and rows up to its other edges.

#include "reporting/PreparedReport.h"

#include <QList>
#include <QVector>

namespace mzsf::exporting {

struct TableCell {
    int row = 0, column = 0;
    int rowSpan = 1, columnSpan = 1;
    const reporting::PObject *object = nullptr;
};

struct ReportTable {
    QVector<double> columnWidths; // report units
    QVector<double> rowHeights;
    QVector<TableCell> cells; // by row, then column; at most one cell starts at a place
    int rowCount() const { return int(rowHeights.size()); }
    int columnCount() const { return int(columnWidths.size()); }
};

// `pages` 0-based, in order; empty = all.
ReportTable buildReportTable(const reporting::PreparedReport &report, const QList<int> &pages);

// The text a cell shows in a spreadsheet: lines joined with "\n", without tags.
QString cellText(const reporting::PreparedReport &report, const reporting::PObject &object);

} // namespace mzsf::exporting
