// WS-Discovery for ONVIF cameras: the Probe for network video transmitters, multicast out of the
// cards the caller names, and the ProbeMatches that answer it, read into owning records.
#pragma once

#include "base/deadline_wait.h"
#include "base/unique_fd.h"
#include "onvif/xml_document.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tessaly::onvif {

inline constexpr uint16_t kDiscoveryPort = 3702;
inline constexpr const char* kDiscoveryGroup = "239.255.255.250";
// The Probe goes out twice (WS-Discovery's UDP repeat); the copy leaves after the standard's
// shortest repeat delay, 50 ms.
inline constexpr std::chrono::milliseconds kRepeatDelay { 50 };
// A camera waits a random 0 to 500 ms before it answers (WS-Discovery's APP_MAX_DELAY); the
// window holds that after the repeat, plus 10 ms for the way back, so that a camera that heard
// only the repeat is still in time, and a search with nothing answering ends soon after the CTP
// passes.
inline constexpr std::chrono::milliseconds kAnswerWindow { kRepeatDelay + std::chrono::milliseconds { 510 } };
// The same record cap as the CTP search, so that both kinds of search are bounded alike.
inline constexpr size_t kMaxOnvifRecordsPerSearch = 65536;

// An expanded QName from Types ("dn:NetworkVideoTransmitter" → kNetworkNs, "NetworkVideoTransmitter").
struct QualifiedType
{
    std::string ns;
    std::string local;
};

// The PC's card a ProbeMatch arrived on.
struct OnvifReplyCard
{
    uint32_t interfaceIndex = 0; // 0 when the kernel did not say
    uint32_t address = 0; // the PC's address on that card, network byte order; 0 when unknown
    std::string name; // empty when unknown
};

// One camera as its ProbeMatch described it. Every text is the camera's: plain text, untrusted.
struct OnvifRecord
{
    std::string endpoint; // the endpoint reference address, normally "urn:uuid:…"
    std::vector<std::string> xaddrs; // the device service addresses; may be empty
    std::vector<QualifiedType> types;
    std::vector<std::string> scopes; // as sent (percent-encoded)
    std::string name, hardware, location; // from the onvif://www.onvif.org/ scopes, percent-decoded
    uint32_t metadataVersion = 0;
    // The header's AppSequence InstanceId: WS-Discovery has a camera raise it each time it starts
    // again, so that a restart shows at an unchanged address. 0 when the camera sent none.
    uint32_t instanceId = 0;
    uint32_t address = 0; // the IPv4 host of the first XAddr that names one, network byte order; 0: none
    uint16_t port = 0; // that XAddr's port (80 or 443 when it names none)
    uint32_t sender = 0; // the datagram's source address, network byte order
    OnvifReplyCard card;
};

// The Probe for dn:NetworkVideoTransmitter with this MessageID, as one SOAP 1.2 envelope.
std::string BuildProbe(std::string_view messageId);

enum class ProbeMatchStatus {
    Ok, // the envelope is a ProbeMatches message; matches holds its usable ProbeMatch entries
    XmlRefused, // the XML parser refused the datagram (xmlStatus says why)
    NotProbeMatches, // well-formed, but not a SOAP 1.2 envelope whose Body is d:ProbeMatches
    NoRelatesTo, // a ProbeMatches message without wsa:RelatesTo: it answers nobody's Probe
};

struct ProbeMatches
{
    ProbeMatchStatus status = ProbeMatchStatus::NotProbeMatches;
    XmlStatus xmlStatus = XmlStatus::Ok;
    std::string relatesTo;
    std::vector<OnvifRecord> matches; // entries without an endpoint address are left out
};

// Parses one datagram of at most kProbeMatchLimit bytes. `out` is reset at entry, so a parse
// that stops leaves the status and empty fields. Never throws except std::bad_alloc.
void ParseProbeMatches(const char* data, size_t size, ProbeMatches& out);

// `text` with every %XX escape decoded. An escape that is broken, or that would give a control
// character (NUL, CR, LF, …), is kept as written. Never fails.
std::string PercentDecode(std::string_view text);

// The dotted-quad host and port of an http:// or https:// address; false (and zeros) when the
// host is a name, IPv6 or malformed.
bool XAddrIpv4(std::string_view url, uint32_t& address, uint16_t& port);

enum class MatchVerdict {
    Added, // a new record
    Duplicate, // an endpoint already held
    NotOurs, // RelatesTo names none of our Probes, or there is no RelatesTo
    Skipped, // not a ProbeMatches, refused by the parser, or too long
    Full, // kMaxOnvifRecordsPerSearch records are held: the record was dropped
};

// The records of one search: the RelatesTo check, the duplicate test on the endpoint reference
// and the record cap. Records stand in arrival order; the first answer of an endpoint is kept.
class ProbeMatchCollector
{
public:
    explicit ProbeMatchCollector(std::vector<std::string> messageIds);

    // Handles one datagram of `length` bytes (a length above kProbeMatchLimit is skipped unread)
    // from `sender` that arrived on `card`. Returns the verdict of its last ProbeMatch entry that
    // counted (Added wins over Duplicate). Never throws except std::bad_alloc.
    MatchVerdict Offer(const char* datagram, size_t length, uint32_t sender, const OnvifReplyCard& card);

    bool Truncated() const { return m_truncated; }
    std::vector<OnvifRecord> Take();

private:
    std::vector<std::string> m_messageIds;
    std::vector<OnvifRecord> m_records;
    std::unordered_set<std::string> m_endpoints;
    bool m_truncated = false;
};

// A card to search on, as core/ passes it from hostnet/.
struct OnvifSearchCard
{
    uint32_t interfaceIndex = 0;
    uint32_t address = 0; // the PC's IPv4 address on it, network byte order
    std::string name;
};

struct OnvifSearchRequest
{
    std::vector<OnvifSearchCard> cards; // every card to send the Probe out of; none: nothing is sent
    std::chrono::milliseconds window = kAnswerWindow; // from the first Probe to the end of the search
};

enum class OnvifSearchStatus {
    Ran, // the Probes went out (or were tried); records holds what answered, possibly nothing
    NoSocket, // no socket: nothing was sent
    NoCard, // the request named no usable card: nothing was sent
};

struct OnvifSearchResult
{
    OnvifSearchStatus status = OnvifSearchStatus::NoSocket;
    int error = 0; // the errno behind NoSocket
    std::vector<OnvifRecord> records; // arrival order, one per endpoint reference
    bool truncated = false; // kMaxOnvifRecordsPerSearch was reached
    int sendFailures = 0; // Probes the kernel refused (a card went down, no route)
};

// One search in two halves, so that the caller can run it beside the CTP passes: Start sends the
// first Probes and returns at once; Collect reads (and sends the repeat when its time comes) until
// the given time or the search's end; Finish hands the records out.
class OnvifSearch
{
public:
    OnvifSearch();
    ~OnvifSearch();
    OnvifSearch(const OnvifSearch&) = delete;
    OnvifSearch& operator=(const OnvifSearch&) = delete;

    // Opens an ephemeral UDP socket (multicast TTL 1, no loopback, arrival card reported) and
    // sends one Probe out of every card, each with a MessageID of its own. Fails (nothing sent)
    // with NoCard when the request names no card with an index, NoSocket when the socket or a
    // MessageID could not be had. Never throws except std::bad_alloc.
    OnvifSearchStatus Start(const OnvifSearchRequest& request);

    // The socket, for a caller that polls it beside its own; -1 before Start.
    int Descriptor() const { return m_fd.get(); }
    // When the search ends.
    SteadyClock::time_point Deadline() const { return m_deadline; }

    // Reads ProbeMatches until `until` or the search's deadline, whichever comes first; sends the
    // repeat Probes on the way. Returns true once the deadline has passed (or the cap was reached).
    bool Collect(SteadyClock::time_point until);

    // The result; the search is over afterwards.
    OnvifSearchResult Finish();

private:
    void SendProbes();
    ReceiveStep ReadWaiting();

    struct Buffer;
    UniqueFd m_fd;
    std::vector<OnvifSearchCard> m_cards;
    std::vector<std::string> m_probes; // m_probes[i]: the Probe for m_cards[i]
    std::unique_ptr<ProbeMatchCollector> m_collector;
    std::unique_ptr<Buffer> m_buffer;
    SteadyClock::time_point m_repeatAt {};
    SteadyClock::time_point m_deadline {};
    bool m_repeated = false;
    bool m_full = false;
    OnvifSearchStatus m_status = OnvifSearchStatus::NoSocket;
    int m_error = 0;
    int m_sendFailures = 0;
};

// Start, Collect until the deadline, Finish: returns after the request's window. Never throws
// except std::bad_alloc.
OnvifSearchResult RunOnvifSearch(const OnvifSearchRequest& request);

} // namespace tessaly::onvif
