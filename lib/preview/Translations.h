#pragma once

#include "ui/QtTranslations.h"

namespace mzsf::preview {

// The application object installs them at start; a preview made without one still gets them.
using mzsf::ui::installChineseQtTranslation;

} // namespace mzsf::preview
