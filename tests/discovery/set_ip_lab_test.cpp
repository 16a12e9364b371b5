// The set-IP command over real sockets in the lab, against camsim, by the routing table's choice.
#include "base/unique_fd.h"
#include "protocol/discovery.h"
#include "protocol/set_ip.h"
#include "tests/discovery/lab_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::Args;
using labtest::LabTest;
using labtest::SearchOverHostCards;
using labtest::SecondsOf;

using SetIpLab = LabTest;

// Sends a full set of settings to the camera CAM1 at 192.168.1.20. camsim answers only if its
// camera has that serial number and address, so tests provoke silence by changing the camera and
// not this call.
SetIpOutcome SetCam1(const char* password, const char* newIp = "192.168.1.60")
{
    SetIpSettings settings;
    settings.sn = "CAM1";
    settings.interfaceIp = "192.168.1.20";
    settings.password = password;
    settings.ip = newIp;
    settings.netmask = "255.255.255.0";
    settings.gateway = "192.168.1.1";
    settings.name = "Front door";
    settings.dns1 = "192.168.1.1";
    settings.dns2 = "192.168.1.2";
    settings.mac = "00:11:22:33:44:66";
    settings.port = 8080;
    return SendSetIp(settings, 0); // card 0, as for a reply whose card the kernel did not name
}

// Whether a TCP connection to ip:port completes within a second.
bool Connects(const char* ip, uint16_t port)
{
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, ip, &to.sin_addr);
    // The socket does not block, so connect normally returns before the handshake is done. Its
    // result is not needed here: poll waits for the end and SO_ERROR then tells how it went.
    connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd writable { fd.get(), POLLOUT, 0 };
    if (poll(&writable, 1, 1000) != 1)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    // A refused connection makes the socket writable too, so poll alone cannot tell success from
    // failure. Only an error value of 0 means connected.
    getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}

// Returns whole datagrams in the order received, so a test can compare every byte and also see
// whether the command was sent more than once.
std::vector<std::string> SetIpDatagrams(const CamsimProcess& camsim)
{
    std::vector<std::string> setips;
    for (const std::string& d : camsim.ReceivedDatagrams()) {
        if (d.rfind("CMD setip", 0) == 0)
            setips.push_back(d);
    }
    return setips;
}

// Every text setting has the same value, so this checks the layout, the line order and the length,
// not which setting lands in which line. The next test uses distinct values for the address, name,
// port and mac.
TEST_F(SetIpLab, SendsTheExactCommandBytes)
{
    struct Case
    {
        const char* label;
        bool dhcp;
        const char* text; // every text input
        int32_t port;
        std::string body;
    };
    const Case cases[] = {
        { "all texts empty", false, "", 0,
          "-sn \r\n-interface \r\n-pswd \r\n-dhcpen 0\r\n-ip \r\n-netmask \r\n-defgw \r\n-name \r\n-mdns \r\n"
          "-sdns \r\n-mac \r\n-port 0\r\n\r\n" },
        { "dhcp on, negative port, texts unchanged", true, "a b=c", -8080,
          "-sn a b=c\r\n-interface a b=c\r\n-pswd a b=c\r\n-dhcpen 1\r\n-ip a b=c\r\n-netmask a b=c\r\n"
          "-defgw a b=c\r\n-name a b=c\r\n-mdns a b=c\r\n-sdns a b=c\r\n-mac a b=c\r\n-port -8080\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No camera is configured, so nobody answers and the expected outcome is no answer, while
        // the command is still logged.
        CamsimProcess camsim(Args({ "--no-tcp" }));
        ASSERT_TRUE(camsim.ready()) << camsim.error();
        const std::string text = c.text;
        const SetIpOutcome outcome
            = SendSetIp({ text, text, text, c.dhcp, text, text, text, text, text, text, text, c.port }, 0);
        EXPECT_EQ(outcome.kind, SETIP_NO_ANSWER);
        // The length counts the body only, including its closing blank line. The empty case gives
        // 106. The other adds 10 texts of 5 characters and 4 more for "-8080" in place of "0",
        // which gives 160.
        const std::string expected
            = "CMD setip CTP/1.0\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
        ASSERT_TRUE(camsim.WaitForLog([](const std::string& l) { return l.rfind("setip ", 0) == 0; }));
        EXPECT_EQ(SetIpDatagrams(camsim), std::vector<std::string> { expected });
    }
}

TEST_F(SetIpLab, AcceptedSettingsShowInTheNextSearch)
{
    // Started without "--no-tcp", unlike the other tests here, because this one connects to the
    // camera's service port before and after the change.
    CamsimProcess camsim(
        Args({ "--camera", "sn=CAM1,ip=192.168.1.20,name=Lobby", "--camera", "sn=CAM2,ip=192.168.1.21" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    EXPECT_TRUE(Connects("192.168.1.20", 80));
    // Counted after the first connection has been closed, so the equal count after SetCam1 shows
    // that the command left no descriptor open.
    const int descriptors = lab::CountOpenDescriptors();
    const SetIpOutcome outcome = SetCam1("admin");
    EXPECT_EQ(outcome.kind, SETIP_ACCEPTED);
    EXPECT_EQ(outcome.status, "");
    EXPECT_EQ(lab::CountOpenDescriptors(), descriptors);

    SearchRequest cam1;
    cam1.serial = "CAM1";
    const SearchResult found = SearchOverHostCards(cam1);
    ASSERT_EQ(found.status, SearchStatus::Ran);
    const std::vector<CameraInfo>& records = found.records;
    // CAM2 is running too, so a single record shows that the search by serial number left it out.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].ip, "192.168.1.60");
    EXPECT_STREQ(records[0].name, "Front door");
    EXPECT_EQ(records[0].portctp, 8080);
    EXPECT_STREQ(records[0].mac, "00:11:22:33:44:66");
    // The camera restarted its service port on the new address and port.
    EXPECT_TRUE(Connects("192.168.1.60", 8080));
    EXPECT_FALSE(Connects("192.168.1.20", 80));
}

TEST_F(SetIpLab, AnswersAreReadAsTheCameraGaveThem)
{
    struct Case
    {
        const char* label;
        std::string camera;
        const char* password;
        SetIpKind kind;
        std::string status;
    };
    // The status text is kept only for a refusal; accepted and unanswered commands leave it empty.
    // Blanks before 200 and words after it do not matter. An answer of 13 bytes is the shortest
    // accepted here, and one of 12 bytes is ignored until the wait runs out.
    const Case cases[] = {
        { "wrong password", "", "wrong", SETIP_REFUSED, "401 Unauthorized" },
        { "another status", ",setip=status:403 Forbidden", "admin", SETIP_REFUSED, "403 Forbidden" },
        { "blanks before 200 and words behind it", ",setip=status:  200 fine\\, thanks", "admin", SETIP_ACCEPTED, "" },
        { "status not a number", ",setip=status:Not allowed", "admin", SETIP_REFUSED, "Not allowed" },
        { "lower-case ctp/1.0", ",setip=lower", "admin", SETIP_ACCEPTED, "" },
        { "answer of 13 bytes", ",setip=short13", "admin", SETIP_ACCEPTED, "" },
        { "answer of 12 bytes is passed over", ",setip=short12", "admin", SETIP_NO_ANSWER, "" },
        { "camera's own password", ",pswd=s3cret", "s3cret", SETIP_ACCEPTED, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CamsimProcess camsim(Args({ "--no-tcp", "--camera", "sn=CAM1,ip=192.168.1.20" + c.camera }));
        ASSERT_TRUE(camsim.ready()) << camsim.error();
        const SetIpOutcome outcome = SetCam1(c.password);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.status, c.status);
    }
}

TEST_F(SetIpLab, SilenceIsNoAnswerAfterAboutOneSecond)
{
    struct Case
    {
        const char* label;
        std::string camera;
    };
    const Case cases[] = {
        { "silent camera", "sn=CAM1,ip=192.168.1.20,setip=silent" },
        { "another serial number", "sn=CAM9,ip=192.168.1.20" },
        { "another interface address", "sn=CAM1,ip=192.168.1.99" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CamsimProcess camsim(Args({ "--no-tcp", "--camera", c.camera }));
        ASSERT_TRUE(camsim.ready()) << camsim.error();
        // Filled with values that no case expects, so an outcome that was left untouched fails
        // both checks.
        SetIpOutcome outcome { SETIP_ACCEPTED, "unset" };
        const double seconds = SecondsOf([&] { outcome = SetCam1("admin"); });
        EXPECT_EQ(outcome.kind, SETIP_NO_ANSWER);
        EXPECT_EQ(outcome.status, "");
        // The lower limit sits just under the 1 s wait and shows that the call did not give up
        // early.
        EXPECT_GE(seconds, 0.95);
        EXPECT_LE(seconds, 3.5); // the 1 s answer wait, with slack for a loaded machine
    }
}

// Here datagrams that are not answers do lengthen the wait, unlike in the search. One every 100 ms
// carries it past the usual 1 s, and the 5 s cap ends it.
TEST_F(SetIpLab, WaitEndsWithinFiveSecondsUnderAFlood)
{
    CamsimProcess camsim(Args({ "--no-tcp", "--camera", "sn=CAM1,ip=192.168.1.20,setip=silent", "--flood-ms", "9000",
                                "--flood-interval-ms", "100" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    SetIpOutcome outcome { SETIP_ACCEPTED, {} };
    const double seconds = SecondsOf([&] { outcome = SetCam1("admin"); });
    EXPECT_EQ(outcome.kind, SETIP_NO_ANSWER);
    EXPECT_GE(seconds, 4.5) << "the flood kept the wait going to its cap";
    EXPECT_LE(seconds, 8.0); // the 5 s cap, with slack, well before the 9 s flood ends
}

TEST_F(SetIpLab, WithoutASocketNothingIsSentAndItSaysSoAtOnce)
{
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Only the soft limit is lowered, so it can be raised again without extra rights. Descriptors
    // that are already open keep working, but no new one can be made, so creating the socket
    // fails.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    SetIpOutcome outcome { SETIP_ACCEPTED, {} };
    const double seconds = SecondsOf([&] { outcome = SetCam1("admin"); });
    // Restored before any check runs. An assert between the two setrlimit calls could leave the
    // process unable to open anything for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(outcome.kind, SETIP_NOT_SENT);
    EXPECT_EQ(outcome.error, EMFILE);
    EXPECT_LT(seconds, 0.9); // below the 1 s answer wait
}

} // namespace
} // namespace tessaly
