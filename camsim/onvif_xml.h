// camsim's reading of the SOAP it receives: libxml2, namespace-aware, with no DTD, no entities and
// no network. camsim's own reader, apart from the tool's, so that a fault on one side cannot hide
// itself behind the same fault on the other.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaly::camsim::xml {

inline constexpr const char* kSoapEnvelope = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr const char* kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr const char* kNetworkWsdl = "http://www.onvif.org/ver10/network/wsdl";
inline constexpr const char* kDeviceWsdl = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* kMediaWsdl = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* kSchema = "http://www.onvif.org/ver10/schema";
inline constexpr const char* kError = "http://www.onvif.org/ver10/error";
inline constexpr const char* kSecurity
    = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kSecurityUtility
    = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// Bounds of what camsim reads: SOAP requests are small.
inline constexpr size_t kMaxDocumentBytes = 1 << 20;

struct DocumentFree
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// Parses `bytes` as one XML document. Returns null with the reason in `error` when it is not
// well-formed, larger than kMaxDocumentBytes, or has a document type declaration (SOAP allows
// none, and a DTD is where entities come from).
Document Read(const std::string& bytes, std::string& error);

// The first child element of `parent` with this namespace and local name, or null.
// A null `ns` matches any namespace.
xmlNode* Child(const xmlNode* parent, const char* ns, const char* local);
// Like Child, but the element may be in either namespace (a peer that confuses tds: and tt:).
xmlNode* ChildIn(const xmlNode* parent, const char* ns, const char* otherNs, const char* local);
// Every child element of `parent` with this local name, in any of the two namespaces.
std::vector<xmlNode*> Children(const xmlNode* parent, const char* ns, const char* otherNs, const char* local);
// The first child element of `parent`, or null.
xmlNode* FirstElement(const xmlNode* parent);
// The element's text content with surrounding white space removed; empty for null.
std::string Text(const xmlNode* node);
// Whether the element is in namespace `ns` with local name `local`.
bool Is(const xmlNode* node, const char* ns, const char* local);
// The namespace URI of an element, or empty.
std::string NamespaceOf(const xmlNode* node);
// The namespace URI that `prefix` stands for where `node` is (empty prefix: the default
// namespace); empty when the prefix is not declared.
std::string ResolvePrefix(const xmlNode* node, const std::string& prefix);

// `text` escaped for element content and attribute values.
std::string Escape(const std::string& text);

} // namespace tessaly::camsim::xml
