#pragma once

namespace mzsf::preview {

// Loads Qt's own simplified-Chinese texts (print and file dialogs, standard buttons) into the
// application once. Returns whether they are loaded.
bool installChineseQtTranslation();

} // namespace mzsf::preview
