#include "ui/opener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tessaly {

namespace {

// A text that a browser would read as one of its options (such as "--remote-debugging-port")
// is not handed over: camera texts are untrusted, and an argument vector does not stop a program
// from parsing its arguments.
bool SafeToHandOver(const std::string& text)
{
    return !text.empty() && text.front() != '-';
}

void StartDetached(const QString& program, const std::string& text)
{
    if (!SafeToHandOver(text))
        return;
    QProcess::startDetached(program, { QString::fromStdString(text) });
}

class SystemUrlOpener : public UrlOpener
{
public:
    void OpenDefault(const std::string& text) override { StartDetached(QStringLiteral("xdg-open"), text); }

    void OpenInNamedBrowser(const std::string& text) override
    {
        const QString browser = QStandardPaths::findExecutable(QStringLiteral("x-www-browser"));
        StartDetached(browser.isEmpty() ? QStringLiteral("xdg-open") : browser, text);
    }
};

SystemUrlOpener& SystemOpener()
{
    static SystemUrlOpener opener;
    return opener;
}

UrlOpener*& InstalledOpener()
{
    static UrlOpener* opener = nullptr;
    return opener;
}

} // namespace

UrlOpener& CurrentUrlOpener()
{
    UrlOpener* installed = InstalledOpener();
    return installed ? *installed : SystemOpener();
}

UrlOpener* SetUrlOpener(UrlOpener* opener)
{
    UrlOpener* previous = InstalledOpener();
    InstalledOpener() = opener;
    return previous ? previous : &SystemOpener();
}

} // namespace tessaly
