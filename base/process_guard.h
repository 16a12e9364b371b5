// Keeps the administrator password out of places it could leak to after use.
#pragma once

#include <string>

namespace tessaly {

// Stops the process from writing a core dump (and other processes of the same user from reading
// its memory through ptrace or /proc/PID/mem). Returns false when the kernel refused; the program
// goes on all the same.
bool DisableCoreDumps();

// Overwrites every byte of `secret`'s buffer (its whole capacity) with zeros in a way the compiler
// cannot drop, then empties it. Never fails.
void WipeSecret(std::string& secret);
// The same for a plain buffer of `size` bytes.
void WipeSecret(void* buffer, std::size_t size);

} // namespace tessaly
