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

// What a caller does with a failure that reached no error display: none is installed, or
// the display failed itself.
using UnshownFailure = std::function<void(std::exception_ptr)>;
// Like handleCurrentException, with `unshown` taking what the display did not; without
// `unshown` that goes on to the caller.
void showCurrentFailure(const UnshownFailure &unshown = {});
// Runs f so that no failure crosses into the toolkit: a failure goes to the error display
// (see showCurrentFailure). Returns whether f ran to its end.
bool guarded(const std::function<void()> &f, const UnshownFailure &unshown = {});

} // namespace mzsf
