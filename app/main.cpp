// Entry point: the application object, COM for the GUI thread, the main window, the message
// loop; exit code 0 after the window is closed, 1 after the start-up failure box.
#include "StartupWarmUp.h"
#include "forms/Unit1.h"
#include "jet/JetProvider.h"
#include "ui/TApplication.h"

int main(int argc, char *argv[])
{
    // What needs no toolkit starts first and runs meanwhile. Run-time start: the application
    // object takes its title from the executable's name, COM support registers its
    // initialisation step, the database engine offers itself as the Jet provider, and the
    // window's classes become known to the definition reader.
    StartupWarmUp warmUp;
    mzsf::TApplication application(argc, argv);
    warmUp.waitForFonts();
    mzsf::installComSupport(application);
    mzsf::jet::registerJetProvider();
    registerForm1Classes();
    // Initialise (COM), create Form1, run the loop. The application's end destroys Form1
    // and then uninitialises COM.
    const int code = application.execute([](mzsf::TApplication &app) { app.createForm(Form1); });
    warmUp.finish();
    return code;
}
