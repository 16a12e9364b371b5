#include "core/addresses.h"

#include "core/formats.h"
#include "core/text_fill.h"

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <cstring>

namespace tessaly {

using text::Fill;

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

} // namespace

std::optional<uint32_t> ParseDottedQuad(std::string_view text)
{
    // inet_pton takes exactly four decimal parts of 0-255, without leading zeros' octal reading.
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    char buffer[16] = {};
    std::memcpy(buffer, text.data(), text.size());
    in_addr address {};
    if (inet_pton(AF_INET, buffer, &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

bool IsIncompleteDottedQuad(std::string_view text)
{
    int numbers = 0;
    int dots = 0;
    bool inNumber = false;
    for (char c : text) {
        if (c == '.') {
            ++dots;
            inNumber = false;
        } else if (c >= '0' && c <= '9') {
            numbers += inNumber ? 0 : 1;
            inNumber = true;
        } else {
            return false;
        }
    }
    return numbers > 0 && numbers < 4 && dots <= 3;
}

uint32_t AddressOfText(std::string_view text)
{
    if (text.empty())
        return 0;
    return ParseDottedQuad(text).value_or(kAllOnes);
}

std::optional<int> PrefixLengthOfMask(uint32_t mask)
{
    const uint32_t host = ntohl(mask);
    const uint32_t inverted = ~host;
    // A contiguous mask is ones then zeros: its complement plus one is a power of two (or 0).
    if ((inverted & (inverted + 1)) != 0)
        return std::nullopt;
    return std::popcount(host);
}

CameraAddressUse ClassifyCameraAddress(std::string_view ip, std::span<const LocalAddress> pcAddresses)
{
    const std::optional<uint32_t> parsed = ParseDottedQuad(ip);
    if (!parsed)
        return CameraAddressUse::NotAnAddress;
    const uint32_t address = *parsed;
    const uint32_t host = ntohl(address);
    if (host == 0)
        return CameraAddressUse::Unspecified;
    if ((host >> 24) == 127)
        return CameraAddressUse::Loopback;
    if ((host >> 28) == 0xE)
        return CameraAddressUse::Multicast;
    if (host == kAllOnes)
        return CameraAddressUse::Broadcast;
    for (const LocalAddress& own : pcAddresses) {
        if (own.address == address)
            return CameraAddressUse::ThisComputer;
    }
    for (const LocalAddress& own : pcAddresses) {
        const uint32_t mask = ntohl(own.mask);
        // The directed broadcast of one of the PC's subnets (not for /31 and /32, which have none).
        if (mask != 0 && (~mask) > 1 && (host & mask) == (ntohl(own.address) & mask) && (host | mask) == kAllOnes)
            return CameraAddressUse::Broadcast;
    }
    return CameraAddressUse::Holdable;
}

namespace {

// "the camera reports 127.0.0.1, a loopback address of this computer": the reason without its lead.
std::string AddressReason(CameraAddressUse use, std::string_view ip, Language language)
{
    const std::string shown = EscapeForDisplay(ip);
    const bool zh = (language == Language::Chinese);
    switch (use) {
    case CameraAddressUse::Holdable:
        return {};
    case CameraAddressUse::NotAnAddress:
        return Fill(zh ? "摄像机报告的地址“%1”不是IPv4地址。"
                       : "the camera reports \"%1\", which is not an IPv4 address.",
                    { shown });
    case CameraAddressUse::Unspecified:
        return Fill(zh ? "摄像机报告的地址%1不是摄像机可用的地址。"
                       : "the camera reports %1, which no camera can hold.",
                    { shown });
    case CameraAddressUse::Loopback:
        return Fill(zh ? "摄像机报告的地址%1是本机的回环地址。"
                       : "the camera reports %1, a loopback address of this computer.",
                    { shown });
    case CameraAddressUse::Multicast:
        return Fill(zh ? "摄像机报告的地址%1是组播地址。" : "the camera reports %1, a multicast address.", { shown });
    case CameraAddressUse::Broadcast:
        return Fill(zh ? "摄像机报告的地址%1是广播地址。" : "the camera reports %1, a broadcast address.", { shown });
    case CameraAddressUse::ThisComputer:
        return Fill(zh ? "摄像机报告的地址%1是本机自己的地址。" : "the camera reports %1, an address of this computer.",
                    { shown });
    }
    return {};
}

} // namespace

std::string CameraAddressRefusalText(CameraAddressUse use, std::string_view ip, Language language)
{
    const std::string reason = AddressReason(use, ip, language);
    return reason.empty() ? reason : ((language == Language::Chinese) ? "未连接：" : "Not asked: ") + reason;
}

std::string WebPageRefusalText(CameraAddressUse use, std::string_view ip, Language language)
{
    const std::string reason = AddressReason(use, ip, language);
    return reason.empty()
        ? reason
        : ((language == Language::Chinese) ? "没有打开网页：" : "The web page was not opened: ") + reason;
}

AddressConflict FindAddressConflict(std::string_view newIp, std::string_view selectedSn,
                                    std::span<const CameraInfo> lastSearch, std::span<const LocalAddress> pcAddresses)
{
    AddressConflict conflict;
    const std::optional<uint32_t> address = ParseDottedQuad(newIp);
    if (!address)
        return conflict;
    for (const CameraInfo& record : lastSearch) {
        const std::optional<uint32_t> held = ParseDottedQuad(record.ip);
        if (held == address && std::string_view(record.sn) != selectedSn) {
            conflict.holder = AddressConflict::Holder::Camera;
            conflict.address = DottedText(*address);
            conflict.sn = record.sn;
            conflict.name = record.name;
            return conflict;
        }
    }
    for (const LocalAddress& own : pcAddresses) {
        if (own.address == *address) {
            conflict.holder = AddressConflict::Holder::ThisComputer;
            conflict.address = DottedText(*address);
            return conflict;
        }
    }
    return conflict;
}

std::string AddressConflictQuestion(const AddressConflict& conflict, Language language)
{
    const bool zh = (language == Language::Chinese);
    switch (conflict.holder) {
    case AddressConflict::Holder::None:
        return {};
    case AddressConflict::Holder::Camera:
        return Fill(zh ? "地址%1已被摄像机%2（%3）使用。仍然保存吗？"
                       : "Address %1 is already used by camera %2 (%3). Save anyway?",
                    { conflict.address, EscapeForDisplay(conflict.sn), EscapeForDisplay(conflict.name) });
    case AddressConflict::Holder::ThisComputer:
        return Fill(zh ? "地址%1是本机自己的地址。仍然保存吗？"
                       : "Address %1 is already used by this computer. Save anyway?",
                    { conflict.address });
    }
    return {};
}

std::optional<uint32_t> NextFreeAddress(uint32_t start, uint32_t mask, const TakenAddresses& taken)
{
    std::vector<uint32_t> used; // host byte order, sorted
    used.reserve(taken.pcAddresses.size() + taken.lastSearch.size() + taken.neighbours.size());
    for (const LocalAddress& own : taken.pcAddresses)
        used.push_back(ntohl(own.address));
    for (const CameraInfo& record : taken.lastSearch) {
        if (const std::optional<uint32_t> held = ParseDottedQuad(record.ip))
            used.push_back(ntohl(*held));
    }
    for (uint32_t neighbour : taken.neighbours)
        used.push_back(ntohl(neighbour));
    std::sort(used.begin(), used.end());

    const uint32_t hostMask = ntohl(mask);
    const uint32_t first = ntohl(start) & hostMask;
    const uint64_t size = uint64_t { ~hostMask } + 1;
    // /31 and /32 have no network and broadcast address to skip.
    const bool skipEnds = size > 2;
    const uint32_t offsetOfStart = ntohl(start) - first;
    // A large subnet is not walked whole: a free host lies within the first few thousand.
    const uint64_t probes = std::min<uint64_t>(size - 1, 1u << 20);
    for (uint64_t step = 1; step <= probes; ++step) {
        const uint32_t offset = static_cast<uint32_t>((offsetOfStart + step) % size);
        if (skipEnds && (offset == 0 || offset == size - 1))
            continue;
        const uint32_t candidate = first + offset;
        if (!std::binary_search(used.begin(), used.end(), candidate))
            return htonl(candidate);
    }
    return std::nullopt;
}

} // namespace tessaly
