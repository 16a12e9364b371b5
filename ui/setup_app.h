// The application: the command line, the language and the main window's modal run.
#pragma once

#include "ui/language.h"

#include <QString>
#include <QStringList>

namespace tessaly {

class CSetupDlg;

// Runs `dialog` modally as the program does (its DoModal) and returns DoModal's result. A cursor
// that the window starts with (the busy one, while the first search runs) takes effect right
// after the first frame is painted instead of with it: on X11 it is read from the cursor theme's
// files, milliseconds that the first frame need not wait for. A cursor that the window sets or
// takes back in the meantime wins. Never fails.
int RunMainWindow(CSetupDlg& dialog);

class CSetupApp
{
public:
    // `arguments` as the program received them, its own name first.
    explicit CSetupApp(QStringList arguments);

    // The command-line tail: the arguments after the program's name joined by single blanks,
    // unchanged otherwise. Not empty means targeted mode (one camera, by its serial number).
    static QString CommandTailOf(const QStringList& arguments);

    const QString& CommandTail() const { return m_commandTail; }

    // Runs the main window modally until it closes. Returns the process's exit code.
    int InitInstance();

private:
    QString m_commandTail;
};

enum class ProgramAction {
    RunWindow,
    ShowHelp,
    ShowVersion,
    RefuseOption, // an option the program does not know: the usage goes to stderr, exit status 1
};

struct ProgramOptions
{
    ProgramAction action = ProgramAction::RunWindow;
    QStringList serialWords; // the words of the serial number, for RunWindow
    QString unknownOption; // the first unknown option, for RefuseOption
};

// Reads the words after the program's name. -h/--help and -v/--version answer at once (the
// first of them decides); any other word that begins with "-" is an unknown option; every word
// after "--" belongs to the serial number, so a serial number that begins with "-" follows "--".
// Never fails: an unknown option is a result, not an error of the call.
ProgramOptions ParseProgramOptions(const QStringList& words);

// What --help prints.
QString UsageText(const QString& programName);
// The line before the usage for an unknown option.
QString UnknownOptionText(const QString& programName, const QString& option);
// What --version prints.
QString VersionText();

// Whether Qt can open the window with this environment: DISPLAY or WAYLAND_DISPLAY is set and
// not empty, or QT_QPA_PLATFORM (a list split at ';', which Qt tries in order) names a platform
// that needs no display server, such as offscreen, minimal or vnc. Null means unset. Reads
// nothing else, so it is decided before Qt starts; never fails.
bool HasDisplay(const char* display, const char* waylandDisplay, const char* qpaPlatform);

} // namespace tessaly
