// The names that assistive technology reads for the window's controls that show no text of
// their own, in the user's language.
#pragma once

#include "core/language.h"

#include <string>

namespace tessaly {

// The camera list as a whole. Never fails.
std::string CameraListName(Language language);
// The list's third column, whose heading shows no text. Never fails.
std::string NameColumnName(Language language);
// One of the four numbers of an address box: "IP, octet 1 of 4" for `boxName` "IP" and
// `octet` 1. Never fails.
std::string AddressOctetName(const std::string& boxName, int octet, Language language);

} // namespace tessaly
