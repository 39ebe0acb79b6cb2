#pragma once

// The showing step of the print command: the prepared pages of a report in a new preview
// window, and the progress window while a report is being prepared.

#include "preview/TfrxPreviewForm.h"

#include <functional>

namespace mzsf::reporting {
class TfrxReport;
}

namespace mzsf::preview {

// Installs the preview as the report pack's way of showing prepared reports
// (TfrxReport::showPreparedReport and showReport), the progress window over every
// build and every load of a definition file (after about half a second, closed when the
// work ends, Cancel stopping it), and the window of a report's dialog pages, once per process.
void installPreview();

// Shows the report's prepared pages (none, if nothing was built) in a new TfrxPreviewForm
// owned by the application: modal, maximized, at 100 %, all button groups, captioned
// "预览" or the report's name. Returns when the user has closed it; the window is then
// destroyed. Page setup prepares the report again with the new paper.
void showPreparedReport(reporting::TfrxReport &report);

// The preview's settings as the report's options give them.
PreviewSettings previewSettingsFor(const reporting::TfrxReport &report);

// For tests: runs with each preview window once it is shown and its modal loop runs; it may
// inspect the window and close it.
using PreviewShownHook = std::function<void(TfrxPreviewForm &form)>;
PreviewShownHook setPreviewShownHook(PreviewShownHook hook);

} // namespace mzsf::preview
