// The real tessaly-cli in the lab against camsim's CTP and ONVIF cameras: one search lists both
// kinds, show reads an ONVIF camera by its endpoint reference, set moves one by its address and
// finds it back, and a camera outside every card's subnet is told how to reach and never reached.
#include "cli_runner.h"
#include "tests/lab/camsim_process.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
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
protected:
    ~CliOnvifLab() override
    {
        for (const std::string& path : m_files)
            unlink(path.c_str());
    }

    std::string WritePlan(const std::string& text)
    {
        char path[] = "/tmp/tessaly-cli-onvif-plan-XXXXXX";
        const int fd = mkstemp(path);
        (void)!write(fd, text.data(), text.size());
        close(fd);
        m_files.push_back(path);
        return path;
    }

    std::vector<std::string> m_files;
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

// What camsim logged of the exchanges with it: CTP set-IP commands and ONVIF HTTP requests.
std::vector<std::string> ExchangesIn(const CamsimProcess& camsim)
{
    std::vector<std::string> sent;
    for (const std::string& line : camsim.LogLines()) {
        if (line.rfind("setip ", 0) == 0 || line.rfind("onvif-http ", 0) == 0)
            sent.push_back(line);
    }
    return sent;
}

// What camsim logged of new settings taken: CTP set-IP commands and ONVIF restarts, which every
// save of a new address ends with.
std::vector<std::string> SavesIn(const CamsimProcess& camsim)
{
    std::vector<std::string> saves;
    for (const std::string& line : camsim.LogLines()) {
        if (line.rfind("setip ", 0) == 0 || line.rfind("onvif-reboot ", 0) == 0)
            saves.push_back(line);
    }
    return saves;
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

TEST_F(CliOnvifLab, AMixedPlanIsAppliedAndWatchedBack)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=CTP1,ip=192.168.1.20,netmask=255.255.255.0,pswd=secret",
                           "--camera",
                           std::string("sn=ONV1,ip=192.168.1.21,netmask=255.255.255.0,onvif=only,pswd=secret,"
                                       "onvif.uuid=")
                               + (kOnvifOnly + 9) });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // The ONVIF camera is named by its endpoint reference here, by its address below.
    const std::string plan = WritePlan(std::string("sn,ip\nCTP1,192.168.1.30\n") + kOnvifOnly + ",192.168.1.31\n");

    const CliRun dry = RunCli({ "apply", plan, "--dry-run", "--password-stdin" }, "secret\n");
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("2    CTP1"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(std::string("3    ") + kOnvifOnly + "  ip       192.168.1.21  192.168.1.31\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(dry.err, "Nothing was sent.\n");
    EXPECT_EQ(SavesIn(camsim), std::vector<std::string> {}) << "the dry run saved";

    const CliRun run
        = RunCli({ "apply", plan, "--wait", "60", "--format", "json", "--password-stdin" }, "secret\n", 120s);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const json report = json::parse(run.out);
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0]["protocol"], "ctp");
    EXPECT_EQ(report[0]["sn"], "CTP1");
    EXPECT_EQ(report[1]["protocol"], "onvif");
    EXPECT_EQ(report[1]["sn"], kOnvifOnly);
    EXPECT_EQ(report[1]["ip"], "192.168.1.31");
    for (const json& row : report) {
        EXPECT_EQ(row["result"], "accepted") << row.dump();
        EXPECT_EQ(row["back"], true) << row.dump();
    }
    // What the dry run did not do, the run did: each camera took its settings by its own protocol.
    const std::vector<std::string> saves = SavesIn(camsim);
    for (const char* kind : { "setip ", "onvif-reboot " }) {
        EXPECT_TRUE(std::any_of(saves.begin(), saves.end(), [&](const std::string& l) {
            return l.rfind(kind, 0) == 0;
        })) << kind;
    }
    const CliRun after = RunCli({ "search", "--format", "json" });
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(AddressesOf(json::parse(after.out), "ctp"), (std::vector<std::string> { "192.168.1.30" }));
    EXPECT_EQ(AddressesOf(json::parse(after.out), "onvif"), (std::vector<std::string> { "192.168.1.31" }));

    // Once more, the ONVIF camera named by its address, as a table. (The PC's neighbour table may
    // still hold the old addresses, which no camera accounts for now.)
    const std::string back = WritePlan("sn,ip\nCTP1,192.168.1.32\n192.168.1.31,192.168.1.33\n");
    const CliRun again = RunCli({ "apply", back, "--wait", "60", "--password-stdin" }, "secret\n", 120s);
    ASSERT_EQ(again.status, 0) << again.err << again.out;
    EXPECT_NE(again.out.find(std::string("3    ") + kOnvifOnly + "  192.168.1.33  accepted, back\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
}

TEST_F(CliOnvifLab, APlanOrASetThatWouldClashSendsNothing)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=CTP1,ip=192.168.1.20,netmask=255.255.255.0,pswd=secret",
                           "--camera",
                           std::string("sn=ONV1,ip=192.168.1.21,onvif=only,pswd=secret,onvif.uuid=") + (kOnvifOnly + 9),
                           "--camera", "sn=FAR1,ip=10.10.0.5,netmask=255.255.0.0,onvif=only,pswd=secret", "--camera",
                           std::string("sn=BOTH1,ip=192.168.1.22,mac=00:11:22:33:44:22,onvif=1,pswd=secret,onvif.uuid=")
                               + (kBoth + 9) });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    struct Case
    {
        const char* label;
        std::string plan;
        int status;
        std::string error;
    };
    const Case cases[] = {
        { "a CTP row takes the ONVIF camera's address", "sn,ip\nCTP1,192.168.1.21\n", 1,
          std::string("row 2: Address 192.168.1.21 is already used by camera ") + kOnvifOnly },
        { "an ONVIF row takes the CTP camera's address", "sn,ip\n192.168.1.21,192.168.1.20\n", 1,
          "row 2: Address 192.168.1.20 is already used by camera CTP1" },
        { "one address in rows of both protocols",
          std::string("sn,ip\nCTP1,192.168.1.40\n") + kOnvifOnly + ",192.168.1.40\n", 1,
          "row 3: Address 192.168.1.40 is also given in row 2." },
        { "a name for an ONVIF camera", "sn,name\n192.168.1.21,Hall\n", 1,
          "row 2: The name column does not apply to an ONVIF camera: leave its cell empty." },
        { "an ONVIF camera out of reach", "sn,ip\n10.10.0.5,10.10.0.6\n", 3, "sudo ip addr add 10.10.0.200/24 dev " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CliRun run = RunCli({ "apply", WritePlan(c.plan), "--password-stdin" }, "secret\n");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Nothing was sent.\n"), std::string::npos) << run.err;
    }
    // A CTP camera's set weighs the ONVIF cameras' addresses too.
    const CliRun set = RunCli({ "set", "CTP1", "--ip", "192.168.1.21", "--password-stdin" }, "secret\n");
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err,
              std::string("Address 192.168.1.21 is already used by camera ") + kOnvifOnly
                  + " (Camera); give --force to send it all the same.\n");
    EXPECT_EQ(ExchangesIn(camsim), std::vector<std::string> {}) << "a refused plan reached a camera";

    // One camera named by both its protocols shows only when its ONVIF side is read: its MAC address.
    const CliRun twice
        = RunCli({ "apply", WritePlan(std::string("sn,ip\nBOTH1,192.168.1.50\n") + kBoth + ",192.168.1.51\n"),
                   "--password-stdin" },
                 "secret\n");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err,
              "row 3: Rows 2 and 3 name the same camera (MAC address 00:11:22:33:44:22): name it once.\n"
              "Nothing was sent.\n");
    // A read that the camera refuses stops the plan before any row is saved, with set's status.
    const CliRun refused
        = RunCli({ "apply", WritePlan(std::string("sn,ip\nCTP1,192.168.1.52\n") + kOnvifOnly + ",192.168.1.53\n"),
                   "--password-stdin" },
                 "wrong\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("row 3: ter:NotAuthorized: the camera refused the user name or password", 0), 0u)
        << refused.err;
    EXPECT_NE(refused.err.find("\nNothing was sent.\n"), std::string::npos) << refused.err;
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
    EXPECT_EQ(SavesIn(camsim), std::vector<std::string> {});
}

TEST_F(CliOnvifLab, APortHeldByAnotherProgramStillListsTheOnvifCameras)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=CTP1,ip=192.168.1.20", "--camera",
                           std::string("sn=ONV1,ip=192.168.1.21,onvif=only,onvif.uuid=") + (kOnvifOnly + 9) });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(7999);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const CliRun run = RunCli({ "search", "--format", "json" });
    close(holder);
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.err.rfind("The search did not run: UDP port 7999 is in use by ", 0), 0u) << run.err;
    const json list = json::parse(run.out);
    EXPECT_EQ(AddressesOf(list, "ctp"), std::vector<std::string> {});
    EXPECT_EQ(AddressesOf(list, "onvif"), std::vector<std::string> { "192.168.1.21" });
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
}

} // namespace
} // namespace tessaly
