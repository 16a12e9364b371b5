/*
 * Answers type queries and a small web page on one listening socket per endpoint, with one
 * ServiceLoop thread polling them. Each round Prepare takes in queued moves and lists the sockets
 * to watch. Dispatch then accepts, reads requests through Serve, and sends what has come due.
 * Answer never writes to a socket itself: it queues timed pieces, and Flush sends them, which is
 * how the slow and broken replies are played without blocking other connections. Callers reach the
 * running thread only through Update, which leaves a move under the mutex and wakes the loop.
 */
#include "camsim/tcp_service.h"

#include "base/unique_fd.h"
#include "camsim/markup_escape.h"
#include "camsim/service_loop.h"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>

namespace tessaly::camsim {

namespace {

using Clock = ServiceLoop::Clock;
using std::chrono::milliseconds;

constexpr size_t kMaxConnections = 256; // more at once are accepted and closed
constexpr size_t kMaxRequestBytes = 8192; // a request that grows past this is dropped
constexpr auto kIdleLimit = milliseconds(3000); // a connection that says nothing is dropped
constexpr auto kSilentHold = milliseconds(10000); // a silent camera holds the connection this long
// The gaps between pieces must stay below kIdleLimit: dropAt is renewed when a piece is sent, so a
// longer pause would drop the connection in the middle of its answer.
constexpr auto kInterimGap = milliseconds(200); // between interim 100 replies
constexpr int kInterimCount = 3;
constexpr auto kEndlessGap = milliseconds(1000); // a rude camera: one 100 a second, for a minute
constexpr int kEndlessCount = 60;
constexpr auto kSplitGap = milliseconds(300); // between the reply head and its body
constexpr size_t kTrickleBytes = 3;
constexpr auto kTrickleGap = milliseconds(100);

// The length counts the body alone: with typeIdText "5" the body is 10 + 11 = 21 bytes, and
// without a type id just the 11 of the cfgsvr line.
std::string TypeReply(const TcpEndpoint& endpoint)
{
    std::string body;
    if (!endpoint.typeIdText.empty())
        body = "typeid=" + endpoint.typeIdText + "\r\n";
    body += "cfgsvr=ok\r\n";
    return "CTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
        + body;
}

// The name is escaped before the page is measured, so Content-Length is the size in bytes of what
// is really sent, even when escaping lengthens the name.
std::string WebPage(const TcpEndpoint& endpoint)
{
    std::string name = EscapeMarkup(endpoint.name);
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name
        + "</title></head>\n<body><h1>" + name + "</h1><p>Simulated camera</p></body></html>\n";
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size())
        + "\r\nConnection: close\r\n\r\n" + page;
}

// A part of an answer and the earliest time it may go. Flush looks at the front of the queue only,
// so pieces must be queued with due times that never decrease.
struct Piece
{
    Clock::time_point due;
    std::string bytes;
};

// One accepted client. An invalid fd marks it as finished; Dispatch erases it from the list in the
// same round.
struct Connection
{
    UniqueFd fd;
    TcpEndpoint endpoint; // as it was when the connection came
    std::string input;
    std::deque<Piece> output;
    Clock::time_point dropAt;
    bool closeAfterOutput = false;
};

// What a complete request asks for, once it is all there.
enum class Request { Incomplete, TypeQuery, OtherCommand, WebPage, Garbage };

// Sets `consumed` only when a whole request is there; for Incomplete and Garbage it is left alone.
// Example: "CMD cfgsvr CTP/1.0", "Content-Length: 5" and the body "-list" put headEnd at 37 and
// the body at 41, so consumed is 46 and the result is TypeQuery.
Request ReadRequest(const std::string& input, size_t& consumed)
{
    size_t headEnd = input.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return input.size() > kMaxRequestBytes ? Request::Garbage : Request::Incomplete;
    // Keeps the line end of the last header, so the searches for a line end below find one for
    // each line.
    std::string head = input.substr(0, headEnd + 2);
    if (head.rfind("GET ", 0) == 0) {
        consumed = headEnd + 4;
        return Request::WebPage;
    }
    if (head.rfind("CMD ", 0) != 0)
        return Request::Garbage;
    size_t bodyLength = 0;
    for (size_t at = head.find("\r\n") + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string line = head.substr(at, end - at);
        // More than 15 characters means that something follows the colon; strtoul skips the blank
        // before the number. Without this header the body length stays 0.
        if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
            char* stop = nullptr;
            unsigned long value = std::strtoul(line.c_str() + 15, &stop, 10);
            // Checked before the value is used, which also keeps the sum of head and body length
            // from overflowing.
            if (value > kMaxRequestBytes)
                return Request::Garbage;
            bodyLength = value;
        }
        at = end + 2;
    }
    if (input.size() < headEnd + 4 + bodyLength)
        return Request::Incomplete;
    consumed = headEnd + 4 + bodyLength;
    std::string requestLine = head.substr(0, head.find("\r\n"));
    std::string body = input.substr(headEnd + 4, bodyLength);
    if (requestLine == "CMD cfgsvr CTP/1.0" && body.find("-list") != std::string::npos)
        return Request::TypeQuery;
    return Request::OtherCommand;
}

} // namespace

// Split between two threads: the loop's thread owns the listeners and connections, while the
// fields under the mutex are where Update leaves work for it.
struct TcpService::State : ServiceLoop::Rounds
{
    struct Listener
    {
        TcpEndpoint endpoint;
        UniqueFd fd;
    };
    struct Move
    {
        size_t index;
        TcpEndpoint endpoint;
        UniqueFd fd; // invalid: same address and port, only the settings change
    };

    std::vector<Listener> listeners; // the loop's own once it runs
    std::list<Connection> connections; // the loop's own

    std::mutex mutex; // guards the fields below
    std::vector<TcpEndpoint> published; // what Update compares with, kept in step with listeners
    std::vector<Move> moves;

    ServiceLoop loop; // last, so that its thread ends before the fields above go

    Clock::time_point Prepare(Clock::time_point now, std::vector<pollfd>& watches) override;
    void Dispatch(std::span<const pollfd> watches) override;
    void ApplyMoves();
    void Accept(Listener& listener);
    void Serve(Connection& connection, Clock::time_point now);
    void Answer(Connection& connection, Request request, Clock::time_point now);
    bool Flush(Connection& connection, Clock::time_point now);
};

// Runs at the start of Prepare, before the sockets are listed, so that the listeners Dispatch
// walks are the same ones that were polled. The lock is held just for the swap. Assigning a new fd
// closes the old listening socket; connections already accepted carry on with their own copy of
// the endpoint.
void TcpService::State::ApplyMoves()
{
    std::vector<Move> pending;
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.swap(moves);
    }
    for (Move& move : pending) {
        Listener& listener = listeners[move.index];
        listener.endpoint = move.endpoint;
        if (move.fd.valid())
            listener.fd = std::move(move.fd);
    }
}

void TcpService::State::Accept(Listener& listener)
{
    // At most 16 per listener and round, so that a burst cannot starve the connections; the rest
    // wait in the backlog and poll reports them again.
    for (int i = 0; i < 16; ++i) {
        UniqueFd fd(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid())
            return;
        const TcpEndpoint& endpoint = listener.endpoint;
        if (endpoint.fault == TcpFault::CloseAtOnce || connections.size() >= kMaxConnections)
            continue; // closed as it goes out of scope
        Connection connection;
        connection.fd = std::move(fd);
        connection.endpoint = endpoint;
        // For a silent camera this is final: Serve returns before renewing dropAt and no piece is
        // ever sent, so the connection ends after 10 seconds whatever the client sends.
        connection.dropAt = Clock::now() + (endpoint.fault == TcpFault::Silent ? kSilentHold : kIdleLimit);
        connections.push_back(std::move(connection));
    }
}

// Turns a request into queued pieces. The endpoint's fault shapes the type query's answer only;
// the web page and the 501 go out plainly.
void TcpService::State::Answer(Connection& connection, Request request, Clock::time_point now)
{
    const TcpEndpoint& endpoint = connection.endpoint;
    auto queue = [&connection](Clock::time_point due, std::string bytes) {
        connection.output.push_back({ due, std::move(bytes) });
    };
    if (request == Request::WebPage) {
        queue(now, WebPage(endpoint));
        connection.closeAfterOutput = true;
        return;
    }
    if (request == Request::OtherCommand) {
        queue(now, "CTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    std::string reply = TypeReply(endpoint);
    switch (endpoint.fault) {
    // With `now` as 0, the interim replies are due at 0, 200 and 400 ms and the real one at 600
    // ms.
    case TcpFault::Interim100: {
        auto due = now;
        for (int i = 0; i < kInterimCount; ++i, due += kInterimGap)
            queue(due, "CTP/1.0 100 Continue\r\n\r\n");
        queue(due, reply);
        break;
    }
    // The last of the 60 is due at 59 s; nothing follows it, so a client that stays quiet is
    // dropped by the idle limit about 3 s later.
    case TcpFault::Endless100: {
        auto due = now;
        for (int i = 0; i < kEndlessCount; ++i, due += kEndlessGap)
            queue(due, "CTP/1.0 100 Continue\r\n\r\n");
        break;
    }
    case TcpFault::Busy503:
        queue(now, "CTP/1.0 503 Service Unavailable\r\nRetry-After: 5\r\n\r\n");
        break;
    case TcpFault::SplitBody: {
        // The blank line belongs to the head, so the second piece is exactly the body.
        size_t head = reply.find("\r\n\r\n") + 4;
        queue(now, reply.substr(0, head));
        queue(now + kSplitGap, reply.substr(head));
        break;
    }
    // For typeIdText "5" the reply is 64 + 21 = 85 bytes, thus 29 pieces: 28 of three bytes and
    // one of a single byte, the last due after 2.8 s.
    case TcpFault::Trickle: {
        auto due = now;
        for (size_t at = 0; at < reply.size(); at += kTrickleBytes, due += kTrickleGap)
            queue(due, reply.substr(at, kTrickleBytes));
        break;
    }
    default:
        queue(now, reply); // the whole reply in one write, as the client's head read needs it
        break;
    }
}

// Sends every piece that is due. Returns false when the connection is to be dropped.
bool TcpService::State::Flush(Connection& connection, Clock::time_point now)
{
    while (!connection.output.empty() && connection.output.front().due <= now) {
        const std::string& bytes = connection.output.front().bytes;
        ssize_t sent = ::send(connection.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Replies are small; one that does not fit the socket's buffer at once means a peer
        // that does not read, and is dropped rather than waited for.
        if (sent != static_cast<ssize_t>(bytes.size()))
            return false;
        connection.output.pop_front();
        // Progress counts as activity, which keeps a slow answer alive longer than kIdleLimit in
        // total.
        connection.dropAt = now + kIdleLimit;
    }
    // Ends the sending side only, so the client can read the page to its end; the socket itself
    // goes when the client closes or dropAt passes. The flag is cleared because Flush runs again
    // each round.
    if (connection.output.empty() && connection.closeAfterOutput) {
        ::shutdown(connection.fd.get(), SHUT_WR);
        connection.closeAfterOutput = false;
    }
    return true;
}

// Reads one chunk per round; anything beyond 2048 bytes stays in the socket, and the next poll
// reports it. A reset fd tells Dispatch to erase the connection.
void TcpService::State::Serve(Connection& connection, Clock::time_point now)
{
    char chunk[2048];
    ssize_t received = ::recv(connection.fd.get(), chunk, sizeof(chunk), 0);
    // Zero means the client has closed its sending side; pieces still queued are then discarded.
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
        connection.fd.reset();
        return;
    }
    if (received < 0 || connection.endpoint.fault == TcpFault::Silent)
        return; // a silent camera takes the bytes and says nothing
    connection.input.append(chunk, static_cast<size_t>(received));
    connection.dropAt = now + kIdleLimit;
    // One request at a time: the next is looked at when this one's answer has gone.
    while (connection.output.empty() && connection.fd.valid()) {
        size_t consumed = 0;
        Request request = ReadRequest(connection.input, consumed);
        if (request == Request::Incomplete)
            return;
        if (request == Request::Garbage) {
            connection.fd.reset();
            return;
        }
        // Removes this request alone, so bytes of a following one stay in the input.
        connection.input.erase(0, consumed);
        Answer(connection, request, now);
        // Flushing here sends an answer that is due now at once and empties the queue, which lets
        // the loop go on to the next request; a delayed piece left in the queue ends the loop.
        if (!Flush(connection, now))
            connection.fd.reset();
    }
}

// Listeners first, then connections, in the order Dispatch reads them back.
Clock::time_point TcpService::State::Prepare(Clock::time_point now, std::vector<pollfd>& watches)
{
    ApplyMoves();
    // The wait is a second at most, and shorter when a piece falls due or a connection reaches its
    // drop time sooner.
    auto next = now + milliseconds(1000);
    for (Listener& listener : listeners)
        watches.push_back({ listener.fd.get(), POLLIN, 0 });
    for (Connection& connection : connections) {
        watches.push_back({ connection.fd.get(), POLLIN, 0 });
        next = std::min(next, connection.dropAt);
        if (!connection.output.empty())
            next = std::min(next, connection.output.front().due);
    }
    return next;
}

void TcpService::State::Dispatch(std::span<const pollfd> watches)
{
    size_t at = 0;
    for (Listener& listener : listeners) {
        if (watches[at++].revents & POLLIN)
            Accept(listener);
    }
    // Taken after accepting, and used for the whole pass over the connections.
    const auto now = Clock::now();
    for (auto it = connections.begin(); it != connections.end();) {
        Connection& connection = *it;
        // Connections accepted in this round have no watch yet.
        if (at < watches.size() && watches[at].fd == connection.fd.get()) {
            if (watches[at].revents & (POLLIN | POLLHUP | POLLERR))
                Serve(connection, now);
            ++at;
        }
        // Done with or without input, since delayed pieces come due while the client is quiet. It
        // precedes the check of dropAt because sending moves that time forward.
        if (connection.fd.valid() && !Flush(connection, now))
            connection.fd.reset();
        if (connection.fd.valid() && now >= connection.dropAt)
            connection.fd.reset();
        it = connection.fd.valid() ? std::next(it) : connections.erase(it);
    }
}

TcpService::TcpService() = default;

TcpService::~TcpService()
{
    Stop();
}

// Builds everything in a local state, so a failure at any endpoint closes the sockets opened
// before it and leaves the service stopped. The listeners are filled before the loop starts and
// need no lock here.
bool TcpService::Start(const std::vector<TcpEndpoint>& endpoints, std::string& error)
{
    if (m_state) {
        error = "the service port is already running";
        return false;
    }
    auto state = std::make_unique<State>();
    for (const TcpEndpoint& endpoint : endpoints) {
        UniqueFd fd = ListenTcp(endpoint.address, endpoint.port, error);
        if (!fd.valid())
            return false;
        state->listeners.push_back({ endpoint, std::move(fd) });
        state->published.push_back(endpoint);
    }
    if (!state->loop.Start(*state, error))
        return false;
    m_state = std::move(state);
    return true;
}

// The new socket is bound in the caller's thread, so a failure can be reported at once, and before
// `published` changes, so the old endpoint then goes on serving. The lock is held throughout,
// which keeps the queued moves in the same order as the changes to `published`.
bool TcpService::Update(size_t index, const TcpEndpoint& endpoint, std::string& error)
{
    if (!m_state) {
        error = "the service port is not running";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (index >= m_state->published.size()) {
        error = "no service endpoint " + std::to_string(index);
        return false;
    }
    TcpEndpoint& current = m_state->published[index];
    UniqueFd fd;
    if (current.address != endpoint.address || current.port != endpoint.port) {
        fd = ListenTcp(endpoint.address, endpoint.port, error);
        if (!fd.valid())
            return false;
    }
    current = endpoint;
    m_state->moves.push_back({ index, endpoint, std::move(fd) });
    m_state->loop.Wake();
    return true;
}

// Ends the loop before the state is destroyed, since its thread uses those sockets. A repeated
// call does nothing, and Start may be called again afterwards.
void TcpService::Stop()
{
    if (!m_state)
        return;
    m_state->loop.Stop();
    m_state.reset(); // closes every socket
}

} // namespace tessaly::camsim
