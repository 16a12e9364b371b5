#include "core/web_pages.h"

#include "core/formats.h"
#include "core/text_fill.h"

#include <arpa/inet.h>

namespace tessaly {

using text::Fill;
using text::Pick;

namespace {

bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A browser reads a host whose last label is a number (decimal, or hex with 0x) as an IPv4
// address: "127.1" and "2130706433" are loopback to it.
bool ReadsAsNumber(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    const size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty())
        return false;
    if (last.size() > 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return true;
    for (char c : last) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// How the link's host may be used: as ClassifyCameraAddress says for an address; for a name,
// Holdable unless it is localhost (loopback by name).
CameraAddressUse ClassifyHost(std::string_view host, std::span<const LocalAddress> pcAddresses)
{
    if (host.empty())
        return CameraAddressUse::NotAnAddress;
    if (ParseDottedQuad(host))
        return ClassifyCameraAddress(host, pcAddresses);
    if (ReadsAsNumber(host))
        return CameraAddressUse::NotAnAddress;
    std::string_view name = host;
    if (name.back() == '.')
        name.remove_suffix(1);
    const std::string_view suffix = ".localhost";
    if (EqualsIgnoringCase(name, "localhost")
        || (name.size() > suffix.size() && EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix)))
        return CameraAddressUse::Loopback;
    return CameraAddressUse::Holdable;
}

std::string_view Bounded(const char* text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length] != '\0')
        ++length;
    return { text, length };
}

} // namespace

InternetLink BuildInternetLink(const CameraInfo& camera, std::span<const LocalAddress> pcAddresses)
{
    InternetLink link;
    const std::string_view ddn = Bounded(camera.ddn, sizeof camera.ddn);
    const std::string_view given = !ddn.empty() ? ddn : Bounded(camera.extip, sizeof camera.extip);
    size_t hostLength = 0;
    while (hostLength < given.size() && IsNameCharacter(given[hostLength]))
        ++hostLength;
    link.host = std::string(given.substr(0, hostLength));
    if (camera.extport == 0) {
        link.text = std::string(given);
        return link;
    }
    link.text = "http://" + link.host + ":" + std::to_string(camera.extport);
    link.refusal = ClassifyHost(link.host, pcAddresses);
    link.opens = link.refusal == CameraAddressUse::Holdable;
    return link;
}

std::string InternetLinkRefusalText(const InternetLink& link, Language language)
{
    if (link.opens || link.text.rfind("http://", 0) != 0)
        return {};
    const std::string host = EscapeForDisplay(link.host);
    const bool zh = language == Language::Chinese;
    switch (link.refusal) {
    case CameraAddressUse::Holdable:
        return {};
    case CameraAddressUse::NotAnAddress:
        return host.empty() ? Pick(language, "The internet address is not opened: the camera names no host.",
                                   "外网地址没有打开：摄像机没有给出主机。")
                            : Fill(zh ? "外网地址没有打开：“%1”既不是IPv4地址也不是主机名。"
                                      : "The internet address is not opened: \"%1\" is neither an IPv4 address nor a "
                                        "host name.",
                                   { host });
    case CameraAddressUse::Unspecified:
        return Fill(zh ? "外网地址没有打开：%1不是摄像机可用的地址。"
                       : "The internet address is not opened: %1 is no address a camera can hold.",
                    { host });
    case CameraAddressUse::Loopback:
        return Fill(zh ? "外网地址没有打开：%1是本机的回环地址。"
                       : "The internet address is not opened: %1 is a loopback address of this computer.",
                    { host });
    case CameraAddressUse::Multicast:
        return Fill(zh ? "外网地址没有打开：%1是组播地址。"
                       : "The internet address is not opened: %1 is a multicast address.",
                    { host });
    case CameraAddressUse::Broadcast:
        return Fill(zh ? "外网地址没有打开：%1是广播地址。"
                       : "The internet address is not opened: %1 is a broadcast address.",
                    { host });
    case CameraAddressUse::ThisComputer:
        return Fill(zh ? "外网地址没有打开：%1是本机自己的地址。"
                       : "The internet address is not opened: %1 is an address of this computer.",
                    { host });
    }
    return {};
}

std::string CameraPageUrl(const CameraInfo& camera, std::span<const LocalAddress> pcAddresses)
{
    if (ClassifyCameraAddress(camera.ip, pcAddresses) != CameraAddressUse::Holdable)
        return {};
    return "http://" + std::string(camera.ip) + ":" + std::to_string(camera.portctp);
}

bool OutsideEveryUpCard(std::string_view ip, std::span<const HostCard> cards)
{
    const std::optional<uint32_t> address = ParseDottedQuad(ip);
    // Without the card list (the tables could not be read) nothing is known, so nothing is said.
    if (!address || cards.empty())
        return false;
    for (const HostCard& card : cards) {
        if (!card.up || card.loopback)
            continue;
        for (const LocalAddress& own : card.addresses) {
            if ((own.address & own.mask) == (*address & own.mask))
                return false;
        }
    }
    return true;
}

std::string OutsideEveryNetworkQuestion(std::string_view ip, std::string_view cardName, Language language)
{
    const bool zh = language == Language::Chinese;
    if (cardName.empty())
        return Fill(zh ? "%1不在这台电脑的任何网络中；请先给它一个这台电脑的网络中的地址"
                       : "%1 is outside every network of this PC; give it an address in one of this PC's networks "
                         "first",
                    { EscapeForDisplay(ip) });
    return Fill(zh ? "%1不在这台电脑的任何网络中；请先给它一个%2网络中的地址"
                   : "%1 is outside every network of this PC; give it an address in %2's network first",
                { EscapeForDisplay(ip), EscapeForDisplay(cardName) });
}

std::string OpenAnywayButtonText(Language language)
{
    return Pick(language, "Open anyway", "仍然打开");
}

std::string CancelButtonText(Language language)
{
    return Pick(language, "Cancel", "取消");
}

std::string OpenerFailureText(std::string_view program, int exitStatus, Language language)
{
    const bool zh = language == Language::Chinese;
    if (exitStatus < 0)
        return Fill(zh ? "网页没有打开：无法启动%1。请安装xdg-utils和一个网页浏览器。"
                       : "The web page was not opened: %1 could not be started. Install xdg-utils and a web browser.",
                    { EscapeForDisplay(program) });
    return Fill(zh ? "网页没有打开：%1以状态%2结束。请确认已安装网页浏览器并设为默认浏览器。"
                   : "The web page was not opened: %1 ended with status %2. Check that a web browser is installed "
                     "and set as the default one.",
                { EscapeForDisplay(program), std::to_string(exitStatus) });
}

} // namespace tessaly
