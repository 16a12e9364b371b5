// Helpers that every GUI test shares: fixed host facts, a counting search, a recording opener
// and a watcher that closes the modal windows an action opens.
#pragma once

#include "tests/support/fake_network.h"
#include "ui/opener.h"
#include "ui/setup_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

// The window tests' name for Ip.
inline uint32_t Addr(const char* dotted)
{
    return Ip(dotted);
}

// The one fake network of the GUI tests outside the lab: every window such a test builds is
// given it, so that no test ever reaches a network. Its facts and answers are those that the
// objects below install.
inline const std::shared_ptr<FakeNetwork>& Net()
{
    static const std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>(FakeNetwork::Facts {});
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

// Counts the searches of Net() and answers them with `records`; nothing is sent.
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

    // The records the next search answers with.
    void SetRecords(std::vector<CameraInfo> records) { Net()->SetSearchAnswer(std::move(records)); }

    int calls() const { return Net()->Searches() - m_base; }
    std::string lastSerial() const { return Net()->LastSerial(); }

private:
    int m_base;
};

// Waits (60 s at most) until the window's search has ended and its list is filled.
inline bool WaitForSearch(const CSetupDlg& dialog)
{
    return QTest::qWaitFor([&] { return !dialog.SearchRunning(); }, 60000);
}

// Records what the window hands to the desktop, in order, as "default TEXT" or "named TEXT";
// no browser is ever started. With `failWith` set, each opening then fails as that program with
// that status (-1: not started), told from the event loop as the system opener tells it.
class RecordingOpener : public UrlOpener
{
public:
    RecordingOpener() { m_previous = SetUrlOpener(this); }
    ~RecordingOpener() override { SetUrlOpener(m_previous); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;
    void OpenDefault(const std::string& text, const OpenFailed& onFailure) override
    {
        calls.push_back("default " + text);
        Fail(onFailure);
    }
    void OpenInNamedBrowser(const std::string& text, const OpenFailed& onFailure) override
    {
        calls.push_back("named " + text);
        Fail(onFailure);
    }

    std::vector<std::string> calls;
    std::optional<std::pair<std::string, int>> failWith;

private:
    void Fail(const OpenFailed& onFailure)
    {
        if (failWith && onFailure)
            QTimer::singleShot(0, [onFailure, failure = *failWith] { onFailure(failure.first, failure.second); });
    }

    UrlOpener* m_previous = nullptr;
};

// Runs `action`, which may open modal windows and popup menus; each one that appears meanwhile
// is handed to `onModal`, which must close it. The event loop of the modal window is looked at
// every 5 ms, for at most 60 s. With `until`, the watch goes on after `action` returns until
// `until` holds (60 s at most): for a window whose answer comes from beside its thread. Returns
// how many appeared.
inline int RunWithModalHandler(const std::function<void()>& action, const std::function<void(QWidget*)>& onModal,
                               const std::function<bool()>& until = {})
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
    if (until && !QTest::qWaitFor(until, 60000))
        ADD_FAILURE() << "the window's answer did not come within 60 s";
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
// first. Any other modal window is closed unrecorded. With `until`, waits for it as
// RunWithModalHandler does.
inline SeenBox RunAndCloseMessageBox(const std::function<void()>& action, const std::function<bool()>& until = {})
{
    SeenBox seen;
    RunWithModalHandler(
        action,
        [&](QWidget* modal) {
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
        },
        until);
    return seen;
}

// Presses "Sa&ve Settings" (or runs `action`) and waits until the save has ended and its
// message box, if any, has been seen and closed.
inline SeenBox SaveAndCloseMessageBox(CSetupDlg& dialog, const std::function<void()>& action)
{
    bool closed = false;
    SeenBox box = RunAndCloseMessageBox(action, [&] {
        // The box of a finished save is open while the watcher has not yet seen it.
        closed = !dialog.SaveRunning() && QApplication::activeModalWidget() == nullptr;
        return closed;
    });
    return box;
}

} // namespace tessaly::test
