// Who holds which address: the list, the addresses accepted since the search, the PC and its
// neighbours; and "Same as this computer" and the conflict check that follow from it.
#include "core/known_addresses.h"
#include "core/save_flow.h"

#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::Camera;
using test::Card;
using test::FakeNetwork;
using test::Ip;

// Six factory-default cameras behind eth0 (10.77.0.1/24); a neighbour on 10.77.0.2.
class FactoryDefaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::MakeTwoCardPc(network);
        for (const char* sn : { "F1", "F2", "F3", "F4", "F5", "F6" })
            list.push_back(Camera(sn, "192.168.1.64", "Factory"));
        network.neighbours = { Ip("10.77.0.2") };
    }

    KnownAddresses Known()
    {
        KnownAddresses known(list, network.LocalAddresses(), network.neighbours);
        for (const auto& [ip, sn] : accepted)
            known.AddCameraAddress(ip, sn, "Factory");
        return known;
    }

    // "Same as this computer" for camera `sn` shown with `cameraIp`, on eth0.
    std::string SameAsPc(const char* sn, const char* cameraIp)
    {
        SameAsPcRequest request;
        request.cameraIp = cameraIp;
        request.card = Card(2, "eth0", "10.77.0.1");
        request.cameraSn = sn;
        const KnownAddresses known = Known();
        request.known = &known;
        return SameAsThisComputer(request, ReadPcFacts(network)).ip;
    }

    FakeNetwork network;
    std::vector<CameraInfo> list;
    std::vector<std::pair<std::string, std::string>> accepted; // ip, sn
};

TEST_F(FactoryDefaults, OneAddressIsNeverHandedOutTwice)
{
    EXPECT_EQ(SameAsPc("F1", "192.168.1.64"), "10.77.0.3") << "the PC is .1, a neighbour .2";
    accepted.emplace_back("10.77.0.3", "F1");
    EXPECT_EQ(SameAsPc("F2", "192.168.1.64"), "10.77.0.4") << "F1 took .3 although its row shows .64";
    EXPECT_EQ(SameAsPc("F1", "10.77.0.3"), "10.77.0.3") << "F1 keeps the address it took";

    // The check after the save saw F1 at .3: its record says so, and the rule is the same.
    accepted.clear();
    std::snprintf(list[0].ip, sizeof list[0].ip, "10.77.0.3");
    EXPECT_EQ(SameAsPc("F2", "192.168.1.64"), "10.77.0.4");
}

TEST_F(FactoryDefaults, ATakenAddressInsideTheSubnetMovesToAFreeOne)
{
    list.push_back(Camera("NEAR", "10.77.0.9", "Near"));
    const struct
    {
        const char* label;
        const char* cameraIp;
        const char* expected;
    } cases[] = {
        { "a free address inside stays", "10.77.0.50", "10.77.0.50" },
        { "the PC's own address moves", "10.77.0.1", "10.77.0.3" },
        { "a neighbour's address moves", "10.77.0.2", "10.77.0.3" },
        { "another camera's address moves", "10.77.0.9", "10.77.0.3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SameAsPc("F1", c.cameraIp), c.expected);
    }
    EXPECT_EQ(SameAsPc("NEAR", "10.77.0.9"), "10.77.0.9") << "a camera's own address is not taken from it";
}

TEST_F(FactoryDefaults, TheConflictCheckKnowsEveryHolder)
{
    list.push_back(Camera("NEAR", "10.77.0.9", "Near"));
    accepted.emplace_back("10.77.0.3", "F1");
    network.neighbours.push_back(Ip("10.77.0.9"));
    const KnownAddresses known = Known();
    const struct
    {
        const char* label;
        const char* ip;
        const char* sn;
        AddressConflict::Holder holder;
        const char* question;
    } cases[] = {
        { "an address accepted a moment ago", "10.77.0.3", "F2", AddressConflict::Holder::Camera,
          "Address 10.77.0.3 is already used by camera F1 (Factory). Save anyway?" },
        { "the camera's own accepted address", "10.77.0.3", "F1", AddressConflict::Holder::None, "" },
        { "the factory address the others share", "192.168.1.64", "F2", AddressConflict::Holder::Camera,
          "Address 192.168.1.64 is already used by camera F1 (Factory). Save anyway?" },
        { "the PC", "10.77.0.1", "F2", AddressConflict::Holder::ThisComputer,
          "Address 10.77.0.1 is already used by this computer. Save anyway?" },
        { "a neighbour no camera accounts for", "10.77.0.2", "F2", AddressConflict::Holder::Neighbour,
          "Address 10.77.0.2 is already used by another device on the network (in this computer's neighbour "
          "table). Save anyway?" },
        { "a neighbour that is the camera itself", "10.77.0.9", "NEAR", AddressConflict::Holder::None, "" },
        { "a free address", "10.77.0.40", "F2", AddressConflict::Holder::None, "" },
        { "no address", "10.77..", "F2", AddressConflict::Holder::None, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const AddressConflict conflict = known.HolderOf(c.ip, c.sn);
        EXPECT_EQ(conflict.holder, c.holder);
        EXPECT_EQ(AddressConflictQuestion(conflict, Language::English), c.question);
    }
    EXPECT_EQ(AddressConflictQuestion(known.HolderOf("10.77.0.2", "F2"), Language::Chinese),
              "地址10.77.0.2已被网络上的另一台设备使用（在本机的邻居表中）。仍然保存吗？");
}

TEST(CamerasPerAddress, CountsTheRowsThatShareAnAddress)
{
    const std::vector<CameraInfo> list
        = { Camera("A", "192.168.1.64"), Camera("B", "10.77.0.3"), Camera("C", "192.168.1.64"), Camera("D", "") };
    EXPECT_EQ(CamerasPerAddress(list), (std::vector<size_t> { 2, 1, 2, 0 }));
    EXPECT_EQ(SharedAddressText(6, Language::English), "6 cameras use this address");
    EXPECT_EQ(SharedAddressText(2, Language::Chinese), "2台摄像机使用此地址");
}

} // namespace
} // namespace tessaly
