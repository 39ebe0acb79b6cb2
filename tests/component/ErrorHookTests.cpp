/*
 * Checks where guarded() sends an exception thrown by the code it runs, depending on whether an
 * exception handler is set, whether that handler itself throws, and whether a fallback is passed.
 * The handler is shared state set through setExceptionHandler, so each case sets or clears it
 * first and the fixture clears it at the end.
 */
#include "component/ErrorHook.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace mzsf;

namespace {

// An exception_ptr can only be inspected by rethrowing it; p must not be null.
std::string whatOf(std::exception_ptr p)
{
    try {
        std::rethrow_exception(p);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

// The handler captures locals of the test by reference, so it must not stay set after the test,
// even one that ends early.
struct NoHandler : ::testing::Test {
    void TearDown() override { setExceptionHandler(nullptr); }
};

// Where a failure in guarded code ends up: the display when there is one, else the caller's
// fallback, else the caller; a display that fails hands its own failure to the fallback.
TEST_F(NoHandler, GuardedSendsAFailureToTheDisplayTheFallbackOrTheCaller)
{
    const struct {
        const char *name;
        bool display, displayFails, fallback;
        std::string shown, unshown;
        bool escapes;
    } cases[] = {
        {"display", true, false, true, "broken", "", false},
        {"display, no fallback", true, false, false, "broken", "", false},
        {"no display", false, false, true, "", "broken", false},
        {"no display, no fallback", false, false, false, "", "", true},
        {"failing display", true, true, true, "broken", "display down", false},
        {"failing display, no fallback", true, true, false, "broken", "", true},
    };
    for (const auto &c : cases) {
        std::string shown, unshown;
        if (c.display)
            setExceptionHandler([&](const std::exception &e) {
                // Stored before the throw, so a failing display still shows "broken" while the
                // fallback receives "display down".
                shown = e.what();
                if (c.displayFails)
                    throw std::runtime_error("display down");
            });
        else
            setExceptionHandler(nullptr);
        // Left empty, it stands for having no fallback.
        UnshownFailure fallback;
        if (c.fallback)
            fallback = [&](std::exception_ptr p) { unshown = whatOf(p); };
        bool escaped = false, ran = false;
        try {
            ran = guarded([] { throw std::runtime_error("broken"); }, fallback);
        } catch (const std::exception &) {
            escaped = true;
        }
        EXPECT_EQ(escaped, c.escapes) << c.name;
        EXPECT_FALSE(ran) << c.name; // an escape leaves it unset too
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(unshown, c.unshown) << c.name;
    }
    setExceptionHandler(nullptr);
    // True means the code ran to its end without throwing, and no handler is needed for that.
    EXPECT_TRUE(guarded([] {}));
}

} // namespace
