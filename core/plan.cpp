#include "core/plan.h"

#include "core/addresses.h"
#include "core/formats.h"
#include "core/known_addresses.h"
#include "core/search_report.h"
#include "core/text_fill.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <map>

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

namespace {

// The address a row of the plan asks for, also of a row with a fault of its own, so that the
// address checks see every row: a row that gives another faulty row's address is at fault too.
struct Claim
{
    size_t rowNumber = 0;
    std::optional<size_t> recordIndex; // none: the row's camera is not known
    std::string sn;
    bool fixed = false;
    std::string ip;
};

// What the row itself gives: its address, unless it asks for DHCP.
Claim ClaimOfRow(const PlanRow& row)
{
    Claim claim { row.rowNumber, std::nullopt, row.sn, false, {} };
    if (row.changes.ip && ParseDottedQuad(*row.changes.ip) && row.changes.dhcp != true) {
        claim.fixed = true;
        claim.ip = *row.changes.ip;
    }
    return claim;
}

// Each row on its own: its serial number once and found, its values, the save's checks. Every
// row leaves its claim in `claims`; a row without faults leaves its settings in `planned`.
void CheckEachRow(std::span<const PlanRow> rows, std::span<const CameraInfo> found, Language language,
                  std::vector<Claim>& claims, std::vector<PlannedSet>& planned, std::vector<PlanError>& errors)
{
    const auto fail = [&](size_t row, std::string text) { errors.push_back({ row, std::move(text) }); };
    std::map<std::string, size_t, std::less<>> rowOfSerial;
    for (const PlanRow& row : rows) {
        if (row.sn.empty()) {
            fail(row.rowNumber, Pick(language, "The serial number (sn) is empty.", "序列号（sn）为空。"));
            claims.push_back(ClaimOfRow(row));
            continue;
        }
        if (const auto first = rowOfSerial.find(row.sn); first != rowOfSerial.end()) {
            fail(row.rowNumber,
                 Fill(Pick(language, "Serial number %1 appears again (first in row %2).",
                           "序列号%1重复出现（首次在第%2行）。"),
                      { QuotedCell(row.sn), std::to_string(first->second) }));
            claims.push_back(ClaimOfRow(row));
            continue;
        }
        rowOfSerial.emplace(row.sn, row.rowNumber);
        const RecordChoice choice = ChooseRecord(found, row.sn, row.currentIp, language);
        if (!choice.index) {
            fail(row.rowNumber, choice.error);
            claims.push_back(ClaimOfRow(row));
            continue;
        }
        SaveInput input = SaveInputFromRecord(found[*choice.index]);
        const std::vector<std::string> inputErrors = ApplyChanges(row.changes, input, language);
        for (const std::string& error : inputErrors)
            fail(row.rowNumber, error);
        if (!inputErrors.empty()) {
            Claim claim = ClaimOfRow(row);
            claim.recordIndex = choice.index;
            claims.push_back(std::move(claim));
            continue;
        }
        // The password comes later and only once; the save's checks need one to go on.
        input.password = "-";
        SavePlan save = PrepareSave(input, &found[*choice.index]);
        save.settings.password.clear();
        claims.push_back({ row.rowNumber, choice.index, row.sn, IsFixed(save.settings), save.settings.ip });
        if (save.check == SaveCheck::NotSameSubnet) {
            fail(row.rowNumber,
                 Fill(Pick(language, "The gateway %1 is not in the subnet of %2/%3.", "网关%1不在%2/%3的子网中。"),
                      { QuotedCell(save.settings.gateway), QuotedCell(save.settings.ip),
                        QuotedCell(save.settings.netmask) }));
            continue;
        }
        if (save.check == SaveCheck::UnusableAddress) {
            fail(row.rowNumber, SavePlanMessage(save, language).text);
            continue;
        }
        planned.push_back({ row.rowNumber, *choice.index, std::move(save.settings) });
    }
}

// The rows' addresses against each other and the network: twice in the plan, or held by a
// camera that keeps its address, or by the PC or a neighbour.
void CheckClaimedAddresses(const std::vector<Claim>& claims, std::span<const CameraInfo> found,
                           const KnownAddresses& known, Language language, std::vector<PlanError>& errors)
{
    const auto fail = [&](size_t row, std::string text) { errors.push_back({ row, std::move(text) }); };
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
        if (claim.recordIndex && SameAddress(ip, found[*claim.recordIndex].ip))
            continue; // the camera keeps its own address
        for (size_t i = 0; i < found.size(); ++i) {
            if (!SameAddress(found[i].ip, ip) || std::string_view(found[i].sn) == claim.sn)
                continue;
            // A camera of the plan that moves elsewhere gives its address up.
            bool givesUp = false;
            for (const Claim& other : claims)
                givesUp = givesUp || (other.recordIndex == i && (!other.fixed || !SameAddress(other.ip, ip)));
            if (!givesUp) {
                const AddressConflict held { AddressConflict::Holder::Camera, ip, found[i].sn, found[i].name };
                fail(claim.rowNumber, AddressConflictText(held, ConflictAsk::Nothing, language));
                break;
            }
        }
        // The cameras' own addresses were weighed above; here the PC and the other devices.
        AddressConflict other = known.HolderOf(ip, claim.sn);
        if (other.holder == AddressConflict::Holder::ThisComputer
            || other.holder == AddressConflict::Holder::Neighbour) {
            other.address = ip; // the row's own text, as the other sentences quote it
            fail(claim.rowNumber, AddressConflictText(other, ConflictAsk::Nothing, language));
        }
    }
}

} // namespace

PlanCheck CheckPlan(std::span<const PlanRow> rows, std::span<const CameraInfo> found,
                    std::span<const LocalAddress> pcAddresses, Language language, std::span<const uint32_t> neighbours)
{
    PlanCheck check;
    std::vector<Claim> claims;
    CheckEachRow(rows, found, language, claims, check.sets, check.errors);
    CheckClaimedAddresses(claims, found, KnownAddresses(found, pcAddresses, neighbours), language, check.errors);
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
