// Feeds arbitrary bytes to the host-fact parsers. The first byte picks the parser; the rest is
// the input: an rtnetlink dump, whose first message names the identity that every later one
// must carry, or the text of a UDP socket table or of a descriptor link.
#include "hostnet/netlink_dump.h"
#include "hostnet/port_holders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// A failed parse must hand out no rows.
template<typename Row, typename Parse>
void ParseDump(Parse parse, std::span<const uint8_t> dump, const tessaly::DumpIdentity& identity)
{
    std::vector<Row> rows;
    if (parse(dump, identity, rows) != 0 && !rows.empty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    // A heap copy of exactly the input's size, so that a one-byte overread is caught.
    const size_t dumpSize = size - 1;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[dumpSize > 0 ? dumpSize : 1]);
    if (dumpSize > 0)
        std::memcpy(copy.get(), data + 1, dumpSize);
    const std::span<const uint8_t> dump(copy.get(), dumpSize);
    const std::string_view text(reinterpret_cast<const char*>(copy.get()), dumpSize);

    tessaly::DumpIdentity identity {};
    tessaly::FirstMessageIdentity(dump, identity);
    switch (selector % 8) {
    case 0:
        ParseDump<tessaly::LocalAddress>(tessaly::ParseAddressDump, dump, identity);
        break;
    case 1:
        ParseDump<tessaly::RouteRow>(tessaly::ParseRouteDump, dump, identity);
        break;
    case 2:
        ParseDump<uint32_t>(tessaly::ParseLinkDump, dump, identity);
        break;
    case 3:
        ParseDump<tessaly::NeighbourRow>(tessaly::ParseNeighbourDump, dump, identity);
        break;
    case 4: {
        std::vector<tessaly::LinkRow> rows;
        if (tessaly::ParseLinkRowDump(dump, identity, rows) != 0 && !rows.empty())
            __builtin_trap();
        for (const tessaly::LinkRow& row : rows) {
            if (row.index == 0 || row.name.empty() || row.name.size() > 15)
                __builtin_trap(); // a name the kernel could not have given
        }
        break;
    }
    case 5:
        ParseDump<tessaly::CardAddressRow>(tessaly::ParseCardAddressDump, dump, identity);
        break;
    case 6: {
        const std::vector<uint64_t> inodes = tessaly::UdpSocketInodes(text, 7999);
        if (std::find(inodes.begin(), inodes.end(), 0u) != inodes.end())
            __builtin_trap(); // inode 0 is no socket
        return 0;
    }
    default:
        tessaly::SocketInodeOfLink(text);
        return 0;
    }
    tessaly::ScanDatagram(dump, identity);
    tessaly::ParseAcknowledgement(dump, identity);
    return 0;
}
