// Writing a whole file so that it is either left as it was or holds all of the new bytes: every
// write and the flush to the disk are checked before the new file takes the old one's name.
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// Writes all of `bytes` to `fd`, again after EINTR and after a short write. Returns 0, or the
// errno of the write that failed (ENOSPC for one that wrote nothing). Never throws.
int WriteAll(int fd, std::string_view bytes);

// Writes `bytes` to `path` through a new temporary file beside it (created with O_EXCL, so it is
// never someone else's), checks each write, flushes it to the disk, gives it the old file's
// permissions (a new file gets 0666 less the umask) and renames it over `path`; a symbolic link
// at `path` is followed, so its target is replaced. Returns 0 on success, else the errno of the
// step that failed (ENOSPC, EFBIG, EACCES, EISDIR, ENOENT, ...), with the temporary file
// removed and `path` untouched. Never throws.
int WriteFileAtomically(const std::string& path, std::string_view bytes);

} // namespace tessaly
