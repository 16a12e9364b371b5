#include "core/plan.h"

#include "core/addresses.h"
#include "core/formats.h"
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
                 { key, EscapeForDisplay(*value) }));
        return;
    }
    if (!ParseDottedQuad(*value)) {
        errors.push_back(Fill(Pick(language, "%1 \"%2\" is not an IPv4 address.", "%1“%2”不是IPv4地址。"),
                              { key, EscapeForDisplay(*value) }));
        return;
    }
    target = *value;
}

} // namespace

RecordChoice ChooseRecord(std::span<const CameraInfo> found, std::string_view sn,
                          const std::optional<std::string>& currentIp, Language language)
{
    RecordChoice choice;
    std::vector<size_t> matches;
    for (size_t i = 0; i < found.size(); ++i) {
        if (std::string_view(found[i].sn) == sn && (!currentIp || std::string_view(found[i].ip) == *currentIp))
            matches.push_back(i);
    }
    if (matches.size() == 1) {
        choice.index = matches.front();
        return choice;
    }
    if (matches.empty()) {
        choice.error = currentIp
            ? Fill(Pick(language, "Camera %1 was not found at %2.", "没有在%2找到摄像机%1。"),
                   { EscapeForDisplay(sn), EscapeForDisplay(*currentIp) })
            : Fill(Pick(language, "Camera %1 was not found.", "没有找到摄像机%1。"), { EscapeForDisplay(sn) });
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
                        { EscapeForDisplay(sn), addresses });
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
                     { EscapeForDisplay(*changes.name) }));
        } else if (changes.name->size() > kNameByteLimit) {
            errors.push_back(Fill(Pick(language, "The name \"%1\" is longer than %2 bytes.", "名称“%1”超过%2个字节。"),
                                  { EscapeForDisplay(*changes.name), std::to_string(kNameByteLimit) }));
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
                     { EscapeForDisplay(text) }));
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
    return record.dhcpen == 0 && std::string_view(record.ip) == sent.ip
        && AddressOfText(record.netmask) == AddressOfText(sent.netmask)
        && AddressOfText(record.gw) == AddressOfText(sent.gateway) && std::string_view(record.name) == sent.name;
}

PlanCheck CheckPlan(std::span<const PlanRow> rows, std::span<const CameraInfo> found,
                    std::span<const LocalAddress> pcAddresses, Language language)
{
    PlanCheck check;
    const auto fail = [&](size_t row, std::string text) { check.errors.push_back({ row, std::move(text) }); };

    std::map<std::string, size_t, std::less<>> rowOfSerial;
    std::vector<PlannedSet> planned;
    for (const PlanRow& row : rows) {
        if (row.sn.empty()) {
            fail(row.rowNumber, Pick(language, "The serial number (sn) is empty.", "序列号（sn）为空。"));
            continue;
        }
        if (const auto first = rowOfSerial.find(row.sn); first != rowOfSerial.end()) {
            fail(row.rowNumber,
                 Fill(Pick(language, "Serial number %1 appears again (first in row %2).",
                           "序列号%1重复出现（首次在第%2行）。"),
                      { EscapeForDisplay(row.sn), std::to_string(first->second) }));
            continue;
        }
        rowOfSerial.emplace(row.sn, row.rowNumber);
        const RecordChoice choice = ChooseRecord(found, row.sn, row.currentIp, language);
        if (!choice.index) {
            fail(row.rowNumber, choice.error);
            continue;
        }
        SaveInput input = SaveInputFromRecord(found[*choice.index]);
        const std::vector<std::string> inputErrors = ApplyChanges(row.changes, input, language);
        for (const std::string& error : inputErrors)
            fail(row.rowNumber, error);
        if (!inputErrors.empty())
            continue;
        // The password comes later and only once; the save's checks need one to go on.
        input.password = "-";
        SavePlan save = PrepareSave(input, &found[*choice.index]);
        if (save.check == SaveCheck::NotSameSubnet) {
            fail(row.rowNumber,
                 Fill(Pick(language, "The gateway %1 is not in the subnet of %2/%3.", "网关%1不在%2/%3的子网中。"),
                      { EscapeForDisplay(save.settings.gateway), EscapeForDisplay(save.settings.ip),
                        EscapeForDisplay(save.settings.netmask) }));
            continue;
        }
        save.settings.password.clear();
        if (IsFixed(save.settings)) {
            const uint32_t address = ntohl(AddressOfText(save.settings.ip));
            const uint32_t mask = ntohl(AddressOfText(save.settings.netmask));
            const bool hasEnds = (~mask) > 1 && PrefixLengthOfMask(htonl(mask));
            if (hasEnds && ((address & ~mask) == 0 || (address | mask) == 0xFFFFFFFFu)) {
                fail(row.rowNumber,
                     Fill(Pick(language, "%1 is the network or broadcast address of its subnet %2.",
                               "%1是其子网%2的网络地址或广播地址。"),
                          { EscapeForDisplay(save.settings.ip), EscapeForDisplay(save.settings.netmask) }));
                continue;
            }
        }
        planned.push_back({ row.rowNumber, *choice.index, std::move(save.settings) });
    }

    // Addresses: twice in the plan, or held by a camera that keeps its address, or by the PC.
    std::map<std::string, size_t, std::less<>> rowOfAddress;
    for (const PlannedSet& set : planned) {
        if (!IsFixed(set.settings))
            continue;
        const std::string& ip = set.settings.ip;
        if (const auto first = rowOfAddress.find(ip); first != rowOfAddress.end()) {
            fail(set.rowNumber,
                 Fill(Pick(language, "Address %1 is also given in row %2.", "地址%1也出现在第%2行。"),
                      { EscapeForDisplay(ip), std::to_string(first->second) }));
            continue;
        }
        rowOfAddress.emplace(ip, set.rowNumber);
        const bool moves = ip != found[set.recordIndex].ip;
        if (!moves)
            continue;
        for (size_t i = 0; i < found.size(); ++i) {
            if (std::string_view(found[i].ip) != ip || std::string_view(found[i].sn) == set.settings.sn)
                continue;
            // A camera of the plan that moves elsewhere gives its address up.
            bool givesUp = false;
            for (const PlannedSet& other : planned)
                givesUp = givesUp || (other.recordIndex == i && (!IsFixed(other.settings) || other.settings.ip != ip));
            if (!givesUp) {
                fail(set.rowNumber,
                     Fill(Pick(language, "Address %1 is already used by camera %2 (%3).",
                               "地址%1已被摄像机%2（%3）使用。"),
                          { EscapeForDisplay(ip), EscapeForDisplay(found[i].sn), EscapeForDisplay(found[i].name) }));
                break;
            }
        }
        const AddressConflict pc = FindAddressConflict(ip, set.settings.sn, {}, pcAddresses);
        if (pc.holder == AddressConflict::Holder::ThisComputer) {
            fail(set.rowNumber,
                 Fill(Pick(language, "Address %1 is already used by this computer.", "地址%1是本机自己的地址。"),
                      { EscapeForDisplay(ip) }));
        }
    }
    std::stable_sort(check.errors.begin(), check.errors.end(),
                     [](const PlanError& a, const PlanError& b) { return a.rowNumber < b.rowNumber; });
    check.sets = std::move(planned);
    return check;
}

} // namespace tessaly
