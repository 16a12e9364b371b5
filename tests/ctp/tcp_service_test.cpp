// The simulated camera's service port, met by the real client. The test moves itself into a
// network namespace of its own first (root only, else skipped), so the simulated cameras live
// on a loopback that nothing else shares.
#include "base/unique_fd.h"
#include "camsim/tcp_service.h"
#include "protocol/ctp_exchange.h"
#include "protocol/device_type.h"
#include "tests/support/camera_record.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tessaly {
namespace {

using camsim::TcpEndpoint;
using camsim::TcpFault;
using camsim::TcpService;
using Clock = std::chrono::steady_clock;

// Runs the simulated camera's TcpService in this process and meets it with the real client calls,
// QueryDeviceType and CtpTransact, and with raw sockets. The environment class moves the process
// into its own network namespace before the first test, so the fixed ports are free. Each test
// then starts a service from Endpoint descriptions, connects over loopback, and checks replies,
// times or closed connections. Tests share the same ports, so a service must have released its
// port by the time its destructor returns.
class PrivateNetwork : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // unshare moves only the calling thread, but threads started later inherit its namespace.
        // It therefore has to run before any service starts its own threads.
        if (::unshare(CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "SKIP: a network namespace of its own needs root (%s)\n", std::strerror(errno));
            // Exit code 77 is the usual mark for a skipped test program. Leaving here ends the
            // whole run before any test could bind ports in the shared network.
            std::exit(77);
        }
        // Opened after unshare, because a socket belongs to the namespace it was created in. The
        // ioctl calls need a socket only as a handle, so nothing is sent on it.
        UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq request {};
        std::strcpy(request.ifr_name, "lo");
        if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) {
            std::fprintf(stderr, "SKIP: no loopback in the new namespace\n");
            std::exit(77);
        }
        // Loopback starts out down in a new namespace, and nothing could connect to 127.0.0.1. The
        // flags were read first so that setting IFF_UP keeps the others.
        request.ifr_flags |= IFF_UP;
        ASSERT_EQ(::ioctl(control.get(), SIOCSIFFLAGS, &request), 0);
    }
};
// The initializer registers the environment during static initialization, before the tests run.
// GoogleTest owns the object and deletes it.
const auto* const g_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

constexpr uint16_t kPort = 8080;

// The type is passed as text so that a test can choose its notation, or pass an empty string to
// have the typeid left out. The name holds markup characters for the web page test.
TcpEndpoint Endpoint(std::string typeIdText, TcpFault fault = TcpFault::None, uint16_t port = kPort)
{
    TcpEndpoint endpoint;
    endpoint.address = htonl(INADDR_LOOPBACK);
    endpoint.port = port;
    endpoint.typeIdText = std::move(typeIdText);
    endpoint.name = "Cam <1> & \"Lobby\"";
    endpoint.fault = fault;
    return endpoint;
}

CameraInfo Camera(uint16_t port = kPort)
{
    return test::CameraRecord({ .ip = "127.0.0.1", .portctp = port });
}

// Gives an invalid descriptor when the connection fails. Some tests use that as a probe for
// whether a port still listens.
UniqueFd Connect(uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        fd.reset();
    return fd;
}

// Everything the peer sends until it closes (at most 15 s).
std::string ReadAll(int fd)
{
    std::string all;
    const auto until = Clock::now() + std::chrono::seconds(15);
    // The short poll lets the deadline be checked about every 100 ms. Running out of time returns
    // the same string as a close would, so a caller that must tell them apart has to measure the
    // time.
    while (Clock::now() < until) {
        pollfd watch { fd, POLLIN, 0 };
        if (::poll(&watch, 1, 100) <= 0)
            continue;
        char chunk[1024];
        ssize_t received = ::recv(fd, chunk, sizeof(chunk), 0);
        // A reset counts as the end just like an orderly close. TCP may send one when the service
        // closes with input still unread.
        if (received <= 0)
            break;
        all.append(chunk, static_cast<size_t>(received));
    }
    return all;
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(TcpServiceTest, TypeQueryAgainstEveryKindOfServicePort)
{
    struct Case
    {
        const char* label;
        std::string typeIdText;
        TcpFault fault;
        int32_t typeId;
        long long atLeastMs;
    } cases[] = {
        { "decimal", "5", TcpFault::None, 5, 0 },
        { "hexadecimal", "0x1F", TcpFault::None, 31, 0 },
        { "typeid left out", "", TcpFault::None, 0, 0 },
        { "interim 100 replies first", "5", TcpFault::Interim100, 5, 500 },
        { "busy", "5", TcpFault::Busy503, 0, 0 },
        { "body in a later write", "5", TcpFault::SplitBody, 0, 0 },
        { "trickled", "5", TcpFault::Trickle, 0, 0 },
        { "closes at once", "5", TcpFault::CloseAtOnce, 0, 0 },
        { "silent: the reply wait of 5 s runs out", "5", TcpFault::Silent, 0, 4900 },
    };
    // Each pass builds a new service on the same port, and the one from the previous pass is
    // destroyed first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TcpService service;
        std::string error;
        ASSERT_TRUE(service.Start({ Endpoint(c.typeIdText, c.fault) }, error)) << error;
        CameraInfo camera = Camera();
        auto start = Clock::now();
        QueryDeviceType(camera);
        EXPECT_EQ(camera.typeId, c.typeId);
        EXPECT_GE(MillisecondsSince(start), c.atLeastMs);
        // Leaves 3 s of slack above the longest expected wait, the 5 s of the silent camera.
        EXPECT_LT(MillisecondsSince(start), 8000);
    }
}

TEST(TcpServiceTest, FaultsSeenThroughTheExchange)
{
    // Several faults look alike through the type query, which gives 0 for each. The result code
    // and text separate them here. A refusal packs Retry-After above the status: (5 << 16) | 503
    // is 328183.
    struct Case
    {
        const char* label;
        TcpFault fault;
        int32_t result;
        std::string text;
    } cases[] = {
        { "sound", TcpFault::None, CTP_OK, "typeid=5\r\ncfgsvr=ok\r\n" },
        { "interim 100 replies first", TcpFault::Interim100, CTP_OK, "typeid=5\r\ncfgsvr=ok\r\n" },
        { "busy with Retry-After 5", TcpFault::Busy503, (5 << 16) | 503, " Service Unavailable" },
        { "body in a later write", TcpFault::SplitBody, CTP_OK, "" },
        { "trickled", TcpFault::Trickle, CTP_BAD_REPLY, "-list\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TcpService service;
        std::string error;
        ASSERT_TRUE(service.Start({ Endpoint("5", c.fault) }, error)) << error;
        UniqueFd socket = Connect(kPort);
        ASSERT_TRUE(socket.valid());
        // The string goes in as the request body and comes back as the reply text. The trickled
        // case expects it unchanged, since a bad reply leaves it alone.
        std::string text = "-list\r\n\r\n";
        EXPECT_EQ(CtpTransact(socket.get(), "cfgsvr", nullptr, text, nullptr, 0, 0, 2000), c.result);
        EXPECT_EQ(text, c.text);
    }
}

TEST(TcpServiceTest, AnswersSeveralRequestsOnOneConnectionAndRefusesOtherCommands)
{
    TcpService service;
    std::string error;
    ASSERT_TRUE(service.Start({ Endpoint("7") }, error)) << error;
    UniqueFd socket = Connect(kPort);
    ASSERT_TRUE(socket.valid());
    std::string text = "-list\r\n\r\n";
    EXPECT_EQ(CtpTransact(socket.get(), "cfgsvr", nullptr, text, nullptr, 0, 0, 2000), CTP_OK);
    EXPECT_EQ(text, "typeid=7\r\ncfgsvr=ok\r\n");
    // Without this the previous reply would go out as the body of the next request.
    text.clear();
    EXPECT_EQ(CtpTransact(socket.get(), "reboot", nullptr, text, nullptr, 0, 0, 2000), 501);
    EXPECT_EQ(text, " Not Implemented");
}

TEST(TcpServiceTest, WebPageShowsTheNameEscaped)
{
    TcpService service;
    std::string error;
    ASSERT_TRUE(service.Start({ Endpoint("5") }, error)) << error;
    UniqueFd socket = Connect(kPort);
    ASSERT_TRUE(socket.valid());
    const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(socket.get(), request, sizeof(request) - 1, MSG_NOSIGNAL), ssize_t(sizeof(request) - 1));
    // Relies on the service closing the connection after the page; otherwise ReadAll would sit out
    // its 15 s.
    std::string page = ReadAll(socket.get());
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("<h1>Cam &lt;1&gt; &amp; &quot;Lobby&quot;</h1>"), std::string::npos) << page;
    // Searches the whole page, so an unescaped copy of the name outside the heading fails too.
    EXPECT_EQ(page.find("<1>"), std::string::npos);
}

TEST(TcpServiceTest, RudeClientsAreDropped)
{
    TcpService service;
    std::string error;
    ASSERT_TRUE(service.Start({ Endpoint("5") }, error)) << error;
    struct Case
    {
        const char* label;
        std::string bytes;
    } cases[] = {
        { "garbage", "\x01\x02\x03 hello\r\n\r\n" },
        { "head that never ends", std::string(9000, 'C') },
        { "says nothing", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UniqueFd socket = Connect(kPort);
        ASSERT_TRUE(socket.valid());
        ::send(socket.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        auto start = Clock::now();
        // An empty result means only that no bytes came; the time check below shows that the
        // connection was really ended.
        EXPECT_EQ(ReadAll(socket.get()), "");
        EXPECT_LT(MillisecondsSince(start), 12000); // dropped after about 3 s idle, well before ReadAll gives up
    }
    CameraInfo camera = Camera();
    QueryDeviceType(camera); // still serving
    EXPECT_EQ(camera.typeId, 5);
}

TEST(TcpServiceTest, UpdateMovesAnEndpointAndStartRefusesATakenPort)
{
    TcpService service;
    std::string error;
    ASSERT_TRUE(service.Start({ Endpoint("5"), Endpoint("6", TcpFault::None, kPort + 1) }, error)) << error;

    TcpService second;
    EXPECT_FALSE(second.Start({ Endpoint("9") }, error));
    EXPECT_NE(error.find("127.0.0.1:8080"), std::string::npos) << error;

    EXPECT_FALSE(service.Update(0, Endpoint("7", TcpFault::None, kPort + 1), error)); // taken by endpoint 1
    // Only endpoints 0 and 1 exist, so index 5 must be refused.
    EXPECT_FALSE(service.Update(5, Endpoint("7"), error));
    ASSERT_TRUE(service.Update(0, Endpoint("7", TcpFault::None, kPort + 2), error)) << error;
    // Keeping its own port must not count as a clash with itself. The text 0x10 reads back as 16.
    ASSERT_TRUE(service.Update(1, Endpoint("0x10", TcpFault::None, kPort + 1), error)) << error; // same port

    CameraInfo moved = Camera(kPort + 2);
    QueryDeviceType(moved);
    EXPECT_EQ(moved.typeId, 7);
    CameraInfo changed = Camera(kPort + 1);
    QueryDeviceType(changed);
    EXPECT_EQ(changed.typeId, 16);
    // The old place is closed once the service has taken the move in.
    const auto until = Clock::now() + std::chrono::seconds(30);
    // Update can return before the old listener is closed, so this probes port 8080 every 20 ms.
    // The check after the loop fails if the deadline ended it instead.
    while (Connect(kPort).valid() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Connect(kPort).valid());
}

TEST(TcpServiceTest, StopEndsPromptlyWithConnectionsOpen)
{
    // Held by pointer so the test can destroy the service while its own client socket stays open.
    auto service = std::make_unique<TcpService>();
    std::string error;
    ASSERT_TRUE(service->Start({ Endpoint("5", TcpFault::Silent) }, error)) << error;
    UniqueFd idle = Connect(kPort);
    ASSERT_TRUE(idle.valid());
    // Gives the service time to accept, so that the stop meets an open connection and not just one
    // waiting in the listen queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    service.reset();
    EXPECT_LT(MillisecondsSince(start), 2500); // before the 3 s idle drop could have closed the connection
    EXPECT_EQ(ReadAll(idle.get()), ""); // closed by the stop
    EXPECT_FALSE(Connect(kPort).valid());
}

} // namespace
} // namespace tessaly
