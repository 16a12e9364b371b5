#include "ui/list_export.h"

#include "base/atomic_file.h"
#include "core/formats.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <cstring>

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

// The toolkit's file dialog keeps its state (the last folder, the sidebar, the view) in the
// settings file QtProject.conf in the user's configuration folder, and the tool keeps nothing on
// disk. Qt 6.4's dialog saves on every close, with no option against it, so its settings are
// pointed at a folder that cannot exist: nothing is read there, and every write fails unseen.
void KeepNoSettingsOnDisk()
{
    static const bool pointed = [] {
        const QString nowhere = QStringLiteral("/dev/null");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, nowhere);
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, nowhere);
        return true;
    }();
    (void)pointed;
}

// The folder of the last export, for this run only: the dialog starts there the next time.
QString& LastExportFolder()
{
    static QString folder;
    return folder;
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
    // Not QSaveFile: its commit() renames the temporary file over `path` after a buffered write
    // that failed (a full disk), which leaves an empty file where the old one was.
    const int error = WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                          std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

QString ExportDialogTitle(Language language)
{
    return language == Language::Chinese ? QString::fromUtf8("导出摄像机列表") : QStringLiteral("Export camera list");
}

bool ExportCameraList(QWidget* parent, Language language, const std::vector<CameraInfo>& records,
                      const std::vector<ReplyCard>& cards)
{
    KeepNoSettingsOnDisk();
    QFileDialog dialog(parent, ExportDialogTitle(language), LastExportFolder());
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
    LastExportFolder() = QFileInfo(path).absolutePath();
    // The name's extension decides; a name without .csv or .json takes the chosen filter's format.
    const ExportFormat format = FormatOfFileName(path).value_or(
        dialog.selectedNameFilter() == QLatin1String(ChoiceOf(ExportFormat::Json).filter) ? ExportFormat::Json
                                                                                          : ExportFormat::Csv);
    return WriteExportedList(parent, language, path, format, records, cards);
}

bool WriteExportedList(QWidget* parent, Language language, const QString& path, ExportFormat format,
                       std::span<const CameraInfo> records, std::span<const ReplyCard> cards)
{
    const QByteArray bytes = ExportedList(format, records, cards);
    const int error = WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                          std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (error == 0)
        return true;
    const std::string text = ListWriteFailedText(QDir::toNativeSeparators(path).toStdString(), error, language);
    QMessageBox box(QMessageBox::Critical, ExportDialogTitle(language), QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

} // namespace tessaly
