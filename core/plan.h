// The settings of one camera or of a whole addressing plan, checked before anything is sent.
#pragma once

#include "core/language.h"
#include "core/onvif_camera.h"
#include "core/save_flow.h"
#include "hostnet/hostnet.h"
#include "protocol/camera_info.h"
#include "protocol/set_ip.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

// Which record of a search a serial number (and, when the camera answers from several
// interfaces, its current address) names.
struct RecordChoice
{
    std::optional<size_t> index; // the record; none on failure
    std::string error; // why not: not found, or the addresses it answers from
};
// The one record of `found` with serial `sn` (and ip `currentIp` when that is given). Fails when
// none matches, or when several do and no current address tells them apart.
RecordChoice ChooseRecord(std::span<const CameraInfo> found, std::string_view sn,
                          const std::optional<std::string>& currentIp, Language language);

// The save's input that keeps every value `camera` reported (ip, netmask, gw, mdns, sdns, name,
// mac, portctp, dhcpen), with an empty password. Never fails.
SaveInput SaveInputFromRecord(const CameraInfo& camera);

// Changes asked for one camera; an unset member keeps the camera's value.
struct SettingChanges
{
    std::optional<std::string> ip, netmask, gateway, dns1, dns2, name, port;
    std::optional<bool> dhcp; // an ip given without dhcp means a fixed address
};
// Applies `changes` to `input`. Returns the input errors (an address that is no dotted quad, also
// the camera's own when a fixed address is kept, a
// port that is no number from 0 to 65535, a name too long or holding CR, LF or NUL), each as one
// sentence, camera and user texts in it escaped for display; an
// empty list when the changes are good. Leaves `input` partly changed on errors.
std::vector<std::string> ApplyChanges(const SettingChanges& changes, SaveInput& input, Language language);

// Whether `record` shows the camera back with the settings that were sent (its address, mask,
// gateway and name; under DHCP only that it takes its address by DHCP). Never fails.
bool CameBackWith(const CameraInfo& record, const SetIpSettings& sent);

// One row of a plan: the camera and the changes; rowNumber counts the file's records, the header
// being 1. `sn` names a CTP camera by its serial number, or an ONVIF camera by its endpoint
// reference ("urn:...") or by its current address (see NamesOnvifCamera).
struct PlanRow
{
    size_t rowNumber = 0;
    std::string sn;
    std::optional<std::string> currentIp;
    SettingChanges changes;
};
struct PlanError
{
    size_t rowNumber = 0;
    std::string text;
    bool outOfReach = false; // the row's ONVIF camera cannot be reached from this PC
};
struct PlannedSet
{
    size_t rowNumber = 0;
    size_t recordIndex = 0; // into the search's records
    SetIpSettings settings; // without the password
};
// An ONVIF camera's row: its record and the settings to save.
struct PlannedOnvifSet
{
    size_t rowNumber = 0;
    size_t recordIndex = 0; // into the ONVIF records
    // The row's values over the camera's own; over what discovery knows (its address) until its
    // settings were read, and only then complete.
    OnvifSaveInput input;
};
struct PlanCheck
{
    std::vector<PlannedSet> sets; // in row order; complete only when errors is empty
    std::vector<PlannedOnvifSet> onvifSets; // the same for the ONVIF rows
    std::vector<PlanError> errors; // every error of every row, in row order
};

// Whether a plan's camera cell (or a command's camera) names an ONVIF camera rather than a CTP
// one: an endpoint reference ("urn:...", any case) or a dotted IPv4 address. Never fails.
bool NamesOnvifCamera(std::string_view name);
// "ONVIF camera NAME was not found.", the name shown escaped. Never fails.
std::string OnvifCameraNotFoundText(std::string_view name, Language language);

// The cameras of one search that a plan is checked against, of both protocols.
struct PlanCameras
{
    std::span<const CameraInfo> ctp;
    std::span<const onvif::OnvifRecord> onvif;
    // onvifReach[i]: whether onvif[i] can be reached; empty when it was not decided.
    std::span<const OnvifReachDecision> onvifReach = {};
    // onvifSettings[i]: what onvif[i]'s device service returned, where it was read; empty when
    // no camera was read yet.
    std::span<const std::optional<OnvifSettings>> onvifSettings = {};
};
// Checks every row against one search's records, the PC's addresses and its neighbour table:
// the camera was found, no serial number twice, no address twice, no address another camera
// (one that keeps it), the PC or a neighbour that no camera accounts for holds, no subnet network
// or broadcast address, the gateway inside the subnet, and the input checks. Never fails.
PlanCheck CheckPlan(std::span<const PlanRow> rows, std::span<const CameraInfo> found,
                    std::span<const LocalAddress> pcAddresses, Language language,
                    std::span<const uint32_t> neighbours = {});
// The same for a plan whose rows may name cameras of either protocol, every row against the
// cameras of both: a camera of each protocol holds its address (an ONVIF camera at an address
// that a CTP record shows counts once, as that record), and the address checks weigh every row
// together. An ONVIF row also fails when it gives a name or a port (ONVIF carries neither), or
// when its camera is out of reach (outOfReach, with the reach's text); once read, when its MAC
// address is that of a CTP row's camera (the same camera named twice). The subnet and the values
// no camera can hold are checked for an ONVIF row once its settings were read: check the plan
// again with them before anything is saved. Never fails.
PlanCheck CheckPlan(std::span<const PlanRow> rows, const PlanCameras& cameras,
                    std::span<const LocalAddress> pcAddresses, Language language,
                    std::span<const uint32_t> neighbours = {});
// The save of an ONVIF camera whose settings are `now` with a row's `changes` (name and port
// aside): each address given replaces the camera's, a fixed address given turns DHCP off, and a
// dhcp cell decides DHCP. Never fails.
OnvifSaveInput OnvifSaveInputFor(const OnvifSettings& now, const SettingChanges& changes);

// One setting that a planned set changes: its plan column (ip, netmask, gateway, dns1, dns2,
// name, port, dhcp), the camera's value now and the planned value, as raw texts (port in
// decimal, dhcp as yes or no); escape them for display.
struct SettingChange
{
    std::string key;
    std::string now;
    std::string then;
};
// The settings of `planned` that differ from what `camera` reported, in the order of the plan's
// columns; empty when the set changes nothing. Never fails.
std::vector<SettingChange> ChangesOf(const CameraInfo& camera, const SetIpSettings& planned);

// The same for an ONVIF camera read as `now` and the save `planned`: ip, netmask, gateway, dns1,
// dns2 and dhcp. Never fails.
std::vector<SettingChange> OnvifChangesOf(const OnvifSettings& now, const OnvifSaveInput& planned);

// "no change": a dry run's line for a camera whose planned settings are its own.
std::string NoChangeText(Language language);
// "Nothing was sent.": said when a plan's check or dry run ends without sending.
std::string NothingSentText(Language language);
// The one line that says what "Same as this computer" chose for camera `sn`: the address it
// gets (or keeps, when it already lies in the subnet), with the netmask and gateway. Never fails.
std::string SameAsPcChoiceText(std::string_view sn, const SameAsPcResult& chosen, Language language);

} // namespace tessaly
