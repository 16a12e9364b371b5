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

// Broadcasts SEARCH (or HELO for a non-empty `serial`) twice on port 7999 and collects the
// REPLY datagrams into `records`, in arrival order, without duplicates. Each pass ends when the
// port has been quiet for 250 ms, and after 3 s at the latest. Returns 1 when the search ran
// (records then holds what answered, possibly nothing; if memory ran out, what was gathered
// until then) and 0 when no socket or no record array could be had (records is then left
// exactly as it was).
// With the search's own port already held by another socket, it does not run and returns 0.
int32_t SearchCameras(std::vector<CameraInfo>& records, const char* serial);

// The PC's card on which a reply arrived.
struct ReplyCard {
    uint32_t interfaceIndex = 0; // 0 when the kernel did not say
    char name[16] = {}; // the card's name, NUL-terminated; empty when unknown
    uint32_t address = 0; // the PC's address on that card, network byte order; 0 when unknown
};

// A search stops accepting records at this count, so that its memory is bounded by design.
inline constexpr size_t kMaxRecordsPerSearch = 65536;

struct SearchRequest {
    const char* serial = nullptr; // null or empty: every camera; else the targeted HELO
    std::vector<std::string> interfaces; // card names to search on; empty: every searchable card
};

enum class SearchStatus {
    Ran, // the passes ran; records holds what answered, possibly nothing
    NoSocket, // no socket or no memory: nothing was sent
    PortInUse, // port 7999 is held by another socket: nothing was sent
    NoSuchCard, // a card named in the request does not exist or cannot search: nothing was sent
};

struct SearchResult {
    SearchStatus status = SearchStatus::NoSocket;
    int error = 0; // the errno behind NoSocket or PortInUse
    std::vector<CameraInfo> records; // arrival order, one per (sn, ip)
    std::vector<ReplyCard> cards; // cards[i]: where records[i] arrived
    std::vector<HostCard> searchedCards; // the cards the request went out of
    std::vector<HostCard> allCards; // every card of the PC at the search's start, for the hints
    bool truncated = false; // kMaxRecordsPerSearch was reached: the list is incomplete
};

// Runs the search of SearchCameras on the request's cards and says on which card each record
// arrived. Never throws; a failure is its status, with nothing sent.
SearchResult RunSearch(const SearchRequest& request);

} // namespace tessaly
