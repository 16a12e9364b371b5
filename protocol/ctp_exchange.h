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

struct CtpHeaders
{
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

// Writes the request head ("CMD <command> CTP/1.0", a Content-Length line when bodyLength is not
// 0, the extra header lines when not null or empty, the blank line) terminated at `buffer` and
// returns the terminator's address. Cannot fail; the caller's buffer must hold the head.
char* CtpFormatHead(char* buffer, const char* command, uint32_t bodyLength, const char* extraHeaders);

// Waits with poll up to timeoutMs (0 or less only looks) for `socket` to become readable, then
// receives once. Returns the bytes read (at most size - 1, not terminated), 0 when the peer has
// closed, -1 when the read fails or size is below 2, -2 when not readable in time or the wait failed.
int RecvTimeout(int socket, char* buffer, int size, int timeoutMs);

// Parses a status line without its CR LF. Returns CTP_OK for 200, CTP_BAD_REPLY when the line is
// not "CTP/1.0", one separator and a number from 100 to 599 (text untouched), else the number;
// for an accepted number sets `text` to what follows the number's digits.
int32_t CtpParseStatus(const char* statusLine, std::string& text);

// Parses the header block that begins at `text` (just after the status line) in place; the
// record's pointers point into `text`. Returns 0, or 400 when no blank line ends the block
// (then only content_length -1 and the zeros are set, body null).
int32_t CtpParseHeaders(char* text, CtpHeaders& headers);

// One exchange on a connected blocking socket: sends the request (body = `text`), reads the
// reply head within timeoutMs per read and delivers the body to `text` (no callback) or to
// `callback` (raw bytes when `raw`, else line by line). The whole exchange ends within 30 s.
// Returns CTP_OK, CTP_TIMEOUT ("Timeout"), CTP_BAD_REPLY (text unchanged), CTP_SOCKET_ERROR
// ("Socket error"; also for a request that does not fit the 4000-byte exchange buffer, which is
// then not sent), another status number (its status text), or the busy result of a 503 reply.
int32_t CtpTransact(int socket, const char* command, const char* extraHeaders, std::string& text, CtpCallback callback,
                    int32_t user, int32_t raw, int timeoutMs);

// CtpTransact without a callback, then on CTP_OK parses the reply body in `text` with
// ParseFields(table, count, flags); captured pointers point into `text`. Returns CtpTransact's
// result; a negative (busy) result empties `text`.
int32_t CtpCommand(int socket, const char* command, std::string& text, FieldSpec* table, int32_t count, uint32_t flags,
                   const char* extraHeaders, int timeoutMs);

} // namespace tessaly
