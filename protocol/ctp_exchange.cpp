#include "protocol/ctp_exchange.h"

namespace tessaly {

// Placeholders until the CTP exchange lands.
char* CtpFormatHead(char* buffer, const char*, uint32_t, const char*)
{
    buffer[0] = '\0';
    return buffer;
}
int RecvTimeout(int, char*, int, int) { return -2; }
int32_t CtpParseStatus(const char*, std::string&) { return CTP_BAD_REPLY; }
int32_t CtpParseHeaders(char*, CtpHeaders& headers)
{
    headers = CtpHeaders{};
    headers.content_length = -1;
    return 0;
}
int32_t CtpTransact(int, const char*, const char*, std::string& text, CtpCallback, int32_t, int32_t, int)
{
    text = "Timeout";
    return CTP_TIMEOUT;
}
int32_t CtpCommand(int, const char*, std::string& text, FieldSpec*, int32_t, uint32_t, const char*, int)
{
    text = "Timeout";
    return CTP_TIMEOUT;
}

} // namespace tessaly
