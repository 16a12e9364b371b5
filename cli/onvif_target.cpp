// Finding the ONVIF camera that a command names, and what its failures exit with.
#include "cli/onvif_target.h"

#include "cli/search_reports.h"

#include "base/ipv4.h"
#include "core/formats.h"
#include "core/text_fill.h"

#include <strings.h>

namespace tessaly::cli {

// CLI11 keeps references to these two members and writes to them while parsing, so this object has
// to stay in place until the parse is over. Without --user, `user` keeps its initial "admin".
void OnvifOptions::Register(CLI::App& command)
{
    command.add_option("--user", user, "ONVIF camera: the user name (default admin)");
    command.add_flag(kAcceptCertificateOption, acceptUntrustedCertificate,
                     "ONVIF camera: take an https certificate that does not verify (a self-signed one)");
}

std::optional<OnvifTarget> FindOnvifCameraAndReport(Context& context, const std::string& name, int& status,
                                                    SearchProtocols protocols)
{
    const SearchRequest request;
    std::optional<SearchOutcome> found = SearchAndReport(context, request, protocols, status);
    // A name that parses as a dotted quad is compared with addresses only; any other name is
    // compared with endpoint references, ignoring case.
    const std::optional<uint32_t> address = ParseDottedQuad(name);
    if (found) {
        const std::vector<onvif::OnvifRecord>& records = found->onvif.records;
        for (size_t i = 0; i < records.size(); ++i) {
            const bool named
                = address ? records[i].address == *address : strcasecmp(records[i].endpoint.c_str(), name.c_str()) == 0;
            if (!named)
                continue;
            // `onvifReach` runs parallel to `records`: the same index means the same camera, so
            // neither may be sorted or filtered alone.
            const OnvifReachDecision& reach = found->onvifReach[i];
            // The first match decides: when it is out of reach, later records are not tried.
            if (!reach.Allowed()) {
                Say(OnvifReachText(reach, context.language));
                status = kExitNoAnswer;
                return std::nullopt;
            }
            onvif::OnvifRecord record = records[i]; // before the outcome that holds it moves
            OnvifTarget target { std::move(*found), std::move(record) };
            status = kExitDone;
            return target;
        }
    }
    // Any other status from the search stays as it is: kExitSearchFailed (4), for instance, is
    // returned without a not-found message.
    if (status == kExitDone || status == kExitNotFound) {
        Say(OnvifCameraNotFoundText(name, context.language));
        status = kExitNotFound;
    }
    return std::nullopt;
}

int ExitStatusOfOnvifFailure(const OnvifFailure& failure)
{
    // The step is looked at first; `error.status` counts only for the steps other than Check and
    // Reach.
    if (failure.step == OnvifStep::Check)
        return kExitUsage;
    if (failure.step == OnvifStep::Reach)
        return kExitNoAnswer;
    switch (failure.error.status) {
    case onvif::CallStatus::Fault:
    case onvif::CallStatus::Unauthorized:
    case onvif::CallStatus::HttpError:
    case onvif::CallStatus::CertificateRefused:
    case onvif::CallStatus::TlsHandshakeFailed: // refused as a certificate is: waiting will not help
        return kExitRefused;
    // A status added to CallStatus lands here, and so exits with 3, until it is listed above.
    default:
        return kExitNoAnswer;
    }
}

} // namespace tessaly::cli
