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
    try {
        throw;
    } catch (const std::exception &e) {
        handler()(e);
    }
}

} // namespace mzsf
