// One received discovery datagram, exactly as recvfrom delivered it, through the search's
// per-datagram step: untargeted and targeted, into an array that already holds records.
#include "protocol/discovery_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using tessaly::CameraInfo;
using tessaly::discovery_internal::HandleReplyDatagram;
using tessaly::discovery_internal::kReplyLimit;

namespace {

void RunOnce(const uint8_t* data, size_t size, const char* serial, std::vector<CameraInfo>& found)
{
    // The search receives at most kReplyLimit bytes and learns the full length from MSG_TRUNC; the
    // heap copy is exactly what it holds plus the byte for the NUL, so ASan sees any overread.
    const size_t kept = std::min(size, kReplyLimit);
    std::unique_ptr<char[]> buffer(new char[kept + 1]);
    std::memcpy(buffer.get(), data, kept);
    HandleReplyDatagram(buffer.get(), size, serial, found);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<CameraInfo> found;
    found.reserve(10);
    RunOnce(data, size, nullptr, found);
    RunOnce(data, size, nullptr, found); // the same datagram again is a repeat
    std::vector<CameraInfo> targeted;
    targeted.reserve(2);
    RunOnce(data, size, "CAM1", targeted);
    return 0;
}
