// The GUI tests' main: one offscreen application for the whole run, and no search that leaves
// the process unless the test runs inside the network lab.
#include "tests/lab/camsim_process.h"
#include "ui/window_seams.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No test needs a display; a user's DISPLAY must not pull windows onto their screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Outside the lab every window finds no camera unless a test installs its own search.
    if (!tessaly::lab::InLab())
        tessaly::SetSearchFunction([](std::vector<tessaly::CameraInfo>&, const char*) { return 1; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
