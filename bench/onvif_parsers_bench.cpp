// The ONVIF parsers' cost per message: a ProbeMatch datagram (a thousand cameras answer within
// the 0.6 s window), a GetNetworkInterfaces answer, and the UsernameToken of one request.
#include "onvif/device_service.h"
#include "onvif/soap.h"
#include "onvif/ws_discovery.h"
#include "tests/onvif/onvif_samples.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tessaly::onvif;

void ProbeMatchDatagram(benchmark::State& state)
{
    const std::string datagram = test::ProbeMatchesDatagram(test::kProbeId, test::ProbeMatchEntry(test::kCameraUuid));
    ProbeMatches out;
    for (auto _ : state) {
        ParseProbeMatches(datagram.data(), datagram.size(), out);
        benchmark::DoNotOptimize(out.matches.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(ProbeMatchDatagram);

void NetworkInterfacesAnswer(benchmark::State& state)
{
    const std::string body = test::Envelope(
        "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\"><tt:Enabled>true</tt:Enabled>"
        "<tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>00:11:22:33:44:55</tt:HwAddress><tt:MTU>1500</tt:MTU>"
        "</tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual><tt:Address>192.168.1.20"
        "</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:Config>"
        "</tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>");
    std::vector<NetworkInterface> out;
    CallError error;
    for (auto _ : state) {
        ReadNetworkInterfaces(body.data(), body.size(), out, error);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(NetworkInterfacesAnswer);

void UsernameTokenEnvelope(benchmark::State& state)
{
    const std::string request = GetNetworkInterfacesRequest();
    std::string envelope;
    for (auto _ : state) {
        BuildSoapEnvelope(request, { "admin", "secret", 0 }, envelope);
        benchmark::DoNotOptimize(envelope.data());
    }
}
BENCHMARK(UsernameTokenEnvelope);

} // namespace
