#include "core/addresses.h"

#include "core/formats.h"
#include "core/known_addresses.h"
#include "core/text_fill.h"

#include <algorithm>
#include <arpa/inet.h>

namespace tessaly {

using text::Fill;

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

} // namespace

bool IsIncompleteDottedQuad(std::string_view text)
{
    // Numbers of one to three digits between the dots, as a whole dotted quad has them, but
    // fewer than four of them: a long run of digits is no address at all, not a short one.
    int numbers = 0;
    int dots = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            numbers += digits == 0 ? 1 : 0;
            if (++digits > 3)
                return false;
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
    return reason.empty() ? reason : text::Fill(text::Pick(language, "Not asked: %1", "未连接：%1"), { reason });
}

std::string WebPageRefusalText(CameraAddressUse use, std::string_view ip, Language language)
{
    const std::string reason = AddressReason(use, ip, language);
    return reason.empty()
        ? reason
        : text::Fill(text::Pick(language, "The web page was not opened: %1", "没有打开网页：%1"), { reason });
}

AddressConflict FindAddressConflict(std::string_view newIp, std::string_view selectedSn,
                                    std::span<const CameraInfo> lastSearch, std::span<const LocalAddress> pcAddresses)
{
    return KnownAddresses(lastSearch, pcAddresses, {}).HolderOf(newIp, selectedSn);
}

std::string AddressConflictText(const AddressConflict& conflict, ConflictAsk ask, Language language)
{
    // One row per holder: the sentence alone, then asking to save, then naming --force.
    static const char* const kEnglish[3][3] = {
        { "Address %1 is already used by camera %2 (%3).", "Address %1 is already used by camera %2 (%3). Save anyway?",
          "Address %1 is already used by camera %2 (%3); give --force to send it all the same." },
        { "Address %1 is already used by this computer.", "Address %1 is already used by this computer. Save anyway?",
          "Address %1 is already used by this computer; give --force to send it all the same." },
        { "Address %1 is already used by another device on the network (in this computer's neighbour table).",
          "Address %1 is already used by another device on the network (in this computer's neighbour table). Save "
          "anyway?",
          "Address %1 is already used by another device on the network (in this computer's neighbour table); give "
          "--force to send it all the same." },
    };
    static const char* const kChinese[3][3] = {
        { "地址%1已被摄像机%2（%3）使用。", "地址%1已被摄像机%2（%3）使用。仍然保存吗？",
          "地址%1已被摄像机%2（%3）使用；要仍然发送，请加 --force。" },
        { "地址%1是本机自己的地址。", "地址%1是本机自己的地址。仍然保存吗？",
          "地址%1是本机自己的地址；要仍然发送，请加 --force。" },
        { "地址%1已被网络上的另一台设备使用（在本机的邻居表中）。",
          "地址%1已被网络上的另一台设备使用（在本机的邻居表中）。仍然保存吗？",
          "地址%1已被网络上的另一台设备使用（在本机的邻居表中）；要仍然发送，请加 --force。" },
    };
    size_t holder = 0;
    switch (conflict.holder) {
    case AddressConflict::Holder::None:
        return {};
    case AddressConflict::Holder::Camera:
        holder = 0;
        break;
    case AddressConflict::Holder::ThisComputer:
        holder = 1;
        break;
    case AddressConflict::Holder::Neighbour:
        holder = 2;
        break;
    }
    const size_t column = static_cast<size_t>(ask);
    const char* pattern = language == Language::Chinese ? kChinese[holder][column] : kEnglish[holder][column];
    return Fill(pattern,
                { QuotedCell(conflict.address), EscapeForDisplay(conflict.sn), EscapeForDisplay(conflict.name) });
}

std::string AddressConflictQuestion(const AddressConflict& conflict, Language language)
{
    return AddressConflictText(conflict, ConflictAsk::SaveAnyway, language);
}

std::optional<uint32_t> NextFreeAddress(uint32_t start, uint32_t mask, const TakenAddresses& taken)
{
    std::vector<uint32_t> used; // host byte order, sorted
    used.reserve(taken.pcAddresses.size() + taken.lastSearch.size() + taken.neighbours.size() + taken.others.size());
    for (const LocalAddress& own : taken.pcAddresses)
        used.push_back(ntohl(own.address));
    for (const CameraInfo& record : taken.lastSearch) {
        if (const std::optional<uint32_t> held = ParseDottedQuad(record.ip))
            used.push_back(ntohl(*held));
    }
    for (uint32_t neighbour : taken.neighbours)
        used.push_back(ntohl(neighbour));
    for (uint32_t other : taken.others)
        used.push_back(ntohl(other));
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
