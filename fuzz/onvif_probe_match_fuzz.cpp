// One received WS-Discovery datagram, exactly as recvmsg delivered it, through the search's
// collector (parse, RelatesTo check, duplicate test), twice so that the duplicate path runs.
#include "onvif/ws_discovery.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy of exactly the input's size, so that ASan sees a one-byte overread.
    std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(buffer.get(), data, size);
    tessaly::onvif::ProbeMatchCollector collector({ "urn:uuid:5f0c2a9e-1111-4222-8333-944455556666" });
    collector.Offer(buffer.get(), size, 0, {});
    collector.Offer(buffer.get(), size, 0, {});
    for (const tessaly::onvif::OnvifRecord& record : collector.Take()) {
        if (record.endpoint.empty())
            __builtin_trap(); // the parser promises to leave such entries out
    }
    return 0;
}
