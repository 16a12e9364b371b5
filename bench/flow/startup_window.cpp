// One start of the window, as the program does it, for the start-up benchmark: prints when the
// window is on screen and how long its search took, both as CLOCK_MONOTONIC microseconds, then
// the resident memory with the list filled, and ends.
#include "ui/setup_dlg.h"
#include "ui/window_seams.h"

#include "protocol/discovery.h"

#include <QApplication>
#include <QTreeWidget>
#include <QWindow>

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    long long searchUs = 0;
    tessaly::SetSearchFunction([&searchUs](std::vector<tessaly::CameraInfo>& records, const char* serial) {
        const long long start = NowUs();
        const int32_t result = tessaly::SearchCameras(records, serial);
        searchUs = NowUs() - start;
        return result;
    });
    tessaly::CSetupDlg dialog(QString(), tessaly::Language::English);
    dialog.OnInitDialog();
    dialog.show();
    while (!dialog.windowHandle() || !dialog.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QApplication::processEvents(); // the first paint
    const long long shownUs = NowUs();
    std::printf("shown_us=%lld search_us=%lld rows=%d rss_kib=%ld\n", shownUs, searchUs,
                dialog.m_cameraList->topLevelItemCount(), ResidentKiB());
    return 0;
}
