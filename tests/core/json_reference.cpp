#include "json_reference.h"

#include "core/addresses.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace tessaly::test {

namespace {

struct Column
{
    const char* key;
    bool number;
    std::string (*text)(const CameraInfo&);
    bool secret = false;
};

// clang-format off
#define TEXT_COLUMN(field) { #field, false, [](const CameraInfo& r) { return std::string(r.field); } }
#define NUMBER_COLUMN(key, field) { key, true, [](const CameraInfo& r) { return std::to_string(r.field); } }
// clang-format on

const Column kColumns[] = {
    TEXT_COLUMN(name),
    TEXT_COLUMN(sn),
    NUMBER_COLUMN("typeid", typeId),
    TEXT_COLUMN(intf),
    TEXT_COLUMN(ip),
    TEXT_COLUMN(netmask),
    NUMBER_COLUMN("portctp", portctp),
    NUMBER_COLUMN("dhcpen", dhcpen),
    TEXT_COLUMN(mdns),
    TEXT_COLUMN(sdns),
    TEXT_COLUMN(ddnsusr),
    { "ddnsp", false, [](const CameraInfo& r) { return std::string(r.ddnsp); }, true },
    TEXT_COLUMN(ddn),
    TEXT_COLUMN(mac),
    TEXT_COLUMN(gw),
    TEXT_COLUMN(version),
    NUMBER_COLUMN("extport", extport),
    TEXT_COLUMN(extip),
};

#undef TEXT_COLUMN
#undef NUMBER_COLUMN

} // namespace

std::string DocumentJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                         const ExportOptions& options)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < records.size(); ++i) {
        const ReplyCard* card = i < cards.size() ? &cards[i] : nullptr;
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const Column& column : kColumns) {
            if (column.secret && !options.withSecrets)
                continue;
            const std::string value = column.text(records[i]);
            if (column.number)
                object[column.key] = std::stoll(value);
            else
                object[column.key] = value;
        }
        object["host_interface"] = card ? std::string(card->name, strnlen(card->name, sizeof card->name)) : "";
        object["host_address"] = card && card->address != 0 ? DottedText(card->address) : "";
        list.push_back(std::move(object));
    }
    return EscapeC1InJson(list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

} // namespace tessaly::test
