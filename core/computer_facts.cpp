#include "core/computer_facts.h"

#include "core/addresses.h"
#include "hostnet/host_tables.h"

#include <algorithm>

namespace tessaly {

namespace {

// The holder of `address` among `cards`, or null.
const HostCard* CardHolding(const std::vector<HostCard>& cards, uint32_t address)
{
    for (const HostCard& card : cards) {
        for (const LocalAddress& own : card.addresses) {
            if (own.address == address)
                return &card;
        }
    }
    return nullptr;
}

// The offered addresses from what was read; each card's routes are asked once, and the gateways
// found are kept in `cardGateways` (cards without one are left out of it).
std::vector<ComputerAddress> OfferedAddresses(Network& network, const std::vector<LocalAddress>& locals,
                                              const std::vector<HostCard>& cards,
                                              const std::optional<std::string>& defaultGateway,
                                              std::map<uint32_t, std::string>& cardGateways)
{
    std::map<uint32_t, std::optional<std::string>> gatewayOfCard;
    std::vector<ComputerAddress> addresses;
    for (const LocalAddress& local : locals) {
        ComputerAddress entry;
        entry.address = local.address;
        entry.mask = local.mask;
        const HostCard* holder = CardHolding(cards, local.address);
        if (holder && !holder->up)
            continue; // a card that is down carries nothing: its address is not offered
        if (holder) {
            entry.cardIndex = holder->index;
            entry.cardName = holder->name;
            auto [known, fresh] = gatewayOfCard.try_emplace(holder->index);
            if (fresh) {
                known->second = network.GatewayForCard(holder->index);
                if (known->second)
                    cardGateways[holder->index] = *known->second;
            }
            entry.gateway = known->second.value_or("");
        } else {
            entry.gateway = defaultGateway.value_or("");
        }
        addresses.push_back(std::move(entry));
    }
    return addresses;
}

} // namespace

PcFacts ReadPcFacts(Network& network)
{
    PcFacts facts;
    facts.dns = network.Dns();
    facts.cards = network.Cards();
    facts.defaultGateway = network.DefaultGateway();
    facts.addresses = network.LocalAddresses();
    facts.offered = OfferedAddresses(network, facts.addresses, facts.cards, facts.defaultGateway, facts.cardGateways);
    return facts;
}

ChosenCardFacts FactsForChosenAddress(const PcFacts& facts, uint32_t chosen)
{
    ChosenCardFacts shown;
    // The boxes hold at most 15 characters of an address.
    shown.dns1 = facts.dns.first.substr(0, 15);
    shown.dns2 = facts.dns.second.value_or("").substr(0, 15);
    const auto entry = std::find_if(facts.offered.begin(), facts.offered.end(),
                                    [&](const ComputerAddress& offered) { return offered.address == chosen; });
    if (chosen == 0 || entry == facts.offered.end()) {
        shown.gateway = facts.defaultGateway.value_or("").substr(0, 15);
        return shown;
    }
    shown.address = entry->address;
    shown.cardIndex = entry->cardIndex;
    shown.netmask = DottedText(entry->mask);
    shown.gateway = entry->gateway.substr(0, 15);
    return shown;
}

uint32_t DefaultChosenAddress(const PcFacts& facts, uint32_t answeredTo)
{
    const ComputerAddress* first = nullptr;
    for (const ComputerAddress& offered : facts.offered) {
        if (answeredTo != 0 && offered.address == answeredTo)
            return answeredTo;
        // The window's box sorts its entries by text.
        if (!first || DottedText(offered.address) < DottedText(first->address))
            first = &offered;
    }
    return first ? first->address : 0;
}

} // namespace tessaly
