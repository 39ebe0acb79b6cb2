#pragma once

#include <exception>
#include <functional>

namespace mzsf {

// Lower layers hand a caught failure to the application's error display through this hook,
// which the application object installs; without one, the failure is rethrown.
using ExceptionHandler = std::function<void(const std::exception &)>;
void setExceptionHandler(ExceptionHandler handler);
// Shows the failure the caller is handling (call inside a catch block).
void handleCurrentException();

} // namespace mzsf
