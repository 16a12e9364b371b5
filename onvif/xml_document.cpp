#include "onvif/xml_document.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace tessaly::onvif {

namespace {

// Why the parse was stopped from a SAX hook; kept in the parser context's _private.
enum class StopReason { None, Dtd, Depth };

void InitialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void Stop(xmlParserCtxtPtr context, StopReason reason)
{
    *static_cast<StopReason*>(context->_private) = reason;
    xmlStopParser(context);
}

// A document type declaration is refused as soon as it starts, before any entity it would
// declare exists: that closes the external entity, external DTD and entity expansion attacks
// in one place. SOAP 1.2 forbids a DTD in a message anyway.
void RefuseInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    Stop(static_cast<xmlParserCtxtPtr>(context), StopReason::Dtd);
}

void RefuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    Stop(static_cast<xmlParserCtxtPtr>(context), StopReason::Dtd);
}

void StartElementWithinDepth(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                             const xmlChar** attributes)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    if (parser->nodeNr >= kMaxElementDepth) {
        Stop(parser, StopReason::Depth);
        return;
    }
    xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
}

// Library code never prints: every parser message is dropped, the status says what failed.
void DropMessage(void*, xmlErrorPtr) { }

bool SameText(const xmlChar* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    return std::strcmp(reinterpret_cast<const char*>(a), b) == 0;
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

XmlDocument::~XmlDocument()
{
    if (m_doc != nullptr)
        xmlFreeDoc(m_doc);
}

XmlDocument::XmlDocument(XmlDocument&& other) noexcept
    : m_doc(other.m_doc)
{
    other.m_doc = nullptr;
}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept
{
    if (this != &other) {
        if (m_doc != nullptr)
            xmlFreeDoc(m_doc);
        m_doc = other.m_doc;
        other.m_doc = nullptr;
    }
    return *this;
}

XmlStatus XmlDocument::Parse(const char* data, size_t size, size_t limit, XmlDocument& out)
{
    out = XmlDocument();
    if (size > limit || size > static_cast<size_t>(INT_MAX))
        return XmlStatus::TooLarge;
    if (size == 0)
        return XmlStatus::Malformed; // libxml2 makes no context for empty input
    InitialiseLibraryOnce();
    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(data, static_cast<int>(size));
    if (context == nullptr)
        return XmlStatus::OutOfMemory;
    StopReason stop = StopReason::None;
    context->_private = &stop;
    // No NOENT (no substitution), no DTDLOAD or DTDATTR (nothing fetched or defaulted), no HUGE
    // (libxml2 keeps its own text and name caps), NONET (no fetch even if something asked).
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    context->sax->internalSubset = RefuseInternalSubset;
    context->sax->externalSubset = RefuseInternalSubset;
    context->sax->entityDecl = RefuseEntityDeclaration;
    context->sax->startElementNs = StartElementWithinDepth;
    context->sax->serror = DropMessage;
    context->sax->warning = nullptr;
    context->sax->error = nullptr;
    context->sax->fatalError = nullptr;

    xmlParseDocument(context);
    XmlStatus status = XmlStatus::Ok;
    if (stop == StopReason::Dtd)
        status = XmlStatus::HasDtd;
    else if (stop == StopReason::Depth)
        status = XmlStatus::TooDeep;
    else if (context->errNo == XML_ERR_NO_MEMORY)
        status = XmlStatus::OutOfMemory;
    else if (!context->wellFormed || !context->nsWellFormed || context->myDoc == nullptr)
        status = XmlStatus::Malformed;
    else if (context->myDoc->intSubset != nullptr || context->myDoc->extSubset != nullptr)
        status = XmlStatus::HasDtd;
    else if (xmlDocGetRootElement(context->myDoc) == nullptr)
        status = XmlStatus::Malformed;

    if (status == XmlStatus::Ok) {
        out.m_doc = context->myDoc;
        context->myDoc = nullptr;
    } else if (context->myDoc != nullptr) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    context->_private = nullptr;
    xmlFreeParserCtxt(context);
    return status;
}

XmlNode XmlDocument::Root() const
{
    return m_doc == nullptr ? nullptr : xmlDocGetRootElement(m_doc);
}

bool IsElement(XmlNode node, XmlName name)
{
    if (node == nullptr || node->type != XML_ELEMENT_NODE || !SameText(node->name, name.local))
        return false;
    const xmlChar* ns = node->ns == nullptr ? nullptr : node->ns->href;
    return SameText(ns, name.ns);
}

XmlNode FirstChild(XmlNode parent, XmlName name)
{
    if (parent == nullptr)
        return nullptr;
    for (XmlNode child = parent->children; child != nullptr; child = child->next) {
        if (IsElement(child, name))
            return child;
    }
    return nullptr;
}

XmlNode NextSibling(XmlNode node, XmlName name)
{
    if (node == nullptr)
        return nullptr;
    for (XmlNode next = node->next; next != nullptr; next = next->next) {
        if (IsElement(next, name))
            return next;
    }
    return nullptr;
}

XmlNode FirstElementChild(XmlNode parent)
{
    if (parent == nullptr)
        return nullptr;
    for (XmlNode child = parent->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return child;
    }
    return nullptr;
}

std::string TextOf(XmlNode node)
{
    std::string text;
    if (node == nullptr)
        return text;
    for (XmlNode child = node->children; child != nullptr; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content != nullptr)
            text.append(reinterpret_cast<const char*>(child->content));
    }
    size_t begin = 0, end = text.size();
    while (begin < end && IsXmlSpace(text[begin]))
        ++begin;
    while (end > begin && IsXmlSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

const char* NamespaceOfPrefix(XmlNode node, std::string_view prefix)
{
    // In-scope declarations, nearest first; libxml2's own search wants a document pointer and a
    // NUL-terminated prefix, and may allocate the xml: namespace on the document.
    for (XmlNode scope = node; scope != nullptr && scope->type == XML_ELEMENT_NODE; scope = scope->parent) {
        for (xmlNsPtr ns = scope->nsDef; ns != nullptr; ns = ns->next) {
            const char* declared = ns->prefix == nullptr ? "" : reinterpret_cast<const char*>(ns->prefix);
            if (prefix == declared)
                return ns->href == nullptr || ns->href[0] == '\0' ? nullptr : reinterpret_cast<const char*>(ns->href);
        }
    }
    return nullptr;
}

bool AttributeOf(XmlNode node, XmlName name, std::string& value)
{
    value.clear();
    if (node == nullptr || node->type != XML_ELEMENT_NODE)
        return false;
    for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        const xmlChar* ns = attribute->ns == nullptr ? nullptr : attribute->ns->href;
        if (!SameText(attribute->name, name.local) || !SameText(ns, name.ns))
            continue;
        for (XmlNode part = attribute->children; part != nullptr; part = part->next) {
            if (part->content != nullptr)
                value.append(reinterpret_cast<const char*>(part->content));
        }
        return true;
    }
    return false;
}

ExpandedName ExpandQName(XmlNode node, std::string_view qname)
{
    ExpandedName name;
    const size_t colon = qname.find(':');
    if (qname.empty()
        || (colon != std::string_view::npos
            && (colon == 0 || colon + 1 == qname.size() || qname.find(':', colon + 1) != qname.npos))) {
        name.local = std::string(qname);
        return name;
    }
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    name.local = std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
    if (const char* ns = NamespaceOfPrefix(node, prefix)) {
        name.ns = ns;
        name.bound = true;
    }
    return name;
}

} // namespace tessaly::onvif
