// The save flow's decisions, "Same as this computer" and the type query's use: what the window
// decides beyond drawing, so that tessaly-cli decides the same.
#pragma once

#include "core/addresses.h"
#include "core/computer_facts.h"
#include "core/known_addresses.h"
#include "core/language.h"
#include "core/network.h"
#include "protocol/camera_info.h"
#include "protocol/discovery.h"
#include "protocol/set_ip.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessaly {

// The 8-bit limits of the values a save reads: the fixed buffers of the command, less the NUL.
inline constexpr size_t kPasswordByteLimit = 19;
inline constexpr size_t kNameByteLimit = 39;
inline constexpr size_t kMacByteLimit = 19;
inline constexpr size_t kAddressTextLimit = 15;

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence. Never fails.
std::string CutToByteLimit(std::string_view text, size_t limit);
// The Service Port box's text as the port sent: a decimal number with an optional sign and
// surrounding blanks; an empty or non-numeric text, or one beyond 32 bits, gives 0.
int32_t PortFromText(std::string_view text);

// The panel's five address boxes, in the order the save reads them.
enum class AddressBox { None, Ip, Netmask, Gateway, Dns1, Dns2 };

// The values of one save, as the panel (or the command line) holds them. UTF-8 texts.
struct SaveInput
{
    std::string password;
    std::string ip; // dotted texts as an address control reads them (blank: "0.0.0.0")
    std::string netmask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    std::string name;
    std::string mac;
    std::string portText;
    bool dhcp = false;
    // The first address box with some of its four numbers filled and some empty (a box wholly
    // empty reads as 0.0.0.0 and is complete); None when every box is whole or empty.
    AddressBox incompleteBox = AddressBox::None;
};

enum class SaveCheck {
    Ready, // the settings may be sent
    NoPassword, // the password is empty: say so, focus the password box
    NoCamera, // no camera is selected: stop without a word
    IncompleteAddress, // an address box is partly filled: say which, focus it
    NotSameSubnet, // gateway AND netmask differs from IP AND netmask: say so, focus the IP box
    UnusableAddress, // a fixed address, mask or gateway that no camera can use: say why, focus its box
};

// Which value of a fixed address a camera cannot use, and why.
enum class AddressField { Ip, Netmask, Gateway };
enum class AddressFault {
    None,
    Unspecified, // 0.0.0.0 as the address or the gateway
    Loopback, // 127.0.0.0/8
    Multicast, // 224.0.0.0/4
    Broadcast, // 255.255.255.255
    SubnetEnd, // the address is its subnet's network or broadcast address
    MaskWithHoles, // the mask's ones are not contiguous
    ZeroMask, // 0.0.0.0 as the mask
};
struct UnusableAddress
{
    AddressField field = AddressField::Ip;
    AddressFault fault = AddressFault::None;
};

struct SavePlan
{
    SaveCheck check = SaveCheck::NoCamera;
    AddressBox incompleteBox = AddressBox::None; // for IncompleteAddress
    SetIpSettings settings; // complete for Ready: the camera's sn and ip, the cut texts, the port
    UnusableAddress unusable; // for UnusableAddress: which value, and why
};
// Checks a save in the window's order (password first, then the camera, then an incomplete
// address box, then the subnet, then, for a fixed address, that the mask, the address and the
// gateway are ones a camera can use) and builds the set-IP settings for `camera` (null: none
// selected). Under DHCP the address values are sent as read, with only the subnet check. Never
// fails.
SavePlan PrepareSave(const SaveInput& input, const CameraInfo* camera);

enum class MessageIcon { Information, Warning, Error };
// A message box's contents; texts are UTF-8 and plain text, never markup.
struct UserMessage
{
    MessageIcon icon = MessageIcon::Information;
    std::string caption;
    std::string text;
};
// The message for a check that stopped the save (NoPassword, IncompleteAddress naming `box`,
// NotSameSubnet); an empty text for Ready and NoCamera, and a generic one for UnusableAddress
// (SavePlanMessage says which value).
UserMessage SaveCheckMessage(SaveCheck check, Language language, AddressBox box = AddressBox::None);
// The message for the check that stopped `plan`: SaveCheckMessage (with the plan's incomplete
// box), or for UnusableAddress the value that no camera can use and why ("The netmask
// 255.0.255.0 has holes: ..."). Never fails.
UserMessage SavePlanMessage(const SavePlan& plan, Language language);
// The no-answer message's first sentence, the command's own words: "No response received. ...".
std::string NoResponseText(Language language);
// The message for a set-IP outcome: the command's own words, and for a refusal or no answer a
// second line in plain words that says what it means. SETIP_REFUSED: the camera's status text
// as caption and first line (escaped), then "The camera refused the password." for a 401;
// SETIP_NO_ANSWER names `sentOutOf`, the card the command went out of (unknown: the routing
// table's choice); SETIP_NOT_SENT names the programs holding port 7999 in `portHolders`.
UserMessage SetIpOutcomeMessage(const SetIpOutcome& outcome, std::span<const PortHolder> portHolders, Language language,
                                const ReplyCard& sentOutOf = {});

// The set-IP datagram of `settings` as it would be sent, with ******** for the password and each
// line's text escaped for display (its CR LF line ends kept): what a dry run shows. Never fails.
std::string MaskedSetIpDatagram(const SetIpSettings& settings);

// "Same as this computer": what the camera's five address controls become.
struct SameAsPcRequest
{
    std::string cameraIp; // the panel's IP control now, dotted
    ReplyCard card; // the card to take the facts of; interfaceIndex 0: not known
    std::string pcGateway; // the chosen card's facts as the window shows them (the one-card rule reads them)
    std::string pcDns1;
    std::string pcDns2;
    std::string pcNetmask;
    std::span<const CameraInfo> lastSearch; // every record of the last search
    std::string cameraSn; // the selected camera: the addresses it holds itself are not taken
    // Who holds what, as the front end knows it now (the list, accepted saves, the PC, its
    // neighbours); null: lastSearch with the PC's addresses of `facts`, no neighbour table.
    const KnownAddresses* known = nullptr;
};
struct SameAsPcResult
{
    std::string ip; // dotted; cameraIp unchanged when it already lies in the subnet
    std::string netmask;
    std::string gateway; // may be empty: the control is then left blank
    std::string dns1;
    std::string dns2;
    bool ipChanged = false;
};
// The request for `cameraIp` with `chosen` the local IP chosen and `answered` the card the
// camera shown answered on (null: no camera is shown, and only the chosen card's facts count).
// The card is the one answered on, unless the chosen address is on another known card: then that
// card at the chosen address. Never fails.
SameAsPcRequest SameAsPcRequestFor(const ChosenCardFacts& chosen, const ReplyCard* answered, std::string_view cameraIp);
// With a known card: that card's address A and mask M, the gateway the PC's routes name through
// it (A itself when none does), the PC's DNS servers. Without a card: the request's facts, and
// A/M from the subnet that holds its gateway. A camera outside A/M, or inside it on an address
// that somebody else holds, gets a free address: A+1 without a card when that is free, else the
// first free address after A. Decides from `facts` alone; asks the network nothing.
SameAsPcResult SameAsThisComputer(const SameAsPcRequest& request, const PcFacts& facts);

// Whether and why the type was asked.
struct TypeQueryResult
{
    bool asked = false;
    CameraAddressUse addressUse = CameraAddressUse::Holdable; // why not, when not asked
    TypeQueryOutcome outcome; // how it ended, when asked
};
// Why the type is still unknown after a query, in the user's words: "Type unknown: no answer on
// port 80 within 0.5 s" (the port and the wait that ran out); empty for an answered query and
// for NotAnAddress, which the address's own reason tells. Never fails.
std::string TypeUnknownText(const TypeQueryOutcome& outcome, Language language);
// The type label's short form of that reason: "Type unknown". Never fails.
std::string TypeUnknownLabel(Language language);
// Asks for camera's type through `network` when camera.typeId is 0 and its ip is one a camera
// can hold; otherwise asks nothing. Writes camera.typeId as Network::QueryType does.
TypeQueryResult QueryTypeWhereAllowed(CameraInfo& camera, Network& network);

} // namespace tessaly
