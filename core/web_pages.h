// What the window decides before it hands a camera's page to the browser: the internet address's
// link, whether a camera's address can be reached from this PC at all, and what to say when the
// browser could not be started.
#pragma once

#include "core/addresses.h"
#include "core/language.h"
#include "hostnet/hostnet.h"
#include "protocol/camera_info.h"

#include <span>
#include <string>
#include <string_view>

namespace tessaly {

// The camera's internet address: the host (ddn, else extip) and, with an external port, the web
// address built from them.
struct InternetLink
{
    std::string text; // "http://host:port" with a port, else the host text as the camera sent it
    std::string host; // the host alone: the text's leading name or address, cut before anything else
    bool opens = false; // a port, and a host that a camera may point at
    CameraAddressUse refusal = CameraAddressUse::Holdable; // why not, for a port and no `opens`
};
// The link of `camera`. Only the host goes into the web address: a path, a query, a port or
// anything else after it is left out. The host opens when it is a name (other than localhost) or
// an address that ClassifyCameraAddress holds to be a camera's; a numeric host that is no whole
// dotted quad (such as "127.1", which browsers read as an address) is NotAnAddress. Never fails.
InternetLink BuildInternetLink(const CameraInfo& camera, std::span<const LocalAddress> pcAddresses);
// Why the link does not open, naming its host (escaped, plain text); empty when it opens or when
// there is no port (the bare host is then shown greyed, as always).
std::string InternetLinkRefusalText(const InternetLink& link, Language language);

// The camera's own page, "http://ip:portctp", for an address that ClassifyCameraAddress holds to
// be a camera's; empty for any other (loopback, the PC itself, a broadcast address: the panel
// says why). Never fails.
std::string CameraPageUrl(const CameraInfo& camera, std::span<const LocalAddress> pcAddresses);

// Whether `ip` (a dotted quad) lies in the subnet of no address of any card that is up (the
// loopback card aside): a page there would go by the default route and never reach the camera.
// False for a text that is no dotted quad, and for an empty card list (the PC's tables could not
// be read). Never fails.
bool OutsideEveryUpCard(std::string_view ip, std::span<const HostCard> cards);
// The question asked before such a page is opened: "192.168.1.64 is outside every network of this
// PC; give it an address in eth0's network first" (eth0: `cardName`, the card it answered on;
// empty: a form without it). Camera texts escaped.
std::string OutsideEveryNetworkQuestion(std::string_view ip, std::string_view cardName, Language language);
// The question's two buttons: "Open anyway" and "Cancel".
std::string OpenAnywayButtonText(Language language);
std::string CancelButtonText(Language language);

// Why a page was not opened when the opening program could not be started (`exitStatus` -1) or
// ended with a status other than 0: names the program and the status.
std::string OpenerFailureText(std::string_view program, int exitStatus, Language language);

} // namespace tessaly
