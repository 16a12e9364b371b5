// Test helper: the fixtures of tests that send. Each skips its test unless the process runs
// inside the lab's own tool namespace, never in the machine's network namespace.
#pragma once

#include "tests/lab/camsim_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly::test {

// For tests under tests/lab/run_in_lab.sh (or a script that sets the same variables).
class LabGuard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!lab::InLab())
            GTEST_SKIP() << "runs only inside the network lab (tests/lab/run_in_lab.sh, as root)";
    }
};

// For tests under tests/lab/run_in_two_card_lab.sh. The camera namespace that camsim starts in
// by default is side A's, or side B's when the fixture says so.
class TwoCardLabGuard : public ::testing::Test
{
protected:
    enum class CameraSide { A, B };

    explicit TwoCardLabGuard(CameraSide side = CameraSide::A)
        : m_side(side)
    {
    }

    void SetUp() override
    {
        const char* a = std::getenv("TESSALY_LAB_CAMERA_NS_A");
        const char* b = std::getenv("TESSALY_LAB_CAMERA_NS_B");
        if (a == nullptr || b == nullptr)
            GTEST_SKIP() << "runs only inside the two-card lab (tests/lab/run_in_two_card_lab.sh, as root)";
        setenv("TESSALY_LAB_CAMERA_NS", m_side == CameraSide::A ? a : b, 1);
        if (!lab::InLab())
            GTEST_SKIP() << "not inside the two-card lab's PC namespace";
    }

private:
    CameraSide m_side;
};

} // namespace tessaly::test
