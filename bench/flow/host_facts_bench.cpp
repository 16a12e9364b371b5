// The host facts that the window reads on its own thread, at start-up (name servers, default
// gateway, addresses) and in "Same as this computer" (the neighbour table), and the PC's facts
// that every search reads beside the window (PcFacts: cards, routes, addresses, name servers),
// each through the system network as the window calls it; and the whole "Same as this computer"
// decision with a full neighbour table and a large last search.
// Run by host_facts_bench.sh in a namespace of its own; nothing here sends.
#include "core/save_flow.h"
#include "core/system_network.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace tessaly;

Network& System()
{
    static const std::unique_ptr<Network> network = MakeSystemNetwork();
    return *network;
}

void BM_StartUpFacts(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(System().Dns());
        benchmark::DoNotOptimize(System().DefaultGateway());
        benchmark::DoNotOptimize(System().LocalAddresses());
    }
}
BENCHMARK(BM_StartUpFacts)->Unit(benchmark::kMicrosecond);

void BM_Cards(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(System().Cards());
    state.counters["cards"] = static_cast<double>(System().Cards().size());
}
BENCHMARK(BM_Cards)->Unit(benchmark::kMicrosecond);

void BM_GatewayForCard(benchmark::State& state)
{
    const uint32_t card = if_nametoindex("eth1");
    for (auto _ : state)
        benchmark::DoNotOptimize(System().GatewayForCard(card));
}
BENCHMARK(BM_GatewayForCard)->Unit(benchmark::kMicrosecond);

void BM_NeighbourAddresses(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(System().NeighbourAddresses());
    state.counters["entries"] = static_cast<double>(System().NeighbourAddresses().size());
}
BENCHMARK(BM_NeighbourAddresses)->Unit(benchmark::kMicrosecond);

// What each search reads beside the window, once, for the panel and "Same as this computer".
void BM_ReadPcFacts(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPcFacts(System()));
}
BENCHMARK(BM_ReadPcFacts)->Unit(benchmark::kMicrosecond);

// A camera in another subnet that answered on eth0: its new address is the first one free on
// eth0's subnet, past every neighbour, own address and camera of a last search of 1000.
void BM_SameAsThisComputer(benchmark::State& state)
{
    std::vector<CameraInfo> lastSearch(1000);
    for (size_t i = 0; i < lastSearch.size(); ++i) {
        // 10.83.4.1 onwards, 250 to a subnet (built as a number: the dotted text always fits).
        const uint32_t host = (10u << 24) | (83u << 16) | (static_cast<uint32_t>(4 + i / 250) << 8)
            | static_cast<uint32_t>(1 + i % 250);
        std::snprintf(lastSearch[i].ip, sizeof lastSearch[i].ip, "%s", DottedText(htonl(host)).c_str());
    }
    SameAsPcRequest request;
    request.cameraIp = "192.168.5.5";
    request.card.interfaceIndex = if_nametoindex("eth0");
    request.card.address = inet_addr("10.83.0.1");
    request.pcGateway = "10.83.0.254";
    request.pcDns1 = "10.83.0.254";
    request.pcNetmask = "255.255.255.0";
    request.lastSearch = lastSearch;
    // The facts come with the search; the click reads the neighbour table and decides.
    const PcFacts facts = ReadPcFacts(System());
    std::string ip;
    for (auto _ : state) {
        const std::vector<uint32_t> neighbours = System().NeighbourAddresses();
        const KnownAddresses known(lastSearch, facts.addresses, neighbours);
        request.known = &known;
        const SameAsPcResult result = SameAsThisComputer(request, facts);
        ip = result.ip;
        benchmark::DoNotOptimize(ip);
    }
    state.SetLabel("new address " + ip);
}
BENCHMARK(BM_SameAsThisComputer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("TESSALY_HOST_FACTS_BENCH_NS")) {
        std::fputs("bench_flow_host_facts reads the tables that host_facts_bench.sh sets up: run it there\n", stderr);
        return 77;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
