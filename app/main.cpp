// Entry point: the application object, COM for the GUI thread, the main window, the message
// loop; exit code 0 after the window is closed, 1 after the start-up failure box.
#include "forms/Unit1.h"
#include "ui/TApplication.h"

int main(int argc, char *argv[])
{
    // Run-time start: the application object takes its title from the executable's name.
    mzsf::TApplication application(argc, argv);
    mzsf::installComSupport(application);
    registerForm1Classes();
    try {
        application.initialize();
        application.createForm(Form1);
        application.run();
    } catch (const std::exception &e) {
        mzsf::showStartupFailure(e);
        return 1; // the application's end uninitialises COM
    }
    return 0;
}
