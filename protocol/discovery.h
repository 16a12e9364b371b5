// Camera discovery: the SEARCH / HELO broadcast and the REPLY datagrams.
#pragma once

#include "hostnet/hostnet.h"
#include "protocol/camera_info.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

constexpr uint16_t DISCOVERY_PORT = 7999;

// Broadcasts SEARCH (or HELO for a non-empty `serial`) twice from port 7999 to
// 255.255.255.255:7999, once out of every searchable card each time (or by the routing table's
// choice when no card can search), and collects the REPLY datagrams into `records`, in arrival
// order, without duplicates. Each pass ends when no REPLY has arrived for 250 ms (other
// datagrams do not count), and after 3 s at the latest. Returns 1 when the search ran (records
// then holds what answered, possibly nothing; if memory ran out, what was gathered until then)
// and 0 when no socket could be had or port 7999 is held by another socket: nothing was then
// sent, and records is left exactly as it was.
int32_t SearchCameras(std::vector<CameraInfo>& records, const char* serial);

// The PC's card on which a reply arrived.
struct ReplyCard
{
    uint32_t interfaceIndex = 0; // 0 when the kernel did not say
    char name[16] = {}; // the card's name, NUL-terminated; empty when unknown
    uint32_t address = 0; // the PC's address on that card, network byte order; 0 when unknown
};

// A search stops accepting records at this count, so that its memory is bounded by design.
inline constexpr size_t kMaxRecordsPerSearch = 65536;

struct SearchRequest
{
    const char* serial = nullptr; // null or empty: every camera; else the targeted HELO
    std::vector<std::string> interfaces; // card names to search on; empty: every searchable card
};

enum class SearchStatus {
    Ran, // the passes ran; records holds what answered, possibly nothing
    NoSocket, // no socket or no memory: nothing was sent
    PortInUse, // port 7999 is held by another socket: nothing was sent
    NoSuchCard, // a card named in the request does not exist or cannot search: nothing was sent
};

struct SearchResult
{
    SearchStatus status = SearchStatus::NoSocket;
    int error = 0; // the errno behind NoSocket or PortInUse
    std::vector<CameraInfo> records; // arrival order, one per (sn, ip)
    std::vector<ReplyCard> cards; // cards[i]: where records[i] arrived
    std::vector<HostCard> searchedCards; // the cards the request went out of
    std::vector<HostCard> allCards; // every card of the PC at the search's start, for the hints
    bool truncated = false; // kMaxRecordsPerSearch was reached: the list is incomplete
};

// Runs the search of SearchCameras on the request's cards (read from hostnet at the start) and
// says on which card each record arrived. With names given, only datagrams that arrive on those
// cards count. Never throws; a failure is its status (NoSocket also when memory ran out), with
// nothing sent and no searched cards.
SearchResult RunSearch(const SearchRequest& request);

} // namespace tessaly
