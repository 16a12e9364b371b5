// The window as the program runs it (RunMainWindow), with its first search held: what the first
// frame shows and when the busy cursor comes and goes. A test binary of its own, which starts no
// child process: ThreadSanitizer loses sight of the main thread's locks after Qt starts a child
// (its vfork-like start runs the child on the parent's sanitizer state), and this test's threads
// are what the thread-checked build is for.
#include "tests/support/fake_network.h"
#include "ui/setup_app.h"
#include "ui/setup_dlg.h"

#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessaly {
namespace {

// A typical PC whose searches run until the test lets them end (30 s at most).
class HeldSearch : public test::ForwardingNetwork
{
public:
    HeldSearch()
        : ForwardingNetwork(std::make_unique<test::FakeNetwork>(test::TypicalNetwork()->GetFacts()))
    {
    }
    SearchResult Search(const SearchRequest& request) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_release; });
        }
        return m_inner->Search(request);
    }
    void Release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Watches the window's first frame and its cursor, and ends the run once the search has ended.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(CSetupDlg& dialog, HeldSearch& search)
        : m_dialog(dialog)
        , m_search(search)
    {
        dialog.installEventFilter(this);
        connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start(5);
        QTimer::singleShot(20000, &dialog, &QDialog::reject); // a run that never ends fails below
    }
    bool busyAtFirstPaint = true;
    bool busyAfterFirstFrame = false;
    bool endedNotBusy = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            busyAtFirstPaint = m_dialog.cursor().shape() == Qt::BusyCursor;
        }
        return false;
    }

private:
    void Poll()
    {
        if (!m_painted)
            return;
        if (!busyAfterFirstFrame && m_dialog.cursor().shape() == Qt::BusyCursor) {
            busyAfterFirstFrame = true;
            m_search.Release();
        }
        if (busyAfterFirstFrame && !m_dialog.SearchRunning()) {
            endedNotBusy = m_dialog.cursor().shape() != Qt::BusyCursor;
            m_dialog.reject();
        }
    }

    CSetupDlg& m_dialog;
    HeldSearch& m_search;
    QTimer m_poll;
    bool m_painted = false;
};

TEST(MainWindowRun, TheFirstSearchsBusyCursorComesRightAfterTheFirstFrameAndGoesWithTheSearch)
{
    auto search = std::make_shared<HeldSearch>();
    CSetupDlg dialog(QString(), Language::English, search);
    FirstFrameWatch watch(dialog, *search);
    RunMainWindow(dialog);
    search->Release(); // whatever happened, the search's worker must not wait
    EXPECT_FALSE(watch.busyAtFirstPaint) << "the first frame waited for the busy cursor";
    EXPECT_TRUE(watch.busyAfterFirstFrame) << "the busy cursor never came while the search ran";
    EXPECT_TRUE(watch.endedNotBusy) << "the busy cursor outlived the search";
}

} // namespace
} // namespace tessaly
