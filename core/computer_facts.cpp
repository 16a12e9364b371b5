#include "core/computer_facts.h"

#include <map>

namespace tessaly {

std::vector<ComputerAddress> ComputerAddresses(Network& network)
{
    const std::vector<HostCard> cards = network.Cards();
    const std::optional<std::string> defaultGateway = network.DefaultGateway();
    std::map<uint32_t, std::optional<std::string>> gatewayOfCard; // each card's routes are read once
    std::vector<ComputerAddress> addresses;
    for (const LocalAddress& local : network.LocalAddresses()) {
        ComputerAddress entry;
        entry.address = local.address;
        entry.mask = local.mask;
        const HostCard* holder = nullptr;
        for (const HostCard& card : cards) {
            for (const LocalAddress& own : card.addresses)
                holder = holder ? holder : (own.address == local.address ? &card : nullptr);
        }
        if (holder && !holder->up)
            continue; // a card that is down carries nothing: its address is not offered
        if (holder) {
            entry.cardIndex = holder->index;
            entry.cardName = holder->name;
            auto [known, fresh] = gatewayOfCard.try_emplace(holder->index);
            if (fresh)
                known->second = network.GatewayForCard(holder->index);
            entry.gateway = known->second.value_or("");
        } else {
            entry.gateway = defaultGateway.value_or("");
        }
        addresses.push_back(std::move(entry));
    }
    return addresses;
}

} // namespace tessaly
