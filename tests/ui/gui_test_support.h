// Small helpers of the window tests: fixed host facts, a recording opener, modal windows.
#pragma once

#include "tests/gui_support/fake_network.h"
#include "ui/opener.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

inline uint32_t Addr(const char* dotted)
{
    return inet_addr(dotted);
}

// The one fake network of the window tests: every window a test builds is given it, so that
// no test ever reaches a network. Its facts and answers are those the objects below install.
inline const std::shared_ptr<FakeNetwork>& Net()
{
    static const std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    return network;
}

// Installs fixed facts of this computer for the lifetime of the object.
class FixedHostFacts
{
public:
    FixedHostFacts(DnsServers dns, std::optional<std::string> gateway, std::vector<LocalAddress> addresses)
        : m_previous(Net()->GetFacts())
    {
        FakeNetwork::Facts facts;
        facts.dns = std::move(dns);
        facts.defaultGateway = std::move(gateway);
        facts.localAddresses = std::move(addresses);
        Net()->SetFacts(std::move(facts));
    }
    ~FixedHostFacts() { Net()->SetFacts(m_previous); }
    FixedHostFacts(const FixedHostFacts&) = delete;
    FixedHostFacts& operator=(const FixedHostFacts&) = delete;

private:
    FakeNetwork::Facts m_previous;
};

// A typical PC: one address, a gateway, two name servers.
inline FixedHostFacts* NewTypicalHostFacts()
{
    return new FixedHostFacts({ "192.168.1.1", std::string("8.8.8.8") }, std::string("192.168.1.1"),
                              { { Addr("192.168.1.10"), Addr("255.255.255.0") } });
}

// Answers the searches with `records` and counts them, for the lifetime of the object.
class FakeSearch
{
public:
    explicit FakeSearch(std::vector<CameraInfo> records = {})
        : m_base(Net()->Searches())
    {
        Net()->SetSearchAnswer(std::move(records));
    }
    ~FakeSearch() { Net()->SetSearchAnswer({}); }
    FakeSearch(const FakeSearch&) = delete;
    FakeSearch& operator=(const FakeSearch&) = delete;

    int calls() const { return Net()->Searches() - m_base; }
    std::string lastSerial() const { return Net()->LastSerial(); }

private:
    int m_base;
};

// Waits (20 s at most) until the window's search has ended and its list is filled.
inline bool WaitForSearch(const CSetupDlg& dialog)
{
    return QTest::qWaitFor([&] { return !dialog.SearchRunning(); }, 20000);
}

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
