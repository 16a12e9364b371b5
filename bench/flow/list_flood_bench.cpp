// The window thread's longest block while a flood of 65,536 records (the record cap) fills the
// camera list: a heartbeat timer on the window's thread asks to run every millisecond, and the
// longest gap between two of its runs is the longest time the window could not paint or take
// input. Measured for the first fill of a fresh window and for a re-search over a full list (its
// old rows cleared first), each run N times (default 7), reported as median and worst. The
// network is the tests' fake, which hands the records back at once: nothing is sent, and only
// the window's own work is on its thread.
//   build/bench/flow/bench_flow_list_flood [RUNS]
#include "bench/flow/heartbeat.h"
#include "tests/support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using tessaly::CameraInfo;

std::vector<CameraInfo> MakeCameras(size_t count)
{
    std::vector<CameraInfo> cameras(count);
    for (size_t i = 0; i < count; ++i) {
        CameraInfo& camera = cameras[i];
        const size_t scrambled = (i * 7919) % count; // S/N and address orders differ
        std::snprintf(camera.sn, sizeof camera.sn, "FLOOD%06zu", scrambled);
        std::snprintf(camera.ip, sizeof camera.ip, "10.%zu.%zu.%zu", 1 + i / 62500, (i / 250) % 250, 1 + i % 250);
        std::snprintf(camera.name, sizeof camera.name, "Camera %zu", i);
        std::snprintf(camera.intf, sizeof camera.intf, "%s", i % 3 == 0 ? "wlan0" : "eth0");
        camera.typeId = 5;
        camera.portctp = 80;
    }
    return cameras;
}

// Runs the event loop until `done` or `limitMs`, then 100 ms more, so that the filled list's
// delayed layout and paint fall inside the measurement.
bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const bool ended = done();
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 100)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return ended;
}

void Report(const char* during, std::vector<double> gaps, int rows)
{
    std::sort(gaps.begin(), gaps.end());
    std::printf("%-40s %6zu %12.1f %12.1f   (%d rows)\n", during, gaps.size(), gaps[gaps.size() / 2], gaps.back(),
                rows);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    constexpr size_t kFlood = tessaly::kMaxRecordsPerSearch;
    auto network = tessaly::test::TypicalNetwork();
    network->SetSearchAnswer(MakeCameras(kFlood));
    network->SetTruncated(true); // as a search at the cap says

    std::printf("%-40s %6s %12s %12s\n", "window thread's longest block while", "runs", "median ms", "worst ms");
    Heartbeat heartbeat;
    std::vector<double> firstFill;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        tessaly::CSetupDlg dialog(QString(), tessaly::Language::English, network);
        dialog.show();
        RunUntil([] { return false; }, 0); // the empty window on screen first
        heartbeat.Start();
        dialog.OnInitDialog(); // its first search
        if (!RunUntil([&] { return !dialog.SearchRunning(); }, 60000)) {
            std::fputs("the first search did not end\n", stderr);
            return 1;
        }
        firstFill.push_back(heartbeat.StopMs());
        rows = dialog.m_cameraModel->rowCount();
    }
    Report("the first fill of a window", firstFill, rows);

    tessaly::CSetupDlg dialog(QString(), tessaly::Language::English, network);
    dialog.OnInitDialog();
    dialog.show();
    RunUntil([&] { return !dialog.SearchRunning(); }, 60000);
    std::vector<double> research;
    for (int run = 0; run < runs; ++run) {
        heartbeat.Start();
        dialog.SearchAndFillList(); // clears the full list, then fills it again
        if (!RunUntil([&] { return !dialog.SearchRunning(); }, 60000)) {
            std::fputs("a re-search did not end\n", stderr);
            return 1;
        }
        research.push_back(heartbeat.StopMs());
        rows = dialog.m_cameraModel->rowCount();
    }
    Report("a re-search over a full list", research, rows);

    std::vector<double> sorts;
    for (int run = 0; run < runs; ++run) {
        heartbeat.Start();
        dialog.OnHeaderItemClick(run % 2 == 0 ? 1 : 0);
        RunUntil([] { return true; }, 0);
        sorts.push_back(heartbeat.StopMs());
    }
    Report("a sort of the full list", sorts, rows);
    return rows == static_cast<int>(kFlood) ? 0 : 1;
}
