// Test helper: fills the file system of a folder to the last byte, so that the next write there
// fails with ENOSPC. Header-only, no test framework.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tessaly::test {

// Writes the file `folder`/filler until the file system is full: large blocks, then single bytes,
// until a write fails with ENOSPC. Returns whether it got there (a bounded number of writes).
inline bool FillDisk(const std::string& folder)
{
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[65536] = {};
    bool full = false;
    for (size_t size = sizeof block; size > 0 && !full; size /= 16) {
        for (int writes = 0; writes < 1 << 16; ++writes) {
            if (write(fd, block, size) >= 0)
                continue;
            if (errno != ENOSPC)
                break;
            full = size == 1;
            break;
        }
    }
    close(fd);
    return full;
}

} // namespace tessaly::test
