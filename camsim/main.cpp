// camsim: plays one or many cameras on the discovery port (and their service ports) for the
// tests and the demo. Run it inside a network namespace of its own; see docs/camsim.md.
#include "base/unique_fd.h"
#include "camsim/onvif_service.h"
#include "camsim/sim_camera.h"
#include "camsim/tcp_service.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly::camsim {

namespace {

constexpr uint16_t kDiscoveryPort = 7999;
// Enough for the largest datagram UDP carries; the discovery and set-IP traffic is far smaller.
constexpr size_t kReceiveLimit = 65536;
// Bounds the answers waiting to be sent, whatever arrives.
constexpr size_t kMaxPending = 1'000'000;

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

int64_t NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

struct Options
{
    std::vector<std::string> cameraSettings;
    GeneratedCameras generated;
    std::string password = "admin";
    int delayMs = 0;
    int jitterMs = 0;
    unsigned seed = 1;
    int floodMs = 0;
    int floodIntervalMs = 20;
    bool broadcastReplies = false;
    bool noTcp = false;
    int maxRunS = 0;
    bool loopbackOnly = false;
    std::string logPath;
    std::string readyFile;
};

bool ParseNumber(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Returns 0 to go on, or the exit status (after printing why).
int ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "camsim: %s needs a value\n", option.c_str());
                return nullptr;
            }
            return argv[++i];
        };
        auto number = [&](long low, long high, long& out) {
            const char* text = value();
            if (text == nullptr)
                return false;
            if (!ParseNumber(text, low, high, out)) {
                std::fprintf(stderr, "camsim: bad value for %s: %s\n", option.c_str(), text);
                return false;
            }
            return true;
        };
        long n = 0;
        const char* text = nullptr;
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (option == "--camera") {
            if ((text = value()) == nullptr)
                return 2;
            options.cameraSettings.push_back(text);
        } else if (option == "--count") {
            if (!number(0, 100000, n))
                return 2;
            options.generated.count = static_cast<uint32_t>(n);
        } else if (option == "--onvif-count") {
            if (!number(0, 100000, n))
                return 2;
            options.generated.onvifCount = static_cast<uint32_t>(n);
        } else if (option == "--onvif-ip-base") {
            if ((text = value()) == nullptr)
                return 2;
            options.generated.onvifIpBase = text;
        } else if (option == "--sn-pattern" || option == "--name-pattern" || option == "--ip-base"
                   || option == "--netmask" || option == "--wlan-ip-base" || option == "--template"
                   || option == "--password" || option == "--log" || option == "--ready-file") {
            if ((text = value()) == nullptr)
                return 2;
            std::string* target = option == "--sn-pattern" ? &options.generated.snPattern
                : option == "--name-pattern"               ? &options.generated.namePattern
                : option == "--ip-base"                    ? &options.generated.ipBase
                : option == "--netmask"                    ? &options.generated.netmask
                : option == "--wlan-ip-base"               ? &options.generated.wlanIpBase
                : option == "--template"                   ? &options.generated.templateSettings
                : option == "--password"                   ? &options.password
                : option == "--log"                        ? &options.logPath
                                                           : &options.readyFile;
            *target = text;
        } else if (option == "--wireless") {
            options.generated.wireless = true;
        } else if (option == "--port") {
            if (!number(0, 65535, n))
                return 2;
            options.generated.port = static_cast<int>(n);
        } else if (option == "--delay-ms" || option == "--jitter-ms" || option == "--flood-ms"
                   || option == "--flood-interval-ms" || option == "--max-run-s") {
            if (!number(option == "--flood-interval-ms" ? 1 : 0, 3'600'000, n))
                return 2;
            int* target = option == "--delay-ms" ? &options.delayMs
                : option == "--jitter-ms"        ? &options.jitterMs
                : option == "--flood-ms"         ? &options.floodMs
                : option == "--max-run-s"        ? &options.maxRunS
                                                 : &options.floodIntervalMs;
            *target = static_cast<int>(n);
        } else if (option == "--seed") {
            if (!number(0, 0x7FFFFFFF, n))
                return 2;
            options.seed = static_cast<unsigned>(n);
        } else if (option == "--broadcast-replies") {
            options.broadcastReplies = true;
        } else if (option == "--no-tcp") {
            options.noTcp = true;
        } else if (option == "--loopback-only") {
            options.loopbackOnly = true;
        } else {
            std::fprintf(stderr, "camsim: unknown option %s (see --help)\n", option.c_str());
            return 2;
        }
    }
    if (options.loopbackOnly && options.broadcastReplies) {
        std::fputs("camsim: --loopback-only never broadcasts; drop --broadcast-replies\n", stderr);
        return 2;
    }
    for (const char* pattern : { options.generated.snPattern.c_str(), options.generated.namePattern.c_str() }) {
        // One %u at most, and no other conversion: the pattern goes to snprintf.
        int conversions = 0;
        for (const char* c = pattern; *c != '\0'; ++c) {
            if (*c != '%')
                continue;
            ++c;
            if (*c == '%')
                continue;
            while (*c >= '0' && *c <= '9')
                ++c;
            if (*c != 'u' || ++conversions > 1) {
                std::fprintf(stderr, "camsim: a pattern takes one %%u and nothing else: %s\n", pattern);
                return 2;
            }
        }
    }
    return 0;
}

// True unless this process runs in a named network namespace (one that ip netns made, as the lab
// does) that is neither the kernel's initial one nor PID 1's. Whatever cannot be told counts as
// the machine's own network.
bool InMachineNamespace()
{
    struct stat self
    {
    };
    if (stat("/proc/self/ns/net", &self) != 0)
        return true;
    // The kernel's initial network namespace always has this inode number (PROC_NET_INIT_INO).
    constexpr ino_t kInitialNetNamespace = 0xEFFFFFF9;
    if (self.st_ino == kInitialNetNamespace)
        return true;
    struct stat init
    {
    };
    if (stat("/proc/1/ns/net", &init) == 0 && init.st_dev == self.st_dev && init.st_ino == self.st_ino)
        return true;
    DIR* named = opendir("/run/netns");
    if (named == nullptr)
        return true;
    bool found = false;
    while (dirent* entry = readdir(named)) {
        struct stat candidate
        {
        };
        const std::string path = std::string("/run/netns/") + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &candidate) == 0 && candidate.st_dev == self.st_dev
            && candidate.st_ino == self.st_ino)
            found = true;
    }
    closedir(named);
    return !found;
}

bool IsLoopback(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 24) == 127;
}

// Whether `address` belongs to this namespace (so a service port can listen there).
bool IsLocalAddress(uint32_t address)
{
    UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = address;
    return probe.valid() && bind(probe.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

class EventLog
{
public:
    bool Open(const std::string& path)
    {
        if (path.empty())
            return true;
        m_file = std::fopen(path.c_str(), "w");
        if (m_file != nullptr)
            std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
        return m_file != nullptr;
    }
    ~EventLog()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    bool enabled() const { return m_file != nullptr; }
    // Line and Flush may be called from the ONVIF service's thread as well.
    void Line(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_file != nullptr)
            std::fprintf(m_file, "%s\n", line.c_str());
    }
    void Flush()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_file != nullptr)
            std::fflush(m_file);
    }

private:
    std::mutex m_mutex;
    FILE* m_file = nullptr;
};

std::string Hex(const char* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        hex += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return hex;
}

struct PendingSend
{
    int64_t dueUs;
    uint64_t order;
    sockaddr_in destination;
    // Shared, so that answering a thousand cameras copies no datagram.
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const std::string> what; // for the log
    bool operator>(const PendingSend& other) const
    {
        return dueUs != other.dueUs ? dueUs > other.dueUs : order > other.order;
    }
};

class Simulator
{
public:
    Simulator(Options options, std::vector<SimCamera> cameras)
        : m_options(std::move(options))
        , m_cameras(std::move(cameras))
        , m_random(m_options.seed)
    {
    }

    int Run();

private:
    bool OpenSockets();
    bool StartServicePorts();
    bool StartOnvif(size_t& onvifCameras);
    void TakeOnvifReboots();
    void HandleDatagram(const char* bytes, size_t length, const sockaddr_in& from);
    void AnswerSearch(const sockaddr_in& from, const std::string* serial);
    void AnswerSetIp(const std::string& datagram, const sockaddr_in& from);
    void MoveServicePorts(size_t cameraIndex);
    void Queue(const sockaddr_in& to, std::shared_ptr<const std::string> bytes, std::shared_ptr<const std::string> what,
               int extraDelayMs);
    void BuildReplies(size_t cameraIndex);
    void SendDue(int64_t now);
    void Flood(int64_t now);
    sockaddr_in AnswerAddress(const sockaddr_in& from) const;
    bool MaySendTo(const sockaddr_in& to) const;

    Options m_options;
    std::vector<SimCamera> m_cameras;
    std::mt19937 m_random;
    UniqueFd m_udp;
    UniqueFd m_signals;
    EventLog m_log;
    TcpService m_service;
    OnvifService m_onvif;
    // A camera that speaks both protocols and rebooted by ONVIF: its new settings, handed from
    // the ONVIF thread to this one, which answers CTP.
    UniqueFd m_rebootWake;
    std::mutex m_rebootedMutex;
    std::vector<std::pair<size_t, onvif::NetworkSettings>> m_rebooted;
    std::vector<std::vector<long>> m_endpointOf; // camera, interface -> endpoint index or -1
    // Each interface's REPLY and its log label, built ahead so that a search is answered at once.
    std::vector<std::vector<std::shared_ptr<const std::string>>> m_replies;
    std::vector<std::vector<std::shared_ptr<const std::string>>> m_replyLabels;
    std::priority_queue<PendingSend, std::vector<PendingSend>, std::greater<>> m_pending;
    uint64_t m_order = 0;
    int64_t m_floodUntilUs = 0;
    int64_t m_nextFloodUs = 0;
    uint64_t m_floodCount = 0;
    sockaddr_in m_floodTo {};
};

bool Simulator::OpenSockets()
{
    m_udp.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_udp.valid()) {
        std::fprintf(stderr, "camsim: cannot create the UDP socket: %s\n", std::strerror(errno));
        return false;
    }
    int on = 1;
    setsockopt(m_udp.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!m_options.loopbackOnly)
        setsockopt(m_udp.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Large buffers: a thousand cameras answer one search in a single burst.
    int bytes = 8 * 1024 * 1024;
    if (setsockopt(m_udp.get(), SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(m_udp.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    if (setsockopt(m_udp.get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(m_udp.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(kDiscoveryPort);
    local.sin_addr.s_addr = htonl(m_options.loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(m_udp.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "camsim: cannot bind UDP port %u: %s\n", kDiscoveryPort, std::strerror(errno));
        return false;
    }

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    m_signals.reset(signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    return m_signals.valid();
}

bool Simulator::StartServicePorts()
{
    m_endpointOf.assign(m_cameras.size(), {});
    std::vector<TcpEndpoint> endpoints;
    std::vector<std::pair<uint32_t, uint16_t>> taken;
    size_t skipped = 0;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        m_endpointOf[c].assign(m_cameras[c].interfaces.size(), -1);
        if (m_options.noTcp)
            continue;
        for (size_t i = 0; i < m_cameras[c].interfaces.size(); ++i) {
            std::optional<TcpEndpoint> endpoint = EndpointOf(m_cameras[c], m_cameras[c].interfaces[i]);
            if (!endpoint)
                continue;
            std::pair<uint32_t, uint16_t> where { endpoint->address, endpoint->port };
            bool duplicate = false;
            for (const auto& other : taken)
                duplicate |= other == where;
            // Two cameras may report one address; only the first one listens there.
            if (duplicate)
                continue;
            if ((m_options.loopbackOnly && !IsLoopback(endpoint->address)) || !IsLocalAddress(endpoint->address)) {
                if (++skipped <= 5) {
                    in_addr address { endpoint->address };
                    std::fprintf(stderr, "camsim: no service port at %s: the address is not local here\n",
                                 inet_ntoa(address));
                }
                continue;
            }
            taken.push_back(where);
            m_endpointOf[c][i] = static_cast<long>(endpoints.size());
            endpoints.push_back(*endpoint);
        }
    }
    if (skipped > 5)
        std::fprintf(stderr, "camsim: %zu addresses without a service port in all\n", skipped);
    std::string error;
    if (!endpoints.empty() && !m_service.Start(endpoints, error)) {
        std::fprintf(stderr, "camsim: cannot open the service ports: %s\n", error.c_str());
        return false;
    }
    m_log.Line("tcp-endpoints " + std::to_string(endpoints.size()));
    return true;
}

bool Simulator::StartOnvif(size_t& onvifCameras)
{
    std::vector<onvif::Camera> cameras;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        if (m_cameras[c].onvif.enabled && !m_cameras[c].interfaces.empty())
            cameras.push_back(onvif::CameraFrom(m_cameras[c], c));
    }
    onvifCameras = cameras.size();
    if (cameras.empty())
        return true;
    m_rebootWake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_rebootWake.valid()) {
        std::fprintf(stderr, "camsim: cannot create an eventfd: %s\n", std::strerror(errno));
        return false;
    }
    OnvifService::Log log {
        [this](const std::string& line) { m_log.Line(line); },
        [this] { m_log.Flush(); },
        [this](size_t index, const onvif::NetworkSettings& network) {
            {
                std::lock_guard<std::mutex> lock(m_rebootedMutex);
                m_rebooted.emplace_back(index, network);
            }
            uint64_t one = 1;
            [[maybe_unused]] ssize_t ignored = write(m_rebootWake.get(), &one, sizeof one);
        },
    };
    std::string error;
    if (!m_onvif.Start(std::move(cameras), m_options.loopbackOnly, m_options.seed, std::move(log), error)) {
        std::fprintf(stderr, "camsim: cannot start the ONVIF cameras: %s\n", error.c_str());
        return false;
    }
    return true;
}

void Simulator::TakeOnvifReboots()
{
    uint64_t count = 0;
    [[maybe_unused]] ssize_t ignored = read(m_rebootWake.get(), &count, sizeof count);
    std::vector<std::pair<size_t, onvif::NetworkSettings>> taken;
    {
        std::lock_guard<std::mutex> lock(m_rebootedMutex);
        taken.swap(m_rebooted);
    }
    for (const auto& [index, network] : taken) {
        SimCamera& camera = m_cameras[index];
        if (camera.onvif.only || camera.interfaces.empty())
            continue;
        onvif::ApplyNetwork(network, camera.interfaces[0]);
        BuildReplies(index);
        MoveServicePorts(index);
        m_log.Line("ctp-follows-onvif " + std::to_string(NowUs()) + " " + camera.interfaces[0].values[1].value_or("")
                   + " " + network.address);
    }
}

sockaddr_in Simulator::AnswerAddress(const sockaddr_in& from) const
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscoveryPort);
    to.sin_addr.s_addr = m_options.broadcastReplies ? htonl(INADDR_BROADCAST) : from.sin_addr.s_addr;
    return to;
}

bool Simulator::MaySendTo(const sockaddr_in& to) const
{
    return !m_options.loopbackOnly || IsLoopback(to.sin_addr.s_addr);
}

void Simulator::BuildReplies(size_t cameraIndex)
{
    const SimCamera& camera = m_cameras[cameraIndex];
    m_replies[cameraIndex].clear();
    m_replyLabels[cameraIndex].clear();
    for (const SimInterface& intf : camera.interfaces) {
        m_replies[cameraIndex].push_back(std::make_shared<const std::string>(BuildReply(camera, intf)));
        m_replyLabels[cameraIndex].push_back(std::make_shared<const std::string>("reply " + intf.values[1].value_or("")
                                                                                 + " " + intf.values[4].value_or("")));
    }
}

void Simulator::Queue(const sockaddr_in& to, std::shared_ptr<const std::string> bytes,
                      std::shared_ptr<const std::string> what, int extraDelayMs)
{
    if (m_pending.size() >= kMaxPending || !MaySendTo(to))
        return;
    int64_t delayUs = static_cast<int64_t>(m_options.delayMs + extraDelayMs) * 1000;
    if (m_options.jitterMs > 0)
        delayUs += std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(m_options.jitterMs) * 1000)(m_random);
    m_pending.push(PendingSend { NowUs() + delayUs, m_order++, to, std::move(bytes), std::move(what) });
}

void Simulator::AnswerSearch(const sockaddr_in& from, const std::string* serial)
{
    const sockaddr_in to = AnswerAddress(from);
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        const SimCamera& camera = m_cameras[c];
        if (camera.replyFault == ReplyFault::Silent || camera.interfaces.empty())
            continue;
        if (serial != nullptr && camera.interfaces[0].values[1].value_or("") != *serial && !camera.answersAnyHelo)
            continue;
        for (size_t i = 0; i < camera.interfaces.size(); ++i)
            Queue(to, m_replies[c][i], m_replyLabels[c][i], camera.delayMs);
    }
}

void Simulator::MoveServicePorts(size_t cameraIndex)
{
    const SimCamera& camera = m_cameras[cameraIndex];
    for (size_t i = 0; i < camera.interfaces.size(); ++i) {
        long index = m_endpointOf[cameraIndex][i];
        if (index < 0)
            continue;
        std::optional<TcpEndpoint> endpoint = EndpointOf(camera, camera.interfaces[i]);
        std::string error;
        if (!endpoint || !IsLocalAddress(endpoint->address)) {
            m_log.Line("tcp-move " + std::to_string(index) + " skipped: the new address is not local");
            continue;
        }
        if (!m_service.Update(static_cast<size_t>(index), *endpoint, error))
            m_log.Line("tcp-move " + std::to_string(index) + " failed: " + error);
    }
}

void Simulator::AnswerSetIp(const std::string& datagram, const sockaddr_in& from)
{
    SetIpRequest request;
    std::string problem;
    if (ReadSetIpCommand(datagram, request, problem) != SetIpReading::Command) {
        // A camera drops what it cannot read; the log says why, so a fault of the tool shows.
        m_log.Line("setip " + std::to_string(NowUs()) + " - malformed: " + problem);
        return;
    }
    bool anyone = false;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        SetIpDecision decision;
        size_t changed = 0;
        if (!HandleSetIp(m_cameras[c], request, decision, &changed))
            continue;
        anyone = true;
        m_log.Line("setip " + std::to_string(NowUs()) + " " + request.sn + " " + decision.verdict);
        if (decision.answer)
            Queue(AnswerAddress(from), std::make_shared<const std::string>(decision.datagram),
                  std::make_shared<const std::string>("setip-answer " + request.sn), m_cameras[c].delayMs);
        if (decision.applied) {
            BuildReplies(c);
            MoveServicePorts(c);
            // A camera that speaks ONVIF too restarts there with the same settings.
            if (m_cameras[c].onvif.enabled && changed == 0)
                m_onvif.Restarted(c, onvif::NetworkFrom(m_cameras[c].interfaces[0]));
        }
    }
    if (!anyone)
        m_log.Line("setip " + std::to_string(NowUs()) + " " + request.sn + " not-for-us");
}

void Simulator::HandleDatagram(const char* bytes, size_t length, const sockaddr_in& from)
{
    if (m_log.enabled())
        m_log.Line("recv " + std::to_string(NowUs()) + " " + AddressText(from) + " " + std::to_string(length) + " "
                   + Hex(bytes, length));
    std::string datagram(bytes, length);
    const size_t lineEnd = datagram.find("\r\n");
    const std::string firstLine = datagram.substr(0, lineEnd);
    bool request = false;
    if (firstLine.rfind("SEARCH ", 0) == 0) {
        AnswerSearch(from, nullptr);
        request = true;
    } else if (firstLine.rfind("HELO ", 0) == 0 && firstLine.size() >= 13
               && firstLine.compare(firstLine.size() - 8, 8, " CTP/1.0") == 0) {
        const std::string serial = firstLine.substr(5, firstLine.size() - 13);
        AnswerSearch(from, &serial);
        request = true;
    } else if (firstLine == "CMD setip CTP/1.0") {
        AnswerSetIp(datagram, from);
        request = true;
    }
    if (request && m_options.floodMs > 0 && MaySendTo(AnswerAddress(from))) {
        const int64_t now = NowUs();
        if (m_floodUntilUs <= now)
            m_nextFloodUs = now;
        m_floodUntilUs = now + static_cast<int64_t>(m_options.floodMs) * 1000;
        m_floodTo = AnswerAddress(from);
    }
}

void Simulator::SendDue(int64_t now)
{
    // Due answers go out in batches of one sendmmsg each, so that a thousand cameras answering at
    // once leave as one burst rather than at the pace of one system call per answer.
    constexpr size_t kBatch = 64;
    PendingSend batch[kBatch];
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    while (!m_pending.empty() && m_pending.top().dueUs <= now) {
        size_t count = 0;
        while (count < kBatch && !m_pending.empty() && m_pending.top().dueUs <= now) {
            batch[count] = m_pending.top();
            m_pending.pop();
            vectors[count] = { const_cast<char*>(batch[count].bytes->data()), batch[count].bytes->size() };
            messages[count] = {};
            messages[count].msg_hdr.msg_name = &batch[count].destination;
            messages[count].msg_hdr.msg_namelen = sizeof batch[count].destination;
            messages[count].msg_hdr.msg_iov = &vectors[count];
            messages[count].msg_hdr.msg_iovlen = 1;
            ++count;
        }
        int sent = sendmmsg(m_udp.get(), messages, static_cast<unsigned>(count), MSG_NOSIGNAL);
        size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
        bool full = false;
        if (sent < 0 && errno != EAGAIN) {
            done = 1; // the first one cannot be sent at all: logged as failed, the rest retried
        } else if (done < count) {
            full = true; // the send buffer is full
        }
        if (m_log.enabled()) {
            const std::string at = std::to_string(NowUs());
            for (size_t i = 0; i < done; ++i)
                m_log.Line(std::string(sent < 0 ? "send-failed " : "sent ") + at + " "
                           + AddressText(batch[i].destination) + " " + std::to_string(batch[i].bytes->size()) + " "
                           + *batch[i].what);
        }
        // What did not go out goes back in its place: its due time and order are unchanged.
        for (size_t i = done; i < count; ++i)
            m_pending.push(std::move(batch[i]));
        if (full) {
            // Wait until the buffer drains rather than lose the answer.
            pollfd writable { m_udp.get(), POLLOUT, 0 };
            poll(&writable, 1, 100);
        }
    }
}

void Simulator::Flood(int64_t now)
{
    while (m_floodUntilUs > now && m_nextFloodUs <= now) {
        // Not a REPLY and not a "CTP/1.0" answer, but long enough to be read as a datagram.
        std::string noise = "NOTICE " + std::to_string(m_floodCount++) + " CTP/1.0\r\n\r\n";
        sendto(m_udp.get(), noise.data(), noise.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&m_floodTo), sizeof m_floodTo);
        m_nextFloodUs += static_cast<int64_t>(m_options.floodIntervalMs) * 1000;
        if (m_nextFloodUs < now)
            m_nextFloodUs = now;
    }
}

int Simulator::Run()
{
    if (!m_log.Open(m_options.logPath)) {
        std::fprintf(stderr, "camsim: cannot write the log %s\n", m_options.logPath.c_str());
        return 1;
    }
    size_t onvifCameras = 0;
    if (!OpenSockets() || !StartServicePorts() || !StartOnvif(onvifCameras))
        return 1;
    m_replies.resize(m_cameras.size());
    m_replyLabels.resize(m_cameras.size());
    for (size_t c = 0; c < m_cameras.size(); ++c)
        BuildReplies(c);

    size_t interfaces = 0, endpoints = 0;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        interfaces += m_cameras[c].interfaces.size();
        for (long index : m_endpointOf[c])
            endpoints += index >= 0;
    }
    char ready[240];
    int written = std::snprintf(ready, sizeof ready, "camsim ready: %zu cameras, %zu interfaces, %zu service ports",
                                m_cameras.size(), interfaces, endpoints);
    if (onvifCameras > 0 && written > 0 && static_cast<size_t>(written) < sizeof ready)
        std::snprintf(ready + written, sizeof ready - static_cast<size_t>(written),
                      ", %zu ONVIF cameras, %zu ONVIF services", onvifCameras, m_onvif.listening());
    m_log.Line(ready);
    m_log.Flush();
    if (!m_options.readyFile.empty()) {
        const std::string partial = m_options.readyFile + ".part";
        if (FILE* file = std::fopen(partial.c_str(), "w")) {
            std::fprintf(file, "%s\n", ready);
            std::fclose(file);
            std::rename(partial.c_str(), m_options.readyFile.c_str());
        }
    }
    std::printf("%s\n", ready);
    std::fflush(stdout);

    const int64_t endUs = m_options.maxRunS > 0 ? NowUs() + static_cast<int64_t>(m_options.maxRunS) * 1'000'000 : 0;
    std::vector<char> buffer(kReceiveLimit);
    for (;;) {
        int64_t now = NowUs();
        if (endUs != 0 && now >= endUs) {
            m_log.Line("exit max-run");
            break;
        }
        int64_t wakeUs = endUs != 0 ? endUs : now + 3'600'000'000LL;
        if (!m_pending.empty())
            wakeUs = std::min(wakeUs, m_pending.top().dueUs);
        if (m_floodUntilUs > now)
            wakeUs = std::min(wakeUs, m_nextFloodUs);
        m_log.Flush();
        const int64_t waitUs = std::max<int64_t>(0, wakeUs - now);
        timespec timeout { static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000 };
        pollfd watched[3] = { { m_udp.get(), POLLIN, 0 },
                              { m_signals.get(), POLLIN, 0 },
                              { m_rebootWake.get(), POLLIN, 0 } };
        int ready = ppoll(watched, m_rebootWake.valid() ? 3 : 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "camsim: wait failed: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
            m_log.Line("exit signal");
            break;
        }
        if (ready > 0 && (watched[2].revents & POLLIN) != 0)
            TakeOnvifReboots();
        if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
            // Bounded, so that due answers go out even under a flood of requests.
            for (int i = 0; i < 4096; ++i) {
                sockaddr_in from {};
                socklen_t fromLength = sizeof from;
                ssize_t length = recvfrom(m_udp.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (length < 0)
                    break;
                HandleDatagram(buffer.data(), static_cast<size_t>(length), from);
            }
        }
        now = NowUs();
        SendDue(now);
        Flood(now);
    }
    m_onvif.Stop();
    m_log.Flush();
    m_service.Stop();
    return 0;
}

void RaiseDescriptorLimit()
{
    // A thousand cameras each listen on a service port of their own.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int Main(int argc, char** argv)
{
    Options options;
    if (int status = ParseOptions(argc, argv, options); status != 0)
        return status < 0 ? 0 : status;
    if (!options.loopbackOnly && InMachineNamespace()) {
        std::fputs("camsim: refusing to run in the machine's own network namespace, where it would answer and\n"
                   "broadcast on the real network. Run it with ip netns exec inside a lab namespace\n"
                   "(tests/lab/run_in_lab.sh), or pass --loopback-only to stay on 127.0.0.1.\n",
                   stderr);
        return 3;
    }
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    std::vector<SimCamera> cameras;
    std::string error;
    for (const std::string& settings : options.cameraSettings) {
        SimCamera camera;
        if (!ParseCameraSettings(settings, options.password, camera, error)) {
            std::fprintf(stderr, "camsim: --camera %s: %s\n", settings.c_str(), error.c_str());
            return 2;
        }
        cameras.push_back(std::move(camera));
    }
    if (!GenerateCameras(options.generated, options.password, cameras, error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return 2;
    }
    Simulator simulator(std::move(options), std::move(cameras));
    return simulator.Run();
}

} // namespace tessaly::camsim

int main(int argc, char** argv)
{
    return tessaly::camsim::Main(argc, argv);
}
