// Scale run of the tool's search (RunSearch over the PC's cards, as the programs run it) against
// camsim in the lab, side by side with a lean two-pass search of the bench's own (hash dedup, a
// 32 MB receive buffer, batched receive) against the same simulated cameras in the same run.
// Every search runs in a fresh child process, which does two searches: the first of a process
// (what a command-line run and the window's start see) and a later one. Printed per camera count
// and reply shape: the share found, the mean time of both searches, their ratio, and how long
// camsim took from hearing a request to sending its last reply (so it is seen not to be the
// bottleneck). The floor of a search is the sum over its passes of camsim's last reply plus the
// 250 ms quiet window.
// Run through bench/scale/discovery_scale.sh, which wraps it in the lab.
#include "bench/scale/lean_ctp_search.h"
#include "hostnet/hostnet.h"
#include "protocol/discovery.h"
#include "protocol/discovery_internal.h"
#include "tests/lab/camsim_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using tessaly::CameraInfo;
using tessaly::lab::CamsimProcess;

constexpr int kSearchesPerProcess = 2;

int64_t NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The lean reference, with the environment's knobs: TESSALY_BENCH_LEAN_RCVBUF=BYTES asks with
// SO_RCVBUF alone; TESSALY_BENCH_LEAN_BATCH=N receives at most N datagrams per call.
size_t LeanSearch()
{
    tessaly::bench::LeanCtpOptions options;
    if (const char* asked = std::getenv("TESSALY_BENCH_LEAN_RCVBUF"))
        options.receiveBuffer = std::atoi(asked);
    if (const char* batch = std::getenv("TESSALY_BENCH_LEAN_BATCH"))
        options.batch = static_cast<unsigned>(std::atoi(batch));
    return tessaly::bench::LeanCtpSearch(options);
}

// The child's part: kSearchesPerProcess searches, one line "found seconds" each on stdout.
int RunChild(const std::string& which)
{
    for (int search = 0; search < kSearchesPerProcess; ++search) {
        size_t found = 0;
        const int64_t start = NowUs();
        if (which == "lean") {
            found = LeanSearch();
        } else {
            found = tessaly::RunSearch({}, tessaly::ListHostCards()).records.size();
        }
        const double seconds = (NowUs() - start) / 1e6;
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%zu %.6f %ld\n", found, seconds, usage.ru_maxrss);
        std::fflush(stdout);
    }
    return 0;
}

struct SearchFigures
{
    size_t found = 0;
    double seconds = 0;
    long maxRssKb = 0; // the search process's largest resident set so far
};

// Runs kSearchesPerProcess searches of `which` ("tool" or "lean") in a fresh process.
std::vector<SearchFigures> SearchInFreshProcess(const char* which)
{
    std::vector<SearchFigures> figures;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return figures;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl("/proc/self/exe", "bench_discovery_scale", "--child", which, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        std::fprintf(stderr, "the %s search process %s\n", which, tessaly::test::HowItEnded(status).c_str());
    size_t found = 0;
    double seconds = 0;
    long maxRssKb = 0;
    for (const char* line = text.c_str(); std::sscanf(line, "%zu %lf %ld", &found, &seconds, &maxRssKb) == 3;) {
        figures.push_back({ found, seconds, maxRssKb });
        line = std::strchr(line, '\n');
        if (line == nullptr)
            break;
        ++line;
    }
    return figures;
}

// camsim's side of the searches logged in `lines`: per pass, the time from hearing the request
// to sending its last reply (the longest of all passes), and the searches' floors.
struct CamsimFigures
{
    double longestSendSpan = 0;
    std::vector<double> floors; // one per search, passes paired in order
};

CamsimFigures CamsimSide(const std::vector<std::string>& lines)
{
    std::vector<int64_t> passStart, lastReply;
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
    CamsimFigures figures;
    for (size_t pass = 0; pass < passStart.size(); ++pass) {
        const double span = (lastReply[pass] - passStart[pass]) / 1e6;
        figures.longestSendSpan = std::max(figures.longestSendSpan, span);
        if (pass % 2 == 0)
            figures.floors.push_back(0);
        figures.floors.back() += span + 0.250;
    }
    return figures;
}

struct Shape
{
    const char* label;
    const char* key; // for TESSALY_BENCH_SHAPES
    int jitterMs;
    int senders; // camsim processes sharing the cameras, each sending its part of the burst at once
};

struct Tally
{
    size_t runs = 0, foundSum = 0, foundMin = SIZE_MAX;
    double secondsSum = 0, floorSum = 0, worstRatio = 0;
    double ratioSum = 0;
    void Add(const SearchFigures& tool, const SearchFigures& lean, double floor)
    {
        ++runs;
        foundSum += tool.found;
        foundMin = std::min(foundMin, tool.found);
        secondsSum += tool.seconds;
        floorSum += floor;
        const double ratio = lean.seconds > 0 ? tool.seconds / lean.seconds : 0;
        ratioSum += ratio;
        worstRatio = std::max(worstRatio, ratio);
    }
};

struct LeanTally
{
    size_t foundSum = 0, foundMin = SIZE_MAX;
    double secondsSum = 0;
    void Add(const SearchFigures& lean)
    {
        foundSum += lean.found;
        foundMin = std::min(foundMin, lean.found);
        secondsSum += lean.seconds;
    }
};

void PrintRow(int count, const Shape& shape, const char* which, const Tally& tool, const LeanTally& lean,
              double sendSpan)
{
    const double runs = static_cast<double>(tool.runs);
    char found[40], leanFound[40];
    std::snprintf(found, sizeof found, "%.2f%% (%zu)", 100.0 * tool.foundSum / (count * runs), tool.foundMin);
    std::snprintf(leanFound, sizeof leanFound, "%.2f%% (%zu)", 100.0 * lean.foundSum / (count * runs), lean.foundMin);
    std::printf("%-7d %-15s %-6s %3zu %17s %8.3f %17s %8.3f %7.3f %7.3f %8.3f %9.3f\n", count, shape.label, which,
                tool.runs, found, tool.secondsSum / runs, leanFound, lean.secondsSum / runs,
                tool.secondsSum / lean.secondsSum, tool.worstRatio, tool.floorSum / runs, sendSpan);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--child")
        return RunChild(argv[2]);
    if (!tessaly::lab::InLab()) {
        std::fprintf(stderr, "bench_discovery_scale: run it inside the lab (bench/scale/discovery_scale.sh)\n");
        return 77;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = { 1000, 3000, 10000 };
    std::vector<Shape> shapes = { { "spread 1 s", "1s", 1000, 1 },
                                  { "spread 2 s", "2s", 2000, 1 },
                                  { "all at once", "once", 0, 1 },
                                  { "at once, 4 cs", "once4", 0, 4 } };
    // TESSALY_BENCH_SHAPES=once (or 1s, 2s, once4, comma-separated) runs only those shapes.
    if (const char* only = std::getenv("TESSALY_BENCH_SHAPES")) {
        const std::string wanted = std::string(",") + only + ",";
        std::erase_if(shapes, [&](const Shape& shape) {
            return wanted.find(std::string(",") + shape.key + ",") == std::string::npos;
        });
    }

    std::printf("%-7s %-15s %-6s %3s %17s %8s %17s %8s %7s %7s %8s %9s\n", "cameras", "shape", "search", "n",
                "found (fewest)", "time s", "lean found", "lean s", "ratio", "worst", "floor s", "camsim s");
    long largestRssKb = 0;
    for (int count : counts) {
        for (const Shape& shape : shapes) {
            // Several camsim processes hear the same request and answer their share of the cameras
            // in parallel: the burst then comes faster than one sender can make it.
            std::vector<std::unique_ptr<CamsimProcess>> camsims;
            for (int sender = 0; sender < shape.senders; ++sender) {
                const int share = count / shape.senders + (sender < count % shape.senders ? 1 : 0);
                camsims.push_back(std::make_unique<CamsimProcess>(std::vector<std::string> {
                    "--no-tcp", "--count", std::to_string(share), "--jitter-ms", std::to_string(shape.jitterMs),
                    "--seed", std::to_string(count + sender), "--sn-pattern",
                    std::string(1, static_cast<char>('A' + sender)) + "SIM%05u", "--ip-base",
                    "10." + std::to_string(10 + sender) + ".0.1" }));
                if (!camsims.back()->ready()) {
                    std::fprintf(stderr, "camsim: %s\n", camsims.back()->error().c_str());
                    return 1;
                }
            }
            Tally fresh, later;
            LeanTally leanFresh, leanLater;
            double sendSpan = 0;
            long toolRssKb = 0;
            for (int run = 0; run < runs; ++run) {
                // Alternate which goes first, so that neither always meets a warmer system.
                const bool toolFirst = run % 2 == 0;
                std::vector<SearchFigures> tool, lean;
                std::vector<double> floors;
                for (int turn = 0; turn < 2; ++turn) {
                    const bool isTool = (turn == 0) == toolFirst;
                    std::vector<size_t> logStarts;
                    for (const auto& camsim : camsims)
                        logStarts.push_back(camsim->LogLines().size());
                    (isTool ? tool : lean) = SearchInFreshProcess(isTool ? "tool" : "lean");
                    // camsim flushes its log once it is idle again; give it a moment.
                    usleep(300'000);
                    std::vector<double> searchFloors;
                    for (size_t c = 0; c < camsims.size(); ++c) {
                        std::vector<std::string> lines = camsims[c]->LogLines();
                        lines.erase(lines.begin(),
                                    lines.begin() + static_cast<long>(std::min(logStarts[c], lines.size())));
                        const CamsimFigures side = CamsimSide(lines);
                        sendSpan = std::max(sendSpan, side.longestSendSpan);
                        // The senders heard the same requests: the latest of them sets the floor.
                        searchFloors.resize(std::max(searchFloors.size(), side.floors.size()), 0);
                        for (size_t f = 0; f < side.floors.size(); ++f)
                            searchFloors[f] = std::max(searchFloors[f], side.floors[f]);
                    }
                    if (isTool)
                        floors = searchFloors;
                }
                if (tool.size() != kSearchesPerProcess || lean.size() != kSearchesPerProcess) {
                    std::fprintf(stderr, "a search process failed\n");
                    return 1;
                }
                floors.resize(kSearchesPerProcess, 0);
                toolRssKb = std::max(toolRssKb, tool.back().maxRssKb);
                largestRssKb = std::max(largestRssKb, toolRssKb);
                fresh.Add(tool[0], lean[0], floors[0]);
                later.Add(tool[1], lean[1], floors[1]);
                leanFresh.Add(lean[0]);
                leanLater.Add(lean[1]);
            }
            PrintRow(count, shape, "first", fresh, leanFresh, sendSpan);
            PrintRow(count, shape, "later", later, leanLater, sendSpan);
        }
    }
    std::printf("first: a fresh process's first search; later: its second. found: mean share (fewest in one run);\n"
                "time, lean: mean seconds of the search and of the lean search beside it; ratio: of the means;\n"
                "worst: the worst run's ratio; floor: camsim's last reply plus 250 ms, summed over the passes;\n"
                "camsim s: the longest time camsim took from hearing a request to sending its last reply.\n"
                "largest resident set of a search process (the tool's): %.1f MB\n",
                largestRssKb / 1024.0);
    return 0;
}
