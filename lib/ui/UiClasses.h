#pragma once

namespace mzsf::ui {

// Makes the window and control classes known to the definition reader. Safe to call again.
void registerClasses();

} // namespace mzsf::ui
