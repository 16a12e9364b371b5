/*
 * Answers who holds an IPv4 address by scanning three lists: cameras with their serial numbers,
 * the PC's own addresses and the neighbour table's. The constructor fills them; afterwards only
 * the camera list grows, through AddCameraAddress, which AddOnvifCameras also calls.
 * HolderOfAddress decides single questions, while NextFreeFor gathers all foreign addresses at
 * once by the same rules. The two must agree, or an address just proposed would be reported as a
 * conflict. CamerasPerAddress stands apart and counts address texts within one list of records.
 */
#include "core/known_addresses.h"

#include "core/text_fill.h"
#include "hostnet/host_tables.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tessaly {

KnownAddresses::KnownAddresses(std::span<const CameraInfo> cameras, std::span<const LocalAddress> pcAddresses,
                               std::span<const uint32_t> neighbours)
    : m_neighbours(neighbours.begin(), neighbours.end())
{
    for (const CameraInfo& record : cameras)
        AddCameraAddress(record.ip, record.sn, record.name);
    for (const LocalAddress& own : pcAddresses)
        m_pc.push_back(own.address);
}

void KnownAddresses::AddCameraAddress(std::string_view ip, std::string_view sn, std::string_view name)
{
    if (const std::optional<uint32_t> address = ParseDottedQuad(ip))
        m_cameras.push_back({ *address, std::string(sn), std::string(name) });
}

AddressConflict KnownAddresses::HolderOf(std::string_view ip, std::string_view sn) const
{
    const std::optional<uint32_t> address = ParseDottedQuad(ip);
    return address ? HolderOfAddress(*address, sn) : AddressConflict {};
}

AddressConflict KnownAddresses::HolderOfAddress(uint32_t address, std::string_view sn) const
{
    AddressConflict conflict;
    bool heldByAnyCamera = false;
    for (const CameraAddress& camera : m_cameras) {
        if (camera.address != address)
            continue;
        // Set before the serial numbers are compared, so past the loop it means that camera `sn`
        // itself holds the address and a neighbour entry there is no conflict.
        heldByAnyCamera = true;
        if (camera.sn != sn) {
            conflict.holder = AddressConflict::Holder::Camera;
            conflict.address = DottedText(address);
            conflict.sn = camera.sn;
            conflict.name = camera.name;
            return conflict;
        }
    }
    // Checked even when camera `sn` holds the address too: sharing one with the PC is still a
    // conflict.
    if (std::find(m_pc.begin(), m_pc.end(), address) != m_pc.end()) {
        conflict.holder = AddressConflict::Holder::ThisComputer;
        conflict.address = DottedText(address);
        return conflict;
    }
    // The neighbour table names no device: an entry at an address of the camera itself is taken
    // to be that camera.
    if (!heldByAnyCamera && std::find(m_neighbours.begin(), m_neighbours.end(), address) != m_neighbours.end()) {
        conflict.holder = AddressConflict::Holder::Neighbour;
        conflict.address = DottedText(address);
    }
    return conflict;
}

bool KnownAddresses::TakenForOther(uint32_t address, std::string_view sn) const
{
    return HolderOfAddress(address, sn).holder != AddressConflict::Holder::None;
}

std::optional<uint32_t> KnownAddresses::NextFreeFor(uint32_t start, uint32_t mask, std::string_view sn) const
{
    std::vector<uint32_t> others = m_pc;
    std::vector<uint32_t> everyCamera; // sorted: a neighbour there is that camera
    everyCamera.reserve(m_cameras.size());
    for (const CameraAddress& camera : m_cameras) {
        everyCamera.push_back(camera.address);
        if (camera.sn != sn)
            others.push_back(camera.address);
    }
    std::sort(everyCamera.begin(), everyCamera.end());
    for (uint32_t neighbour : m_neighbours) {
        // A neighbour at another camera's address is in `others` already; one at an address of
        // camera `sn` must stay out, or the camera would be refused its own address.
        if (!std::binary_search(everyCamera.begin(), everyCamera.end(), neighbour))
            others.push_back(neighbour);
    }
    TakenAddresses taken;
    taken.others = others;
    return NextFreeAddress(start, mask, taken);
}

std::vector<size_t> CamerasPerAddress(std::span<const CameraInfo> cameras)
{
    // Hashed, not ordered: the list asks for this for every search, up to the record cap.
    std::unordered_map<std::string_view, size_t> count;
    count.reserve(cameras.size());
    std::vector<std::string_view> addresses;
    addresses.reserve(cameras.size());
    // By reference, because the views gathered here point into the caller's records; a copy would
    // leave them dangling in the second pass.
    for (const CameraInfo& record : cameras) {
        // The length is bounded by the field, so a text that fills it without a terminating NUL is
        // not read past its end.
        addresses.emplace_back(record.ip, strnlen(record.ip, sizeof record.ip));
        if (!addresses.back().empty())
            ++count[addresses.back()];
    }
    std::vector<size_t> perRecord;
    perRecord.reserve(cameras.size());
    for (const std::string_view address : addresses)
        perRecord.push_back(address.empty() ? 0 : count.find(address)->second);
    return perRecord;
}

std::string OnvifHolderKey(const onvif::OnvifRecord& record)
{
    if (!record.endpoint.empty())
        return record.endpoint;
    return record.xaddrs.empty() ? std::string() : record.xaddrs.front();
}

void AddOnvifCameras(KnownAddresses& known, std::span<const CameraInfo> ctp, std::span<const onvif::OnvifRecord> onvif)
{
    // Holds CTP addresses only, so two ONVIF records at one address are both added and can
    // conflict with each other.
    std::unordered_set<uint32_t> shownByCtp;
    for (const CameraInfo& record : ctp) {
        if (const std::optional<uint32_t> address = ParseDottedQuad(record.ip))
            shownByCtp.insert(*address);
    }
    for (const onvif::OnvifRecord& record : onvif) {
        if (record.address != 0 && !shownByCtp.contains(record.address))
            known.AddCameraAddress(DottedText(record.address), OnvifHolderKey(record), record.name);
    }
}

std::string SharedAddressText(size_t count, Language language)
{
    return text::Fill(text::Pick(language, "%1 cameras use this address", "%1台摄像机使用此地址"),
                      { std::to_string(count) });
}

} // namespace tessaly
