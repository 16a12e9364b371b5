// SOAP 1.2 for the ONVIF layer: the namespaces, the envelope around a request (with or without
// the WS-Security UsernameToken), the envelope check of an answer and the SOAP fault.
#pragma once

#include "onvif/xml_document.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tessaly::onvif {

inline constexpr const char* kSoapEnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kAddressingNs = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr const char* kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* kSchemaNs = "http://www.onvif.org/ver10/schema";
inline constexpr const char* kNetworkNs = "http://www.onvif.org/ver10/network/wsdl";
inline constexpr const char* kErrorNs = "http://www.onvif.org/ver10/error";
inline constexpr const char* kSecurityNs
    = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kUtilityNs
    = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// 16 bytes from OpenSSL's RAND_bytes. False when the generator failed (the bytes are then zero).
bool RandomBytes(unsigned char (&bytes)[16]);

// A random (version 4) "urn:uuid:…" in lower-case hex, or empty when the generator failed.
std::string RandomUrnUuid();

// Base64 of `size` bytes, without line breaks. Empty only for empty input or lack of memory.
std::string Base64(const unsigned char* data, size_t size);

// The UsernameToken's PasswordDigest: Base64(SHA-1(nonce bytes + created + password)). Every
// buffer that held the password is wiped before the return. Empty when OpenSSL failed.
std::string PasswordDigest(const unsigned char* nonce, size_t nonceSize, std::string_view created,
                           std::string_view password);

// `utcSeconds` as an xs:dateTime in UTC ("2010-09-16T07:50:45Z"). Empty when out of range.
std::string UtcTimestamp(std::time_t utcSeconds);

// `text` with & < > " escaped, so that it stays text inside an element or attribute. Never fails
// except by std::bad_alloc.
std::string XmlEscape(std::string_view text);

// Credentials for one request: the UsernameToken goes into the SOAP header when `user` is set.
struct SoapCredentials
{
    std::string_view user; // empty: no header at all
    std::string_view password;
    int64_t clockOffsetSeconds = 0; // the camera's clock less the PC's, added to Created
};

// The SOAP 1.2 envelope around `bodyXml` (one element, already serialised, that declares the
// namespaces it uses). With a user, the header carries a UsernameToken with a fresh 16-byte nonce
// and Created = the PC's UTC clock + the offset. Returns false (and an empty envelope) when the
// nonce could not be drawn or the digest failed; nothing then goes out.
bool BuildSoapEnvelope(std::string_view bodyXml, const SoapCredentials& credentials, std::string& envelope);

// A SOAP 1.2 fault. Code and subcode keep the camera's namespace, and a display form with the
// usual prefix for the two namespaces a fault uses ("env:Sender", "ter:NotAuthorized"), or the
// camera's own text for any other.
struct SoapFault
{
    std::string code; // display form of Code/Value
    std::string subcode; // display form of the innermost Subcode/Value; empty when none
    std::string subcodeNs; // its namespace URI (kErrorNs for the device service's faults)
    std::string subcodeLocal; // its local name ("NotAuthorized")
    std::string reason; // the first Reason/Text (the English one when the camera gives several)
};

enum class SoapStatus {
    Ok, // *payload is the Body's first element
    Fault, // the Body holds a Fault; *fault is filled
    NotSoap, // the XML parsed, but it is not a SOAP 1.2 envelope with a Body and one element in it
    XmlRefused, // the XML parser refused the text (see xmlStatus)
};

struct SoapMessage
{
    SoapStatus status = SoapStatus::NotSoap;
    XmlStatus xmlStatus = XmlStatus::Ok;
    XmlDocument document; // owns what payload points at
    XmlNode payload = nullptr;
    SoapFault fault;
};

// Parses an answer of at most kSoapResponseLimit bytes into `message` (reset at entry). Never
// throws except std::bad_alloc.
void ReadSoapMessage(const char* data, size_t size, SoapMessage& message);

} // namespace tessaly::onvif
