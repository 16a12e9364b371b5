// Filling the camera list with 1000 and 10,000 cameras and sorting it, each with its repaint, with a network that hands
// back the records at once (no socket), so that only the window's own work is timed. The first fill
// of a fresh window is timed on its own too, and the process's largest resident set is reported (rss_MB).
#include "tests/gui_support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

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

double LargestResidentMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Window
{
    explicit Window(int count)
    {
        network->SetSearchAnswer(MakeCameras(count));
        dialog.OnInitDialog();
        dialog.show();
        WaitForList();
    }
    // Runs a search and waits for its list: the search runs beside the window, and the list is
    // filled, laid out and painted when its result comes back.
    void Fill()
    {
        dialog.SearchAndFillList();
        WaitForList();
    }
    void WaitForList()
    {
        while (dialog.SearchRunning())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        QApplication::processEvents();
    }
    std::shared_ptr<test::FakeNetwork> network = test::TypicalNetwork();
    CSetupDlg dialog { QString(), Language::English, network };
};

void BM_FillList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Window window(count);
    for (auto _ : state) {
        window.Fill();
        benchmark::DoNotOptimize(window.dialog.m_cameraModel->rowCount());
    }
    if (window.dialog.m_cameraModel->rowCount() != count)
        state.SkipWithError("the list does not hold every row");
    state.counters["rss_MB"] = LargestResidentMb();
}
BENCHMARK(BM_FillList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The fill that opens a window: a fresh window each time, its first fill timed.
void BM_FirstFillOfAWindow(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Window window(0); // opened on an empty network
            window.network->SetSearchAnswer(MakeCameras(count));
            state.ResumeTiming();
            window.Fill();
            state.PauseTiming();
        }
        QApplication::processEvents(); // the window's deferred deletions
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = LargestResidentMb();
}
BENCHMARK(BM_FirstFillOfAWindow)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SortRows(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Window window(count);
    int section = 1;
    for (auto _ : state) {
        window.dialog.OnHeaderItemClick(section); // alternately by IP and by S/N: every sort moves rows
        QApplication::processEvents();
        section = 1 - section;
    }
    state.counters["rss_MB"] = LargestResidentMb();
}
BENCHMARK(BM_SortRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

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
