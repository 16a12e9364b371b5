// Whole-process wall time of two command lines, side by side: each run is a posix_spawn and a
// wait, the two alternating so that both see the same machine; stdout and stderr go to
// /dev/null. Prints the median and the worst of each and the ratio of the medians.
//   bench_cli_exec RUNS PROGRAM [ARGS...] -- ANCHOR [ARGS...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double NowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One run's wall time in ms, or a negative value when it could not start or did not exit 0.
double RunOnce(std::vector<char*>& argv, const posix_spawn_file_actions_t& quiet)
{
    const double start = NowMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return NowMs() - start;
}

struct Figures
{
    double median;
    double worst;
};

Figures Summary(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...] -- ANCHOR [ARGS...]\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<char*> program;
    std::vector<char*> anchor;
    std::vector<char*>* filling = &program;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && filling == &program)
            filling = &anchor;
        else
            filling->push_back(argv[i]);
    }
    if (program.empty() || anchor.empty()) {
        std::fprintf(stderr, "both a program and an anchor are needed\n");
        return 2;
    }
    program.push_back(nullptr);
    anchor.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<double> programTimes;
    std::vector<double> anchorTimes;
    for (int i = 0; i < 20; ++i) { // warm the page cache and the dynamic loader's files
        RunOnce(program, quiet);
        RunOnce(anchor, quiet);
    }
    for (int i = 0; i < runs; ++i) {
        const double a = RunOnce(program, quiet);
        const double b = RunOnce(anchor, quiet);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed to start or did not exit 0\n");
            return 1;
        }
        programTimes.push_back(a);
        anchorTimes.push_back(b);
    }
    const Figures p = Summary(programTimes);
    const Figures f = Summary(anchorTimes);
    std::printf("%s: median %.3f ms, worst %.3f ms\n", program[0], p.median, p.worst);
    std::printf("%s: median %.3f ms, worst %.3f ms\n", anchor[0], f.median, f.worst);
    std::printf("ratio of the medians: %.3f x\n", p.median / f.median);
    return 0;
}
