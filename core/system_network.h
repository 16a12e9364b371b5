// The Network of the running system, over the protocol and host-facts layers.
#pragma once

#include "core/network.h"

#include <memory>

namespace tessaly {

// A Network that really searches, sends and reads the PC's tables. Safe to call from any thread:
// the only process-wide state below it (the ARP flush's interface table) guards itself.
std::unique_ptr<Network> MakeSystemNetwork();

// A closed window leaves its running exchange to end on its own thread, and the ONVIF exchanges
// draw on libcrypto and libxml2: keeps both from being torn down at exit under that thread
// (libcrypto's atexit handler, libxml2's library destructor). To be called first thing in main,
// before anything uses either. Never fails (a refusal leaves the default).
void KeepLibrariesPastExit();

} // namespace tessaly
