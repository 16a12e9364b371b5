#include "camsim/event_log.h"

#include <arpa/inet.h>
#include <ctime>

namespace tessaly::camsim {

int64_t NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::string HexText(const char* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        hex += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return hex;
}

std::string AddressText(uint32_t address, uint16_t port)
{
    char text[INET_ADDRSTRLEN] = "?";
    in_addr in { address };
    inet_ntop(AF_INET, &in, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

std::string AddressText(const sockaddr_in& address)
{
    return AddressText(address.sin_addr.s_addr, ntohs(address.sin_port));
}

EventLog::~EventLog()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool EventLog::Open(const std::string& path)
{
    if (path.empty())
        return true;
    m_file = std::fopen(path.c_str(), "w");
    if (m_file != nullptr)
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
    return m_file != nullptr;
}

void EventLog::Line(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file != nullptr)
        std::fprintf(m_file, "%s\n", line.c_str());
}

void EventLog::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file != nullptr)
        std::fflush(m_file);
}

} // namespace tessaly::camsim
