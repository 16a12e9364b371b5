// Filling the camera list with 1000 cameras and sorting it, each with its repaint, with the search replaced by one that
// hands back 1000 records at once (no socket), so that only the window's own work is timed.
#include "ui/setup_dlg.h"
#include "ui/window_seams.h"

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
        SetSearchFunction([this](std::vector<CameraInfo>& records, const char*) {
            records = cameras;
            return 1;
        });
        dialog.OnInitDialog();
        dialog.show();
        QApplication::processEvents();
    }
    ~Window() { SetSearchFunction({}); }
    std::vector<CameraInfo> cameras = MakeCameras(1000);
    CSetupDlg dialog { QString(), Language::English };
};

void BM_FillListWith1000Cameras(benchmark::State& state)
{
    Window window;
    for (auto _ : state) {
        window.dialog.SearchAndFillList();
        QApplication::processEvents(); // the layout and the paint of the new rows
        benchmark::DoNotOptimize(window.dialog.m_cameraList->topLevelItemCount());
    }
    if (window.dialog.m_cameraList->topLevelItemCount() != 1000)
        state.SkipWithError("the list does not hold 1000 rows");
}
BENCHMARK(BM_FillListWith1000Cameras)->Unit(benchmark::kMillisecond);

void BM_Sort1000Rows(benchmark::State& state)
{
    Window window;
    window.dialog.SearchAndFillList();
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
