// The receive-and-dedup path of a search without sockets: each reply copied into a receive buffer
// as recv would leave it, then offered to the collector. The CPU time per reply must stay flat
// from a thousand to a hundred thousand replies. Beside it, the linear array that a search kept
// before the hash index, for the contrast.
#include "protocol/reply_collector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tessaly::CameraInfo;
using tessaly::ReplyCard;
using tessaly::ReplyCollector;
using tessaly::discovery_internal::kReplyLimit;

// A REPLY as the simulated cameras send it: every key, about 330 bytes.
std::string CameraReply(uint32_t camera)
{
    char reply[kReplyLimit];
    std::snprintf(reply, sizeof reply,
                  "REPLY * CTP/1.0\r\nname=Camera %u\r\nsn=SIM%07u\r\ntypeid=12\r\nintf=eth0\r\nip=10.%u.%u.%u\r\n"
                  "netmask=255.0.0.0\r\nportctp=80\r\nmdns=10.0.0.53\r\nsdns=10.0.0.54\r\nddnsusr=\r\nddnsp=\r\n"
                  "ddn=\r\ngw=10.0.0.254\r\nmac=00:11:22:%02x:%02x:%02x\r\nversion=5.1.2 build 1184\r\n"
                  "dhcpen=0\r\nextport=0\r\nextip=0.0.0.0\r\n\r\n",
                  camera, camera, (camera >> 16) & 255, (camera >> 8) & 255, camera & 255, (camera >> 16) & 255,
                  (camera >> 8) & 255, camera & 255);
    return reply;
}

// `replies` datagrams: every camera answers both passes, the second pass in another order.
std::vector<std::string> TwoPassStream(size_t replies)
{
    const uint32_t cameras = static_cast<uint32_t>(replies / 2);
    std::vector<std::string> stream;
    stream.reserve(replies);
    for (uint32_t c = 0; c < cameras; ++c)
        stream.push_back(CameraReply(c));
    std::vector<uint32_t> order(cameras);
    for (uint32_t c = 0; c < cameras; ++c)
        order[c] = c;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    for (uint32_t c : order)
        stream.push_back(CameraReply(c));
    return stream;
}

std::vector<std::string> DistinctStream(size_t replies)
{
    std::vector<std::string> stream;
    stream.reserve(replies);
    for (uint32_t c = 0; c < replies; ++c)
        stream.push_back(CameraReply(c));
    return stream;
}

template<typename Offer> void Replay(benchmark::State& state, const std::vector<std::string>& stream, Offer offer)
{
    char datagram[kReplyLimit + 1];
    for (const std::string& reply : stream) {
        std::memcpy(datagram, reply.data(), reply.size()); // what recv does
        offer(datagram, reply.size());
    }
    benchmark::ClobberMemory();
    (void)state;
}

void RunCollector(benchmark::State& state, const std::vector<std::string>& stream)
{
    size_t kept = 0;
    for (auto _ : state) {
        ReplyCollector collector(nullptr);
        const ReplyCard card {};
        Replay(state, stream, [&](char* datagram, size_t length) { collector.Offer(datagram, length, card); });
        kept = collector.Count();
        benchmark::DoNotOptimize(collector.TakeRecords());
    }
    state.counters["records"] = static_cast<double>(kept);
    state.counters["per_reply"]
        = benchmark::Counter(static_cast<double>(stream.size()),
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_CollectorTwoPasses(benchmark::State& state)
{
    RunCollector(state, TwoPassStream(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_CollectorTwoPasses)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CollectorDistinct(benchmark::State& state)
{
    RunCollector(state, DistinctStream(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_CollectorDistinct)->Arg(1000)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond);

// The array before the index: every reply compared with every record kept, growth by five.
void BM_LinearArrayTwoPasses(benchmark::State& state)
{
    const std::vector<std::string> stream = TwoPassStream(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<CameraInfo> found;
        found.reserve(10);
        Replay(state, stream, [&](char* datagram, size_t length) {
            if (found.size() == found.capacity())
                found.reserve(found.capacity() + 5);
            CameraInfo record;
            if (!tessaly::discovery_internal::ParseReplyDatagram(datagram, length, record))
                return;
            for (const CameraInfo& earlier : found) {
                if (std::strcmp(earlier.ip, record.ip) == 0 && std::strcmp(earlier.sn, record.sn) == 0)
                    return;
            }
            found.push_back(record);
        });
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["per_reply"]
        = benchmark::Counter(static_cast<double>(stream.size()),
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinearArrayTwoPasses)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
