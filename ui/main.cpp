// The program: options a Linux user expects, then the window.
#include "tessaly/version.h"
#include "ui/setup_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

void Print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Options are read before any display is opened, so that --help works on a console.
    if (argc >= 2) {
        const char* first = argv[1];
        if (std::strcmp(first, "-h") == 0 || std::strcmp(first, "--help") == 0) {
            const char* slash = std::strrchr(argv[0], '/');
            Print(tessaly::UsageText(QString::fromLocal8Bit(slash ? slash + 1 : argv[0])));
            return 0;
        }
        if (std::strcmp(first, "-v") == 0 || std::strcmp(first, "--version") == 0) {
            Print(tessaly::VersionText());
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    QStringList arguments = QApplication::arguments();
    if (arguments.size() >= 2 && arguments.at(1) == QStringLiteral("--"))
        arguments.removeAt(1);
    return tessaly::CSetupApp(arguments).InitInstance();
}
