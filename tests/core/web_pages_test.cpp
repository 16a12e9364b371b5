// The decisions before a camera's page goes to the browser: the internet-address link, the
// question for a camera outside every network of this PC, and the texts of a failed opening.
#include "core/save_flow.h"
#include "core/web_pages.h"
#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tessaly {
namespace {

using test::Camera;
using test::HostCardOf;
using test::Ip;

TEST(InternetLink, OpensOnlyAHostACameraMayPointAtAndLeavesOutWhatFollowsIt)
{
    const std::vector<LocalAddress> pc = { { Ip("10.77.0.1"), Ip("255.255.255.0") } };
    const struct
    {
        const char* label;
        const char* ddn;
        const char* extip;
        int32_t extport;
        const char* text;
        bool opens;
        // Holdable does not imply that the link opens: the row without a port has Holdable and
        // still opens is false, so both values are checked.
        CameraAddressUse refusal;
    } cases[] = {
        { "a name", "cam.example.org", "", 8080, "http://cam.example.org:8080", true, CameraAddressUse::Holdable },
        { "extip without ddn", "", "203.0.113.9", 8081, "http://203.0.113.9:8081", true, CameraAddressUse::Holdable },
        { "loopback", "127.0.0.1", "", 631, "http://127.0.0.1:631", false, CameraAddressUse::Loopback },
        { "loopback by name", "LocalHost.", "", 631, "http://LocalHost.:631", false, CameraAddressUse::Loopback },
        { "a name under localhost", "x.localhost", "", 80, "http://x.localhost:80", false, CameraAddressUse::Loopback },
        { "loopback as browsers read 127.1", "127.1", "", 631, "http://127.1:631", false,
          CameraAddressUse::NotAnAddress },
        { "loopback as one number", "2130706433", "", 631, "http://2130706433:631", false,
          CameraAddressUse::NotAnAddress },
        { "the PC's own address", "", "10.77.0.1", 8080, "http://10.77.0.1:8080", false,
          CameraAddressUse::ThisComputer },
        { "the PC's subnet broadcast", "10.77.0.255", "", 80, "http://10.77.0.255:80", false,
          CameraAddressUse::Broadcast },
        { "multicast", "239.0.0.1", "", 80, "http://239.0.0.1:80", false, CameraAddressUse::Multicast },
        { "a path and a query are left out", "10.77.0.1/cgi-bin/x?a=", "", 8080, "http://10.77.0.1:8080", false,
          CameraAddressUse::ThisComputer },
        { "a path after a camera's host", "10.77.0.9/cgi-bin/x?a=", "", 8080, "http://10.77.0.9:8080", true,
          CameraAddressUse::Holdable },
        { "a port of its own is left out", "cam.example.org:99", "", 8080, "http://cam.example.org:8080", true,
          CameraAddressUse::Holdable },
        { "no host", "", "", 8080, "http://:8080", false, CameraAddressUse::NotAnAddress },
        { "no port: the bare text, greyed", "10.77.0.1/x", "", 0, "10.77.0.1/x", false, CameraAddressUse::Holdable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The camera's own address is the same holdable one in every row, so a refusal can only
        // come from the internet fields written below.
        CameraInfo camera = Camera("SN", "10.77.0.20");
        std::snprintf(camera.ddn, sizeof camera.ddn, "%s", c.ddn);
        std::snprintf(camera.extip, sizeof camera.extip, "%s", c.extip);
        camera.extport = c.extport;
        const InternetLink link = BuildInternetLink(camera, pc);
        EXPECT_EQ(link.text, c.text);
        EXPECT_EQ(link.opens, c.opens);
        EXPECT_EQ(link.refusal, c.refusal);
        EXPECT_EQ(InternetLinkRefusalText(link, Language::English).empty(), c.opens || c.extport == 0);
    }

    // The sentence must name the refused host and the reason, in both languages.
    CameraInfo loop = Camera("SN", "10.77.0.20");
    std::snprintf(loop.ddn, sizeof loop.ddn, "%s", "127.0.0.1");
    loop.extport = 631;
    EXPECT_EQ(InternetLinkRefusalText(BuildInternetLink(loop, pc), Language::English),
              "The internet address is not opened: 127.0.0.1 is a loopback address of this computer.");
    EXPECT_EQ(InternetLinkRefusalText(BuildInternetLink(loop, pc), Language::Chinese),
              "外网地址没有打开：127.0.0.1是本机的回环地址。");
    // The port stays 631, so a sentence is still due. The name now holds angle brackets and a
    // character outside ASCII; none of it may reach the text, which falls back to the sentence for
    // a camera without a host.
    std::snprintf(loop.ddn, sizeof loop.ddn, "%s", "<b>x\xE2\x80\xAE</b>");
    EXPECT_EQ(InternetLinkRefusalText(BuildInternetLink(loop, pc), Language::English),
              "The internet address is not opened: the camera names no host.")
        << "markup is no host";
}

// An empty URL means that there is no page to open, so a caller has to check for it before
// starting a browser.
TEST(CameraPageUrl, OpensTheCameraAtItsServicePortOnlyAtAnAddressACameraMayHold)
{
    const std::vector<LocalAddress> pc = { { Ip("10.77.0.1"), Ip("255.255.255.0") } };
    const struct
    {
        const char* label;
        const char* ip;
        const char* url;
    } cases[] = {
        { "a camera on the PC's subnet", "10.77.0.20", "http://10.77.0.20:8091" },
        { "a camera beyond it", "192.168.5.9", "http://192.168.5.9:8091" },
        { "loopback", "127.0.0.1", "" },
        { "the PC itself", "10.77.0.1", "" },
        { "the limited broadcast", "255.255.255.255", "" },
        { "no whole dotted quad", "127.1", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CameraInfo camera = Camera("SN", c.ip);
        // The expected URLs end in this number, which shows that the port is taken from the
        // camera's record and is not a fixed web port.
        camera.portctp = 8091;
        EXPECT_EQ(CameraPageUrl(camera, pc), c.url);
    }
}

// The function answers true only when it can tell that the address is outside. In doubt it answers
// false, so the user is not asked a question without grounds.
TEST(OutsideEveryUpCard, AsksOnlyForAnAddressNoUpCardReaches)
{
    HostCard eth0 = HostCardOf(2, "eth0", { { Ip("10.77.0.1"), Ip("255.255.255.0") } });
    HostCard wlan0 = HostCardOf(3, "wlan0", { { Ip("192.168.50.10"), Ip("255.255.255.0") } });
    HostCard lo = HostCardOf(1, "lo", { { Ip("127.0.0.1"), Ip("255.0.0.0") } });
    lo.loopback = true;
    const std::vector<HostCard> cards = { lo, eth0, wlan0 };
    EXPECT_TRUE(OutsideEveryUpCard("192.168.1.64", cards));
    EXPECT_FALSE(OutsideEveryUpCard("10.77.0.64", cards));
    EXPECT_FALSE(OutsideEveryUpCard("192.168.50.64", cards));
    // The list above holds copies of the cards, so this change does not reach it; the next check
    // builds a new list. The same address that wlan0 reached while up now counts as outside.
    wlan0.up = false;
    EXPECT_TRUE(OutsideEveryUpCard("192.168.50.64", std::vector<HostCard> { lo, eth0, wlan0 }))
        << "a card that is down";
    EXPECT_FALSE(OutsideEveryUpCard("192.168.1.64", {})) << "no card list: nothing known";
    EXPECT_FALSE(OutsideEveryUpCard("not an address", cards));

    // The second argument is the name of the card whose network the user is told to use; it goes
    // into the sentence unchanged.
    EXPECT_EQ(OutsideEveryNetworkQuestion("192.168.1.64", "eth0", Language::English),
              "192.168.1.64 is outside every network of this PC; give it an address in eth0's network first");
    EXPECT_EQ(OutsideEveryNetworkQuestion("192.168.1.64", "eth0", Language::Chinese),
              "192.168.1.64不在这台电脑的任何网络中；请先给它一个eth0网络中的地址");
    EXPECT_EQ(OpenAnywayButtonText(Language::English), "Open anyway");
    EXPECT_EQ(CancelButtonText(Language::Chinese), "取消");
}

TEST(TypeUnknownText, SaysThePortAndTheWaitThatRanOut)
{
    const struct
    {
        const char* label;
        // The three values are the way the query ended, the port and the wait in milliseconds. The
        // wait is 0 in the rows whose text names no time.
        TypeQueryOutcome outcome;
        const char* english;
        const char* chinese;
    } cases[] = {
        { "no connection within the connection wait",
          { TypeQueryEnd::ConnectTimedOut, 80, 500 },
          "Type unknown: no answer on port 80 within 0.5 s",
          "类型未知：端口80在0.5秒内没有应答" },
        { "no reply within the reply wait",
          { TypeQueryEnd::ReplyTimedOut, 8000, 5000 },
          "Type unknown: no answer on port 8000 within 5 s",
          "类型未知：端口8000在5秒内没有应答" },
        { "a refused connection",
          { TypeQueryEnd::ConnectionRefused, 81, 0 },
          "Type unknown: port 81 refused the connection",
          "类型未知：端口81拒绝了连接" },
        { "an answer without a type",
          { TypeQueryEnd::NoType, 80, 0 },
          "Type unknown: port 80 gave no type",
          "类型未知：端口80没有给出类型" },
        { "answered", { TypeQueryEnd::Answered, 80, 0 }, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Milliseconds are written as seconds without needless decimals: 500 becomes "0.5 s" and
        // 5000 becomes "5 s". An answered query gives an empty text in both languages.
        EXPECT_EQ(TypeUnknownText(c.outcome, Language::English), c.english);
        EXPECT_EQ(TypeUnknownText(c.outcome, Language::Chinese), c.chinese);
    }
    // The number is the opener's exit status. A status of 4 means that it ran and failed, so the
    // advice concerns the browser; -1 means that it never started, so the advice is to install the
    // opener too.
    EXPECT_EQ(OpenerFailureText("xdg-open", 4, Language::English),
              "The web page was not opened: xdg-open ended with status 4. Check that a web browser is installed and "
              "set as the default one.");
    EXPECT_EQ(OpenerFailureText("xdg-open", -1, Language::English),
              "The web page was not opened: xdg-open could not be started. Install xdg-utils and a web browser.");
}

} // namespace
} // namespace tessaly
