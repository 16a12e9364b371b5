#include "camsim/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

namespace tessaly::camsim {

namespace {

// One source line per printed line, however long.
// clang-format off
const char kUsage[]
    = "usage: camsim [options]\n"
      "Plays simulated cameras on UDP port 7999 (SEARCH, HELO, CMD setip) and on their TCP service ports.\n"
      "It refuses to run in the machine's own network namespace; start it with ip netns exec.\n"
      "\n"
      "Cameras:\n"
      "  --camera SETTINGS        one camera, SETTINGS = key=value,... (repeatable; '\\,' is a literal comma):\n"
      "                             any reply key: name sn typeid intf ip netmask portctp mdns sdns ddnsusr\n"
      "                             ddnsp ddn gw mac version dhcpen extport extip (values sent as given)\n"
      "                             omit=KEY+KEY  leave keys out of the reply\n"
      "                             pswd=TEXT     the set-IP password (default: --password)\n"
      "                             wlan=IP       a second interface wlan0 at IP; wlan.KEY=VALUE sets its\n"
      "                                           intf, ip, netmask, gw, mdns, sdns, mac, dhcpen\n"
      "                             reply=none|silent|lower|nocrlf|nolastcrlf|size512|size513\n"
      "                             setip=none|silent|lower|short12|short13|keep|status:TEXT (e.g. status:403 Forbidden)\n"
      "                             tcp=none|silent|close|interim100|endless100|busy503|split|trickle (service port fault)\n"
      "                             tcptypeid=TEXT the typeid the service port answers (default: typeid, or 1)\n"
      "                             delay=MS      extra reply delay of this camera\n"
      "                             helo=any      answer every HELO, whatever serial it names (default own)\n"
      "                             onvif=1|only  also (or only) an ONVIF camera: WS-Discovery on 3702 and the\n"
      "                                           device service over HTTP; onvif.KEY=VALUE sets its\n"
      "                                           port (8080), auth=wsse|digest|either, user (admin), uuid,\n"
      "                                           hardware, location, slow=MS, clock=SECONDS (its clock's offset),\n"
      "                                           fault=silent|malformed|malformed-probe|huge|entity|entity-probe\n"
      "  --count N                generate N cameras (after the --camera ones)\n"
      "  --sn-pattern FMT         serial numbers of generated cameras, printf with %u (default SIM%05u)\n"
      "  --name-pattern FMT       names of generated cameras (default \"Camera %u\")\n"
      "  --ip-base IP             first address of generated cameras (default 10.10.0.1; .0 and .255 skipped)\n"
      "  --netmask MASK           netmask of generated cameras (default 255.255.0.0)\n"
      "  --wireless               generated cameras get a wlan0 interface too\n"
      "  --wlan-ip-base IP        first wlan0 address (default 172.20.0.1)\n"
      "  --port P                 portctp of generated cameras (default 80)\n"
      "  --template SETTINGS      settings applied to every generated camera (same keys as --camera)\n"
      "  --onvif-count N          then generate N ONVIF-only cameras (serials ONVIF00000...)\n"
      "  --onvif-ip-base IP       their first address (default 10.10.128.1)\n"
      "  --password TEXT          default set-IP password of every camera (default admin)\n"
      "\n"
      "Behaviour:\n"
      "  --delay-ms MS            delay before each answer (default 0)\n"
      "  --jitter-ms MS           plus a random 0..MS per answer (default 0)\n"
      "  --seed N                 seed of the jitter (default 1)\n"
      "  --flood-ms MS            after every request, send non-answers for MS milliseconds\n"
      "  --flood-interval-ms MS   gap between flood datagrams (default 20)\n"
      "  --broadcast-replies      answer to 255.255.255.255:7999 instead of the asker's address, port 7999\n"
      "  --no-tcp                 do not open the service ports\n"
      "  --max-run-s S            exit after S seconds (default: run until SIGTERM)\n"
      "  --loopback-only          bind to 127.0.0.1 only and never broadcast (allowed in any namespace)\n"
      "\n"
      "Reporting:\n"
      "  --log FILE               one line per event: recv/sent/setip/onvif-... with CLOCK_MONOTONIC microseconds\n"
      "  --ready-file FILE        written once camsim listens (it also prints \"camsim ready: ...\")\n"
      "  --help                   this text\n";
// clang-format on

// Reads all of `text` as a decimal number in [low, high]; false for anything else.
bool ParseNumber(const std::string& text, long low, long high, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0' && value >= low && value <= high;
}

// A numeric option, taken as text so that camsim's own reading (decimal, whole text, in range)
// decides, not CLI11's, which also reads hex and octal.
struct NumberOption
{
    NumberOption(const char* name, long low, long high, std::function<void(long)> store)
        : name(name)
        , low(low)
        , high(high)
        , store(std::move(store))
    {
    }
    const char* name;
    long low;
    long high;
    std::function<void(long)> store;
    std::string text;
    CLI::Option* option = nullptr;
};

// True when `pattern` has at most one conversion and that one is %u (with an optional width):
// the pattern goes to snprintf with the camera's index.
bool IsIndexPattern(const std::string& pattern)
{
    int conversions = 0;
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%')
            continue;
        ++at;
        if (at < pattern.size() && pattern[at] == '%')
            continue;
        while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9')
            ++at;
        if (at == pattern.size() || pattern[at] != 'u' || ++conversions > 1)
            return false;
    }
    return true;
}

// Reads what CLI11 took as text into `options`. Fails with the problem for the first number
// out of its range or not a number at all, and for a bad pattern.
bool CheckValues(std::vector<NumberOption>& numbers, const Options& options, std::string& problem)
{
    for (NumberOption& number : numbers) {
        long value = 0;
        if (number.option->count() == 0)
            continue;
        if (!ParseNumber(number.text, number.low, number.high, value)) {
            problem = std::string("camsim: bad value for ") + number.name + ": " + number.text;
            return false;
        }
        number.store(value);
    }
    if (options.loopbackOnly && options.broadcastReplies) {
        problem = "camsim: --loopback-only never broadcasts; drop --broadcast-replies";
        return false;
    }
    for (const std::string* pattern : { &options.generated.snPattern, &options.generated.namePattern }) {
        if (!IsIndexPattern(*pattern)) {
            problem = "camsim: a pattern takes one %u and nothing else: " + *pattern;
            return false;
        }
    }
    return true;
}

// The option that ends argv without the value it takes (CLI11, like camsim before it, takes the
// next word as the value whatever it is), or empty.
std::string OptionWithoutValue(const CLI::App& app, int argc, const char* const* argv)
{
    if (argc < 2)
        return {};
    const CLI::Option* last = app.get_option_no_throw(argv[argc - 1]);
    return last != nullptr && last->get_items_expected_min() > 0 ? argv[argc - 1] : std::string();
}

} // namespace

const char* Usage()
{
    return kUsage;
}

OptionsVerdict ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem)
{
    options = Options {};
    problem.clear();
    CLI::App app("camsim");
    app.set_help_flag(); // the help is kUsage, laid out by hand
    app.allow_extras(); // so that an unknown option is named in camsim's own words
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    bool help = false;
    app.add_flag("-h,--help", help);
    app.add_option("--camera", options.cameraSettings)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    GeneratedCameras& generated = options.generated;
    app.add_option("--sn-pattern", generated.snPattern);
    app.add_option("--name-pattern", generated.namePattern);
    app.add_option("--ip-base", generated.ipBase);
    app.add_option("--netmask", generated.netmask);
    app.add_flag("--wireless", generated.wireless);
    app.add_option("--wlan-ip-base", generated.wlanIpBase);
    app.add_option("--template", generated.templateSettings);
    app.add_option("--onvif-ip-base", generated.onvifIpBase);
    app.add_option("--password", options.password);
    app.add_flag("--broadcast-replies", options.broadcastReplies);
    app.add_flag("--no-tcp", options.noTcp);
    app.add_flag("--loopback-only", options.loopbackOnly);
    app.add_option("--log", options.logPath);
    app.add_option("--ready-file", options.readyFile);

    constexpr long kLongestMs = 3'600'000;
    std::vector<NumberOption> numbers = {
        { "--count", 0, 100000, [&](long n) { generated.count = static_cast<uint32_t>(n); } },
        { "--onvif-count", 0, 100000, [&](long n) { generated.onvifCount = static_cast<uint32_t>(n); } },
        { "--port", 0, 65535, [&](long n) { generated.port = static_cast<int>(n); } },
        { "--delay-ms", 0, kLongestMs, [&](long n) { options.delayMs = static_cast<int>(n); } },
        { "--jitter-ms", 0, kLongestMs, [&](long n) { options.jitterMs = static_cast<int>(n); } },
        { "--flood-ms", 0, kLongestMs, [&](long n) { options.floodMs = static_cast<int>(n); } },
        { "--flood-interval-ms", 1, kLongestMs, [&](long n) { options.floodIntervalMs = static_cast<int>(n); } },
        { "--max-run-s", 0, kLongestMs, [&](long n) { options.maxRunS = static_cast<int>(n); } },
        { "--seed", 0, 0x7FFFFFFF, [&](long n) { options.seed = static_cast<unsigned>(n); } },
    };
    for (NumberOption& number : numbers)
        number.option = app.add_option(number.name, number.text);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& error) {
        const std::string option = OptionWithoutValue(app, argc, argv);
        problem = option.empty() ? std::string("camsim: ") + error.what() + " (see --help)"
                                 : "camsim: " + option + " needs a value";
        return OptionsVerdict::Refused;
    } catch (const CLI::ParseError& error) {
        problem = std::string("camsim: ") + error.what() + " (see --help)";
        return OptionsVerdict::Refused;
    }
    if (help)
        return OptionsVerdict::Help;
    if (const std::vector<std::string> unknown = app.remaining(); !unknown.empty()) {
        problem = "camsim: unknown option " + unknown.front() + " (see --help)";
        return OptionsVerdict::Refused;
    }
    return CheckValues(numbers, options, problem) ? OptionsVerdict::Run : OptionsVerdict::Refused;
}

} // namespace tessaly::camsim
