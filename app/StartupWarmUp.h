#pragma once

#include <thread>

// Start-up work that needs no toolkit, begun before the toolkit connects to the display so
// that it runs meanwhile on threads of its own: reading the font configuration, which the
// window's first font needs, and connecting to the session bus, which the accessibility
// bridge waits for while the window's controls are made (on a desktop without a bus address
// that means starting the bus helper).
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

    // Waits until the font configuration is read. Called before the toolkit first asks for a
    // font: a second reader started meanwhile would read it all again.
    void waitForFonts();
    // Waits for all of it; before the toolkit ends, so that the bus is not connected after.
    void finish();

private:
    std::thread m_fonts;
    std::thread m_bus;
};
