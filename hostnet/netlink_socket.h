// The kernel's IPv4 tables over route netlink: one socket per reading, released before return.
#pragma once

#include "base/unique_fd.h"
#include "hostnet/netlink_dump.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// A NETLINK_ROUTE socket bound to a port id of the kernel's choosing. Every wait on the kernel
// is bounded, so a reading ends even when the kernel never answers.
class RouteNetlinkSocket
{
public:
    // Opens and binds the socket; valid() tells whether the kernel allowed it.
    RouteNetlinkSocket();
    bool valid() const { return m_fd.valid(); }

    // Each dumps one table and hands out the raw reply (every datagram, padded to four bytes)
    // with the identity its messages must carry. Returns 0, or an errno: the send's or poll's
    // own, ETIMEDOUT when the dump does not end in time, EMSGSIZE when it outgrows the bound,
    // EPROTO when a datagram is malformed. The dump is then empty.
    int DumpLinks(std::vector<uint8_t>& dump, DumpIdentity& identity);
    int DumpAddresses(std::vector<uint8_t>& dump, DumpIdentity& identity);
    int DumpRoutes(std::vector<uint8_t>& dump, DumpIdentity& identity);
    int DumpNeighbours(uint32_t interfaceIndex, std::vector<uint8_t>& dump, DumpIdentity& identity);

    // Deletes one neighbour entry and waits for the kernel's acknowledgement. Returns 0 or the
    // errno of the refusal (EPERM without CAP_NET_ADMIN), ETIMEDOUT when no answer comes.
    int DeleteNeighbour(const NeighbourRow& row);

private:
    int SendRequest(const void* request, size_t size);
    int ReceiveReply(const DumpIdentity& identity, bool untilDone, std::vector<uint8_t>& reply);
    int Dump(const void* request, size_t size, uint32_t sequence, std::vector<uint8_t>& dump, DumpIdentity& identity);

    UniqueFd m_fd;
    uint32_t m_portId = 0;
    uint32_t m_nextSequence = 1;
};

// Each reads one kernel table in the kernel's order; any failure gives an empty table.
std::vector<LocalAddress> ReadAddressTable();
std::vector<RouteRow> ReadRouteTable();
std::vector<uint32_t> ReadInterfaceTable();
// Each reads one kernel table in the kernel's order; none when it cannot be read.
std::optional<std::vector<CardAddressRow>> ReadCardAddressTable();
std::optional<std::vector<LinkRow>> ReadLinkTable();
// The entries of one interface, or of every interface when `interfaceIndex` is 0.
std::vector<NeighbourRow> ReadNeighbourTable(uint32_t interfaceIndex);

// Deletes the IPv4 neighbour entries of one interface as `ip neigh flush dev` does, leaving
// permanent and no-ARP entries alone. Never fails: refusals are ignored, and a missing right
// (EPERM), a silent kernel or a socket that would not open ends the flush at once.
void FlushNeighbourEntries(uint32_t interfaceIndex);

} // namespace tessaly
