#include "core/plan.h"

#include "core/addresses.h"
#include "core/formats.h"
#include "core/known_addresses.h"
#include "core/search_report.h"
#include "core/text_fill.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <map>
#include <strings.h>

namespace tessaly {

namespace {

using text::Fill;
using text::Pick;

bool IsFixed(const SetIpSettings& s)
{
    return !s.dhcp;
}

// Checks one address value of `changes` and stores it in `target`.
void TakeAddress(const char* key, const std::optional<std::string>& value, std::string& target,
                 std::vector<std::string>& errors, Language language)
{
    if (!value)
        return;
    if (IsIncompleteDottedQuad(*value)) {
        errors.push_back(
            Fill(Pick(language, "%1 \"%2\" is an incomplete address: give all four numbers, such as 192.168.1.20.",
                      "%1“%2”是不完整的地址：请给出全部四个数字，例如192.168.1.20。"),
                 { key, QuotedCell(*value) }));
        return;
    }
    if (!ParseDottedQuad(*value)) {
        errors.push_back(Fill(Pick(language, "%1 \"%2\" is not an IPv4 address.", "%1“%2”不是IPv4地址。"),
                              { key, QuotedCell(*value) }));
        return;
    }
    target = *value;
}

// Whether two texts name the same address: as parsed addresses when both are dotted quads, else
// as texts (a camera may report a text that holds none).
bool SameAddress(std::string_view a, std::string_view b)
{
    const std::optional<uint32_t> first = ParseDottedQuad(a);
    const std::optional<uint32_t> second = ParseDottedQuad(b);
    return first && second ? *first == *second : a == b;
}

} // namespace

RecordChoice ChooseRecord(std::span<const CameraInfo> found, std::string_view sn,
                          const std::optional<std::string>& currentIp, Language language)
{
    RecordChoice choice;
    std::vector<size_t> matches;
    for (size_t i = 0; i < found.size(); ++i) {
        if (std::string_view(found[i].sn) == sn && (!currentIp || SameAddress(found[i].ip, *currentIp)))
            matches.push_back(i);
    }
    if (matches.size() == 1) {
        choice.index = matches.front();
        return choice;
    }
    if (matches.empty()) {
        choice.error = currentIp ? Fill(Pick(language, "Camera %1 was not found at %2.", "没有在%2找到摄像机%1。"),
                                        { QuotedCell(sn), QuotedCell(*currentIp) })
                                 : CameraNotFoundText(sn, found, language);
        return choice;
    }
    std::string addresses;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (i > 0)
            addresses += i + 1 == matches.size() ? Pick(language, " and ", "和") : Pick(language, ", ", "、");
        addresses += EscapeForDisplay(found[matches[i]].ip);
    }
    choice.error = Fill(Pick(language, "Camera %1 answers from %2: say which with its current address.",
                             "摄像机%1从%2应答：请用其当前地址指明是哪一个。"),
                        { QuotedCell(sn), addresses });
    return choice;
}

SaveInput SaveInputFromRecord(const CameraInfo& camera)
{
    SaveInput input;
    input.ip = camera.ip;
    input.netmask = camera.netmask;
    input.gateway = camera.gw;
    input.dns1 = camera.mdns;
    input.dns2 = camera.sdns;
    input.name = camera.name;
    input.mac = camera.mac;
    input.portText = std::to_string(camera.portctp);
    input.dhcp = camera.dhcpen != 0;
    return input;
}

std::vector<std::string> ApplyChanges(const SettingChanges& changes, SaveInput& input, Language language)
{
    std::vector<std::string> errors;
    TakeAddress("ip", changes.ip, input.ip, errors, language);
    TakeAddress("netmask", changes.netmask, input.netmask, errors, language);
    TakeAddress("gateway", changes.gateway, input.gateway, errors, language);
    TakeAddress("dns1", changes.dns1, input.dns1, errors, language);
    TakeAddress("dns2", changes.dns2, input.dns2, errors, language);
    if (changes.ip)
        input.dhcp = false;
    if (changes.dhcp)
        input.dhcp = *changes.dhcp;
    // A fixed address that the camera reported and the changes keep must be one too.
    if (!changes.ip && !input.dhcp && !ParseDottedQuad(input.ip))
        TakeAddress("ip", input.ip, input.ip, errors, language);
    if (changes.name) {
        // Each setting is one line of the command: a line break would start a setting of its own,
        // and a NUL would end the name early.
        if (changes.name->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            errors.push_back(
                Fill(Pick(language, "The name \"%1\" holds a line break or NUL, which the command cannot carry.",
                          "名称“%1”含有换行或NUL，命令无法携带。"),
                     { QuotedCell(*changes.name) }));
        } else if (changes.name->size() > kNameByteLimit) {
            errors.push_back(Fill(Pick(language, "The name \"%1\" is longer than %2 bytes.", "名称“%1”超过%2个字节。"),
                                  { QuotedCell(*changes.name), std::to_string(kNameByteLimit) }));
        } else {
            input.name = *changes.name;
        }
    }
    if (changes.port) {
        unsigned value = 0;
        const std::string& text = *changes.port;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
            errors.push_back(
                Fill(Pick(language, "port \"%1\" is not a number from 0 to 65535.", "端口“%1”不是0到65535之间的数字。"),
                     { QuotedCell(text) }));
        } else {
            input.portText = text;
        }
    }
    return errors;
}

bool CameBackWith(const CameraInfo& record, const SetIpSettings& sent)
{
    if (std::string_view(record.sn) != sent.sn)
        return false;
    if (sent.dhcp)
        return record.dhcpen != 0;
    return record.dhcpen == 0 && SameAddress(record.ip, sent.ip)
        && AddressOfText(record.netmask) == AddressOfText(sent.netmask)
        && AddressOfText(record.gw) == AddressOfText(sent.gateway) && std::string_view(record.name) == sent.name;
}

bool NamesOnvifCamera(std::string_view name)
{
    return (name.size() >= 4 && strncasecmp(name.data(), "urn:", 4) == 0) || ParseDottedQuad(name).has_value();
}

std::string OnvifCameraNotFoundText(std::string_view name, Language language)
{
    return Fill(Pick(language, "ONVIF camera %1 was not found.", "没有找到ONVIF摄像机%1。"), { QuotedCell(name) });
}

OnvifSaveInput OnvifSaveInputFor(const OnvifSettings& now, const SettingChanges& changes)
{
    OnvifSaveInput input;
    input.dhcp = changes.dhcp.value_or(changes.ip ? false : now.dhcp);
    input.ip = changes.ip.value_or(now.address);
    input.netmask = changes.netmask.value_or(now.netmask);
    input.gateway = changes.gateway.value_or(now.gateway);
    input.dns1 = changes.dns1.value_or(now.dns1);
    input.dns2 = changes.dns2.value_or(now.dns2);
    return input;
}

namespace {

// Who holds an address as the plan sees it: every CTP record, and every ONVIF camera at an
// address that no CTP record shows (one there is taken to be that camera, answering both ways).
struct Holder
{
    std::string ip; // empty: holds nothing
    std::string key; // the camera: a serial number, or an ONVIF endpoint reference
    std::string name;
};

struct Holders
{
    std::vector<Holder> list; // the CTP records, then one per ONVIF record
    size_t ctpCount = 0;
};

Holders HoldersOf(const PlanCameras& cameras)
{
    Holders holders;
    holders.ctpCount = cameras.ctp.size();
    for (const CameraInfo& record : cameras.ctp)
        holders.list.push_back({ record.ip, record.sn, record.name });
    for (const onvif::OnvifRecord& record : cameras.onvif) {
        const std::string ip = record.address != 0 ? DottedText(record.address) : std::string();
        const bool shownByCtp = !ip.empty()
            && std::any_of(cameras.ctp.begin(), cameras.ctp.end(),
                           [&](const CameraInfo& c) { return SameAddress(c.ip, ip); });
        holders.list.push_back({ shownByCtp ? std::string() : ip, record.endpoint, record.name });
    }
    return holders;
}

// The address a row of the plan asks for, also of a row with a fault of its own, so that the
// address checks see every row: a row that gives another faulty row's address is at fault too.
struct Claim
{
    size_t rowNumber = 0;
    std::optional<size_t> holder; // the row's camera among the holders; none: not known, or held by a CTP record
    std::optional<std::string> ownIp; // the address the row's camera holds now, when it is known
    std::string key; // the camera's serial number or endpoint reference
    bool fixed = false;
    std::string ip;
    std::optional<size_t> onvifRecord; // an ONVIF row's camera, when it was found
};

// What the row itself gives: its address, unless it asks for DHCP.
Claim ClaimOfRow(const PlanRow& row)
{
    Claim claim { row.rowNumber, std::nullopt, std::nullopt, row.sn, false, {}, std::nullopt };
    if (row.changes.ip && ParseDottedQuad(*row.changes.ip) && row.changes.dhcp != true) {
        claim.fixed = true;
        claim.ip = *row.changes.ip;
    }
    return claim;
}

// Gathers the errors of the rows.
struct Fail
{
    std::vector<PlanError>& errors;
    void operator()(size_t row, std::string text, bool outOfReach = false) const
    {
        errors.push_back({ row, std::move(text), outOfReach });
    }
};

// A CTP row on its own: its serial number once and found, its values, the save's checks.
void CheckCtpRow(const PlanRow& row, const PlanCameras& cameras, Language language,
                 std::map<std::string, size_t, std::less<>>& rowOfSerial, std::vector<Claim>& claims,
                 std::vector<PlannedSet>& planned, const Fail& fail)
{
    const std::span<const CameraInfo> found = cameras.ctp;
    if (row.sn.empty()) {
        fail(row.rowNumber, Pick(language, "The serial number (sn) is empty.", "序列号（sn）为空。"));
        claims.push_back(ClaimOfRow(row));
        return;
    }
    if (const auto first = rowOfSerial.find(row.sn); first != rowOfSerial.end()) {
        fail(row.rowNumber,
             Fill(Pick(language, "Serial number %1 appears again (first in row %2).",
                       "序列号%1重复出现（首次在第%2行）。"),
                  { QuotedCell(row.sn), std::to_string(first->second) }));
        claims.push_back(ClaimOfRow(row));
        return;
    }
    rowOfSerial.emplace(row.sn, row.rowNumber);
    const RecordChoice choice = ChooseRecord(found, row.sn, row.currentIp, language);
    if (!choice.index) {
        fail(row.rowNumber, choice.error);
        claims.push_back(ClaimOfRow(row));
        return;
    }
    Claim claim = ClaimOfRow(row);
    claim.holder = choice.index;
    claim.ownIp = found[*choice.index].ip;
    SaveInput input = SaveInputFromRecord(found[*choice.index]);
    const std::vector<std::string> inputErrors = ApplyChanges(row.changes, input, language);
    for (const std::string& error : inputErrors)
        fail(row.rowNumber, error);
    if (!inputErrors.empty()) {
        claims.push_back(std::move(claim));
        return;
    }
    // The password comes later and only once; the save's checks need one to go on.
    input.password = "-";
    SavePlan save = PrepareSave(input, &found[*choice.index]);
    save.settings.password.clear();
    claim.fixed = IsFixed(save.settings);
    claim.ip = save.settings.ip;
    claims.push_back(std::move(claim));
    if (save.check == SaveCheck::NotSameSubnet) {
        fail(row.rowNumber,
             Fill(Pick(language, "The gateway %1 is not in the subnet of %2/%3.", "网关%1不在%2/%3的子网中。"),
                  { QuotedCell(save.settings.gateway), QuotedCell(save.settings.ip),
                    QuotedCell(save.settings.netmask) }));
        return;
    }
    if (save.check == SaveCheck::UnusableAddress) {
        fail(row.rowNumber, SavePlanMessage(save, language).text);
        return;
    }
    planned.push_back({ row.rowNumber, *choice.index, std::move(save.settings) });
}

// The ONVIF record that an ONVIF row names: by its endpoint reference (and its current address,
// when the row gives one), or by its address when no CTP record shows that address too.
std::optional<size_t> ChooseOnvifRecord(const PlanRow& row, const PlanCameras& cameras, Language language,
                                        std::string& error)
{
    const std::optional<uint32_t> named = ParseDottedQuad(row.sn);
    const std::optional<uint32_t> current = row.currentIp ? ParseDottedQuad(*row.currentIp) : std::nullopt;
    if (row.currentIp && !current) {
        error = Fill(Pick(language, "current_ip \"%1\" is not an IPv4 address.", "current_ip“%1”不是IPv4地址。"),
                     { QuotedCell(*row.currentIp) });
        return std::nullopt;
    }
    std::vector<size_t> matches;
    for (size_t i = 0; i < cameras.onvif.size(); ++i) {
        const onvif::OnvifRecord& record = cameras.onvif[i];
        const bool byName = named ? record.address == *named : strcasecmp(record.endpoint.c_str(), row.sn.c_str()) == 0;
        if (byName && (!current || record.address == *current))
            matches.push_back(i);
    }
    if (named) {
        const std::string ip = DottedText(*named);
        const bool ctpThere = std::any_of(cameras.ctp.begin(), cameras.ctp.end(),
                                          [&](const CameraInfo& c) { return SameAddress(c.ip, ip); });
        if (ctpThere) {
            error = Fill(Pick(language,
                              "A CTP camera answers from %1 too: name the camera by its serial number, or an ONVIF "
                              "camera by its endpoint reference.",
                              "%1也有CTP摄像机应答：请用序列号指明摄像机，或用端点引用指明ONVIF摄像机。"),
                         { QuotedCell(row.sn) });
            return std::nullopt;
        }
        if (matches.size() > 1) {
            error = Fill(Pick(language, "Several ONVIF cameras answer from %1: name one by its endpoint reference.",
                              "多台ONVIF摄像机从%1应答：请用端点引用指明其中一台。"),
                         { QuotedCell(row.sn) });
            return std::nullopt;
        }
    }
    if (matches.empty()) {
        error = row.currentIp
            ? Fill(Pick(language, "ONVIF camera %1 was not found at %2.", "没有在%2找到ONVIF摄像机%1。"),
                   { QuotedCell(row.sn), QuotedCell(*row.currentIp) })
            : OnvifCameraNotFoundText(row.sn, language);
        return std::nullopt;
    }
    return matches.front();
}

// An ONVIF row on its own: its camera found and named once, no column that ONVIF does not
// carry, the camera in reach, its values; with the camera's settings read, the save's checks.
void CheckOnvifRow(const PlanRow& row, const PlanCameras& cameras, const Holders& holders, Language language,
                   std::map<size_t, size_t>& rowOfRecord, std::vector<Claim>& claims,
                   std::vector<PlannedOnvifSet>& planned, const Fail& fail)
{
    std::string error;
    const std::optional<size_t> index = ChooseOnvifRecord(row, cameras, language, error);
    if (!index) {
        fail(row.rowNumber, error);
        claims.push_back(ClaimOfRow(row));
        return;
    }
    const onvif::OnvifRecord& record = cameras.onvif[*index];
    if (const auto first = rowOfRecord.find(*index); first != rowOfRecord.end()) {
        fail(row.rowNumber,
             Fill(Pick(language, "ONVIF camera %1 appears again (first in row %2).",
                       "ONVIF摄像机%1重复出现（首次在第%2行）。"),
                  { QuotedCell(record.endpoint), std::to_string(first->second) }));
        claims.push_back(ClaimOfRow(row));
        return;
    }
    rowOfRecord.emplace(*index, row.rowNumber);
    Claim claim = ClaimOfRow(row);
    claim.key = record.endpoint;
    claim.onvifRecord = index;
    const size_t holderIndex = holders.ctpCount + *index;
    if (!holders.list[holderIndex].ip.empty())
        claim.holder = holderIndex;
    if (record.address != 0)
        claim.ownIp = DottedText(record.address);
    bool faulty = false;
    for (const auto& [column, value] : { std::pair { "name", &row.changes.name }, { "port", &row.changes.port } }) {
        if (!*value)
            continue;
        fail(row.rowNumber,
             Fill(Pick(language, "The %1 column does not apply to an ONVIF camera: leave its cell empty.",
                       "%1列不适用于ONVIF摄像机：请将该单元格留空。"),
                  { column }));
        faulty = true;
    }
    if (*index < cameras.onvifReach.size() && !cameras.onvifReach[*index].Allowed()) {
        fail(row.rowNumber, OnvifReachText(cameras.onvifReach[*index], language), true);
        faulty = true;
    }
    // What the camera holds now: its settings once read (where they name no address, the one it
    // answered from), else what discovery knows.
    std::optional<OnvifSettings> now;
    if (*index < cameras.onvifSettings.size())
        now = cameras.onvifSettings[*index];
    if (now && now->address.empty())
        now->address = claim.ownIp.value_or("");
    // The values on their own, over what is known of the camera now.
    SaveInput values;
    values.ip = now ? now->address : claim.ownIp.value_or("");
    values.netmask = now ? now->netmask : "";
    // A camera without an address that discovery knows is out of reach, which says so already.
    values.dhcp = now ? now->dhcp : !claim.ownIp;
    SettingChanges carried = row.changes;
    carried.name.reset();
    carried.port.reset();
    const std::vector<std::string> inputErrors = ApplyChanges(carried, values, language);
    for (const std::string& inputError : inputErrors)
        fail(row.rowNumber, inputError);
    faulty = faulty || !inputErrors.empty();
    if (!now) {
        // Until the camera is read, a row that gives no address keeps the one it answered from.
        if (!claim.fixed && row.changes.dhcp != true && claim.ownIp) {
            claim.fixed = true;
            claim.ip = *claim.ownIp;
        }
        claims.push_back(claim);
        if (!faulty) {
            OnvifSettings known;
            known.address = claim.ownIp.value_or("");
            planned.push_back({ row.rowNumber, *index, OnvifSaveInputFor(known, carried) });
        }
        return;
    }
    OnvifSaveInput input = OnvifSaveInputFor(*now, carried);
    if (!faulty) {
        claim.fixed = !input.dhcp;
        claim.ip = input.ip;
    }
    claims.push_back(claim);
    if (faulty)
        return;
    const SavePlan save = CheckOnvifSaveValues(record, input);
    if (save.check == SaveCheck::NotSameSubnet) {
        fail(row.rowNumber,
             Fill(Pick(language, "The gateway %1 is not in the subnet of %2/%3.", "网关%1不在%2/%3的子网中。"),
                  { QuotedCell(save.settings.gateway), QuotedCell(save.settings.ip),
                    QuotedCell(save.settings.netmask) }));
        return;
    }
    if (save.check != SaveCheck::Ready) {
        fail(row.rowNumber, SavePlanMessage(save, language).text);
        return;
    }
    planned.push_back({ row.rowNumber, *index, std::move(input) });
}

// The rows' addresses against each other and the network: twice in the plan, or held by a
// camera of either protocol that keeps its address, or by the PC or a neighbour.
void CheckClaimedAddresses(const std::vector<Claim>& claims, const Holders& holders, const KnownAddresses& known,
                           Language language, const Fail& fail)
{
    std::map<uint32_t, size_t> rowOfAddress;
    for (const Claim& claim : claims) {
        if (!claim.fixed)
            continue;
        const std::string& ip = claim.ip;
        // A claim is fixed only when its address is a whole dotted quad.
        const uint32_t address = AddressOfText(ip);
        if (const auto first = rowOfAddress.find(address); first != rowOfAddress.end()) {
            fail(claim.rowNumber,
                 Fill(Pick(language, "Address %1 is also given in row %2.", "地址%1也出现在第%2行。"),
                      { QuotedCell(ip), std::to_string(first->second) }));
            continue;
        }
        rowOfAddress.emplace(address, claim.rowNumber);
        if (claim.ownIp && SameAddress(ip, *claim.ownIp))
            continue; // the camera keeps its own address
        for (size_t i = 0; i < holders.list.size(); ++i) {
            const Holder& holder = holders.list[i];
            if (holder.ip.empty() || !SameAddress(holder.ip, ip) || holder.key == claim.key)
                continue;
            // A camera of the plan that moves elsewhere gives its address up.
            bool givesUp = false;
            for (const Claim& other : claims)
                givesUp = givesUp || (other.holder == i && (!other.fixed || !SameAddress(other.ip, ip)));
            if (!givesUp) {
                const AddressConflict held { AddressConflict::Holder::Camera, ip, holder.key, holder.name };
                fail(claim.rowNumber, AddressConflictText(held, ConflictAsk::Nothing, language));
                break;
            }
        }
        // The cameras' own addresses were weighed above; here the PC and the other devices.
        AddressConflict other = known.HolderOf(ip, claim.key);
        if (other.holder == AddressConflict::Holder::ThisComputer
            || other.holder == AddressConflict::Holder::Neighbour) {
            other.address = ip; // the row's own text, as the other sentences quote it
            fail(claim.rowNumber, AddressConflictText(other, ConflictAsk::Nothing, language));
        }
    }
}

// A MAC address as its twelve hex digits in lower case, whatever separates them; empty when it
// holds other than twelve.
std::string MacDigits(std::string_view mac)
{
    std::string digits;
    for (const char c : mac) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c != ':' && c != '-' && c != '.')
            return {};
    }
    return digits.size() == 12 ? digits : std::string();
}

// A CTP row and an ONVIF row that name one camera by its two protocols: the ONVIF camera's read
// MAC address is the CTP record's. Only a read tells, since discovery carries no MAC address.
void CheckOneCameraOnce(const std::vector<Claim>& claims, const PlanCameras& cameras, const Holders& holders,
                        Language language, const Fail& fail)
{
    std::map<std::string, const Claim*> ctpRowOfMac;
    for (const Claim& claim : claims) {
        if (claim.onvifRecord || !claim.holder || *claim.holder >= holders.ctpCount)
            continue;
        if (std::string mac = MacDigits(cameras.ctp[*claim.holder].mac); !mac.empty())
            ctpRowOfMac.emplace(std::move(mac), &claim);
    }
    for (const Claim& claim : claims) {
        if (!claim.onvifRecord || *claim.onvifRecord >= cameras.onvifSettings.size()
            || !cameras.onvifSettings[*claim.onvifRecord])
            continue;
        const auto ctp = ctpRowOfMac.find(MacDigits(cameras.onvifSettings[*claim.onvifRecord]->mac));
        if (ctp == ctpRowOfMac.end())
            continue;
        const size_t first = std::min(claim.rowNumber, ctp->second->rowNumber);
        const size_t second = std::max(claim.rowNumber, ctp->second->rowNumber);
        fail(second,
             Fill(Pick(language, "Rows %1 and %2 name the same camera (MAC address %3): name it once.",
                       "第%1行和第%2行指的是同一台摄像机（MAC地址%3）：请只写一次。"),
                  { std::to_string(first), std::to_string(second),
                    EscapeForDisplay(cameras.ctp[*ctp->second->holder].mac) }));
    }
}

} // namespace

PlanCheck CheckPlan(std::span<const PlanRow> rows, std::span<const CameraInfo> found,
                    std::span<const LocalAddress> pcAddresses, Language language, std::span<const uint32_t> neighbours)
{
    PlanCameras cameras;
    cameras.ctp = found;
    return CheckPlan(rows, cameras, pcAddresses, language, neighbours);
}

PlanCheck CheckPlan(std::span<const PlanRow> rows, const PlanCameras& cameras,
                    std::span<const LocalAddress> pcAddresses, Language language, std::span<const uint32_t> neighbours)
{
    PlanCheck check;
    std::vector<Claim> claims;
    const Holders holders = HoldersOf(cameras);
    const Fail fail { check.errors };
    std::map<std::string, size_t, std::less<>> rowOfSerial;
    std::map<size_t, size_t> rowOfRecord;
    for (const PlanRow& row : rows) {
        if (!NamesOnvifCamera(row.sn)) {
            CheckCtpRow(row, cameras, language, rowOfSerial, claims, check.sets, fail);
            continue;
        }
        CheckOnvifRow(row, cameras, holders, language, rowOfRecord, claims, check.onvifSets, fail);
    }
    KnownAddresses known(cameras.ctp, pcAddresses, neighbours);
    for (size_t i = holders.ctpCount; i < holders.list.size(); ++i)
        known.AddCameraAddress(holders.list[i].ip, holders.list[i].key, holders.list[i].name);
    CheckClaimedAddresses(claims, holders, known, language, fail);
    CheckOneCameraOnce(claims, cameras, holders, language, fail);
    std::stable_sort(check.errors.begin(), check.errors.end(),
                     [](const PlanError& a, const PlanError& b) { return a.rowNumber < b.rowNumber; });
    return check;
}

std::vector<SettingChange> ChangesOf(const CameraInfo& camera, const SetIpSettings& planned)
{
    std::vector<SettingChange> changes;
    const auto compare = [&](const char* key, std::string now, std::string then) {
        if (now != then)
            changes.push_back({ key, std::move(now), std::move(then) });
    };
    compare("ip", camera.ip, planned.ip);
    compare("netmask", camera.netmask, planned.netmask);
    compare("gateway", camera.gw, planned.gateway);
    compare("dns1", camera.mdns, planned.dns1);
    compare("dns2", camera.sdns, planned.dns2);
    compare("name", camera.name, planned.name);
    compare("port", std::to_string(camera.portctp), std::to_string(planned.port));
    compare("dhcp", camera.dhcpen != 0 ? "yes" : "no", planned.dhcp ? "yes" : "no");
    return changes;
}

std::vector<SettingChange> OnvifChangesOf(const OnvifSettings& now, const OnvifSaveInput& planned)
{
    std::vector<SettingChange> changes;
    const auto compare = [&](const char* key, const std::string& before, const std::string& after) {
        if (before != after)
            changes.push_back({ key, before, after });
    };
    // Under DHCP the camera's address is its server's: only the switch is a change.
    if (!planned.dhcp) {
        compare("ip", now.address, planned.ip);
        compare("netmask", now.netmask, planned.netmask);
        compare("gateway", now.gateway, planned.gateway);
    }
    compare("dns1", now.dns1, planned.dns1);
    compare("dns2", now.dns2, planned.dns2);
    compare("dhcp", now.dhcp ? "yes" : "no", planned.dhcp ? "yes" : "no");
    return changes;
}

std::string NoChangeText(Language language)
{
    return Pick(language, "no change", "没有变化");
}

std::string NothingSentText(Language language)
{
    return Pick(language, "Nothing was sent.", "没有发送任何内容。");
}

std::string SameAsPcChoiceText(std::string_view sn, const SameAsPcResult& chosen, Language language)
{
    const char* english = nullptr;
    const char* chinese = nullptr;
    if (chosen.ipChanged && !chosen.gateway.empty()) {
        english = "Same as this computer: camera %1 gets the address %2 (netmask %3, gateway %4).";
        chinese = "与这台计算机一致：摄像机%1的新地址为%2（网络掩码%3，网关%4）。";
    } else if (chosen.ipChanged) {
        english = "Same as this computer: camera %1 gets the address %2 (netmask %3, no gateway).";
        chinese = "与这台计算机一致：摄像机%1的新地址为%2（网络掩码%3，没有网关）。";
    } else if (!chosen.gateway.empty()) {
        english = "Same as this computer: camera %1 keeps the address %2 (netmask %3, gateway %4).";
        chinese = "与这台计算机一致：摄像机%1保留地址%2（网络掩码%3，网关%4）。";
    } else {
        english = "Same as this computer: camera %1 keeps the address %2 (netmask %3, no gateway).";
        chinese = "与这台计算机一致：摄像机%1保留地址%2（网络掩码%3，没有网关）。";
    }
    return Fill(Pick(language, english, chinese),
                { EscapeForDisplay(sn), EscapeForDisplay(chosen.ip), EscapeForDisplay(chosen.netmask),
                  EscapeForDisplay(chosen.gateway) });
}

} // namespace tessaly
