// The GUI tests' main: one application for all tests. Every window they build is given the fake
// network of gui_test_support.h, so nothing leaves the process.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
