// Exports the camera list to a CSV or JSON file, with the bytes of the core's formatter.
#pragma once

#include "core/language.h"
#include "core/network.h" // ReplyCard, the card a reply arrived on, as core hands it on
#include "protocol/camera_info.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class QWidget;

namespace tessaly {

enum class ExportFormat { Csv, Json };

// The format a file name asks for by its extension (.csv or .json, any case); nullopt for any
// other name.
std::optional<ExportFormat> FormatOfFileName(const QString& path);

// The exported bytes: the core's CSV or JSON of `records`, each with the card of the same index
// (a missing card exports as empty texts), without the DDNS secret. Throws only bad_alloc.
QByteArray ExportedList(ExportFormat format, std::span<const CameraInfo> records, std::span<const ReplyCard> cards);

// Writes `bytes` to `path` through a temporary file in the same directory that is then renamed
// into place (base/atomic_file.h), so `path` is either left as it was or holds all of `bytes`;
// every write and the flush are checked. Returns an empty text on success, else why it failed
// (strerror's text); a failure leaves no temporary file behind.
QString WriteFileAtomically(const QString& path, const QByteArray& bytes);

// The save dialog's title in `language`.
QString ExportDialogTitle(Language language);

// Writes the export of `records` and `cards` in `format` to `path` with WriteFileAtomically; a
// failure is reported in a message box owned by `parent`, saying why. Returns true when written.
bool WriteExportedList(QWidget* parent, Language language, const QString& path, ExportFormat format,
                       std::span<const CameraInfo> records, std::span<const ReplyCard> cards);

// Asks for a file with the save dialog (CSV or JSON, by the filter or by the name's extension)
// and writes the list there: `records` and `cards` as they hold when the file has been chosen (a
// search may end while the dialog is open). A failed write is reported in a message box owned by
// `parent`. Returns true when a file was written; false when the user cancelled or the write failed.
bool ExportCameraList(QWidget* parent, Language language, const std::vector<CameraInfo>& records,
                      const std::vector<ReplyCard>& cards);

} // namespace tessaly
