// SOAP over HTTP for the device service, through libcurl: one handle per camera so that the
// connection is kept alive between calls, bounded in time and size on every exchange, HTTP
// Digest only when the camera asks for it, and no proxy, redirect or other protocol.
#pragma once

#include "onvif/xml_document.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly::onvif {

struct HttpOptions
{
    std::chrono::milliseconds connectTimeout { 2000 };
    std::chrono::milliseconds totalTimeout { 5000 }; // one exchange, the Digest round trips included
    size_t bodyLimit = kSoapResponseLimit; // a longer answer is cut off and refused
    bool acceptUntrustedCertificate = false; // https: take a certificate that does not verify
    uint32_t localAddress = 0; // network byte order; non-zero: the request leaves from this address
    // Not empty: the connection is bound to this card (SO_BINDTODEVICE), so the request leaves by
    // it or not at all (ConnectFailed when the card cannot be bound, TimedOut when the camera is
    // not reachable through it).
    std::string interfaceName;
};

enum class HttpStatus {
    Answered, // a status line came back; code and body hold the answer
    TimedOut, // the connect or the whole exchange ran over its time
    ConnectFailed, // refused, unreachable, or the local address or the card could not be bound
    TooLarge, // the body passed bodyLimit
    CertificateRefused, // https: the camera's certificate did not verify (see acceptUntrustedCertificate)
    // https: the handshake failed before any certificate was judged (no shared TLS version or
    // cipher, a peer that is no TLS server, or one that hung up); acceptUntrustedCertificate cannot help
    TlsHandshakeFailed,
    Failed, // anything else (malformed HTTP, no memory, a URL that is not http or https)
};

struct HttpReply
{
    HttpStatus status = HttpStatus::Failed;
    long code = 0; // the HTTP status code when Answered
    std::string body;
    bool digestAsked = false; // the camera answered 401 with a Digest challenge
    bool digestUsed = false; // and the request was sent again with HTTP Digest
    int transportError = 0; // libcurl's code, for a log line; never shown as the reason
};

class HttpClient
{
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Whether the handle could be made; every Post fails with Failed when it could not.
    bool Usable() const { return m_handle != nullptr; }

    // POSTs `envelope` as application/soap+xml to `url` (http:// or https:// only). When the
    // answer is 401 with a Digest challenge and `user` is not empty, sends it again with HTTP
    // Digest for user and password; libcurl's copies of them are dropped before the return.
    // Never throws except std::bad_alloc; never prints.
    HttpReply PostSoap(const std::string& url, std::string_view envelope, std::string_view action,
                       std::string_view user, std::string_view password, const HttpOptions& options);

private:
    void* m_handle = nullptr; // CURL*
};

} // namespace tessaly::onvif
