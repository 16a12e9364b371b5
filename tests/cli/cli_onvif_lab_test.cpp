// The real tessaly-cli in the lab against camsim's CTP and ONVIF cameras: one search lists both
// kinds, show reads an ONVIF camera by its endpoint reference, set moves one by its address and
// finds it back, and a camera outside every card's subnet is told how to reach and never reached.
#include "cli_runner.h"
#include "tests/lab/camsim_process.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using nlohmann::json;
using test::CliRun;
using test::RunCli;
using namespace std::chrono_literals;

class CliOnvifLab : public test::LabGuard
{
};

const char* const kOnvifOnly = "urn:uuid:0b1c0000-0000-4000-8000-000000000021";
const char* const kBoth = "urn:uuid:0b1c0000-0000-4000-8000-000000000022";

// The objects of `list` with protocol `protocol`, by their address.
std::vector<std::string> AddressesOf(const json& list, const char* protocol)
{
    std::vector<std::string> addresses;
    for (const json& object : list) {
        if (object["protocol"] == protocol)
            addresses.push_back(object["ip"]);
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

TEST_F(CliOnvifLab, SearchListsBothProtocolsAndShowAndSetReachTheOnvifCamera)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=CTP1,ip=192.168.1.20", "--camera",
                           std::string("sn=ONV1,ip=192.168.1.21,mac=00:11:22:33:44:21,onvif=only,pswd=secret,"
                                       "onvif.uuid=")
                               + (kOnvifOnly + 9),
                           "--camera",
                           std::string("sn=BOTH1,ip=192.168.1.22,onvif=1,pswd=secret,onvif.uuid=") + (kBoth + 9) });
    ASSERT_TRUE(camsim.ready()) << camsim.error();

    struct Case
    {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> ctp, onvif;
    };
    const Case cases[] = {
        { "both",
          { "search", "--format", "json" },
          { "192.168.1.20", "192.168.1.22" },
          { "192.168.1.21", "192.168.1.22" } },
        { "CTP only", { "search", "--format", "json", "--protocol", "ctp" }, { "192.168.1.20", "192.168.1.22" }, {} },
        { "ONVIF only",
          { "search", "--format", "json", "--protocol", "onvif" },
          {},
          { "192.168.1.21", "192.168.1.22" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CliRun run = RunCli(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const json list = json::parse(run.out);
        EXPECT_EQ(AddressesOf(list, "ctp"), c.ctp);
        EXPECT_EQ(AddressesOf(list, "onvif"), c.onvif);
        for (const json& object : list) {
            if (object["protocol"] != "onvif")
                continue;
            EXPECT_EQ(object["endpoint"], object["ip"] == "192.168.1.21" ? kOnvifOnly : kBoth);
            EXPECT_EQ(object["reachable"], true);
            EXPECT_FALSE(object["host_interface"].get<std::string>().empty());
            EXPECT_EQ(object["xaddrs"][0], "http://" + object["ip"].get<std::string>() + ":8080/onvif/device_service");
        }
    }
    const CliRun csv = RunCli({ "search", "--format", "csv" });
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("protocol,name,sn,", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find(",endpoint,hardware,location,xaddrs\r\n"), std::string::npos) << csv.out;

    const CliRun show = RunCli({ "show", kOnvifOnly, "--password-stdin" }, "secret\n");
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("IP:           192.168.1.21\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("MAC:          00:11:22:33:44:21\n"), std::string::npos) << show.out;
    const CliRun refused = RunCli({ "show", kOnvifOnly, "--password-stdin" }, "wrong\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("ter:NotAuthorized: the camera refused the user name or password"), std::string::npos)
        << refused.err;

    const CliRun conflict = RunCli({ "set", "192.168.1.21", "--ip", "192.168.1.20", "--password-stdin" }, "secret\n");
    EXPECT_EQ(conflict.status, 1) << "the CTP camera holds that address: " << conflict.err;

    const CliRun set = RunCli({ "set", "192.168.1.21", "--ip", "192.168.1.77", "--wait", "60", "--password-stdin" },
                              "secret\n", 120s);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.err.find("192.168.1.77"), std::string::npos) << set.err;
    const CliRun after = RunCli({ "search", "--format", "json", "--protocol", "onvif" });
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(AddressesOf(json::parse(after.out), "onvif"),
              (std::vector<std::string> { "192.168.1.22", "192.168.1.77" }));
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
}

TEST_F(CliOnvifLab, ACameraOutsideEveryCardIsToldHowToReachIt)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=FAR1,ip=10.10.0.5,netmask=255.255.0.0,onvif=only" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const CliRun search = RunCli({ "search", "--format", "json", "--protocol", "onvif" });
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(json::parse(search.out)[0]["reachable"], false);
    for (const char* command : { "show", "set" }) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = { command, "10.10.0.5", "--password-stdin" };
        if (std::string(command) == "set")
            args.insert(args.end(), { "--ip", "10.10.0.6" });
        const CliRun run = RunCli(args, "admin\n");
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find("sudo ip addr add 10.10.0.200/24 dev "), std::string::npos) << run.err;
    }
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
    for (const std::string& line : camsim.LogLines())
        EXPECT_NE(line.rfind("onvif-http ", 0), 0u) << "the camera outside every card was reached: " << line;
}

} // namespace
} // namespace tessaly
