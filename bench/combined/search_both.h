// A search of both protocols as the tool runs it: the CTP passes and the WS-Discovery Probe and
// collection on the same cards at the same time, both results handed back. Plain C++, written so
// that it can move into core/ as it stands.
#pragma once

#include "hostnet/hostnet.h"
#include "onvif/ws_discovery.h"
#include "protocol/discovery.h"

#include <vector>

namespace tessaly {

struct BothProtocolsResult
{
    SearchResult ctp;
    onvif::OnvifSearchResult onvif;
};

// Sends the CTP passes and the Probes out of `cards` (the searchable cards, as hostnet lists them)
// at the same time, the WS-Discovery half collected on a thread of its own, and returns when both
// searches have ended. Each half fails on its own and says so in its status (a CTP search that
// cannot have port 7999 still lets the Probes run, and the other way round). When no thread can be
// started, the halves run one after the other (the answer window, then the passes), which is
// slower but loses nothing. Never throws except std::bad_alloc.
BothProtocolsResult SearchBothProtocols(const std::vector<HostCard>& cards);

// The same search on one thread: the CTP passes of the bench's own copy of the search loop poll
// the WS-Discovery socket beside the CTP socket, so the two halves share one wait. Only to measure
// which way is faster; the CTP half's cards name the arrival card's index and name only.
BothProtocolsResult SearchBothProtocolsPolled(const std::vector<HostCard>& cards);

// The cards as the WS-Discovery search takes them: index, first IPv4 address, name.
std::vector<onvif::OnvifSearchCard> OnvifCardsOf(const std::vector<HostCard>& cards);

// The CTP search on `cards`; the one place that knows how the CTP search is handed its cards.
SearchResult RunCtpSearchOn(const std::vector<HostCard>& cards);

} // namespace tessaly
