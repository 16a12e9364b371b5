/*
 * Asks the kernel for its link, address, route and neighbour tables over a route netlink socket,
 * and deletes neighbour entries. A table read opens a socket, sends one fixed-size request,
 * gathers the reply's datagrams into one padded buffer and gives that to the matching parser,
 * starting over with a new socket if the parser says EAGAIN. Sequence numbers and the port id
 * learned in the constructor tie replies to requests. Readers that return a plain vector show a
 * failure as an empty table, while those that return an optional keep the two apart.
 */
#include "hostnet/netlink_socket.h"

#include "base/deadline_wait.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace tessaly {

namespace {

// The kernel answers a dump in microseconds; these bounds only stop a wait that would never end.
constexpr std::chrono::milliseconds kDumpDeadline { 2000 };
// The kernel acknowledges a deletion before sendto returns, so an acknowledgement is there at once.
constexpr std::chrono::milliseconds kAcknowledgementDeadline { 250 };
// Far beyond any desktop's tables (a full Internet route table would not fit, which is fine).
constexpr size_t kMaxDumpBytes = 64u << 20;
// A dump whose table keeps changing under it is read again at most this often.
constexpr int kDumpAttempts = 3;

struct LinkDumpRequest
{
    nlmsghdr header;
    ifinfomsg link;
};
// The struct is sent as it lies in memory, so padding between the parts would shift the fields
// that the kernel reads. Here 16 + 16 makes 32 bytes.
static_assert(sizeof(LinkDumpRequest) == NLMSG_HDRLEN + sizeof(ifinfomsg));

struct AddressDumpRequest
{
    nlmsghdr header;
    ifaddrmsg address;
};
static_assert(sizeof(AddressDumpRequest) == NLMSG_HDRLEN + sizeof(ifaddrmsg));

struct RouteDumpRequest
{
    nlmsghdr header;
    rtmsg route;
};
static_assert(sizeof(RouteDumpRequest) == NLMSG_HDRLEN + sizeof(rtmsg));

// NDA_IFINDEX asks the kernel to dump one interface; older kernels ignore it, so the rows are
// filtered by index again on our side.
struct NeighbourDumpRequest
{
    nlmsghdr header;
    ndmsg neighbour;
    rtattr indexAttribute;
    uint32_t interfaceIndex;
};
// 16 + 12 bytes put the attribute at offset 28, a multiple of four, and its own header and value
// add 8, which makes 36.
static_assert(sizeof(NeighbourDumpRequest) == NLMSG_HDRLEN + sizeof(ndmsg) + RTA_LENGTH(sizeof(uint32_t)));

struct NeighbourDeleteRequest
{
    nlmsghdr header;
    ndmsg neighbour;
    rtattr addressAttribute;
    uint32_t address;
};
static_assert(sizeof(NeighbourDeleteRequest) == NLMSG_HDRLEN + sizeof(ndmsg) + RTA_LENGTH(sizeof(uint32_t)));

// NLM_F_DUMP asks for the whole table, whose reply ends in NLMSG_DONE; that message is what
// ReceiveReply waits for.
constexpr uint16_t kDumpFlags = NLM_F_REQUEST | NLM_F_DUMP;

LinkDumpRequest BuildLinkDumpRequest(uint32_t sequence)
{
    return {
        .header = { .nlmsg_len = sizeof(LinkDumpRequest),
                    .nlmsg_type = RTM_GETLINK,
                    .nlmsg_flags = kDumpFlags,
                    .nlmsg_seq = sequence,
                    .nlmsg_pid = 0 },
        .link
        = { .ifi_family = AF_UNSPEC, .__ifi_pad = 0, .ifi_type = 0, .ifi_index = 0, .ifi_flags = 0, .ifi_change = 0 },
    };
}

AddressDumpRequest BuildAddressDumpRequest(uint32_t sequence)
{
    return {
        .header = { .nlmsg_len = sizeof(AddressDumpRequest),
                    .nlmsg_type = RTM_GETADDR,
                    .nlmsg_flags = kDumpFlags,
                    .nlmsg_seq = sequence,
                    .nlmsg_pid = 0 },
        .address = { .ifa_family = AF_INET, .ifa_prefixlen = 0, .ifa_flags = 0, .ifa_scope = 0, .ifa_index = 0 },
    };
}

RouteDumpRequest BuildRouteDumpRequest(uint32_t sequence)
{
    return {
        .header = { .nlmsg_len = sizeof(RouteDumpRequest),
                    .nlmsg_type = RTM_GETROUTE,
                    .nlmsg_flags = kDumpFlags,
                    .nlmsg_seq = sequence,
                    .nlmsg_pid = 0 },
        .route = { .rtm_family = AF_INET,
                   .rtm_dst_len = 0,
                   .rtm_src_len = 0,
                   .rtm_tos = 0,
                   .rtm_table = 0,
                   .rtm_protocol = 0,
                   .rtm_scope = 0,
                   .rtm_type = 0,
                   .rtm_flags = 0 },
    };
}

NeighbourDumpRequest BuildNeighbourDumpRequest(uint32_t sequence, uint32_t interfaceIndex)
{
    // The index goes into both the header and the attribute. With an index of 0,
    // ReadNeighbourTable keeps the rows of all interfaces.
    return {
        .header = { .nlmsg_len = sizeof(NeighbourDumpRequest),
                    .nlmsg_type = RTM_GETNEIGH,
                    .nlmsg_flags = kDumpFlags,
                    .nlmsg_seq = sequence,
                    .nlmsg_pid = 0 },
        .neighbour = { .ndm_family = AF_INET,
                       .ndm_pad1 = 0,
                       .ndm_pad2 = 0,
                       .ndm_ifindex = static_cast<int>(interfaceIndex),
                       .ndm_state = 0,
                       .ndm_flags = 0,
                       .ndm_type = 0 },
        .indexAttribute = { .rta_len = RTA_LENGTH(sizeof(uint32_t)), .rta_type = NDA_IFINDEX },
        .interfaceIndex = interfaceIndex,
    };
}

NeighbourDeleteRequest BuildNeighbourDeleteRequest(uint32_t sequence, const NeighbourRow& row)
{
    // NLM_F_ACK makes the kernel answer a successful deletion too. Without it only failures would
    // reply, and DeleteNeighbour would report a success as ETIMEDOUT.
    return {
        .header = { .nlmsg_len = sizeof(NeighbourDeleteRequest),
                    .nlmsg_type = RTM_DELNEIGH,
                    .nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK,
                    .nlmsg_seq = sequence,
                    .nlmsg_pid = 0 },
        .neighbour = { .ndm_family = AF_INET,
                       .ndm_pad1 = 0,
                       .ndm_pad2 = 0,
                       .ndm_ifindex = static_cast<int>(row.interfaceIndex),
                       .ndm_state = 0,
                       .ndm_flags = 0,
                       .ndm_type = 0 },
        .addressAttribute = { .rta_len = RTA_LENGTH(sizeof(uint32_t)), .rta_type = NDA_DST },
        .address = row.address,
    };
}

// `ip neigh flush` keeps what was configured by hand (permanent) and what needs no resolution.
bool IsFlushed(const NeighbourRow& row)
{
    // A stale entry (0x04) gives 0 against the mask 0xC0 and is flushed; a permanent one (0x80) is
    // kept.
    return (row.state & (NUD_PERMANENT | NUD_NOARP)) == 0;
}

// recvfrom, retried on EINTR.
ssize_t ReceiveFrom(int fd, void* buffer, size_t size, int flags, sockaddr_nl& from)
{
    for (;;) {
        // recvfrom overwrites the length, so it is set anew for each attempt.
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer, size, flags, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// One table, read again while the kernel reports that it changed during the dump; none when
// the reading fails.
template<typename Row, typename Parse>
std::optional<std::vector<Row>>
ReadTableOrNone(int (RouteNetlinkSocket::*dumpTable)(std::vector<uint8_t>&, DumpIdentity&), Parse parse)
{
    std::vector<Row> rows;
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        // Each attempt uses its own socket, so datagrams left over from the previous dump cannot
        // mix with the new one.
        RouteNetlinkSocket socket;
        std::vector<uint8_t> dump;
        DumpIdentity identity {};
        if (!socket.valid() || (socket.*dumpTable)(dump, identity) != 0)
            return std::nullopt;
        const int error = parse(dump, identity, rows);
        if (error == 0)
            return rows;
        // Only EAGAIN is worth another read. Other errors end at once, and a third EAGAIN ends
        // through the loop's limit.
        if (error != EAGAIN)
            return std::nullopt;
    }
    return std::nullopt;
}

template<typename Row, typename Parse>
std::vector<Row> ReadTable(int (RouteNetlinkSocket::*dumpTable)(std::vector<uint8_t>&, DumpIdentity&), Parse parse)
{
    return ReadTableOrNone<Row>(dumpTable, parse).value_or(std::vector<Row> {});
}

} // namespace

RouteNetlinkSocket::RouteNetlinkSocket()
    : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
{
    if (!m_fd.valid())
        return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    socklen_t length = sizeof local;
    // An nl_pid of 0 in the bind lets the kernel pick a free port id, and getsockname reads it
    // back. Replies carry that id, so a socket that does not know its own could not match them and
    // is given up.
    if (::bind(m_fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
        || ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local) {
        m_fd.reset();
        return;
    }
    m_portId = local.nl_pid;
}

int RouteNetlinkSocket::SendRequest(const void* request, size_t size)
{
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent
            = ::sendto(m_fd.get(), request, size, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (sent == static_cast<ssize_t>(size))
            return 0;
        if (sent >= 0)
            return EMSGSIZE;
        if (errno != EINTR)
            return errno;
    }
}

int RouteNetlinkSocket::ReceiveReply(const DumpIdentity& identity, bool untilDone, std::vector<uint8_t>& reply)
{
    reply.clear();
    const ReceiveWindow window { SteadyClock::now() + (untilDone ? kDumpDeadline : kAcknowledgementDeadline) };
    int error = 0;
    // Reads one datagram; on Stop, `error` holds the outcome (0: the reply is complete).
    auto readOne = [&]() -> ReceiveStep {
        // Size query: peek at the datagram's true length, then take it into exactly that room.
        sockaddr_nl from {};
        // The peek leaves the datagram queued, and MSG_TRUNC returns its full length although no
        // buffer is given. MSG_DONTWAIT leaves the waiting to ReceiveUntil.
        const ssize_t size = ReceiveFrom(m_fd.get(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT, from);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return ReceiveStep::Continue;
            error = errno; // ENOBUFS: the kernel dropped part of the reply
            return ReceiveStep::Stop;
        }
        const size_t start = reply.size();
        // Padding keeps the next datagram on a four-byte boundary, where NextMessageOffset looks
        // for it: 21 bytes take up 24, the last 3 being zero.
        const size_t padded = NLMSG_ALIGN(static_cast<size_t>(size));
        // start never exceeds the limit, so the subtraction cannot wrap. Comparing before the
        // resize bounds the memory that one reply can take.
        if (padded > kMaxDumpBytes - start) {
            error = EMSGSIZE;
            return ReceiveStep::Stop;
        }
        reply.resize(start + padded, 0);
        const ssize_t got
            = ReceiveFrom(m_fd.get(), reply.data() + start, static_cast<size_t>(size), MSG_DONTWAIT, from);
        if (got != size || from.nl_pid != 0) {
            // Another process may write to our port id; only the kernel's datagrams count.
            reply.resize(start);
            // errno means something only after a negative result, so got is tested first. A
            // foreign datagram is already off the queue, so Continue is enough to reach the next
            // one.
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errno;
                return ReceiveStep::Stop;
            }
            return ReceiveStep::Continue;
        }
        const std::span<const uint8_t> datagram(reply.data() + start, padded);
        // An acknowledgement is one datagram; ParseAcknowledgement checks its type and sequence
        // number later.
        if (!untilDone)
            return ReceiveStep::Stop;
        switch (ScanDatagram(datagram, identity)) {
        // Done also covers NLMSG_ERROR, so a refusal by the kernel leaves error at 0 here and
        // appears only when the parser reads the collected bytes.
        case DatagramEnd::Done:
            return ReceiveStep::Stop;
        case DatagramEnd::Malformed:
            error = EPROTO;
            return ReceiveStep::Stop;
        case DatagramEnd::More:
            break;
        }
        return ReceiveStep::Heard;
    };
    int waitError = 0;
    switch (ReceiveUntil(m_fd.get(), window, readOne, &waitError)) {
    case ReceiveEnd::Stopped:
        return error;
    case ReceiveEnd::WaitFailed:
        return waitError;
    case ReceiveEnd::Quiet:
    case ReceiveEnd::Deadline:
        break;
    }
    // Datagrams gathered before the timeout stay in reply; Dump clears them so that no partial
    // table reaches a parser.
    return ETIMEDOUT;
}

int RouteNetlinkSocket::Dump(const void* request, size_t size, uint32_t sequence, std::vector<uint8_t>& dump,
                             DumpIdentity& identity)
{
    dump.clear();
    identity = { sequence, m_portId };
    if (!valid())
        return EBADF;
    int error = SendRequest(request, size);
    if (error == 0)
        error = ReceiveReply(identity, true, dump);
    if (error != 0)
        dump.clear();
    return error;
}

int RouteNetlinkSocket::DumpLinks(std::vector<uint8_t>& dump, DumpIdentity& identity)
{
    // The same number goes into the request and into the identity expected of the reply.
    // ReadMessage compares the two, so a dump built with differing values would end in EPROTO.
    const uint32_t sequence = m_nextSequence++;
    const LinkDumpRequest request = BuildLinkDumpRequest(sequence);
    return Dump(&request, sizeof request, sequence, dump, identity);
}

int RouteNetlinkSocket::DumpAddresses(std::vector<uint8_t>& dump, DumpIdentity& identity)
{
    const uint32_t sequence = m_nextSequence++;
    const AddressDumpRequest request = BuildAddressDumpRequest(sequence);
    return Dump(&request, sizeof request, sequence, dump, identity);
}

int RouteNetlinkSocket::DumpRoutes(std::vector<uint8_t>& dump, DumpIdentity& identity)
{
    const uint32_t sequence = m_nextSequence++;
    const RouteDumpRequest request = BuildRouteDumpRequest(sequence);
    return Dump(&request, sizeof request, sequence, dump, identity);
}

int RouteNetlinkSocket::DumpNeighbours(uint32_t interfaceIndex, std::vector<uint8_t>& dump, DumpIdentity& identity)
{
    const uint32_t sequence = m_nextSequence++;
    const NeighbourDumpRequest request = BuildNeighbourDumpRequest(sequence, interfaceIndex);
    return Dump(&request, sizeof request, sequence, dump, identity);
}

int RouteNetlinkSocket::DeleteNeighbour(const NeighbourRow& row)
{
    if (!valid())
        return EBADF;
    const uint32_t sequence = m_nextSequence++;
    const NeighbourDeleteRequest request = BuildNeighbourDeleteRequest(sequence, row);
    if (const int error = SendRequest(&request, sizeof request))
        return error;
    const DumpIdentity identity { sequence, m_portId };
    std::vector<uint8_t> reply;
    // The first datagram from the kernel is taken as the answer, so deletions on one socket must
    // run one after the other.
    if (const int error = ReceiveReply(identity, false, reply))
        return error;
    return ParseAcknowledgement(reply, identity);
}

std::vector<LocalAddress> ReadAddressTable()
{
    // The dump method and the parser must belong together: a parser answers a message of another
    // table with EPROTO, which would show here as an empty list.
    return ReadTable<LocalAddress>(&RouteNetlinkSocket::DumpAddresses, ParseAddressDump);
}

std::optional<std::vector<CardAddressRow>> ReadCardAddressTable()
{
    return ReadTableOrNone<CardAddressRow>(&RouteNetlinkSocket::DumpAddresses, ParseCardAddressDump);
}

std::vector<RouteRow> ReadRouteTable()
{
    return ReadTable<RouteRow>(&RouteNetlinkSocket::DumpRoutes, ParseRouteDump);
}

std::vector<uint32_t> ReadInterfaceTable()
{
    return ReadTable<uint32_t>(&RouteNetlinkSocket::DumpLinks, ParseLinkDump);
}

std::optional<std::vector<LinkRow>> ReadLinkTable()
{
    // DumpLinks serves this and ReadInterfaceTable; a link name that ParseLinkRowDump refuses
    // gives none here, while the plain index list still succeeds.
    return ReadTableOrNone<LinkRow>(&RouteNetlinkSocket::DumpLinks, ParseLinkRowDump);
}

std::vector<NeighbourRow> ReadNeighbourTable(uint32_t interfaceIndex)
{
    std::vector<NeighbourRow> rows;
    // The loop is written out because DumpNeighbours takes an interface index and so does not fit
    // the member pointer type of ReadTableOrNone.
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
        RouteNetlinkSocket socket;
        std::vector<uint8_t> dump;
        DumpIdentity identity {};
        if (!socket.valid() || socket.DumpNeighbours(interfaceIndex, dump, identity) != 0)
            return {};
        const int error = ParseNeighbourDump(dump, identity, rows);
        // The parser has emptied rows, so nothing of the interrupted dump carries over; after
        // three such dumps the result is empty.
        if (error == EAGAIN)
            continue;
        if (error != 0)
            return {};
        if (interfaceIndex != 0)
            std::erase_if(rows, [&](const NeighbourRow& row) { return row.interfaceIndex != interfaceIndex; });
        return rows;
    }
    return {};
}

void FlushNeighbourEntries(uint32_t interfaceIndex)
{
    // An unreadable table and an empty one look the same here, and both end without opening a
    // socket for deletions.
    const std::vector<NeighbourRow> rows = ReadNeighbourTable(interfaceIndex);
    if (rows.empty())
        return;
    RouteNetlinkSocket socket;
    for (const NeighbourRow& row : rows) {
        if (!IsFlushed(row))
            continue;
        const int error = socket.DeleteNeighbour(row);
        // After a timeout, a late acknowledgement would be read as the answer to the next deletion
        // and fail its sequence check, so stopping matters there too. Other errors, such as an
        // entry that has already gone, only move on to the next row.
        if (error == EPERM || error == ETIMEDOUT || error == EBADF)
            return; // every later deletion would meet the same
    }
}

} // namespace tessaly
