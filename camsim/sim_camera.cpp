/*
 * Turns one camera's settings text into a simulated camera and works out how that camera answers.
 * Settings are applied one by one to a draft, and only after the last are the second interface,
 * the derived values and the omitted keys settled, since these depend on the whole list. The
 * finished camera is the source for its reply text and TCP endpoint. An accepted set-IP request
 * changes its interfaces in place, so replies built afterwards carry the new values. Interface
 * values are optionals indexed by KeyIndex, and an absent one gets no line in the reply.
 */
#include "camsim/sim_camera.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tessaly::camsim {

namespace {

// These indexes must keep the order of kReplyKeys and kDefaultValues: ReplyKeyIndex returns a
// position in kReplyKeys, and that number is used directly as an index into an interface's values.
enum KeyIndex : int {
    kName,
    kSn,
    kTypeId,
    kIntf,
    kIp,
    kNetmask,
    kPortCtp,
    kMdns,
    kSdns,
    kDdnsUsr,
    kDdnsP,
    kDdn,
    kGw,
    kMac,
    kVersion,
    kDhcpEn,
    kExtPort,
    kExtIp,
};

// Keys that belong to one interface; the others are the camera's own and shared by both.
bool IsInterfaceKey(int index)
{
    // FinishCamera lets wlan.* settings change only these keys, and HandleSetIp writes the
    // remaining keys that it changes, the name and the port, to both interfaces.
    return index == kIntf || index == kIp || index == kNetmask || index == kMdns || index == kSdns || index == kGw
        || index == kMac || index == kDhcpEn;
}

// Splits "a=1,b=2" at unescaped commas, unescaping "\," and "\\".
std::vector<std::string> SplitSettings(const std::string& settings)
{
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i < settings.size(); ++i) {
        char c = settings[i];
        // A backslash before anything else stays in the text as it is. "name=a\,b,sn=7" gives the
        // two items "name=a,b" and "sn=7".
        if (c == '\\' && i + 1 < settings.size() && (settings[i + 1] == ',' || settings[i + 1] == '\\')) {
            item += settings[++i];
        } else if (c == ',') {
            // An empty item between two commas is kept, and ParseCameraSettings then refuses it
            // for having no '='. A single comma at the very end adds nothing.
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

std::vector<std::string> SplitPlus(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Equality is allowed so that the last part is handled like the others; `start` then moves to
    // size + 1 and ends the loop. Empty parts are dropped, so "sn++mac" gives "sn" and "mac".
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        if (plus == std::string::npos)
            plus = text.size();
        if (plus > start)
            parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    return parts;
}

// "a.b.c.1" for a dotted address, empty otherwise.
std::string GatewayFor(const std::string& ip)
{
    in_addr address {};
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1)
        return {};
    uint32_t host = (ntohl(address.s_addr) & 0xFFFFFF00u) | 1u;
    address.s_addr = htonl(host);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string MacFor(uint32_t serial)
{
    // Only the low 24 bits of the serial show: 258 is 0x000102 and gives 00:1A:2B:00:01:02. The
    // text takes 17 characters and its terminator.
    char text[20];
    std::snprintf(text, sizeof text, "00:1A:2B:%02X:%02X:%02X", (serial >> 16) & 0xFF, (serial >> 8) & 0xFF,
                  serial & 0xFF);
    return text;
}

uint32_t NextMacSerial()
{
    // Counts across all cameras of the process, and only interfaces without a MAC address of their
    // own take a number. Generated addresses therefore follow the order in which the cameras are
    // parsed.
    static uint32_t next = 1;
    return next++;
}

// Sets `result` to the kind that `names` gives `value`; false when `value` names none.
template<typename Kind, size_t N>
bool LookUpName(const std::pair<const char*, Kind> (&names)[N], const std::string& value, Kind& result)
{
    // Names must match exactly, case included. `result` keeps its value when none does, so a
    // caller may go on to try another form, as ParseSetIpFault does.
    for (const auto& [name, kind] : names) {
        if (value == name) {
            result = kind;
            return true;
        }
    }
    return false;
}

bool ParseReplyFault(const std::string& value, ReplyFault& fault)
{
    static const std::pair<const char*, ReplyFault> names[] = {
        { "none", ReplyFault::None },
        { "silent", ReplyFault::Silent },
        { "lower", ReplyFault::LowerCase },
        { "nocrlf", ReplyFault::NoCrLf },
        { "nolastcrlf", ReplyFault::NoLastCrLf },
        { "size512", ReplyFault::Size512 },
        { "size513", ReplyFault::Size513 },
    };
    return LookUpName(names, value, fault);
}

bool ParseSetIpFault(const std::string& value, SimCamera& camera)
{
    static const std::pair<const char*, SetIpFault> names[] = {
        { "none", SetIpFault::None },       { "silent", SetIpFault::Silent },   { "lower", SetIpFault::LowerCase },
        { "short12", SetIpFault::Short12 }, { "short13", SetIpFault::Short13 }, { "keep", SetIpFault::Keep },
    };
    if (LookUpName(names, value, camera.setIpFault))
        return true;
    // The text after the colon becomes the whole status, so "status:503 Busy" answers "503 Busy".
    // "status:" with nothing behind it is refused.
    if (value.rfind("status:", 0) == 0 && value.size() > 7) {
        camera.setIpFault = SetIpFault::Status;
        camera.setIpStatus = value.substr(7);
        return true;
    }
    return false;
}

bool ParseTcpFault(const std::string& value, TcpFault& fault)
{
    static const std::pair<const char*, TcpFault> names[] = {
        { "none", TcpFault::None },         { "silent", TcpFault::Silent },
        { "close", TcpFault::CloseAtOnce }, { "interim100", TcpFault::Interim100 },
        { "busy503", TcpFault::Busy503 },   { "split", TcpFault::SplitBody },
        { "trickle", TcpFault::Trickle },   { "endless100", TcpFault::Endless100 },
    };
    return LookUpName(names, value, fault);
}

// A camera's values where its settings name none, in the order of kReplyKeys.
constexpr std::array<const char*, 18> kDefaultValues = {
    "Camera", "", "1", "eth0", "", "255.255.255.0", "80", "", "", "", "", "", "", "", "1.0.0", "0", "0", "",
};

// Builds every value in place in one expression. Assigning the defaults one by one into a fresh
// array let GCC 12.2 at -O2 test an element's engaged flag before zeroing the array, and then
// assign through a garbage string.
template<size_t... Index>
SimInterface InterfaceOf(const std::array<const char*, 18>& values, std::index_sequence<Index...>)
{
    return SimInterface { { std::optional<std::string>(std::in_place, values[Index])... } };
}

SimInterface DefaultInterface()
{
    return InterfaceOf(kDefaultValues, std::make_index_sequence<kDefaultValues.size()> {});
}

bool ParseOnvifFault(const std::string& value, OnvifFault& fault)
{
    static const std::pair<const char*, OnvifFault> names[] = {
        { "none", OnvifFault::None },
        { "silent", OnvifFault::Silent },
        { "malformed", OnvifFault::Malformed },
        { "malformed-probe", OnvifFault::MalformedProbe },
        { "huge", OnvifFault::HugeBody },
        { "entity", OnvifFault::Entity },
        { "entity-probe", OnvifFault::EntityProbe },
    };
    return LookUpName(names, value, fault);
}

bool ParseOnvifAuth(const std::string& value, OnvifAuth& auth)
{
    static const std::pair<const char*, OnvifAuth> names[] = {
        { "wsse", OnvifAuth::UsernameToken },
        { "digest", OnvifAuth::HttpDigest },
        { "either", OnvifAuth::Either },
    };
    return LookUpName(names, value, auth);
}

// The endpoint reference of a camera that names none: fixed by its MAC address, so that it is
// unique among camsim's cameras and the same in every run.
std::string EndpointFor(const std::string& mac)
{
    std::string digits;
    for (char c : mac) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Twelve zeros in front guarantee that the substr below has enough digits. 00:1A:2B:00:01:02
    // gives "001a2b000102", and a MAC text with more than twelve hex digits keeps its last twelve.
    digits = std::string(12, '0') + digits; // the last 12 digits, zero-padded
    digits = digits.substr(digits.size() - 12);
    return "urn:uuid:5ca3f00d-0000-4000-8000-" + digits;
}

bool ParseInt(const std::string& text, int& value)
{
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    // An out-of-range number needs no errno check: strtol then returns the limit of long, which
    // the range test refuses. `value` is written only on success.
    if (text.empty() || *end != '\0' || number < 0 || number > 600000)
        return false;
    value = static_cast<int>(number);
    return true;
}

// What a camera's settings said, before the values that follow from others are filled in.
struct SettingsDraft
{
    SimInterface eth = DefaultInterface();
    std::array<bool, kReplyKeys.size()> ethGiven {};
    bool wlan = false; // a second interface; it starts as a copy of eth0
    // Kept as a list in the order given, because the eth0 values that the second interface copies
    // may still change until the last setting is read. When a key comes twice, the later entry
    // wins.
    std::vector<std::pair<int, std::string>> wlanValues;
    std::array<bool, kReplyKeys.size()> wlanGiven {};
    std::vector<int> omitted;
    bool tcpTypeIdGiven = false;
};

// Takes one onvif.WHAT=VALUE setting. Fails with the reason for an unknown WHAT or a bad value.
bool ApplyOnvifSetting(const std::string& what, const std::string& value, OnvifSettings& onvif, std::string& error)
{
    int number = 0;
    if (what == "uuid") {
        // A bare UUID gets the "urn:uuid:" prefix; a value that already starts with "urn:" is
        // taken whole.
        onvif.endpoint = value.rfind("urn:", 0) == 0 ? value : "urn:uuid:" + value;
    } else if (what == "hardware") {
        onvif.hardware = value;
    } else if (what == "location") {
        onvif.location = value;
    } else if (what == "user") {
        onvif.user = value;
    } else if (what == "port") {
        // ParseInt alone would let through 0 and numbers up to 600000, which the cast to 16 bits
        // would change silently.
        if (!ParseInt(value, number) || number < 1 || number > 65535) {
            error = "bad onvif.port: " + value;
            return false;
        }
        onvif.port = static_cast<uint16_t>(number);
    } else if (what == "auth") {
        if (!ParseOnvifAuth(value, onvif.auth)) {
            error = "onvif.auth takes wsse, digest or either: " + value;
            return false;
        }
    } else if (what == "fault") {
        if (!ParseOnvifFault(value, onvif.fault)) {
            error = "unknown onvif.fault: " + value;
            return false;
        }
    } else if (what == "slow") {
        if (!ParseInt(value, onvif.slowMs)) {
            error = "bad onvif.slow: " + value;
            return false;
        }
    } else if (what == "clock") {
        char* end = nullptr;
        onvif.clockOffsetS = std::strtol(value.c_str(), &end, 10);
        // The limit of 3,153,600,000 seconds is 36,500 days either way. Negative offsets are
        // allowed here, which is why ParseInt is not used.
        if (value.empty() || *end != '\0' || onvif.clockOffsetS < -3'153'600'000L
            || onvif.clockOffsetS > 3'153'600'000L) {
            error = "bad onvif.clock (seconds): " + value;
            return false;
        }
    } else {
        error = "unknown camera setting: onvif." + what;
        return false;
    }
    return true;
}

// Takes one of the settings that say how a camera misbehaves (reply, setip, tcp, helo, delay).
// Returns false with the reason for a bad value; `known` tells whether `key` was one of them.
bool ApplyFaultSetting(const std::string& key, const std::string& value, SimCamera& camera, bool& known,
                       std::string& error)
{
    // Two results have to be told apart: true with `known` false means that the key belongs to
    // another group and the caller should go on, while false means a bad value for a key of this
    // group.
    known = true;
    if (key == "reply") {
        if (ParseReplyFault(value, camera.replyFault))
            return true;
        error = "unknown reply fault: " + value;
    } else if (key == "setip") {
        if (ParseSetIpFault(value, camera))
            return true;
        error = "unknown setip fault: " + value;
    } else if (key == "tcp") {
        if (ParseTcpFault(value, camera.tcpFault))
            return true;
        error = "unknown tcp fault: " + value;
    } else if (key == "helo") {
        camera.answersAnyHelo = value == "any";
        if (value == "any" || value == "own")
            return true;
        error = "helo takes any or own: " + value;
    } else if (key == "delay") {
        if (ParseInt(value, camera.delayMs))
            return true;
        error = "bad delay: " + value;
    } else {
        known = false;
        return true;
    }
    return false;
}

// Takes one KEY=VALUE setting into `draft` or `camera`. Fails with the reason for an unknown key
// or a bad value.
bool ApplySetting(const std::string& key, const std::string& value, SettingsDraft& draft, SimCamera& camera,
                  std::string& error)
{
    bool known = false;
    // The fault keys are tried before the reply keys, so a reply key of the same name would not be
    // reached.
    if (!ApplyFaultSetting(key, value, camera, known, error))
        return false;
    if (known)
        return true;
    if (const int index = ReplyKeyIndex(key); index >= 0) {
        draft.eth.values[index] = value;
        draft.ethGiven[index] = true;
    } else if (key.rfind("wlan.", 0) == 0) {
        // The prefix "wlan." is five characters long. Keys that both interfaces share, such as the
        // name, are refused here because the second interface takes them from eth0.
        const int wlanIndex = ReplyKeyIndex(key.substr(5));
        if (wlanIndex < 0 || !IsInterfaceKey(wlanIndex)) {
            error = "not an interface key: " + key;
            return false;
        }
        draft.wlanValues.emplace_back(wlanIndex, value);
        draft.wlanGiven[wlanIndex] = true;
    } else if (key == "wlan") {
        draft.wlan = true;
        draft.wlanValues.emplace_back(kIp, value);
    } else if (key == "pswd" || key == "password") {
        camera.password = value;
    } else if (key == "omit") {
        for (const std::string& name : SplitPlus(value)) {
            const int omit = ReplyKeyIndex(name);
            if (omit < 0) {
                error = "omit names an unknown key: " + name;
                return false;
            }
            // Only noted here: the values themselves are still needed to derive others and are
            // removed at the end of FinishCamera.
            draft.omitted.push_back(omit);
        }
    } else if (key == "tcptypeid") {
        camera.tcpTypeId = value;
        draft.tcpTypeIdGiven = true;
    } else if (key == "onvif") {
        if (value != "0" && value != "1" && value != "only") {
            error = "onvif takes 0, 1 or only: " + value;
            return false;
        }
        // "only" switches ONVIF on as well. The onvif.* settings do not touch this flag, so they
        // do not enable ONVIF by themselves.
        camera.onvif.enabled = value != "0";
        camera.onvif.only = value == "only";
    } else if (key.rfind("onvif.", 0) == 0) {
        return ApplyOnvifSetting(key.substr(6), value, camera.onvif, error);
    } else {
        error = "unknown camera setting: " + key;
        return false;
    }
    return true;
}

// Fills in what the settings left to follow from others: the gateway from the address, the DNS
// server from the gateway and a MAC address of camsim's own.
void FillFollowingValues(SimInterface& intf, const std::array<bool, kReplyKeys.size()>& given)
{
    if (!given[kGw])
        intf.values[kGw] = GatewayFor(*intf.values[kIp]);
    if (!given[kMdns])
        intf.values[kMdns] = intf.values[kGw];
    if (!given[kMac])
        intf.values[kMac] = MacFor(NextMacSerial());
}

// Builds the camera's interfaces from what its settings said. Fails with the reason when wlan.*
// settings come without a wlan interface.
bool FinishCamera(SettingsDraft& draft, SimCamera& camera, std::string& error)
{
    SimInterface& eth = draft.eth;
    FillFollowingValues(eth, draft.ethGiven);
    if (!draft.tcpTypeIdGiven) {
        const std::optional<std::string>& typeId = eth.values[kTypeId];
        // Base 0 also reads hexadecimal, so "0x1F" counts as told and is passed on as written. A
        // type id that reads as 0, such as "0" or plain text, gives "1" for TCP.
        const bool told = typeId && std::strtol(typeId->c_str(), nullptr, 0) != 0;
        camera.tcpTypeId = told ? *typeId : "1";
    }
    camera.interfaces.clear();
    camera.interfaces.push_back(eth);
    if (draft.wlan) {
        // Copied after eth0 is complete, so the shared values agree on both interfaces.
        SimInterface second = eth;
        if (!draft.wlanGiven[kIntf])
            second.values[kIntf] = "wlan0";
        for (const auto& [index, value] : draft.wlanValues)
            second.values[index] = value;
        // Uses the wlan flags, not those of eth0: a gateway, DNS server or MAC address set for
        // eth0 alone is replaced here by one derived for the second interface.
        FillFollowingValues(second, draft.wlanGiven);
        camera.interfaces.push_back(second);
    } else if (!draft.wlanValues.empty()) {
        error = "wlan.* settings need wlan=IP";
        return false;
    }
    // Comes after all derivation, which reads the values removed here. An omitted key disappears
    // from both interfaces, even if a setting gave it a value.
    for (SimInterface& intf : camera.interfaces) {
        for (int index : draft.omitted)
            intf.values[index].reset();
    }
    if (camera.onvif.enabled && camera.onvif.endpoint.empty())
        camera.onvif.endpoint = EndpointFor(eth.values[kMac].value_or(""));
    // Overrides a reply= setting wherever it stood in the list, since this runs after the last
    // one. HandleSetIp and EndpointOf test the same flag for their part.
    if (camera.onvif.only)
        camera.replyFault = ReplyFault::Silent;
    return true;
}

} // namespace

int ReplyKeyIndex(const std::string& key)
{
    for (size_t i = 0; i < kReplyKeys.size(); ++i) {
        if (key == kReplyKeys[i])
            return static_cast<int>(i);
    }
    return -1;
}

bool ParseCameraSettings(const std::string& settings, const std::string& defaultPassword, SimCamera& camera,
                         std::string& error)
{
    // The camera is reset first, so nothing of an earlier parse remains; after a failure it may
    // hold part of the new settings. The default password goes in before the settings so that pswd
    // or password can replace it.
    camera = SimCamera {};
    camera.password = defaultPassword;
    SettingsDraft draft;
    for (const std::string& item : SplitSettings(settings)) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            error = "camera setting without '=': " + item;
            return false;
        }
        // Splits at the first '=', so a value may contain more of them: "name=a=b" sets the name
        // to "a=b".
        if (!ApplySetting(item.substr(0, equals), item.substr(equals + 1), draft, camera, error))
            return false;
    }
    return FinishCamera(draft, camera, error);
}

std::string BuildReply(const SimCamera& camera, const SimInterface& intf)
{
    const bool oneLine = camera.replyFault == ReplyFault::NoCrLf;
    const char* lineEnd = oneLine ? " " : "\r\n";
    std::string reply = camera.replyFault == ReplyFault::LowerCase ? "reply * CTP/1.0" : "REPLY * CTP/1.0";
    reply += lineEnd;
    std::string lines;
    for (size_t i = 0; i < kReplyKeys.size(); ++i) {
        if (intf.values[i])
            lines += std::string(kReplyKeys[i]) + "=" + *intf.values[i] + lineEnd;
    }
    // Silent has no case of its own and gets the ordinary text, so holding the reply back is left
    // to the caller.
    switch (camera.replyFault) {
    case ReplyFault::NoCrLf:
        return reply + lines;
    case ReplyFault::NoLastCrLf:
        // With every key omitted there are no lines to shorten; otherwise the last two characters
        // are the "\r\n" of the last line. The empty line that normally ends the reply is left off
        // too.
        if (lines.size() >= 2)
            lines.resize(lines.size() - 2);
        return reply + lines;
    case ReplyFault::Size512:
    case ReplyFault::Size513: {
        const size_t target = camera.replyFault == ReplyFault::Size512 ? 512 : 513;
        // An extra "pad=xxx" line that no reader knows brings the datagram to its exact size.
        const size_t base = reply.size() + lines.size() + 2;
        // The frame of the pad line takes 6 bytes. With a base of 300 and a target of 512 that
        // leaves 206 times 'x', and 300 + 6 + 206 = 512. A reply too long for the frame goes out
        // unpadded at its own size.
        const size_t padLine = std::strlen("pad=\r\n");
        if (base + padLine <= target)
            lines += "pad=" + std::string(target - base - padLine, 'x') + "\r\n";
        return reply + lines + "\r\n";
    }
    default:
        return reply + lines + "\r\n";
    }
}

// Returns false when the request is not for this camera: another serial number, no interface with
// the named address, or an ONVIF-only camera. True means that it was, and `decision` then tells
// whether to answer, with what, and whether the settings changed. The serial number is read from
// the first interface because both share it.
bool HandleSetIp(SimCamera& camera, const SetIpRequest& request, SetIpDecision& decision, size_t* changedInterface)
{
    decision = SetIpDecision {};
    if (camera.onvif.only || camera.interfaces.empty() || camera.interfaces[0].values[kSn].value_or("") != request.sn)
        return false;
    size_t which = camera.interfaces.size();
    for (size_t i = 0; i < camera.interfaces.size(); ++i) {
        // Without a break the last match counts, so of two interfaces with the same address the
        // second is changed.
        if (camera.interfaces[i].values[kIp].value_or("") == request.interfaceIp)
            which = i;
    }
    if (which == camera.interfaces.size())
        return false;

    const bool passwordRight = request.pswd == camera.password;
    std::string status = "200 OK";
    // A wrong password takes precedence over a configured status, so 401 is answered even under
    // the Status fault.
    if (!passwordRight)
        status = "401 Unauthorized";
    else if (camera.setIpFault == SetIpFault::Status)
        status = camera.setIpStatus;

    switch (camera.setIpFault) {
    case SetIpFault::Silent:
        // Returns before `answer` is set, whether the password was right or not, and changes
        // nothing.
        decision.verdict = "silent";
        return true;
    case SetIpFault::LowerCase:
        decision.datagram = "ctp/1.0 " + status + "\r\n";
        break;
    case SetIpFault::Short12:
        // "CTP/1.0 200" is 11 characters, so the lone "\r" makes 12 bytes and the full line end in
        // the next case 13. Neither carries a reason text.
        decision.datagram = passwordRight ? "CTP/1.0 200\r" : "CTP/1.0 401\r";
        break;
    case SetIpFault::Short13:
        decision.datagram = passwordRight ? "CTP/1.0 200\r\n" : "CTP/1.0 401\r\n";
        break;
    default:
        decision.datagram = "CTP/1.0 " + status + "\r\n";
        break;
    }
    decision.answer = true;
    // Judged by the leading number and not by the fault, so a configured "200 Fine" is still
    // accepted and applied. The short answers agree with it, since they differ only in how the
    // same outcome is written.
    if (std::atoi(status.c_str()) != 200) {
        decision.verdict = passwordRight ? "refused-status" : "refused-password";
        return true;
    }
    // Answers success yet leaves the old settings in place, so later replies still show them.
    if (camera.setIpFault == SetIpFault::Keep) {
        decision.verdict = "accepted-kept";
        return true;
    }

    decision.applied = true;
    decision.verdict = "accepted";
    SimInterface& intf = camera.interfaces[which];
    intf.values[kDhcpEn] = request.dhcpen;
    intf.values[kIp] = request.ip;
    intf.values[kNetmask] = request.netmask;
    intf.values[kGw] = request.defgw;
    intf.values[kMdns] = request.mdns;
    intf.values[kSdns] = request.sdns;
    intf.values[kMac] = request.mac;
    // The name and port belong to the camera as a whole, so each interface gets them, while the
    // values above go only to the one addressed. The camera's password stays as it was.
    for (SimInterface& each : camera.interfaces) {
        each.values[kName] = request.name;
        each.values[kPortCtp] = request.port;
    }
    // Written only when settings were applied; on the earlier returns the caller's variable keeps
    // its value.
    if (changedInterface != nullptr)
        *changedInterface = which;
    return true;
}

std::optional<TcpEndpoint> EndpointOf(const SimCamera& camera, const SimInterface& intf)
{
    in_addr address {};
    if (camera.onvif.only || !intf.values[kIp] || inet_pton(AF_INET, intf.values[kIp]->c_str(), &address) != 1
        || address.s_addr == 0)
        return std::nullopt;
    // The tool connects to the low 16 bits of portctp, read with base detection.
    const long port = std::strtol(intf.values[kPortCtp].value_or("").c_str(), nullptr, 0);
    // "0x1F90" gives 8080 and "65616" gives 80, as 65616 - 65536 = 80. "65536" comes down to 0
    // and, like a missing or non-numeric port, yields no endpoint.
    const uint16_t port16 = static_cast<uint16_t>(port & 0xFFFF);
    if (port16 == 0)
        return std::nullopt;
    TcpEndpoint endpoint;
    // Stays in network byte order, as inet_pton wrote it, while the port is in host order.
    endpoint.address = address.s_addr;
    endpoint.port = port16;
    endpoint.typeIdText = camera.tcpTypeId;
    endpoint.name = intf.values[kName].value_or("");
    endpoint.fault = camera.tcpFault;
    return endpoint;
}

} // namespace tessaly::camsim
