// The ONVIF camera that show and set name: by its endpoint reference or its current address.
#pragma once

#include "cli/command.h"
#include "cli/password_prompt.h"
#include "core/onvif_camera.h"
#include "core/plan.h" // NamesOnvifCamera
#include "core/search_report.h"

#include <optional>
#include <string>

namespace tessaly::cli {

// The --user, password and --accept-untrusted-certificate options of a command that reaches an
// ONVIF camera.
struct OnvifOptions
{
    std::string user = "admin";
    bool acceptUntrustedCertificate = false;
    void Register(CLI::App& command);
};

struct OnvifTarget
{
    SearchOutcome outcome; // the ONVIF search that found it
    onvif::OnvifRecord record;
};

// Finds the ONVIF camera `name` with an ONVIF search and checks that the PC may reach it over
// the card it answered on. Returns none having said why: `status` as SearchAndReport sets it,
// kExitNotFound with "ONVIF camera NAME was not found." when it did not answer, or kExitNoAnswer
// with core's reach text (the `sudo ip addr add` hint for a camera outside every card's subnet).
// `protocols` is the search's: All when the CTP cameras are needed too (a conflict check).
std::optional<OnvifTarget> FindOnvifCameraAndReport(Context& context, const std::string& name, int& status,
                                                    SearchProtocols protocols = SearchProtocols::Onvif);

// The exit status of a failed read or save: kExitRefused when the camera answered (a fault,
// refused credentials, an HTTP error, a refused certificate or a failed TLS handshake), kExitUsage
// for refused input, kExitNoAnswer otherwise.
int ExitStatusOfOnvifFailure(const OnvifFailure& failure);

} // namespace tessaly::cli
