#pragma once

class QDialog;
class QDialogButtonBox;

namespace mzsf::ui {

// The 确定 and 取消 buttons of a dialog, accepting and rejecting it, owned by the dialog.
QDialogButtonBox *okCancelButtons(QDialog &dialog);

} // namespace mzsf::ui
