#include "ui/opener.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

namespace tessaly {

namespace {

// A text that a browser would read as one of its options (such as "--remote-debugging-port")
// is not handed over: camera texts are untrusted, and an argument vector does not stop a program
// from parsing its arguments.
bool SafeToHandOver(const std::string& text)
{
    return !text.empty() && text.front() != '-';
}

// xdg-open ends at once when it finds no handler; one that waits for the browser ends with it,
// and that end is not the opening's failure.
constexpr qint64 kFailureWindowMs = 10000;

// Starts `program` with `text` as its one argument, its output to nowhere. The process object
// has no parent and is never destroyed while the program runs: QProcess kills what it still
// holds when it goes, and a browser must outlive the window that opened it.
void Start(const QString& program, const std::string& text, const OpenFailed& onFailure)
{
    if (!SafeToHandOver(text))
        return;
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({ QString::fromStdString(text) });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const std::string name = QFileInfo(program).fileName().toStdString();
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, name, onFailure](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         if (onFailure)
                             onFailure(name, -1);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, name, onFailure, started](int exitCode, QProcess::ExitStatus status) {
                         const bool failed = status != QProcess::NormalExit || exitCode != 0;
                         if (failed && onFailure && started->elapsed() < kFailureWindowMs)
                             onFailure(name, status == QProcess::NormalExit ? exitCode : 128);
                         process->deleteLater();
                     });
    process->start();
}

class SystemUrlOpener : public UrlOpener
{
public:
    void OpenDefault(const std::string& text, const OpenFailed& onFailure) override
    {
        Start(QStringLiteral("xdg-open"), text, onFailure);
    }

    void OpenInNamedBrowser(const std::string& text, const OpenFailed& onFailure) override
    {
        const QString browser = QStandardPaths::findExecutable(QStringLiteral("x-www-browser"));
        Start(browser.isEmpty() ? QStringLiteral("xdg-open") : browser, text, onFailure);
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
