// The processes that hold a UDP port, found through a /proc tree: the socket tables name each
// socket's inode, and every process's descriptor links name the inodes it holds.
#pragma once

#include "hostnet/hostnet.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly {

// The socket inodes of the rows of /proc/net/udp or /proc/net/udp6 text whose local port is
// `port`, in row order. The header line, malformed rows and rows of inode 0 are skipped. Never
// fails.
std::vector<uint64_t> UdpSocketInodes(std::string_view table, uint16_t port);
// The inode that a descriptor's link text "socket:[12345]" names; none for any other text.
std::optional<uint64_t> SocketInodeOfLink(std::string_view link);

// The processes under `procRoot` (normally /proc) holding a socket of UDP port `port`, each
// once, in pid order, with its command name. Entries that cannot be read are skipped, so the
// result holds only what this user may see. Never fails.
std::vector<PortHolder> FindUdpPortHoldersIn(const std::filesystem::path& procRoot, uint16_t port);

} // namespace tessaly
