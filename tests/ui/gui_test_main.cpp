// The GUI tests' main: one application for all tests, and no search that leaves the process.
#include "ui/window_seams.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every window these tests start finds no camera unless a test installs its own search.
    tessaly::SetSearchFunction([](std::vector<tessaly::CameraInfo>&, const char*) { return 1; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
