// camsim's run loop: the cameras' discovery port (SEARCH, HELO, CMD setip), their answers in due
// order, and the service threads (TcpService, OnvifService) started beside it.
#pragma once

#include "base/unique_fd.h"
#include "camsim/event_log.h"
#include "camsim/onvif_service.h"
#include "camsim/options.h"
#include "camsim/sim_camera.h"
#include "camsim/tcp_service.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::camsim {

// A discovery-port answer waiting for its time: the earliest goes first, and of equal times the
// first queued.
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

// Plays `cameras` as `options` say. Run returns camsim's exit status.
class Simulator
{
public:
    Simulator(Options options, std::vector<SimCamera> cameras)
        : m_options(std::move(options))
        , m_cameras(std::move(cameras))
        , m_random(m_options.seed)
    {
    }

    // Opens every socket, says it is ready and serves until a signal or --max-run-s: 0 then; 1
    // (after printing why) when the log, a socket or the wait fails.
    int Run();

private:
    bool Start(size_t& onvifCameras);
    void AnnounceReady(size_t onvifCameras);
    int Serve();
    int64_t WakeTimeUs(int64_t now, int64_t endUs) const;
    void ReadDatagrams(std::vector<char>& buffer);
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

} // namespace tessaly::camsim
