// One device service answer body through one answer parser, chosen at build time by
// ONVIF_ANSWER_PARSER and ONVIF_ANSWER_TYPE, so that each parser is a target of its own.
#include "onvif/device_service.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(buffer.get(), data, size);
    using namespace tessaly::onvif;
    ONVIF_ANSWER_TYPE out {};
    CallError error;
    const CallStatus status = ONVIF_ANSWER_PARSER(buffer.get(), size, out, error);
    // The status and the error agree, and a fault comes with its parts only when it is one.
    if (status != error.status || (status != CallStatus::Fault && !error.fault.code.empty()))
        __builtin_trap();
    return 0;
}
