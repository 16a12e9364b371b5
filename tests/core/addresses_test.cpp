// Which addresses a camera can hold, and conflicts with other cameras and the PC.
#include "core/addresses.h"

#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::Camera;
using test::Ip;

const std::vector<LocalAddress> kPc
    = { { Ip("10.77.0.1"), Ip("255.255.255.0") }, { Ip("192.168.50.10"), Ip("255.255.255.0") } };

TEST(ClassifyCameraAddress, TheAddressesACameraCanHold)
{
    const std::pair<const char*, CameraAddressUse> cases[] = {
        { "10.77.0.20", CameraAddressUse::Holdable },
        { "10.10.0.5", CameraAddressUse::Holdable },
        { "0.0.0.0", CameraAddressUse::Unspecified },
        { "127.0.0.1", CameraAddressUse::Loopback },
        { "127.1.2.3", CameraAddressUse::Loopback },
        { "224.0.0.1", CameraAddressUse::Multicast },
        { "239.255.255.250", CameraAddressUse::Multicast },
        { "255.255.255.255", CameraAddressUse::Broadcast },
        { "10.77.0.255", CameraAddressUse::Broadcast },
        { "10.78.0.255", CameraAddressUse::Holdable },
        { "10.77.0.1", CameraAddressUse::ThisComputer },
        { "192.168.50.10", CameraAddressUse::ThisComputer },
        { "", CameraAddressUse::NotAnAddress },
        { "camera", CameraAddressUse::NotAnAddress },
        { "10.77.0", CameraAddressUse::NotAnAddress },
        { "10.77.0.256", CameraAddressUse::NotAnAddress },
    };
    for (const auto& [ip, use] : cases) {
        SCOPED_TRACE(ip);
        EXPECT_EQ(ClassifyCameraAddress(ip, kPc), use);
    }
}

TEST(ClassifyCameraAddress, TheReasonNamesTheAddress)
{
    EXPECT_EQ(CameraAddressRefusalText(CameraAddressUse::Loopback, "127.0.0.1", Language::English),
              "Not asked: the camera reports 127.0.0.1, a loopback address of this computer.");
    EXPECT_EQ(CameraAddressRefusalText(CameraAddressUse::ThisComputer, "10.77.0.1", Language::Chinese),
              "未连接：摄像机报告的地址10.77.0.1是本机自己的地址。");
    EXPECT_EQ(CameraAddressRefusalText(CameraAddressUse::NotAnAddress, "a\x1b[2Jb", Language::English),
              "Not asked: the camera reports \"a\\x1B[2Jb\", which is not an IPv4 address.");
    EXPECT_EQ(CameraAddressRefusalText(CameraAddressUse::Holdable, "10.77.0.20", Language::English), "");
    EXPECT_EQ(WebPageRefusalText(CameraAddressUse::Multicast, "239.1.1.1", Language::English),
              "The web page was not opened: the camera reports 239.1.1.1, a multicast address.");
    EXPECT_EQ(WebPageRefusalText(CameraAddressUse::Holdable, "10.77.0.20", Language::English), "");
}

TEST(FindAddressConflict, AnotherCameraOrThePc)
{
    const std::vector<CameraInfo> lastSearch
        = { Camera("SELF", "10.77.0.20", "Door"), Camera("SELF", "172.20.0.5", "Door"),
            Camera("OTHER", "10.77.0.30",
                   "Hall \xE2\x80\xAE"
                   "evil") };
    struct Case
    {
        const char* label;
        const char* ip;
        AddressConflict::Holder holder;
        const char* question;
    };
    const Case cases[] = {
        { "another camera's address", "10.77.0.30", AddressConflict::Holder::Camera,
          "Address 10.77.0.30 is already used by camera OTHER (Hall <U+202E>evil). Save anyway?" },
        { "the camera's own other interface", "172.20.0.5", AddressConflict::Holder::None, "" },
        { "the camera's present address", "10.77.0.20", AddressConflict::Holder::None, "" },
        { "the PC's address", "192.168.50.10", AddressConflict::Holder::ThisComputer,
          "Address 192.168.50.10 is already used by this computer. Save anyway?" },
        { "a free address", "10.77.0.40", AddressConflict::Holder::None, "" },
        { "no address at all", "abc", AddressConflict::Holder::None, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const AddressConflict conflict = FindAddressConflict(c.ip, "SELF", lastSearch, kPc);
        EXPECT_EQ(conflict.holder, c.holder);
        EXPECT_EQ(AddressConflictQuestion(conflict, Language::English), c.question);
    }
    const AddressConflict camera = FindAddressConflict("10.77.0.30", "SELF", lastSearch, kPc);
    EXPECT_EQ(camera.sn, "OTHER");
    EXPECT_EQ(AddressConflictQuestion(camera, Language::Chinese),
              "地址10.77.0.30已被摄像机OTHER（Hall <U+202E>evil）使用。仍然保存吗？");
}

TEST(DottedQuads, StrictReadingAndMasks)
{
    EXPECT_EQ(ParseDottedQuad("192.168.1.20").value_or(0), Ip("192.168.1.20"));
    EXPECT_FALSE(ParseDottedQuad("0x7f.1").has_value());
    EXPECT_FALSE(ParseDottedQuad(" 1.2.3.4").has_value());
    EXPECT_EQ(AddressOfText(""), 0u);
    EXPECT_EQ(AddressOfText("nonsense"), 0xFFFFFFFFu);
    EXPECT_EQ(PrefixLengthOfMask(Ip("255.255.255.0")).value_or(-1), 24);
    EXPECT_EQ(PrefixLengthOfMask(Ip("0.0.0.0")).value_or(-1), 0);
    EXPECT_EQ(PrefixLengthOfMask(Ip("255.255.255.255")).value_or(-1), 32);
    EXPECT_FALSE(PrefixLengthOfMask(Ip("255.0.255.0")).has_value());
}

} // namespace
} // namespace tessaly
