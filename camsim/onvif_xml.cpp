#include "camsim/onvif_xml.h"

#include "camsim/markup_escape.h"

#include <libxml/parser.h>

#include <cstring>

namespace tessaly::camsim::xml {

namespace {

bool NameIs(const xmlNode* node, const char* local)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE
        && std::strcmp(reinterpret_cast<const char*>(node->name), local) == 0;
}

bool NsIs(const xmlNode* node, const char* ns)
{
    if (ns == nullptr)
        return true;
    return node->ns != nullptr && node->ns->href != nullptr
        && std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0;
}

// libxml2 would print parse errors on stderr; camsim reports them itself.
void Quiet(void*, const char*, ...) { }

} // namespace

Document Read(const std::string& bytes, std::string& error)
{
    error.clear();
    if (bytes.size() > kMaxDocumentBytes) {
        error = "the document is larger than " + std::to_string(kMaxDocumentBytes) + " bytes";
        return nullptr;
    }
    xmlSetGenericErrorFunc(nullptr, Quiet);
    // No XML_PARSE_NOENT (entities stay unexpanded), no XML_PARSE_DTDLOAD, no XML_PARSE_HUGE (so
    // libxml2's own depth and size limits hold), and XML_PARSE_NONET: nothing is fetched.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    Document document(
        xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), "request.xml", "UTF-8", options));
    if (!document) {
        const xmlError* last = xmlCtxtGetLastError(context);
        error = last != nullptr && last->message != nullptr ? last->message : "not well-formed XML";
        while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
            error.pop_back();
    } else if (document->intSubset != nullptr || document->extSubset != nullptr) {
        error = "the document has a document type declaration";
        document.reset();
    } else if (xmlDocGetRootElement(document.get()) == nullptr) {
        error = "the document has no element";
        document.reset();
    }
    xmlFreeParserCtxt(context);
    return document;
}

xmlNode* Child(const xmlNode* parent, const char* ns, const char* local)
{
    if (parent == nullptr)
        return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (NameIs(child, local) && NsIs(child, ns))
            return child;
    }
    return nullptr;
}

xmlNode* ChildIn(const xmlNode* parent, const char* ns, const char* otherNs, const char* local)
{
    xmlNode* found = Child(parent, ns, local);
    return found != nullptr ? found : Child(parent, otherNs, local);
}

std::vector<xmlNode*> Children(const xmlNode* parent, const char* ns, const char* otherNs, const char* local)
{
    std::vector<xmlNode*> found;
    if (parent == nullptr)
        return found;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (NameIs(child, local) && (NsIs(child, ns) || NsIs(child, otherNs)))
            found.push_back(child);
    }
    return found;
}

xmlNode* FirstElement(const xmlNode* parent)
{
    if (parent == nullptr)
        return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return child;
    }
    return nullptr;
}

std::string Text(const xmlNode* node)
{
    if (node == nullptr)
        return {};
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool Is(const xmlNode* node, const char* ns, const char* local)
{
    return NameIs(node, local) && NsIs(node, ns);
}

std::string NamespaceOf(const xmlNode* node)
{
    if (node == nullptr || node->ns == nullptr || node->ns->href == nullptr)
        return {};
    return reinterpret_cast<const char*>(node->ns->href);
}

std::string ResolvePrefix(const xmlNode* node, const std::string& prefix)
{
    xmlNs* ns = xmlSearchNs(node->doc, const_cast<xmlNode*>(node),
                            prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
    return ns != nullptr && ns->href != nullptr ? reinterpret_cast<const char*>(ns->href) : "";
}

std::string Escape(const std::string& text)
{
    return EscapeMarkup(text);
}

} // namespace tessaly::camsim::xml
