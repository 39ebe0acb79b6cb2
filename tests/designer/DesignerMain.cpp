/*
 * Runs the designer tests in one process: Qt starts first, then COM, the Jet provider, the class
 * registrations and the preview, all before the first test; COM is released before the test result
 * becomes the exit code.
 */
#include "com/Com.h"
#include "db/TADOQuery.h"
#include "jet/JetProvider.h"
#include "preview/ShowReport.h"
#include "reporting/TfrxReport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Also when the test list is read, which happens without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    mzsf::com::CoInitialize();
    mzsf::jet::registerJetProvider();
    mzsf::db::registerClasses();
    mzsf::reporting::registerClasses();
    mzsf::preview::installPreview();
    const int code = RUN_ALL_TESTS();
    mzsf::com::CoUninitialize();
    return code;
}
