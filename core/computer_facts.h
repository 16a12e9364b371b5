// The facts of this computer that the front ends show and decide with: the addresses that the
// window's "Local IP(s):" box offers, each with its card, so that the gateway, the mask and "Same
// as this computer" follow the card the user chose; and the name servers and default gateway.
#pragma once

#include "core/network.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// One address of the PC with the card that holds it.
struct ComputerAddress
{
    uint32_t address = 0; // network byte order
    uint32_t mask = 0;
    uint32_t cardIndex = 0; // 0: the card is not known (its card list could not be read)
    std::string cardName;
    std::string gateway; // the gateway through that card (the default route's without a card); may be empty
};

// The PC's network facts, read once (beside the window, with each search) and then only looked
// at: the window's boxes, "Same as this computer" and tessaly-cli's --same-as-pc all decide from
// one such reading instead of asking the network again.
struct PcFacts
{
    // What "Local IP(s):" offers: every address of `addresses`, in its order, less those of cards
    // that are down; each with its card and that card's gateway. Without a card list every
    // address, with the default route's gateway.
    std::vector<ComputerAddress> offered;
    std::vector<LocalAddress> addresses; // every address of the PC with its mask, less 127.0.0.1
    std::vector<HostCard> cards; // empty when the tables could not be read
    std::map<uint32_t, std::string> cardGateways; // the gateway through each offered card that has one
    std::optional<std::string> defaultGateway;
    DnsServers dns;
};
// Reads the facts through `network`; each table once. Never fails: a table that cannot be read
// is empty.
PcFacts ReadPcFacts(Network& network);

// What the window shows of this computer while `chosen` is the local IP chosen: that address's
// mask and its card's gateway, and the PC's name servers. Texts as the boxes hold them (at most
// 15 characters of an address).
struct ChosenCardFacts
{
    uint32_t address = 0; // the chosen address; 0: none is offered (or none was chosen)
    uint32_t cardIndex = 0; // its card; 0: not known
    std::string netmask; // dotted; empty without an address
    std::string gateway; // the card's gateway; for an address not offered, the default route's; may be empty
    std::string dns1;
    std::string dns2;
};
// The facts for `chosen` (network byte order) when it is offered; otherwise those of no address.
// Never fails.
ChosenCardFacts FactsForChosenAddress(const PcFacts& facts, uint32_t chosen);
// The local IP chosen when nothing else says which: the address the camera answered to when it is
// offered, else the first offered address in the order of the window's sorted box; 0 when none
// is offered. Never fails.
uint32_t DefaultChosenAddress(const PcFacts& facts, uint32_t answeredTo);

} // namespace tessaly
