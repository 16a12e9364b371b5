#include "hostnet/netlink_dump.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace tessaly {

namespace {

using Bytes = std::span<const uint8_t>;

// Copies a header out of the byte stream: the stream has no alignment promise of its own.
template<typename T> bool CopyOut(Bytes bytes, size_t offset, T& out)
{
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
    if (error == 0)
        return zeroIsSuccess ? 0 : EPROTO;
    // The kernel sends a negative errno; anything else is not an error it could have sent.
    return error < 0 && error >= -4095 ? -error : EPROTO;
}

struct Message
{
    uint16_t type;
    uint16_t flags;
    Bytes payload;
};

// Reads the message at `offset`, checked for size and identity.
bool ReadMessage(Bytes bytes, size_t offset, const DumpIdentity& identity, Message& message)
{
    nlmsghdr header {};
    if (!CopyOut(bytes, offset, header))
        return false;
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
    const size_t next = offset + NLMSG_ALIGN(NLMSG_HDRLEN + message.payload.size());
    return next < bytes.size() ? next : bytes.size();
}

// Calls `visit(message)` for every data message up to NLMSG_DONE. `visit` returns 0 to go on or
// an errno to stop with. A dump that ends without NLMSG_DONE is truncated.
template<typename Visit> int WalkDump(Bytes dump, const DumpIdentity& identity, Visit visit)
{
    bool interrupted = false;
    size_t offset = 0;
    for (;;) {
        Message message {};
        if (!ReadMessage(dump, offset, identity, message))
            return EPROTO;
        if (message.flags & NLM_F_DUMP_INTR)
            interrupted = true; // the table changed while the kernel walked it
        switch (message.type) {
        case NLMSG_DONE: {
            int status = 0;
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
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > area.size() - offset)
            return false;
        const Bytes data = area.subspan(offset + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
        if (!visit(static_cast<uint16_t>(attribute.rta_type & NLA_TYPE_MASK), data))
            return false;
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
    const size_t start = NLMSG_ALIGN(sizeof(T));
    return start < payload.size() ? payload.subspan(start) : Bytes {};
}

// A 32-bit attribute value; false for any other length.
bool ReadU32(Bytes data, uint32_t& value)
{
    if (data.size() != sizeof(uint32_t))
        return false;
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

// The gateway of the first next hop of an RTA_MULTIPATH attribute; it stays 0 when that hop has
// none. False when the first hop overruns the attribute.
bool FirstMultipathGateway(Bytes data, uint32_t& gateway)
{
    if (data.empty())
        return true;
    rtnexthop hop {};
    if (!CopyOut(data, 0, hop) || hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > data.size())
        return false;
    const Bytes attributes = data.subspan(sizeof(rtnexthop), hop.rtnh_len - sizeof(rtnexthop));
    return WalkAttributes(attributes,
                          [&](uint16_t type, Bytes value) { return type != RTA_GATEWAY || ReadU32(value, gateway); });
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

int ParseAddressDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<LocalAddress>& rows)
{
    rows.clear();
    const int error = WalkDump(dump, identity, [&](const Message& message) {
        if (message.type != RTM_NEWADDR)
            return EPROTO;
        ifaddrmsg header {};
        const auto attributes = AttributesAfter(message.payload, header);
        if (!attributes)
            return EPROTO;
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
            rows.push_back({ local ? *local : *address, MaskOfPrefix(header.ifa_prefixlen) });
        return 0;
    });
    return Finish(error, rows);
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
        uint32_t gateway = 0;
        std::optional<uint32_t> multipathGateway;
        const bool wellFormed = WalkAttributes(*attributes, [&](uint16_t type, Bytes data) {
            switch (type) {
            case RTA_TABLE:
                return ReadU32(data, table);
            case RTA_DST:
                return ReadU32(data, destination);
            case RTA_GATEWAY:
                return ReadU32(data, gateway);
            case RTA_MULTIPATH: {
                uint32_t first = 0;
                if (!FirstMultipathGateway(data, first))
                    return false;
                multipathGateway = first;
                return true;
            }
            default:
                return true;
            }
        });
        if (!wellFormed)
            return EPROTO;
        if (table != RT_TABLE_MAIN || header.rtm_type != RTN_UNICAST)
            return 0;
        if (gateway == 0 && multipathGateway)
            gateway = *multipathGateway;
        rows.push_back({ destination, MaskOfPrefix(header.rtm_dst_len), gateway });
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
        if (!AttributesAfter(message.payload, header) || header.ifi_index <= 0)
            return EPROTO;
        rows.push_back(static_cast<uint32_t>(header.ifi_index));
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
        if (message.type == NLMSG_DONE || message.type == NLMSG_ERROR)
            return DatagramEnd::Done;
        offset = NextMessageOffset(datagram, offset, message);
    }
    return DatagramEnd::More;
}

int ParseAcknowledgement(std::span<const uint8_t> reply, const DumpIdentity& identity)
{
    Message message {};
    if (!ReadMessage(reply, 0, identity, message) || message.type != NLMSG_ERROR)
        return EPROTO;
    return ErrnoOfErrorPayload(message.payload, true);
}

} // namespace tessaly
