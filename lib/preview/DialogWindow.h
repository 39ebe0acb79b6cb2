#pragma once

// A report's dialog page as a modal window of widgets, one per control, at the
// control's place. What the user enters goes into the control objects as it is
// entered, so the script's handlers see it; what a handler changes in them shows in the window after it.

#include "reporting/DialogPage.h"

#include <QDialog>

#include <functional>

namespace mzsf::preview {

// Shows the page and returns how it was closed: a button's ModalResult, a
// handler's DialogPage.ModalResult, or mrCancel for the window's close and Esc.
int showDialogPage(reporting::TfrxDialogPage &page, reporting::DialogRun &run);

// For tests: runs with each dialog once its modal loop runs; it may type into it and close it.
using DialogShownHook = std::function<void(QDialog &dialog)>;
DialogShownHook setDialogShownHook(DialogShownHook hook);

} // namespace mzsf::preview
