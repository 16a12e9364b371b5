// tessaly-cli's output to a file on a full disk, in the lab against camsim: the failed write is
// said on stderr and gives its own exit status, instead of a silent status 1.
#include "cli_runner.h"

#include "tests/lab/camsim_process.h"
#include "tests/support/fill_disk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tessaly {
namespace {

using FileRun = test::CliRun;

// `tessaly-cli ARGS > path`, as a shell runs it, within 60 s.
FileRun RunCliIntoFile(const std::vector<std::string>& args, const std::string& path)
{
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        FileRun run;
        run.err = "cannot open " + path;
        return run;
    }
    FileRun run = test::RunCliWithStdout(args, {}, std::chrono::seconds(60), out);
    close(out);
    return run;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CliOutput, ASearchIntoAFileOnAFullDiskSaysWhyAndFails)
{
    const char* disk = std::getenv("TESSALY_SMALL_DISK");
    if (!lab::InLab() || disk == nullptr)
        GTEST_SKIP() << "runs only inside tests/lab/run_in_lab.sh with tests/support/with_small_disk.sh";
    lab::CamsimProcess camsim({ "--no-tcp", "--camera", "sn=FULL1,ip=192.168.1.20" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const std::string path = std::string(disk) + "/cameras.json";

    // With room on the disk the same command writes the list.
    const FileRun written = RunCliIntoFile({ "search", "--format", "json" }, path);
    ASSERT_EQ(written.status, 0) << written.err;
    const nlohmann::json list = nlohmann::json::parse(ReadAll(path));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["sn"], "FULL1");

    // The shell's > empties the file before the run: so that this frees no room, it starts empty.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    ASSERT_TRUE(test::FillDisk(disk));
    const FileRun full = RunCliIntoFile({ "search", "--format", "json" }, path);
    EXPECT_EQ(full.status, 7) << full.err;
    EXPECT_NE(full.err.find(std::string("The output could not be written: ") + std::strerror(ENOSPC) + "."),
              std::string::npos)
        << full.err;
}

} // namespace
} // namespace tessaly
