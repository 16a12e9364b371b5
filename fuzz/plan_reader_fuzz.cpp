// Fuzzes the addressing plan's way from a file to the datagrams: ParsePlan, CheckPlan against a
// fixed search (cameras on the PC's subnet and beyond it, one answering from two interfaces, one
// whose texts are hostile) and the set-IP datagram of every row that passed. The first byte
// picks the language; the rest is the plan. What passes the checks must be sendable as it reads:
// no value that the datagram would cut (a NUL) or split into lines of its own (CR, LF), a fixed
// address that is a whole dotted quad a camera can hold, and a contiguous, non-zero mask.
#include "base/ipv4.h"
#include "cli/plan_csv.h"
#include "core/plan.h"
#include "protocol/set_ip.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tessaly;

CameraInfo Record(const char* sn, const char* ip, const char* netmask, const char* gw, const char* name)
{
    CameraInfo record {};
    std::strncpy(record.sn, sn, sizeof record.sn - 1);
    std::strncpy(record.ip, ip, sizeof record.ip - 1);
    std::strncpy(record.netmask, netmask, sizeof record.netmask - 1);
    std::strncpy(record.gw, gw, sizeof record.gw - 1);
    std::strncpy(record.name, name, sizeof record.name - 1);
    std::strcpy(record.mac, "00:11:22:33:44:55");
    record.portctp = 80;
    return record;
}

const std::vector<CameraInfo>& Found()
{
    static const std::vector<CameraInfo> found = {
        Record("CAM0000", "10.77.0.101", "255.255.255.0", "10.77.0.254", "door"),
        Record("CAM0001", "10.77.0.102", "255.255.255.0", "10.77.0.254", "hall"),
        Record("CAM0002", "10.10.0.5", "255.255.0.0", "10.10.0.1", "yard"),
        Record("TWO", "10.77.0.60", "255.255.255.0", "10.77.0.254", "two"),
        Record("TWO", "172.20.0.60", "255.255.0.0", "172.20.0.1", "two"),
        Record("ESC", "1.2.3\x1b]0;x\x07", "255.0.255.0", "10.77.0.254\x1b[2J", "\xE2\x80\xAE"),
    };
    return found;
}

size_t LineEnds(std::string_view datagram)
{
    size_t count = 0;
    for (size_t at = datagram.find("\r\n"); at != std::string_view::npos; at = datagram.find("\r\n", at + 2))
        ++count;
    return count;
}

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

bool Sendable(const std::string& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Language language = (data[0] & 1) ? Language::Chinese : Language::English;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<LocalAddress> pc = { { inet_addr("10.77.0.1"), inet_addr("255.255.255.0") } };

    const cli::PlanFile plan = cli::ParsePlan(text, language);
    for (const PlanError& error : plan.errors)
        Require(!error.text.empty());
    const PlanCheck check = CheckPlan(plan.rows, Found(), pc, language);
    for (const PlanError& error : check.errors)
        Require(!error.text.empty());
    if (!check.errors.empty())
        return 0;

    SetIpSettings reference;
    reference.sn = reference.interfaceIp = reference.password = "x";
    reference.ip = reference.netmask = reference.gateway = reference.name = "x";
    reference.dns1 = reference.dns2 = reference.mac = "x";
    const size_t lines = LineEnds(ComposeSetIpDatagram(reference));
    for (const PlannedSet& set : check.sets) {
        Require(set.recordIndex < Found().size());
        Require(set.settings.password.empty());
        const SetIpSettings& s = set.settings;
        for (const std::string* value :
             { &s.sn, &s.interfaceIp, &s.ip, &s.netmask, &s.gateway, &s.name, &s.dns1, &s.dns2, &s.mac })
            Require(Sendable(*value));
        if (!s.dhcp) {
            const std::optional<uint32_t> ip = ParseDottedQuad(s.ip);
            const std::optional<uint32_t> mask = ParseDottedQuad(s.netmask);
            Require(ip && KindOfAddress(*ip) == Ipv4Kind::Unicast);
            Require(mask && *mask != 0 && PrefixLengthOfMask(*mask));
        }
        SetIpSettings sent = s;
        sent.password = "secret";
        Require(LineEnds(ComposeSetIpDatagram(sent)) == lines);
    }
    return 0;
}
