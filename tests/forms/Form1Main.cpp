/*
 * Runs the tests under one application object, offscreen unless QT_QPA_PLATFORM is set, once COM
 * support, the Jet provider and the form classes are registered.
 */
#include "forms/Unit1.h"
#include "jet/JetProvider.h"
#include "ui/TApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    mzsf::TApplication application(argc, argv);
    mzsf::installComSupport(application);
    mzsf::jet::registerJetProvider();
    registerForm1Classes();
    application.initialize();
    return RUN_ALL_TESTS();
}
