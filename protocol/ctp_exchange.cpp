#include "protocol/ctp_exchange.h"

#include "base/deadline_wait.h"
#include "protocol/ctp_internal.h"
#include "protocol/text_rules.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/socket.h>
#include <sys/types.h>

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;
using ctp_detail::ExchangeLimits;
using ctp_detail::kExchangeBufferSize;
using ctp_detail::ReplyReader;

constexpr char kProtocol[] = "CTP/1.0";
constexpr size_t kProtocolLength = sizeof(kProtocol) - 1;
// The head read leaves room for its terminator and one spare byte of the 4000.
constexpr int kHeadReadSize = kExchangeBufferSize - 1;

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    return *a == *b;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Finds the first CR LF in [from, end); the range may hold NUL bytes.
char* FindLineEnd(char* from, char* end)
{
    for (char* p = from; p + 1 < end; ++p) {
        if (p[0] == '\r' && p[1] == '\n')
            return p;
    }
    return nullptr;
}

// Length of the head CtpFormatHead writes, without its terminator.
size_t HeadLength(const char* command, uint32_t bodyLength, const char* extraHeaders)
{
    size_t length = std::strlen("CMD  CTP/1.0\r\n\r\n") + std::strlen(command);
    if (bodyLength != 0)
        length += static_cast<size_t>(std::snprintf(nullptr, 0, "Content-Length: %u\r\n", bodyLength));
    if (extraHeaders)
        length += std::strlen(extraHeaders);
    return length;
}

// Sends all `length` bytes; a dead peer gives an error, never SIGPIPE. The outcome shows in the
// read that follows, so nothing is returned.
void SendRequest(int socket, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
}

int ReadSocket(void* context, char* buffer, int size, int timeoutMs)
{
    return RecvTimeout(*static_cast<int*>(context), buffer, size, timeoutMs);
}

// Raw mode: the head read's body bytes, then chunks until Content-Length bytes have come, a
// read times out, fails or brings nothing, the callback says stop, or the exchange's time is up.
void DeliverRaw(char* buffer, char* body, char* dataEnd, int32_t contentLength, ReplyReader read, void* context,
                CtpCallback callback, int32_t user, Clock::time_point deadline, const ExchangeLimits& limits)
{
    int32_t first = static_cast<int32_t>(dataEnd - body);
    callback(body, first, user);
    int64_t total = first; // a peer may stream for the whole exchange: more than 2 GB fits
    for (;;) {
        if (contentLength > 0 && total >= contentLength)
            return;
        int left = MillisecondsLeft(deadline);
        if (left == 0)
            return;
        int received = read(context, buffer, kExchangeBufferSize, std::min(limits.rawChunkMs, left));
        if (received <= 0)
            return;
        if (callback(buffer, received, user) == 0)
            return;
        total += received;
    }
}

// Line mode: each CR LF line to the callback until an empty line, a stop from the callback, a
// refill that brings nothing, a line too long for the buffer, or the end of the exchange's time.
void DeliverLines(char* buffer, char* position, char* dataEnd, ReplyReader read, void* context, CtpCallback callback,
                  int32_t user, Clock::time_point deadline, const ExchangeLimits& limits)
{
    for (;;) {
        while (char* lineEnd = FindLineEnd(position, dataEnd)) {
            if (lineEnd == position)
                return;
            *lineEnd = '\0';
            if (callback(position, static_cast<int32_t>(lineEnd - position), user) == 0)
                return;
            position = lineEnd + 2;
        }
        // Keep the unfinished line and read behind it; reply text never exceeds 3998 bytes.
        size_t rest = static_cast<size_t>(dataEnd - position);
        std::memmove(buffer, position, rest);
        int space = kHeadReadSize - static_cast<int>(rest);
        int left = MillisecondsLeft(deadline);
        if (space < 2 || left == 0)
            return;
        int received = read(context, buffer + rest, space, std::min(limits.lineRefillMs, left));
        if (received <= 0)
            return;
        position = buffer;
        dataEnd = buffer + rest + received;
        *dataEnd = '\0';
    }
}

} // namespace

char* CtpFormatHead(char* buffer, const char* command, uint32_t bodyLength, const char* extraHeaders)
{
    const bool extra = extraHeaders && *extraHeaders;
    int written;
    if (bodyLength != 0 && extra)
        written
            = std::sprintf(buffer, "CMD %s CTP/1.0\r\nContent-Length: %u\r\n%s\r\n", command, bodyLength, extraHeaders);
    else if (bodyLength != 0)
        written = std::sprintf(buffer, "CMD %s CTP/1.0\r\nContent-Length: %u\r\n\r\n", command, bodyLength);
    else if (extra)
        written = std::sprintf(buffer, "CMD %s CTP/1.0\r\n%s\r\n", command, extraHeaders);
    else
        written = std::sprintf(buffer, "CMD %s CTP/1.0\r\n\r\n", command);
    return buffer + (written > 0 ? written : 0);
}

int RecvTimeout(int socket, char* buffer, int size, int timeoutMs)
{
    if (size < 2)
        return -1; // no room for a byte and the caller's terminator
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (WaitForEvents(socket, POLLIN, deadline) != WaitOutcome::Ready)
            return -2;
        // Readable, closed or failed: the receive tells which. MSG_DONTWAIT so that a wake-up
        // without data cannot block a blocking socket past the time limit.
        ssize_t received = ::recv(socket, buffer, static_cast<size_t>(size - 1), MSG_DONTWAIT);
        if (received >= 0)
            return static_cast<int>(received);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (MillisecondsLeft(deadline) == 0)
            return -2;
    }
}

int32_t CtpParseStatus(const char* statusLine, std::string& text)
{
    if (std::strncmp(statusLine, kProtocol, kProtocolLength) != 0)
        return CTP_BAD_REPLY;
    // One separator, whatever it is; but never step over the line's terminator.
    if (statusLine[kProtocolLength] == '\0')
        return CTP_BAD_REPLY;
    const char* p = statusLine + kProtocolLength + 1;
    // Decimal as strtol reads it (white space, sign), in the C locale whatever the process set.
    while (IsCtpWhiteSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char* digits = p;
    long long number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (number < 1000000)
            number = number * 10 + (*p - '0'); // more digits only confirm it is out of range
    }
    if (p == digits)
        return CTP_BAD_REPLY;
    if (negative)
        number = -number;
    if (number < 100 || number > 599)
        return CTP_BAD_REPLY;
    text.assign(p);
    return number == 200 ? CTP_OK : static_cast<int32_t>(number);
}

int32_t CtpParseHeaders(char* text, CtpHeaders& headers)
{
    headers = CtpHeaders {};
    headers.content_length = -1;
    if (!text)
        return 0;
    if (*text == '\0') {
        headers.body = text;
        return 0;
    }
    char* blank = std::strstr(text, "\r\n\r\n");
    if (!blank)
        return 400;
    headers.body = blank + 4;

    char* connection = nullptr;
    char* transferEncoding = nullptr;
    FieldSpec table[] = {
        { "Content-Length", FT_INT, &headers.content_length, 0, nullptr },
        { "Accept", FT_CHARS, nullptr, 0, nullptr },
        { "Host", FT_PTR, &headers.host, 0, nullptr },
        { "Accept-Language", FT_PTR, &headers.accept_language, 0, nullptr },
        { "Accept-Charset", FT_PTR, &headers.accept_charset, 0, nullptr },
        { "Content-Type", FT_PTR, &headers.content_type, 0, nullptr },
        { "Connection", FT_PTR, &connection, 0, nullptr },
        { "Cookie", FT_PTR, &headers.cookie, 0, nullptr },
        { "Transfer-Encoding", FT_PTR, &transferEncoding, 0, nullptr },
        { "Retry-After", FT_INT, &headers.retry_after, 0, nullptr },
    };
    ParseFields(text, table, static_cast<int32_t>(std::size(table)), PF_KEEP_TARGETS);
    if (connection && EqualsIgnoringAsciiCase(connection, "Keep-Alive"))
        headers.keep_alive = 1;
    if (transferEncoding && EqualsIgnoringAsciiCase(transferEncoding, "chunked"))
        headers.chunked = 1;
    return 0;
}

namespace ctp_detail {

int32_t HandleReply(char* buffer, ReplyReader read, void* context, std::string& text, CtpCallback callback,
                    int32_t user, int32_t raw, int timeoutMs, const ExchangeLimits& limits)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.overallMs > 0 ? limits.overallMs : 0);
    const int headTimeout = timeoutMs > 0 ? timeoutMs : 0;

    char* body = nullptr;
    char* dataEnd = nullptr;
    int32_t contentLength = -1;
    for (;;) {
        // Each head read gets the caller's full time limit, but never more than the exchange has left.
        int left = MillisecondsLeft(deadline);
        int received = left == 0 ? -2 : read(context, buffer, kHeadReadSize, std::min(headTimeout, left));
        if (received == -2) {
            text = "Timeout";
            return CTP_TIMEOUT;
        }
        if (received < 0) {
            text = "Socket error";
            return CTP_SOCKET_ERROR;
        }
        dataEnd = buffer + received;
        *dataEnd = '\0';
        char* statusEnd = std::strstr(buffer, "\r\n");
        if (!statusEnd)
            return CTP_BAD_REPLY;
        *statusEnd = '\0';
        int32_t status = CtpParseStatus(buffer, text);
        if (status == 100)
            continue; // the next read is the head of the next reply; the rest of this one is dropped
        if (status != CTP_OK && status != 503)
            return status;

        char* after = statusEnd + 2;
        if (after[0] == '\r' && after[1] == '\n') {
            if (status == 503)
                return 503;
            break; // no header lines: no body
        }
        CtpHeaders headers;
        CtpParseHeaders(after, headers);
        if (status == 503) {
            // Retry-After in the high 16 bits; computed unsigned so that any value is defined.
            return static_cast<int32_t>((static_cast<uint32_t>(headers.retry_after) << 16) | 503u);
        }
        body = headers.body;
        contentLength = headers.content_length;
        break;
    }

    if (!callback) {
        if (body)
            text.assign(body, static_cast<size_t>(dataEnd - body));
        else
            text.clear();
    } else if (body && raw) {
        DeliverRaw(buffer, body, dataEnd, contentLength, read, context, callback, user, deadline, limits);
    } else if (body) {
        DeliverLines(buffer, body, dataEnd, read, context, callback, user, deadline, limits);
    }
    // A callback mode without a body ends at once: there is nothing to hand over.
    return CTP_OK;
}

int32_t Transact(int socket, const char* command, const char* extraHeaders, std::string& text, CtpCallback callback,
                 int32_t user, int32_t raw, int timeoutMs, const ExchangeLimits& limits)
{
    // The request must fit the exchange buffer with its terminator; a larger one is refused
    // before anything touches the socket.
    const size_t bodyLength = text.size();
    if (bodyLength > UINT32_MAX
        || HeadLength(command, static_cast<uint32_t>(bodyLength), extraHeaders) + bodyLength + 1
            > static_cast<size_t>(kExchangeBufferSize)) {
        text = "Socket error";
        return CTP_SOCKET_ERROR;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kExchangeBufferSize]);
    if (!buffer) {
        text = "Socket error";
        return CTP_SOCKET_ERROR;
    }

    // Whatever an earlier exchange left unread is dropped.
    RecvTimeout(socket, buffer.get(), kExchangeBufferSize, 0);

    char* end = CtpFormatHead(buffer.get(), command, static_cast<uint32_t>(bodyLength), extraHeaders);
    std::memcpy(end, text.data(), bodyLength);
    end += bodyLength;
    *end = '\0';
    // The body goes out as the Content-Length says, even should it hold a NUL byte.
    SendRequest(socket, buffer.get(), static_cast<size_t>(end - buffer.get()));

    return HandleReply(buffer.get(), ReadSocket, &socket, text, callback, user, raw, timeoutMs, limits);
}

} // namespace ctp_detail

int32_t CtpTransact(int socket, const char* command, const char* extraHeaders, std::string& text, CtpCallback callback,
                    int32_t user, int32_t raw, int timeoutMs)
{
    return ctp_detail::Transact(socket, command, extraHeaders, text, callback, user, raw, timeoutMs,
                                ctp_detail::ExchangeLimits {});
}

int32_t CtpCommand(int socket, const char* command, std::string& text, FieldSpec* table, int32_t count, uint32_t flags,
                   const char* extraHeaders, int timeoutMs)
{
    int32_t result = CtpTransact(socket, command, extraHeaders, text, nullptr, 0, 0, timeoutMs);
    if (result == CTP_OK) {
        // std::string's storage is its own and writable; the parse cuts it with NUL bytes, so
        // the length ends at the first of them afterwards.
        ParseFields(text.data(), table, count, flags);
        text.resize(std::strlen(text.c_str()));
    } else if (result < 0) {
        text.clear();
    }
    return result;
}

} // namespace tessaly
