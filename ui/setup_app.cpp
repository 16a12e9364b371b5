#include "ui/setup_app.h"

#include "tessaly/version.h"
#include "ui/qt_translations.h"
#include "ui/setup_dlg.h"

#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QStringView>
#include <QTimer>

#include <utility>

namespace tessaly {

namespace {

// Holds the dialog's cursor back from its show until its first paint has ended.
class CursorAfterFirstFrame : public QObject
{
public:
    explicit CursorAfterFirstFrame(QWidget* dialog)
        : m_dialog(dialog)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Sent before the window reaches the display, which is when its cursor would load.
            if (!m_shown && m_dialog->testAttribute(Qt::WA_SetCursor)
                && m_dialog->cursor().shape() != Qt::ArrowCursor) {
                m_held = m_dialog->cursor();
                m_holding = true;
                m_unsetting = true;
                m_dialog->unsetCursor();
                m_unsetting = false;
            }
            m_shown = true;
            break;
        case QEvent::CursorChange:
            if (!m_unsetting)
                m_holding = false; // the window chose anew
            break;
        case QEvent::Paint:
            if (m_shown && !m_painted) {
                m_painted = true;
                // The frame reaches the display when this paint ends; the cursor comes one turn of
                // the event loop later still, behind whatever that paint queued for its own end.
                QTimer::singleShot(0, this, [this] {
                    QTimer::singleShot(0, this, [this] {
                        if (m_holding && m_dialog)
                            m_dialog->setCursor(m_held);
                        m_holding = false;
                    });
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
    QCursor m_held;
    bool m_holding = false;
    bool m_unsetting = false;
    bool m_shown = false;
    bool m_painted = false;
};

} // namespace

int RunMainWindow(CSetupDlg& dialog)
{
    CursorAfterFirstFrame cursor(&dialog);
    return dialog.DoModal();
}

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
    // Every network exchange opens and closes its own socket: nothing to start or stop here.
    const Language language = LanguageFromEnvironment();
    // Qt's own dialogs (a message box's buttons, the file dialog) speak the window's language.
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations(language);
    CSetupDlg dialog(m_commandTail, language);
    RunMainWindow(dialog);
    return 0;
}

ProgramOptions ParseProgramOptions(const QStringList& words)
{
    ProgramOptions options;
    bool optionsEnded = false;
    for (const QString& word : words) {
        if (optionsEnded || !word.startsWith(u'-')) {
            options.serialWords << word;
            continue;
        }
        if (word == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (word == QStringLiteral("-h") || word == QStringLiteral("--help")) {
            return { ProgramAction::ShowHelp, {}, {} };
        } else if (word == QStringLiteral("-v") || word == QStringLiteral("--version")) {
            return { ProgramAction::ShowVersion, {}, {} };
        } else if (options.unknownOption.isEmpty()) {
            options.unknownOption = word;
        }
    }
    if (!options.unknownOption.isEmpty()) {
        options.action = ProgramAction::RefuseOption;
        options.serialWords.clear();
    }
    return options;
}

QString UnknownOptionText(const QString& programName, const QString& option)
{
    return QStringLiteral("%1: unknown option '%2'\n").arg(programName, option);
}

QString UsageText(const QString& programName)
{
    return QStringLiteral("Usage: %1 [OPTION] [--] [SERIAL-NUMBER]\n"
                          "Find the IP cameras on the local network segment, show their network settings\n"
                          "and send new ones.\n"
                          "\n"
                          "With a serial number the window looks for that camera only, opens on it with\n"
                          "the cursor in the password box, and closes once the camera has accepted its new\n"
                          "settings; after a refusal or no answer it stays open with the edits.\n"
                          "Several arguments are joined by single blanks into one serial number; a serial\n"
                          "number that begins with \"-\" follows \"--\".\n"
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

bool HasDisplay(const char* display, const char* waylandDisplay, const char* qpaPlatform)
{
    auto named = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    if (named(display) || named(waylandDisplay))
        return true;
    if (!named(qpaPlatform))
        return false;
    // Qt's platforms that draw into memory, a framebuffer or a VNC client of their own.
    static const QStringList withoutDisplay
        = { QStringLiteral("offscreen"),   QStringLiteral("minimal"), QStringLiteral("minimalegl"),
            QStringLiteral("vnc"),         QStringLiteral("eglfs"),   QStringLiteral("linuxfb"),
            QStringLiteral("vkkhrdisplay") };
    for (const QString& entry : QString::fromLocal8Bit(qpaPlatform).split(u';')) {
        // An entry may carry options after a colon: "vnc:size=800x600".
        if (withoutDisplay.contains(entry.section(u':', 0, 0).trimmed()))
            return true;
    }
    return false;
}

} // namespace tessaly
