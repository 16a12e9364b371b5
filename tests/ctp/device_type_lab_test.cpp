// The type query in the network lab: against camsim's service ports, and against an address
// whose connection is never answered.
#include "protocol/device_type.h"
#include "tests/lab/camsim_process.h"
#include "tests/support/camera_record.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

// Runs QueryDeviceType against cameras on the lab network and checks the type it writes into the
// CameraInfo record, which is both its input and its output. CameraAt builds that record from an
// address and a port. Both tests also count open descriptors before and after the query, so a
// socket left open shows up as a difference. The second test adds a clock, because there the time
// taken tells which wait ran out.
CameraInfo CameraAt(const char* ip, int32_t port)
{
    return test::CameraRecord({ .ip = ip, .portctp = port });
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class DeviceTypeLabTest : public test::LabGuard
{
};

TEST_F(DeviceTypeLabTest, AsksCamsimForTheType)
{
    lab::CamsimProcess camsim({
        "--camera",
        "sn=DEC1,ip=192.168.1.20,portctp=80,typeid=0,tcptypeid=3",
        "--camera",
        "sn=HEX1,ip=192.168.1.21,portctp=8080,typeid=0,tcptypeid=0x1F",
        "--camera",
        "sn=NONE1,ip=192.168.1.22,portctp=80,typeid=0,tcptypeid=",
        "--camera",
        "sn=SPLIT1,ip=192.168.1.23,portctp=80,typeid=0,tcptypeid=4,tcp=split",
        "--camera",
        "sn=WAIT1,ip=192.168.1.24,portctp=80,typeid=0,tcptypeid=6,tcp=interim100",
    });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // Rows match the --camera entries above by ip and port, so change both together. 0x1F is read
    // as 31. The split camera holds 4 but 0 is expected: the query does not wait for a body that
    // comes after the head.
    struct Case
    {
        const char* label;
        const char* ip;
        int32_t port;
        int32_t typeId;
    } cases[] = {
        { "decimal", "192.168.1.20", 80, 3 },
        { "hexadecimal on another port", "192.168.1.21", 8080, 31 },
        { "typeid left out", "192.168.1.22", 80, 0 },
        { "body after the head read", "192.168.1.23", 80, 0 },
        { "interim replies first", "192.168.1.24", 80, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CameraInfo camera = CameraAt(c.ip, c.port);
        const int before = lab::CountOpenDescriptors();
        QueryDeviceType(camera);
        EXPECT_EQ(camera.typeId, c.typeId);
        EXPECT_EQ(lab::CountOpenDescriptors(), before);
    }
}

TEST_F(DeviceTypeLabTest, UnansweredConnectionGivesUpAfterHalfASecond)
{
    const char* blackhole = std::getenv("TESSALY_LAB_BLACKHOLE_IP");
    ASSERT_NE(blackhole, nullptr);
    CameraInfo camera = CameraAt(blackhole, 80);
    const int before = lab::CountOpenDescriptors();
    auto start = Clock::now();
    QueryDeviceType(camera);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(camera.typeId, 0);
    // An address that refuses at once would also leave the type 0; this lower bound, 50 ms under
    // the half second, tells the two apart.
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 4500); // the connect wait only: the 5 s reply wait never starts
    EXPECT_EQ(lab::CountOpenDescriptors(), before); // the socket is closed
}

} // namespace
} // namespace tessaly
