#include "StartupWarmUp.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QThread>
#include <QtGlobal>

#include <fontconfig/fontconfig.h>

namespace {

// The accessibility bridge exists on the desktop platforms only; the offscreen and other
// platforms never ask for the bus, and without a display there is no bus helper to start.
bool bridgeWillAskForBus()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

StartupWarmUp::StartupWarmUp()
{
    m_fonts = std::thread([] { FcInit(); });
    if (bridgeWillAskForBus()) {
        // The toolkit takes the first thread that asks it for its own thread as the main
        // one; that must be this one, which goes on to make the application.
        QThread::currentThread();
        m_bus = std::thread([] { QDBusConnection::sessionBus(); });
    }
}

StartupWarmUp::~StartupWarmUp()
{
    finish();
}

void StartupWarmUp::waitForFonts()
{
    if (m_fonts.joinable())
        m_fonts.join();
}

void StartupWarmUp::finish()
{
    waitForFonts();
    if (m_bus.joinable())
        m_bus.join();
}
