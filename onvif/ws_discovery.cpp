#include "onvif/ws_discovery.h"

#include "base/ipv4.h"
#include "onvif/soap.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

namespace tessaly::onvif {

namespace {

constexpr const char* kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
// WS-Discovery 2005/04's fixed destination of a multicast Probe.
constexpr const char* kProbeTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
// Asked for so that a burst of a thousand answers fits; the kernel grants what it allows.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

// A fresh "urn:uuid:…" for a Probe's MessageID, from the kernel's generator: the first draw from
// the crypto library's generator sets that library up, which costs a fresh process about 2 ms
// before its first Probe can leave. Falls back to that generator when getrandom fails; empty when
// both fail.
std::string ProbeMessageId()
{
    unsigned char bytes[16];
    ssize_t got;
    do
        got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bytes))
        return RandomUrnUuid();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    char text[64];
    std::snprintf(text, sizeof text, "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// The space-separated items of a list-typed element (XAddrs, Scopes, Types).
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end > at)
            items.emplace_back(text, at, end - at);
        at = end;
    }
    return items;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// name, hardware and location from the ONVIF scopes; the first of each kind wins.
void ReadScopes(OnvifRecord& record)
{
    constexpr std::string_view kOnvifScope = "onvif://www.onvif.org/";
    for (const std::string& scope : record.scopes) {
        if (!StartsWithNoCase(scope, kOnvifScope))
            continue;
        const std::string_view path = std::string_view(scope).substr(kOnvifScope.size());
        const size_t slash = path.find('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string_view category = path.substr(0, slash);
        const std::string_view value = path.substr(slash + 1);
        std::string* field = nullptr;
        if (StartsWithNoCase(category, "name") && category.size() == 4)
            field = &record.name;
        else if (StartsWithNoCase(category, "hardware") && category.size() == 8)
            field = &record.hardware;
        else if (StartsWithNoCase(category, "location") && category.size() == 8)
            field = &record.location;
        if (field != nullptr && field->empty())
            *field = PercentDecode(value);
    }
}

void ReadMatch(XmlNode match, OnvifRecord& record)
{
    const XmlNode reference = FirstChild(match, { kAddressingNs, "EndpointReference" });
    record.endpoint = TextOf(FirstChild(reference, { kAddressingNs, "Address" }));
    const XmlNode types = FirstChild(match, { kDiscoveryNs, "Types" });
    for (const std::string& type : SplitList(TextOf(types))) {
        ExpandedName name = ExpandQName(types, type);
        record.types.push_back({ std::move(name.ns), std::move(name.local) });
    }
    record.scopes = SplitList(TextOf(FirstChild(match, { kDiscoveryNs, "Scopes" })));
    ReadScopes(record);
    record.xaddrs = SplitList(TextOf(FirstChild(match, { kDiscoveryNs, "XAddrs" })));
    for (const std::string& xaddr : record.xaddrs) {
        if (XAddrIpv4(xaddr, record.address, record.port))
            break;
    }
    const std::string version = TextOf(FirstChild(match, { kDiscoveryNs, "MetadataVersion" }));
    uint32_t number = 0;
    const auto parsed = std::from_chars(version.data(), version.data() + version.size(), number);
    record.metadataVersion = parsed.ec == std::errc() && parsed.ptr == version.data() + version.size() ? number : 0;
}

} // namespace

std::string BuildProbe(std::string_view messageId)
{
    std::string probe;
    probe.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"")
        .append(kSoapEnvelopeNs)
        .append("\" xmlns:a=\"")
        .append(kAddressingNs)
        .append("\" xmlns:d=\"")
        .append(kDiscoveryNs)
        .append("\" xmlns:dn=\"")
        .append(kNetworkNs)
        .append("\"><s:Header><a:Action s:mustUnderstand=\"1\">")
        .append(kProbeAction)
        .append("</a:Action><a:MessageID>")
        .append(messageId)
        .append("</a:MessageID><a:ReplyTo><a:Address>"
                "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address></a:ReplyTo>"
                "<a:To s:mustUnderstand=\"1\">")
        .append(kProbeTo)
        .append("</a:To></s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types>"
                "</d:Probe></s:Body></s:Envelope>");
    return probe;
}

std::string PercentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            const int value = high < 0 || low < 0 ? -1 : high * 16 + low;
            if (value >= 0x20 && value != 0x7f) {
                decoded += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

bool XAddrIpv4(std::string_view url, uint32_t& address, uint16_t& port)
{
    address = 0;
    port = 0;
    uint16_t defaultPort = 0;
    if (StartsWithNoCase(url, "http://")) {
        url.remove_prefix(7);
        defaultPort = 80;
    } else if (StartsWithNoCase(url, "https://")) {
        url.remove_prefix(8);
        defaultPort = 443;
    } else {
        return false;
    }
    const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return false; // user information in a camera's address: not an address to send a password to
    const size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    uint16_t number = defaultPort;
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        unsigned value = 0;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || value == 0
            || value > 65535)
            return false;
        number = static_cast<uint16_t>(value);
    }
    const std::optional<uint32_t> parsed = ParseDottedQuad(host);
    if (!parsed)
        return false;
    address = *parsed;
    port = number;
    return true;
}

void ParseProbeMatches(const char* data, size_t size, ProbeMatches& out)
{
    out.status = ProbeMatchStatus::NotProbeMatches;
    out.relatesTo.clear();
    out.matches.clear();
    XmlDocument document;
    out.xmlStatus = XmlDocument::Parse(data, size, kProbeMatchLimit, document);
    if (out.xmlStatus != XmlStatus::Ok) {
        out.status = ProbeMatchStatus::XmlRefused;
        return;
    }
    const XmlNode root = document.Root();
    if (!IsElement(root, { kSoapEnvelopeNs, "Envelope" }))
        return;
    const XmlNode body = FirstChild(root, { kSoapEnvelopeNs, "Body" });
    const XmlNode matches = FirstChild(body, { kDiscoveryNs, "ProbeMatches" });
    if (matches == nullptr)
        return;
    const XmlNode header = FirstChild(root, { kSoapEnvelopeNs, "Header" });
    out.relatesTo = TextOf(FirstChild(header, { kAddressingNs, "RelatesTo" }));
    if (out.relatesTo.empty()) {
        out.status = ProbeMatchStatus::NoRelatesTo;
        return;
    }
    uint32_t instanceId = 0;
    std::string instanceText;
    if (AttributeOf(FirstChild(header, { kDiscoveryNs, "AppSequence" }), { nullptr, "InstanceId" }, instanceText)) {
        const auto parsed = std::from_chars(instanceText.data(), instanceText.data() + instanceText.size(), instanceId);
        if (parsed.ec != std::errc() || parsed.ptr != instanceText.data() + instanceText.size())
            instanceId = 0;
    }
    for (XmlNode match = FirstChild(matches, { kDiscoveryNs, "ProbeMatch" }); match != nullptr;
         match = NextSibling(match, { kDiscoveryNs, "ProbeMatch" })) {
        OnvifRecord record;
        ReadMatch(match, record);
        record.instanceId = instanceId;
        if (!record.endpoint.empty())
            out.matches.push_back(std::move(record));
    }
    out.status = ProbeMatchStatus::Ok;
}

ProbeMatchCollector::ProbeMatchCollector(std::vector<std::string> messageIds)
    : m_messageIds(std::move(messageIds))
{
}

MatchVerdict ProbeMatchCollector::Offer(const char* datagram, size_t length, uint32_t sender,
                                        const OnvifReplyCard& card)
{
    if (length > kProbeMatchLimit)
        return MatchVerdict::Skipped;
    ProbeMatches parsed;
    ParseProbeMatches(datagram, length, parsed);
    if (parsed.status == ProbeMatchStatus::NoRelatesTo)
        return MatchVerdict::NotOurs;
    if (parsed.status != ProbeMatchStatus::Ok)
        return MatchVerdict::Skipped;
    bool ours = false;
    for (const std::string& id : m_messageIds)
        ours = ours || id == parsed.relatesTo;
    if (!ours)
        return MatchVerdict::NotOurs;
    MatchVerdict verdict = MatchVerdict::Skipped;
    for (OnvifRecord& record : parsed.matches) {
        if (m_endpoints.count(record.endpoint) != 0) {
            if (verdict != MatchVerdict::Added)
                verdict = MatchVerdict::Duplicate;
            continue;
        }
        if (m_records.size() >= kMaxOnvifRecordsPerSearch) {
            m_truncated = true;
            return MatchVerdict::Full;
        }
        record.sender = sender;
        record.card = card;
        m_endpoints.insert(record.endpoint);
        m_records.push_back(std::move(record));
        verdict = MatchVerdict::Added;
    }
    return verdict;
}

std::vector<OnvifRecord> ProbeMatchCollector::Take()
{
    m_endpoints.clear();
    return std::move(m_records);
}

// One datagram at a time: the answers are few and each may be up to 64 KiB.
struct OnvifSearch::Buffer
{
    char payload[kProbeMatchLimit];
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
};

OnvifSearch::OnvifSearch() = default;
OnvifSearch::~OnvifSearch() = default;

OnvifSearchStatus OnvifSearch::Start(const OnvifSearchRequest& request)
{
    m_cards.clear();
    for (const OnvifSearchCard& card : request.cards) {
        if (card.interfaceIndex != 0)
            m_cards.push_back(card);
    }
    if (m_cards.empty())
        return m_status = OnvifSearchStatus::NoCard;

    m_fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!m_fd.valid()) {
        m_error = errno;
        return m_status = OnvifSearchStatus::NoSocket;
    }
    const int fd = m_fd.get();
    // The Probe never leaves the segment, is not heard by this PC's own listeners, and every
    // answer says on which card it came.
    const unsigned char ttl = 1, loop = 0;
    const int on = 1;
    int size = kReceiveBufferBytes;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        m_error = errno;
        m_fd.reset();
        return m_status = OnvifSearchStatus::NoSocket;
    }

    std::vector<std::string> ids;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        std::string id = ProbeMessageId();
        if (id.empty()) {
            m_fd.reset();
            return m_status = OnvifSearchStatus::NoSocket;
        }
        m_probes.push_back(BuildProbe(id));
        ids.push_back(std::move(id));
    }
    m_collector = std::make_unique<ProbeMatchCollector>(std::move(ids));
    m_buffer = std::make_unique<Buffer>();
    const SteadyClock::time_point start = SteadyClock::now();
    m_repeatAt = start + kRepeatDelay;
    m_deadline = start + request.window;
    SendProbes();
    return m_status = OnvifSearchStatus::Ran;
}

void OnvifSearch::SendProbes()
{
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons(kDiscoveryPort);
    inet_pton(AF_INET, kDiscoveryGroup, &group.sin_addr);
    for (size_t i = 0; i < m_cards.size(); ++i) {
        ip_mreqn out {};
        out.imr_ifindex = static_cast<int>(m_cards[i].interfaceIndex);
        out.imr_address.s_addr = m_cards[i].address;
        // A refused card or send counts as a lost datagram: the search listens all the same.
        if (setsockopt(m_fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0
            || ::sendto(m_fd.get(), m_probes[i].data(), m_probes[i].size(), MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&group), sizeof group)
                != static_cast<ssize_t>(m_probes[i].size()))
            ++m_sendFailures;
    }
}

ReceiveStep OnvifSearch::ReadWaiting()
{
    sockaddr_in source {};
    iovec part { m_buffer->payload, sizeof m_buffer->payload };
    msghdr header {};
    header.msg_name = &source;
    header.msg_namelen = sizeof source;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = m_buffer->control;
    header.msg_controllen = sizeof m_buffer->control;
    ssize_t length;
    do
        length = ::recvmsg(m_fd.get(), &header, MSG_TRUNC | MSG_DONTWAIT);
    while (length < 0 && errno == EINTR);
    if (length < 0)
        return ReceiveStep::Continue;

    OnvifReplyCard card;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info {};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            card.interfaceIndex = static_cast<uint32_t>(info.ipi_ifindex);
            card.address = info.ipi_spec_dst.s_addr;
        }
    }
    // Only the cards searched count: an answer on another card did not answer our Probe there.
    const OnvifSearchCard* searched = nullptr;
    for (const OnvifSearchCard& candidate : m_cards) {
        if (candidate.interfaceIndex == card.interfaceIndex)
            searched = &candidate;
    }
    if (searched == nullptr)
        return ReceiveStep::Continue;
    card.name = searched->name;
    if (searched->address != 0)
        card.address = searched->address;
    const MatchVerdict verdict
        = m_collector->Offer(m_buffer->payload, static_cast<size_t>(length), source.sin_addr.s_addr, card);
    if (verdict == MatchVerdict::Full) {
        m_full = true;
        return ReceiveStep::Stop;
    }
    return ReceiveStep::Continue;
}

bool OnvifSearch::Collect(SteadyClock::time_point until)
{
    if (m_status != OnvifSearchStatus::Ran || m_full)
        return true;
    for (;;) {
        const SteadyClock::time_point end = std::min(until, m_deadline);
        const SteadyClock::time_point stop = m_repeated ? end : std::min(end, m_repeatAt);
        ReceiveUntil(m_fd.get(), ReceiveWindow { stop, std::chrono::milliseconds(0) }, [&] { return ReadWaiting(); });
        if (m_full)
            return true;
        if (!m_repeated && SteadyClock::now() >= m_repeatAt) {
            m_repeated = true;
            SendProbes();
            continue;
        }
        if (SteadyClock::now() >= m_deadline)
            return true;
        if (SteadyClock::now() >= until)
            return false;
    }
}

OnvifSearchResult OnvifSearch::Finish()
{
    OnvifSearchResult result;
    result.status = m_status;
    result.error = m_error;
    result.sendFailures = m_sendFailures;
    if (m_collector) {
        result.truncated = m_collector->Truncated();
        result.records = m_collector->Take();
    }
    m_fd.reset();
    m_status = OnvifSearchStatus::NoSocket;
    return result;
}

OnvifSearchResult RunOnvifSearch(const OnvifSearchRequest& request)
{
    OnvifSearch search;
    if (search.Start(request) == OnvifSearchStatus::Ran)
        search.Collect(search.Deadline());
    return search.Finish();
}

} // namespace tessaly::onvif
