#pragma once

// The filters of this library, each defined in its own file.

#include "export/ExportFilter.h"

#include <QFile>

namespace mzsf::exporting {

const ExportFilter &pdfFilter();
const ExportFilter &xlsxFilter();
const ExportFilter &csvFilter();
const ExportFilter &pngFilter();

// The output cannot be begun, for a reason of the program's own (not the system's).
[[noreturn]] void throwCannotCreate(const QString &fileName, const QString &why);
// Tells the progress callback about a finished page; throws EAbort when it says stop.
void pageDone(const ExportOptions &options, int done, int total);

} // namespace mzsf::exporting
