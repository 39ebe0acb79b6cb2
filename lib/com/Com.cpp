/*
 * Keeps a per-thread count of initialisations, which CoUninitialize lowers but never takes below
 * zero.
 */
#include "Com.h"

namespace mzsf::com {

namespace {
thread_local int t_initCount = 0;
}

HRESULT CoInitialize(void *)
{
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_initCount > 0)
        --t_initCount;
}

bool isInitialized()
{
    return t_initCount > 0;
}

} // namespace mzsf::com
