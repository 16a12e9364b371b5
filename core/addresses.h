// Address decisions shared by the front ends: which addresses a camera can hold, conflicts with
// other cameras and with the PC, and the free address that "Same as this computer" proposes.
// Addresses as numbers are in network byte order, as the host facts give them.
#pragma once

#include "base/ipv4.h" // ParseDottedQuad and the masks, for the users of these rules
#include "core/language.h"
#include "hostnet/host_tables.h" // DottedText, for the users of these rules
#include "hostnet/hostnet.h"
#include "protocol/camera_info.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Whether `text` is the start of a dotted quad with numbers missing ("10.73..", "10.73", "10..0.1"):
// digits and dots only, at least one digit, and fewer than four numbers. Never fails.
bool IsIncompleteDottedQuad(std::string_view text);
// The save flow's reading of a dotted text: an empty text is 0.0.0.0 (a blank address control),
// a dotted quad its address, anything else the all-ones failure value. Never fails.
uint32_t AddressOfText(std::string_view text);

// Why an address may or may not be asked over TCP or opened as a web page.
enum class CameraAddressUse {
    Holdable, // an address a camera can hold
    NotAnAddress, // not a dotted quad
    Unspecified, // 0.0.0.0
    Loopback, // 127.0.0.0/8
    Multicast, // 224.0.0.0/4
    Broadcast, // 255.255.255.255, or the broadcast address of one of the PC's subnets
    ThisComputer, // one of the PC's own addresses
};
// Classifies a camera's reported address against the PC's addresses. Never fails.
CameraAddressUse ClassifyCameraAddress(std::string_view ip, std::span<const LocalAddress> pcAddresses);
// Why the type was not asked / the page not opened, for `use` other than Holdable, naming `ip`
// (shown escaped); empty for Holdable.
std::string CameraAddressRefusalText(CameraAddressUse use, std::string_view ip, Language language);
// The same reason for a web page that was not opened: "The web page was not opened: the camera
// reports 127.0.0.1, a loopback address of this computer."; empty for Holdable.
std::string WebPageRefusalText(CameraAddressUse use, std::string_view ip, Language language);

// Another holder of an address that a camera is about to take.
struct AddressConflict
{
    enum class Holder { None, Camera, ThisComputer, Neighbour };
    Holder holder = Holder::None;
    std::string address; // the address in question, dotted
    std::string sn; // for Camera: the other camera's serial number and name
    std::string name;
};
// The first holder of `newIp` other than the camera `selectedSn`: a record of the last search
// with another serial number, else one of the PC's addresses (KnownAddresses::HolderOf without
// a neighbour table). None when `newIp` is no dotted quad or nobody else holds it. Never fails.
AddressConflict FindAddressConflict(std::string_view newIp, std::string_view selectedSn,
                                    std::span<const CameraInfo> lastSearch, std::span<const LocalAddress> pcAddresses);
// What a conflict's sentence asks of the user once it has said who holds the address.
enum class ConflictAsk {
    Nothing, // a plan's row: the sentence alone
    SaveAnyway, // the window: "Save anyway?"
    Force, // tessaly-cli: "give --force to send it all the same"
};
// "Address A is already used by camera SN (name)." or its form for the PC or for a neighbour,
// ending as `ask` says; the address shown as QuotedCell shows it, the camera's texts escaped.
// Empty for Holder::None. Never fails.
std::string AddressConflictText(const AddressConflict& conflict, ConflictAsk ask, Language language);
// The window's question: AddressConflictText with ConflictAsk::SaveAnyway.
std::string AddressConflictQuestion(const AddressConflict& conflict, Language language);

// What a free-address choice must not take.
struct TakenAddresses
{
    std::span<const LocalAddress> pcAddresses; // the PC's own
    std::span<const CameraInfo> lastSearch; // every camera of the last search (their ip)
    std::span<const uint32_t> neighbours; // the PC's neighbour table
    std::span<const uint32_t> others = {}; // any other address known to be held
};
// The first free address after `start` in the subnet `start`/`mask`, counting upwards and
// wrapping round to the subnet's first host: never the subnet's network or broadcast address
// (for masks up to /30), never a taken one, never `start` itself. None when every host of the
// subnet is taken (or the subnet holds no other host). Never fails.
std::optional<uint32_t> NextFreeAddress(uint32_t start, uint32_t mask, const TakenAddresses& taken);

} // namespace tessaly
