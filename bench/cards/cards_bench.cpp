// The search on several cards against its floor, run by cards_bench.sh inside namespaces of its
// own. The fixed floor is two passes of 250 ms; the reply floor adds, per pass, the time from the
// first camera namespace hearing the request to the last reply sent (camsim's log, on the same
// monotonic clock).
#include "hostnet/hostnet.h"
#include "protocol/discovery.h"
#include "tests/lab/camsim_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tessaly::lab::CamsimProcess;

constexpr double kFixedFloor = 0.5;

int64_t NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::unique_ptr<CamsimProcess> StartCamsim(const std::string& ns, std::vector<std::string> args)
{
    setenv("TESSALY_LAB_CAMERA_NS", ns.c_str(), 1);
    return std::make_unique<CamsimProcess>(std::move(args));
}

// Per pass: the first request heard and the last reply sent, in microseconds, from the log lines
// of one camsim after `from`.
struct PassTimes
{
    std::vector<int64_t> start;
    std::vector<int64_t> lastReply;
};

PassTimes ReadPasses(const std::vector<std::string>& lines, size_t from)
{
    PassTimes times;
    for (size_t i = from; i < lines.size(); ++i) {
        char kind[16] = {};
        long long us = 0;
        if (std::sscanf(lines[i].c_str(), "%15s %lld", kind, &us) != 2)
            continue;
        const std::string what(kind);
        // "SEARCH " is 534541524348 in the log's hex.
        if (what == "recv" && lines[i].find(" 534541524348") != std::string::npos) {
            times.start.push_back(us);
            times.lastReply.push_back(us);
        } else if (what == "sent" && lines[i].find(" reply ") != std::string::npos && !times.lastReply.empty()) {
            times.lastReply.back() = us;
        }
    }
    return times;
}

double ReplyFloor(const std::vector<PassTimes>& sides)
{
    double floor = 0;
    for (size_t pass = 0; pass < 2; ++pass) {
        int64_t start = INT64_MAX, last = 0;
        for (const PassTimes& side : sides) {
            if (pass < side.start.size()) {
                start = std::min(start, side.start[pass]);
                last = std::max(last, side.lastReply[pass]);
            }
        }
        floor += (start == INT64_MAX ? 0 : (last - start) / 1e6) + 0.250;
    }
    return floor;
}

struct Figures
{
    double sum = 0, worst = 0, sumReplyFloor = 0, worstOverReplyFloor = -1e9;
    size_t fewest = SIZE_MAX;
};

void Print(const char* label, int runs, size_t expected, const Figures& f, bool withReplyFloor)
{
    std::printf("%-34s %4d %9zu/%-5zu %8.3f %8.3f %9.4f %9.4f", label, runs, f.fewest, expected, f.sum / runs, f.worst,
                f.sum / runs / kFixedFloor, f.worst / kFixedFloor);
    if (withReplyFloor)
        std::printf(" %8.3f %9.2f", f.sumReplyFloor / runs, f.worstOverReplyFloor);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const char* list = std::getenv("TESSALY_CARDS_BENCH_CAMERA_NS");
    if (!tessaly::lab::InLab() || list == nullptr) {
        std::fprintf(stderr, "bench_cards: run it through bench/cards/cards_bench.sh\n");
        return 77;
    }
    std::vector<std::string> cameraNs;
    std::istringstream names(list);
    for (std::string ns; names >> ns;)
        cameraNs.push_back(ns);
    if (cameraNs.size() < 3) {
        std::fprintf(stderr, "bench_cards: needs three camera namespaces\n");
        return 1;
    }

    std::printf("%-34s %4s %15s %8s %8s %9s %9s %8s %9s\n", "case", "runs", "found (fewest)", "mean s", "worst s",
                "mean/fl", "worst/fl", "rfloor s", "over rf %");

    {
        // Listeners that answer nothing, so that every card's requests are seen to go out.
        std::vector<std::unique_ptr<CamsimProcess>> silent;
        for (const std::string& ns : cameraNs) {
            silent.push_back(StartCamsim(ns, { "--no-tcp" }));
            if (!silent.back()->ready()) {
                std::fprintf(stderr, "camsim: %s\n", silent.back()->error().c_str());
                return 1;
            }
        }
        Figures f;
        for (int run = 0; run < runs; ++run) {
            const int64_t start = NowUs();
            const tessaly::SearchResult result = tessaly::RunSearch({}, tessaly::ListHostCards());
            const double wall = (NowUs() - start) / 1e6;
            if (result.status != tessaly::SearchStatus::Ran || result.searchedCards.size() != 3) {
                std::fprintf(stderr, "bench_cards: the search did not run on three cards\n");
                return 1;
            }
            f.sum += wall;
            f.worst = std::max(f.worst, wall);
            f.fewest = std::min(f.fewest, result.records.size());
        }
        Print("3 cards, no camera", runs, 0, f, false);
    }

    {
        auto a = StartCamsim(cameraNs[0],
                             { "--no-tcp", "--count", "500", "--sn-pattern", "A%05u", "--ip-base", "10.81.0.10",
                               "--netmask", "255.255.0.0" });
        auto b = StartCamsim(cameraNs[1],
                             { "--no-tcp", "--count", "500", "--sn-pattern", "B%05u", "--ip-base", "10.81.1.10",
                               "--netmask", "255.255.0.0" });
        if (!a->ready() || !b->ready()) {
            std::fprintf(stderr, "camsim: %s %s\n", a->error().c_str(), b->error().c_str());
            return 1;
        }
        Figures f;
        for (int run = 0; run < runs; ++run) {
            const size_t fromA = a->LogLines().size(), fromB = b->LogLines().size();
            const int64_t start = NowUs();
            const tessaly::SearchResult result = tessaly::RunSearch({}, tessaly::ListHostCards());
            const double wall = (NowUs() - start) / 1e6;
            // camsim flushes its log once it is idle again; give it a moment.
            a->WaitForLog([](const std::string&) { return false; }, std::chrono::milliseconds(50));
            const double replyFloor
                = ReplyFloor({ ReadPasses(a->LogLines(), fromA), ReadPasses(b->LogLines(), fromB) });
            f.sum += wall;
            f.worst = std::max(f.worst, wall);
            f.fewest = std::min(f.fewest, result.records.size());
            f.sumReplyFloor += replyFloor;
            f.worstOverReplyFloor = std::max(f.worstOverReplyFloor, (wall / replyFloor - 1) * 100);
        }
        Print("1000 cameras over 2 cards", runs, 1000, f, true);
    }
    std::printf("fl: the two-pass floor of 2 x 250 ms; rfloor: that floor plus each pass's reply spread "
                "(camsim's log); over rf: the worst run above its reply floor\n");
    return 0;
}
