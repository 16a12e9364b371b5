#include "base/network_card.h"

namespace tessaly {

bool IsSearchableCard(const HostCard& card)
{
    return card.up && card.broadcast && !card.loopback && !card.pointToPoint && !card.addresses.empty();
}

} // namespace tessaly
