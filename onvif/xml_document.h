// A guarded XML reader over libxml2 for what cameras send: namespace-aware, with no DTD at all
// (so no entity of any kind beyond the five predefined ones, no external fetch), no network, a
// size limit given per call and a depth limit, and lookups by (namespace URI, local name) only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace tessaly::onvif {

// A WS-Discovery datagram holds one ProbeMatches message: the discovery datagram cap.
inline constexpr size_t kProbeMatchLimit = 64 * 1024;
// A device service answer. The largest this layer reads (GetNetworkInterfaces of a camera with a
// few cards and extensions) is a few KiB; 1 MiB leaves room for chatty firmware and no more.
inline constexpr size_t kSoapResponseLimit = 1024 * 1024;
// Element nesting. A SOAP answer of the device service nests about 10 deep; 64 is far above
// any real message and far below what could exhaust the stack of a recursive walk.
inline constexpr int kMaxElementDepth = 64;

using XmlNode = const _xmlNode*;

// An element's expanded name. Both parts are compared exactly; prefixes are never looked at.
struct XmlName
{
    const char* ns; // namespace URI; nullptr: the element has no namespace
    const char* local;
};

enum class XmlStatus {
    Ok,
    TooLarge, // the input exceeds the limit given: nothing was parsed
    HasDtd, // a document type declaration (internal or external subset): refused unread
    TooDeep, // elements nest deeper than kMaxElementDepth
    Malformed, // not well-formed XML, or namespace errors
    OutOfMemory,
};

class XmlDocument
{
public:
    XmlDocument() = default;
    ~XmlDocument();
    XmlDocument(XmlDocument&& other) noexcept;
    XmlDocument& operator=(XmlDocument&& other) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses `size` bytes at `data` (no NUL needed). Refuses input larger than `limit` without
    // reading it, any DTD (the parse stops at the declaration, before an entity is declared), any
    // entity reference other than the predefined five, nesting beyond kMaxElementDepth and every
    // well-formedness or namespace error. Never prints, never touches the network or files, never
    // throws. On any status but Ok the document is empty (Root() is null).
    static XmlStatus Parse(const char* data, size_t size, size_t limit, XmlDocument& out);

    // The root element, or null when nothing was parsed.
    XmlNode Root() const;

private:
    _xmlDoc* m_doc = nullptr;
};

// Whether `node` is an element with exactly this expanded name. False for null.
bool IsElement(XmlNode node, XmlName name);

// The first element child of `parent` with this expanded name; null when there is none or
// `parent` is null.
XmlNode FirstChild(XmlNode parent, XmlName name);
// The next element sibling after `node` with this expanded name; null at the end.
XmlNode NextSibling(XmlNode node, XmlName name);
// The first element child of any name (null when none): the SOAP Body's payload.
XmlNode FirstElementChild(XmlNode parent);

// The element's direct text and CDATA content joined, with leading and trailing XML white space
// (space, tab, CR, LF) removed. Empty for null or an element without text. Never fails except by
// std::bad_alloc.
std::string TextOf(XmlNode node);

// The namespace URI that `prefix` (empty: the default namespace) is bound to in `node`'s scope;
// null when unbound. The one place a prefix is read: to expand a QName given as element text
// (WS-Discovery Types, SOAP fault codes).
const char* NamespaceOfPrefix(XmlNode node, std::string_view prefix);

// The value of `node`'s attribute with this expanded name (ns null: an attribute without a
// namespace), or none.
bool AttributeOf(XmlNode node, XmlName name, std::string& value);

// A QName from element text, expanded in `node`'s scope.
struct ExpandedName
{
    std::string ns; // empty when the prefix is unbound or absent without a default namespace
    std::string local;
    bool bound = false; // the prefix (or default namespace) resolved
};
// Splits `qname` ("p:Local" or "Local") and expands it in `node`'s scope. A text that is not a
// QName (empty, two colons, an empty part) gives local = the whole text and bound = false.
ExpandedName ExpandQName(XmlNode node, std::string_view qname);

} // namespace tessaly::onvif
