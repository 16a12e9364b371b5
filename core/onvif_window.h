// What the window decides for an ONVIF row beyond what tessaly-cli shares with it: the read
// settings as the panel's boxes show them, and the texts of the panel's user name, read and save.
// Plain C++.
#pragma once

#include "core/language.h"
#include "core/onvif_camera.h"

#include <string>

namespace tessaly {

// The read settings' mask, dotted: the camera's own text, else the one of its prefix length;
// empty when neither is known. Never fails.
std::string OnvifMaskText(const OnvifSettings& settings);

// The type label's text after a read: "Maker Model", either alone when the other is unknown,
// escaped; empty when the camera told neither. Never fails.
std::string OnvifModelText(const OnvifSettings& settings);

// The window's texts of an ONVIF row (kept in onvif_texts.cpp with the other ONVIF texts).
// The label of the user name box: "&User name:". Never fails.
std::string OnvifUserNameLabel(Language language);
// How to read the camera, as the user name and password boxes tell it. Never fails.
std::string OnvifReadHintText(Language language);
// The panel's note while the read runs. Never fails.
std::string OnvifReadingText(Language language);
// The caption of the box that reports a save's steps. Never fails.
std::string OnvifSaveCaption(Language language);
// The status line while the window waits for the camera after a save, at `newAddress` (empty:
// any address, under DHCP), for at most `seconds`; camera texts escaped. Never fails.
std::string OnvifWatchWaitingText(std::string_view newAddress, int seconds, Language language);

} // namespace tessaly
