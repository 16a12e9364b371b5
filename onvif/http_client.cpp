#include "onvif/http_client.h"

#include "base/process_guard.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tessaly::onvif {

namespace {

struct Exchange
{
    std::string* body;
    size_t limit;
    bool tooLarge = false;
    bool digestAsked = false;
};

size_t KeepBody(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (exchange->body->size() + bytes > exchange->limit) {
        exchange->tooLarge = true;
        return 0; // libcurl ends the transfer with a write error
    }
    exchange->body->append(data, bytes);
    return bytes;
}

bool StartsWithNoCase(const char* text, size_t size, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (size < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

size_t WatchHeader(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    constexpr const char* kChallenge = "www-authenticate:";
    if (StartsWithNoCase(data, bytes, kChallenge)) {
        size_t at = std::strlen(kChallenge);
        while (at < bytes && (data[at] == ' ' || data[at] == '\t'))
            ++at;
        if (StartsWithNoCase(data + at, bytes - at, "digest"))
            exchange->digestAsked = true;
    }
    return bytes;
}

void InitialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpStatus StatusOf(CURLcode code, const Exchange& exchange)
{
    if (exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return HttpStatus::TooLarge;
    switch (code) {
    case CURLE_OK:
        return HttpStatus::Answered;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpStatus::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_ABORTED_BY_CALLBACK: // only BindToCard aborts: the card could not be bound
        return HttpStatus::ConnectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpStatus::CertificateRefused;
    case CURLE_SSL_CONNECT_ERROR: // the handshake broke off: taking any certificate would not help
        return HttpStatus::TlsHandshakeFailed;
    default:
        return HttpStatus::Failed;
    }
}

// Binds each new connection to the card named by `clientp` (a std::string; empty: no card).
// SO_BINDTODEVICE needs no privilege since Linux 5.7 when the socket is not bound yet.
int BindToCard(void* clientp, curl_socket_t fd, curlsocktype purpose)
{
    const std::string& card = *static_cast<const std::string*>(clientp);
    if (purpose != CURLSOCKTYPE_IPCXN || card.empty())
        return CURL_SOCKOPT_OK;
    if (card.size() >= IFNAMSIZ)
        return CURL_SOCKOPT_ERROR;
    return setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, card.c_str(), static_cast<socklen_t>(card.size() + 1)) == 0
        ? CURL_SOCKOPT_OK
        : CURL_SOCKOPT_ERROR;
}

} // namespace

HttpClient::HttpClient()
{
    InitialiseLibraryOnce();
    m_handle = curl_easy_init();
}

HttpClient::~HttpClient()
{
    if (m_handle != nullptr)
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

HttpReply HttpClient::PostSoap(const std::string& url, std::string_view envelope, std::string_view action,
                               std::string_view user, std::string_view password, const HttpOptions& options)
{
    HttpReply reply;
    CURL* curl = static_cast<CURL*>(m_handle);
    if (curl == nullptr)
        return reply;
    curl_easy_reset(curl); // keeps the connection cache: the next exchange reuses the connection

    std::string contentType = "Content-Type: application/soap+xml; charset=utf-8";
    if (!action.empty())
        contentType.append("; action=\"").append(action).append("\"");
    curl_slist* headers = curl_slist_append(nullptr, contentType.c_str());
    // No "Expect: 100-continue": cameras answer it badly, and it costs a round trip.
    curl_slist* more = headers == nullptr ? nullptr : curl_slist_append(headers, "Expect:");
    if (more == nullptr) {
        curl_slist_free_all(headers);
        return reply;
    }
    headers = more;

    Exchange exchange { &reply.body, options.bodyLimit };
    char localInterface[32] = {};
    if (options.localAddress != 0) {
        in_addr local { options.localAddress };
        std::strcpy(localInterface, "host!");
        inet_ntop(AF_INET, &local, localInterface + 5, sizeof localInterface - 5);
    }

    auto prepare = [&] {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"); // credentials go to the camera, to no one between
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.bodyLimit));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.acceptUntrustedCertificate ? 0L : 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.acceptUntrustedCertificate ? 0L : 2L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WatchHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
        if (localInterface[0] != '\0')
            curl_easy_setopt(curl, CURLOPT_INTERFACE, localInterface);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, BindToCard);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &options.interfaceName);
    };
    const auto started = std::chrono::steady_clock::now();
    prepare();
    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.code);
    reply.digestAsked = exchange.digestAsked;

    if (code == CURLE_OK && reply.code == 401 && exchange.digestAsked && !user.empty()) {
        // The second try shares the first one's time: the whole exchange stays within totalTimeout.
        const auto spent
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const auto left = options.totalTimeout - spent;
        if (left.count() > 0) {
            reply.body.clear();
            exchange.digestAsked = false;
            std::string userText(user), passwordText(password);
            prepare();
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
            curl_easy_setopt(curl, CURLOPT_USERNAME, userText.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordText.c_str());
            WipeSecret(passwordText);
            WipeSecret(userText);
            code = curl_easy_perform(curl);
            // libcurl frees its own copies here; the handle keeps no credentials between calls.
            curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
            curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.code);
            reply.digestUsed = true;
        } else {
            code = CURLE_OPERATION_TIMEDOUT;
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    reply.status = StatusOf(code, exchange);
    reply.transportError = static_cast<int>(code);
    if (reply.status != HttpStatus::Answered)
        reply.body.clear();
    return reply;
}

} // namespace tessaly::onvif
