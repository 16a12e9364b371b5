// One start of the window, as the program does it, for the start-up benchmark: prints when the
// window is on screen, when its list is filled and how long its search took, as CLOCK_MONOTONIC
// microseconds, then the resident memory with the list filled, and ends.
#include "tests/support/fake_network.h"
#include "ui/setup_dlg.h"

#include "core/system_network.h"

#include <QApplication>
#include <QTreeView>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

long long NowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The system's network, with the search's own time measured.
class TimedNetwork : public tessaly::test::ForwardingNetwork
{
public:
    TimedNetwork()
        : ForwardingNetwork(tessaly::MakeSystemNetwork())
    {
    }
    tessaly::SearchResult Search(const tessaly::SearchRequest& request) override
    {
        const long long start = NowUs();
        tessaly::SearchResult result = m_inner->Search(request);
        searchUs = NowUs() - start;
        return result;
    }
    std::atomic<long long> searchUs { 0 };
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto network = std::make_shared<TimedNetwork>();
    tessaly::CSetupDlg dialog(QString(), tessaly::Language::English, network);
    dialog.OnInitDialog();
    dialog.show();
    while (!dialog.windowHandle() || !dialog.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents(); // the first paint
    const long long shownUs = NowUs();
    while (dialog.SearchRunning())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents(); // the filled list's paint
    const long long filledUs = NowUs();
    std::printf("shown_us=%lld search_us=%lld rows=%d rss_kib=%ld filled_us=%lld\n", shownUs, network->searchUs.load(),
                dialog.m_cameraModel->rowCount(), ResidentKiB(), filledUs);
    return 0;
}
