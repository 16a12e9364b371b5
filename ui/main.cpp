// The program: options a Linux user expects, then the window.
#include "base/process_guard.h"
#include "core/language.h"
#include "core/start_up_texts.h"
#include "core/system_network.h"
#include "tessaly/version.h"
#include "ui/setup_app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything draws on libcrypto: a search that a closed window leaves running may use it at exit.
    tessaly::KeepLibrariesPastExit();
    // The window holds the administrator password: no core dump may carry it to disk.
    tessaly::DisableCoreDumps();

    // Options are read before any display is opened, so that --help works on a console.
    QStringList words;
    for (int index = 1; index < argc; ++index)
        words << QString::fromLocal8Bit(argv[index]);
    const char* slash = std::strrchr(argv[0], '/');
    const QString programName = QString::fromLocal8Bit(slash ? slash + 1 : argv[0]);
    const tessaly::ProgramOptions options = tessaly::ParseProgramOptions(words);
    switch (options.action) {
    case tessaly::ProgramAction::ShowHelp:
        Print(stdout, tessaly::UsageText(programName));
        return 0;
    case tessaly::ProgramAction::ShowVersion:
        Print(stdout, tessaly::VersionText());
        return 0;
    case tessaly::ProgramAction::RefuseOption:
        Print(stderr, tessaly::UnknownOptionText(programName, options.unknownOption));
        Print(stderr, tessaly::UsageText(programName));
        return 1;
    case tessaly::ProgramAction::RunWindow:
        break;
    }

    // Without a display Qt would abort; say what to do instead, before anything searches.
    if (!tessaly::HasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"))) {
        std::fprintf(stderr, "%s\n", tessaly::NoDisplayText(tessaly::LanguageFromEnvironment()).c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    return tessaly::CSetupApp(QStringList { programName } + options.serialWords).InitInstance();
}
