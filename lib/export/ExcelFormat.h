#pragma once

// A memo's display format as a spreadsheet number format, so that a number or a date in a
// cell shows as it did on the page: "%2.2n" gives "#,##0.00", "yyyy-mm-dd" stays.

#include <QString>

namespace mzsf::exporting {

// `kind` as the definition stores it (0 text, 1 numeric, 2 date and time, 3 Boolean).
// `isDate`: the value is a date (used when the memo has no date format of its own).
// Empty means the spreadsheet's General format.
QString excelNumberFormat(int kind, const QString &format, bool isDate, bool hasTime = false);

} // namespace mzsf::exporting
