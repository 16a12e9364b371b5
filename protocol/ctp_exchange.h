// One CTP/1.0 command over a connected TCP socket.
#pragma once

#include "protocol/field_parser.h"

#include <cstdint>
#include <string>

namespace tessaly {

enum : int32_t { CTP_OK = 0, CTP_TIMEOUT = 1, CTP_BAD_REPLY = 3, CTP_SOCKET_ERROR = 10 };

// Body callback. Raw mode: `data` holds `length` unterminated bytes. Line mode: `data` is
// one terminated line without its CR LF, `length` its length. Returning 0 stops the delivery.
using CtpCallback = int32_t (*)(const char* data, int32_t length, int32_t user);

struct CtpHeaders {
    int32_t content_length;
    int32_t keep_alive;
    int32_t chunked;
    int32_t retry_after;
    char* host;
    char* content_type;
    char* accept_charset;
    char* accept_language;
    char* cookie;
    char* body;
};

char* CtpFormatHead(char* buffer, const char* command, uint32_t bodyLength, const char* extraHeaders);
int RecvTimeout(int socket, char* buffer, int size, int timeoutMs);
int32_t CtpParseStatus(const char* statusLine, std::string& text);
int32_t CtpParseHeaders(char* text, CtpHeaders& headers);
int32_t CtpTransact(int socket, const char* command, const char* extraHeaders, std::string& text, CtpCallback callback,
                    int32_t user, int32_t raw, int timeoutMs);
int32_t CtpCommand(int socket, const char* command, std::string& text, FieldSpec* table, int32_t count,
                   uint32_t flags, const char* extraHeaders, int timeoutMs);

} // namespace tessaly
