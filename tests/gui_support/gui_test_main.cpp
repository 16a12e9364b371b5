// The GUI tests' main: one offscreen application for the whole run. Outside the lab every
// window a test builds is given the fake network of gui_test_support.h, so nothing leaves the
// process.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No test needs a display; a user's DISPLAY must not pull windows onto their screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
