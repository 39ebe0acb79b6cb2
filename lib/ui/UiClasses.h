#pragma once

namespace mzsf {

// Makes the window and control classes known to the definition reader. Safe to call again.
void registerUiClasses();

} // namespace mzsf
