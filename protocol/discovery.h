// Camera discovery: the SEARCH / HELO broadcast and the REPLY datagrams.
#pragma once

#include "base/network_card.h"
#include "protocol/camera_info.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

constexpr uint16_t DISCOVERY_PORT = 7999;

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
    std::vector<HostCard> allCards; // the cards the search was handed, for the hints
    bool truncated = false; // kMaxRecordsPerSearch was reached: the list is incomplete
};

// Broadcasts SEARCH (or HELO for a non-empty serial) twice from port 7999 to 255.255.255.255:7999,
// each time once out of every card the request chooses among `cards` (the named ones, else every
// searchable one), or once by the routing table's choice when it chooses none. `cards` are every
// card of the PC as the search starts; they come back as allCards. Collects the REPLY datagrams
// in arrival order, one per (sn, ip), and says on which card each arrived, as `cards` describe it
// (a card they lack is named by the kernel). With names given, only datagrams that arrive on
// those cards count. Each pass ends when no REPLY has arrived for 250 ms (other datagrams do not
// count), and after 3 s at the latest. Never throws; a failure is its status (NoSocket also when
// memory ran out), with nothing sent and no searched cards. Memory that runs out during the
// passes ends the search with the records gathered until then.
SearchResult RunSearch(const SearchRequest& request, std::span<const HostCard> cards);

} // namespace tessaly
