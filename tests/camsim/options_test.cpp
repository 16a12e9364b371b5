// camsim's command line, read without starting anything: every option reaches its field, and
// every bad line is refused with the sentence camsim prints.
#include "camsim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::camsim {
namespace {

OptionsVerdict Parse(std::vector<std::string> args, Options& options, std::string& problem)
{
    args.insert(args.begin(), "camsim");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, problem);
}

TEST(CamsimOptions, EveryOptionReachesItsFieldAndTheRestKeepTheirDefaults)
{
    Options options;
    std::string problem;
    ASSERT_EQ(Parse({}, options, problem), OptionsVerdict::Run) << problem;
    EXPECT_TRUE(options.cameraSettings.empty());
    EXPECT_EQ(options.generated.count, 0u);
    EXPECT_EQ(options.generated.snPattern, "SIM%05u");
    EXPECT_EQ(options.generated.ipBase, "10.10.0.1");
    EXPECT_EQ(options.password, "admin");
    EXPECT_EQ(options.floodIntervalMs, 20);
    EXPECT_EQ(options.seed, 1u);
    EXPECT_EQ(options.maxRunS, 0);
    EXPECT_FALSE(options.noTcp);

    ASSERT_EQ(Parse({ "--camera",
                      "sn=A,ip=192.168.1.20",
                      "--count",
                      "12",
                      "--sn-pattern",
                      "CAM%03u",
                      "--name-pattern",
                      "Cam %u",
                      "--ip-base",
                      "10.1.0.1",
                      "--netmask",
                      "255.255.255.0",
                      "--wireless",
                      "--wlan-ip-base",
                      "172.21.0.1",
                      "--port",
                      "8081",
                      "--template",
                      "delay=3",
                      "--onvif-count",
                      "4",
                      "--onvif-ip-base",
                      "10.2.0.1",
                      "--password",
                      "pw",
                      "--delay-ms",
                      "5",
                      "--jitter-ms",
                      "6",
                      "--seed",
                      "7",
                      "--flood-ms",
                      "8",
                      "--flood-interval-ms",
                      "9",
                      "--broadcast-replies",
                      "--no-tcp",
                      "--max-run-s",
                      "10",
                      "--log",
                      "/tmp/l",
                      "--ready-file",
                      "/tmp/r",
                      "--camera",
                      "sn=B" },
                    options, problem),
              OptionsVerdict::Run)
        << problem;
    EXPECT_EQ(options.cameraSettings, (std::vector<std::string> { "sn=A,ip=192.168.1.20", "sn=B" }));
    const GeneratedCameras& generated = options.generated;
    EXPECT_EQ(generated.count, 12u);
    EXPECT_EQ(generated.snPattern, "CAM%03u");
    EXPECT_EQ(generated.namePattern, "Cam %u");
    EXPECT_EQ(generated.ipBase, "10.1.0.1");
    EXPECT_EQ(generated.netmask, "255.255.255.0");
    EXPECT_TRUE(generated.wireless);
    EXPECT_EQ(generated.wlanIpBase, "172.21.0.1");
    EXPECT_EQ(generated.port, 8081);
    EXPECT_EQ(generated.templateSettings, "delay=3");
    EXPECT_EQ(generated.onvifCount, 4u);
    EXPECT_EQ(generated.onvifIpBase, "10.2.0.1");
    EXPECT_EQ(options.password, "pw");
    EXPECT_EQ(options.delayMs, 5);
    EXPECT_EQ(options.jitterMs, 6);
    EXPECT_EQ(options.seed, 7u);
    EXPECT_EQ(options.floodMs, 8);
    EXPECT_EQ(options.floodIntervalMs, 9);
    EXPECT_TRUE(options.broadcastReplies);
    EXPECT_TRUE(options.noTcp);
    EXPECT_EQ(options.maxRunS, 10);
    EXPECT_EQ(options.logPath, "/tmp/l");
    EXPECT_EQ(options.readyFile, "/tmp/r");

    // The test helper puts its own --log and --max-run-s first; the test's own come later and win.
    ASSERT_EQ(
        Parse({ "--log", "/tmp/a", "--max-run-s", "300", "--loopback-only", "--max-run-s", "2", "--log", "/tmp/b" },
              options, problem),
        OptionsVerdict::Run)
        << problem;
    EXPECT_EQ(options.maxRunS, 2);
    EXPECT_EQ(options.logPath, "/tmp/b");
    EXPECT_TRUE(options.loopbackOnly);
    EXPECT_TRUE(options.cameraSettings.empty()) << "a second parse starts from the defaults";
}

TEST(CamsimOptions, HelpIsAskedForByEitherName)
{
    for (const char* name : { "--help", "-h" }) {
        SCOPED_TRACE(name);
        Options options;
        std::string problem;
        EXPECT_EQ(Parse({ "--count", "3", name }, options, problem), OptionsVerdict::Help);
    }
    EXPECT_NE(std::string(Usage()).find("  --onvif-count N "), std::string::npos);
}

TEST(CamsimOptions, ABadCommandLineIsRefusedWithTheSentenceCamsimPrints)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> args;
        const char* problem;
    };
    const Case cases[] = {
        { "an unknown option", { "--count", "2", "--bogus", "3" }, "camsim: unknown option --bogus (see --help)" },
        { "a word that is no option", { "cameras" }, "camsim: unknown option cameras (see --help)" },
        { "a number that is text", { "--count", "ten" }, "camsim: bad value for --count: ten" },
        { "hex, which CLI11 alone would read", { "--port", "0x50" }, "camsim: bad value for --port: 0x50" },
        { "a number past its range", { "--count", "100001" }, "camsim: bad value for --count: 100001" },
        { "a negative seed", { "--seed", "-1" }, "camsim: bad value for --seed: -1" },
        { "a flood without gaps", { "--flood-interval-ms", "0" }, "camsim: bad value for --flood-interval-ms: 0" },
        { "a number with a tail", { "--max-run-s", "5s" }, "camsim: bad value for --max-run-s: 5s" },
        { "a value missing at the end", { "--no-tcp", "--camera" }, "camsim: --camera needs a value" },
        { "a pattern with %s", { "--sn-pattern", "SN%s" }, "camsim: a pattern takes one %u and nothing else: SN%s" },
        { "a pattern with two %u",
          { "--name-pattern", "%u-%u" },
          "camsim: a pattern takes one %u and nothing else: %u-%u" },
        { "loopback with broadcast replies",
          { "--broadcast-replies", "--loopback-only" },
          "camsim: --loopback-only never broadcasts; drop --broadcast-replies" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Options options;
        std::string problem;
        EXPECT_EQ(Parse(c.args, options, problem), OptionsVerdict::Refused);
        EXPECT_EQ(problem, c.problem);
    }
}

} // namespace
} // namespace tessaly::camsim
