// Parse cost of the two blocks the tool parses most: a discovery reply body and a CTP reply's
// header block. Each iteration copies the block afresh (the parse cuts it in place); the copy
// is part of the figure, as it is a few tens of bytes per cache line.
// The anchor, BM_LeanReplyParser, is the least a parser of the reply body can do on the same
// bytes into the same record: memchr for the line end and the '=', the key found by its length
// and first byte, a case-blind compare, the value copied. ParseFields' goal is 1.3 times it.
// Every benchmark runs 45 repetitions of 0.1 s, interleaved with the others' (short ones, so that
// a slow spell of a shared machine falls on both sides alike), and reports their median and worst
// (max); the run ends with the reply body's ratio to the anchor for both:
//   build/bench/bench_field_parser
// Instructions, which the machine's load does not move, are counted by callgrind over the same
// iterations run untimed (valgrind 3.19 cannot read clang 14's DWARF 5, hence the copy without
// debug information):
//   objcopy --strip-debug build/bench/bench_field_parser /tmp/bench_field_parser
//   valgrind --tool=callgrind --callgrind-out-file=/tmp/cg /tmp/bench_field_parser --count-instructions=10000
//   callgrind_annotate --inclusive=yes /tmp/cg | grep Counted     (each count over 10000)
//
// Measured on 2026-12-25, RelWithDebInfo, on the 15-core build machine shared with other builds:
//                           reply body   anchor   ratio   header block   before these changes
//   instructions, GCC 12         4,188      3,670    1.14        2,943      4,547, 1.24, 3,099
//   instructions, clang 14       4,317      3,833    1.13        2,934      5,103, 1.33, 3,307
//   time, ratio of the medians (of the worst) in three runs of each build:
//     GCC 12:    1.01 (1.08), 0.92 (0.98), 1.07 (0.98); reply body 210-328 ns, anchor 207-356 ns
//     clang 14:  1.17 (1.28), 1.27 (1.22), 1.08 (1.21); reply body 227-343 ns, anchor 178-293 ns
// The times move by up to 1.6 x from one run to the next with the machine's load: compare within
// a run. Under clang the time ratio stays above the instruction ratio.
#include "protocol/camera_info.h"
#include "protocol/field_parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tessaly;

double Worst(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

void Repeated(benchmark::internal::Benchmark* bench)
{
    bench->Repetitions(45)->MinTime(0.1)->ComputeStatistics("max", Worst)->ReportAggregatesOnly(true);
}

const std::string kReplyBody = "name=Lobby camera 01\r\n"
                               "sn=VST2024A00017\r\n"
                               "typeid=65538\r\n"
                               "intf=eth0\r\n"
                               "ip=192.168.1.120\r\n"
                               "netmask=255.255.255.0\r\n"
                               "portctp=8080\r\n"
                               "mdns=192.168.1.1\r\n"
                               "sdns=8.8.8.8\r\n"
                               "ddnsusr=installer\r\n"
                               "ddnsp=secret-ddns\r\n"
                               "ddn=lobby01.example.net\r\n"
                               "gw=192.168.1.1\r\n"
                               "mac=00:1A:2B:3C:4D:5E\r\n"
                               "version=V2.3.1 build 20240611\r\n"
                               "dhcpen=0\r\n"
                               "extport=18080\r\n"
                               "extip=203.0.113.45\r\n"
                               "\r\n";

const std::string kHeaderBlock = "Content-Length: 42\r\n"
                                 "Accept: text/plain\r\n"
                                 "Host: 192.168.1.120\r\n"
                                 "Accept-Language: en\r\n"
                                 "Accept-Charset: utf-8\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "Connection: Keep-Alive\r\n"
                                 "Cookie: session=1\r\n"
                                 "Transfer-Encoding: identity\r\n"
                                 "Retry-After: 5\r\n"
                                 "\r\n"
                                 "typeid=5\r\n";

// One iteration of each benchmark, shared with the instruction count (see main).
[[gnu::always_inline]] inline void ParseReplyBody(std::vector<char>& text, CameraInfo& record,
                                                  FieldSpec (&table)[kCameraFieldCount])
{
    std::memcpy(text.data(), kReplyBody.c_str(), text.size());
    FillCameraFieldTable(record, table);
    benchmark::DoNotOptimize(ParseFields(text.data(), table, kCameraFieldCount, 0));
    benchmark::DoNotOptimize(record);
}

void BM_DiscoveryReplyBody(benchmark::State& state)
{
    std::vector<char> text(kReplyBody.size() + 1);
    CameraInfo record;
    FieldSpec table[kCameraFieldCount];
    for (auto _ : state)
        ParseReplyBody(text, record, table);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplyBody.size()));
}
BENCHMARK(BM_DiscoveryReplyBody)->Apply(Repeated);

// The reply's 18 keys and where each value goes in the record.
struct LeanKey
{
    const char* key;
    size_t length;
    size_t offset;
    size_t size; // 0 for an integer
};

// clang-format off
#define LEAN_CHARS(key, field) { key, sizeof key - 1, offsetof(CameraInfo, field), sizeof(CameraInfo::field) }
#define LEAN_INT(key, field) { key, sizeof key - 1, offsetof(CameraInfo, field), 0 }
// clang-format on
const LeanKey kLeanKeys[] = {
    LEAN_CHARS("name", name),       LEAN_CHARS("sn", sn),         LEAN_INT("typeid", typeId),
    LEAN_CHARS("intf", intf),       LEAN_CHARS("ip", ip),         LEAN_CHARS("netmask", netmask),
    LEAN_INT("portctp", portctp),   LEAN_CHARS("mdns", mdns),     LEAN_CHARS("sdns", sdns),
    LEAN_CHARS("ddnsusr", ddnsusr), LEAN_CHARS("ddnsp", ddnsp),   LEAN_CHARS("ddn", ddn),
    LEAN_CHARS("gw", gw),           LEAN_CHARS("mac", mac),       LEAN_CHARS("version", version),
    LEAN_INT("dhcpen", dhcpen),     LEAN_INT("extport", extport), LEAN_CHARS("extip", extip),
};
#undef LEAN_CHARS
#undef LEAN_INT

char Folded(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Inlined where it is used, as it was when the benchmark was its only caller.
[[gnu::always_inline]] inline void LeanParseReply(char* text, size_t size, CameraInfo& record)
{
    std::memset(&record, 0, sizeof record);
    char* position = text;
    char* const end = text + size;
    while (position < end) {
        char* lineEnd = static_cast<char*>(std::memchr(position, '\r', static_cast<size_t>(end - position)));
        if (!lineEnd || lineEnd == position)
            return;
        char* equals = static_cast<char*>(std::memchr(position, '=', static_cast<size_t>(lineEnd - position)));
        if (equals) {
            const size_t length = static_cast<size_t>(equals - position);
            for (const LeanKey& key : kLeanKeys) {
                if (key.length != length || key.key[0] != Folded(position[0]))
                    continue;
                size_t i = 1;
                while (i < length && key.key[i] == Folded(position[i]))
                    ++i;
                if (i != length)
                    continue;
                const char* value = equals + 1;
                const size_t valueLength = static_cast<size_t>(lineEnd - value);
                char* field = reinterpret_cast<char*>(&record) + key.offset;
                if (key.size) {
                    std::memcpy(field, value, valueLength < key.size ? valueLength : key.size - 1);
                } else {
                    int32_t number = 0;
                    for (const char* digit = value; digit < lineEnd && *digit >= '0' && *digit <= '9'; ++digit)
                        number = number * 10 + (*digit - '0');
                    std::memcpy(field, &number, sizeof number);
                }
                break;
            }
        }
        position = lineEnd + 2;
    }
}

[[gnu::always_inline]] inline void LeanParseReplyBody(std::vector<char>& text, CameraInfo& record)
{
    std::memcpy(text.data(), kReplyBody.c_str(), text.size());
    LeanParseReply(text.data(), kReplyBody.size(), record);
    benchmark::DoNotOptimize(record);
}

void BM_LeanReplyParser(benchmark::State& state)
{
    std::vector<char> text(kReplyBody.size() + 1);
    CameraInfo record;
    for (auto _ : state)
        LeanParseReplyBody(text, record);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReplyBody.size()));
}
BENCHMARK(BM_LeanReplyParser)->Apply(Repeated);

[[gnu::always_inline]] inline void ParseHeaderBlock(std::vector<char>& text)
{
    std::memcpy(text.data(), kHeaderBlock.c_str(), text.size());
    int32_t contentLength = -1, retryAfter = 0;
    char *host = nullptr, *language = nullptr, *charset = nullptr, *contentType = nullptr;
    char *connection = nullptr, *cookie = nullptr, *transfer = nullptr;
    FieldSpec table[] = {
        { "Content-Length", FT_INT, &contentLength, 0, nullptr },
        { "Accept", FT_CHARS, nullptr, 0, nullptr },
        { "Host", FT_PTR, &host, 0, nullptr },
        { "Accept-Language", FT_PTR, &language, 0, nullptr },
        { "Accept-Charset", FT_PTR, &charset, 0, nullptr },
        { "Content-Type", FT_PTR, &contentType, 0, nullptr },
        { "Connection", FT_PTR, &connection, 0, nullptr },
        { "Cookie", FT_PTR, &cookie, 0, nullptr },
        { "Transfer-Encoding", FT_PTR, &transfer, 0, nullptr },
        { "Retry-After", FT_INT, &retryAfter, 0, nullptr },
    };
    benchmark::DoNotOptimize(ParseFields(text.data(), table, 10, PF_KEEP_TARGETS));
    benchmark::DoNotOptimize(contentLength + retryAfter);
    benchmark::DoNotOptimize(host);
}

void BM_CtpHeaderBlock(benchmark::State& state)
{
    std::vector<char> text(kHeaderBlock.size() + 1);
    for (auto _ : state)
        ParseHeaderBlock(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHeaderBlock.size()));
}
BENCHMARK(BM_CtpHeaderBlock)->Apply(Repeated);

// The console report, keeping each benchmark's median and worst time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" || run.aggregate_name == "max")
                m_times[run.run_name.function_name + "/" + run.aggregate_name] = run.GetAdjustedRealTime();
        }
    }
    // Prints `benchmark`'s median and worst against `anchor`'s; nothing when either did not run.
    void PrintRatio(const std::string& benchmark, const std::string& anchor) const
    {
        const auto median = m_times.find(benchmark + "/median"), worst = m_times.find(benchmark + "/max");
        const auto anchorMedian = m_times.find(anchor + "/median"), anchorWorst = m_times.find(anchor + "/max");
        if (median == m_times.end() || worst == m_times.end() || anchorMedian == m_times.end()
            || anchorWorst == m_times.end())
            return;
        std::printf("%s / %s: median %.1f / %.1f ns = %.3f x, worst %.1f / %.1f ns = %.3f x (goal <= 1.3)\n",
                    benchmark.c_str(), anchor.c_str(), median->second, anchorMedian->second,
                    median->second / anchorMedian->second, worst->second, anchorWorst->second,
                    worst->second / anchorWorst->second);
    }

private:
    std::map<std::string, double> m_times;
};

// The same iterations `count` times each, one function per benchmark, for callgrind to count
// their instructions (a figure that the machine's load does not move).
[[gnu::noinline]] void CountedReplyBody(long count)
{
    std::vector<char> text(kReplyBody.size() + 1);
    CameraInfo record;
    FieldSpec table[kCameraFieldCount];
    for (long i = 0; i < count; ++i)
        ParseReplyBody(text, record, table);
}

[[gnu::noinline]] void CountedLeanReplyParser(long count)
{
    std::vector<char> text(kReplyBody.size() + 1);
    CameraInfo record;
    for (long i = 0; i < count; ++i)
        LeanParseReplyBody(text, record);
}

[[gnu::noinline]] void CountedHeaderBlock(long count)
{
    std::vector<char> text(kHeaderBlock.size() + 1);
    for (long i = 0; i < count; ++i)
        ParseHeaderBlock(text);
}

} // namespace

int main(int argc, char** argv)
{
    // --count-instructions=N runs N iterations of each benchmark untimed, for callgrind.
    constexpr std::string_view kCount = "--count-instructions=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kCount)) {
        const long count = std::strtol(argv[1] + kCount.size(), nullptr, 10);
        CountedReplyBody(count);
        CountedLeanReplyParser(count);
        CountedHeaderBlock(count);
        return 0;
    }
    // Interleaved repetitions, so that a slow spell of the machine falls on both sides; a flag
    // given on the command line still wins, as it comes later.
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DiscoveryReplyBody", "BM_LeanReplyParser");
    benchmark::Shutdown();
    return 0;
}
