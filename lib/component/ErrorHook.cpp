/*
 * Passes the exception being handled to one process-wide handler, rethrowing it where none is
 * installed; guarded supplies the catch block that the other two handling functions must be called
 * in.
 */
#include "ErrorHook.h"

namespace mzsf {

namespace {
ExceptionHandler &handler()
{
    static ExceptionHandler h;
    return h;
}
} // namespace

void setExceptionHandler(ExceptionHandler h)
{
    handler() = std::move(h);
}

void handleCurrentException()
{
    if (!handler())
        throw;
    // A thrown object not derived from std::exception, like one the handler itself throws, goes on
    // to the caller.
    try {
        throw;
    } catch (const std::exception &e) {
        handler()(e);
    }
}

void showCurrentFailure(const UnshownFailure &unshown)
{
    if (!unshown) {
        handleCurrentException();
        return;
    }
    try {
        handleCurrentException();
    } catch (...) {
        unshown(std::current_exception());
    }
}

bool guarded(const std::function<void()> &f, const UnshownFailure &unshown)
{
    try {
        f();
        return true;
    } catch (...) {
        showCurrentFailure(unshown);
    }
    return false;
}

} // namespace mzsf
