#pragma once

#include <cstdint>

namespace mzsf::com {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Single-threaded apartment of the calling thread. Returns S_OK on the first call of a
// thread and S_FALSE when already initialised; each successful call needs one CoUninitialize.
HRESULT CoInitialize(void *reserved = nullptr);
void CoUninitialize();
bool isInitialized();

} // namespace mzsf::com
