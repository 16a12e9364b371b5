// Who holds which address, as far as this PC knows: the cameras of the last search, the new
// addresses that cameras have accepted since, the PC's own addresses and its neighbour table.
// Both front ends keep one, fed by the search's records and by every accepted save, and ask it
// before they propose an address or let one be sent, so that no address is handed out twice.
#pragma once

#include "core/addresses.h"
#include "core/language.h"
#include "hostnet/hostnet.h"
#include "onvif/ws_discovery.h"
#include "protocol/camera_info.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

class KnownAddresses
{
public:
    // Every address that `cameras` show (their records' ip), the PC's own and those of its
    // neighbour table (network byte order). Texts that are no dotted quad are passed over.
    KnownAddresses(std::span<const CameraInfo> cameras, std::span<const LocalAddress> pcAddresses,
                   std::span<const uint32_t> neighbours);

    // Camera `sn` (named `name`) holds `ip` from now on: it accepted that address, and its
    // record may still show the old one until it answers again. No dotted quad: nothing changes.
    void AddCameraAddress(std::string_view ip, std::string_view sn, std::string_view name);

    // The first holder of `ip` other than camera `sn`: a camera with another serial number,
    // else the PC, else a neighbour that no camera of the list accounts for (a neighbour at an
    // address of camera `sn` is that camera). None when `ip` is no dotted quad or nobody else
    // holds it. Never fails.
    AddressConflict HolderOf(std::string_view ip, std::string_view sn) const;
    // Whether anybody but camera `sn` holds `address` (network byte order). Never fails.
    bool TakenForOther(uint32_t address, std::string_view sn) const;
    // The first address after `start` in `start`/`mask` that nobody but camera `sn` holds, as
    // NextFreeAddress counts (wrapping, never the subnet's ends, never `start`). None when the
    // subnet has no free host. Never fails.
    std::optional<uint32_t> NextFreeFor(uint32_t start, uint32_t mask, std::string_view sn) const;

private:
    AddressConflict HolderOfAddress(uint32_t address, std::string_view sn) const;

    struct CameraAddress
    {
        uint32_t address;
        std::string sn;
        std::string name;
    };
    std::vector<CameraAddress> m_cameras;
    std::vector<uint32_t> m_pc;
    std::vector<uint32_t> m_neighbours;
};

// The name under which an ONVIF camera holds its address in the conflict checks: its endpoint
// reference, else its first XAddr (a camera that sent no endpoint is still told from the
// others). Never fails.
std::string OnvifHolderKey(const onvif::OnvifRecord& record);

// Adds to `known` the address of every camera of `onvif` that no record of `ctp` shows, under its
// holder key and its name scope: a camera that answers both ways counts once, as its CTP record.
// Records without an address are passed over. Never fails.
void AddOnvifCameras(KnownAddresses& known, std::span<const CameraInfo> ctp, std::span<const onvif::OnvifRecord> onvif);

// For each record of `cameras`, how many records of the list show the same address (1 for an
// address of its own; 0 for an empty address). Never fails.
std::vector<size_t> CamerasPerAddress(std::span<const CameraInfo> cameras);
// "6 cameras use this address" for a row whose address `count` records share.
std::string SharedAddressText(size_t count, Language language);

} // namespace tessaly
