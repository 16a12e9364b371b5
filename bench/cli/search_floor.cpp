// The search floor: RunSearch over the PC's cards inside one process with no camera answering,
// timed N times. The whole-process tessaly-cli search is measured against it by cli_bench.sh.
// Sends: run it only inside a lab namespace.
#include "hostnet/hostnet.h"
#include "protocol/discovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100) : 10;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const tessaly::SearchResult result = tessaly::RunSearch({}, tessaly::ListHostCards());
        const auto end = std::chrono::steady_clock::now();
        if (result.status != tessaly::SearchStatus::Ran) {
            std::fprintf(stderr, "search_floor: the search did not run\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double value : ms)
        sum += value;
    std::printf("%.2f %.2f\n", ms[ms.size() / 2], sum / static_cast<double>(ms.size()));
    return 0;
}
