/*
 * Runs all simulated cameras behind one UDP socket: it reads searches and set-IP commands, queues
 * the answers with their delays and sends them when due. Run calls Start, AnnounceReady and Serve
 * in that order, and Serve loops over waiting, reading, sending and flooding. Replies are built
 * ahead and kept per camera, so whatever changes a camera's settings must rebuild them and move
 * its service ports. The ONVIF service reports reboots through a mutex-guarded list and an
 * eventfd, and the serving loop applies them to the cameras.
 */
#include "camsim/simulator.h"

#include "base/ipv4.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::camsim {

namespace {

// Both the port the simulator binds and the port it answers to; a requester's source port is not
// used.
constexpr uint16_t kDiscoveryPort = 7999;
// Enough for the largest datagram UDP carries; the discovery and set-IP traffic is far smaller.
constexpr size_t kReceiveLimit = 65536;
// Bounds the answers waiting to be sent, whatever arrives.
constexpr size_t kMaxPending = 1'000'000;

bool IsLoopback(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 24) == 127;
}

// Whether `address` belongs to this namespace (so a service port can listen there).
bool IsLocalAddress(uint32_t address)
{
    // A datagram socket with port 0 tests the address alone: the kernel picks a free port, so a
    // service port already in use there does not make the probe fail.
    UniqueFd probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = address;
    return probe.valid() && bind(probe.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

} // namespace

// Must run before the services start: the signal mask set here is inherited by threads created
// later.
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
    // The FORCE variants may exceed the system's buffer limits but need CAP_NET_ADMIN; without it
    // the plain option is tried, which the kernel caps. A smaller buffer is no error, as SendDue
    // copes with a full one.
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
    // SIGTERM and SIGINT must be blocked, or their default action would end the process before the
    // signalfd could report them to Serve.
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
        // The row is filled even with noTcp, because AnnounceReady and MoveServicePorts index it
        // without asking whether service ports are in use.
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
                // Only the first five addresses are named, so a large set of cameras does not
                // swamp stderr; the total follows after the loop.
                if (++skipped <= 5) {
                    std::fprintf(stderr, "camsim: no service port at %s: the address is not local here\n",
                                 DottedText(endpoint->address).c_str());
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

// Starts the ONVIF side for the enabled cameras that have an interface and reports their number.
// With none, it succeeds without creating the eventfd, and Serve then leaves that descriptor out
// of its wait.
bool Simulator::StartOnvif(size_t& onvifCameras)
{
    std::vector<onvif::Camera> cameras;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        // The position in m_cameras goes along because `cameras` skips some entries;
        // TakeOnvifReboots needs an index into m_cameras, not into this shorter list.
        if (m_cameras[c].onvif.enabled && !m_cameras[c].interfaces.empty())
            cameras.push_back(onvif::CameraFrom(m_cameras[c], c));
    }
    onvifCameras = cameras.size();
    if (cameras.empty())
        return true;
    // Created before m_onvif.Start, since the reboot callback handed over there writes to it.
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
                // The callback only records the reboot and wakes the loop; m_cameras and the
                // replies are left to TakeOnvifReboots. The entry is added before the eventfd is
                // written, so a wake-up for it cannot come before the entry is there.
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

// Carries network settings changed over ONVIF to the CTP side: the first interface, the prepared
// replies and the service ports. Entries are applied in the order they arrived, so the last of
// several for one camera wins.
void Simulator::TakeOnvifReboots()
{
    uint64_t count = 0;
    // One read resets the counter, however many reboots were signalled. It must come before the
    // swap: an entry added after the swap then still has its wake-up pending, whereas the other
    // order could clear that signal and leave the entry waiting. At worst a later wake-up finds an
    // empty list.
    [[maybe_unused]] ssize_t ignored = read(m_rebootWake.get(), &count, sizeof count);
    std::vector<std::pair<size_t, onvif::NetworkSettings>> taken;
    {
        std::lock_guard<std::mutex> lock(m_rebootedMutex);
        // Swapping keeps the lock short, so the callback is not held up while replies are rebuilt
        // and ports moved.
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

// Rebuilds one camera's replies and log labels, one of each per interface in the same order, since
// AnswerSearch uses the interface index for both. m_replies and m_replyLabels must already have a
// row for the camera. Answers still queued share the old strings and go out as they were when
// queued.
void Simulator::BuildReplies(size_t cameraIndex)
{
    const SimCamera& camera = m_cameras[cameraIndex];
    m_replies[cameraIndex].clear();
    m_replyLabels[cameraIndex].clear();
    for (const SimInterface& intf : camera.interfaces) {
        m_replies[cameraIndex].push_back(std::make_shared<const std::string>(BuildReply(camera, intf)));
        // Positions 1 and 4 of kReplyKeys are "sn" and "ip"; an absent value shows as empty text
        // in the log.
        m_replyLabels[cameraIndex].push_back(std::make_shared<const std::string>("reply " + intf.values[1].value_or("")
                                                                                 + " " + intf.values[4].value_or("")));
    }
}

// Schedules one datagram for SendDue. It is dropped without a log line when kMaxPending answers
// wait or the destination is barred.
void Simulator::Queue(const sockaddr_in& to, std::shared_ptr<const std::string> bytes,
                      std::shared_ptr<const std::string> what, int extraDelayMs)
{
    if (m_pending.size() >= kMaxPending || !MaySendTo(to))
        return;
    int64_t delayUs = static_cast<int64_t>(m_options.delayMs + extraDelayMs) * 1000;
    // The jitter is drawn anew for each answer and includes both ends: a global delay of 20 ms, 5
    // ms for the camera and 10 ms of jitter make the answer due 25 to 35 ms from now.
    if (m_options.jitterMs > 0)
        delayUs += std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(m_options.jitterMs) * 1000)(m_random);
    m_pending.push(PendingSend { NowUs() + delayUs, m_order++, to, std::move(bytes), std::move(what) });
}

// Queues the prepared replies of the cameras that match. A null `serial` is a SEARCH and matches
// whatever the serial number; otherwise it is the one named by a HELO.
void Simulator::AnswerSearch(const sockaddr_in& from, const std::string* serial)
{
    const sockaddr_in to = AnswerAddress(from);
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        const SimCamera& camera = m_cameras[c];
        if (camera.replyFault == ReplyFault::Silent || camera.interfaces.empty())
            continue;
        // Only the first interface's serial number is compared, yet a match makes all interfaces
        // of the camera answer.
        if (serial != nullptr && camera.interfaces[0].values[1].value_or("") != *serial && !camera.answersAnyHelo)
            continue;
        for (size_t i = 0; i < camera.interfaces.size(); ++i)
            Queue(to, m_replies[c][i], m_replyLabels[c][i], camera.delayMs);
    }
}

// Moves a camera's open service ports to its current addresses. An interface that had none at the
// start (-1) gets none here either. When an address cannot be used, the service is not told of it
// and the reason is logged; the camera's settings stay as they are.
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

// Offers the command to every camera, as several may carry the same serial number. HandleSetIp may
// change the camera itself, so an applied command must be followed by new replies and a port move.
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
        // The answer goes by the requester's address, not the camera's, so the settings just taken
        // do not affect where it is sent.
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

// Picks the request type from the first line; without "\r\n" the whole datagram counts as that
// line. Anything else, an empty datagram included, is logged at most and gets no answer.
void Simulator::HandleDatagram(const char* bytes, size_t length, const sockaddr_in& from)
{
    if (m_log.enabled())
        m_log.Line("recv " + std::to_string(NowUs()) + " " + AddressText(from) + " " + std::to_string(length) + " "
                   + HexText(bytes, length));
    std::string datagram(bytes, length);
    const size_t lineEnd = datagram.find("\r\n");
    const std::string firstLine = datagram.substr(0, lineEnd);
    bool request = false;
    if (firstLine.rfind("SEARCH ", 0) == 0) {
        AnswerSearch(from, nullptr);
        request = true;
    } else if (firstLine.rfind("HELO ", 0) == 0 && firstLine.size() >= 13
               && firstLine.compare(firstLine.size() - 8, 8, " CTP/1.0") == 0) {
        // The 13 characters are "HELO " (5) and " CTP/1.0" (8); the size check above keeps the two
        // from overlapping. "HELO 12345 CTP/1.0" has 18 characters, so 5 are taken from position
        // 5: "12345".
        const std::string serial = firstLine.substr(5, firstLine.size() - 13);
        AnswerSearch(from, &serial);
        request = true;
    } else if (firstLine == "CMD setip CTP/1.0") {
        AnswerSetIp(datagram, from);
        request = true;
    }
    // Any recognised request starts the flood, even one no camera answers.
    if (request && m_options.floodMs > 0 && MaySendTo(AnswerAddress(from))) {
        const int64_t now = NowUs();
        // A new flood starts at once. One still running keeps its rhythm and only gets a later end
        // and the newest requester as its target.
        if (m_floodUntilUs <= now)
            m_nextFloodUs = now;
        m_floodUntilUs = now + static_cast<int64_t>(m_options.floodMs) * 1000;
        m_floodTo = AnswerAddress(from);
    }
}

// Sends everything due by `now` and returns when no such answer is left. Answers falling due
// meanwhile wait for the next call, since `now` is fixed.
void Simulator::SendDue(int64_t now)
{
    // Due answers go out in batches of one sendmmsg each, so that a thousand cameras answering at
    // once leave as one burst rather than at the pace of one system call per answer.
    constexpr size_t kBatch = 64;
    // The message headers point into this array, so its entries must stay put and keep their
    // strings alive until sendmmsg returns.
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
        // The result is -1 only when the first message fails; a failure further on gives the
        // number sent before it, and that message then leads a later batch. With 40 of 64 sent,
        // `done` is 40 and the other 24 are queued again.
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
            // Waits at most 100 ms, then tries again whether or not the socket became writable.
            poll(&writable, 1, 100);
        }
    }
}

// Sends the notices due by `now` while the flood window is open. They bypass the queue and do not
// wait for buffer space, so they may be lost, unlike answers.
void Simulator::Flood(int64_t now)
{
    while (m_floodUntilUs > now && m_nextFloodUs <= now) {
        // Not a REPLY and not a "CTP/1.0" answer, but long enough to be read as a datagram.
        std::string noise = "NOTICE " + std::to_string(m_floodCount++) + " CTP/1.0\r\n\r\n";
        sendto(m_udp.get(), noise.data(), noise.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&m_floodTo), sizeof m_floodTo);
        m_nextFloodUs += static_cast<int64_t>(m_options.floodIntervalMs) * 1000;
        // Missed notices are not made up for. With a 10 ms interval, a call at 100 ms for a notice
        // due at 70 sends one, moves the next from 80 up to 100, sends that too and stops at 110.
        if (m_nextFloodUs < now)
            m_nextFloodUs = now;
    }
}

// Prepares everything Serve needs; the first failure ends it. The log is opened first because the
// later steps write to it.
bool Simulator::Start(size_t& onvifCameras)
{
    if (!m_log.Open(m_options.logPath)) {
        std::fprintf(stderr, "camsim: cannot write the log %s\n", m_options.logPath.c_str());
        return false;
    }
    if (!OpenSockets() || !StartServicePorts() || !StartOnvif(onvifCameras))
        return false;
    // The replies can be built after ONVIF has started: reboots reported by then only wait in
    // m_rebooted until Serve takes them.
    m_replies.resize(m_cameras.size());
    m_replyLabels.resize(m_cameras.size());
    for (size_t c = 0; c < m_cameras.size(); ++c)
        BuildReplies(c);
    return true;
}

void Simulator::AnnounceReady(size_t onvifCameras)
{
    size_t interfaces = 0, endpoints = 0;
    for (size_t c = 0; c < m_cameras.size(); ++c) {
        interfaces += m_cameras[c].interfaces.size();
        for (long index : m_endpointOf[c])
            endpoints += index >= 0;
    }
    char ready[240];
    int written = std::snprintf(ready, sizeof ready, "camsim ready: %zu cameras, %zu interfaces, %zu service ports",
                                m_cameras.size(), interfaces, endpoints);
    // snprintf returns the length the full text needs, which may exceed the buffer, so the ONVIF
    // part is added only when the first part fitted.
    if (onvifCameras > 0 && written > 0 && static_cast<size_t>(written) < sizeof ready)
        std::snprintf(ready + written, sizeof ready - static_cast<size_t>(written),
                      ", %zu ONVIF cameras, %zu ONVIF services", onvifCameras, m_onvif.listening());
    m_log.Line(ready);
    m_log.Flush();
    if (!m_options.readyFile.empty()) {
        // Written aside and renamed, so that a reader never sees half a line.
        const std::string partial = m_options.readyFile + ".part";
        // If the file cannot be opened, the simulator goes on without it and the line still
        // reaches the log and stdout.
        if (FILE* file = std::fopen(partial.c_str(), "w")) {
            std::fprintf(file, "%s\n", ready);
            std::fclose(file);
            std::rename(partial.c_str(), m_options.readyFile.c_str());
        }
    }
    std::printf("%s\n", ready);
    std::fflush(stdout);
}

void Simulator::ReadDatagrams(std::vector<char>& buffer)
{
    // Bounded, so that due answers go out even under a flood of requests.
    for (int i = 0; i < 4096; ++i) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        ssize_t length = recvfrom(m_udp.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Ends the loop when the socket is empty. A length of 0 is a valid empty datagram and does
        // not end it. Datagrams left after 4096 rounds make the next ppoll return at once.
        if (length < 0)
            break;
        HandleDatagram(buffer.data(), static_cast<size_t>(length), from);
    }
}

// The earliest of the end of the run, the next due answer and the next notice. An `endUs` of 0
// means no end, and an hour from now stands in for it. The result may lie before `now`; Serve then
// waits 0.
int64_t Simulator::WakeTimeUs(int64_t now, int64_t endUs) const
{
    int64_t wakeUs = endUs != 0 ? endUs : now + 3'600'000'000LL;
    if (!m_pending.empty())
        wakeUs = std::min(wakeUs, m_pending.top().dueUs);
    if (m_floodUntilUs > now)
        wakeUs = std::min(wakeUs, m_nextFloodUs);
    return wakeUs;
}

// Returns 0 after the maximum run time or a stop signal and 1 when waiting fails. Answers still
// queued at that point are not sent.
int Simulator::Serve()
{
    const int64_t endUs = m_options.maxRunS > 0 ? NowUs() + static_cast<int64_t>(m_options.maxRunS) * 1'000'000 : 0;
    std::vector<char> buffer(kReceiveLimit);
    for (;;) {
        int64_t now = NowUs();
        if (endUs != 0 && now >= endUs) {
            m_log.Line("exit max-run");
            return 0;
        }
        m_log.Flush();
        const int64_t waitUs = std::max<int64_t>(0, WakeTimeUs(now, endUs) - now);
        // ppoll takes nanoseconds, so the microsecond due times are kept: 1,250,000 us becomes 1 s
        // and 250,000,000 ns.
        timespec timeout { static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000 };
        pollfd watched[3]
            = { { m_udp.get(), POLLIN, 0 }, { m_signals.get(), POLLIN, 0 }, { m_rebootWake.get(), POLLIN, 0 } };
        // Without the eventfd only two entries are passed, and the third keeps its initial revents
        // of 0, so the check below stays false. An interrupted wait (EINTR) just goes on to the
        // due answers.
        int ready = ppoll(watched, m_rebootWake.valid() ? 3 : 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "camsim: wait failed: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
            m_log.Line("exit signal");
            return 0;
        }
        if (ready > 0 && (watched[2].revents & POLLIN) != 0)
            TakeOnvifReboots();
        if (ready > 0 && (watched[0].revents & POLLIN) != 0)
            ReadDatagrams(buffer);
        // The clock is read again so that answers queued in this round without a delay leave now,
        // not after another wait.
        now = NowUs();
        SendDue(now);
        Flood(now);
    }
}

int Simulator::Run()
{
    size_t onvifCameras = 0;
    if (!Start(onvifCameras))
        return 1;
    AnnounceReady(onvifCameras);
    const int status = Serve();
    // The ONVIF callbacks write to m_log, so that service is stopped before the last flush.
    m_onvif.Stop();
    m_log.Flush();
    m_service.Stop();
    return status;
}

} // namespace tessaly::camsim
