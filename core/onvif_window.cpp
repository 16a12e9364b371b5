#include "core/onvif_window.h"

#include "base/ipv4.h"
#include "base/process_guard.h"
#include "core/formats.h"

#include <cstring>
#include <optional>

namespace tessaly {

SavePlan CheckOnvifSave(const SaveInput& input, const onvif::OnvifRecord& record)
{
    SaveInput checked = input;
    // What an ONVIF save does not send is not checked either.
    checked.name.clear();
    checked.mac.clear();
    checked.portText.clear();
    CameraInfo camera {};
    std::strncpy(camera.sn, record.endpoint.c_str(), sizeof camera.sn - 1);
    if (record.address != 0)
        std::strncpy(camera.ip, DottedText(record.address).c_str(), sizeof camera.ip - 1);
    SavePlan plan = PrepareSave(checked, &camera);
    WipeSecret(checked.password);
    WipeSecret(plan.settings.password);
    return plan;
}

std::string OnvifMaskText(const OnvifSettings& settings)
{
    if (!settings.netmask.empty())
        return settings.netmask;
    const std::optional<uint32_t> mask
        = settings.prefixLength > 0 ? MaskOfPrefixLength(settings.prefixLength) : std::nullopt;
    return mask ? DottedText(*mask) : std::string();
}

std::string OnvifModelText(const OnvifSettings& settings)
{
    if (settings.manufacturer.empty() || settings.model.empty())
        return EscapeForDisplay(settings.manufacturer.empty() ? settings.model : settings.manufacturer);
    return EscapeForDisplay(settings.manufacturer + " " + settings.model);
}

} // namespace tessaly
