#include "protocol/set_ip.h"

namespace tessaly {

// Placeholder until set-IP lands.
SetIpOutcome BroadcastSetIp(const char*, const char*, const char*, bool, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, int32_t)
{
    return {SETIP_NO_ANSWER, {}};
}

} // namespace tessaly
