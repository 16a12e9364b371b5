// The CTP exchange against scripted replies: the pure parts, the reply handling with reads split
// where the test chooses, and whole exchanges over real sockets on 127.0.0.1.
#include "protocol/ctp_exchange.h"
#include "protocol/ctp_internal.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace std::string_literals;
using test::CloseNow;
using test::ResetNow;
using test::ScriptedPeer;
using test::Send;
using Clock = std::chrono::steady_clock;

// The wait from Retry-After sits in the upper 16 bits and the status in the lower 16, so 5 and 503
// give 327680 + 503 = 328183.
constexpr int kBusy5 = (5 << 16) | 503;
// These are 9 bytes, the number expected in Content-Length. The same string serves as a marker: a
// text that still equals it after an exchange was not touched by the reply handling.
const std::string kRequestBody = "-list\r\n\r\n";

// The steady clock is used because a change of the system time during a test would otherwise
// distort the measured span.
long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---- CtpFormatHead ------------------------------------------------------------------------

TEST(CtpFormatHeadTest, WritesTheFourFormsAndReturnsTheEnd)
{
    struct Case
    {
        const char* label;
        // A length of 0 leaves the Content-Length line out altogether; it is not written as
        // "Content-Length: 0".
        uint32_t length;
        const char* extra;
        const char* expected;
    } cases[] = {
        { "no body, no extra", 0, nullptr, "CMD cfgsvr CTP/1.0\r\n\r\n" },
        { "empty extra counts as none", 0, "", "CMD cfgsvr CTP/1.0\r\n\r\n" },
        { "body, no extra", 9, nullptr, "CMD cfgsvr CTP/1.0\r\nContent-Length: 9\r\n\r\n" },
        { "body, empty extra", 9, "", "CMD cfgsvr CTP/1.0\r\nContent-Length: 9\r\n\r\n" },
        { "extra, no body", 0, "X-A: 1\r\n", "CMD cfgsvr CTP/1.0\r\nX-A: 1\r\n\r\n" },
        { "body and extra", 12, "X-A: 1\r\nX-B: 2\r\n",
          "CMD cfgsvr CTP/1.0\r\nContent-Length: 12\r\nX-A: 1\r\nX-B: 2\r\n\r\n" },
        { "largest length", 4294967295u, nullptr, "CMD cfgsvr CTP/1.0\r\nContent-Length: 4294967295\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[200];
        // The filling makes the terminator count: without a NUL written by the function, the
        // comparison would run on into the x characters.
        std::memset(buffer, 'x', sizeof(buffer));
        char* end = CtpFormatHead(buffer, "cfgsvr", c.length, c.extra);
        EXPECT_STREQ(buffer, c.expected);
        // The returned pointer stands on the terminator, not behind it, so a body can be appended
        // there and directly follows the blank line.
        EXPECT_EQ(end, buffer + std::strlen(c.expected));
        EXPECT_EQ(*end, '\0');
    }
}

// ---- CtpParseStatus -----------------------------------------------------------------------

TEST(CtpParseStatusTest, AcceptsOnlyCtpAndNumbersFrom100To599)
{
    struct Case
    {
        const char* label;
        const char* line;
        // A 200 comes back as CTP_OK, other numbers from 100 to 599 as themselves, and whatever
        // cannot be read as such a number as CTP_BAD_REPLY.
        int32_t result;
        const char* text; // nullptr: left untouched
    } cases[] = {
        { "200 is CTP_OK", "CTP/1.0 200 OK", CTP_OK, " OK" },
        { "404 with reason", "CTP/1.0 404 Not Found", 404, " Not Found" },
        { "number only", "CTP/1.0 451", 451, "" },
        { "interim 100", "CTP/1.0 100 Continue", 100, " Continue" },
        { "599 is the last", "CTP/1.0 599 Last", 599, " Last" },
        { "99 is below", "CTP/1.0 99 Low", CTP_BAD_REPLY, nullptr },
        { "600 is above", "CTP/1.0 600 High", CTP_BAD_REPLY, nullptr },
        { "huge number", "CTP/1.0 99999999999999999999200 x", CTP_BAD_REPLY, nullptr },
        { "negative", "CTP/1.0 -200 x", CTP_BAD_REPLY, nullptr },
        { "sign allowed", "CTP/1.0 +404 x", 404, " x" },
        { "any separator", "CTP/1.0x503 Busy", 503, " Busy" },
        { "white space after separator", "CTP/1.0  \t302 Moved", 302, " Moved" },
        { "text right after digits", "CTP/1.0 404abc", 404, "abc" },
        { "no digits", "CTP/1.0 OK", CTP_BAD_REPLY, nullptr },
        { "protocol only, nothing to skip", "CTP/1.0", CTP_BAD_REPLY, nullptr },
        { "separator only", "CTP/1.0 ", CTP_BAD_REPLY, nullptr },
        { "foreign protocol", "HTTP/1.1 200 OK", CTP_BAD_REPLY, nullptr },
        { "protocol name is case-sensitive", "ctp/1.0 200 OK", CTP_BAD_REPLY, nullptr },
        { "short", "CTP", CTP_BAD_REPLY, nullptr },
        { "empty", "", CTP_BAD_REPLY, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The marker tells a text left alone from one set to empty: "CTP/1.0 451" must give "",
        // while "CTP/1.0 99 Low" must leave "before".
        std::string text = "before";
        // One character after the protocol name is skipped, whatever it is; then white space and a
        // plus sign may precede the digits. In "CTP/1.0x503 Busy" the x is skipped, 503 is read,
        // and the rest, " Busy" with its space, becomes the text.
        EXPECT_EQ(CtpParseStatus(c.line, text), c.result);
        EXPECT_EQ(text, c.text ? c.text : "before");
    }
}

// ---- CtpParseHeaders ----------------------------------------------------------------------

TEST(CtpParseHeadersTest, FillsTheRecordFromTheHeaderBlock)
{
    struct Case
    {
        const char* label;
        std::string text;
        int32_t result;
        // An absent Content-Length is -1, so that it differs from a stated length of 0. The other
        // three are 0 when absent, and retry_after also accepts hexadecimal: 0x10 gives 16.
        int32_t contentLength, keepAlive, chunked, retryAfter;
        const char* host; // nullptr: absent
        const char* contentType;
        const char* cookie;
        const char* body; // nullptr: no body
    } cases[] = {
        { "empty block", "\r\n\r\n", 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, "" },
        { "the later Content-Length counts", "Content-Length: 3\r\nContent-Length: 7\r\n\r\nbody", 0, 7, 0, 0, 0,
          nullptr, nullptr, nullptr, "body" },
        { "Accept twice is ignored", "Accept: a\r\nAccept: b\r\nHost: h\r\n\r\n", 0, -1, 0, 0, 0, "h", nullptr, nullptr,
          "" },
        { "keep-alive and chunked in any case", "Connection: keep-ALIVE\r\nTransfer-Encoding: Chunked\r\n\r\n", 0, -1,
          1, 1, 0, nullptr, nullptr, nullptr, "" },
        { "other values are not flags", "Connection: close\r\nTransfer-Encoding: gzip\r\n\r\n", 0, -1, 0, 0, 0, nullptr,
          nullptr, nullptr, "" },
        { "names match without case", "CONTENT-TYPE: text/plain\r\ncookie: a=b\r\nretry-after: 0x10\r\n\r\nx", 0, -1, 0,
          0, 16, nullptr, "text/plain", "a=b", "x" },
        { "header lines after the blank line are body", "Host: a\r\n\r\nHost: b\r\n", 0, -1, 0, 0, 0, "a", nullptr,
          nullptr, "Host: b\r\n" },
        { "no blank line", "Host: a\r\nRetry-After: 5\r\n", 400, -1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr },
        { "nothing but a line end", "\r\n", 400, -1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The parser takes a writable pointer, so it works on a copy and the row stays as written.
        // The copy must live until the checks are done, since the record holds plain pointers.
        std::string text = c.text;
        CtpHeaders headers;
        std::memset(&headers, 0x5A, sizeof(headers)); // every field must be set on entry
        // Without a blank line the result is 400 and the record stays in its reset state: "Host:
        // a" and "Retry-After: 5" are in that text, yet host is null and retry_after is 0.
        EXPECT_EQ(CtpParseHeaders(text.data(), headers), c.result);
        EXPECT_EQ(headers.content_length, c.contentLength);
        EXPECT_EQ(headers.keep_alive, c.keepAlive);
        EXPECT_EQ(headers.chunked, c.chunked);
        EXPECT_EQ(headers.retry_after, c.retryAfter);
        EXPECT_STREQ(headers.host, c.host);
        EXPECT_STREQ(headers.content_type, c.contentType);
        EXPECT_STREQ(headers.cookie, c.cookie);
        // No row sends these two headers, so after the 0x5A filling they are null only if the
        // parser itself clears them.
        EXPECT_EQ(headers.accept_charset, nullptr);
        EXPECT_EQ(headers.accept_language, nullptr);
        EXPECT_STREQ(headers.body, c.body);
    }
}

// Null and empty text both count as success, unlike a lone line end, which gives 400. The body
// tells them apart: null for no text, a pointer for empty text.
TEST(CtpParseHeadersTest, NullAndEmptyText)
{
    CtpHeaders headers;
    EXPECT_EQ(CtpParseHeaders(nullptr, headers), 0);
    EXPECT_EQ(headers.content_length, -1);
    EXPECT_EQ(headers.body, nullptr);
    char empty[] = "";
    EXPECT_EQ(CtpParseHeaders(empty, headers), 0);
    // This compares addresses, not characters: the body must point into the caller's own buffer,
    // so the buffer has to outlive the record.
    EXPECT_EQ(headers.body, empty);
}

// ---- Reply handling with chosen reads -----------------------------------------------------

// Hands out the scripted reads in order, as a socket would (a read never crosses into the next
// scripted read, and takes at most size - 1 bytes); after the last, `afterEnd`.
struct ChunkReader
{
    // Each string is one read. An empty string would return 0 and look like a closed peer.
    std::vector<std::string> reads;
    // This uses the codes of RecvTimeout: 0 for a closed peer, -1 for a failed read, -2 for
    // nothing readable in time.
    int afterEnd = 0;
    size_t next = 0;
    size_t offset = 0;
    // Calls after the last scripted read count too, so a test can see that the code asked for more
    // than it needed.
    int calls = 0;

    // HandleReply takes a plain function and a context pointer, hence the static method. The
    // timeout is ignored, so these tests never wait: a time-out is played by returning -2 at once.
    static int Read(void* context, char* buffer, int size, int)
    {
        auto& self = *static_cast<ChunkReader*>(context);
        ++self.calls;
        if (self.next >= self.reads.size())
            return self.afterEnd;
        const std::string& chunk = self.reads[self.next];
        // One byte of the buffer stays free for a terminator. A chunk that is longer than the
        // space goes on at the next call through offset. The size must be at least 2, since a size
        // of 1 would give 0 bytes, which reads as a close.
        size_t count = std::min(chunk.size() - self.offset, static_cast<size_t>(size - 1));
        std::memcpy(buffer, chunk.data() + self.offset, count);
        self.offset += count;
        // The next chunk starts only in a later call, even if the buffer has room left; that keeps
        // the read boundaries where the test put them.
        if (self.offset == chunk.size()) {
            ++self.next;
            self.offset = 0;
        }
        return static_cast<int>(count);
    }
};

std::vector<std::string> Whole(const std::string& reply)
{
    // An empty reply becomes no read at all, so the first call already returns afterEnd.
    return reply.empty() ? std::vector<std::string> {} : std::vector<std::string> { reply };
}

std::vector<std::string> OneBytePerRead(const std::string& from)
{
    std::vector<std::string> reads;
    // Each string is built from a count and a character, so a NUL byte in the reply also makes a
    // read of one byte and is not lost.
    for (char c : from)
        reads.emplace_back(1, c);
    return reads;
}

// The first `head` bytes in one read (as a camera must send them), the rest in random pieces.
std::vector<std::string> RandomChunks(const std::string& reply, size_t head, unsigned seed)
{
    // A fixed seed repeats the same pieces on every run with the same library, so a failing split
    // can be run again.
    std::mt19937 random(seed);
    std::vector<std::string> reads;
    // The head must not be longer than the reply, or the subtraction wraps around. Both ends are
    // included, so the first read may be the bare head or the whole reply.
    size_t first = head + std::uniform_int_distribution<size_t>(0, reply.size() - head)(random);
    reads.push_back(reply.substr(0, first));
    for (size_t at = first; at < reply.size();) {
        size_t length = std::uniform_int_distribution<size_t>(1, 9)(random);
        // The last piece may be drawn longer than what is left; substr then takes only the rest.
        // With 5 bytes left and a length of 9, it holds 5 bytes, and the position passes the end
        // and stops the loop.
        reads.push_back(reply.substr(at, length));
        at += length;
    }
    return reads;
}

// What the callbacks saw: line mode joins the lines with '|', raw mode concatenates the bytes.
struct Delivery
{
    std::string seen;
    int calls = 0;
    int stopAfter = 0; // return 0 from this call on (0: never)
};
// The callbacks receive only a 32-bit user value, too small for a pointer, so they find their
// record here. It must be set before an exchange, and the callback has to run on the same thread.
thread_local Delivery* g_delivery = nullptr;

int32_t CollectLine(const char* line, int32_t length, int32_t user)
{
    // This is the user value that the helpers pass in; it must come through unchanged.
    EXPECT_EQ(user, 77);
    // A line arrives terminated by NUL, without its CR LF, and its length does not count the
    // terminator.
    EXPECT_EQ(std::strlen(line), static_cast<size_t>(length));
    // The count decides about the separator, not the collected text, so an empty first line would
    // still be followed by a bar.
    if (g_delivery->calls++ > 0)
        g_delivery->seen += '|';
    g_delivery->seen.append(line, static_cast<size_t>(length));
    // Returning 0 asks for an end. With stopAfter 1 the first call already returns 0; with 0 the
    // callback always returns 1.
    return g_delivery->stopAfter && g_delivery->calls >= g_delivery->stopAfter ? 0 : 1;
}

int32_t CollectRaw(const char* data, int32_t length, int32_t user)
{
    EXPECT_EQ(user, 77);
    // A length of 0 is allowed: the first raw call may carry no body bytes at all. Raw data may
    // also hold NUL bytes, so only the length tells where it ends.
    EXPECT_GE(length, 0);
    ++g_delivery->calls;
    g_delivery->seen.append(data, static_cast<size_t>(length));
    return g_delivery->stopAfter && g_delivery->calls >= g_delivery->stopAfter ? 0 : 1;
}

struct Handled
{
    int32_t result;
    std::string text;
    Delivery delivery;
    int reads;
};

// This runs the reply handling alone, without a socket, and gathers what the caller, the callback
// and the reader saw. The reader's end code has no default, because it decides how an unfinished
// reply ends.
Handled Handle(std::vector<std::string> reads, int afterEnd, CtpCallback callback = nullptr, int32_t raw = 0,
               int stopAfter = 0, ctp_detail::ExchangeLimits limits = {})
{
    ChunkReader reader { std::move(reads), afterEnd };
    Handled handled {};
    // The same string carries the request body in and the reply's text out, so what a failed
    // exchange leaves in it can be checked.
    handled.text = kRequestBody;
    handled.delivery.stopAfter = stopAfter;
    // The pointer leads into a local record and is cleared before the return, so no later callback
    // can write to a record that is gone.
    g_delivery = &handled.delivery;
    // Exactly the exchange's size on the heap, so that a sanitizer sees a one-byte overrun.
    std::unique_ptr<char[]> buffer(new char[ctp_detail::kExchangeBufferSize]);
    handled.result = ctp_detail::HandleReply(buffer.get(), ChunkReader::Read, &reader, handled.text, callback, 77, raw,
                                             1000, limits);
    g_delivery = nullptr;
    handled.reads = reader.calls;
    return handled;
}

// Replies without a callback: the result and the caller's text, first with the reply in one read.
struct ReplyCase
{
    const char* label;
    std::string reply;
    int32_t result;
    std::string text;
};

// The rows serve three tests: the reply in one read, one byte per read, and over a real socket.
// What they expect holds when the head read gets the whole reply.
const std::vector<ReplyCase>& ReplyCases()
{
    // Two rules explain many rows. A body counts only if at least one header line precedes the
    // blank line, so "200 OK", a blank line and "typeid=5" give an empty text. And Retry-After is
    // shifted into the upper 16 bits: 32768 sets the sign bit, and -1 fills all the upper bits, so
    // both results are negative.
    static const std::vector<ReplyCase> cases = {
        { "200 with a body", "CTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\ntypeid=5\r\n", CTP_OK, "typeid=5\r\n" },
        { "200, status line only", "CTP/1.0 200 OK\r\n", CTP_OK, "" },
        { "200, blank line right after the status: body not read", "CTP/1.0 200 OK\r\n\r\ntypeid=5\r\n", CTP_OK, "" },
        { "200, header block not finished in the head read", "CTP/1.0 200 OK\r\nContent-Length: 5\r\n", CTP_OK, "" },
        { "200, body bytes after a NUL are kept", "CTP/1.0 200 OK\r\nA: b\r\n\r\nab\0cd"s, CTP_OK, "ab\0cd"s },
        { "404 with its reason", "CTP/1.0 404 Not Found\r\n\r\n", 404, " Not Found" },
        { "the camera's own 512", "CTP/1.0 512 Busy\r\nA: b\r\n\r\n", 512, " Busy" },
        { "599 is accepted", "CTP/1.0 599 Last\r\n\r\n", 599, " Last" },
        { "99 is not", "CTP/1.0 99 Low\r\n\r\n", CTP_BAD_REPLY, kRequestBody },
        { "600 is not", "CTP/1.0 600 High\r\n\r\n", CTP_BAD_REPLY, kRequestBody },
        { "foreign protocol", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", CTP_BAD_REPLY, kRequestBody },
        { "no line end at all", "CTP/1.0 200 OK", CTP_BAD_REPLY, kRequestBody },
        { "a NUL hides the line end", "CTP/1.0 200\0 OK\r\n\r\n"s, CTP_BAD_REPLY, kRequestBody },
        { "protocol name and line end only", "CTP/1.0\r\n\r\n", CTP_BAD_REPLY, kRequestBody },
        { "503 with Retry-After 5", "CTP/1.0 503 Service Unavailable\r\nRetry-After: 5\r\n\r\n", kBusy5,
          " Service Unavailable" },
        { "503 with headers but no Retry-After", "CTP/1.0 503 Busy\r\nContent-Type: x\r\n\r\n", 503, " Busy" },
        { "503 without header lines", "CTP/1.0 503 Busy\r\n\r\nRetry-After: 5\r\n\r\n", 503, " Busy" },
        { "503 with an unfinished header block", "CTP/1.0 503 Busy\r\nRetry-After: 5\r\n", 503, " Busy" },
        { "503 with Retry-After 32768 is negative", "CTP/1.0 503 Busy\r\nRetry-After: 32768\r\n\r\n",
          static_cast<int32_t>((32768u << 16) | 503u), " Busy" },
        { "503 with a negative Retry-After", "CTP/1.0 503 Busy\r\nRetry-After: -1\r\n\r\n",
          static_cast<int32_t>(0xFFFF0000u | 503u), " Busy" },
        { "100 and 200 in one read: the 200 is lost", "CTP/1.0 100 Continue\r\n\r\nCTP/1.0 200 OK\r\nA: b\r\n\r\nx\r\n",
          CTP_TIMEOUT, "Timeout" },
    };
    return cases;
}

TEST(CtpReplyTest, WholeReplyGivesTheResultAndText)
{
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.label);
        // The reader reports a time-out after the reply. That decides the last row: the 100 makes
        // the code read again, the 200 from the same read is already gone, and the next read
        // returns -2, which gives CTP_TIMEOUT.
        Handled handled = Handle(Whole(c.reply), -2);
        EXPECT_EQ(handled.result, c.result);
        EXPECT_EQ(handled.text, c.text);
    }
}

TEST(CtpReplyTest, OneBytePerReadLeavesTheHeadReadWithoutALineEnd)
{
    // Only the head read counts: a first read of one byte holds no CR LF.
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.label);
        Handled handled = Handle(OneBytePerRead(c.reply), -2);
        EXPECT_EQ(handled.result, CTP_BAD_REPLY);
        EXPECT_EQ(handled.text, kRequestBody);
        // One read shows that the code gives up at once and does not gather a status line from
        // several reads.
        EXPECT_EQ(handled.reads, 1);
    }
}

TEST(CtpReplyTest, HeadThatIsSplitChangesTheResultAsTheHeadReadSays)
{
    struct Case
    {
        const char* label;
        // Each string is what one read returns, so the place of the cut is the subject of the row.
        // A caller without a callback gets only the body bytes that came with the head: "type"
        // from "type" and "id=5".
        std::vector<std::string> reads;
        int32_t result;
        std::string text;
    } cases[] = {
        { "200 body split: only the part with the head",
          { "CTP/1.0 200 OK\r\nA: b\r\n\r\ntype", "id=5\r\n" },
          CTP_OK,
          "type" },
        { "200 header block split: no body", { "CTP/1.0 200 OK\r\nA: b\r\n", "\r\ntypeid=5\r\n" }, CTP_OK, "" },
        { "503 header block split: plain 503", { "CTP/1.0 503 Busy\r\nRetry-After: 5\r\n", "\r\n" }, 503, " Busy" },
        { "status line split", { "CTP/1.0 200 O", "K\r\n\r\n" }, CTP_BAD_REPLY, kRequestBody },
        { "100 then 200 in separate reads",
          { "CTP/1.0 100 Continue\r\n\r\n", "CTP/1.0 200 OK\r\nA: b\r\n\r\nx=1\r\n" },
          CTP_OK,
          "x=1\r\n" },
        { "several 100 then 200",
          { "CTP/1.0 100 A\r\n\r\n", "CTP/1.0 100 B\r\n", "CTP/1.0 200 OK\r\nA: b\r\n\r\nx" },
          CTP_OK,
          "x" },
        { "100 then a bad reply keeps the interim text",
          { "CTP/1.0 100 Trying\r\n\r\n", "garbage\r\n" },
          CTP_BAD_REPLY,
          " Trying" },
        { "100 then the peer closes", { "CTP/1.0 100 Trying\r\n\r\n" }, CTP_BAD_REPLY, " Trying" },
        { "100 then 404", { "CTP/1.0 100 Trying\r\n\r\n", "CTP/1.0 404 Not Found\r\n\r\n" }, 404, " Not Found" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The peer closes after the last read. After an interim 100 this is a bad reply, not a
        // time-out, and the text keeps the reason of the 100, " Trying".
        Handled handled = Handle(c.reads, 0);
        EXPECT_EQ(handled.result, c.result);
        EXPECT_EQ(handled.text, c.text);
    }
}

// Three ways to get nothing at all have three different results. A time-out and a failed read
// replace the caller's text with a message; a close leaves it as it was.
TEST(CtpReplyTest, ReadOutcomesWithoutAReply)
{
    struct Case
    {
        const char* label;
        int afterEnd;
        int32_t result;
        std::string text;
    } cases[] = {
        { "nothing readable in time", -2, CTP_TIMEOUT, "Timeout" },
        { "the read fails", -1, CTP_SOCKET_ERROR, "Socket error" },
        { "closed before any reply", 0, CTP_BAD_REPLY, kRequestBody },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Handled handled = Handle({}, c.afterEnd);
        EXPECT_EQ(handled.result, c.result);
        EXPECT_EQ(handled.text, c.text);
    }
}

// Callback modes: the same delivery whether the body arrives whole, one byte per read or in random pieces.
struct DeliveryCase
{
    const char* label;
    std::string reply;
    size_t head; // bytes a camera sends in the head read
    int afterEnd;
    // The callback returns 0 from this call on; 0 here lets it run to the end.
    int stopAfter;
    std::string seen;
    int calls;
};

// Each reply is played in seven ways: whole, byte by byte after the head, and in five random
// divisions. The reader of a body must not depend on where the reads happen to end.
void ExpectSameDeliveryForEverySplit(const DeliveryCase& c, CtpCallback callback, int32_t raw)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> splits = { { "whole", Whole(c.reply) } };
    // Only the part after the head is taken apart. A head split into single bytes would be a bad
    // reply before a body is reached.
    std::vector<std::string> bytewise = OneBytePerRead(c.reply.substr(c.head));
    // The head goes back in front as one read. Where the head is the whole reply, it is also the
    // only read.
    bytewise.insert(bytewise.begin(), c.reply.substr(0, c.head));
    splits.emplace_back("one byte per read after the head", bytewise);
    for (unsigned seed = 1; seed <= 5; ++seed)
        splits.emplace_back("random chunks " + std::to_string(seed), RandomChunks(c.reply, c.head, seed));
    for (const auto& [split, reads] : splits) {
        SCOPED_TRACE(split);
        Handled handled = Handle(reads, c.afterEnd, callback, raw, c.stopAfter);
        // The result is CTP_OK even when the body ends early through a close, a time-out or a
        // stop, so it does not tell a caller that the delivery was complete.
        EXPECT_EQ(handled.result, CTP_OK);
        EXPECT_EQ(handled.delivery.seen, c.seen);
        if (!raw) { // raw mode calls once per read, so its count depends on the split
            EXPECT_EQ(handled.delivery.calls, c.calls);
        }
    }
}

// A line is delivered once its CR LF has arrived, and an empty line ends the body. From a, b, an
// empty line and c the callback gets a and b; a last line without CR LF is dropped, whether the
// peer closes or the read times out.
TEST(CtpReplyTest, LineModeDeliversEachLineOnceWhole)
{
    // The header line is needed: a blank line right after the status line would mean that there is
    // no body to deliver.
    const std::string head = "CTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const DeliveryCase cases[] = {
        { "a, b, then the empty line ends it", head + "a\r\nb\r\n\r\nc\r\n", head.size(), 0, 0, "a|b", 2 },
        { "unfinished last line when the peer closes", head + "a\r\nb", head.size(), 0, 0, "a", 1 },
        { "unfinished last line when reads time out", head + "a\r\nbb", head.size(), -2, 0, "a", 1 },
        { "the callback says stop", head + "a\r\nb\r\nc\r\n\r\n", head.size(), 0, 1, "a", 1 },
        { "lines with separators and quotes pass unchanged", head + "typeid=5\r\n\"x\": y\r\n\r\n", head.size(), 0, 0,
          "typeid=5|\"x\": y", 2 },
        { "no header lines: no body, nothing delivered", "CTP/1.0 200 OK\r\n\r\na\r\n\r\n", 18, 0, 0, "", 0 },
        { "status line only: nothing delivered", "CTP/1.0 200 OK\r\n", 16, 0, 0, "", 0 },
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectSameDeliveryForEverySplit(c, CollectLine, 0);
    }
}

// With a Content-Length the delivery ends at that count, or earlier if the peer closes. Without
// one it goes on until a close or a time-out, and line ends and NUL bytes are passed on as data.
TEST(CtpReplyTest, RawModeDeliversUpToContentLength)
{
    const std::string head10 = "CTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    const std::string head = "CTP/1.0 200 OK\r\nA: b\r\n\r\n";
    // In the first row the head read is at least 4 bytes longer than the head, so it brings "0123"
    // along, and these must count towards the 10. The call counts are 0 here because raw mode does
    // not compare them.
    const DeliveryCase cases[] = {
        { "Content-Length 10", head10 + "0123456789", head10.size() + 4, 0, 0, "0123456789", 0 },
        { "Content-Length 10, peer closes after 7", head10 + "0123456", head10.size(), 0, 0, "0123456", 0 },
        { "no Content-Length: until the peer closes", head + "abc\r\n\0def"s, head.size(), 0, 0, "abc\r\n\0def"s, 0 },
        { "no Content-Length: until a read times out", head + "abcdef", head.size(), -2, 0, "abcdef", 0 },
        { "no header lines: nothing delivered", "CTP/1.0 200 OK\r\n\r\nabc", 18, 0, 0, "", 0 },
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectSameDeliveryForEverySplit(c, CollectRaw, 1);
    }
}

TEST(CtpReplyTest, CallbackModesWithoutABodyEndAtOnce)
{
    struct Case
    {
        const char* label;
        std::string reply;
    } cases[] = {
        { "no header lines", "CTP/1.0 200 OK\r\n\r\nabc\r\n" },
        { "header block not finished in the head read", "CTP/1.0 200 OK\r\nContent-Length: 3\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both modes follow the same rule, so each reply is tried with each, together with the
        // callback that belongs to it.
        for (int32_t raw : { 0, 1 }) {
            // More is there to read; a mode without a body must not ask for it.
            Handled handled = Handle({ c.reply, "more\r\n" }, 0, raw ? CollectRaw : CollectLine, raw);
            EXPECT_EQ(handled.result, CTP_OK);
            EXPECT_EQ(handled.delivery.calls, 0);
            // One read means that the second scripted read was left alone. On a real socket,
            // asking for it could cost a whole time-out.
            EXPECT_EQ(handled.reads, 1);
        }
    }
}

TEST(CtpReplyTest, RawModeCallsOnceWithTheHeadReadsBodyEvenWhenEmpty)
{
    const std::string head = "CTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n";
    // The head read carries no body bytes and the second read brings the 3 that were announced.
    // The third must not be asked for, as the count is already reached.
    Handled handled = Handle({ head, "abc", "NOT-THIS" }, 0, CollectRaw, 1);
    EXPECT_EQ(handled.result, CTP_OK);
    EXPECT_EQ(handled.delivery.seen, "abc");
    EXPECT_EQ(handled.delivery.calls, 2); // 0 bytes with the head, then 3
    EXPECT_EQ(handled.reads, 2);

    // The first call's result is not consulted; a later 0 stops.
    handled = Handle({ head, "a", "b", "c" }, 0, CollectRaw, 1, 1);
    // The first call has 0 bytes and its 0 is ignored. The second call brings "a" and returns 0
    // too, which ends the delivery before "b" and "c", although 3 bytes were announced.
    EXPECT_EQ(handled.delivery.seen, "a");
}

// A line that does not fit is neither cut into parts nor skipped: the delivery ends there, so the
// "b" after it does not arrive either. The result still is CTP_OK, and only the delivered lines
// show the loss.
TEST(CtpReplyTest, LineTooLongForTheBufferEndsTheDelivery)
{
    const std::string head = "CTP/1.0 200 OK\r\nA: b\r\n\r\n";
    std::string longLine(5000, 'x');
    // The first read holds the head, a complete short line and the first 1000 bytes of the long
    // one, so a line before the long one is seen to arrive.
    std::vector<std::string> reads = { head + "a\r\n" + longLine.substr(0, 1000) };
    // The rest follows in four reads of 1000 bytes, which fill the buffer step by step instead of
    // at once.
    for (size_t at = 1000; at < longLine.size(); at += 1000)
        reads.push_back(longLine.substr(at, 1000));
    reads.push_back("\r\nb\r\n\r\n");
    Handled handled = Handle(reads, 0, CollectLine, 0);
    EXPECT_EQ(handled.result, CTP_OK);
    EXPECT_EQ(handled.delivery.seen, "a");
    EXPECT_LE(handled.reads, 6); // stops once the buffer holds 3998 bytes of one line
}

TEST(CtpReplyTest, OverallLimitEndsAnExchangeThatNeverFinishes)
{
    // A peer that answers 100 for ever, or streams a body for ever: every read is quick, their
    // number unbounded. The exchange's own limit (here 300 ms instead of 30 s) ends it.
    struct EndlessReader
    {
        // The first call returns this, later calls return chunk. A body can so begin with a proper
        // head and then go on without one.
        std::string first;
        std::string chunk;
        int calls = 0;
        static int Read(void* context, char* buffer, int size, int timeoutMs)
        {
            auto& self = *static_cast<EndlessReader*>(context);
            ++self.calls;
            EXPECT_GE(timeoutMs, 0);
            // The wait handed to a read must stay between 0 and the 1000 given to HandleReply,
            // also when the overall limit is nearly used up.
            EXPECT_LE(timeoutMs, 1000);
            // The pause keeps the loop from running at full speed: in 300 ms there can be about
            // 150 reads at most.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::string& chunk = self.calls == 1 ? self.first : self.chunk;
            size_t count = std::min(chunk.size(), static_cast<size_t>(size - 1));
            std::memcpy(buffer, chunk.data(), count);
            return static_cast<int>(count);
        }
    };
    const std::string interim = "CTP/1.0 100 Continue\r\n\r\n";
    const std::string head = "CTP/1.0 200 OK\r\nA: b\r\n\r\n";
    struct Case
    {
        const char* label;
        std::string first;
        std::string chunk;
        CtpCallback callback;
        int32_t raw;
        // The same limit has two outcomes. While the final status is still awaited it is a
        // time-out; once a body is being delivered it just ends the delivery, and the result is
        // CTP_OK.
        int32_t result;
    } cases[] = {
        { "interim 100 for ever", interim, interim, nullptr, 0, CTP_TIMEOUT },
        { "raw body for ever", head + "x", "xxxx", CollectRaw, 1, CTP_OK },
        { "lines for ever", head + "line\r\n", "line\r\n", CollectLine, 0, CTP_OK },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EndlessReader reader { c.first, c.chunk };
        Delivery delivery;
        g_delivery = &delivery;
        std::string text = kRequestBody;
        std::unique_ptr<char[]> buffer(new char[ctp_detail::kExchangeBufferSize]);
        ctp_detail::ExchangeLimits limits;
        // The limit covers the exchange as a whole. The 1000 ms for a single read would never be
        // reached here, since each read succeeds after about 2 ms.
        limits.overallMs = 300;
        auto start = Clock::now();
        int32_t result = ctp_detail::HandleReply(buffer.get(), EndlessReader::Read, &reader, text, c.callback, 77,
                                                 c.raw, 1000, limits);
        g_delivery = nullptr;
        EXPECT_EQ(result, c.result);
        // The lower bound proves that the limit ended the exchange and not something earlier; it
        // lies 50 ms under the limit to allow for rounding. The upper bound is wide, for a slow
        // machine.
        EXPECT_GE(MillisecondsSince(start), 250);
        EXPECT_LT(MillisecondsSince(start), 5000);
        // Several reads must have taken place, so that the time was spent reading on and not in
        // one long wait.
        EXPECT_GT(reader.calls, 5);
    }
}

// ---- Whole exchanges over real sockets ----------------------------------------------------

struct Exchange
{
    int32_t result;
    std::string text;
    // What the peer received, so a test can compare the bytes that really left.
    std::string request;
    long long elapsedMs;
};

// Runs one CtpTransact against a scripted peer.
Exchange RunExchange(std::vector<test::PeerStep> steps, int timeoutMs = 1000, std::string body = kRequestBody,
                     const char* extra = nullptr, CtpCallback callback = nullptr, int32_t raw = 0,
                     ctp_detail::ExchangeLimits limits = {})
{
    ScriptedPeer peer(std::move(steps));
    UniqueFd socket = peer.Connect();
    // This is an EXPECT because an ASSERT would need a function that returns nothing. On a failed
    // connection the exchange still runs and its results fail as well.
    EXPECT_TRUE(socket.valid());
    Exchange exchange {};
    exchange.text = std::move(body);
    // The clock starts after the connection is made, so only the exchange itself is measured.
    auto start = Clock::now();
    // The inner function is called because it takes the limits, which the public CtpTransact has
    // no parameter for in these tests.
    exchange.result
        = ctp_detail::Transact(socket.get(), "cfgsvr", extra, exchange.text, callback, 77, raw, timeoutMs, limits);
    exchange.elapsedMs = MillisecondsSince(start);
    // Our end is closed before the peer is finished, so a peer that is still sending or reading
    // meets the end of the connection. The request is fetched last.
    socket.reset();
    peer.Finish();
    exchange.request = peer.Request();
    return exchange;
}

TEST(CtpTransactTest, WholeRepliesOverASocket)
{
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.label);
        // The time-out is short because the row with 100 and 200 in one piece has to wait it out
        // in full.
        Exchange exchange = RunExchange({ Send(c.reply) }, 300);
        EXPECT_EQ(exchange.result, c.result);
        EXPECT_EQ(exchange.text, c.text);
        // The request is the same for good and bad replies: Content-Length 9 for the 9 bytes of
        // the body, the blank line, then the body itself.
        EXPECT_EQ(exchange.request, "CMD cfgsvr CTP/1.0\r\nContent-Length: 9\r\n\r\n-list\r\n\r\n");
    }
}

// The wire form must match byte for byte: without a body there is no Content-Length line, and
// extra headers stand behind that line and before the blank one.
TEST(CtpTransactTest, RequestOnTheWire)
{
    struct Case
    {
        const char* label;
        std::string body;
        const char* extra;
        std::string request;
    } cases[] = {
        { "no body", "", nullptr, "CMD cfgsvr CTP/1.0\r\n\r\n" },
        { "body and extra headers", "a=1\r\n", "X-A: 1\r\n",
          "CMD cfgsvr CTP/1.0\r\nContent-Length: 5\r\nX-A: 1\r\n\r\na=1\r\n" },
        { "a NUL in the body goes out as counted", "a\0b"s, nullptr,
          "CMD cfgsvr CTP/1.0\r\nContent-Length: 3\r\n\r\na\0b"s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Exchange exchange = RunExchange({ Send("CTP/1.0 200 OK\r\nA: b\r\n\r\nok") }, 1000, c.body, c.extra);
        EXPECT_EQ(exchange.result, CTP_OK);
        EXPECT_EQ(exchange.text, "ok");
        // Both sides are std::string, so the comparison goes past the NUL in the body: "a", NUL
        // and "b" must arrive as the 3 bytes that were announced.
        EXPECT_EQ(exchange.request, c.request);
    }
}

// Head, body and terminator must fit the exchange's buffer together. A request that is too long
// fails before anything is sent, with the same result and text as a socket error.
TEST(CtpTransactTest, RequestThatDoesNotFitTheBufferIsRefusedUnsent)
{
    const std::string head = "CMD cfgsvr CTP/1.0\r\nContent-Length: 3950\r\n\r\n"; // 44 bytes
    struct Case
    {
        const char* label;
        // The head takes 20 + 22 + 2 = 44 bytes with any length of four digits. A body of 3955
        // bytes makes 3999, with one byte left for the terminator; 3956 makes 4000 and is one too
        // many.
        size_t bodyLength;
        bool sent;
    } cases[] = {
        { "3999 bytes in all fit with the terminator", 3999 - 44, true },
        { "4000 bytes do not", 4000 - 44, false },
        { "far too long", 100000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string body(c.bodyLength, 'b');
        Exchange exchange = RunExchange({ Send("CTP/1.0 200 OK\r\nA: b\r\n\r\nok") }, 1000, body);
        if (c.sent) {
            EXPECT_EQ(exchange.result, CTP_OK);
            EXPECT_EQ(exchange.request.size(), 3999u);
        } else {
            EXPECT_EQ(exchange.result, CTP_SOCKET_ERROR);
            EXPECT_EQ(exchange.text, "Socket error");
            // Not even the head may go out, or the peer would wait for a body that never comes.
            EXPECT_EQ(exchange.request, "");
            EXPECT_LT(exchange.elapsedMs, 5000); // refused before the exchange; the bound only catches a hang
        }
    }
}

TEST(CtpTransactTest, InterimRepliesOverASocket)
{
    const std::string interim = "CTP/1.0 100 Continue\r\n\r\n";
    const std::string final = "CTP/1.0 200 OK\r\nA: b\r\n\r\nx=1\r\n";
    // The pauses of 150 ms keep the three replies in separate reads. Each 100 leads to another
    // head read, and the body of the final 200 becomes the text.
    Exchange separate = RunExchange({ Send(interim), Send(interim, 150), Send(final, 150) }, 1000);
    EXPECT_EQ(separate.result, CTP_OK);
    EXPECT_EQ(separate.text, "x=1\r\n");

    // Sent as one piece, both replies land in the head read. The 200 is dropped together with the
    // 100, and the wait for another reply runs out after 300 ms.
    Exchange together = RunExchange({ Send(interim + final) }, 300);
    EXPECT_EQ(together.result, CTP_TIMEOUT);
    EXPECT_EQ(together.text, "Timeout");
}

TEST(CtpTransactTest, PeerSendingInterimRepliesForEverMeetsTheOverallLimit)
{
    ctp_detail::ExchangeLimits limits;
    limits.overallMs = 1000;
    // The peer would go on for 10 s; each pause is far below the head read's limit.
    Exchange exchange = RunExchange({ Send("CTP/1.0 100 Continue\r\n\r\n", 50, 200) }, 400, kRequestBody, nullptr,
                                    nullptr, 0, limits);
    EXPECT_EQ(exchange.result, CTP_TIMEOUT);
    EXPECT_EQ(exchange.text, "Timeout");
    // More than 900 ms shows that the 400 ms for a single read did not end it. Less than 8000 ms
    // shows that it did not wait for the peer, which has 200 replies to send at 50 ms each.
    EXPECT_GE(exchange.elapsedMs, 900);
    EXPECT_LT(exchange.elapsedMs, 8000);
}

TEST(CtpTransactTest, SilentPeerTimesOut)
{
    // No steps means a peer that accepts the connection and says nothing, so the head read waits
    // its full 300 ms.
    Exchange exchange = RunExchange({}, 300);
    EXPECT_EQ(exchange.result, CTP_TIMEOUT);
    EXPECT_EQ(exchange.text, "Timeout");
    EXPECT_GE(exchange.elapsedMs, 250);
    EXPECT_LT(exchange.elapsedMs, 5000);
}

// An orderly close reads as 0 bytes and is treated as a bad reply that leaves the text alone. A
// reset makes the socket fail, which is a socket error with its own text. A few bytes without CR
// LF before the close are no status line either.
TEST(CtpTransactTest, PeerThatLeavesEarly)
{
    struct Case
    {
        const char* label;
        std::vector<test::PeerStep> steps;
        int32_t result;
        std::string text;
    } cases[] = {
        { "closes before any reply", { CloseNow() }, CTP_BAD_REPLY, kRequestBody },
        { "resets before any reply", { ResetNow() }, CTP_SOCKET_ERROR, "Socket error" },
        { "closes after a partial status line", { Send("CTP/1.0 20"), CloseNow() }, CTP_BAD_REPLY, kRequestBody },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A limit far beyond the bound: the exchange ends when the peer leaves, not at the limit.
        Exchange exchange = RunExchange(c.steps, 30000);
        EXPECT_EQ(exchange.result, c.result);
        EXPECT_EQ(exchange.text, c.text);
        EXPECT_LT(exchange.elapsedMs, 15000);
    }
}

TEST(CtpTransactTest, SendingToADeadPeerDoesNotKillTheProcess)
{
    // The peer resets without reading; later sends on the socket fail with EPIPE, which
    // without MSG_NOSIGNAL would raise SIGPIPE and end this test process.
    ScriptedPeer peer({ ResetNow() }, false);
    UniqueFd socket = peer.Connect();
    ASSERT_TRUE(socket.valid());
    pollfd reset { socket.get(), POLLIN, 0 };
    // The test waits up to 3 s until the reset has arrived; without this, the first send could
    // still go out to a living connection. poll reports an error state even though only POLLIN was
    // asked for.
    ASSERT_EQ(::poll(&reset, 1, 3000), 1);
    // One try would not be enough: the first use of the socket may only collect the pending reset,
    // and later sends then meet EPIPE.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::string text = kRequestBody;
        int32_t result = CtpTransact(socket.get(), "cfgsvr", nullptr, text, nullptr, 0, 0, 200);
        // Which result appears depends on the step that first notices the dead connection: a
        // failed send or read gives the socket error, a read of 0 bytes the bad reply. The test
        // only needs the process to survive and the call to fail.
        EXPECT_TRUE(result == CTP_SOCKET_ERROR || result == CTP_BAD_REPLY) << result;
    }
}

TEST(CtpTransactTest, LeftoversOfAnEarlierExchangeAreDropped)
{
    // Something the socket already holds before the request is not taken for its reply.
    ScriptedPeer peer(
        { Send("CTP/1.0 200 OK\r\nA: b\r\n\r\nstale\r\n"), Send("CTP/1.0 200 OK\r\nA: b\r\n\r\nfresh", 300) }, false);
    UniqueFd socket = peer.Connect();
    ASSERT_TRUE(socket.valid());
    // The pause lets the stale reply arrive before the request starts, and ends well before the
    // fresh one is sent 300 ms later. Too short, and the stale reply would come in time to be
    // taken for the answer; too long, and the fresh one would be dropped with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The text is empty, so the request has no body, and "fresh" can only come from the reply.
    std::string text;
    EXPECT_EQ(CtpTransact(socket.get(), "cfgsvr", nullptr, text, nullptr, 0, 0, 2000), CTP_OK);
    EXPECT_EQ(text, "fresh");
}

TEST(CtpTransactTest, CallbackModesOverASocket)
{
    const std::string head = "CTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    struct Case
    {
        const char* label;
        // The first row tears a line end apart: "a", then CR, then LF with the next line. The line
        // is complete only with the third piece and must still be delivered once, without a stray
        // CR.
        std::vector<test::PeerStep> steps;
        int32_t raw;
        std::string seen;
    } cases[] = {
        { "line mode across reads",
          { Send(head + "a"), Send("\r", 50), Send("\nb\r\n", 50), Send("\r\nc\r\n", 50) },
          0,
          "a|b" },
        { "raw mode with Content-Length across reads",
          { Send(head + "0123"), Send("45", 50), Send("6789", 50) },
          1,
          "0123456789" },
        { "raw mode, peer closes before Content-Length",
          { Send(head + "0123"), Send("45", 50), CloseNow(50) },
          1,
          "012345" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Delivery delivery;
        g_delivery = &delivery;
        // A limit far beyond the bound: each reply ends by itself, not at the limit.
        Exchange exchange = RunExchange(c.steps, 30000, kRequestBody, nullptr, c.raw ? CollectRaw : CollectLine, c.raw);
        g_delivery = nullptr;
        EXPECT_EQ(exchange.result, CTP_OK);
        // With a callback the text holds the rest of the status line; the body goes to the
        // callback alone.
        EXPECT_EQ(exchange.text, " OK");
        EXPECT_EQ(delivery.seen, c.seen);
        EXPECT_LT(exchange.elapsedMs, 15000);
    }
}

// ---- RecvTimeout --------------------------------------------------------------------------

TEST(RecvTimeoutTest, WaitsAtMostTheTimeoutAndReadsAtMostSizeLessOne)
{
    // The bytes come after 200 ms and the close another 100 ms later, so the calls below meet a
    // silent, a readable and a closed socket in turn.
    ScriptedPeer peer({ Send("0123456789", 200), CloseNow(100) }, false);
    UniqueFd socket = peer.Connect();
    ASSERT_TRUE(socket.valid());
    char buffer[16];

    auto start = Clock::now();
    EXPECT_EQ(RecvTimeout(socket.get(), buffer, sizeof(buffer), 0), -2); // 0 only looks
    // A negative timeout acts like 0. Handed on to poll as it is, it would mean waiting without
    // end.
    EXPECT_EQ(RecvTimeout(socket.get(), buffer, sizeof(buffer), -5), -2);
    // A wait would have met the peer's bytes at 200 ms and read them; the bound only catches a hang.
    EXPECT_LT(MillisecondsSince(start), 5000);
    // A size of 1 is used up by the byte kept free, so the call fails. It must not take anything
    // from the socket, because the next read still expects all the bytes.
    EXPECT_EQ(RecvTimeout(socket.get(), buffer, 1, 1000), -1); // no room for a byte

    // A size of 5 gives 4 bytes, and the other 6 stay in the socket for the next call. It is an
    // ASSERT because the checks after it depend on exactly this split.
    ASSERT_EQ(RecvTimeout(socket.get(), buffer, 5, 2000), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(RecvTimeout(socket.get(), buffer, sizeof(buffer), 0), 6); // already there: looking suffices
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(RecvTimeout(socket.get(), buffer, sizeof(buffer), 2000), 0); // closed
    // An invalid descriptor gives the code for nothing readable, -2, and not the code for a
    // failure.
    EXPECT_EQ(RecvTimeout(-1, buffer, sizeof(buffer), 50), -2);
}

// ---- CtpCommand ---------------------------------------------------------------------------

TEST(CtpCommandTest, ParsesTheBodyWithTheTable)
{
    const std::string head = "CTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    struct Case
    {
        const char* label;
        std::string reply;
        int32_t result;
        // The target starts at 9. A reply that was read without a usable typeid line sets it to 0,
        // while a status other than 200 leaves the 9 in place.
        int32_t typeId;
        std::string text;
    } cases[] = {
        { "decimal", head + "typeid=3\r\n", CTP_OK, 3, "typeid" },
        { "hexadecimal", head + "name=x\r\ntypeid=0x1F\r\n", CTP_OK, 31, "name" },
        { "last line without CR LF", head + "typeid=3", CTP_OK, 0, "typeid=3" },
        { "no body read", "CTP/1.0 200 OK\r\n\r\ntypeid=3\r\n", CTP_OK, 0, "" },
        { "status leaves the target", "CTP/1.0 404 Not Found\r\n\r\n", 404, 9, " Not Found" },
        { "busy with Retry-After 32768 is negative, text empty", "CTP/1.0 503 Busy\r\nRetry-After: 32768\r\n\r\n",
          static_cast<int32_t>((32768u << 16) | 503u), 9, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedPeer peer({ Send(c.reply) });
        UniqueFd socket = peer.Connect();
        ASSERT_TRUE(socket.valid());
        // The start value is one that no reply contains, so untouched, cleared and parsed can be
        // told apart.
        int32_t typeId = 9;
        // The table has one entry, matching the count of 1 in the call, and writes straight into
        // the local variable, which must outlive the call.
        FieldSpec table[] = { { "typeid", FT_INT, &typeId, 0, nullptr } };
        std::string text = kRequestBody;
        // The value is read in decimal or hexadecimal, so 0x1F gives 31. A last line without CR LF
        // is not parsed: "typeid=3" alone leaves 0 in the target and the text whole. A negative
        // busy result empties the text, although the plain exchange would give " Busy".
        EXPECT_EQ(CtpCommand(socket.get(), "cfgsvr", text, table, 1, 0, nullptr, 1000), c.result);
        EXPECT_EQ(typeId, c.typeId);
        EXPECT_EQ(text, c.text); // the parse cut the text; its length ends at the first cut
        // No NUL may remain inside the string: after "name=x" was cut at the equals sign, the size
        // must be 4 and not the length of the whole body.
        EXPECT_EQ(text.size(), std::strlen(text.c_str()));
    }
}

} // namespace
} // namespace tessaly
