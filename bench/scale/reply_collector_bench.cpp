// The receive-and-dedup path of a search without sockets: each reply copied into a receive buffer
// as recv would leave it, then offered to the collector. The CPU time per reply must stay flat
// from a thousand to a hundred thousand replies. Beside it, the linear array that a search kept
// before the hash index, for the contrast.
#include "protocol/reply_collector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

using tessaly::CameraInfo;
using tessaly::ReplyCard;
using tessaly::ReplyCollector;
using tessaly::discovery_internal::kReplyLimit;

// A REPLY as the simulated cameras send it, every key, about 330 bytes; its numbers are written
// into a copy of one template, so that the input stays in the cache whatever the count and only
// the collector's own memory grows with it.
class ReplyTemplate
{
public:
    ReplyTemplate()
    {
        m_text = "REPLY * CTP/1.0\r\nname=Camera 0000000\r\nsn=SIM0000000\r\ntypeid=12\r\nintf=eth0\r\n"
                 "ip=10.000.000.000\r\nnetmask=255.0.0.0\r\nportctp=80\r\nmdns=10.0.0.53\r\nsdns=10.0.0.54\r\n"
                 "ddnsusr=\r\nddnsp=\r\nddn=\r\ngw=10.0.0.254\r\nmac=00:11:22:33:44:55\r\n"
                 "version=5.1.2 build 1184\r\ndhcpen=0\r\nextport=0\r\nextip=0.0.0.0\r\n\r\n";
        m_name = m_text.find("Camera ") + 7;
        m_sn = m_text.find("SIM") + 3;
        m_ip = m_text.find("ip=10.") + 6;
    }
    size_t size() const { return m_text.size(); }

    // Writes camera `camera`'s reply into `datagram` (room for size() bytes), as recv would.
    void Write(char* datagram, uint32_t camera) const
    {
        std::memcpy(datagram, m_text.data(), m_text.size());
        Digits(datagram + m_name, 7, camera);
        Digits(datagram + m_sn, 7, camera);
        Digits(datagram + m_ip, 3, (camera >> 16) & 255);
        Digits(datagram + m_ip + 4, 3, (camera >> 8) & 255);
        Digits(datagram + m_ip + 8, 3, camera & 255);
    }

private:
    static void Digits(char* at, int width, uint32_t value)
    {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            at[i] = static_cast<char>('0' + value % 10);
    }
    std::string m_text;
    size_t m_name = 0, m_sn = 0, m_ip = 0;
};

// `replies` camera numbers: every camera answers both passes, the second pass in another order.
std::vector<uint32_t> TwoPassStream(size_t replies)
{
    const uint32_t cameras = static_cast<uint32_t>(replies / 2);
    std::vector<uint32_t> stream;
    stream.reserve(replies);
    for (uint32_t c = 0; c < cameras; ++c)
        stream.push_back(c);
    std::vector<uint32_t> order(stream);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    stream.insert(stream.end(), order.begin(), order.end());
    return stream;
}

std::vector<uint32_t> DistinctStream(size_t replies)
{
    std::vector<uint32_t> stream;
    stream.reserve(replies);
    for (uint32_t c = 0; c < replies; ++c)
        stream.push_back(c);
    return stream;
}

template<typename Offer> void Replay(const std::vector<uint32_t>& stream, Offer offer)
{
    static const ReplyTemplate reply;
    char datagram[kReplyLimit + 1];
    for (uint32_t camera : stream) {
        reply.Write(datagram, camera);
        offer(datagram, reply.size());
    }
    benchmark::ClobberMemory();
}

// `freshMemory`: each run meets fresh pages, as the first search of a process does; otherwise the
// allocator hands the last run's memory back, as in later searches.
void RunCollector(benchmark::State& state, const std::vector<uint32_t>& stream, bool freshMemory)
{
    size_t kept = 0;
    for (auto _ : state) {
        ReplyCollector collector(nullptr);
        const ReplyCard card {};
        Replay(stream, [&](char* datagram, size_t length) { collector.Offer(datagram, length, card); });
        kept = collector.Count();
        benchmark::DoNotOptimize(collector.TakeRecords());
        if (freshMemory) {
            state.PauseTiming();
            collector = ReplyCollector(nullptr);
            malloc_trim(0); // freed memory goes back to the system
            state.ResumeTiming();
        }
    }
    state.counters["records"] = static_cast<double>(kept);
    state.counters["per_reply"]
        = benchmark::Counter(static_cast<double>(stream.size()),
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_CollectorTwoPasses(benchmark::State& state)
{
    RunCollector(state, TwoPassStream(static_cast<size_t>(state.range(0))), false);
}
BENCHMARK(BM_CollectorTwoPasses)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CollectorTwoPassesFreshMemory(benchmark::State& state)
{
    RunCollector(state, TwoPassStream(static_cast<size_t>(state.range(0))), true);
}
BENCHMARK(BM_CollectorTwoPassesFreshMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CollectorDistinct(benchmark::State& state)
{
    RunCollector(state, DistinctStream(static_cast<size_t>(state.range(0))), false);
}
BENCHMARK(BM_CollectorDistinct)->Arg(1000)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond);

// The array before the index: every reply compared with every record kept, growth by five.
void BM_LinearArrayTwoPasses(benchmark::State& state)
{
    const std::vector<uint32_t> stream = TwoPassStream(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<CameraInfo> found;
        found.reserve(10);
        Replay(stream, [&](char* datagram, size_t length) {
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
