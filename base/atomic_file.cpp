#include "base/atomic_file.h"

#include "base/unique_fd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The file that `path` names, through a symbolic link; `path` itself when it names none yet.
std::string FinalPath(const std::string& path)
{
    struct stat link = {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// A new temporary file beside `path`, ".name.XXXXXXXX" with a random tail. Returns the open
// descriptor and its name, or an invalid descriptor with errno set.
UniqueFd CreateTemporaryBeside(const std::string& path, std::string& temporary)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[8] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // Without the kernel's randomness the pid and a counter still make the name unlikely
            // to be taken, and O_EXCL makes sure it is not.
            for (size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>((getpid() >> (i * 4)) + attempt * 7 + i);
        }
        std::string tail;
        for (unsigned char byte : random)
            tail += kDigits[byte % (sizeof kDigits - 1)];
        temporary = folder + "." + name + "." + tail;
        UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.valid() || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

} // namespace

int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A write that takes nothing makes no progress; the disk is full in all but name.
        if (written == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    const std::string target = FinalPath(path);
    std::string temporary;
    UniqueFd fd = CreateTemporaryBeside(target, temporary);
    if (!fd.valid())
        return errno;
    const auto fail = [&](int error) {
        fd.reset();
        unlink(temporary.c_str());
        return error;
    };
    if (const int error = WriteAll(fd.get(), bytes); error != 0)
        return fail(error);
    struct stat old = {};
    if (stat(target.c_str(), &old) == 0 && fchmod(fd.get(), old.st_mode & 07777) != 0)
        return fail(errno);
    // The data reaches the disk before the name moves, so that a crash leaves the old file, not
    // an empty new one; some file systems report a full disk only here.
    if (fsync(fd.get()) != 0)
        return fail(errno);
    const int closing = fd.release();
    if (close(closing) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return error;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return error;
    }
    return 0;
}

} // namespace tessaly
