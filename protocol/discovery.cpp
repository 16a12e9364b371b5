#include "protocol/discovery.h"

#include "base/deadline_wait.h"
#include "base/ipv4.h"
#include "base/process_guard.h"
#include "base/udp_socket.h"
#include "base/unique_fd.h"
#include "protocol/discovery_internal.h"
#include "protocol/reply_collector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/socket.h>

namespace tessaly {

namespace {

using discovery_internal::ReplyVerdict;

constexpr int kPasses = 2;
constexpr std::chrono::milliseconds kQuiet { 250 };
// A pass ends after this long even when replies never leave the port quiet for 250 ms.
constexpr std::chrono::milliseconds kPassCap { 3000 };
// Asked for so that a burst of ten thousand replies fits; the kernel grants what it allows.
constexpr int kReceiveBufferBytes = 32 * 1024 * 1024;
// Datagrams taken from the socket per receive call.
constexpr unsigned kBatchSize = 64;

void AskForLargeReceiveBuffer(int fd)
{
    int size = kReceiveBufferBytes;
    // SO_RCVBUFFORCE passes net.core.rmem_max when the process may (CAP_NET_ADMIN).
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

std::string ComposeRequest(int fd, const char* serial)
{
    sockaddr_in local {};
    socklen_t localLength = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    const std::string from = DottedText(local.sin_addr.s_addr);

    std::string request;
    if (serial != nullptr && serial[0] != '\0')
        request.append("HELO ").append(serial).append(" CTP/1.0\r\nFrom:");
    else
        request.append("SEARCH * CTP/1.0\r\nFrom:");
    request.append(from).append("\r\n\r\n");
    return request;
}

const HostCard* FindCard(std::span<const HostCard> cards, uint32_t index)
{
    for (const HostCard& card : cards) {
        if (card.index == index)
            return &card;
    }
    return nullptr;
}

// The cards the request goes out of: the named ones, or every searchable card. False when a
// name is unknown or its card cannot search.
bool ChooseCards(std::span<const HostCard> all, const std::vector<std::string>& names, std::vector<HostCard>& chosen)
{
    if (names.empty()) {
        for (const HostCard& card : all) {
            if (IsSearchableCard(card))
                chosen.push_back(card);
        }
        return true;
    }
    for (const std::string& name : names) {
        auto card = std::find_if(all.begin(), all.end(), [&](const HostCard& c) { return c.name == name; });
        if (card == all.end() || !IsSearchableCard(*card))
            return false;
        if (!FindCard(chosen, card->index))
            chosen.push_back(*card);
    }
    return true;
}

// The card a datagram from `source` arrived on, as the kernel named it (`index`, and
// `localAddress`, the address it would answer from). The PC's address on the card is the one
// whose subnet holds the sender, else the kernel's choice, else the card's first.
ReplyCard DescribeArrivalCard(std::span<const HostCard> cards, uint32_t index, uint32_t source, uint32_t localAddress)
{
    ReplyCard reply;
    reply.interfaceIndex = index;
    if (index == 0)
        return reply;
    const HostCard* card = FindCard(cards, index);
    if (card == nullptr) {
        // A card the list does not hold (no list, or a card that came up since): ask the kernel.
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(index, name) != nullptr)
            std::memcpy(reply.name, name, std::min(sizeof reply.name - 1, std::strlen(name)));
        reply.address = localAddress;
        return reply;
    }
    std::memcpy(reply.name, card->name.data(), std::min(sizeof reply.name - 1, card->name.size()));
    for (const LocalAddress& own : card->addresses) {
        if (((own.address ^ source) & own.mask) == 0) {
            reply.address = own.address;
            return reply;
        }
    }
    for (const LocalAddress& own : card->addresses) {
        if (own.address == localAddress) {
            reply.address = own.address;
            return reply;
        }
    }
    reply.address = card->addresses.empty() ? localAddress : card->addresses.front().address;
    return reply;
}

// Room for one receive call's datagrams, each with its sender and its arrival card.
struct DatagramBatch
{
    char payload[kBatchSize][discovery_internal::kReplyLimit + 1];
    alignas(cmsghdr) unsigned char control[kBatchSize][CMSG_SPACE(sizeof(in_pktinfo))];
    sockaddr_in source[kBatchSize];
    iovec parts[kBatchSize];
    mmsghdr messages[kBatchSize];

    // A search that runs beside a set-IP command on the same port receives that command's
    // broadcast too, password and all: the datagrams do not outlive the search.
    ~DatagramBatch() { WipeSecret(payload, sizeof payload); }

    // Takes up to kBatchSize waiting datagrams without blocking. MSG_TRUNC makes each length
    // the datagram's full size, so one longer than the reply limit is seen and skipped whole.
    // Returns the count, or -1 (nothing waiting, or the receive failed).
    int Receive(int fd)
    {
        for (unsigned i = 0; i < kBatchSize; ++i) {
            parts[i] = { payload[i], discovery_internal::kReplyLimit };
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &source[i];
            messages[i].msg_hdr.msg_namelen = sizeof source[i];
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

    // The arrival card of datagram `i`: its interface index and the kernel's local address.
    void ArrivalOf(unsigned i, uint32_t& index, uint32_t& localAddress)
    {
        index = 0;
        localAddress = 0;
        msghdr& header = messages[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
                continue;
            in_pktinfo info {};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            index = static_cast<uint32_t>(info.ipi_ifindex);
            localAddress = info.ipi_spec_dst.s_addr;
        }
    }
};

struct SearchState
{
    int fd;
    const std::vector<HostCard>& allCards;
    const std::vector<HostCard>& searchedCards;
    bool onlySearchedCards; // drop datagrams that arrive on a card the request did not name
    ReplyCollector& collector;
    DatagramBatch& batch;
    bool over = false; // memory ran out or the collector is full: no pass is worth running
};

// Reads what is waiting. Only a REPLY restarts the quiet window: requests (our own, another
// PC's) and other noise do not stretch a pass.
ReceiveStep ReadWaiting(SearchState& state)
{
    const int count = state.batch.Receive(state.fd);
    if (count <= 0)
        return ReceiveStep::Continue;
    bool heard = false;
    for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
        uint32_t index = 0, localAddress = 0;
        state.batch.ArrivalOf(i, index, localAddress);
        if (state.onlySearchedCards && FindCard(state.searchedCards, index) == nullptr)
            continue;
        const ReplyCard card
            = DescribeArrivalCard(state.allCards, index, state.batch.source[i].sin_addr.s_addr, localAddress);
        const ReplyVerdict verdict
            = state.collector.Offer(state.batch.payload[i], state.batch.messages[i].msg_len, card);
        if (verdict == ReplyVerdict::OutOfMemory || state.collector.Full()) {
            state.over = true;
            return ReceiveStep::Stop;
        }
        heard = heard || verdict != ReplyVerdict::Skipped;
    }
    return heard ? ReceiveStep::Heard : ReceiveStep::Continue;
}

// Sends the request once out of every searched card (or once by the routing table's choice when
// there is none), then reads until the port had no reply for 250 ms or the pass cap passed.
void RunPass(SearchState& state, const std::string& request)
{
    const ReceiveWindow window { SteadyClock::now() + kPassCap, kQuiet };
    // Send failures go unnoticed, as a lost datagram would: the pass listens all the same.
    if (state.searchedCards.empty()) {
        SendLimitedBroadcast(state.fd, request.data(), request.size(), DISCOVERY_PORT, 0);
    } else {
        for (const HostCard& card : state.searchedCards)
            SendLimitedBroadcast(state.fd, request.data(), request.size(), DISCOVERY_PORT, card.index);
    }
    ReceiveUntil(state.fd, window, [&] { return ReadWaiting(state); });
}

SearchResult Search(const SearchRequest& request, std::span<const HostCard> cards)
{
    SearchResult result;
    result.allCards.assign(cards.begin(), cards.end());
    if (!ChooseCards(result.allCards, request.interfaces, result.searchedCards)) {
        result.status = SearchStatus::NoSuchCard;
        result.searchedCards.clear();
        return result;
    }

    BroadcastSocket opened = OpenBroadcastSocket(DISCOVERY_PORT, { .reuseAddress = false, .arrivalCard = true });
    if (!opened.fd.valid()) {
        // Without the port the replies could not be heard: nothing is sent.
        result.status = opened.failedStep == SocketSetupStep::Bind ? SearchStatus::PortInUse : SearchStatus::NoSocket;
        result.error = opened.error;
        result.searchedCards.clear();
        return result;
    }
    AskForLargeReceiveBuffer(opened.fd.get());
    const std::string searchRequest = ComposeRequest(opened.fd.get(), request.serial);

    std::unique_ptr<DatagramBatch> batch(new (std::nothrow) DatagramBatch);
    if (!batch) {
        result.status = SearchStatus::NoSocket;
        result.error = ENOMEM;
        result.searchedCards.clear();
        return result;
    }
    ReplyCollector collector(request.serial);
    SearchState state {
        opened.fd.get(), result.allCards, result.searchedCards, !request.interfaces.empty(), collector, *batch, false
    };
    for (int pass = 0; pass < kPasses && !state.over; ++pass)
        RunPass(state, searchRequest);

    result.status = SearchStatus::Ran;
    result.truncated = collector.Full();
    result.records = collector.TakeRecords();
    result.cards = collector.TakeCards();
    return result;
}

} // namespace

SearchResult RunSearch(const SearchRequest& request, std::span<const HostCard> cards)
{
    try {
        return Search(request, cards);
    } catch (const std::bad_alloc&) {
        SearchResult failed;
        failed.status = SearchStatus::NoSocket;
        failed.error = ENOMEM;
        return failed;
    }
}

} // namespace tessaly
