// Scale run of the search of both protocols in the lab. camsim plays CTP cameras whose replies
// spread over 1 s and ONVIF-only cameras (which answer a Probe within WS-Discovery's 500 ms), and
// three searches take turns, each in a fresh process:
//   both    SearchBothProtocols: the tool's CTP search, the WS-Discovery half on a second thread
//   polled  SearchBothProtocolsPolled: one thread, the Probe socket polled inside the CTP passes
//   anchor  a lean CTP search and a lean Probe loop of the bench's own, on two threads
// Then, with no camera at all, `both` against the tool's CTP search alone (`ctp`). Printed per
// search: the cameras found of each protocol (fewest in a run), median and worst seconds, and the
// ratios to the reference: of the medians and the worst of the per-run ratios.
// Run through bench/combined/combined_scale.sh, which wraps it in the lab.
#include "bench/combined/search_both.h"
#include "onvif/soap.h"
#include "protocol/discovery_internal.h"
#include "tests/lab/camsim_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using tessaly::CameraInfo;
using tessaly::lab::CamsimProcess;

int64_t NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void AskForBuffer(int fd, int bytes)
{
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// The lean CTP search of bench/scale: the same passes, quiet window, pass cap and parser as the
// tool's; a hash set for the duplicate test, a 32 MB receive buffer, recvmmsg in batches of 64.
size_t LeanCtpSearch()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(tessaly::DISCOVERY_PORT);
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    AskForBuffer(fd, 32 * 1024 * 1024);
    const char request[] = "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n";
    sockaddr_in broadcast {};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(tessaly::DISCOVERY_PORT);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);

    constexpr unsigned kBatch = 64;
    constexpr size_t kLimit = tessaly::discovery_internal::kReplyLimit;
    static char buffers[kBatch][kLimit + 1];
    mmsghdr messages[kBatch] {};
    iovec vectors[kBatch] {};
    std::unordered_set<std::string> seen;
    seen.reserve(32768);
    for (int pass = 0; pass < 2; ++pass) {
        sendto(fd, request, sizeof request - 1, 0, reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast);
        const int64_t cap = NowUs() + 3'000'000;
        for (;;) {
            const int64_t left = (cap - NowUs()) / 1000;
            if (left <= 0)
                break;
            pollfd readable { fd, POLLIN, 0 };
            if (poll(&readable, 1, static_cast<int>(std::min<int64_t>(left, 250))) <= 0)
                break;
            for (unsigned i = 0; i < kBatch; ++i) {
                vectors[i] = { buffers[i], kLimit };
                messages[i].msg_hdr = {};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = recvmmsg(fd, messages, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
            for (int i = 0; i < got; ++i) {
                CameraInfo record;
                size_t length = messages[i].msg_len;
                if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0)
                    length = kLimit + 1;
                if (!tessaly::discovery_internal::ParseReplyDatagram(buffers[i], length, record))
                    continue;
                seen.insert(std::string(record.sn) + '\0' + record.ip);
            }
        }
    }
    close(fd);
    return seen.size();
}

// The lean Probe loop: one socket, the tool's Probe bytes out of one card, its repeat delay and
// answer window, the tool's ProbeMatch parser, a hash set on the endpoint reference, recvmmsg
// in batches of 16 datagrams of up to 64 KiB.
size_t LeanProbeSearch(uint32_t cardIndex, uint32_t cardAddress)
{
    namespace onvif = tessaly::onvif;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const unsigned char ttl = 1, loop = 0;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    ip_mreqn out {};
    out.imr_ifindex = static_cast<int>(cardIndex);
    out.imr_address.s_addr = cardAddress;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    AskForBuffer(fd, 32 * 1024 * 1024);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons(onvif::kDiscoveryPort);
    inet_pton(AF_INET, onvif::kDiscoveryGroup, &group.sin_addr);

    const std::string id = onvif::RandomUrnUuid();
    const std::string probe = onvif::BuildProbe(id);
    const int64_t start = NowUs();
    const int64_t repeatAt = start + std::chrono::microseconds(onvif::kRepeatDelay).count();
    const int64_t deadline = start + std::chrono::microseconds(onvif::kAnswerWindow).count();
    sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group);
    bool repeated = false;

    constexpr unsigned kBatch = 16;
    static char buffers[kBatch][onvif::kProbeMatchLimit];
    mmsghdr messages[kBatch] {};
    iovec vectors[kBatch] {};
    std::unordered_set<std::string> seen;
    seen.reserve(32768);
    onvif::ProbeMatches parsed;
    for (;;) {
        const int64_t now = NowUs();
        if (!repeated && now >= repeatAt) {
            sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group);
            repeated = true;
        }
        if (now >= deadline)
            break;
        const int64_t wake = repeated ? deadline : repeatAt;
        pollfd readable { fd, POLLIN, 0 };
        if (poll(&readable, 1, static_cast<int>((wake - now + 999) / 1000)) <= 0)
            continue;
        for (unsigned i = 0; i < kBatch; ++i) {
            vectors[i] = { buffers[i], sizeof buffers[i] };
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = recvmmsg(fd, messages, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        for (int i = 0; i < got; ++i) {
            if (messages[i].msg_len > sizeof buffers[i])
                continue;
            onvif::ParseProbeMatches(buffers[i], messages[i].msg_len, parsed);
            if (parsed.status != onvif::ProbeMatchStatus::Ok || parsed.relatesTo != id)
                continue;
            for (onvif::OnvifRecord& record : parsed.matches)
                seen.insert(std::move(record.endpoint));
        }
    }
    close(fd);
    return seen.size();
}

std::vector<tessaly::HostCard> SearchableCards()
{
    std::vector<tessaly::HostCard> cards = tessaly::ListHostCards();
    std::erase_if(cards, [](const tessaly::HostCard& card) { return !tessaly::IsSearchableCard(card); });
    return cards;
}

// The child's part: one search of `which`, one line "ctp-found onvif-found seconds cpu-seconds" on
// stdout (the processor time is the whole process's, start-up included).
int RunChild(const std::string& which)
{
    size_t ctp = 0, onvif = 0;
    int64_t start = 0;
    if (which == "anchor") {
        const std::vector<tessaly::HostCard> cards = SearchableCards();
        if (cards.empty() || cards.front().addresses.empty())
            return 1;
        const uint32_t index = cards.front().index, address = cards.front().addresses.front().address;
        start = NowUs();
        std::thread probes([&] { onvif = LeanProbeSearch(index, address); });
        ctp = LeanCtpSearch();
        probes.join();
    } else {
        // The tool lists the cards as part of its search: so does the timed part here.
        start = NowUs();
        const std::vector<tessaly::HostCard> cards = SearchableCards();
        if (which == "both" || which == "polled") {
            const tessaly::BothProtocolsResult result
                = which == "both" ? tessaly::SearchBothProtocols(cards) : tessaly::SearchBothProtocolsPolled(cards);
            ctp = result.ctp.records.size();
            onvif = result.onvif.records.size();
        } else {
            ctp = tessaly::RunCtpSearchOn(cards).records.size();
        }
    }
    const double seconds = (NowUs() - start) / 1e6;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu
        = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%zu %zu %.6f %.6f\n", ctp, onvif, seconds, cpu);
    return 0;
}

struct Figures
{
    size_t ctp = 0, onvif = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    long drops = 0; // datagrams the namespace dropped for a full receive buffer during the search
    bool ok = false;
};

Figures SearchInFreshProcess(const char* which)
{
    Figures figures;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl("/proc/self/exe", "bench_combined_scale", "--child", which, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        std::fprintf(stderr, "the %s search process %s\n", which, tessaly::test::HowItEnded(status).c_str());
    figures.ok = std::sscanf(text.c_str(), "%zu %zu %lf %lf", &figures.ctp, &figures.onvif, &figures.seconds,
                             &figures.cpuSeconds)
        == 4;
    return figures;
}

// The namespace's count of UDP datagrams dropped for a full receive buffer (RcvbufErrors in
// /proc/net/snmp); 0 when it cannot be read.
long ReceiveBufferDrops()
{
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.rfind("Udp: ", 0) != 0)
            continue;
        std::istringstream nameWords(names), valueWords(values);
        std::string name, value;
        while (nameWords >> name && valueWords >> value) {
            if (name == "RcvbufErrors")
                return std::atol(value.c_str());
        }
    }
    return 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `searches` in turn, `runs` times (the order rotates each run, so that none always meets a
// warmer system), and prints each one's figures beside the reference, the last of `searches`.
bool RunCase(const char* label, const std::vector<const char*>& searches, int runs, size_t ctpCameras,
             size_t onvifCameras)
{
    std::map<std::string, std::vector<Figures>> figures;
    for (int run = 0; run < runs; ++run) {
        for (size_t turn = 0; turn < searches.size(); ++turn) {
            const char* which = searches[(turn + static_cast<size_t>(run)) % searches.size()];
            const long dropsBefore = ReceiveBufferDrops();
            Figures one = SearchInFreshProcess(which);
            one.drops = ReceiveBufferDrops() - dropsBefore;
            if (!one.ok) {
                std::fprintf(stderr, "a %s search process failed\n", which);
                return false;
            }
            figures[which].push_back(one);
            // Let the last late answers drain before the next search binds its ports.
            usleep(200'000);
        }
    }
    const std::vector<Figures>& reference = figures[searches.back()];
    std::printf("%s: %zu CTP and %zu ONVIF cameras, %d runs, reference %s\n", label, ctpCameras, onvifCameras, runs,
                searches.back());
    std::printf("  %-7s %11s %11s %9s %9s %9s %11s %8s %6s\n", "search", "CTP fewest", "ONVIF fewest", "median s",
                "worst s", "median x", "worst run x", "cpu ms", "drops");
    bool everyCameraFound = true;
    for (const char* which : searches) {
        const std::vector<Figures>& mine = figures[which];
        size_t ctpFewest = SIZE_MAX, onvifFewest = SIZE_MAX;
        std::vector<double> seconds, referenceSeconds, cpu;
        double worstRatio = 0;
        long drops = 0;
        for (size_t run = 0; run < mine.size(); ++run) {
            ctpFewest = std::min(ctpFewest, mine[run].ctp);
            onvifFewest = std::min(onvifFewest, mine[run].onvif);
            seconds.push_back(mine[run].seconds);
            cpu.push_back(mine[run].cpuSeconds * 1000);
            drops += mine[run].drops;
            referenceSeconds.push_back(reference[run].seconds);
            worstRatio = std::max(worstRatio, mine[run].seconds / reference[run].seconds);
        }
        const bool isCtpOnly = std::string(which) == "ctp";
        everyCameraFound = everyCameraFound && ctpFewest == ctpCameras && (isCtpOnly || onvifFewest == onvifCameras);
        std::printf("  %-7s %11zu %11zu %9.3f %9.3f %9.3f %11.3f %8.1f %6ld\n", which, ctpFewest, onvifFewest,
                    Median(seconds), *std::max_element(seconds.begin(), seconds.end()),
                    Median(seconds) / Median(referenceSeconds), worstRatio, Median(cpu), drops);
    }
    std::printf("  every camera found by every search: %s\n", everyCameraFound ? "yes" : "NO");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--child")
        return RunChild(argv[2]);
    if (!tessaly::lab::InLab()) {
        std::fprintf(stderr, "bench_combined_scale: run it inside the lab (bench/combined/combined_scale.sh)\n");
        return 77;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int ctpCameras = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1000;
    const int onvifCameras = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1000;
    {
        CamsimProcess camsim({ "--no-tcp", "--count", std::to_string(ctpCameras), "--jitter-ms", "1000",
                               "--onvif-count", std::to_string(onvifCameras), "--seed", "23" });
        if (!camsim.ready()) {
            std::fprintf(stderr, "camsim: %s\n", camsim.error().c_str());
            return 1;
        }
        if (!RunCase("cameras answering", { "both", "polled", "anchor" }, runs, static_cast<size_t>(ctpCameras),
                     static_cast<size_t>(onvifCameras)))
            return 1;
    }
    if (!RunCase("no camera answering", { "both", "polled", "ctp" }, runs, 0, 0))
        return 1;
    std::printf("fewest: the fewest cameras of that protocol one run found; median x: this search's median over\n"
                "the reference's; worst run x: the largest ratio of one run to the reference's run beside it;\n"
                "cpu ms: the median processor time (user and system) of the whole search process;\n"
                "drops: UDP datagrams dropped for a full receive buffer, summed over the runs.\n");
    return 0;
}
