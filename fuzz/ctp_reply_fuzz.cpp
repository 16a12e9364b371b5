// Feeds arbitrary reply bytes, split into reads where the input says, through the exchange's
// reply handling: status line, headers and the three ways of delivering the body.
//
// Input: one mode byte, then reads. Mode bits 0-1: 0 no callback, 1 line mode, 2 and 3 raw
// mode; bit 2: once the reads run out, the reader times out instead of reporting a close;
// bits 4-7: the callback says stop on that call (0: never). Each read starts with a length
// byte L: below 0xF0 the next L bytes; 0xFE a read that times out; 0xFF a read that fails;
// otherwise a length of ((L & 0x0F) << 8) + the next byte. A read longer than the exchange asks
// for is handed out over several reads, as a socket does.
#include "protocol/ctp_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using tessaly::ctp_detail::kExchangeBufferSize;

struct Script
{
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    size_t pending = 0; // bytes of the current read not yet handed out
    int afterEnd = 0;
    const char* buffer = nullptr; // the exchange's buffer, for the bounds checks
    size_t calls = 0;
    size_t limit = 0; // reads the exchange may ask for at most
    int stopOn = 0;
    int callbackCalls = 0;
};
Script* g_script = nullptr;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool InsideBuffer(const char* data, size_t length)
{
    return data >= g_script->buffer && data + length <= g_script->buffer + kExchangeBufferSize;
}

int Read(void* context, char* buffer, int size, int timeoutMs)
{
    Script& script = *static_cast<Script*>(context);
    Check(++script.calls <= script.limit); // every reply ends in a bounded number of reads
    Check(size >= 2 && InsideBuffer(buffer, static_cast<size_t>(size)) && timeoutMs >= 0);
    if (script.pending == 0) {
        if (script.next >= script.end)
            return script.afterEnd;
        uint8_t length = *script.next++;
        if (length == 0xFE)
            return -2;
        if (length == 0xFF)
            return -1;
        size_t count = length;
        if (length >= 0xF0) {
            count = static_cast<size_t>(length & 0x0F) << 8;
            if (script.next < script.end)
                count += *script.next++;
        }
        script.pending = std::min(count, static_cast<size_t>(script.end - script.next));
    }
    size_t count = std::min(script.pending, static_cast<size_t>(size - 1));
    std::memcpy(buffer, script.next, count);
    script.next += count;
    script.pending -= count;
    return static_cast<int>(count);
}

int32_t Stop()
{
    return ++g_script->callbackCalls == g_script->stopOn ? 0 : 1;
}

int32_t OnLine(const char* line, int32_t length, int32_t user)
{
    Check(user == 42 && length >= 0 && InsideBuffer(line, static_cast<size_t>(length) + 1) && line[length] == '\0');
    return Stop();
}

int32_t OnBytes(const char* data, int32_t length, int32_t user)
{
    Check(user == 42 && length >= 0 && length < kExchangeBufferSize && InsideBuffer(data, static_cast<size_t>(length)));
    return Stop();
}

bool ValidResult(int32_t result)
{
    return result == tessaly::CTP_OK || result == tessaly::CTP_TIMEOUT || result == tessaly::CTP_BAD_REPLY
        || result == tessaly::CTP_SOCKET_ERROR || (result > 100 && result <= 599)
        || (static_cast<uint32_t>(result) & 0xFFFF) == 503;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // A heap copy of exactly the input's size, so that reading one byte past it is caught.
    std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
    std::memcpy(input.get(), data, size);
    std::unique_ptr<char[]> buffer(new char[kExchangeBufferSize]);

    const uint8_t mode = input[0];
    Script script;
    script.next = input.get() + 1;
    script.end = input.get() + size;
    script.afterEnd = (mode & 4) ? -2 : 0;
    script.buffer = buffer.get();
    script.limit = size + 2;
    script.stopOn = mode >> 4;
    g_script = &script;

    tessaly::CtpCallback callback = nullptr;
    if ((mode & 3) == 1)
        callback = OnLine;
    else if ((mode & 3) >= 2)
        callback = OnBytes;
    std::string text = "-list\r\n\r\n";
    int32_t result
        = tessaly::ctp_detail::HandleReply(buffer.get(), Read, &script, text, callback, 42, (mode & 3) >= 2, 5000, {});
    Check(ValidResult(result));
    Check(text.size() < static_cast<size_t>(kExchangeBufferSize));
    g_script = nullptr;
    return 0;
}
