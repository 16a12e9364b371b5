#include "base/process_guard.h"

#include <cstring>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace tessaly {

bool DisableCoreDumps()
{
    const rlimit none { 0, 0 };
    const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
    // Not dumpable also means no core when the limit is raised again, and no ptrace attach.
    const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

void WipeSecret(void* buffer, std::size_t size)
{
    if (buffer != nullptr && size != 0)
        explicit_bzero(buffer, size);
}

void WipeSecret(std::string& secret)
{
    // The whole capacity: an earlier, longer value may still stand behind the current end.
    secret.resize(secret.capacity());
    WipeSecret(secret.data(), secret.size());
    secret.clear();
}

} // namespace tessaly
