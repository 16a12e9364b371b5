// camsim's log: one line per event, for the tests to read back, and the words its lines are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <string>

namespace tessaly::camsim {

// CLOCK_MONOTONIC in microseconds: the time stamp of every log line.
int64_t NowUs();

// `length` bytes as lower-case hex digits, two a byte.
std::string HexText(const char* bytes, size_t length);

// "a.b.c.d:port" for an address in network byte order and a port in host byte order.
std::string AddressText(uint32_t address, uint16_t port);
std::string AddressText(const sockaddr_in& address);

class EventLog
{
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens `path` for writing, emptied; an empty path logs nothing. False when it cannot be opened.
    bool Open(const std::string& path);
    bool enabled() const { return m_file != nullptr; }
    // Line and Flush may be called from the service threads as well.
    void Line(const std::string& line);
    void Flush();

private:
    std::mutex m_mutex;
    FILE* m_file = nullptr;
};

} // namespace tessaly::camsim
