// The Network of the running system, over the protocol and host-facts layers.
#pragma once

#include "core/network.h"

#include <memory>

namespace tessaly {

// A Network that really searches, sends and reads the PC's tables. Safe to call from any thread:
// the only process-wide state below it (the ARP flush's interface table) guards itself.
std::unique_ptr<Network> MakeSystemNetwork();

} // namespace tessaly
