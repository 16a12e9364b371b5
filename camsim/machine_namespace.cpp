#include "camsim/machine_namespace.h"

#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace tessaly::camsim {

namespace {

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether one of the namespaces that ip netns named (/run/netns) is `self`.
bool IsNamedNamespace(const struct stat& self)
{
    DIR* named = opendir("/run/netns");
    if (named == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(named)) {
        struct stat candidate = {};
        const std::string path = std::string("/run/netns/") + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &candidate) == 0 && SameFile(candidate, self))
            found = true;
    }
    closedir(named);
    return found;
}

} // namespace

bool InMachineNamespace()
{
    struct stat self = {};
    if (stat("/proc/self/ns/net", &self) != 0)
        return true;
    // The kernel's initial network namespace always has this inode number (PROC_NET_INIT_INO).
    constexpr ino_t kInitialNetNamespace = 0xEFFFFFF9;
    if (self.st_ino == kInitialNetNamespace)
        return true;
    struct stat init = {};
    if (stat("/proc/1/ns/net", &init) == 0 && SameFile(init, self))
        return true;
    return !IsNamedNamespace(self);
}

} // namespace tessaly::camsim
