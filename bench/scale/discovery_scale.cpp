// Scale run of SearchCameras against camsim in the lab: completeness and wall time against the
// protocol's floor. In each pass the floor is the last reply's arrival plus the 250 ms quiet
// window (measured from the request); the search's floor is the sum over its two passes.
// Run through bench/scale/discovery_scale.sh, which wraps it in the lab.
#include "protocol/discovery.h"
#include "tests/lab/camsim_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using tessaly::CameraInfo;
using tessaly::lab::CamsimProcess;

int64_t NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The floor of the search whose events are `lines` (camsim's log lines from this run on):
// camsim logs each request it hears ("recv <us> ... SEARCH") and each reply it sends
// ("sent <us> ... reply ..."), with the same monotonic clock as ours.
double FloorSeconds(const std::vector<std::string>& lines)
{
    std::vector<int64_t> passStart;
    std::vector<int64_t> lastReply;
    for (const std::string& line : lines) {
        char kind[8] = {};
        long long us = 0;
        if (std::sscanf(line.c_str(), "%7s %lld", kind, &us) != 2)
            continue;
        const std::string what(kind);
        // "SEARCH " is 534541524348 in the log's hex.
        if (what == "recv" && line.find(" 534541524348") != std::string::npos) {
            passStart.push_back(us);
            lastReply.push_back(us);
        } else if (what == "sent" && line.find(" reply ") != std::string::npos && !lastReply.empty()) {
            lastReply.back() = us;
        }
    }
    double floor = 0;
    for (size_t pass = 0; pass < passStart.size(); ++pass)
        floor += (lastReply[pass] - passStart[pass]) / 1e6 + 0.250;
    return floor;
}

struct Shape
{
    const char* label;
    int jitterMs;
};

} // namespace

int main(int argc, char** argv)
{
    if (!tessaly::lab::InLab()) {
        std::fprintf(stderr, "bench_discovery_scale: run it inside the lab (bench/scale/discovery_scale.sh)\n");
        return 77;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> counts = { 1, 100, 1000 };
    if (argc > 2 && std::string(argv[2]) == "--with-10000")
        counts.push_back(10000);
    const Shape shapes[] = { { "(a) spread 0-200 ms", 200 }, { "(b) all at once", 0 } };

    std::printf("%-7s %-20s %4s %14s %10s %10s %9s %9s\n", "cameras", "shape", "runs", "found (min)", "wall s",
                "floor s", "over %", "maxrss MB");
    for (int count : counts) {
        for (const Shape& shape : shapes) {
            CamsimProcess camsim({ "--no-tcp", "--count", std::to_string(count), "--jitter-ms",
                                   std::to_string(shape.jitterMs), "--seed", std::to_string(count) });
            if (!camsim.ready()) {
                std::fprintf(stderr, "camsim: %s\n", camsim.error().c_str());
                return 1;
            }
            size_t minFound = SIZE_MAX, sumFound = 0;
            double sumWall = 0, sumFloor = 0, worstOver = -1e9;
            for (int run = 0; run < runs; ++run) {
                const size_t logStart = camsim.LogLines().size();
                std::vector<CameraInfo> records;
                const int64_t start = NowUs();
                tessaly::SearchCameras(records, nullptr);
                const double wall = (NowUs() - start) / 1e6;
                // camsim flushes its log once it is idle again; give it a moment.
                camsim.WaitForLog([](const std::string&) { return false; }, std::chrono::milliseconds(50));
                std::vector<std::string> lines = camsim.LogLines();
                lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(logStart, lines.size())));
                const double floor = FloorSeconds(lines);
                minFound = std::min(minFound, records.size());
                sumFound += records.size();
                sumWall += wall;
                sumFloor += floor;
                worstOver = std::max(worstOver, (wall / floor - 1) * 100);
            }
            rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            char found[32];
            std::snprintf(found, sizeof found, "%.1f%% (%zu)", 100.0 * sumFound / (static_cast<double>(count) * runs),
                          minFound);
            std::printf("%-7d %-20s %4d %14s %10.3f %10.3f %9.2f %9.1f\n", count, shape.label, runs, found,
                        sumWall / runs, sumFloor / runs, worstOver, usage.ru_maxrss / 1024.0);
            std::fflush(stdout);
        }
    }
    std::printf("found: mean share of the cameras found (fewest in one run); wall/floor: means; "
                "over %%: the worst run's wall time above its floor\n");
    return 0;
}
