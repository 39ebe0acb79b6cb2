// Entry point: the application object, COM for the GUI thread, the main window, the message
// loop; exit code 0 after the window is closed, 1 after the start-up failure box.
#include "forms/Unit1.h"
#include "ui/TApplication.h"

int main(int argc, char *argv[])
{
    // Run-time start: the application object takes its title from the executable's name,
    // and COM support registers its initialisation step.
    mzsf::TApplication application(argc, argv);
    mzsf::installComSupport(application);
    registerForm1Classes();
    // Initialise (COM), create Form1, run the loop. The application's end destroys Form1
    // and then uninitialises COM.
    return application.execute([](mzsf::TApplication &app) { app.createForm(Form1); });
}
