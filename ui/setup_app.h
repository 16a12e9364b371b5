// The application: the command line, the language and the main window's modal run.
#pragma once

#include "ui/language.h"

#include <QString>
#include <QStringList>

namespace tessaly {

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

// What --help prints.
QString UsageText(const QString& programName);
// What --version prints.
QString VersionText();

} // namespace tessaly
