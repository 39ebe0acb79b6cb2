#pragma once

// A hook installed for the length of a scope: the one it replaced is back when the scope
// ends, however the test leaves it.

#include <functional>
#include <utility>

namespace fixtures {

template <typename Hook> class ScopedHook {
public:
    // For a setter that hands back the hook it replaces.
    ScopedHook(Hook (*set)(Hook), Hook hook)
        : m_previous(set(std::move(hook))), m_restore([set](Hook h) { set(std::move(h)); })
    {
    }
    // For a setter with a getter beside it.
    ScopedHook(void (*set)(Hook), Hook (*get)(), Hook hook) : m_previous(get()), m_restore(set)
    {
        set(std::move(hook));
    }
    ~ScopedHook() { m_restore(std::move(m_previous)); }
    ScopedHook(const ScopedHook &) = delete;
    ScopedHook &operator=(const ScopedHook &) = delete;

    // The hook this one stands in front of.
    const Hook &previous() const { return m_previous; }

private:
    Hook m_previous;
    std::function<void(Hook)> m_restore;
};

template <typename Hook, typename F> ScopedHook(Hook (*)(Hook), F) -> ScopedHook<Hook>;
template <typename Hook, typename F> ScopedHook(void (*)(Hook), Hook (*)(), F) -> ScopedHook<Hook>;

} // namespace fixtures
