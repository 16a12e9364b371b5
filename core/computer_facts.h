// The facts of this computer that the window's "Local IP(s):" box offers, each with its card, so
// that the gateway, the mask and "Same as this computer" follow the card the user chose.
#pragma once

#include "core/network.h"

#include <cstdint>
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

// Every address of Network::LocalAddresses, in its order, less those of cards that are down;
// each with its card and that card's gateway. Without a card list every address is kept, with
// the default route's gateway. Never fails.
std::vector<ComputerAddress> ComputerAddresses(Network& network);

} // namespace tessaly
