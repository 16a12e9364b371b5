// The checked whole-file writer: the file holds all of the new bytes or is left as it was, and no
// temporary file stays behind.
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly {
namespace {

class AtomicFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/tessaly-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        for (const std::string& name : Entries())
            unlink((m_folder + "/" + name).c_str());
        rmdir(m_folder.c_str());
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(m_folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Read(const std::string& path)
    {
        std::string text;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char chunk[4096];
        for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(got));
        if (fd >= 0)
            close(fd);
        return text;
    }

    std::string m_folder;
};

TEST_F(AtomicFile, ReplacesWholeKeepsTheModeAndFollowsALink)
{
    const std::string path = m_folder + "/cameras.csv";
    ASSERT_EQ(WriteFileAtomically(path, std::string(100000, 'x')), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(path, "new\n"), 0);
    EXPECT_EQ(Read(path), "new\n");
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const std::string link = m_folder + "/latest.csv";
    ASSERT_EQ(symlink("cameras.csv", link.c_str()), 0);
    ASSERT_EQ(WriteFileAtomically(link, "through the link\n"), 0);
    struct stat linkInfo = {};
    ASSERT_EQ(lstat(link.c_str(), &linkInfo), 0);
    EXPECT_TRUE(S_ISLNK(linkInfo.st_mode));
    EXPECT_EQ(Read(path), "through the link\n");
    EXPECT_EQ(Entries(), (std::vector<std::string> { "cameras.csv", "latest.csv" }));
}

TEST_F(AtomicFile, AFailureLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string path = m_folder + "/cameras.csv";
    ASSERT_EQ(WriteFileAtomically(path, "old\n"), 0);
    struct Case
    {
        const char* label;
        std::string path;
        int error;
    };
    const Case cases[] = {
        { "a folder that does not exist", m_folder + "/missing/cameras.csv", ENOENT },
        { "the name of a folder", m_folder, EISDIR },
        { "a folder nobody can write", "/proc/cameras.csv", ENOENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(WriteFileAtomically(c.path, "new\n"), c.error);
        EXPECT_EQ(Read(path), "old\n");
        EXPECT_EQ(Entries(), std::vector<std::string> { "cameras.csv" });
    }

    // A write that stops halfway (the file-size limit: a short write, then EFBIG).
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096 + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = WriteFileAtomically(path, std::string(1 << 20, 'y'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(Read(path), "old\n");
    EXPECT_EQ(Entries(), std::vector<std::string> { "cameras.csv" });
}

TEST(WriteAll, EveryByteOrTheError)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(WriteAll(pipeEnds[1], "to nobody"), EPIPE);
    std::signal(SIGPIPE, previous);
    close(pipeEnds[1]);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_EQ(WriteAll(full, "x"), ENOSPC);
        close(full);
    }
}

} // namespace
} // namespace tessaly
