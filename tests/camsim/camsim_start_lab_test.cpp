// camsim's start-up in the lab: every start reaches its ready line, and the test support says how
// a camsim that did not get there ended.
#include "tests/discovery/lab_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::LabTest;

using CamsimStartLab = LabTest;

// A start that died only on some address layouts (a miscompiled default record) fails one start in
// two; thirty starts in a row with generated cameras leave such a fault no room.
TEST_F(CamsimStartLab, ThirtyStartsInARowAllReachTheirReadyLine)
{
    constexpr int kStarts = 30;
    int ready = 0;
    for (int start = 0; start < kStarts; ++start) {
        const std::string count = std::to_string(1 + (start % 3) * 50); // 1, 51 or 101 cameras
        SCOPED_TRACE("start " + std::to_string(start + 1) + " with " + count + " cameras");
        CamsimProcess camsim({ "--no-tcp", "--count", count });
        EXPECT_TRUE(camsim.ready()) << camsim.error();
        if (!camsim.ready())
            continue;
        ++ready;
        EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded() << " after its ready line";
    }
    EXPECT_EQ(ready, kStarts);
}

// A stand-in for camsim that ends at once, by a signal or with a status, never ready.
class EndingCamsim
{
public:
    explicit EndingCamsim(const std::string& body)
    {
        char path[] = "/tmp/camsim-stand-in-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return;
        m_path = path;
        const std::string script = "#!/bin/sh\nulimit -c 0\n" + body + "\n";
        const bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
        close(fd);
        if (written)
            chmod(path, 0700);
        const char* camsim = std::getenv("TESSALY_CAMSIM");
        m_saved = camsim != nullptr ? camsim : "";
        setenv("TESSALY_CAMSIM", path, 1);
    }
    ~EndingCamsim()
    {
        setenv("TESSALY_CAMSIM", m_saved.c_str(), 1);
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    EndingCamsim(const EndingCamsim&) = delete;
    EndingCamsim& operator=(const EndingCamsim&) = delete;

private:
    std::string m_path;
    std::string m_saved;
};

TEST_F(CamsimStartLab, ACamsimThatEndsBeforeItIsReadyIsReportedWithItsSignalOrStatus)
{
    struct Case
    {
        const char* label;
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        { "killed by a signal", "echo starting; kill -SEGV $$",
          "camsim was killed by SIGSEGV before it was ready; it printed: starting\n" },
        { "ended with a status", "echo bad option >&2; exit 3",
          "camsim exited with status 3 before it was ready; it printed: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EndingCamsim standIn(c.body);
        CamsimProcess camsim({ "--count", "1" });
        EXPECT_FALSE(camsim.ready());
        EXPECT_EQ(camsim.error(), c.error);
    }
}

} // namespace
} // namespace tessaly
