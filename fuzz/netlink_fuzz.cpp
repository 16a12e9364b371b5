// Feeds arbitrary bytes to the rtnetlink dump parsers. The first byte picks the parser; the rest
// is the dump, whose first message names the identity that every later one must carry.
#include "hostnet/netlink_dump.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    // A heap copy of exactly the dump's size, so that a one-byte overread is caught.
    const size_t dumpSize = size - 1;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[dumpSize > 0 ? dumpSize : 1]);
    if (dumpSize > 0)
        std::memcpy(copy.get(), data + 1, dumpSize);
    const std::span<const uint8_t> dump(copy.get(), dumpSize);

    tessaly::DumpIdentity identity {};
    tessaly::FirstMessageIdentity(dump, identity);
    switch (selector % 4) {
    case 0: {
        std::vector<tessaly::LocalAddress> rows;
        if (tessaly::ParseAddressDump(dump, identity, rows) != 0 && !rows.empty())
            __builtin_trap(); // a failed parse must hand out no rows
        break;
    }
    case 1: {
        std::vector<tessaly::RouteRow> rows;
        if (tessaly::ParseRouteDump(dump, identity, rows) != 0 && !rows.empty())
            __builtin_trap();
        break;
    }
    case 2: {
        std::vector<uint32_t> rows;
        if (tessaly::ParseLinkDump(dump, identity, rows) != 0 && !rows.empty())
            __builtin_trap();
        break;
    }
    default: {
        std::vector<tessaly::NeighbourRow> rows;
        if (tessaly::ParseNeighbourDump(dump, identity, rows) != 0 && !rows.empty())
            __builtin_trap();
        break;
    }
    }
    tessaly::ScanDatagram(dump, identity);
    tessaly::ParseAcknowledgement(dump, identity);
    return 0;
}
