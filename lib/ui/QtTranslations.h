#pragma once

namespace mzsf::ui {

// Loads Qt's own simplified-Chinese texts (standard buttons, print and file dialogs) into
// the application once; the application object does so at start, so every box speaks the
// same language. Returns whether they are loaded.
bool installChineseQtTranslation();

} // namespace mzsf::ui
