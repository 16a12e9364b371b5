// Filling the camera list with 1000 cameras and sorting it, each with its repaint, with a network that hands back
// 1000 records at once (no socket), so that only the window's own work is timed.
#include "tests/gui_support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace tessaly {
namespace {

std::vector<CameraInfo> MakeCameras(int count)
{
    std::vector<CameraInfo> cameras(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        CameraInfo& camera = cameras[static_cast<size_t>(i)];
        // Serial numbers and addresses in different orders, so that each sort moves rows.
        const int scrambled = (i * 7919) % count;
        std::snprintf(camera.sn, sizeof camera.sn, "SIM%05d", scrambled);
        std::snprintf(camera.ip, sizeof camera.ip, "10.10.%d.%d", i % 250, 1 + i / 250);
        std::snprintf(camera.name, sizeof camera.name, "Camera %d", i);
        std::snprintf(camera.intf, sizeof camera.intf, "%s", i % 3 == 0 ? "wlan0" : "eth0");
        camera.typeId = 5;
        camera.portctp = 80;
    }
    return cameras;
}

struct Window
{
    Window()
    {
        network->SetSearchAnswer(MakeCameras(1000));
        dialog.OnInitDialog();
        dialog.show();
        WaitForList();
    }
    // The search runs beside the window; the list is filled when its result comes back.
    void WaitForList()
    {
        while (dialog.SearchRunning())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QApplication::processEvents();
    }
    std::shared_ptr<test::FakeNetwork> network = test::TypicalNetwork();
    CSetupDlg dialog { QString(), Language::English, network };
};

void BM_FillListWith1000Cameras(benchmark::State& state)
{
    Window window;
    for (auto _ : state) {
        window.dialog.SearchAndFillList();
        window.WaitForList(); // the fill, the layout and the paint of the new rows
        benchmark::DoNotOptimize(window.dialog.m_cameraList->topLevelItemCount());
    }
    if (window.dialog.m_cameraList->topLevelItemCount() != 1000)
        state.SkipWithError("the list does not hold 1000 rows");
}
BENCHMARK(BM_FillListWith1000Cameras)->Unit(benchmark::kMillisecond);

void BM_Sort1000Rows(benchmark::State& state)
{
    Window window;
    int section = 1;
    for (auto _ : state) {
        window.dialog.OnHeaderItemClick(section); // alternately by IP and by S/N: every sort moves rows
        QApplication::processEvents();
        section = 1 - section;
    }
}
BENCHMARK(BM_Sort1000Rows)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tessaly

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
