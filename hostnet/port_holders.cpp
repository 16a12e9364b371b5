#include "hostnet/port_holders.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace tessaly {

namespace {

namespace fs = std::filesystem;

// Socket tables grow with the sockets of the namespace; this only stops a runaway read.
constexpr size_t kMaxTableBytes = 64u << 20;
// A command name is at most 15 bytes and a line end.
constexpr size_t kMaxCommandBytes = 64;

std::string ReadText(const fs::path& path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char chunk[8192];
    while (in && text.size() < limit) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - text.size())));
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    return text;
}

// The blank-separated words of one line.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// A whole word as a number in `base`; none when any character is not a digit of it.
template<typename Number> std::optional<Number> WholeNumber(std::string_view word, int base)
{
    Number value {};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// The port of a local address column "0100007F:1F3F" or its 32-digit IPv6 form.
std::optional<uint16_t> PortOfAddressColumn(std::string_view column)
{
    const size_t colon = column.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view address = column.substr(0, colon);
    if ((address.size() != 8 && address.size() != 32)
        || address.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    const std::string_view port = column.substr(colon + 1);
    if (port.size() != 4)
        return std::nullopt;
    return WholeNumber<uint16_t>(port, 16);
}

// The command name of a process, less its line end; empty when it cannot be read.
std::string CommandName(const fs::path& processDirectory)
{
    std::string name = ReadText(processDirectory / "comm", kMaxCommandBytes);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    return name;
}

// Whether one of the descriptors of a process is a socket of `inodes`. Unreadable directories
// and links count as holding none.
bool HoldsOneOf(const fs::path& processDirectory, const std::vector<uint64_t>& inodes)
{
    // Every step takes an error code: a process may end while its descriptors are read.
    std::error_code error;
    for (fs::directory_iterator descriptor(processDirectory / "fd", error);
         !error && descriptor != fs::directory_iterator(); descriptor.increment(error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(descriptor->path(), linkError);
        if (linkError)
            continue;
        const auto inode = SocketInodeOfLink(target.native());
        if (inode && std::find(inodes.begin(), inodes.end(), *inode) != inodes.end())
            return true;
    }
    return false;
}

} // namespace

std::vector<uint64_t> UdpSocketInodes(std::string_view table, uint16_t port)
{
    std::vector<uint64_t> inodes;
    bool header = true;
    while (!table.empty()) {
        const size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        if (std::exchange(header, false))
            continue;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        const std::vector<std::string_view> words = Words(line);
        if (words.size() < 10 || words[0].empty() || words[0].back() != ':')
            continue;
        const auto localPort = PortOfAddressColumn(words[1]);
        const auto inode = WholeNumber<uint64_t>(words[9], 10);
        if (localPort && *localPort == port && inode && *inode != 0)
            inodes.push_back(*inode);
    }
    return inodes;
}

std::optional<uint64_t> SocketInodeOfLink(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']'))
        return std::nullopt;
    return WholeNumber<uint64_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1), 10);
}

std::vector<PortHolder> FindUdpPortHoldersIn(const fs::path& procRoot, uint16_t port)
{
    std::vector<uint64_t> inodes = UdpSocketInodes(ReadText(procRoot / "net/udp", kMaxTableBytes), port);
    const std::vector<uint64_t> inodes6 = UdpSocketInodes(ReadText(procRoot / "net/udp6", kMaxTableBytes), port);
    inodes.insert(inodes.end(), inodes6.begin(), inodes6.end());
    if (inodes.empty())
        return {};

    std::vector<PortHolder> holders;
    std::error_code error;
    for (fs::directory_iterator process(procRoot, error); !error && process != fs::directory_iterator();
         process.increment(error)) {
        const auto pid = WholeNumber<int>(process->path().filename().native(), 10);
        if (!pid || *pid <= 0 || !HoldsOneOf(process->path(), inodes))
            continue;
        holders.push_back({ *pid, CommandName(process->path()) });
    }
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

} // namespace tessaly
