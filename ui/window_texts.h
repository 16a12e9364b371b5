// The window's own texts for the work it does beside its thread: the busy notes, the card a
// camera answered on and the check after a save. Texts from the core layer are not here.
#pragma once

#include "core/network.h" // the search and save outcomes, as core hands them on
#include "ui/language.h"

#include <QString>

namespace tessaly {

enum class BusyWhat {
    Searching, // where the total stands while a search runs
    ClosingAfterSave, // the window was closed while a save waits for its answer
};
// The busy note in `language`. Never fails.
QString BusyText(BusyWhat what, Language language);

// "via eth0 (10.77.0.1)" for the card a reply arrived on; empty when the card is not known.
QString ViaCardText(const ReplyCard& card, Language language);

enum class CheckState {
    Waiting, // the camera has not answered yet
    Back, // it answers at its new address
    NotBack, // it did not answer within the check's time
};
// The status line of the check after a save: camera `sn` at `ip` (empty: any address, for a
// camera that takes one by DHCP), `seconds` the check's length. Camera texts are plain text.
QString CheckText(CheckState state, const QString& sn, const QString& ip, int seconds, Language language);

} // namespace tessaly
