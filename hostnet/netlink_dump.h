// Parsing of rtnetlink dumps: the bytes of every datagram of one dump, laid end to end and each
// padded to four bytes, as the socket layer receives them. No sockets here, so captured and
// hand-built dumps replay without privileges. Malformed data gives an error and an empty result.
#pragma once

#include "hostnet/host_tables.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

// Every message of a dump must carry the request's sequence number and the socket's port id.
struct DumpIdentity
{
    uint32_t sequence;
    uint32_t portId;
};

// The identity of the dump's first message; false when the dump is too short to have one.
bool FirstMessageIdentity(std::span<const uint8_t> dump, DumpIdentity& identity);

// Each parser clears `rows` at entry and returns 0 with the rows in the dump's order, or an
// errno value with `rows` empty: the kernel's own error for NLMSG_ERROR or a failed NLMSG_DONE,
// EAGAIN for a dump the kernel marked as interrupted, EPROTO for malformed or truncated data.

// RTM_NEWADDR messages: every IPv4 address (the local one on point-to-point links) and its mask.
int ParseAddressDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<LocalAddress>& rows);
// RTM_NEWADDR messages as above, each with the index of the card that holds the address.
int ParseCardAddressDump(std::span<const uint8_t> dump, const DumpIdentity& identity,
                         std::vector<CardAddressRow>& rows);
// RTM_NEWROUTE messages: the unicast IPv4 routes of the main table with their gateway (0.0.0.0
// for a route without one) and output interface; a route of several next hops gives one row per
// hop, in the hops' order.
int ParseRouteDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<RouteRow>& rows);
// RTM_NEWLINK messages: the interface indexes.
int ParseLinkDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<uint32_t>& rows);
// RTM_NEWLINK messages: index, name and flags of every link. A link without a name, or with one
// that is empty, unterminated or longer than 15 bytes, is malformed.
int ParseLinkRowDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<LinkRow>& rows);
// RTM_NEWNEIGH messages: the IPv4 neighbour entries that have an address.
int ParseNeighbourDump(std::span<const uint8_t> dump, const DumpIdentity& identity, std::vector<NeighbourRow>& rows);

// What the socket layer needs while a dump arrives, from one received datagram.
enum class DatagramEnd { More, Done, Malformed };
// Whether `datagram` ends the dump (NLMSG_DONE or NLMSG_ERROR of this identity) or more follow.
DatagramEnd ScanDatagram(std::span<const uint8_t> datagram, const DumpIdentity& identity);

// The errno of an acknowledgement (0 for success), or EPROTO when `reply` holds none for
// `identity`.
int ParseAcknowledgement(std::span<const uint8_t> reply, const DumpIdentity& identity);

} // namespace tessaly
