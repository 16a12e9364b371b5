/*
 * Builds display text from an ONVIF camera's read settings; maker and model are escaped, a
 * reported mask passes through unchanged.
 */
#include "core/onvif_window.h"

#include "base/ipv4.h"
#include "core/formats.h"

#include <optional>

namespace tessaly {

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
    // Also taken when both are empty, so no lone space results.
    if (settings.manufacturer.empty() || settings.model.empty())
        return EscapeForDisplay(settings.manufacturer.empty() ? settings.model : settings.manufacturer);
    return EscapeForDisplay(settings.manufacturer + " " + settings.model);
}

} // namespace tessaly
