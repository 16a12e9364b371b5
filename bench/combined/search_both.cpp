#include "bench/combined/search_both.h"

#include "base/deadline_wait.h"
#include "base/udp_socket.h"
#include "protocol/discovery_internal.h"
#include "protocol/reply_collector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace tessaly {

std::vector<onvif::OnvifSearchCard> OnvifCardsOf(const std::vector<HostCard>& cards)
{
    std::vector<onvif::OnvifSearchCard> out;
    for (const HostCard& card : cards) {
        if (!card.addresses.empty())
            out.push_back({ card.index, card.addresses.front().address, card.name });
    }
    return out;
}

SearchResult RunCtpSearchOn(const std::vector<HostCard>& cards)
{
    SearchRequest request;
    for (const HostCard& card : cards)
        request.interfaces.push_back(card.name);
    return RunSearch(request, cards);
}

BothProtocolsResult SearchBothProtocols(const std::vector<HostCard>& cards)
{
    BothProtocolsResult result;
    onvif::OnvifSearchRequest probeRequest;
    probeRequest.cards = OnvifCardsOf(cards);
    onvif::OnvifSearch probes;
    // The Probes leave first: a camera's answer delay then runs while the CTP passes run.
    const bool probing = probes.Start(probeRequest) == onvif::OnvifSearchStatus::Ran;
    std::thread collector;
    if (probing) {
        try {
            collector = std::thread([&probes] { probes.Collect(probes.Deadline()); });
        } catch (const std::system_error&) {
            // No thread: the answer window runs out first and the passes follow. (Collect reads
            // nothing once its deadline has passed, so it cannot wait for the passes' end.)
            probes.Collect(probes.Deadline());
        }
    }
    try {
        result.ctp = RunCtpSearchOn(cards);
    } catch (...) {
        if (collector.joinable())
            collector.join();
        throw;
    }
    if (collector.joinable())
        collector.join();
    result.onvif = probes.Finish();
    return result;
}

namespace {

// The CTP search's pass constants, as protocol/discovery.cpp has them.
constexpr int kPasses = 2;
constexpr std::chrono::milliseconds kQuiet { 250 };
constexpr std::chrono::milliseconds kPassCap { 3000 };
constexpr unsigned kBatchSize = 64;

struct CtpBatch
{
    char payload[kBatchSize][discovery_internal::kReplyLimit + 1];
    alignas(cmsghdr) unsigned char control[kBatchSize][CMSG_SPACE(sizeof(in_pktinfo))];
    iovec parts[kBatchSize];
    mmsghdr messages[kBatchSize];

    int Receive(int fd)
    {
        for (unsigned i = 0; i < kBatchSize; ++i) {
            parts[i] = { payload[i], discovery_internal::kReplyLimit };
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = control[i];
            messages[i].msg_hdr.msg_controllen = sizeof control[i];
        }
        for (;;) {
            const int got = recvmmsg(fd, messages, kBatchSize, MSG_TRUNC | MSG_DONTWAIT, nullptr);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

    uint32_t ArrivalIndex(unsigned i)
    {
        msghdr& header = messages[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info {};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                return static_cast<uint32_t>(info.ipi_ifindex);
            }
        }
        return 0;
    }
};

} // namespace

BothProtocolsResult SearchBothProtocolsPolled(const std::vector<HostCard>& cards)
{
    BothProtocolsResult result;
    onvif::OnvifSearchRequest probeRequest;
    probeRequest.cards = OnvifCardsOf(cards);
    onvif::OnvifSearch probes;
    bool probing = probes.Start(probeRequest) == onvif::OnvifSearchStatus::Ran;

    BroadcastSocket opened = OpenBroadcastSocket(DISCOVERY_PORT, { .reuseAddress = false, .arrivalCard = true });
    if (opened.fd.valid()) {
        result.ctp.searchedCards = cards;
        int size = 32 * 1024 * 1024;
        if (setsockopt(opened.fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(opened.fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        const std::string request = "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n";
        auto batch = std::make_unique<CtpBatch>();
        ReplyCollector collector(nullptr);
        for (int pass = 0; pass < kPasses && !collector.Full(); ++pass) {
            for (const HostCard& card : cards)
                SendLimitedBroadcast(opened.fd.get(), request.data(), request.size(), DISCOVERY_PORT, card.index);
            const SteadyClock::time_point cap = SteadyClock::now() + kPassCap;
            SteadyClock::time_point quietEnd = SteadyClock::now() + kQuiet;
            for (;;) {
                const SteadyClock::time_point end = std::min(cap, quietEnd);
                // The repeat Probe is due inside a pass: wake for it too.
                SteadyClock::time_point wake = end;
                if (probing)
                    wake = std::min(wake, SteadyClock::now() + std::chrono::milliseconds(10));
                if (MillisecondsUntil(end) == 0)
                    break;
                pollfd ready[2] = { { opened.fd.get(), POLLIN, 0 }, { probes.Descriptor(), POLLIN, 0 } };
                const int got = poll(ready, probing ? 2 : 1, MillisecondsUntil(wake));
                if (got < 0 && errno != EINTR)
                    break;
                // Collect reads what waits and sends the repeat when due; it polls for at least 1 ms,
                // since a time already past only looks at the clock.
                if (probing)
                    probing = !probes.Collect(SteadyClock::now() + std::chrono::milliseconds(1));
                if ((ready[0].revents & POLLIN) == 0)
                    continue;
                const int count = batch->Receive(opened.fd.get());
                bool heard = false;
                for (int i = 0; i < count; ++i) {
                    ReplyCard card;
                    card.interfaceIndex = batch->ArrivalIndex(static_cast<unsigned>(i));
                    const auto verdict = collector.Offer(batch->payload[i], batch->messages[i].msg_len, card);
                    heard = heard || verdict != discovery_internal::ReplyVerdict::Skipped;
                }
                if (heard)
                    quietEnd = SteadyClock::now() + kQuiet;
            }
        }
        result.ctp.status = SearchStatus::Ran;
        result.ctp.records = collector.TakeRecords();
        result.ctp.cards = collector.TakeCards();
    } else {
        result.ctp.status
            = opened.failedStep == SocketSetupStep::Bind ? SearchStatus::PortInUse : SearchStatus::NoSocket;
        result.ctp.error = opened.error;
    }
    if (probing)
        probes.Collect(probes.Deadline());
    result.onvif = probes.Finish();
    return result;
}

} // namespace tessaly
