// Small helpers shared by the list, panel and save handlers of the main window; they know no
// window, so that every part of it may use them.
#pragma once

#include "base/ipv4.h" // DottedText, for the handlers
#include "core/addresses.h"
#include <QApplication>
#include <QString>

#include <netinet/in.h> // ntohl and htonl: the address controls hold host order

#include <cstdint>
#include <string>

class QLineEdit;

namespace tessaly {

// Shows the busy cursor while a blocking network exchange runs inside a handler.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A camera's 8-bit text as the window shows it (cameras send UTF-8 or plain ASCII), escaped as
// the command line's table escapes it: direction controls as <U+202E>, control characters and
// invalid bytes as \xNN, so that no camera text can reorder or hide what is shown around it.
QString CameraText(const char* text);

// `text` as a tooltip that shows it as plain text: a tooltip takes text that looks like markup as
// rich text, and camera texts (a serial number, an address) reach the window's tooltips.
QString PlainToolTip(const QString& text);

// A password box's text as UTF-8, with the conversion's own buffer wiped: QString's toStdString
// would leave a copy of the password in freed memory. The caller wipes the result. Never fails.
std::string SecretText(const QLineEdit& box);

// A dotted text as a network-order address, by the one strict reading that the save's checks
// use (no short forms, no octal): an empty text reads as 0.0.0.0, the value of a blank address
// control; any other text that is no dotted quad is the all-ones failure value.
inline uint32_t AddressFromText(const char* text)
{
    return AddressOfText(text);
}

// The type label's text for a type id, as core words it for both front ends: "[]" for 0,
// "[%d]" for 1-65535, else "[%d.%d]" with the high half (sign kept) and the low half.
QString TypeIdText(int32_t typeId);

} // namespace tessaly
