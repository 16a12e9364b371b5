// The ONVIF side's texts: each a bilingual pair of whole sentences, kept here once.
#include "core/formats.h"
#include "core/onvif_camera.h"
#include "core/onvif_window.h"
#include "core/text_fill.h"

#include <chrono>
#include <string>

namespace tessaly {

using text::Fill;
using text::Pick;

// Both languages get the same word, so the parameter does not change the result; it keeps the
// signature in line with the other text functions, and a translated mark would need only the
// second string changed.
std::string OnvifProtocolMarkText(Language language)
{
    return Pick(language, "ONVIF", "ONVIF");
}

std::string OnvifLocationText(std::string_view location, Language language)
{
    // An empty scope must give an empty string, which a caller can test for; without this check
    // the sentence would come out as "Location: .".
    if (location.empty())
        return {};
    // The location is text the camera sent, so it is escaped before it goes into the sentence.
    return Fill(Pick(language, "Location: %1.", "位置：%1。"), { EscapeForDisplay(location) });
}

// Picks one sentence per reach and fills its markers by number: %1 is the address, %2 the card, %3
// the command. The numbers mean the same in both languages, so a translation may reorder or repeat
// them, but the argument list must keep its order.
std::string OnvifReachText(const OnvifReachDecision& decision, Language language)
{
    const bool zh = language == Language::Chinese;
    const std::string ip = EscapeForDisplay(decision.address);
    const std::string card = EscapeForDisplay(decision.cardName);
    // There is no default on purpose of the switch's shape: each enumerator returns from its own
    // case, so a compiler that warns about unhandled enumerators will point here when a new reach
    // is added.
    switch (decision.reach) {
    case OnvifReach::Reachable:
        return {};
    case OnvifReach::NoAddress:
        return Pick(language, "The camera's device service address names no IPv4 address, so this PC cannot reach it.",
                    "摄像机的设备服务地址中没有IPv4地址，这台电脑无法连接它。");
    case OnvifReach::NotACameraAddress:
        return CameraAddressRefusalText(decision.use, decision.address, language);
    case OnvifReach::OutsideEveryCard:
        // With no command to show, the shorter sentence is used; the longer one would break off
        // after "for example:".
        if (decision.suggestedCommand.empty())
            return Fill(
                zh ? "摄像机%1不在这台电脑任何网卡的子网中，无法单播连接它。请给一块网卡分配摄像机子网中的地址。"
                   : "The camera at %1 is outside the subnet of every network card of this PC, so it cannot "
                     "be reached by unicast. Give a card an address in the camera's subnet.",
                { ip });
        // The sentence ends with the command and no full stop, so that what follows the colon can
        // be copied into a shell as it stands.
        return Fill(zh ? "摄像机%1不在这台电脑任何网卡的子网中，无法单播连接它。请给网卡%2分配摄像机子网中的地址，"
                         "例如：%3"
                       : "The camera at %1 is outside the subnet of every network card of this PC, so it cannot be "
                         "reached by unicast. Give the card %2 an address in the camera's subnet, for example: %3",
                    { ip, card, decision.suggestedCommand });
    // This text and the next one state that the user name and password were not sent. That holds
    // only while callers decide the reach before they send credentials, and stop when it is not
    // Reachable.
    case OnvifReach::CardUnknown:
        return Fill(zh ? "不知道摄像机%1是从哪块网卡应答的，或那块网卡已断开；用户名和密码没有发送。请重新搜索。"
                       : "It is not known which network card the camera at %1 answered on, or that card is down; "
                         "the user name and password were not sent. Search again.",
                    { ip });
    case OnvifReach::NotOnAnsweringCard:
        return Fill(
            zh ? "摄像机%1是从网卡%2应答的，但它的地址不在%2的子网中；用户名和密码只发往应答所在网卡上的摄像机，"
                 "因此没有发送。"
               : "The camera at %1 answered on the card %2, but its address is not in %2's subnet; the user "
                 "name and password go only to a camera on the card it answered on, so they were not sent.",
            { ip, card });
    }
    // Reached only by a value outside the enumeration; it gives the same empty text as Reachable,
    // so callers should test the reach itself, not the emptiness of the text.
    return {};
}

// Turns a failed exchange into one sentence, going from the call's status to the fault or XML
// detail where the status has one. Only the field that belongs to the status is read: fault for
// Fault, httpStatus for HttpError, xmlStatus for BadResponse.
std::string OnvifCallErrorText(const onvif::CallError& error, std::string_view address, Language language)
{
    const bool zh = language == Language::Chinese;
    const std::string ip = EscapeForDisplay(address);
    switch (error.status) {
    case onvif::CallStatus::Ok:
        return {};
    case onvif::CallStatus::Fault: {
        const onvif::SoapFault& fault = error.fault;
        // The subcode is preferred because it is the more specific of the two. A fault with code
        // "env:Sender" and subcode "ter:NotAuthorized" is shown as "ter:NotAuthorized"; with an
        // empty subcode, "env:Sender" is shown.
        const std::string code = EscapeForDisplay(fault.subcode.empty() ? fault.code : fault.subcode);
        // The test uses the namespace and local name, not the prefixed text, because an XML sender
        // may choose its own prefix. It comes before the reason is looked at, so refused
        // credentials read the same whatever reason the camera gave.
        if (fault.subcodeNs == onvif::kErrorNs && fault.subcodeLocal == "NotAuthorized")
            return Fill(zh ? "%1：摄像机拒绝了用户名或密码" : "%1: the camera refused the user name or password",
                        { code });
        if (fault.reason.empty())
            return Fill(zh ? "%1：摄像机拒绝了请求，没有说明原因"
                           : "%1: the camera refused the request without a reason",
                        { code });
        // The reason is passed on in the camera's own words, so it stays in the camera's language
        // even when the rest of the window is in another.
        return Fill(zh ? "%1：%2" : "%1: %2", { code, EscapeForDisplay(fault.reason) });
    }
    // A refusal at the HTTP level carries no fault to quote, so the status number takes the place
    // that the fault's code has above.
    case onvif::CallStatus::Unauthorized:
        return Pick(language, "HTTP 401: the camera refused the user name or password",
                    "HTTP 401：摄像机拒绝了用户名或密码");
    case onvif::CallStatus::HttpError:
        return Fill(zh ? "摄像机%1以HTTP状态%2应答，没有给出ONVIF应答。"
                       : "The camera at %1 answered with HTTP status %2 instead of an ONVIF answer.",
                    { ip, std::to_string(error.httpStatus) });
    // Every branch of the inner switch returns, its default included, so control cannot fall
    // through into TimedOut. A new branch here must return too.
    case onvif::CallStatus::BadResponse:
        switch (error.xmlStatus) {
        case onvif::XmlStatus::HasDtd:
            return Fill(zh ? "摄像机%1的应答含有文档类型声明（可能引用外部实体），已拒绝读取。"
                           : "The answer of the camera at %1 holds a document type declaration (which can name "
                             "external entities), so it was refused unread.",
                        { ip });
        // The same sentence serves CallStatus::TooLarge below, so the user reads one explanation
        // whichever of the two statuses reports the size. If the limit changes, both places and
        // both languages need the new figure.
        case onvif::XmlStatus::TooLarge:
            return Fill(zh ? "摄像机%1的应答超过1 MiB，已拒绝。"
                           : "The answer of the camera at %1 is larger than 1 MiB and was refused.",
                        { ip });
        case onvif::XmlStatus::TooDeep:
            return Fill(zh ? "摄像机%1的应答嵌套过深，已拒绝。"
                           : "The answer of the camera at %1 nests too deep and was refused.",
                        { ip });
        case onvif::XmlStatus::Malformed:
            return Fill(zh ? "摄像机%1的应答不是格式正确的XML。"
                           : "The answer of the camera at %1 is not well-formed XML.",
                        { ip });
        // Catches the XML statuses not named above, so a BadResponse always gets a sentence, even
        // when the XML itself was not the trouble.
        default:
            return Fill(zh ? "摄像机%1的应答不是预期的ONVIF应答。"
                           : "The answer of the camera at %1 is not the ONVIF answer that was asked for.",
                        { ip });
        }
    case onvif::CallStatus::TimedOut:
        return Fill(zh ? "摄像机%1没有及时应答。" : "The camera at %1 did not answer in time.", { ip });
    case onvif::CallStatus::ConnectFailed:
        return Fill(zh ? "无法连接摄像机%1的设备服务：连接被拒绝或无法到达。"
                       : "Could not connect to the device service of the camera at %1: the connection was refused "
                         "or the camera is unreachable.",
                    { ip });
    case onvif::CallStatus::TooLarge:
        return Fill(zh ? "摄像机%1的应答超过1 MiB，已拒绝。"
                       : "The answer of the camera at %1 is larger than 1 MiB and was refused.",
                    { ip });
    case onvif::CallStatus::CertificateRefused:
        // The option's name comes from the shared constant as %2, so the advice follows if the
        // option is renamed.
        return Fill(
            zh ? "摄像机%1的https证书无法验证（自签名或由不受信任的机构签发），因此没有连接。如果信任这台摄像机，"
                 "请用选项%2接受它的证书。"
               : "The https certificate of the camera at %1 could not be verified (it is self-signed or from "
                 "an authority this PC does not trust), so nothing was sent. If you trust this camera, accept "
                 "its certificate with the option %2.",
            { ip, kAcceptCertificateOption });
    // Kept apart from CertificateRefused, and without the option in its text, because accepting a
    // certificate does not help when no handshake can be completed. The wording also requires that
    // this status be used only for failures before a request went out.
    case onvif::CallStatus::TlsHandshakeFailed:
        return Fill(zh ? "与摄像机%1的安全连接在发送任何请求之前就失败了：摄像机和这台电脑没有共同的TLS版本或加密套件，"
                         "或者该地址上的摄像机不是https服务器。"
                       : "The secure connection to the camera at %1 failed before any request was sent: the camera "
                         "and this computer share no TLS version or cipher, or the camera is no https server at that "
                         "address.",
                    { ip });
    case onvif::CallStatus::Failed:
        return Fill(zh ? "与摄像机%1的交换失败（内存不足或HTTP库出错）。"
                       : "The exchange with the camera at %1 failed (no memory, or the HTTP library failed).",
                    { ip });
    }
    return {};
}

// Only the three Set steps look at rebootNeeded, since only they change settings that may wait for
// a restart; the other steps read the same with either value.
std::string OnvifStepDoneText(OnvifStep step, bool rebootNeeded, Language language)
{
    const bool zh = language == Language::Chinese;
    switch (step) {
    case OnvifStep::Check:
        return Pick(language, "The new settings passed the checks.", "新设置通过了检查。");
    case OnvifStep::Reach:
        return Pick(language, "The camera can be reached over the card it answered on.",
                    "可以通过摄像机应答所在的网卡连接它。");
    case OnvifStep::Clock:
        return Pick(language, "The camera's clock was read.", "已读取摄像机的时钟。");
    case OnvifStep::SetDns:
        return rebootNeeded ? Pick(language, "The camera took the new DNS settings; they take effect when it restarts.",
                                   "摄像机接受了新的DNS设置，重启后生效。")
                            : Pick(language, "The camera took the new DNS settings.", "摄像机接受了新的DNS设置。");
    case OnvifStep::SetDefaultGateway:
        return rebootNeeded ? Pick(language, "The camera took the new gateway; it takes effect when it restarts.",
                                   "摄像机接受了新的网关，重启后生效。")
                            : Pick(language, "The camera took the new gateway.", "摄像机接受了新的网关。");
    case OnvifStep::SetNetworkInterfaces:
        return rebootNeeded
            ? Pick(language, "The camera took the new address settings; they take effect when it restarts.",
                   "摄像机接受了新的地址设置，重启后生效。")
            : Pick(language, "The camera took the new address settings.", "摄像机接受了新的地址设置。");
    // The present tense is deliberate in meaning: the step is done once the camera accepts the
    // request, not once it is up again, which OnvifWatchText reports.
    case OnvifStep::Reboot:
        return Pick(language, "The camera is restarting to use the new settings.", "摄像机正在重启以使用新设置。");
    // The reading steps have no sentence of their own and are built from their name: Dns gives
    // "Reading the DNS settings: done.". A new step lands here as well, so it needs a name in
    // OnvifStepName.
    default:
        return Fill(zh ? "%1：完成。" : "%1: done.", { OnvifStepName(step, language) });
    }
}

std::string OnvifNoRestartText(Language language)
{
    return Pick(language, "No restart was needed: the camera uses the new settings already.",
                "不需要重启：摄像机已经在使用新设置。");
}

// The names are phrases without a full stop, because OnvifStepDoneText puts a colon and more words
// after them.
std::string OnvifStepName(OnvifStep step, Language language)
{
    switch (step) {
    case OnvifStep::Reach:
        return Pick(language, "Reaching the camera", "连接摄像机");
    case OnvifStep::Clock:
        return Pick(language, "Reading the camera's clock", "读取摄像机的时钟");
    case OnvifStep::DeviceInformation:
        return Pick(language, "Reading the device information", "读取设备信息");
    case OnvifStep::NetworkInterfaces:
        return Pick(language, "Reading the network interfaces", "读取网络接口");
    case OnvifStep::DefaultGateway:
        return Pick(language, "Reading the default gateway", "读取默认网关");
    case OnvifStep::Dns:
        return Pick(language, "Reading the DNS settings", "读取DNS设置");
    case OnvifStep::Hostname:
        return Pick(language, "Reading the host name", "读取主机名");
    case OnvifStep::Protocols:
        return Pick(language, "Reading the network protocols", "读取网络协议");
    case OnvifStep::Check:
        return Pick(language, "Checking the new settings", "检查新设置");
    case OnvifStep::SetDns:
        return Pick(language, "Setting the DNS servers", "设置DNS服务器");
    case OnvifStep::SetDefaultGateway:
        return Pick(language, "Setting the default gateway", "设置默认网关");
    case OnvifStep::SetNetworkInterfaces:
        return Pick(language, "Setting the address", "设置地址");
    case OnvifStep::Reboot:
        return Pick(language, "Restarting the camera", "重启摄像机");
    }
    // A value outside the enumeration has no name and gives an empty string.
    return {};
}

// The order of the tests matters: success first, then a search that could not start, and only then
// the timeout. An empty newAddress, as after a DHCP save, selects the wording without an address.
std::string OnvifWatchText(const OnvifWatchResult& result, std::string_view newAddress, Language language)
{
    const bool zh = language == Language::Chinese;
    const std::string ip = EscapeForDisplay(newAddress);
    if (result.back)
        return newAddress.empty() ? Pick(language, "The camera is back.", "摄像机已重新上线。")
                                  : Fill(zh ? "摄像机已在%1重新上线。" : "The camera is back at %1.", { ip });
    // Without this test, a search that could not start would be reported as a camera that failed
    // to answer within the time waited.
    if (result.lastStatus != onvif::OnvifSearchStatus::Ran)
        return Pick(language, "The camera could not be watched for: the search could not start on its card.",
                    "无法等待摄像机重新上线：无法在它的网卡上搜索。");
    // Adding 500 before the integer division rounds to the nearest second: 60400 ms gives 60900 /
    // 1000 = 60, and 60500 ms gives 61000 / 1000 = 61.
    const std::string seconds = std::to_string((result.waited.count() + 500) / 1000);
    if (newAddress.empty())
        return Fill(zh ? "摄像机在%1秒内没有重新应答搜索。" : "The camera did not answer a search again within %1 s.",
                    { seconds });
    // %1 is the seconds and %2 the address, although the English sentence names the address first;
    // the list follows the numbers, not the reading order.
    return Fill(zh ? "摄像机在%1秒内没有从%2应答搜索。" : "The camera did not answer a search from %2 within %1 s.",
                { seconds, ip });
}

std::string OnvifUserNameLabel(Language language)
{
    // The ampersand marks the access key. Chinese has no letter to underline, so the key is added
    // in brackets after the word, and U works in both languages.
    return Pick(language, "&User name:", "用户名(&U):");
}

std::string OnvifReadHintText(Language language)
{
    return Pick(language, "Type the camera's user name and password, then press Enter to read its settings.",
                "输入摄像机的用户名和密码，然后按回车键读取它的设置。");
}

std::string OnvifReadingText(Language language)
{
    return Pick(language, "Reading the camera's settings...", "正在读取摄像机的设置……");
}

std::string OnvifSaveCaption(Language language)
{
    return Pick(language, "Save Settings", "保存设置");
}

// Shown while the watch is still running, so seconds is the limit to wait and not the time passed,
// hence "up to". The empty address and the marker numbers are treated as in OnvifWatchText.
std::string OnvifWatchWaitingText(std::string_view newAddress, int seconds, Language language)
{
    const bool zh = language == Language::Chinese;
    const std::string count = std::to_string(seconds);
    if (newAddress.empty())
        return Fill(zh ? "正在等待摄像机重新应答搜索（最多%1秒）……"
                       : "Waiting for the camera to answer a search again (up to %1 s)...",
                    { count });
    return Fill(zh ? "正在等待摄像机从%2应答搜索（最多%1秒）……"
                   : "Waiting for the camera to answer a search from %2 (up to %1 s)...",
                { count, EscapeForDisplay(newAddress) });
}

} // namespace tessaly
