// Answers as ONVIF cameras send them, for the parser tests.
#pragma once

#include <string>

namespace tessaly::onvif::test {

// A SOAP 1.2 envelope with the usual prefixes around `body`.
inline std::string Envelope(const std::string& body, const std::string& header = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\""
           " xmlns:ter=\"http://www.onvif.org/ver10/error\">"
        + (header.empty() ? std::string() : "<env:Header>" + header + "</env:Header>") + "<env:Body>" + body
        + "</env:Body></env:Envelope>";
}

inline std::string NotAuthorizedFault()
{
    return Envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
                    "<env:Value>ter:NotAuthorized</env:Value></env:Subcode></env:Code><env:Reason>"
                    "<env:Text xml:lang=\"de\">Nicht berechtigt</env:Text>"
                    "<env:Text xml:lang=\"en\">Sender not Authorized</env:Text></env:Reason></env:Fault>");
}

// One ProbeMatch entry for endpoint `uuid` with the usual prefixes d:, a:, dn:, tds:.
inline std::string ProbeMatchEntry(const std::string& uuid,
                                   const std::string& xaddrs = "http://192.168.1.20/onvif/device_service",
                                   const std::string& scopes = "onvif://www.onvif.org/name/Lab%20Cam%20One "
                                                               "onvif://www.onvif.org/hardware/TS-100 "
                                                               "onvif://www.onvif.org/location/Hall%2FEast")
{
    std::string entry = "<d:ProbeMatch><a:EndpointReference><a:Address>" + uuid
        + "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"
          "<d:Scopes>"
        + scopes + "</d:Scopes>";
    if (!xaddrs.empty())
        entry += "<d:XAddrs>" + xaddrs + "</d:XAddrs>";
    return entry + "<d:MetadataVersion>7</d:MetadataVersion></d:ProbeMatch>";
}

// A ProbeMatches datagram answering `relatesTo` (no RelatesTo at all when empty).
inline std::string ProbeMatchesDatagram(const std::string& relatesTo, const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
           " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
           " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<SOAP-ENV:Header><a:MessageID>urn:uuid:0a6dc791-2be6-4991-9af1-454778a1917a</a:MessageID>"
        + (relatesTo.empty() ? std::string() : "<a:RelatesTo>" + relatesTo + "</a:RelatesTo>")
        + "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action></SOAP-ENV:Header>"
          "<SOAP-ENV:Body><d:ProbeMatches>"
        + entries + "</d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

inline const char* kProbeId = "urn:uuid:5f0c2a9e-1111-4222-8333-944455556666";
inline const char* kCameraUuid = "urn:uuid:c0ffee00-0000-4000-8000-000000000001";

} // namespace tessaly::onvif::test
