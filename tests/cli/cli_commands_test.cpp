// The commands' own logic on a fake network: exit statuses and messages that the lab cannot
// produce on demand (a camera that does not come back, a refused plan row, a search that cannot
// run), with the real option parsing.
#include "cli/command.h"
#include "cli/dispatch.h"
#include "cli/onvif_target.h"

#include "tests/cli/cli_runner.h"
#include "tests/support/fake_network.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tessaly::cli {
namespace {

using test::Camera;
using test::Card;
using test::FakeNetwork;

// Each test builds this fixture anew: it scripts the fake network's answers, calls Run, then
// checks the exit status, the captured texts and the calls the network recorded. Commands run in
// this process with their real option parsing, so a failure can be traced straight into their
// code. What the network recorded adds up over several Run calls in one test, which is why some
// tests clear a list before the next call.
class Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::MakeTwoCardPc(network);
        // A writable array, since mkstemp puts the chosen name in place of the X's. A unique name
        // also keeps test processes that run side by side from sharing a file.
        char path[] = "/tmp/tessaly-cli-unit-XXXXXX";
        const int fd = mkstemp(path);
        // A fatal failure here skips the test body, so no test goes on without its password file;
        // TearDown still runs.
        ASSERT_GE(fd, 0);
        (void)!write(fd, "admin\n", 6);
        close(fd);
        // The file holds "admin" and a line end, while the tests expect the password sent to be
        // "admin": the line end is not part of it.
        m_passwordFile = path;
    }
    void TearDown() override
    {
        // gtest calls this after a failed assertion too, so the temporary files do not pile up in
        // /tmp.
        unlink(m_passwordFile.c_str());
        for (const std::string& plan : m_plans)
            unlink(plan.c_str());
    }

    // A plan file with `text`, removed after the test.
    std::string WritePlan(const std::string& text)
    {
        char path[] = "/tmp/tessaly-cli-plan-XXXXXX";
        const int fd = mkstemp(path);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_GE(fd, 0);
        (void)!write(fd, text.data(), text.size());
        close(fd);
        // Noted before the path is handed out, so TearDown removes the file however the test ends.
        m_plans.push_back(path);
        return path;
    }

    // Runs tessaly-cli's own dispatch on `args` and the fake network; returns its exit status,
    // with what it wrote to stdout in `out` and to stderr in `err`.
    int Run(const std::vector<std::string>& args)
    {
        // The pointers borrow from `args`, which must stay unchanged until RunCli has returned.
        // The first entry stands for the program name, so { "show", "CAM1" } becomes an argv of
        // three.
        std::vector<const char*> argv = { "tessaly-cli" };
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        // Text still buffered from before this call must leave before the descriptors are
        // redirected, or it could count as the command's output.
        std::fflush(stdout);
        std::fflush(stderr);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // The language is fixed because the tests compare English messages letter for letter,
        // whatever the locale of the machine.
        const int status = RunCli(static_cast<int>(argv.size()), argv.data(), network, Language::English);
        // Both captures must end before the next Run starts new ones, as gtest allows one capture
        // of a stream at a time. The texts are replaced and not appended, so a check sees the last
        // run alone.
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // Scripts a search that ran and found `records`, all of them through eth0. An empty list is
    // valid too: the search ran and no camera answered.
    void FoundOnEth0(std::vector<CameraInfo> records)
    {
        network.searchResult.status = SearchStatus::Ran;
        network.searchResult.records = std::move(records);
        // One card entry per record keeps the two lists the same length. The count comes from the
        // stored records because the parameter has just been moved from. Card index 2 is the one
        // the set test expects its datagram to leave by.
        network.searchResult.cards.assign(network.searchResult.records.size(), Card(2, "eth0", "10.77.0.1"));
    }

    // Handed by reference to each Run of a test, so changes to its scripted answers take effect
    // with the next command.
    FakeNetwork network;
    std::string m_passwordFile;
    // Plans made by WritePlan, for TearDown to remove; tests that create their own plan file
    // unlink it themselves.
    std::vector<std::string> m_plans;
    // Standard output of the last Run; a second Run overwrites it, so check it before calling
    // again.
    std::string out;
    std::string err;
};

CameraInfo Fixed(const char* sn, const char* ip)
{
    return test::CameraRecord({ .sn = sn, .ip = ip, .name = "cam", .netmask = "255.255.255.0", .gw = "10.77.0.254" });
}

// Two runs on one fixture: in the first the record keeps the old address, so the wait runs out
// after its one second; in the second the record agrees with what was set, so the wait succeeds.
TEST_F(Commands, SetGoesOutOfTheCameraCardAndWaitsForItsReturn)
{
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21") });
    // The camera never shows its new address: accepted, but not back in time.
    EXPECT_EQ(Run({ "set", "CAM1", "--ip", "10.77.0.31", "--wait", "1", "--password-file", m_passwordFile }),
              kExitNotBack);
    // Both messages are due in the same run: the camera accepted the settings, and the wait failed
    // afterwards. The exit status tells of the later event, the wait.
    EXPECT_NE(err.find("Set IP OK, Device will reboot!"), std::string::npos) << err;
    EXPECT_NE(err.find("Camera CAM1 did not come back with its new settings in time."), std::string::npos) << err;
    ASSERT_EQ(network.setIps.size(), 1u);
    // The second member of the pair is the card's index, here the one FoundOnEth0 gave with the
    // record: the settings leave by the card the camera answered on.
    EXPECT_EQ(network.setIps[0].second, 2u);
    EXPECT_EQ(network.setIps[0].first.ip, "10.77.0.31");
    EXPECT_EQ(network.setIps[0].first.password, "admin");
    // One search first, then the HELOs of the wait, paced: a handful in one second, not a flood.
    ASSERT_GE(network.searches.size(), 2u);
    // The lower bound of two proves that the wait searched at all; the upper bound of four leaves
    // room for three paced HELOs after the first search.
    EXPECT_LE(network.searches.size(), 4u);
    // Giving --ip makes the command search the whole segment first; the searches of the wait name
    // the one camera they look for.
    EXPECT_EQ(network.searches.front().serial, "");
    EXPECT_EQ(network.searches.back().serial, "CAM1");

    network.searches.clear();
    network.searchResult.records[0] = Fixed("CAM1", "10.77.0.31");
    network.setIps.clear();
    EXPECT_EQ(Run({ "set", "CAM1", "--netmask", "255.255.255.0", "--wait", "5", "--password-file", m_passwordFile }),
              kExitDone);
    EXPECT_NE(err.find("Camera CAM1 is back with its new settings."), std::string::npos) << err;
}

// One table for the outcomes of a set whose search succeeded, a second for searches that failed.
// The order matters: the first loop needs the search status Ran, which the second loop overwrites.
TEST_F(Commands, OutcomesAndSearchFailuresGiveTheirStatuses)
{
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21") });
    // An outcome is the kind, the camera's status text and an error number. The text matters for a
    // refusal, which repeats it on stderr, and the number for settings that were not sent, where
    // EADDRINUSE leads to the message about the port.
    const struct
    {
        const char* label;
        SetIpOutcome outcome;
        int status;
        const char* message;
    } outcomes[] = {
        { "refused", { SETIP_REFUSED, "403 Forbidden", 0 }, kExitRefused, "403 Forbidden" },
        { "no answer", { SETIP_NO_ANSWER, {}, 0 }, kExitNoAnswer, "No response received." },
        { "port held",
          { SETIP_NOT_SENT, {}, EADDRINUSE },
          kExitSearchFailed,
          "The settings were not sent: UDP port 7999 is in use by camsim (pid 42)." },
    };
    // Both tables use this holder: a set that could not bind and a search that could not bind each
    // name it as "camsim (pid 42)".
    network.portHolders = { { 42, "camsim" } };
    for (const auto& c : outcomes) {
        SCOPED_TRACE(c.label);
        network.setIpOutcome = c.outcome;
        EXPECT_EQ(Run({ "set", "CAM1", "--name", "x", "--password-file", m_passwordFile }), c.status);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }

    // A port in use and a missing socket share the status of a failed search, while an unknown
    // card is a usage error, as the name came from the command line. The message for the missing
    // socket is compared up to the colon, leaving the system's reason open.
    const struct
    {
        const char* label;
        SearchStatus status;
        int exit;
        const char* message;
    } searches[] = {
        { "port in use", SearchStatus::PortInUse, kExitSearchFailed,
          "The search did not run: UDP port 7999 is in use by camsim (pid 42)." },
        { "no socket", SearchStatus::NoSocket, kExitSearchFailed, "The search did not run: " },
        { "no such card", SearchStatus::NoSuchCard, kExitUsage, "The search did not run: cannot search on eth9" },
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(c.label);
        network.searchResult.status = c.status;
        // The scripted status decides the outcome and not the card's name: eth9 is passed in all
        // three cases.
        EXPECT_EQ(Run({ "search", "--interface", "eth9" }), c.exit);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Nothing on stdout, so a script that reads the results does not take a failed search for
        // a list of cameras.
        EXPECT_EQ(out, "");
    }
}

// show and set of an ONVIF camera go through the network they are handed, as the window's do: the
// user name and password reach the device exchanges, a refused password is a refusal, and a set
// sends the new address and watches for the camera there.
TEST_F(Commands, OnvifShowAndSetGoThroughTheNetworkTheyAreHanded)
{
    // No camera answers the ordinary search, so whatever show and set find below comes from the
    // ONVIF answer.
    FoundOnEth0({});
    onvif::OnvifRecord gate;
    gate.endpoint = "urn:uuid:gate";
    gate.name = "Gate";
    gate.address = test::Ip("10.77.0.30");
    gate.port = 80;
    gate.xaddrs = { "http://10.77.0.30/onvif/device_service" };
    // The card that heard the camera: index, the computer's address on it and its name, in
    // agreement with the card FoundOnEth0 uses.
    gate.card = { 2, test::Ip("10.77.0.1"), "eth0" };
    network.SetOnvifAnswer({ gate });
    OnvifSettings settings;
    settings.interfaceToken = "eth0";
    settings.address = "10.77.0.30";
    settings.prefixLength = 24;
    settings.gateway = "10.77.0.254";
    settings.mac = "00:11:22:aa:bb:cc";
    network.SetOnvifSettings(settings);
    network.SetOnvifWatchAnswer({ .back = true, .record = gate });
    network.onvifPassword = "admin"; // the password file's

    // The first show finds the camera by its endpoint, the second by its IP address: the command
    // takes both.
    EXPECT_EQ(Run({ "show", "urn:uuid:gate", "--user", "operator", "--password-file", m_passwordFile }), kExitDone);
    EXPECT_NE(out.find("00:11:22:aa:bb:cc"), std::string::npos) << out;
    ASSERT_EQ(network.OnvifReads().size(), 1u);
    EXPECT_EQ(network.OnvifReads()[0].user, "operator");
    // The fake compares the password it was given with `onvifPassword` and records the result; a
    // true here means that the file's content reached the exchange.
    EXPECT_TRUE(network.OnvifReads()[0].rightPassword);

    // The file still says "admin", so from here on the fake's camera refuses the password.
    network.onvifPassword = "another";
    EXPECT_EQ(Run({ "show", "10.77.0.30", "--password-file", m_passwordFile }), kExitRefused);
    // The ONVIF fault code itself has to reach the user, not just a general message.
    EXPECT_NE(err.find("ter:NotAuthorized"), std::string::npos) << err;

    // Put back before the set, which would otherwise end as a refusal like the show above.
    network.onvifPassword = "admin";
    EXPECT_EQ(Run({ "set", "urn:uuid:gate", "--ip", "10.77.0.40", "--wait", "5", "--password-file", m_passwordFile }),
              kExitDone)
        << err;
    ASSERT_EQ(network.OnvifSaves().size(), 1u);
    EXPECT_EQ(network.OnvifSaves()[0].input.ip, "10.77.0.40");
    EXPECT_TRUE(network.OnvifSaves()[0].rightPassword);
    ASSERT_EQ(network.OnvifWatches().size(), 1u);
    EXPECT_EQ(network.OnvifWatches()[0].newAddress, test::Ip("10.77.0.40"));
    // An ONVIF camera is set through its device service; the settings datagram of the other
    // cameras must not go out as well.
    EXPECT_TRUE(network.setIps.empty());
}

// A read that fails at the https layer exits as a refusal, the failed handshake as the refused
// certificate does (trying again will not help); a camera that does not answer is no refusal.
TEST(OnvifExitStatus, HttpsFailuresExitAsRefused)
{
    const struct
    {
        const char* label;
        onvif::CallStatus error;
        int status;
    } cases[] = {
        { "refused certificate", onvif::CallStatus::CertificateRefused, kExitRefused },
        { "failed handshake", onvif::CallStatus::TlsHandshakeFailed, kExitRefused },
        { "no answer", onvif::CallStatus::TimedOut, kExitNoAnswer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The step is the same in all cases, so the differing exit statuses come from the call's
        // status alone.
        OnvifFailure failure;
        failure.step = OnvifStep::DeviceInformation;
        failure.error.status = c.error;
        EXPECT_EQ(ExitStatusOfOnvifFailure(failure), c.status);
    }
}

// One refusal must not stop the plan: both rows are sent and reported, and the refusal shows in
// the exit status of the whole command.
TEST_F(Commands, ARefusedRowFailsTheApplyAfterEveryRowWasSent)
{
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21"), Fixed("CAM2", "10.77.0.22") });
    network.setIpOutcome = { SETIP_REFUSED, "401 Unauthorized", 0 };
    char path[] = "/tmp/tessaly-cli-plan-XXXXXX";
    const int fd = mkstemp(path);
    // The header counts as row 1, so the cameras are rows 2 and 3 in the report. CAM1 leaves its
    // dhcp cell empty and gets an address; CAM2 leaves its ip cell empty and turns DHCP on, so its
    // Address column reads DHCP.
    const std::string plan = "sn,ip,dhcp\nCAM1,10.77.0.31,\nCAM2,,1\n";
    (void)!write(fd, plan.data(), plan.size());
    close(fd);
    const int status = Run({ "apply", path, "--password-file", m_passwordFile });
    // This file is not in `m_plans`, so TearDown would not remove it.
    unlink(path);
    EXPECT_EQ(status, kExitRefused) << err;
    EXPECT_EQ(network.setIps.size(), 2u);
    EXPECT_TRUE(network.setIps[1].first.dhcp);
    EXPECT_EQ(out,
              "Row  S/N   Address     Result\n"
              "2    CAM1  10.77.0.31  refused: 401 Unauthorized\n"
              "3    CAM2  DHCP        refused: 401 Unauthorized\n");
}

TEST_F(Commands, APlanThatCannotBeReadSendsNothing)
{
    // A camera is ready to answer, so the empty lists below show that the plan is read before the
    // network is touched and not that nothing was there to find.
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21") });
    const struct
    {
        const char* label;
        const char* path;
        const char* message;
    } cases[] = {
        { "no such file", "/nonexistent/plan.csv",
          "Cannot read the plan /nonexistent/plan.csv: No such file or directory" },
        { "a directory", "/tmp", "Cannot read the plan /tmp: Is a directory" },
        // A device without end: read no further than the limit, not until the memory is gone.
        { "endless", "/dev/zero", "The plan is larger than 16 MiB." },
    };
    // The three paths fail at different points: opening the missing file, reading the directory,
    // and passing the 16 MiB limit on the device. All of them end as usage errors.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Run({ "apply", c.path, "--password-file", m_passwordFile }), kExitUsage);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The list is not cleared between the cases, so a search by an earlier case would show
        // here too.
        EXPECT_TRUE(network.searches.empty());
        EXPECT_TRUE(network.setIps.empty());
    }
}

// An address, mask or gateway that no camera can use stops set and apply before the password is
// read and before anything is sent; so does a plan cell with a NUL after its address.
TEST_F(Commands, AddressesNoCameraCanUseAreRefusedBeforeThePassword)
{
    FoundOnEth0({ Fixed("CAM0000", "10.77.0.101"), Fixed("CAM0001", "10.77.0.102") });
    const struct
    {
        const char* label;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        { "loopback",
          { "--ip", "127.0.0.5", "--netmask", "255.0.0.0", "--gateway", "127.0.0.1" },
          "The IP address 127.0.0.5 is a loopback address: a camera cannot hold it." },
        { "multicast",
          { "--ip", "224.0.0.5", "--gateway", "224.0.0.1" },
          "The IP address 224.0.0.5 is a multicast address: a camera cannot hold it." },
        { "a mask with holes",
          { "--netmask", "255.0.255.0" },
          "The netmask 255.0.255.0 is not contiguous (its ones have gaps): a camera cannot use it." },
        { "a zero mask", { "--netmask", "0.0.0.0" }, "The netmask 0.0.0.0 leaves no subnet: a camera cannot use it." },
        { "trailing junk", { "--ip", "10.77.0.30x" }, "ip \"10.77.0.30x\" is not an IPv4 address." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The password file does not exist on purpose: had the command tried to read it, the
        // complaint would mention the password, and the check on stderr below would fail.
        std::vector<std::string> args = { "set", "CAM0001", "--password-file", "/nonexistent/password" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), kExitUsage);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("password"), std::string::npos) << "refused before the password is read: " << err;
        EXPECT_TRUE(network.setIps.empty());
    }

    char path[] = "/tmp/tessaly-cli-plan-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The length is given because a string built from the literal alone would end at the NUL. It
    // adds up as 6 bytes for the header line, 8 for "CAM0001,", 11 for the address, then the NUL
    // and the line end: 27.
    const std::string plan("sn,ip\nCAM0001,10.77.0.101\0\n", 27);
    // Checked, unlike the writes of the other plans: if the NUL did not reach the file, the test
    // would no longer try what it is for.
    ASSERT_EQ(write(fd, plan.data(), plan.size()), static_cast<ssize_t>(plan.size()));
    close(fd);
    EXPECT_EQ(Run({ "apply", path, "--password-file", m_passwordFile }), kExitUsage);
    unlink(path);
    EXPECT_NE(err.find("row 2: ip \"10.77.0.101\\x00\" is not an IPv4 address."), std::string::npos) << err;
    EXPECT_TRUE(network.setIps.empty());
}

TEST_F(Commands, ACamerasTextsReachTheTerminalEscaped)
{
    CameraInfo hostile = Fixed("CAM1", "10.77.0.21");
    // An escape sequence that sets a terminal's title, ended by BEL, then the UTF-8 bytes of
    // U+202E, which turns the direction of the text after it. Printed raw, both would change what
    // the user sees.
    std::strcpy(hostile.name, "evil\x1b]0;owned\x07\xE2\x80\xAE");
    // The sequence ESC [2J clears a terminal's screen. CAM2 and CAM3 share this malformed address,
    // and the complaint expected below is about its form and not about the duplicate.
    CameraInfo twin = Fixed("CAM2", "10.77.0.2\x1b[2J");
    CameraInfo twin2 = Fixed("CAM3", "10.77.0.2\x1b[2J");
    FoundOnEth0({ hostile, twin, twin2 });
    // The dry run's datagram: the camera's own name, which the command keeps, shown escaped.
    EXPECT_EQ(Run({ "set", "CAM1", "--netmask", "255.255.255.0", "--dry-run" }), kExitDone) << err;
    // Control bytes become \x1B and \x07, and the direction mark becomes <U+202E>. The carriage
    // return and line feed after the name belong to the datagram's own layout and stay as they
    // are.
    EXPECT_NE(out.find("-name evil\\x1B]0;owned\\x07<U+202E>\r\n-mdns"), std::string::npos) << out;
    // Searches the whole output, so an escape byte printed raw in some other place fails the test
    // as well.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    // A kept address that is no address is refused, not sent, and shown escaped.
    EXPECT_EQ(Run({ "set", "CAM2", "--name", "x", "--password-file", m_passwordFile }), kExitUsage);
    EXPECT_NE(err.find("ip \"10.77.0.2\\x1B[2J\" is not an IPv4 address."), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    EXPECT_TRUE(network.setIps.empty());
}

// The same plan is shown twice, as a table and as JSON, and both must report the same changes.
TEST_F(Commands, ADryRunShowsEachCamerasChangesNowAndThenAndSendsNothing)
{
    CameraInfo wide = Fixed("CAM2", "10.77.0.22");
    std::strcpy(wide.name, "大门"); // two characters, four columns of a terminal
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21"), wide, Fixed("CAM3", "10.77.0.23") });
    // An empty cell leaves the setting alone, and a cell equal to the present value is no change:
    // CAM3 is given the name "cam", which it already has, so its row has nothing to report.
    const std::string plan = WritePlan("sn,ip,name,port,dhcp\n"
                                       "CAM1,10.77.0.31,North gate,8080,\n"
                                       "CAM2,,Gate,,1\n"
                                       "CAM3,,cam,,\n");
    // No password option: a dry run reads none.
    ASSERT_EQ(Run({ "apply", plan, "--dry-run" }), kExitDone) << err;
    // Serial and row stand on the first line of a camera only. The name 大门 fills 4 columns of the
    // 12 up to "Then", so 8 blanks follow it; padding by its 6 bytes would give 6 and shift the
    // last column.
    EXPECT_EQ(out,
              "Row  S/N   Setting  Now         Then\n"
              "2    CAM1  ip       10.77.0.21  10.77.0.31\n"
              "           name     cam         North gate\n"
              "           port     0           8080\n"
              "3    CAM2  name     大门        Gate\n"
              "           dhcp     no          yes\n"
              "4    CAM3  no change\n");
    // The notice goes to stderr, so stdout holds the table alone.
    EXPECT_EQ(err, "Nothing was sent.\n");
    EXPECT_TRUE(network.setIps.empty());

    ASSERT_EQ(Run({ "apply", plan, "--dry-run", "--format", "json" }), kExitDone) << err;
    const nlohmann::json changes = nlohmann::json::parse(out);
    ASSERT_EQ(changes.size(), 3u) << out;
    EXPECT_EQ(changes[0]["row"], 2);
    EXPECT_EQ(changes[0]["sn"], "CAM1");
    // Only the settings that change are listed, under the same keys in `now` and `then`. The port
    // is a number here and not text.
    EXPECT_EQ(changes[0]["now"], nlohmann::json({ { "ip", "10.77.0.21" }, { "name", "cam" }, { "port", 0 } }));
    EXPECT_EQ(changes[0]["then"],
              nlohmann::json({ { "ip", "10.77.0.31" }, { "name", "North gate" }, { "port", 8080 } }));
    // JSON carries DHCP as a boolean, where the plan writes 1 and the table writes yes or no.
    EXPECT_EQ(changes[1]["now"]["dhcp"], false);
    EXPECT_EQ(changes[1]["then"]["dhcp"], true);
    // A camera without changes keeps its entry, with two empty objects, so the array has one entry
    // per row of the plan.
    EXPECT_EQ(changes[2]["now"], nlohmann::json::object());
    EXPECT_EQ(changes[2]["then"], nlohmann::json::object());
    // The message stays out of the JSON.
    EXPECT_EQ(err, "Nothing was sent.\n");
    EXPECT_TRUE(network.setIps.empty());
}

// One fault must not hide the next: the user gets the whole list in a single run, in row order,
// whichever stage found each fault.
TEST_F(Commands, EveryFaultyRowOfAPlanIsReported)
{
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21"), Fixed("CAM2", "10.77.0.22") });
    // In the first plan, row 2 has a faulty gateway and its address still counts as taken, so row
    // 3 is reported for repeating it. The netmask in that message is the camera's present one, as
    // the plan gives none. In the second plan, the messages of the reader and of the later checks
    // come out in one sequence.
    const struct
    {
        const char* label;
        const char* plan;
        const char* errors;
    } cases[] = {
        { "a gateway outside the subnet, then its address again",
          "sn,ip,gateway\nCAM1,10.77.0.31,10.78.0.1\nCAM2,10.77.0.31,\n",
          "row 2: The gateway 10.78.0.1 is not in the subnet of 10.77.0.31/255.255.255.0.\n"
          "row 3: Address 10.77.0.31 is also given in row 2.\n"
          "Nothing was sent.\n" },
        { "a row the reader refuses beside a row the check refuses",
          "sn,ip,dhcp\nCAM1,10.77.0.31,maybe\nNOPE,10.77.0.32,\nCAM2,10.77.0.1,\n",
          "row 2: dhcp \"maybe\" is not 0 or 1.\n"
          "row 3: Camera NOPE was not found among 2 cameras that answered.\n"
          "row 4: Address 10.77.0.1 is already used by this computer.\n"
          "Nothing was sent.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A dry run must find the same faults, with the same words and status, as a real apply.
        for (const char* dryRun : { "", "--dry-run" }) {
            SCOPED_TRACE(dryRun);
            std::vector<std::string> args = { "apply", WritePlan(c.plan), "--password-file", m_passwordFile };
            if (dryRun[0] != '\0')
                args.push_back(dryRun);
            EXPECT_EQ(Run(args), kExitUsage);
            // The whole text is compared, so an extra or repeated message fails as well as a
            // missing one.
            EXPECT_EQ(err, c.errors);
            EXPECT_EQ(out, "");
            EXPECT_TRUE(network.setIps.empty());
        }
    }
}

TEST_F(Commands, AnAcceptedRowsJsonStatusIsWhatTheCameraAnswered)
{
    FoundOnEth0({ Fixed("CAM1", "10.77.0.21") });
    const std::string plan = WritePlan("sn,name\nCAM1,Gate\n");
    // `result` is a fixed word for programs, such as no_answer, and `status` the text that goes
    // with it. The accepted outcome carries no text of its own, yet the report must show the
    // acceptance message.
    const struct
    {
        const char* label;
        SetIpOutcome outcome;
        const char* result;
        const char* status;
    } cases[] = {
        { "accepted", { SETIP_ACCEPTED, {}, 0 }, "accepted", "Set IP OK, Device will reboot!" },
        { "refused", { SETIP_REFUSED, "401 Unauthorized", 0 }, "refused", "401 Unauthorized" },
        { "no answer", { SETIP_NO_ANSWER, {}, 0 }, "no_answer", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        network.setIpOutcome = c.outcome;
        // The exit status is ignored here, as it differs from case to case; the test is about the
        // report.
        Run({ "apply", plan, "--format", "json", "--password-file", m_passwordFile });
        // Parsing throws if something other than JSON was printed to stdout, which fails the test.
        const nlohmann::json report = nlohmann::json::parse(out);
        ASSERT_EQ(report.size(), 1u) << out;
        EXPECT_EQ(report[0]["result"], c.result);
        EXPECT_EQ(report[0]["status"], c.status);
    }
}

TEST_F(Commands, ASerialNumberThatDidNotAnswerIsNotFoundAmongThoseThatDid)
{
    std::vector<CameraInfo> eight;
    for (int i = 1; i <= 8; ++i)
        eight.push_back(Fixed(("CAM" + std::to_string(i)).c_str(), ("10.77.0." + std::to_string(20 + i)).c_str()));
    // The expected searches show how the commands look for a camera. show, and a set that leaves
    // the address alone, ask for the serial number first and turn to the whole segment when it
    // does not answer. A set with --ip searches the whole segment from the start and needs no
    // second search.
    const struct
    {
        const char* label;
        std::vector<std::string> args;
        std::vector<CameraInfo> answered;
        std::vector<std::string> searches; // each search's serial number; "" for the whole segment
        std::string message;
    } cases[] = {
        { "show",
          { "show", "NOPE" },
          eight,
          { "NOPE", "" },
          "Camera NOPE was not found among 8 cameras that answered.\n" },
        { "set by the targeted search",
          { "set", "NOPE", "--name", "x" },
          eight,
          { "NOPE", "" },
          "Camera NOPE was not found among 8 cameras that answered.\n" },
        { "set by the whole segment's search",
          { "set", "NOPE", "--ip", "10.77.0.99" },
          eight,
          { "" },
          "Camera NOPE was not found among 8 cameras that answered.\n" },
        { "show, with no camera at all",
          { "show", "NOPE" },
          {},
          { "NOPE", "" },
          "Camera NOPE was not found.\nNo camera answered.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FoundOnEth0(c.answered);
        // Needed because the exact sequence of searches is compared below; those of the case
        // before would otherwise come first.
        network.searches.clear();
        std::vector<std::string> args = c.args;
        // The set cases get a password file; show is run without one.
        if (args[0] == "set")
            args.insert(args.end(), { "--password-file", m_passwordFile });
        EXPECT_EQ(Run(args), kExitNotFound);
        // Compares the beginning of stderr, so the command may print more after the message.
        EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
        EXPECT_EQ(out, "");
        std::vector<std::string> searches;
        for (const auto& search : network.searches)
            searches.push_back(search.serial);
        EXPECT_EQ(searches, c.searches);
        EXPECT_TRUE(network.setIps.empty());
    }
}

// Covers both choices of --same-as-pc: a camera outside the computer's subnet gets a new address,
// and one already inside keeps its own.
TEST_F(Commands, SameAsPcSaysTheAddressItChose)
{
    CameraInfo factory = Fixed("CAM1", "192.168.1.64");
    std::strcpy(factory.gw, "192.168.1.1");
    FoundOnEth0({ factory, Fixed("CAM2", "10.77.0.22") });
    const struct
    {
        const char* sn;
        const char* line;
        const char* datagram;
    } cases[] = {
        { "CAM1",
          "Same as this computer: camera CAM1 gets the address 10.77.0.2 (netmask 255.255.255.0, gateway "
          "10.77.0.1).\n",
          "-ip 10.77.0.2\r\n-netmask 255.255.255.0\r\n-defgw 10.77.0.1\r\n" },
        { "CAM2",
          "Same as this computer: camera CAM2 keeps the address 10.77.0.22 (netmask 255.255.255.0, gateway "
          "10.77.0.1).\n",
          "-ip 10.77.0.22\r\n-netmask 255.255.255.0\r\n-defgw 10.77.0.1\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn);
        ASSERT_EQ(Run({ "set", c.sn, "--same-as-pc", "--dry-run" }), kExitDone) << err;
        // An exact comparison: the line about the address is all that this dry run writes to
        // stderr.
        EXPECT_EQ(err, c.line);
        // The three settings must stand in the datagram one after the other, with the same values
        // the line on stderr gives.
        EXPECT_NE(out.find(c.datagram), std::string::npos) << out;
    }
    EXPECT_TRUE(network.setIps.empty());
}

// Reads a file of the source tree, whose root the build supplies as a macro. A file that cannot be
// opened gives an empty string, which the caller has to check for.
std::string ReadSource(const char* relative)
{
    std::ifstream in(std::string(TESSALY_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words beginning with "--" in `text`.
std::set<std::string> LongOptionsIn(const std::string& text)
{
    std::set<std::string> options;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        // The cast is needed because isalnum is undefined for negative values, which bytes of
        // UTF-8 text have where char is signed.
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        // Two dashes with no word after them, as in a dash or a rule, are not an option.
        if (end > at + 2)
            options.insert(text.substr(at, end - at));
        // Makes the loop's next search, at `at + 2`, start right at the end of this word. In "--ip
        // --wait" the first word ends at 4, `at` becomes 2, and the search goes on from 4 to find
        // the second word at 5.
        at = end - 2;
    }
    return options;
}

TEST(Documentation, EveryOptionOfEveryCommandIsInTheManPageTheCompletionAndTheGuide)
{
    const std::string man = ReadSource("man/tessaly-cli.1.scd");
    const std::string completion = ReadSource("packaging/bash-completion/tessaly-cli");
    const std::string guide = ReadSource("docs/cli.md");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    ASSERT_FALSE(guide.empty());

    // The options are taken from the commands as they register themselves, so a new option fails
    // this test until the documents name it.
    CLI::App app;
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeSearchCommand());
    commands.push_back(MakeShowCommand());
    commands.push_back(MakeSetCommand());
    commands.push_back(MakeApplyCommand());
    for (auto& command : commands) {
        const CLI::App* subcommand = command->Register(app);
        const std::string name = subcommand->get_name();
        SCOPED_TRACE(name);
        // Expected in the completion whether or not the subcommand lists it among its options; a
        // set takes the duplicate without harm.
        std::set<std::string> options { "--help" };
        for (const CLI::Option* option : subcommand->get_options()) {
            // CLI11 gives long names without their dashes, so these are put back to match the
            // words LongOptionsIn collects.
            for (const std::string& longName : option->get_lnames())
                options.insert("--" + longName);
        }
        // The completion's list for this command: from "    name)" to its ";;".
        const size_t start = completion.find("\n    " + name + ")");
        ASSERT_NE(start, std::string::npos) << name;
        const std::string block = completion.substr(start, completion.find(";;", start) - start);
        // Equality works both ways: it fails for an option the completion lacks and for one the
        // command does not have.
        EXPECT_EQ(LongOptionsIn(block), options);
        // The man page's synopsis line of the command, up to the next command's.
        const size_t synopsis = man.find("*tessaly-cli* *" + name + "*");
        ASSERT_NE(synopsis, std::string::npos);
        // The synopsis runs to the next blank line, so an option described further down the page
        // but missing from the synopsis is still reported.
        const std::string manLine = man.substr(synopsis, man.find("\n\n", synopsis) - synopsis);
        const size_t usage = guide.find("tessaly-cli " + name + " ");
        ASSERT_NE(usage, std::string::npos);
        // The search starts one past the match, so that it finds the next command's line and not
        // this one.
        const std::string guideLine = guide.substr(usage, guide.find("\ntessaly-cli ", usage + 1) - usage);
        for (const std::string& option : options) {
            if (option == "--help")
                continue;
            SCOPED_TRACE(option);
            // The asterisks are the man page source's mark for bold. With the closing one in the
            // pattern, an option is not taken for found inside a longer name that starts the same
            // way.
            EXPECT_NE(manLine.find("*" + option + "*"), std::string::npos) << manLine;
            EXPECT_NE(guideLine.find(option), std::string::npos) << guideLine;
        }
        // Nothing documented that the command does not take.
        std::set<std::string> documented = LongOptionsIn(manLine);
        // The man page may name --help or leave it out; the loop above does not ask for it either.
        documented.erase("--help");
        for (const std::string& option : documented)
            EXPECT_TRUE(options.count(option)) << option << " is in the man page but not an option of " << name;
    }
    // Each exit status has to stand as an entry on a line of its own; a number in running text
    // does not count.
    for (const char* status : { "*0*", "*1*", "*2*", "*3*", "*4*", "*5*", "*6*" })
        EXPECT_NE(man.find(std::string("\n") + status + "\n"), std::string::npos) << status;
}

TEST(Help, EveryHelpTextFitsTheTerminalAndIsWhole)
{
    CLI::App app;
    SetUpApp(app);
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeSearchCommand());
    commands.push_back(MakeShowCommand());
    commands.push_back(MakeSetCommand());
    commands.push_back(MakeApplyCommand());
    // The program's own help is checked along with those of its commands.
    std::vector<const CLI::App*> helps = { &app };
    for (auto& command : commands)
        helps.push_back(command->Register(app));
    // The words of a text with single blanks between them, wherever the lines broke.
    const auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::string joined;
        for (std::string word; in >> word;)
            joined += (joined.empty() ? "" : " ") + word;
        return joined;
    };
    for (const CLI::App* command : helps) {
        SCOPED_TRACE(command->get_name());
        const std::string help = command->help();
        std::istringstream lines(help);
        // The size is in bytes, so a line with multi-byte characters is measured as longer than it
        // looks.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), kHelpColumns) << line;
        // Each option's block stands in the help, and its help column holds the whole text.
        const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command->get_formatter());
        // The checks below call the formatter's own methods for laying out an option, so they need
        // CLI11's Formatter or a class derived from it.
        ASSERT_TRUE(formatter);
        for (const CLI::Option* option : command->get_options()) {
            SCOPED_TRACE(option->get_name());
            ASSERT_FALSE(option->get_description().empty());
            // The block is laid out a second time by the same formatter and must appear in the
            // help unchanged, line breaks included.
            EXPECT_NE(help.find(formatter->make_option(option, option->get_positional())), std::string::npos) << help;
            // Compared word by word, as wrapping moves the line breaks; a word lost or cut off in
            // the help column makes the two differ.
            EXPECT_EQ(words(formatter->make_option_desc(option)), words(option->get_description()));
        }
    }
    // The empty filter asks CLI11 for all registered subcommands. The call without an argument
    // gives those found while parsing, and nothing is parsed here.
    for (const CLI::App* command : app.get_subcommands({}))
        EXPECT_NE(words(app.help()).find(words(command->get_description())), std::string::npos) << command->get_name();
    EXPECT_NE(words(app.help()).find(words(app.get_footer())), std::string::npos);
}

TEST(Help, TheAnswersBeforeTheTreeIsBuiltAreTheTreesOwn)
{
    // What the program prints for these, against what the whole tree prints: the first three are
    // answered before the tree is built, the rest by the tree.
    const std::vector<std::vector<std::string>> cases = {
        { "--help" }, { "-h" }, { "--version" }, { "search", "--help" }, { "--version", "search" }, { "--help", "-h" },
    };
    for (const std::vector<std::string>& args : cases) {
        std::string label;
        for (const std::string& arg : args)
            label += arg + " ";
        SCOPED_TRACE(label);
        // A new tree for each case, since parsing leaves its results in the app.
        CommandTree tree;
        BuildCommandTree(tree);
        std::vector<const char*> argv = { "tessaly-cli" };
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        std::ostringstream out;
        std::ostringstream err;
        // Stays at -1 if parsing does not throw, and the assertion below then stops the test
        // before it compares anything.
        int expectedStatus = -1;
        try {
            // CLI11 reports a request for help or the version by throwing, in the same way as a
            // parse error.
            tree.app.parse(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
        } catch (const CLI::ParseError& error) {
            // Prints the text to the two string streams and returns 0 for help and version, which
            // stands for kExitDone; another code would count as wrong usage.
            expectedStatus = tree.app.exit(error, out, err) == 0 ? kExitDone : kExitUsage;
        }
        ASSERT_EQ(expectedStatus, kExitDone) << "the tree does not answer these itself";
        // This RunCli belongs to the test support and is not the dispatch function that the
        // fixture calls. Its status and both texts must equal the tree's, so an answer given early
        // cannot drift away from the tree's.
        const test::CliRun run = test::RunCli(args, {}, std::chrono::seconds(30));
        EXPECT_EQ(run.status, expectedStatus) << run.err;
        EXPECT_EQ(run.out, out.str());
        EXPECT_EQ(run.err, err.str());
    }
}

} // namespace
} // namespace tessaly::cli
