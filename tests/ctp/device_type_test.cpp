// The type query against scripted cameras on 127.0.0.1.
#include "protocol/device_type.h"
#include "scripted_peer.h"
#include "tests/support/camera_record.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <string>

namespace tessaly {
namespace {

using test::ScriptedPeer;
using test::Send;
using Clock = std::chrono::steady_clock;

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

CameraInfo CameraAt(const char* ip, int32_t port, int32_t typeId = 0)
{
    return test::CameraRecord({ .ip = ip, .typeId = typeId, .portctp = port });
}

TEST(QueryDeviceTypeTest, StoresTheTypeidOfTheReplyBody)
{
    const std::string head = "CTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    struct Case
    {
        const char* label;
        std::string reply;
        int32_t before;
        int32_t after;
    } cases[] = {
        { "decimal", head + "typeid=3\r\n", 0, 3 },
        { "hexadecimal", head + "typeid=0x1F\r\n", 0, 31 },
        { "octal", head + "typeid=010\r\n", 0, 8 },
        { "colon separator", head + "typeid: 3\r\n", 0, 3 },
        { "blank separator", head + "typeid 3\r\n", 0, 3 },
        { "key in any case, among other lines", head + "name=cam\r\nTypeID=7\r\nversion=1\r\n", 0, 7 },
        { "no typeid line", head + "name=cam\r\n", 0, 0 },
        { "typeid line without CR LF", head + "typeid=3", 0, 0 },
        { "body not read after a bare status line", "CTP/1.0 200 OK\r\n\r\ntypeid=3\r\n", 0, 0 },
        { "an answer of 0", head + "typeid=0\r\n", 0, 0 },
        { "a 200 clears what the record held", head + "name=cam\r\n", 9, 0 },
        { "another status leaves it", "CTP/1.0 404 Not Found\r\n\r\n", 9, 9 },
        { "busy leaves it", "CTP/1.0 503 Busy\r\nRetry-After: 5\r\n\r\n", 9, 9 },
        { "garbage leaves it", "\x01\x02\r\n\r\n", 9, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedPeer peer({ Send(c.reply) });
        CameraInfo camera = CameraAt("127.0.0.1", 0x10000 | peer.port(), c.before); // only the low 16 bits count
        const int before = OpenDescriptors();
        QueryDeviceType(camera);
        EXPECT_EQ(camera.typeId, c.after);
        peer.Finish(); // the peer's end of the connection is a descriptor of this process too
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(peer.Request(), "CMD cfgsvr CTP/1.0\r\nContent-Length: 9\r\n\r\n-list\r\n\r\n");
    }
}

TEST(QueryDeviceTypeTest, NoCameraThereLeavesTheTypeAndClosesTheSocket)
{
    // A port where nothing listens: bound but never listening, and held to the end, so no other
    // socket (of this test or one running beside it) can take it meanwhile.
    UniqueFd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in heldAddress {};
    heldAddress.sin_family = AF_INET;
    heldAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t heldLength = sizeof(heldAddress);
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<sockaddr*>(&heldAddress), sizeof(heldAddress)), 0);
    ASSERT_EQ(::getsockname(held.get(), reinterpret_cast<sockaddr*>(&heldAddress), &heldLength), 0);
    const uint16_t freePort = ntohs(heldAddress.sin_port);
    // Linux would take 0.0.0.0 for this machine and reach this peer; no camera has that address.
    ScriptedPeer local({ Send("CTP/1.0 200 OK\r\nA: b\r\n\r\ntypeid=3\r\n") });
    struct Case
    {
        const char* label;
        const char* ip;
        int32_t port;
    } cases[] = {
        { "connection refused", "127.0.0.1", freePort },
        { "not an address", "camera.local", 80 },
        { "empty address", "", 80 },
        { "0.0.0.0 is no camera", "0.0.0.0", local.port() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CameraInfo camera = CameraAt(c.ip, c.port);
        const int before = OpenDescriptors();
        auto start = Clock::now();
        QueryDeviceType(camera);
        // Far below the 5 s reply wait: it gives up without waiting for a reply.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
        EXPECT_EQ(camera.typeId, 0);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST(QueryDeviceTypeTest, AddressThatFillsItsWholeBufferIsReadNoFurther)
{
    CameraInfo camera {};
    std::memset(camera.ip, '1', sizeof(camera.ip)); // no terminator inside the field
    camera.portctp = 80;
    std::memset(camera.netmask, '2', sizeof(camera.netmask));
    QueryDeviceType(camera);
    EXPECT_EQ(camera.typeId, 0);
}

} // namespace
} // namespace tessaly
