/*
 * Runs the tests inside one application object, with component classes registered first and the
 * offscreen platform as default.
 */
#include "ui/TApplication.h"
#include "ui/UiClasses.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    mzsf::TApplication application(argc, argv);
    mzsf::ui::registerClasses();
    return RUN_ALL_TESTS();
}
