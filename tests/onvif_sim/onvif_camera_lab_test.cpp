// core's ONVIF decisions over real sockets in the lab against camsim: reading a camera's settings
// with both kinds of credential, every fault in plain words, a save with its reboot watched back
// by Probes, and a camera outside every card that is never sent the password.
#include "core/onvif_camera.h"
#include "hostnet/host_tables.h"
#include "tests/discovery/lab_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::LabTest;
using namespace std::chrono_literals;

using OnvifCameraLab = LabTest;

// The result is in network byte order, as in_addr holds it, and is compared directly with the
// addresses in records and requests.
uint32_t Ip(const char* dotted)
{
    in_addr address {};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

// The lab's tool card, as discovery reports the card an answer came on.
onvif::OnvifReplyCard ToolCard(const std::vector<HostCard>& cards)
{
    for (const HostCard& card : cards) {
        if (IsSearchableCard(card))
            return { card.index, card.addresses.front().address, card.name };
    }
    // An empty card, with interface index 0, which is no real interface.
    return {};
}

// What discovery would hold for a camsim camera at `ip` that answered on the tool's card.
onvif::OnvifRecord RecordFor(const char* ip, const std::vector<HostCard>& cards, const char* scheme = "http",
                             uint16_t port = 8080)
{
    // Built by hand, without a search, for tests that need a record whatever the far end does: the
    // faulty cameras, and the TLS server that answers no Probe.
    onvif::OnvifRecord record;
    record.endpoint = std::string("urn:uuid:lab-") + ip;
    record.xaddrs = { std::string(scheme) + "://" + ip + ":" + std::to_string(port) + "/onvif/device_service" };
    record.address = Ip(ip);
    record.port = port;
    record.card = ToolCard(cards);
    return record;
}

// The one record of the camera at `ip` that a real search over the tool's card finds.
onvif::OnvifRecord Discover(const char* ip, const std::vector<HostCard>& cards)
{
    const onvif::OnvifReplyCard card = ToolCard(cards);
    onvif::OnvifSearchRequest request;
    request.cards = { { card.interfaceIndex, card.address, card.name } };
    // Probes and answers are UDP and may be lost, so a search that misses the camera is repeated,
    // three in all.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The loop keeps the temporary search result alive until it ends, so a record can be moved
        // out of it on return.
        for (onvif::OnvifRecord& record : onvif::RunOnvifSearch(request).records) {
            if (record.address == Ip(ip))
                return std::move(record);
        }
    }
    // The empty record does not carry the camera's address, so the callers' assertion on address
    // reports the failed discovery.
    return {};
}

// The default matches the pswd=secret given to camsim. A read or a save empties the password in
// the access it is given, so the tests build a new one for each call.
OnvifAccess AccessTo(onvif::OnvifRecord record, const char* password = "secret")
{
    OnvifAccess access;
    access.record = std::move(record);
    access.password = password;
    return access;
}

// Lines of camsim's log that record an HTTP request reaching `ip`.
size_t RequestsTo(CamsimProcess& camsim, const std::string& ip)
{
    size_t count = 0;
    for (const std::string& line : camsim.LogLines()) {
        if (line.rfind("onvif-http ", 0) == 0 && line.find(" " + ip + ":") != std::string::npos)
            ++count;
    }
    return count;
}

TEST_F(OnvifCameraLab, ReadsTheSettingsWithEitherKindOfCredential)
{
    CamsimProcess camsim(
        { "--no-tcp", "--camera",
          "sn=READ1,ip=192.168.1.20,gw=192.168.1.254,mdns=192.168.1.253,sdns=8.8.8.8,"
          "mac=00:11:22:33:44:55,version=V1.2,onvif=only,pswd=secret",
          "--camera",
          "sn=READ2,ip=192.168.1.21,netmask=255.255.0.0,gw=192.168.1.254,mdns=10.0.0.53,sdns=,onvif=only,pswd=secret,"
          "onvif.auth=digest" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const std::vector<HostCard> cards = ListHostCards();
    struct Case
    {
        const char* label;
        const char* ip;
        const char* serial;
        int prefix;
        const char* netmask;
        const char* dns1;
        const char* dns2;
    };
    const Case cases[] = {
        { "UsernameToken", "192.168.1.20", "READ1", 24, "255.255.255.0", "192.168.1.253", "8.8.8.8" },
        { "HTTP Digest after a 401", "192.168.1.21", "READ2", 16, "255.255.0.0", "10.0.0.53", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnvifAccess access = AccessTo(Discover(c.ip, cards));
        // Discover returns an empty record when it finds nothing; stopping here keeps that from
        // showing up as a puzzling read failure.
        ASSERT_EQ(access.record.address, Ip(c.ip)) << "discovery did not find the camera";
        const OnvifReadResult read = ReadOnvifSettings(access, cards);
        // Checked before read.ok, because the password must be gone whether or not the read
        // succeeded.
        EXPECT_TRUE(access.password.empty());
        ASSERT_TRUE(read.ok) << read.failure.text;
        const OnvifSettings& s = read.settings;
        EXPECT_EQ(s.address, c.ip);
        EXPECT_EQ(s.prefixLength, c.prefix);
        EXPECT_EQ(s.netmask, c.netmask);
        EXPECT_FALSE(s.dhcp);
        EXPECT_EQ(s.gateway, "192.168.1.254");
        EXPECT_EQ(s.dns1, c.dns1);
        EXPECT_EQ(s.dns2, c.dns2);
        EXPECT_EQ(s.serialNumber, c.serial);
        EXPECT_EQ(s.manufacturer, "Tessaly camsim");
        EXPECT_EQ(s.interfaceToken, "eth0");
        EXPECT_EQ(s.httpPort, 8080);
        EXPECT_FALSE(s.mac.empty());
        // The fifth character of the serial tells the cases apart: READ1 gives "camsim-read1" and
        // READ2 "camsim-read2".
        EXPECT_EQ(s.hostName, std::string("camsim-") + (c.serial[4] == '1' ? "read1" : "read2"));
        EXPECT_LE(std::llabs(s.clockOffsetSeconds), 2);
    }
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
}

// One camera per fault, all served by one camsim. F2 is used twice: its 800 ms delay exceeds a
// wait of 300 ms and fits within one of 5,000 ms, so the same camera gives both a timeout and a
// good read.
TEST_F(OnvifCameraLab, EveryFaultEndsTheReadWithItsOwnText)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=F1,ip=192.168.1.31,onvif=only,onvif.fault=silent", "--camera",
                           "sn=F2,ip=192.168.1.32,onvif=only,onvif.slow=800", "--camera",
                           "sn=F3,ip=192.168.1.33,onvif=only,onvif.fault=malformed", "--camera",
                           "sn=F4,ip=192.168.1.34,onvif=only,onvif.fault=huge", "--camera",
                           "sn=F5,ip=192.168.1.35,onvif=only,onvif.fault=entity", "--camera",
                           "sn=F6,ip=192.168.1.36,onvif=only,onvif.clock=86400", "--camera",
                           "sn=F7,ip=192.168.1.37,onvif=only,pswd=secret" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const std::vector<HostCard> cards = ListHostCards();
    struct Case
    {
        const char* label;
        const char* ip;
        const char* password;
        std::chrono::milliseconds timeout;
        bool ok;
        // The step at which the read must stop. Broken or missing answers show at Clock, while the
        // wrong password gets past it and is refused only at DeviceInformation.
        OnvifStep step;
        onvif::CallStatus status;
        const char* textHas;
    };
    // In the rows that expect success, step, status and text are only fillers: the loop moves on
    // before it compares them.
    const Case cases[] = {
        { "silent", "192.168.1.31", "admin", 1000ms, false, OnvifStep::Clock, onvif::CallStatus::TimedOut,
          "did not answer in time" },
        { "slower than the wait", "192.168.1.32", "admin", 300ms, false, OnvifStep::Clock, onvif::CallStatus::TimedOut,
          "did not answer in time" },
        { "slow within the wait", "192.168.1.32", "admin", 5000ms, true, OnvifStep::Reach, onvif::CallStatus::Ok, "" },
        { "malformed XML", "192.168.1.33", "admin", 5000ms, false, OnvifStep::Clock, onvif::CallStatus::BadResponse,
          "not well-formed XML" },
        { "a 20 MB body", "192.168.1.34", "admin", 10000ms, false, OnvifStep::Clock, onvif::CallStatus::TooLarge,
          "larger than 1 MiB" },
        { "an external entity", "192.168.1.35", "admin", 5000ms, false, OnvifStep::Clock,
          onvif::CallStatus::BadResponse, "document type declaration" },
        { "a clock a day ahead", "192.168.1.36", "admin", 5000ms, true, OnvifStep::Reach, onvif::CallStatus::Ok, "" },
        { "a refused password", "192.168.1.37", "wrong", 5000ms, false, OnvifStep::DeviceInformation,
          onvif::CallStatus::Fault, "ter:NotAuthorized: the camera refused the user name or password" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnvifAccess access = AccessTo(RecordFor(c.ip, cards), c.password);
        access.exchangeTimeout = c.timeout;
        const auto started = std::chrono::steady_clock::now();
        const OnvifReadResult read = ReadOnvifSettings(access, cards);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(access.password.empty());
        EXPECT_EQ(read.ok, c.ok) << read.failure.text;
        if (c.ok) {
            EXPECT_EQ(read.settings.address, c.ip);
            continue;
        }
        EXPECT_EQ(read.failure.step, c.step);
        EXPECT_EQ(read.failure.error.status, c.status);
        EXPECT_NE(read.failure.text.find(c.textHas), std::string::npos) << read.failure.text;
        // The bound grows with the wait: 300 ms allows 2.6 s in all and 10 s allows 22 s. It would
        // catch a silent or endless answer that held the read far beyond its timeout.
        EXPECT_LT(took, c.timeout * 2 + 2s) << "the exchange outran its bound";
    }
    // The camera whose clock runs a day ahead took the credentials only because the offset was kept.
    OnvifAccess ahead = AccessTo(RecordFor("192.168.1.36", cards), "admin");
    const OnvifReadResult read = ReadOnvifSettings(ahead, cards);
    ASSERT_TRUE(read.ok) << read.failure.text;
    // A positive offset means that the camera is ahead. The 5 s of slack cover the time the
    // exchange takes and rounding to whole seconds.
    EXPECT_NEAR(static_cast<double>(read.settings.clockOffsetSeconds), 86400.0, 5.0);
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
}

TEST_F(OnvifCameraLab, ACameraOutsideEveryCardIsToldHowToReachAndNeverGetsThePassword)
{
    // 10.10.0.5 answers the Probe (the camera namespace routes it), but no card of the tool's holds
    // its subnet.
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=FAR1,ip=10.10.0.5,netmask=255.255.0.0,onvif=only" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const std::vector<HostCard> cards = ListHostCards();
    OnvifAccess access = AccessTo(Discover("10.10.0.5", cards), "admin");
    ASSERT_EQ(access.record.address, Ip("10.10.0.5")) << "discovery did not find the camera";
    const OnvifReadResult read = ReadOnvifSettings(access, cards);
    EXPECT_FALSE(read.ok);
    // Reach fails before anything is sent to the camera, so the reason is in failure.reach and not
    // in a call status.
    EXPECT_EQ(read.failure.step, OnvifStep::Reach);
    EXPECT_EQ(read.failure.reach.reach, OnvifReach::OutsideEveryCard);
    EXPECT_NE(read.failure.text.find("sudo ip addr add 10.10.0.200/24 dev eth0"), std::string::npos)
        << read.failure.text;
    EXPECT_TRUE(access.password.empty());
    // camsim is stopped first, so the log counted below can gain no more lines. No HTTP request at
    // all means that no password went out either.
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
    EXPECT_EQ(RequestsTo(camsim, "10.10.0.5"), 0u);
}

TEST_F(OnvifCameraLab, ASaveRebootsTheCameraAndTheWatchFindsItAtItsNewAddress)
{
    CamsimProcess camsim({ "--no-tcp", "--camera",
                           "sn=MOVE1,ip=192.168.1.20,gw=192.168.1.254,mdns=192.168.1.253,onvif=only,pswd=secret" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const std::vector<HostCard> cards = ListHostCards();
    const onvif::OnvifRecord found = Discover("192.168.1.20", cards);
    ASSERT_EQ(found.address, Ip("192.168.1.20")) << "discovery did not find the camera";
    OnvifAccess readAccess = AccessTo(found);
    const OnvifReadResult before = ReadOnvifSettings(readAccess, cards);
    ASSERT_TRUE(before.ok) << before.failure.text;

    // The address, the gateway and the DNS servers all differ from what camsim started with, so
    // the read after the restart cannot pass on old values.
    OnvifSaveInput input;
    input.ip = "192.168.1.77";
    input.netmask = "255.255.255.0";
    input.gateway = "192.168.1.1";
    input.dns1 = "192.168.1.2";
    input.dns2 = "192.168.1.3";
    {
        SCOPED_TRACE("a refused password changes nothing");
        OnvifAccess wrong = AccessTo(found, "wrong");
        const OnvifSaveResult refused = SaveOnvifSettings(wrong, before.settings, input, cards);
        EXPECT_FALSE(refused.ok);
        // The refusal comes at SetDns, before the new address is set. The next save can therefore
        // still use `found` and the settings read earlier.
        EXPECT_EQ(refused.failure.step, OnvifStep::SetDns);
        EXPECT_EQ(refused.failure.text, "ter:NotAuthorized: the camera refused the user name or password");
        EXPECT_TRUE(wrong.password.empty());
    }

    OnvifAccess saveAccess = AccessTo(found);
    const OnvifSaveResult saved = SaveOnvifSettings(saveAccess, before.settings, input, cards);
    EXPECT_TRUE(saveAccess.password.empty());
    ASSERT_TRUE(saved.ok) << saved.failure.text;
    EXPECT_TRUE(saved.rebootNeeded);
    EXPECT_TRUE(saved.rebooted);
    // A save reports on each of its steps, and a finished step needs a text as well. The trace
    // names the step that failed.
    for (const OnvifStepReport& step : saved.steps) {
        SCOPED_TRACE(OnvifStepName(step.step, Language::English));
        EXPECT_EQ(step.outcome, StepOutcome::Done) << step.text;
        EXPECT_FALSE(step.text.empty());
    }

    OnvifWatchRequest watch = WatchRequestAfterSave(found, input, saved);
    EXPECT_EQ(watch.newAddress, Ip("192.168.1.77"));
    EXPECT_FALSE(watch.awaitRestart) << "the new address shows the restart by itself";
    watch.patience = 20s;
    const OnvifWatchResult back = WatchOnvifCameraBack(watch);
    ASSERT_TRUE(back.back) << OnvifWatchText(back, "192.168.1.77", Language::English);
    EXPECT_EQ(back.record.address, Ip("192.168.1.77"));
    EXPECT_EQ(OnvifWatchText(back, "192.168.1.77", Language::English), "The camera is back at 192.168.1.77.");

    OnvifAccess afterAccess = AccessTo(back.record);
    const OnvifReadResult after = ReadOnvifSettings(afterAccess, cards);
    ASSERT_TRUE(after.ok) << after.failure.text;
    EXPECT_EQ(after.settings.address, "192.168.1.77");
    EXPECT_EQ(after.settings.gateway, "192.168.1.1");
    EXPECT_EQ(after.settings.dns1, "192.168.1.2");
    EXPECT_EQ(after.settings.dns2, "192.168.1.3");

    // Then DHCP: the address is the server's to give, so the watch takes the camera at any address.
    OnvifSaveInput dhcp = input;
    dhcp.dhcp = true;
    // Left filled in to show that a save with DHCP does not use it: the watch request below has no
    // address to look for.
    dhcp.ip = "192.168.1.77";
    OnvifAccess dhcpAccess = AccessTo(back.record);
    const OnvifSaveResult underDhcp = SaveOnvifSettings(dhcpAccess, after.settings, dhcp, cards);
    ASSERT_TRUE(underDhcp.ok) << underDhcp.failure.text;
    EXPECT_TRUE(underDhcp.rebooted);
    // camsim answers Probes from its old settings until its restart a second later: the watch
    // must wait for the restart, not take the first answer.
    OnvifWatchRequest watchUnderDhcp = WatchRequestAfterSave(back.record, dhcp, underDhcp);
    // 0 stands for any address, so the watch can recognise the camera only by its endpoint.
    EXPECT_EQ(watchUnderDhcp.newAddress, 0u);
    EXPECT_TRUE(watchUnderDhcp.awaitRestart);
    // With no new address to look for, a changed InstanceId is the sign of a restart. A 0 here
    // would leave the watch nothing to compare with.
    EXPECT_NE(watchUnderDhcp.instanceBefore, 0u) << "camsim sends its InstanceId";
    watchUnderDhcp.patience = 20s;
    const OnvifWatchResult backUnderDhcp = WatchOnvifCameraBack(watchUnderDhcp);
    EXPECT_NE(backUnderDhcp.record.instanceId, watchUnderDhcp.instanceBefore);
    ASSERT_TRUE(backUnderDhcp.back) << OnvifWatchText(backUnderDhcp, "", Language::English);
    // Uses the record the watch returned, since the address under DHCP is not known beforehand.
    OnvifAccess lastAccess = AccessTo(backUnderDhcp.record);
    const OnvifReadResult last = ReadOnvifSettings(lastAccess, cards);
    ASSERT_TRUE(last.ok) << last.failure.text;
    EXPECT_TRUE(last.settings.dhcp);
    EXPECT_TRUE(last.settings.dnsFromDhcp);
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded();
}

TEST_F(OnvifCameraLab, TheWatchGivesUpWithinItsPatience)
{
    const std::vector<HostCard> cards = ListHostCards();
    const onvif::OnvifReplyCard card = ToolCard(cards);
    OnvifWatchRequest watch;
    // No camera has this endpoint, so each search comes back without a match and only the patience
    // ends the watch.
    watch.endpoint = "urn:uuid:nobody-answers";
    watch.card = { card.interfaceIndex, card.address, card.name };
    watch.patience = 2s;
    const OnvifWatchResult result = WatchOnvifCameraBack(watch);
    EXPECT_FALSE(result.back);
    EXPECT_GE(result.searches, 2);
    // Each search takes time of its own, so 2 s leave room for only a few, and more than 4 would
    // mean the watch does not pause between them. The wait may run past 2 s because a search
    // already begun is finished.
    EXPECT_LE(result.searches, 4);
    EXPECT_GE(result.waited, 2s);
    EXPECT_LT(result.waited, 6s);
    EXPECT_NE(OnvifWatchText(result, "192.168.1.77", Language::English).find("did not answer"), std::string::npos);
}

// A self-signed certificate, served by openssl in the camera namespace: refused by default with a
// text that names the option, and taken with it.
TEST_F(OnvifCameraLab, ASelfSignedCertificateIsRefusedUnlessTheOptionTakesIt)
{
    // A writable array and not a pointer to a literal: mkdtemp puts the real name in place of the
    // six X characters.
    char directory[] = "/tmp/onvif-tls-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string key = std::string(directory) + "/key.pem", certificate = std::string(directory) + "/cert.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=camera -keyout " + key
        + " -out " + certificate + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "openssl could not make a certificate";
    // The server has to run beside the test, so a child process becomes `ip netns exec`, which
    // starts it in the camera namespace. `timeout 60` ends it even if the test dies before the
    // kill below.
    const pid_t server = fork();
    if (server == 0) {
        execlp("ip", "ip", "netns", "exec", std::getenv("TESSALY_LAB_CAMERA_NS"), "timeout", "60", "openssl",
               "s_server", "-quiet", "-accept", "192.168.1.40:8443", "-cert", certificate.c_str(), "-key", key.c_str(),
               "-www", static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit leaves at once, so the child does not run on into
        // the rest of the test or flush output buffers copied from the parent.
        _exit(127);
    }
    ASSERT_GT(server, 0);
    const std::vector<HostCard> cards = ListHostCards();
    OnvifReadResult refused;
    for (int attempt = 0; attempt < 50; ++attempt) { // until the server listens: at most 5 s
        // Made anew on each attempt, because the read before it emptied the password.
        OnvifAccess access = AccessTo(RecordFor("192.168.1.40", cards, "https", 8443));
        refused = ReadOnvifSettings(access, cards);
        // ConnectFailed means that the server is not listening yet. Any other outcome is the one
        // under test and ends the wait.
        if (refused.failure.error.status != onvif::CallStatus::ConnectFailed)
            break;
        usleep(100'000);
    }
    OnvifAccess accepting = AccessTo(RecordFor("192.168.1.40", cards, "https", 8443));
    // The only difference from the refused reads, so a changed outcome is due to this option.
    accepting.acceptUntrustedCertificate = true;
    const OnvifReadResult taken = ReadOnvifSettings(accepting, cards);
    // The server and the files are removed before the checks, and nothing since the fork assertion
    // returns early, so a failed expectation leaves nothing behind. waitpid reaps the child, and
    // rmdir needs the directory empty, so both files go first.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    unlink(key.c_str());
    unlink(certificate.c_str());
    rmdir(directory);

    EXPECT_EQ(refused.failure.step, OnvifStep::Clock);
    EXPECT_EQ(refused.failure.error.status, onvif::CallStatus::CertificateRefused) << refused.failure.text;
    EXPECT_NE(refused.failure.text.find(kAcceptCertificateOption), std::string::npos) << refused.failure.text;
    // openssl's test server is no camera: the exchange goes through TLS and then fails on its answer.
    EXPECT_NE(taken.failure.error.status, onvif::CallStatus::CertificateRefused) << taken.failure.text;
    // Ruled out as well because a server that had already gone would also give a status other than
    // CertificateRefused, and the check above would pass without any TLS exchange.
    EXPECT_NE(taken.failure.error.status, onvif::CallStatus::ConnectFailed) << taken.failure.text;
}

} // namespace
} // namespace tessaly
