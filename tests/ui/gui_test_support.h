// Small helpers of the window tests: fixed host facts, a recording opener, modal windows.
#pragma once

#include "ui/opener.h"
#include "ui/window_seams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>

#include <functional>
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

// Counts the searches and answers them with `records`.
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

    int calls = 0;
    std::string lastSerial;

private:
    std::vector<CameraInfo> m_records;
    SearchFunction m_previous;
};

// Records what the window hands to the desktop instead of starting a browser.
class RecordingOpener : public UrlOpener
{
public:
    RecordingOpener() { m_previous = SetUrlOpener(this); }
    ~RecordingOpener() override { SetUrlOpener(m_previous); }
    void OpenDefault(const std::string& text) override { defaultOpened.push_back(text); }
    void OpenInNamedBrowser(const std::string& text) override { browserOpened.push_back(text); }

    std::vector<std::string> defaultOpened;
    std::vector<std::string> browserOpened;

private:
    UrlOpener* m_previous = nullptr;
};

// Runs `action`, which may open modal windows; each modal window that appears meanwhile is
// handed to `onModal` (which must close it). Returns how many appeared.
inline int RunWithModalHandler(const std::function<void()>& action, const std::function<void(QWidget*)>& onModal)
{
    int seen = 0;
    QWidget* last = nullptr;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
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

} // namespace tessaly::test
