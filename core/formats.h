// The export formats and the escaping of camera texts for display. The window's export and
// tessaly-cli write exactly these bytes.
#pragma once

#include "core/language.h"
#include "onvif/ws_discovery.h"
#include "protocol/camera_info.h"
#include "protocol/discovery.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// `text` made safe to show: invalid UTF-8 bytes and control characters (C0, DEL) as \xNN, C1
// controls, the direction controls U+061C, U+200E, U+200F, U+202A-U+202E and U+2066-U+2069, the
// line and paragraph separators U+2028 and U+2029 and the byte order mark U+FEFF as <U+202E>.
// Everything else passes unchanged. Never fails.
std::string EscapeForDisplay(std::string_view text);

// A cell of the user's input as a message quotes it: at most its first 80 characters (an
// invalid byte counts as one), escaped with EscapeForDisplay, followed by "…" when the cell is
// longer, so that a huge cell cannot flood the terminal. Never fails.
std::string QuotedCell(std::string_view text);

// The camera's type as the details panel and tessaly-cli show it: "[]" for 0, "[n]" for 1 to
// 65535, else "[high.low]" with the high half signed (-1 is "[-1.65535]"). Never fails.
std::string CameraTypeText(int32_t typeId);

// Dumped JSON (valid UTF-8) with each C1 control (U+0080-U+009F) written as a \u escape, as the
// C0 controls already are: `jq -r` would otherwise print a raw CSI to the terminal. Never fails.
std::string EscapeC1InJson(std::string json);

// Which fields an export carries. ddnsp is likely the DDNS account's password: only on request.
struct ExportOptions
{
    bool withSecrets = false;
    // Each object (JSON) or row (CSV) begins with "protocol": "ctp", as a search of both kinds
    // writes its CTP cameras; the window's export writes the CTP list alone, without it.
    bool withProtocol = false;
};

// A JSON array with one object per record: the reply's keys (name, sn, typeid, intf, ip, netmask,
// portctp, dhcpen, mdns, sdns, ddnsusr, [ddnsp,] ddn, mac, gw, version, extport, extip), numbers
// as numbers, then host_interface and host_address from cards[i] (empty texts when unknown or
// when `cards` is shorter). Invalid UTF-8 becomes U+FFFD. Ends with "\n". Throws only bad_alloc.
std::string FormatJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                       const ExportOptions& options);
// FormatJson's bytes handed to `sink` in order, in chunks of about 64 KiB as the records are
// written, so that no whole document is held. Returns false as soon as `sink` returns false (its
// write failed), writing nothing more. Throws only bad_alloc.
bool WriteJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards, const ExportOptions& options,
               const std::function<bool(std::string_view)>& sink);
// The same columns as CSV (RFC 4180, CRLF line ends) with a header line; text cells beginning
// with =, +, -, @, tab or CR get a leading ' so that a spreadsheet does not run them; cells with
// a comma, quote, CR, LF or a space at either end are quoted.
std::string FormatCsv(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                      const ExportOptions& options);
// Aligned columns for a person: S/N, IP, Name, Interface, PC card, MAC, Version; texts escaped
// with EscapeForDisplay. A header line even without records. Ends with "\n".
std::string FormatTable(std::span<const CameraInfo> records, std::span<const ReplyCard> cards);

// A search of both kinds, CTP records first: WriteJson's objects (with withProtocol) followed
// by one object per ONVIF record with "protocol": "onvif", endpoint, name, hardware, location,
// ip, port (a number), xaddrs (an array of texts), reachable (true or false: `reachable[i]`,
// false when shorter), host_interface and host_address. Handed to `sink` as WriteJson does;
// false as soon as `sink` fails. Throws only bad_alloc.
bool WriteSearchJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                     std::span<const onvif::OnvifRecord> onvifRecords, std::span<const bool> reachable,
                     const ExportOptions& options, const std::function<bool(std::string_view)>& sink);
// The same as CSV: FormatCsv's columns after a protocol column; with ONVIF records, the columns
// endpoint, hardware, location and xaddrs (space-separated) follow host_address, and an ONVIF
// row fills name and ip of the CTP columns. Without ONVIF records the bytes are FormatCsv's with
// the protocol column. Throws only bad_alloc.
std::string FormatSearchCsv(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                            std::span<const onvif::OnvifRecord> onvifRecords, const ExportOptions& options);
// FormatTable's columns after a Protocol column ("CTP" or "ONVIF"); an ONVIF row shows its
// endpoint reference under S/N, its hardware under Interface and its first XAddr under Version.
// Texts escaped. Throws only bad_alloc.
std::string FormatSearchTable(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                              std::span<const onvif::OnvifRecord> onvifRecords);

// `rows` (the first one the header) as columns aligned by the columns a terminal gives each cell
// (wide East Asian characters take two), two blanks apart, without trailing blanks; a row's last
// cell may run past its column, as nothing follows it on its line; every line
// ends with "\n". Cells are written as given: escape camera texts first. Never fails but bad_alloc.
std::string FormatAlignedRows(const std::vector<std::vector<std::string>>& rows);
// Why the camera list was not written: "The camera list could not be written to PATH: No space
// left on device", with the path escaped and the reason strerror's text for `error`. Never fails.
std::string ListWriteFailedText(std::string_view path, int error, Language language);
// Why the standard output was not written whole: "The output could not be written: Broken pipe."
// Never fails.
std::string OutputWriteFailedText(int error, Language language);

// The PC card's text of the table and the panel: "eth0 (10.77.0.1)"; empty when unknown.
std::string CardText(const ReplyCard& card);

} // namespace tessaly
