// Where camsim may run: it answers and broadcasts, so never on the machine's own network.
#pragma once

namespace tessaly::camsim {

// True unless this process runs in a named network namespace (one that ip netns made, as the lab
// does) that is neither the kernel's initial one nor PID 1's. Whatever cannot be told counts as
// the machine's own network.
bool InMachineNamespace();

} // namespace tessaly::camsim
