/*
 * Turns the raw bytes of rtnetlink dumps into typed rows without touching a socket. The table
 * parsers hand WalkDump a lambda; WalkDump checks each message's length and identity, handles the
 * control messages itself and passes the data messages on. The lambda copies out the family
 * header, reads the attributes behind it and appends rows, which are emptied again if anything
 * fails. A lambda returns 0 to go on, also when it merely skipped a message, and an errno to end
 * the walk. ScanDatagram and ParseAcknowledgement reuse the same message check for bytes that have
 * just been received.
 */
#include "hostnet/netlink_dump.h"

#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tessaly {

namespace {

using Bytes = std::span<const uint8_t>;

// Copies a header out of the byte stream: the stream has no alignment promise of its own.
template<typename T> bool CopyOut(Bytes bytes, size_t offset, T& out)
{
    // The offset is compared first so that the subtraction cannot wrap. With 20 bytes and offset
    // 8, a 16-byte header is refused because only 12 bytes remain.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The errno of an NLMSG_ERROR payload; `zeroIsSuccess` for acknowledgements.
int ErrnoOfErrorPayload(Bytes payload, bool zeroIsSuccess)
{
    int error = 0;
    if (!CopyOut(payload, 0, error))
        return EPROTO;
    // A zero code means success only in an acknowledgement; inside a dump it makes no sense, hence
    // EPROTO. A payload of -1 comes back as 1, which is EPERM.
    if (error == 0)
        return zeroIsSuccess ? 0 : EPROTO;
    // The kernel sends a negative errno; anything else is not an error it could have sent.
    return error < 0 && error >= -4095 ? -error : EPROTO;
}

struct Message
{
    uint16_t type;
    uint16_t flags;
    // A view into the caller's buffer, so a Message must not outlive those bytes or a resize of
    // the vector that holds them.
    Bytes payload;
};

// Reads the message at `offset`, checked for size and identity.
bool ReadMessage(Bytes bytes, size_t offset, const DumpIdentity& identity, Message& message)
{
    nlmsghdr header {};
    if (!CopyOut(bytes, offset, header))
        return false;
    // The lower bound keeps the payload length below from wrapping and guarantees that a walk
    // moves forward; the upper bound keeps the payload inside the buffer. CopyOut has already
    // proved that offset does not exceed the size.
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > bytes.size() - offset)
        return false;
    if (header.nlmsg_seq != identity.sequence || header.nlmsg_pid != identity.portId)
        return false;
    message = { header.nlmsg_type, header.nlmsg_flags,
                bytes.subspan(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN) };
    return true;
}

size_t NextMessageOffset(Bytes bytes, size_t offset, const Message& message)
{
    // Messages start on four-byte boundaries. A 5-byte payload makes 16 + 5 = 21 bytes, so the
    // next message is 24 bytes further on. The last message may come without its padding, which is
    // why the result is held to the buffer's end.
    const size_t next = offset + NLMSG_ALIGN(NLMSG_HDRLEN + message.payload.size());
    return next < bytes.size() ? next : bytes.size();
}

// Calls `visit(message)` for every data message up to NLMSG_DONE. `visit` returns 0 to go on or
// an errno to stop with. A dump that ends without NLMSG_DONE is truncated.
template<typename Visit> int WalkDump(Bytes dump, const DumpIdentity& identity, Visit visit)
{
    // Remembered until NLMSG_DONE instead of returned at once, so an error later in the dump takes
    // precedence over EAGAIN and a retry is suggested only for an otherwise well-formed dump.
    bool interrupted = false;
    size_t offset = 0;
    for (;;) {
        Message message {};
        // When the bytes run out, offset equals the dump's size, the header copy fails here and
        // the absent NLMSG_DONE becomes EPROTO. An empty dump ends the same way.
        if (!ReadMessage(dump, offset, identity, message))
            return EPROTO;
        if (message.flags & NLM_F_DUMP_INTR)
            interrupted = true; // the table changed while the kernel walked it
        switch (message.type) {
        case NLMSG_DONE: {
            int status = 0;
            // The kernel can report a late failure in the status of NLMSG_DONE. A status that is
            // absent, zero or positive counts as a normal end.
            if (CopyOut(message.payload, 0, status) && status < 0)
                return ErrnoOfErrorPayload(message.payload, false);
            return interrupted ? EAGAIN : 0;
        }
        case NLMSG_ERROR:
            return ErrnoOfErrorPayload(message.payload, false);
        case NLMSG_OVERRUN:
            return ENOBUFS;
        case NLMSG_NOOP:
            break;
        default:
            if (const int error = visit(message))
                return error;
        }
        offset = NextMessageOffset(dump, offset, message);
    }
}

// Calls `visit(type, data)` for every attribute of `area`; false when an attribute overruns
// the area or `visit` refuses one.
template<typename Visit> bool WalkAttributes(Bytes area, Visit visit)
{
    size_t offset = 0;
    while (offset < area.size()) {
        rtattr attribute {};
        if (!CopyOut(area, offset, attribute))
            return false;
        // A length of 0 would leave offset standing still, and 1 to 3 would wrap the data size
        // below, so both end the walk.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > area.size() - offset)
            return false;
        const Bytes data = area.subspan(offset + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
        if (!visit(static_cast<uint16_t>(attribute.rta_type & NLA_TYPE_MASK), data))
            return false;
        // The padding of the last attribute may be absent; offset then passes the end of the area
        // and the loop condition stops the walk.
        offset += RTA_ALIGN(attribute.rta_len);
    }
    return true;
}

// The attributes that follow a family header of type T, or nothing when the payload is too
// short for the header.
template<typename T> std::optional<Bytes> AttributesAfter(Bytes payload, T& header)
{
    if (!CopyOut(payload, 0, header))
        return std::nullopt;
    // A payload that holds just the header gives an empty area, which is valid and walks as no
    // attributes; only an incomplete header gives nullopt.
    const size_t start = NLMSG_ALIGN(sizeof(T));
    return start < payload.size() ? payload.subspan(start) : Bytes {};
}

// A 32-bit attribute value; false for any other length.
bool ReadU32(Bytes data, uint32_t& value)
{
    if (data.size() != sizeof(uint32_t))
        return false;
    // The bytes are copied unchanged, so addresses stay in network byte order while table and
    // interface numbers are in the host's.
    std::memcpy(&value, data.data(), sizeof value);
    return true;
}

// Clears the rows of a failed parse, so a failure never hands out half a table.
template<typename Row> int Finish(int error, std::vector<Row>& rows)
{
    if (error != 0)
        rows.clear();
    return error;
}

struct NextHop
{
    uint32_t gateway = 0;
    uint32_t outputInterface = 0;
};

// The next hops of an RTA_MULTIPATH attribute, each an rtnexthop followed by its own attributes;
// a hop without RTA_GATEWAY has gateway 0. False when a hop overruns the attribute.
bool ReadMultipathHops(Bytes data, std::vector<NextHop>& hops)
{
    size_t offset = 0;
    while (offset < data.size()) {
        rtnexthop hop {};
        if (!CopyOut(data, offset, hop) || hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > data.size() - offset
            || hop.rtnh_ifindex < 0)
            return false;
        NextHop next { 0, static_cast<uint32_t>(hop.rtnh_ifindex) };
        const Bytes attributes = data.subspan(offset + sizeof(rtnexthop), hop.rtnh_len - sizeof(rtnexthop));
        if (!WalkAttributes(attributes, [&](uint16_t type, Bytes value) {
                return type != RTA_GATEWAY || ReadU32(value, next.gateway);
            }))
            return false;
        hops.push_back(next);
        offset += RTNH_ALIGN(hop.rtnh_len);
    }
    return true;
}

// The text of an IFLA_IFNAME attribute: NUL-terminated, 1 to 15 bytes before the NUL.
bool ReadInterfaceName(Bytes data, std::string& name)
{
    const auto end = std::find(data.begin(), data.end(), uint8_t { 0 });
    // IFNAMSIZ is 16 and includes the NUL, so a name of 15 bytes passes and one of 16 does not.
    // Bytes after the first NUL are ignored.
    if (end == data.end() || end == data.begin() || end - data.begin() >= IFNAMSIZ)
        return false;
    name.assign(data.begin(), end);
    return true;
}

} // namespace

bool FirstMessageIdentity(std::span<const uint8_t> dump, DumpIdentity& identity)
{
    nlmsghdr header {};
    if (!CopyOut(dump, 0, header))
        return false;
    identity = { header.nlmsg_seq, header.nlmsg_pid };
    return true;
}

int ParseCardAddressDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<CardAddressRow>& rows)
{
    rows.clear();
    const int error = WalkDump(dump, identity, [&](const Message& message) {
        if (message.type != RTM_NEWADDR)
            return EPROTO;
        ifaddrmsg header {};
        const auto attributes = AttributesAfter(message.payload, header);
        if (!attributes)
            return EPROTO;
        // The family is checked before the prefix length, since an IPv6 prefix such as 64 is
        // legitimate and must not trip the limit of 32.
        if (header.ifa_family != AF_INET)
            return 0;
        if (header.ifa_prefixlen > 32)
            return EPROTO;
        std::optional<uint32_t> local;
        std::optional<uint32_t> address;
        const bool wellFormed = WalkAttributes(*attributes, [&](uint16_t type, Bytes data) {
            uint32_t value = 0;
            if (type != IFA_LOCAL && type != IFA_ADDRESS)
                return true;
            if (!ReadU32(data, value))
                return false;
            (type == IFA_LOCAL ? local : address) = value;
            return true;
        });
        if (!wellFormed)
            return EPROTO;
        // IFA_ADDRESS is the peer on point-to-point links; IFA_LOCAL is always the PC's own.
        if (local || address)
            rows.push_back({ header.ifa_index, { local ? *local : *address, MaskOfPrefix(header.ifa_prefixlen) } });
        return 0;
    });
    return Finish(error, rows);
}

int ParseAddressDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<LocalAddress>& rows)
{
    rows.clear();
    std::vector<CardAddressRow> cardRows;
    // ParseCardAddressDump empties cardRows on failure, so the loop below adds nothing and rows
    // stays empty without a call to Finish.
    const int error = ParseCardAddressDump(dump, identity, cardRows);
    rows.reserve(cardRows.size());
    for (const CardAddressRow& row : cardRows)
        rows.push_back(row.address);
    return error;
}

int ParseRouteDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<RouteRow>& rows)
{
    rows.clear();
    const int error = WalkDump(dump, identity, [&](const Message& message) {
        if (message.type != RTM_NEWROUTE)
            return EPROTO;
        rtmsg header {};
        const auto attributes = AttributesAfter(message.payload, header);
        if (!attributes)
            return EPROTO;
        if (header.rtm_family != AF_INET)
            return 0;
        if (header.rtm_dst_len > 32)
            return EPROTO;
        uint32_t table = header.rtm_table; // RTA_TABLE carries ids above 255
        uint32_t destination = 0;
        NextHop single;
        std::vector<NextHop> hops;
        const bool wellFormed = WalkAttributes(*attributes, [&](uint16_t type, Bytes data) {
            switch (type) {
            case RTA_TABLE:
                return ReadU32(data, table);
            case RTA_DST:
                return ReadU32(data, destination);
            case RTA_GATEWAY:
                return ReadU32(data, single.gateway);
            case RTA_OIF:
                return ReadU32(data, single.outputInterface);
            case RTA_MULTIPATH:
                hops.clear();
                return ReadMultipathHops(data, hops);
            default:
                return true;
            }
        });
        if (!wellFormed)
            return EPROTO;
        // The filter has to wait for the attributes because RTA_TABLE can override the header's
        // table id. It also drops route types such as local, broadcast and blackhole.
        if (table != RT_TABLE_MAIN || header.rtm_type != RTN_UNICAST)
            return 0;
        const uint32_t mask = MaskOfPrefix(header.rtm_dst_len);
        if (hops.empty())
            hops.push_back(single);
        for (const NextHop& hop : hops) {
            // A hop of its own names its card; the route's own gateway stands in for one without.
            rows.push_back({ destination, mask, hop.gateway != 0 ? hop.gateway : single.gateway,
                             hop.outputInterface != 0 ? hop.outputInterface : single.outputInterface });
        }
        return 0;
    });
    return Finish(error, rows);
}

int ParseLinkDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<uint32_t>& rows)
{
    rows.clear();
    const int error = WalkDump(dump, identity, [&](const Message& message) {
        if (message.type != RTM_NEWLINK)
            return EPROTO;
        ifinfomsg header {};
        // The attributes are not walked here, so this parser accepts links whose names
        // ParseLinkRowDump would refuse.
        if (!AttributesAfter(message.payload, header) || header.ifi_index <= 0)
            return EPROTO;
        rows.push_back(static_cast<uint32_t>(header.ifi_index));
        return 0;
    });
    return Finish(error, rows);
}

int ParseLinkRowDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<LinkRow>& rows)
{
    rows.clear();
    const int error = WalkDump(dump, identity, [&](const Message& message) {
        if (message.type != RTM_NEWLINK)
            return EPROTO;
        ifinfomsg header {};
        const auto attributes = AttributesAfter(message.payload, header);
        if (!attributes || header.ifi_index <= 0)
            return EPROTO;
        std::optional<std::string> name;
        const bool wellFormed = WalkAttributes(*attributes, [&](uint16_t type, Bytes data) {
            if (type != IFLA_IFNAME)
                return true;
            std::string text;
            if (!ReadInterfaceName(data, text))
                return false;
            name = std::move(text);
            return true;
        });
        // One link with a bad or absent name fails the whole dump, so callers get the full list or
        // an error.
        if (!wellFormed || !name)
            return EPROTO;
        rows.push_back({ static_cast<uint32_t>(header.ifi_index), std::move(*name), header.ifi_flags });
        return 0;
    });
    return Finish(error, rows);
}

int ParseNeighbourDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<NeighbourRow>& rows)
{
    rows.clear();
    const int error = WalkDump(dump, identity, [&](const Message& message) {
        if (message.type != RTM_NEWNEIGH)
            return EPROTO;
        ndmsg header {};
        const auto attributes = AttributesAfter(message.payload, header);
        if (!attributes)
            return EPROTO;
        if (header.ndm_family != AF_INET)
            return 0;
        if (header.ndm_ifindex <= 0)
            return EPROTO;
        std::optional<uint32_t> address;
        const bool wellFormed = WalkAttributes(*attributes, [&](uint16_t type, Bytes data) {
            uint32_t value = 0;
            if (type != NDA_DST)
                return true;
            if (!ReadU32(data, value))
                return false;
            address = value;
            return true;
        });
        if (!wellFormed)
            return EPROTO;
        if (address)
            rows.push_back({ static_cast<uint32_t>(header.ndm_ifindex), *address, header.ndm_state });
        return 0;
    });
    return Finish(error, rows);
}

DatagramEnd ScanDatagram(std::span<const uint8_t> datagram, const DumpIdentity& identity)
{
    size_t offset = 0;
    while (offset < datagram.size()) {
        Message message {};
        if (!ReadMessage(datagram, offset, identity, message))
            return DatagramEnd::Malformed;
        // NLMSG_ERROR ends the dump as well; its code is left for the parser to read. Anything
        // behind the ending message in this datagram is not looked at.
        if (message.type == NLMSG_DONE || message.type == NLMSG_ERROR)
            return DatagramEnd::Done;
        offset = NextMessageOffset(datagram, offset, message);
    }
    return DatagramEnd::More;
}

int ParseAcknowledgement(std::span<const uint8_t> reply, const DumpIdentity& identity)
{
    Message message {};
    // Only the first message is examined, and it must carry the request's sequence number. An
    // NLMSG_ERROR with code 0 is the success case.
    if (!ReadMessage(reply, 0, identity, message) || message.type != NLMSG_ERROR)
        return EPROTO;
    return ErrnoOfErrorPayload(message.payload, true);
}

} // namespace tessaly
