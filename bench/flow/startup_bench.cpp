// Start-up of the window in the network lab: from the process's start to the window on screen
// (which no longer waits for the search) and to the list filled, with 0, 100 and 1000 simulated
// cameras, beside the search's own time in the same run; and the resident memory with the list
// filled. Run it under run_in_lab.sh:
//   tests/lab/run_in_lab.sh env TESSALY_CAMSIM=build/camsim/camsim build/bench/flow/bench_flow_startup
#include "tests/lab/camsim_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

long long NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

struct Run
{
    long long shownMs10 = 0; // tenths of a millisecond, from fork to window shown
    long long searchMs10 = 0;
    long long filledMs10 = 0; // from fork to the list filled with the search's records
    int rows = 0;
    long rssKiB = 0;
    std::string ended; // how the window's process ended: "exited with status 0", ...
};

bool StartOnce(const std::string& window, Run& run)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    const long long start = NowUs();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(window.c_str(), window.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.ended = tessaly::test::HowItEnded(status);
    long long shown = 0, search = 0, filled = 0;
    if (std::sscanf(text.c_str(), "shown_us=%lld search_us=%lld rows=%d rss_kib=%ld filled_us=%lld", &shown, &search,
                    &run.rows, &run.rssKiB, &filled)
        != 5)
        return false;
    run.shownMs10 = (shown - start) / 100;
    run.filledMs10 = (filled - start) / 100;
    run.searchMs10 = search / 100;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!tessaly::lab::InLab()) {
        std::fputs("bench_flow_startup searches the network: run it under tests/lab/run_in_lab.sh\n", stderr);
        return 77;
    }
    const std::string self = argv[0];
    const std::string window = self.substr(0, self.rfind('/') + 1) + "bench_flow_startup_window";
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // The window is on screen before its search ends: "shown" is from the fork to the first paint,
    // "filled" to the list's paint with the search's rows.
    std::printf("%-8s %6s %12s %12s %12s %10s\n", "cameras", "rows", "shown ms", "search ms", "filled ms", "RSS MiB");
    for (int cameras : { 0, 100, 1000 }) {
        std::vector<std::string> args = { "--count", std::to_string(cameras) };
        if (cameras == 0)
            args = { "--camera", "sn=NONE,ip=192.168.1.2,reply=silent" };
        tessaly::lab::CamsimProcess camsim(args);
        if (!camsim.ready()) {
            std::fprintf(stderr, "camsim: %s\n", camsim.error().c_str());
            return 1;
        }
        std::vector<Run> runs;
        for (int i = 0; i < repeats; ++i) {
            Run run;
            if (!StartOnce(window, run)) {
                std::fprintf(stderr, "the window did not report its start; it %s\n", run.ended.c_str());
                return 1;
            }
            runs.push_back(run);
        }
        // The median run by the time to the window on screen.
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.shownMs10 < b.shownMs10; });
        const Run& median = runs[runs.size() / 2];
        std::printf("%-8d %6d %12.1f %12.1f %12.1f %10.1f\n", cameras, median.rows, median.shownMs10 / 10.0,
                    median.searchMs10 / 10.0, median.filledMs10 / 10.0, median.rssKiB / 1024.0);
    }
    return 0;
}
