#include "onvif/soap.h"

#include "base/process_guard.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tessaly::onvif {

namespace {

// The display form of an expanded QName: the usual prefix for SOAP's and ONVIF's error
// namespaces, the camera's own text otherwise.
std::string DisplayName(const ExpandedName& name, std::string_view raw)
{
    if (name.bound && name.ns == kSoapEnvelopeNs)
        return "env:" + name.local;
    if (name.bound && name.ns == kErrorNs)
        return "ter:" + name.local;
    return std::string(raw);
}

void ReadFault(XmlNode faultNode, SoapFault& fault)
{
    const XmlNode code = FirstChild(faultNode, { kSoapEnvelopeNs, "Code" });
    const XmlNode codeValue = FirstChild(code, { kSoapEnvelopeNs, "Value" });
    const std::string codeText = TextOf(codeValue);
    fault.code = DisplayName(ExpandQName(codeValue, codeText), codeText);
    // Subcodes nest; the innermost is the most specific. Depth is bounded by the parser.
    for (XmlNode sub = FirstChild(code, { kSoapEnvelopeNs, "Subcode" }); sub != nullptr;
         sub = FirstChild(sub, { kSoapEnvelopeNs, "Subcode" })) {
        const XmlNode value = FirstChild(sub, { kSoapEnvelopeNs, "Value" });
        const std::string text = TextOf(value);
        const ExpandedName name = ExpandQName(value, text);
        fault.subcode = DisplayName(name, text);
        fault.subcodeNs = name.ns;
        fault.subcodeLocal = name.local;
    }
    const XmlNode reason = FirstChild(faultNode, { kSoapEnvelopeNs, "Reason" });
    bool english = false;
    for (XmlNode text = FirstChild(reason, { kSoapEnvelopeNs, "Text" }); text != nullptr && !english;
         text = NextSibling(text, { kSoapEnvelopeNs, "Text" })) {
        std::string lang;
        AttributeOf(text, { "http://www.w3.org/XML/1998/namespace", "lang" }, lang);
        english = lang.rfind("en", 0) == 0;
        if (english || fault.reason.empty())
            fault.reason = TextOf(text);
    }
}

} // namespace

std::string XmlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool RandomBytes(unsigned char (&bytes)[16])
{
    if (RAND_bytes(bytes, sizeof bytes) == 1)
        return true;
    std::memset(bytes, 0, sizeof bytes);
    return false;
}

std::string RandomUrnUuid()
{
    unsigned char bytes[16];
    if (!RandomBytes(bytes))
        return {};
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    char text[64];
    std::snprintf(text, sizeof text, "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string Base64(const unsigned char* data, size_t size)
{
    if (size == 0 || size > (1u << 30))
        return {};
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    if (written <= 0)
        return {};
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string PasswordDigest(const unsigned char* nonce, size_t nonceSize, std::string_view created,
                           std::string_view password)
{
    std::vector<unsigned char> input;
    input.reserve(nonceSize + created.size() + password.size());
    input.insert(input.end(), nonce, nonce + nonceSize);
    input.insert(input.end(), created.begin(), created.end());
    input.insert(input.end(), password.begin(), password.end());
    unsigned char hash[SHA_DIGEST_LENGTH];
    const bool hashed = SHA1(input.data(), input.size(), hash) != nullptr;
    WipeSecret(input.data(), input.size());
    if (!hashed)
        return {};
    return Base64(hash, sizeof hash);
}

std::string UtcTimestamp(std::time_t utcSeconds)
{
    std::tm parts {};
    if (gmtime_r(&utcSeconds, &parts) == nullptr || parts.tm_year + 1900 < 1 || parts.tm_year + 1900 > 9999)
        return {};
    char text[80]; // room for any int, so that the compiler sees no truncation
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

bool BuildSoapEnvelope(std::string_view bodyXml, const SoapCredentials& credentials, std::string& envelope)
{
    envelope.clear();
    envelope.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"")
        .append(kSoapEnvelopeNs)
        .append("\">");
    if (!credentials.user.empty()) {
        unsigned char nonce[16];
        if (!RandomBytes(nonce)) {
            envelope.clear();
            return false;
        }
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        const std::string created = UtcTimestamp(now + static_cast<std::time_t>(credentials.clockOffsetSeconds));
        const std::string digest = PasswordDigest(nonce, sizeof nonce, created, credentials.password);
        if (created.empty() || digest.empty()) {
            envelope.clear();
            return false;
        }
        const std::string user = XmlEscape(credentials.user);
        envelope.append("<s:Header><wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"")
            .append(kSecurityNs)
            .append("\" xmlns:wsu=\"")
            .append(kUtilityNs)
            .append("\"><wsse:UsernameToken><wsse:Username>")
            .append(user)
            .append("</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
                    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">")
            .append(digest)
            .append("</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
                    "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">")
            .append(Base64(nonce, sizeof nonce))
            .append("</wsse:Nonce><wsu:Created>")
            .append(created)
            .append("</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>");
    }
    envelope.append("<s:Body>").append(bodyXml).append("</s:Body></s:Envelope>");
    return true;
}

void ReadSoapMessage(const char* data, size_t size, SoapMessage& message)
{
    message.status = SoapStatus::NotSoap;
    message.payload = nullptr;
    message.fault = SoapFault();
    message.xmlStatus = XmlDocument::Parse(data, size, kSoapResponseLimit, message.document);
    if (message.xmlStatus != XmlStatus::Ok) {
        message.status = SoapStatus::XmlRefused;
        return;
    }
    const XmlNode root = message.document.Root();
    if (!IsElement(root, { kSoapEnvelopeNs, "Envelope" }))
        return;
    const XmlNode body = FirstChild(root, { kSoapEnvelopeNs, "Body" });
    const XmlNode payload = FirstElementChild(body);
    if (payload == nullptr)
        return;
    if (IsElement(payload, { kSoapEnvelopeNs, "Fault" })) {
        ReadFault(payload, message.fault);
        message.status = SoapStatus::Fault;
        return;
    }
    message.payload = payload;
    message.status = SoapStatus::Ok;
}

} // namespace tessaly::onvif
