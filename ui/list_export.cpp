#include "ui/list_export.h"

#include "core/formats.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

namespace tessaly {

namespace {

struct FormatChoice
{
    ExportFormat format;
    const char* filter;
    const char* suffix;
};

constexpr FormatChoice kFormats[] = {
    { ExportFormat::Csv, "CSV (*.csv)", "csv" },
    { ExportFormat::Json, "JSON (*.json)", "json" },
};

const FormatChoice& ChoiceOf(ExportFormat format)
{
    return format == ExportFormat::Json ? kFormats[1] : kFormats[0];
}

QString WriteFailedText(Language language, const QString& path, const QString& reason)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (language == Language::Chinese)
        return QString::fromUtf8("无法将摄像机列表写入 %1：%2").arg(shown, reason);
    return QStringLiteral("The camera list could not be written to %1: %2").arg(shown, reason);
}

} // namespace

std::optional<ExportFormat> FormatOfFileName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const FormatChoice& choice : kFormats)
        if (suffix.compare(QLatin1String(choice.suffix), Qt::CaseInsensitive) == 0)
            return choice.format;
    return std::nullopt;
}

QByteArray ExportedList(ExportFormat format, std::span<const CameraInfo> records, std::span<const ReplyCard> cards)
{
    const ExportOptions options; // the DDNS secret stays out, as in the command line's output
    const std::string bytes
        = format == ExportFormat::Json ? FormatJson(records, cards, options) : FormatCsv(records, cards, options);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes a temporary file beside `path` and renames it over `path` on commit; it
    // removes the temporary file on every failure. The direct-write fallback stays off: a
    // directory where no temporary file can be made fails instead of being written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString ExportDialogTitle(Language language)
{
    return language == Language::Chinese ? QString::fromUtf8("导出摄像机列表") : QStringLiteral("Export camera list");
}

bool ExportCameraList(QWidget* parent, Language language, std::span<const CameraInfo> records,
                      std::span<const ReplyCard> cards)
{
    QFileDialog dialog(parent, ExportDialogTitle(language));
    dialog.setObjectName(QStringLiteral("exportDialog"));
    // The toolkit's own dialog: the same on every desktop, and reachable by the tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FormatChoice& choice : kFormats)
        filters << QLatin1String(choice.filter);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QLatin1String(kFormats[0].suffix));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& filter) {
        const qsizetype index = filters.indexOf(filter);
        dialog.setDefaultSuffix(QLatin1String(kFormats[index == 1 ? 1 : 0].suffix));
    });
    dialog.selectFile(QStringLiteral("cameras.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;

    const QString path = dialog.selectedFiles().constFirst();
    // The name's extension decides; a name without .csv or .json takes the chosen filter's format.
    const ExportFormat format = FormatOfFileName(path).value_or(
        dialog.selectedNameFilter() == QLatin1String(ChoiceOf(ExportFormat::Json).filter) ? ExportFormat::Json
                                                                                          : ExportFormat::Csv);
    return WriteExportedList(parent, language, path, format, records, cards);
}

bool WriteExportedList(QWidget* parent, Language language, const QString& path, ExportFormat format,
                       std::span<const CameraInfo> records, std::span<const ReplyCard> cards)
{
    const QString reason = WriteFileAtomically(path, ExportedList(format, records, cards));
    if (reason.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Critical, ExportDialogTitle(language), WriteFailedText(language, path, reason),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

} // namespace tessaly
