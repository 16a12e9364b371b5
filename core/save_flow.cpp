/*
 * Turns the texts entered for one camera into settings to send, or into the reason they cannot be
 * sent, and words each result for the user. PrepareSave cuts the input to its byte limits and
 * stops at the first check that fails; SavePlanMessage explains the plan it returns, and
 * SetIpOutcomeMessage explains what came of sending it. A second path proposes addresses that suit
 * this PC: SameAsPcRequestFor gathers the facts of a card and SameAsThisComputer picks gateway,
 * netmask and a free address from them. The type query at the end asks a camera only when its
 * address permits that. Nothing here keeps state between calls.
 */
#include "core/save_flow.h"

#include "base/process_guard.h"
#include "core/formats.h"
#include "core/search_report.h"
#include "core/text_fill.h"
#include "hostnet/host_tables.h"
#include "protocol/text_rules.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tessaly {

namespace {

// Caption of the messages about checks made before sending. Messages about the outcome of a send
// carry an empty caption or the camera's own status instead.
const char* const kConfigCaption = "Vistor Config";

// Returns a view into the caller's text, not a copy, so the result is valid only as long as that
// text. Text that is all white space ends as an empty view.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsCtpWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsCtpWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The mask of `address` on the card `index`, from the PC's card list; none when not found.
std::optional<uint32_t> MaskOnCard(const std::vector<HostCard>& cards, uint32_t index, uint32_t address)
{
    for (const HostCard& card : cards) {
        // Both the index and the address must match: one card can hold several addresses, each
        // with its own mask, so the index alone would not settle which mask applies.
        if (card.index != index)
            continue;
        for (const LocalAddress& own : card.addresses) {
            if (own.address == address)
                return own.mask;
        }
    }
    return std::nullopt;
}

// Why a camera could not use `address` as its own address or as its gateway; None when it can.
AddressFault FaultOfAddress(uint32_t address)
{
    // The switch has no default, so a kind added later can draw a compiler warning here. Until it
    // gets a case it falls through to the last return and counts as usable.
    switch (KindOfAddress(address)) {
    case Ipv4Kind::Unicast:
        return AddressFault::None;
    case Ipv4Kind::Unspecified:
        return AddressFault::Unspecified;
    case Ipv4Kind::Loopback:
        return AddressFault::Loopback;
    case Ipv4Kind::Multicast:
        return AddressFault::Multicast;
    case Ipv4Kind::Broadcast:
        return AddressFault::Broadcast;
    }
    return AddressFault::None;
}

// The first value of a fixed address that no camera can use: the mask, then the address, then
// the gateway (all in network byte order; the gateway has passed the subnet check).
UnusableAddress FindUnusableAddress(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    // Tested before anything else because the subnet check in PrepareSave cannot catch it: with a
    // zero mask both sides of that comparison are 0, so every gateway seems to match.
    if (mask == 0)
        return { AddressField::Netmask, AddressFault::ZeroMask };
    if (!PrefixLengthOfMask(mask))
        return { AddressField::Netmask, AddressFault::MaskWithHoles };
    if (const AddressFault fault = FaultOfAddress(ip); fault != AddressFault::None)
        return { AddressField::Ip, fault };
    const uint32_t hostMask = ntohl(mask);
    const uint32_t host = ntohl(ip);
    // /31 and /32 have no network and broadcast address of their own.
    if ((~hostMask) > 1 && ((host & ~hostMask) == 0 || (host | hostMask) == 0xFFFFFFFFu))
        return { AddressField::Ip, AddressFault::SubnetEnd };
    // Checked last, so a bad address is reported before a bad gateway. Only the kind of the
    // gateway is examined here, not whether it is an end of the subnet.
    if (const AddressFault fault = FaultOfAddress(gateway); fault != AddressFault::None)
        return { AddressField::Gateway, fault };
    return {};
}

} // namespace

namespace {

// The length of `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
size_t CutLength(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t cut = limit;
    // The byte at `cut` is the first one dropped. If it is a UTF-8 continuation byte (10xxxxxx),
    // the cut would split a character, so it moves back to that character's lead byte. With a
    // limit of 4, "abc" followed by a two-byte character has its second byte at index 4, so the
    // cut becomes 3 and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

// The limit counts bytes, not characters, so a name in Chinese holds fewer characters than one in
// ASCII. The result can be up to three bytes shorter than the limit for valid UTF-8.
std::string CutToByteLimit(std::string_view text, size_t limit)
{
    return std::string(text.substr(0, CutLength(text, limit)));
}

// Reads the whole text as one decimal number: " +8080 " gives 8080, while "80a", an empty text or
// a number too large for int32_t gives 0. A result of 0 therefore means either a typed 0 or
// unreadable text, and the caller cannot tell which.
int32_t PortFromText(std::string_view text)
{
    text = Trimmed(text);
    // std::from_chars accepts no leading plus sign, so it is taken off by hand.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int32_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Reaching the end is required as well as success, because from_chars stops without error at
    // the first character that is no digit.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return 0;
    return port;
}

// The order of the checks decides which message the user sees: password, camera, incomplete box,
// subnet, then unusable values. `camera` may be null, which gives NoCamera. The settings are
// filled before the address checks, so a plan that fails one of those still holds the texts that
// SavePlanMessage quotes.
SavePlan PrepareSave(const SaveInput& input, const CameraInfo* camera)
{
    SavePlan plan;
    SetIpSettings& s = plan.settings;
    // Cut straight into the plan: no temporary copy of the password is left behind to wipe.
    s.password.assign(input.password, 0, CutLength(input.password, kPasswordByteLimit));
    if (s.password.empty()) {
        plan.check = SaveCheck::NoPassword;
        return plan;
    }
    if (!camera) {
        // The password was copied into the plan before the camera was checked, so it is wiped
        // before this early return. The returns further down hand the plan back with the password
        // still in it, whether or not the checks passed.
        WipeSecret(s.password);
        plan.check = SaveCheck::NoCamera;
        return plan;
    }
    s.sn = camera->sn;
    // The address the camera reported, kept apart from s.ip, which is the address it is meant to
    // get.
    s.interfaceIp = camera->ip;
    s.dhcp = input.dhcp;
    s.ip = CutToByteLimit(input.ip, kAddressTextLimit);
    s.netmask = CutToByteLimit(input.netmask, kAddressTextLimit);
    s.gateway = CutToByteLimit(input.gateway, kAddressTextLimit);
    s.dns1 = CutToByteLimit(input.dns1, kAddressTextLimit);
    s.dns2 = CutToByteLimit(input.dns2, kAddressTextLimit);
    s.name = CutToByteLimit(input.name, kNameByteLimit);
    s.mac = CutToByteLimit(input.mac, kMacByteLimit);
    s.port = PortFromText(input.portText);

    // A box with a number missing reads its empty fields as 0: "10.73.." would go out as
    // 10.73.0.0, or meet the subnet check under a name that is not its fault.
    if (input.incompleteBox != AddressBox::None) {
        plan.check = SaveCheck::IncompleteAddress;
        plan.incompleteBox = input.incompleteBox;
        return plan;
    }

    const uint32_t mask = AddressOfText(s.netmask);
    if ((AddressOfText(s.gateway) & mask) != (mask & AddressOfText(s.ip))) {
        plan.check = SaveCheck::NotSameSubnet;
        return plan;
    }
    // Under DHCP the entered address, mask and gateway are not tested for being usable.
    // FindUnusableAddress counts on the subnet check above having passed.
    if (!s.dhcp) {
        plan.unusable = FindUnusableAddress(AddressOfText(s.ip), mask, AddressOfText(s.gateway));
        if (plan.unusable.fault != AddressFault::None) {
            plan.check = SaveCheck::UnusableAddress;
            return plan;
        }
    }
    plan.check = SaveCheck::Ready;
    return plan;
}

namespace {

// The box's name as its label reads, without the mnemonic.
const char* BoxName(AddressBox box, Language language)
{
    switch (box) {
    case AddressBox::Ip:
        return "IP";
    case AddressBox::Netmask:
        return text::Pick(language, "Netmask", "网络掩码");
    case AddressBox::Gateway:
        return text::Pick(language, "Default Gateway", "缺省网关");
    case AddressBox::Dns1:
        return text::Pick(language, "DNS1", "DNS服务器1");
    case AddressBox::Dns2:
        return text::Pick(language, "DNS2", "DNS服务器2");
    case AddressBox::None:
        break;
    }
    return "";
}

// Whole seconds as "5", others with one decimal as "0.5".
std::string SecondsText(int milliseconds)
{
    // Examples: 2000 gives "2" and 500 gives "0.5". Other values round to the nearest tenth, so
    // 1250 gives "1.3" and 1960 gives "2.0".
    if (milliseconds % 1000 == 0)
        return std::to_string(milliseconds / 1000);
    const int tenths = (milliseconds + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// "401 Unauthorized": the status number is 401.
bool IsPasswordRefusal(std::string_view status)
{
    // The character after the three digits must not be another digit: "401" and "401 Unauthorized"
    // match, "4010" does not.
    return status.size() >= 3 && status.substr(0, 3) == "401"
        && (status.size() == 3 || status[3] < '0' || status[3] > '9');
}

} // namespace

// Words a check without the plan's values; SavePlanMessage names the offending value when there is
// a plan. `box` matters only for IncompleteAddress. Ready and NoCamera give a message with empty
// caption and text, which means there is nothing to show.
UserMessage SaveCheckMessage(SaveCheck check, Language language, AddressBox box)
{
    const bool zh = language == Language::Chinese;
    switch (check) {
    case SaveCheck::NoPassword:
        return { MessageIcon::Error, kConfigCaption, "Password of admin is needed !" };
    case SaveCheck::IncompleteAddress:
        return { MessageIcon::Error, kConfigCaption,
                 text::Fill(zh ? "“%1”框中的地址不完整：请填写全部四个数字，或清空该框。"
                               : "The address in the %1 box is incomplete: fill in all four numbers, or empty the box.",
                            { BoxName(box, language) }) };
    case SaveCheck::NotSameSubnet:
        return { MessageIcon::Error, kConfigCaption,
                 zh ? "IP地址和网关不在同一子网！" : "IP address doesn't locate in the same network with gateway!" };
    case SaveCheck::UnusableAddress:
        return { MessageIcon::Error, kConfigCaption,
                 zh ? "有一个地址、子网掩码或网关摄像机无法使用。"
                    : "An address, netmask or gateway is one that a camera cannot use." };
    case SaveCheck::Ready:
    case SaveCheck::NoCamera:
        break;
    }
    return { MessageIcon::Information, {}, {} };
}

UserMessage SavePlanMessage(const SavePlan& plan, Language language)
{
    // Only an unusable address needs the plan's values; every other result is worded by
    // SaveCheckMessage.
    if (plan.check != SaveCheck::UnusableAddress)
        return SaveCheckMessage(plan.check, language, plan.incompleteBox);
    const SetIpSettings& s = plan.settings;
    const bool zh = language == Language::Chinese;
    const bool gateway = plan.unusable.field == AddressField::Gateway;
    // Picks the text as it stands in the plan, so the message quotes what was entered rather than
    // a reformatted address. The two mask faults occur only with the Netmask field, the others
    // with Ip or Gateway.
    const std::string& value = gateway ? s.gateway : plan.unusable.field == AddressField::Netmask ? s.netmask : s.ip;
    const char* pattern = "";
    switch (plan.unusable.fault) {
    case AddressFault::None:
        return SaveCheckMessage(SaveCheck::Ready, language);
    case AddressFault::ZeroMask:
        pattern = zh ? "子网掩码%1不划分任何子网：摄像机无法使用。"
                     : "The netmask %1 leaves no subnet: a camera cannot use it.";
        break;
    case AddressFault::MaskWithHoles:
        pattern = zh ? "子网掩码%1不连续：摄像机无法使用。"
                     : "The netmask %1 is not contiguous (its ones have gaps): a camera cannot use it.";
        break;
    case AddressFault::Unspecified:
        pattern = gateway
            ? (zh ? "网关%1不是地址：摄像机无法使用。" : "The gateway %1 is no address: a camera cannot use it.")
            : (zh ? "IP地址%1不是地址：摄像机无法使用。" : "The IP address %1 is no address: a camera cannot hold it.");
        break;
    case AddressFault::Loopback:
        pattern = gateway ? (zh ? "网关%1是回环地址：摄像机无法使用。"
                                : "The gateway %1 is a loopback address: a camera cannot use it.")
                          : (zh ? "IP地址%1是回环地址：摄像机无法使用。"
                                : "The IP address %1 is a loopback address: a camera cannot hold it.");
        break;
    case AddressFault::Multicast:
        pattern = gateway ? (zh ? "网关%1是组播地址：摄像机无法使用。"
                                : "The gateway %1 is a multicast address: a camera cannot use it.")
                          : (zh ? "IP地址%1是组播地址：摄像机无法使用。"
                                : "The IP address %1 is a multicast address: a camera cannot hold it.");
        break;
    case AddressFault::Broadcast:
        pattern = gateway ? (zh ? "网关%1是广播地址：摄像机无法使用。"
                                : "The gateway %1 is a broadcast address: a camera cannot use it.")
                          : (zh ? "IP地址%1是广播地址：摄像机无法使用。"
                                : "The IP address %1 is a broadcast address: a camera cannot hold it.");
        break;
    case AddressFault::SubnetEnd:
        // Returns directly because this text takes two values, the address and its mask, while the
        // patterns of the other faults take one.
        return { MessageIcon::Error, kConfigCaption,
                 text::Fill(zh ? "%1是其子网%2的网络地址或广播地址。"
                               : "%1 is the network or broadcast address of its subnet %2.",
                            { QuotedCell(s.ip), QuotedCell(s.netmask) }) };
    }
    return { MessageIcon::Error, kConfigCaption, text::Fill(pattern, { QuotedCell(value) }) };
}

std::string NoResponseText(Language language)
{
    return text::Pick(language,
                      "No response received. Repeat searching until the camera disappears then appears again, then "
                      "verify the setting is successul !",
                      "没有收到响应。重复搜索直到摄像机消失并重新出现后，确认设置成功。");
}

// `portHolders` matters only when nothing was sent, and `sentOutOf` only when no camera answered.
// A kind outside the four cases gives an empty message.
UserMessage SetIpOutcomeMessage(const SetIpOutcome& outcome, std::span<const PortHolder> portHolders, Language language,
                                const ReplyCard& sentOutOf)
{
    const bool zh = language == Language::Chinese;
    switch (outcome.kind) {
    case SETIP_ACCEPTED:
        return { MessageIcon::Information, {}, "Set IP OK, Device will reboot!" };
    case SETIP_NO_ANSWER: {
        std::string text = NoResponseText(language);
        const std::string card = CardText(sentOutOf);
        text += "\n";
        // An empty card text means no particular card is known, so the advice speaks of the
        // routing table's choice instead of naming a card.
        if (card.empty()) {
            text += text::Pick(language,
                               "The settings went out of the card that the routing table chose, and no camera "
                               "answered. Check that the camera is on a network of this PC, then search again.",
                               "设置已从路由表选定的网卡发出，没有摄像机应答。请确认摄像机连在这台电脑的网络上，然后"
                               "重新搜索。");
        } else {
            text += text::Fill(text::Pick(language,
                                          "The settings went out of %1, and no camera answered. Check that the "
                                          "camera is on that card's network, then search again.",
                                          "设置已从%1发出，没有摄像机应答。请确认摄像机连在该网卡的网络上，然后重新"
                                          "搜索。"),
                               { card });
        }
        return { MessageIcon::Warning, {}, text };
    }
    case SETIP_REFUSED: {
        // The status comes from the camera, so it is escaped before it appears in the caption and
        // text. The password test below reads the raw status, so escaping cannot affect the match.
        const std::string status = EscapeForDisplay(outcome.status);
        std::string text = status + "\n";
        text += IsPasswordRefusal(outcome.status)
            ? (zh ? "摄像机拒绝了这个口令。" : "The camera refused the password.")
            : (zh ? "摄像机拒绝了这些设置。" : "The camera refused the settings.");
        return { MessageIcon::Error, status, text };
    }
    case SETIP_NOT_SENT: {
        std::string text;
        // Known holders of the port count as a port conflict even when the error is another one or
        // 0. Only after that does error 0 mean that the port could not be opened, and any other
        // value a socket error described by the system.
        if (outcome.error == EADDRINUSE || !portHolders.empty()) {
            text = text::Fill(text::Pick(language, "The settings were not sent: %1", "设置没有发送：%1"),
                              { PortInUseText(portHolders, language) });
        } else if (outcome.error == 0) {
            text = zh ? "设置没有发送：无法打开UDP端口7999。"
                      : "The settings were not sent: UDP port 7999 could not be opened.";
        } else {
            text = zh ? "设置没有发送：无法打开网络套接字（"
                      : "The settings were not sent: no network socket could be opened (";
            // The system's description need not be in `language`; it stands in brackets inside the
            // translated sentence.
            text += std::strerror(outcome.error);
            text += zh ? "）。" : ").";
        }
        return { MessageIcon::Warning, {}, text };
    }
    }
    return {};
}

// Shows the command as it would be composed, with the password replaced. The mask has eight
// characters whatever the password's length, so it does not give the length away.
std::string MaskedSetIpDatagram(const SetIpSettings& settings)
{
    SetIpSettings shown = settings;
    // `shown` is a full copy and so holds the real password; it is wiped before the mask is
    // assigned. The datagram is composed only afterwards and never contains the password.
    WipeSecret(shown.password);
    shown.password = "********";
    const std::string datagram = ComposeSetIpDatagram(shown);
    // Line by line, so that the command's own line ends stay and a camera's text cannot drive the
    // terminal or pass for a line of its own.
    std::string out;
    // Each pass handles one line and steps over its two-byte line end. "A\r\nB\r\n" gives two
    // passes and keeps both line ends; a last line without one is added and ends the loop. A lone
    // CR or LF does not split, so it is escaped as part of its line.
    for (size_t start = 0; start < datagram.size();) {
        const size_t end = datagram.find("\r\n", start);
        const size_t stop = end == std::string::npos ? datagram.size() : end;
        out += EscapeForDisplay(std::string_view(datagram).substr(start, stop - start));
        if (end == std::string::npos)
            break;
        out += "\r\n";
        start = end + 2;
    }
    return out;
}

// Combines the chosen card's facts with the card the camera answered on. The camera's serial
// number, the known addresses and the last search, which SameAsThisComputer also reads, are not
// filled in here; the caller sets them where it has them.
SameAsPcRequest SameAsPcRequestFor(const ChosenCardFacts& chosen, const ReplyCard* answered, std::string_view cameraIp)
{
    SameAsPcRequest request;
    request.cameraIp = cameraIp;
    request.pcGateway = chosen.gateway;
    request.pcDns1 = chosen.dns1;
    request.pcDns2 = chosen.dns2;
    request.pcNetmask = chosen.netmask;
    if (!answered)
        return request; // without a camera the chosen card's facts alone, as the one-card window did
    request.card = *answered;
    // Index 0 means no card was chosen, and the answering card stands. If another card was chosen,
    // the record is emptied first, so no detail of the answering card is left beside the chosen
    // card's index and address.
    if (chosen.cardIndex != 0 && chosen.cardIndex != answered->interfaceIndex) {
        request.card = ReplyCard {};
        request.card.interfaceIndex = chosen.cardIndex;
        request.card.address = chosen.address;
    }
    return request;
}

// Two ways lead to the PC's address and mask: from the request's card when it is still in the card
// list with that address, otherwise by matching the request's gateway against the PC's addresses.
// The camera's address is then kept or replaced. `ipChanged` is true only when a different address
// was picked.
SameAsPcResult SameAsThisComputer(const SameAsPcRequest& request, const PcFacts& facts)
{
    SameAsPcResult result;
    result.ip = request.cameraIp;
    result.dns1 = CutToByteLimit(request.pcDns1, kAddressTextLimit);
    result.dns2 = CutToByteLimit(request.pcDns2, kAddressTextLimit);

    const std::optional<uint32_t> cardMask = request.card.interfaceIndex != 0 && request.card.address != 0
        ? MaskOnCard(facts.cards, request.card.interfaceIndex, request.card.address)
        : std::nullopt;
    uint32_t local = 0;
    uint32_t mask = 0;
    if (cardMask) {
        local = request.card.address;
        mask = *cardMask;
        // A card without a routed gateway: the PC itself on that segment, which keeps the camera
        // reachable from here and passes the save's subnet check.
        const auto routed = facts.cardGateways.find(request.card.interfaceIndex);
        result.gateway = routed != facts.cardGateways.end() ? routed->second : DottedText(local);
        result.netmask = DottedText(mask);
    } else {
        result.gateway = CutToByteLimit(request.pcGateway, kAddressTextLimit);
        result.netmask = CutToByteLimit(request.pcNetmask, kAddressTextLimit);
        // `local` and `mask` are still 0 here and are needed by everything below. When no address
        // of the PC matches the gateway, the result keeps the camera's address and the texts given
        // in the request.
        if (!MatchLocalSubnet(facts.addresses, AddressOfText(result.gateway), local, mask))
            return result;
        result.netmask = DottedText(mask);
    }

    // The caller's set of known addresses is preferred. Otherwise one is built from the last
    // search and the PC's addresses, without neighbours; the optional keeps it alive for as long
    // as `known` refers to it.
    std::optional<KnownAddresses> fromFacts;
    if (!request.known)
        fromFacts.emplace(request.lastSearch, facts.addresses, std::span<const uint32_t> {});
    const KnownAddresses& known = request.known ? *request.known : *fromFacts;

    // A camera inside the subnet keeps its address unless somebody else holds it.
    const uint32_t camera = AddressOfText(request.cameraIp);
    if ((camera & mask) == (local & mask) && !known.TakenForOther(camera, request.cameraSn))
        return result;
    std::optional<uint32_t> free;
    if (!cardMask) {
        // The numeric successor: an address ending in 255 carries into the byte before it.
        const uint32_t successor = htonl(ntohl(local) + 1);
        free = known.TakenForOther(successor, request.cameraSn) ? known.NextFreeFor(local, mask, request.cameraSn)
                                                                : successor;
    } else {
        free = known.NextFreeFor(local, mask, request.cameraSn);
    }
    // If no free address was found, or the pick is the address the camera already has, result.ip
    // stays as it was and ipChanged stays false.
    if (free && *free != camera) {
        result.ip = DottedText(*free);
        result.ipChanged = true;
    }
    return result;
}

// Asks only for a camera whose type is still unknown (typeId 0) and whose address is classed as
// Holdable. When `asked` is false, `outcome` holds only its default value. If the type was already
// known, `addressUse` was not determined either. `camera` is handed to the query as a modifiable
// reference.
TypeQueryResult QueryTypeWhereAllowed(CameraInfo& camera, Network& network)
{
    TypeQueryResult result;
    if (camera.typeId != 0)
        return result;
    result.addressUse = ClassifyCameraAddress(camera.ip, network.LocalAddresses());
    if (result.addressUse != CameraAddressUse::Holdable)
        return result;
    result.outcome = network.QueryType(camera);
    result.asked = true;
    return result;
}

std::string TypeUnknownLabel(Language language)
{
    return text::Pick(language, "Type unknown", "类型未知");
}

// An empty result means there is nothing to report: either the type was answered, or there was no
// address to ask. Both kinds of timeout share one text, and the seconds shown are the time
// recorded in the outcome, so 1500 ms reads as "1.5".
std::string TypeUnknownText(const TypeQueryOutcome& outcome, Language language)
{
    const bool zh = language == Language::Chinese;
    const std::string port = std::to_string(outcome.port);
    switch (outcome.end) {
    case TypeQueryEnd::Answered:
    case TypeQueryEnd::NotAnAddress:
        return {};
    case TypeQueryEnd::ConnectTimedOut:
    case TypeQueryEnd::ReplyTimedOut:
        return text::Fill(zh ? "类型未知：端口%1在%2秒内没有应答" : "Type unknown: no answer on port %1 within %2 s",
                          { port, SecondsText(outcome.waitedMs) });
    case TypeQueryEnd::ConnectionRefused:
        return text::Fill(zh ? "类型未知：端口%1拒绝了连接" : "Type unknown: port %1 refused the connection", { port });
    case TypeQueryEnd::NoType:
        return text::Fill(zh ? "类型未知：端口%1没有给出类型" : "Type unknown: port %1 gave no type", { port });
    case TypeQueryEnd::NoSocket:
        return zh ? "类型未知：无法打开网络套接字" : "Type unknown: no network socket could be opened";
    }
    return {};
}

} // namespace tessaly
