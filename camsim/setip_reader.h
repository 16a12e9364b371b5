// The simulated camera's own reading of a set-IP command, written from the camera's side of the
// protocol and sharing no code with the tool's parsers, so that a fault in either shows.
#pragma once

#include <string>
#include <string_view>

namespace tessaly::camsim {

// The settings that a set-IP command carries, each value as its line gave it.
struct SetIpRequest
{
    std::string sn, interfaceIp, pswd, dhcpen, ip, netmask, defgw, name, mdns, sdns, mac, port;
};

enum class SetIpReading {
    Command, // a well-formed set-IP command: the request holds its settings
    NotSetIp, // the datagram is not a set-IP command at all
    Malformed, // it says it is one but breaks the format: `problem` says how
};

// Reads one datagram as the camera does. A command is the line "CMD setip CTP/1.0", header lines
// among which "Content-Length: N" (N the exact number of bytes behind the head's empty line),
// an empty line, then the body: for each of the twelve keys one line "-key value" (exactly one
// blank after the key; the value runs to the line's "\r\n" and may hold blanks), and an empty
// line that ends the datagram. Lines of unknown keys are passed over; of a repeated key the
// first counts. Leaves `request` empty unless the reading is Command; sets `problem` only for
// Malformed.
SetIpReading ReadSetIpCommand(std::string_view datagram, SetIpRequest& request, std::string& problem);

} // namespace tessaly::camsim
