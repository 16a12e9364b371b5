// The GUI tests' main: one offscreen application for the whole run. Outside the lab every
// window a test builds is given the fake network of gui_test_support.h, so nothing leaves the
// process.
#include "core/system_network.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    tessaly::KeepLibrariesPastExit();
    // No test needs a display; a user's DISPLAY must not pull windows onto their screen. A test
    // that needs a real platform's key bindings names it and brings a display of its own.
    const char* platform = std::getenv("TESSALY_GUI_TEST_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform && platform[0] ? platform : "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
