// Helpers that every GUI test shares: fixed host facts, a counting search, a recording opener
// and a watcher that closes the modal windows an action opens.
#pragma once

#include "ui/opener.h"
#include "ui/window_seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

inline uint32_t Addr(const char* dotted)
{
    return inet_addr(dotted);
}

// Installs fixed facts of this computer for the lifetime of the object.
class FixedHostFacts
{
public:
    FixedHostFacts(DnsServers dns, std::optional<std::string> gateway, std::vector<LocalAddress> addresses)
    {
        HostFactSource source;
        source.dnsServers = [dns] { return dns; };
        source.defaultGateway = [gateway] { return gateway; };
        source.localAddresses = [addresses] { return addresses; };
        m_previous = SetHostFactSource(std::move(source));
    }
    ~FixedHostFacts() { SetHostFactSource(m_previous); }
    FixedHostFacts(const FixedHostFacts&) = delete;
    FixedHostFacts& operator=(const FixedHostFacts&) = delete;

private:
    HostFactSource m_previous;
};

// A typical PC: one address, a gateway, two name servers.
inline FixedHostFacts* NewTypicalHostFacts()
{
    return new FixedHostFacts({ "192.168.1.1", std::string("8.8.8.8") }, std::string("192.168.1.1"),
                              { { Addr("192.168.1.10"), Addr("255.255.255.0") } });
}

// Counts the searches and answers them with `records`; nothing is sent.
class FakeSearch
{
public:
    explicit FakeSearch(std::vector<CameraInfo> records = {})
        : m_records(std::move(records))
    {
        m_previous = SetSearchFunction([this](std::vector<CameraInfo>& out, const char* serial) {
            ++calls;
            lastSerial = serial;
            out = m_records;
            return 1;
        });
    }
    ~FakeSearch() { SetSearchFunction(m_previous); }
    FakeSearch(const FakeSearch&) = delete;
    FakeSearch& operator=(const FakeSearch&) = delete;

    // The records the next search answers with.
    void SetRecords(std::vector<CameraInfo> records) { m_records = std::move(records); }

    int calls = 0;
    std::string lastSerial;

private:
    std::vector<CameraInfo> m_records;
    SearchFunction m_previous;
};

// Records what the window hands to the desktop, in order, as "default TEXT" or "named TEXT";
// no browser is ever started.
class RecordingOpener : public UrlOpener
{
public:
    RecordingOpener() { m_previous = SetUrlOpener(this); }
    ~RecordingOpener() override { SetUrlOpener(m_previous); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;
    void OpenDefault(const std::string& text) override { calls.push_back("default " + text); }
    void OpenInNamedBrowser(const std::string& text) override { calls.push_back("named " + text); }

    std::vector<std::string> calls;

private:
    UrlOpener* m_previous = nullptr;
};

// Runs `action`, which may open modal windows and popup menus; each one that appears meanwhile
// is handed to `onModal`, which must close it. The event loop of the modal window is looked at
// every 5 ms, for at most 60 s. Returns how many appeared.
inline int RunWithModalHandler(const std::function<void()>& action, const std::function<void(QWidget*)>& onModal)
{
    int seen = 0;
    QWidget* last = nullptr;
    QElapsedTimer watching;
    watching.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watching.elapsed() > 60000) {
            poll.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            modal = QApplication::activePopupWidget();
        if (modal && modal != last && modal->isVisible()) {
            last = modal;
            ++seen;
            onModal(modal);
            last = nullptr;
        }
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

// What a message box showed before the watcher closed it.
struct SeenBox
{
    bool seen = false;
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
};

// Runs `action` and closes every message box it shows (with OK when it has one), recording the
// first. Any other modal window is closed unrecorded.
inline SeenBox RunAndCloseMessageBox(const std::function<void()>& action)
{
    SeenBox seen;
    RunWithModalHandler(action, [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        if (!seen.seen) {
            seen.seen = true;
            seen.text = box->text().toStdString();
            seen.caption = box->windowTitle().toStdString();
            seen.icon = box->icon();
            seen.format = box->textFormat();
        }
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    return seen;
}

} // namespace tessaly::test
