// The Probe and the ProbeMatch parser: real answers, hostile XML, and the collector's RelatesTo,
// duplicate and cap rules.
#include "onvif/soap.h"
#include "onvif/ws_discovery.h"
#include "onvif/xml_document.h"
#include "onvif_samples.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace tessaly::onvif {
namespace {

using namespace test;

using tessaly::test::Ip;

// The Probe is parsed back and looked up by namespace and local name instead of being compared as
// text, so BuildProbe may change its prefixes or spacing without breaking this test.
TEST(Probe, IsAProbeForNetworkVideoTransmittersInItsOwnNamespaces)
{
    const std::string probe = BuildProbe(kProbeId);
    XmlDocument document;
    ASSERT_EQ(XmlDocument::Parse(probe.data(), probe.size(), kProbeMatchLimit, document), XmlStatus::Ok);
    const XmlNode header = FirstChild(document.Root(), { kSoapEnvelopeNs, "Header" });
    EXPECT_EQ(TextOf(FirstChild(header, { kAddressingNs, "MessageID" })), kProbeId);
    EXPECT_EQ(TextOf(FirstChild(header, { kAddressingNs, "To" })), "urn:schemas-xmlsoap-org:ws:2005:04:discovery");
    EXPECT_EQ(TextOf(FirstChild(header, { kAddressingNs, "Action" })),
              "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
    const XmlNode types
        = FirstChild(FirstChild(FirstChild(document.Root(), { kSoapEnvelopeNs, "Body" }), { kDiscoveryNs, "Probe" }),
                     { kDiscoveryNs, "Types" });
    // The type is a prefixed name inside element text, which the XML parser does not resolve. It
    // is expanded with the declarations in scope at the Types element.
    const ExpandedName type = ExpandQName(types, TextOf(types));
    EXPECT_EQ(type.ns, kNetworkNs);
    EXPECT_EQ(type.local, "NetworkVideoTransmitter");
}

TEST(Probe, MessageIdsAreRandomUuidUrns)
{
    const std::string a = RandomUrnUuid(), b = RandomUrnUuid();
    EXPECT_NE(a, b);
    // 9 characters of "urn:uuid:" and 36 of the UUID. The check also has to hold before a[23] is
    // read below: the version digit is at index 14 of the UUID, after 8 digits, a dash, 4 digits
    // and a dash, and 9 + 14 = 23.
    ASSERT_EQ(a.size(), 45u);
    EXPECT_EQ(a.rfind("urn:uuid:", 0), 0u);
    EXPECT_EQ(a[23], '4'); // version 4
}

// Elements nested `depth` deep, at 7 bytes a level: Nested(2) is "<x><x></x></x>".
std::string Nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return open + close;
}

struct MatchCase
{
    const char* label;
    std::string datagram;
    ProbeMatchStatus status;
    // Kept apart from status because a datagram can be well-formed XML and still be no answer: the
    // SOAP 1.1 row expects NotProbeMatches together with XmlStatus::Ok.
    XmlStatus xmlStatus;
    size_t matches;
};

TEST(ProbeMatchParse, TableOfDatagrams)
{
    const std::string one = ProbeMatchEntry(kCameraUuid);
    // The entity points at a local file, yet the expected status is HasDtd: the declaration alone
    // is enough for a refusal, as the external DTD row shows with no entity at all.
    const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
    // Each level repeats the one before ten times: a is 10 characters, b 100, c 1,000 and d
    // 10,000, so the four references in the body would grow to 40,000.
    const std::string laughs
        = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><l>&d;&d;&d;&d;</l>";
    std::string big = ProbeMatchesDatagram(kProbeId, one);
    // Spaces between elements leave the XML well formed, so size is the only ground for refusing
    // this datagram. The insert relies on the sample spelling the tag exactly so: a failed find
    // would make it throw.
    big.insert(big.find("<d:ProbeMatches>"), std::string(70 * 1024, ' '));
    const std::string soap11 = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                               "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Body><d:ProbeMatches/>"
                               "</e:Body></e:Envelope>";
    std::string wsdd2009 = ProbeMatchesDatagram(kProbeId, one);
    // Both strings are 21 characters long; the two spaces fall after the closing quote, where XML
    // allows them. Searching with the quote included finds the complete namespace value and not a
    // longer URI that merely begins the same way.
    wsdd2009.replace(wsdd2009.find("ws/2005/04/discovery\""), 21, "ws-dd/ns/discovery\"  ");
    // The same kind of answer with SOAP as the default namespace, prefixes of its own for the
    // rest, and a default namespace declared again on EndpointReference. A parser that matched on
    // prefixes would miss it.
    std::string otherPrefixes = "<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Header>"
                                "<w:RelatesTo xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
        + std::string(kProbeId)
        + "</w:RelatesTo></Header><Body><q:ProbeMatches xmlns:q=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
          "<q:ProbeMatch><EndpointReference xmlns=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><Address>"
        + kCameraUuid
        + "</Address></EndpointReference><q:XAddrs>http://10.10.0.5:8080/onvif</q:XAddrs>"
          "</q:ProbeMatch></q:ProbeMatches></Body></Envelope>";
    // The right local names in a namespace bound to the wrong URI under the usual prefix.
    std::string wrongUri = ProbeMatchesDatagram(kProbeId, one);
    // Only the month in the URI changes and the prefix stays, so RelatesTo lands in a foreign
    // namespace. The row therefore expects NoRelatesTo, just as if the header were absent.
    wrongUri.replace(wrongUri.find("ws/2004/08/addressing"), 21, "ws/2004/09/addressing");

    // The two rows around kMaxElementDepth pin the limit as inclusive: exactly that depth parses
    // and is merely no answer, while one level more is TooDeep. In the row without RelatesTo the
    // match is well formed, yet none is reported.
    const MatchCase cases[] = {
        { "one camera", ProbeMatchesDatagram(kProbeId, one), ProbeMatchStatus::Ok, XmlStatus::Ok, 1 },
        { "two matches in one datagram",
          ProbeMatchesDatagram(kProbeId, one + ProbeMatchEntry("urn:uuid:c0ffee00-0000-4000-8000-000000000002")),
          ProbeMatchStatus::Ok, XmlStatus::Ok, 2 },
        { "no RelatesTo", ProbeMatchesDatagram("", one), ProbeMatchStatus::NoRelatesTo, XmlStatus::Ok, 0 },
        { "a match without an endpoint is left out", ProbeMatchesDatagram(kProbeId, ProbeMatchEntry("") + one),
          ProbeMatchStatus::Ok, XmlStatus::Ok, 1 },
        { "missing XAddrs", ProbeMatchesDatagram(kProbeId, ProbeMatchEntry(kCameraUuid, "")), ProbeMatchStatus::Ok,
          XmlStatus::Ok, 1 },
        { "external entity", doctype + "<e>&x;</e>", ProbeMatchStatus::XmlRefused, XmlStatus::HasDtd, 0 },
        { "external DTD", "<?xml version=\"1.0\"?><!DOCTYPE e SYSTEM \"http://192.0.2.1/x.dtd\"><e/>",
          ProbeMatchStatus::XmlRefused, XmlStatus::HasDtd, 0 },
        { "billion laughs", laughs, ProbeMatchStatus::XmlRefused, XmlStatus::HasDtd, 0 },
        { "undeclared entity", "<e>&xxe;</e>", ProbeMatchStatus::XmlRefused, XmlStatus::Malformed, 0 },
        { "70 KiB datagram", big, ProbeMatchStatus::XmlRefused, XmlStatus::TooLarge, 0 },
        { "depth bomb", Nested(kMaxElementDepth + 1), ProbeMatchStatus::XmlRefused, XmlStatus::TooDeep, 0 },
        { "deep but allowed", Nested(kMaxElementDepth), ProbeMatchStatus::NotProbeMatches, XmlStatus::Ok, 0 },
        { "depth bomb of the whole datagram", Nested(6000), ProbeMatchStatus::XmlRefused, XmlStatus::TooDeep, 0 },
        { "not XML", "HTTP/1.1 200 OK\r\n\r\n", ProbeMatchStatus::XmlRefused, XmlStatus::Malformed, 0 },
        { "unbound prefix", "<a:b/>", ProbeMatchStatus::XmlRefused, XmlStatus::Malformed, 0 },
        { "truncated", ProbeMatchesDatagram(kProbeId, one).substr(0, 300), ProbeMatchStatus::XmlRefused,
          XmlStatus::Malformed, 0 },
        { "SOAP 1.1 envelope", soap11, ProbeMatchStatus::NotProbeMatches, XmlStatus::Ok, 0 },
        { "WS-Discovery 2009 namespace", wsdd2009, ProbeMatchStatus::NotProbeMatches, XmlStatus::Ok, 0 },
        { "usual prefix, wrong addressing URI", wrongUri, ProbeMatchStatus::NoRelatesTo, XmlStatus::Ok, 0 },
        { "default namespaces and other prefixes", otherPrefixes, ProbeMatchStatus::Ok, XmlStatus::Ok, 1 },
        { "a Probe is not an answer", BuildProbe(kProbeId), ProbeMatchStatus::NotProbeMatches, XmlStatus::Ok, 0 },
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProbeMatches out;
        // Left over on purpose, so that ParseProbeMatches has to reset what it is given: a row
        // that expects 0 matches would otherwise see these 3.
        out.relatesTo = "stale";
        out.matches.resize(3);
        ParseProbeMatches(c.datagram.data(), c.datagram.size(), out);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.xmlStatus, c.xmlStatus);
        EXPECT_EQ(out.matches.size(), c.matches);
        // XmlRefused and NotProbeMatches must leave relatesTo empty, so the text set above cannot
        // survive. NoRelatesTo rows are exempt from this check.
        if (c.status != ProbeMatchStatus::Ok) {
            EXPECT_TRUE(out.status == ProbeMatchStatus::NoRelatesTo || out.relatesTo.empty());
        }
    }
}

TEST(ProbeMatchParse, RecordHoldsWhatTheCameraSaid)
{
    // The first XAddr names a host instead of an address, and two spaces separate it from the
    // second. Of the four scopes, two are names with the category in different case, one ends in a
    // cut-off escape and one holds encoded control characters.
    const std::string datagram = ProbeMatchesDatagram(
        kProbeId,
        ProbeMatchEntry(kCameraUuid, "http://camera.local/onvif  http://192.168.1.20:8080/onvif/device_service",
                        "onvif://www.onvif.org/Name/Lab%20Cam%20%E5%8C%97 onvif://www.onvif.org/hardware/TS%2"
                        " onvif://www.onvif.org/location/a%00b%0Ac onvif://www.onvif.org/name/second"));
    ProbeMatches out;
    ParseProbeMatches(datagram.data(), datagram.size(), out);
    ASSERT_EQ(out.status, ProbeMatchStatus::Ok);
    ASSERT_EQ(out.matches.size(), 1u);
    const OnvifRecord& record = out.matches[0];
    EXPECT_EQ(out.relatesTo, kProbeId);
    EXPECT_EQ(record.endpoint, kCameraUuid);
    EXPECT_EQ(record.xaddrs.size(), 2u);
    EXPECT_EQ(record.address, Ip("192.168.1.20")); // the first XAddr that names an IPv4 host
    // Taken from the same XAddr as the address, not from the first in the list.
    EXPECT_EQ(record.port, 8080);
    ASSERT_EQ(record.types.size(), 2u);
    EXPECT_EQ(record.types[0].ns, kNetworkNs);
    EXPECT_EQ(record.types[0].local, "NetworkVideoTransmitter");
    EXPECT_EQ(record.types[1].ns, kDeviceNs);
    EXPECT_EQ(record.name, "Lab Cam \xE5\x8C\x97"); // the first name scope, category in any case
    EXPECT_EQ(record.hardware, "TS%2"); // a broken escape stays as written
    EXPECT_EQ(record.location, "a%00b%0Ac"); // control characters are never decoded
    EXPECT_EQ(record.metadataVersion, 7u);
    EXPECT_EQ(record.scopes.size(), 4u);
}

TEST(ProbeMatchParse, TypesExpandInTheirOwnScope)
{
    // Namespaces declared on the Types element itself, under a prefix of the camera's choosing,
    // and one prefix left unbound.
    std::string entry = ProbeMatchEntry(kCameraUuid);
    // 56 is the length of the whole element being replaced: 9 for the opening tag, 26 and 10 for
    // the two names, 1 for the space between them and 10 for the closing tag.
    entry.replace(entry.find("<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"), 56,
                  "<d:Types xmlns:dp0=\"http://www.onvif.org/ver10/network/wsdl\">dp0:NetworkVideoTransmitter "
                  "zz:Other</d:Types>");
    const std::string datagram = ProbeMatchesDatagram(kProbeId, entry);
    ProbeMatches out;
    ParseProbeMatches(datagram.data(), datagram.size(), out);
    ASSERT_EQ(out.status, ProbeMatchStatus::Ok);
    ASSERT_EQ(out.matches.size(), 1u);
    const std::vector<QualifiedType>& types = out.matches[0].types;
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].ns, kNetworkNs);
    EXPECT_EQ(types[0].local, "NetworkVideoTransmitter");
    // An unbound prefix inside text does not make the XML malformed, unlike the element <a:b/> in
    // the table above. The type is kept with an empty namespace, so it cannot pass for a known
    // one.
    EXPECT_EQ(types[1].ns, "");
    EXPECT_EQ(types[1].local, "Other");
}

// Without a port the scheme decides, 80 for http and 443 for https, and the scheme may be in any
// case. User information, IPv6 hosts, an octet with a leading zero, port 0 and ports above 65535
// are turned down, and so is ftp.
TEST(ProbeMatchParse, XAddrHosts)
{
    struct Row
    {
        const char* url;
        const char* address; // null: none
        uint16_t port;
    } rows[] = {
        { "http://10.0.0.1/onvif/device_service", "10.0.0.1", 80 },
        { "HTTPS://10.0.0.1:8443/x", "10.0.0.1", 8443 },
        { "https://10.0.0.1", "10.0.0.1", 443 },
        { "http://user:pw@10.0.0.1/", nullptr, 0 },
        { "http://[fe80::1]/onvif", nullptr, 0 },
        { "http://010.0.0.1/", nullptr, 0 },
        { "http://10.0.0.1:0/", nullptr, 0 },
        { "http://10.0.0.1:70000/", nullptr, 0 },
        { "ftp://10.0.0.1/", nullptr, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // Both start at 1 so that a refused URL proves the function writes 0 to them and does not
        // just leave them alone.
        uint32_t address = 1;
        uint16_t port = 1;
        EXPECT_EQ(XAddrIpv4(row.url, address, port), row.address != nullptr);
        EXPECT_EQ(address, row.address ? Ip(row.address) : 0u);
        EXPECT_EQ(port, row.port);
    }
}

TEST(ProbeMatchCollect, KeepsOurAnswersOncePerEndpoint)
{
    // The collector takes several MessageIDs, as a search over two cards sends two Probes; an
    // answer to either of them is ours.
    ProbeMatchCollector collector({ kProbeId, "urn:uuid:other-card" });
    const OnvifReplyCard card { 3, Ip("192.168.1.1"), "eth0" };
    const std::string first = ProbeMatchesDatagram(kProbeId, ProbeMatchEntry(kCameraUuid));
    // Another MessageID, and below another sender too, but the same endpoint: the Duplicate
    // verdict shows that the endpoint alone identifies a camera.
    const std::string again = ProbeMatchesDatagram("urn:uuid:other-card", ProbeMatchEntry(kCameraUuid));
    const std::string stranger = ProbeMatchesDatagram("urn:uuid:someone-else", ProbeMatchEntry("urn:uuid:x"));
    const std::string orphan = ProbeMatchesDatagram("", ProbeMatchEntry("urn:uuid:y"));
    // One byte over the limit. The verdict is Skipped, which is kept distinct from NotOurs for a
    // readable answer to somebody else.
    const std::string oversized(kProbeMatchLimit + 1, ' ');
    EXPECT_EQ(collector.Offer(first.data(), first.size(), Ip("192.168.1.20"), card), MatchVerdict::Added);
    EXPECT_EQ(collector.Offer(again.data(), again.size(), Ip("192.168.1.21"), card), MatchVerdict::Duplicate);
    EXPECT_EQ(collector.Offer(stranger.data(), stranger.size(), Ip("192.168.1.22"), card), MatchVerdict::NotOurs);
    EXPECT_EQ(collector.Offer(orphan.data(), orphan.size(), Ip("192.168.1.22"), card), MatchVerdict::NotOurs);
    EXPECT_EQ(collector.Offer(oversized.data(), oversized.size(), Ip("192.168.1.22"), card), MatchVerdict::Skipped);
    const std::vector<OnvifRecord> records = collector.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sender, Ip("192.168.1.20")); // the first answer is the one kept
    EXPECT_EQ(records[0].card.interfaceIndex, 3u);
    EXPECT_EQ(records[0].card.name, "eth0");
    EXPECT_FALSE(collector.Truncated());
}

TEST(ProbeMatchCollect, StopsAtTheRecordCap)
{
    ProbeMatchCollector collector({ kProbeId });
    // Bare entries keep this many within one datagram: with a four-digit number an entry is 108
    // characters, so 400 of them make 43,200 before the envelope.
    constexpr size_t kPerDatagram = 400;
    size_t next = 0, added = 0;
    MatchVerdict last = MatchVerdict::Added;
    // The second condition ends the loop if Full never comes. `next` runs on across datagrams, so
    // no endpoint repeats and none is dropped as a duplicate.
    while (last != MatchVerdict::Full && next < kMaxOnvifRecordsPerSearch + 2 * kPerDatagram) {
        std::string entries;
        for (size_t i = 0; i < kPerDatagram; ++i, ++next)
            entries += "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:" + std::to_string(next)
                + "</a:Address></a:EndpointReference></d:ProbeMatch>";
        const std::string datagram = ProbeMatchesDatagram(kProbeId, entries);
        ASSERT_LE(datagram.size(), kProbeMatchLimit);
        last = collector.Offer(datagram.data(), datagram.size(), 0, {});
        // Only datagrams taken whole are counted. With a cap of 1,000, say, two would count 800
        // and the third would fill the last 200 and return Full, leaving `added` below the cap
        // while Take() returns exactly 1,000.
        added += last == MatchVerdict::Added ? kPerDatagram : 0;
    }
    EXPECT_EQ(last, MatchVerdict::Full);
    EXPECT_LT(added, kMaxOnvifRecordsPerSearch) << "the datagram that met the cap was taken only in part";
    EXPECT_TRUE(collector.Truncated());
    EXPECT_EQ(collector.Take().size(), kMaxOnvifRecordsPerSearch);
}

// Hex digits count in either case. An escape that is incomplete, not hex or a control character
// such as %7F stays as written, and %25 becomes a plain percent sign.
TEST(ProbeMatchParse, PercentDecodeRows)
{
    const std::pair<const char*, const char*> rows[] = {
        { "Lab%20Cam", "Lab Cam" },
        { "%e5%8C%97", "\xE5\x8C\x97" },
        { "100%", "100%" },
        { "%2", "%2" },
        { "%zz", "%zz" },
        { "a%7Fb", "a%7Fb" },
        { "%25", "%" },
    };
    for (const auto& [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_EQ(PercentDecode(in), out);
    }
}

} // namespace
} // namespace tessaly::onvif
