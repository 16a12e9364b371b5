#include "ui/setup_app.h"

#include "tessaly/version.h"
#include "ui/setup_dlg.h"

#include <utility>

namespace tessaly {

CSetupApp::CSetupApp(QStringList arguments)
    : m_commandTail(CommandTailOf(arguments))
{
}

QString CSetupApp::CommandTailOf(const QStringList& arguments)
{
    return arguments.mid(1).join(u' ');
}

int CSetupApp::InitInstance()
{
    // The socket layer needs no start or stop here: every exchange opens and closes its own.
    CSetupDlg dialog(m_commandTail, LanguageFromEnvironment());
    dialog.DoModal();
    return 0;
}

QString UsageText(const QString& programName)
{
    return QStringLiteral("Usage: %1 [SERIAL-NUMBER]\n"
                          "Find the IP cameras on the local network segment, show their network settings\n"
                          "and send new ones.\n"
                          "\n"
                          "With a serial number the window looks for that camera only, opens on it with\n"
                          "the cursor in the password box, and closes once its settings have been sent.\n"
                          "Several arguments are joined by single blanks into one serial number.\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "  --             take the following arguments as the serial number\n"
                          "\n"
                          "The window is in Chinese when LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the first\n"
                          "that is set) names zh_CN, and in English otherwise.\n")
        .arg(programName);
}

QString VersionText()
{
    return QStringLiteral("tessaly " TESSALY_VERSION "\n");
}

} // namespace tessaly
