// Inside the CTP exchange: the reply handling over any reader, and the exchange's time limits,
// so that tests and the fuzzer can choose where reads split and need not wait out real limits.
// Not part of the protocol layer's interface.
#pragma once

#include "protocol/ctp_exchange.h"

#include <cstdint>
#include <string>

namespace tessaly::ctp_detail {

// One buffer per exchange: the request first, then every read of the reply.
inline constexpr int kExchangeBufferSize = 4000;

struct ExchangeLimits
{
    // The whole exchange ends by this time, however many interim 100 replies or body bytes a
    // peer keeps sending (each read alone is bounded, their number is not).
    int overallMs = 30000;
    int rawChunkMs = 2000; // each body read in raw mode
    int lineRefillMs = 1000; // each body read in line mode
};

// Reads into `buffer` as RecvTimeout does: at most size - 1 bytes, 0 when the peer closed,
// -1 when the read failed, -2 when nothing became readable within `timeoutMs`.
using ReplyReader = int (*)(void* context, char* buffer, int size, int timeoutMs);

// Reads and handles one reply (status, headers, body delivery) with `read` into `buffer`, which
// holds kExchangeBufferSize bytes. Returns and leaves in `text` what CtpTransact does.
int32_t HandleReply(char* buffer, ReplyReader read, void* context, std::string& text, CtpCallback callback,
                    int32_t user, int32_t raw, int timeoutMs, const ExchangeLimits& limits);

// CtpTransact with chosen limits; CtpTransact itself uses the defaults.
int32_t Transact(int socket, const char* command, const char* extraHeaders, std::string& text, CtpCallback callback,
                 int32_t user, int32_t raw, int timeoutMs, const ExchangeLimits& limits);

} // namespace tessaly::ctp_detail
