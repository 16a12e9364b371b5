// Filling the camera list with 1000 and 10,000 cameras and sorting it, each with its repaint, with a network that hands
// back the records at once (no socket), so that only the window's own work is timed. Each fill and sort runs side by
// side with its anchor: a bare QTreeView over a minimal model of the same records, filled by one reset and sorted as a
// permutation. The first fill of a fresh window is timed on its own too, and the process's largest resident set is
// reported (rss_MB). Every figure is the median and the worst (max) of 5 repetitions:
//   build/bench/flow/bench_flow_list
#include "tests/support/fake_network.h"
#include "ui/setup_dlg.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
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

double Worst(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// Five repetitions, reported as their median and their worst.
void Repeated(benchmark::internal::Benchmark* bench)
{
    bench->Repetitions(5)->ComputeStatistics("max", Worst)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FillList)->Arg(1000)->Arg(10000)->Apply(Repeated);

// The anchor: the least a model of these records does for a view. Texts are made when asked for,
// the address is kept as a number, and a sort is a stable sort of a permutation.
class BareModel : public QAbstractTableModel
{
public:
    void Reset(const std::vector<CameraInfo>& source)
    {
        beginResetModel();
        m_records = source; // as the search hands its records over
        m_ipKeys.resize(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i)
            m_ipKeys[i] = ntohl(inet_addr(m_records[i].ip));
        m_order.resize(m_records.size());
        std::iota(m_order.begin(), m_order.end(), 0u);
        SortOrder(0);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_order.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const CameraInfo& record = m_records[m_order[static_cast<size_t>(index.row())]];
        return QString::fromUtf8(index.column() == 0 ? record.sn : index.column() == 1 ? record.ip : record.name);
    }
    QVariant headerData(int section, Qt::Orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("S/N") : section == 1 ? QStringLiteral("IP") : QString();
    }
    void sort(int column, Qt::SortOrder) override
    {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        SortOrder(column);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    void SortOrder(int column)
    {
        if (column == 1)
            std::stable_sort(m_order.begin(), m_order.end(),
                             [this](uint32_t a, uint32_t b) { return m_ipKeys[a] < m_ipKeys[b]; });
        else
            std::stable_sort(m_order.begin(), m_order.end(), [this](uint32_t a, uint32_t b) {
                return std::strcmp(m_records[a].sn, m_records[b].sn) < 0;
            });
    }
    std::vector<CameraInfo> m_records;
    std::vector<uint32_t> m_ipKeys;
    std::vector<uint32_t> m_order;
};

// A bare view where the window's list stands, in a window as large, with the list's columns.
struct AnchorView
{
    explicit AnchorView(int count)
        : records(MakeCameras(count))
        , view(&host)
    {
        Window window(0);
        const QTreeView& list = *window.dialog.m_cameraList;
        host.resize(window.dialog.size());
        view.setGeometry(list.geometry());
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setAllColumnsShowFocus(true);
        view.setModel(&model);
        view.header()->setStretchLastSection(true);
        for (int column = 0; column < 3; ++column)
            view.setColumnWidth(column, list.columnWidth(column));
        view.setIconSize(list.iconSize());
        host.show();
        QApplication::processEvents();
    }
    void Fill()
    {
        model.Reset(records);
        QApplication::processEvents();
    }
    std::vector<CameraInfo> records;
    BareModel model;
    QWidget host;
    QTreeView view;
};

void BM_AnchorFill(benchmark::State& state)
{
    AnchorView anchor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        anchor.Fill();
        benchmark::DoNotOptimize(anchor.model.rowCount());
    }
}
BENCHMARK(BM_AnchorFill)->Arg(1000)->Arg(10000)->Apply(Repeated);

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
BENCHMARK(BM_FirstFillOfAWindow)->Arg(1000)->Arg(10000)->Iterations(5)->Apply(Repeated);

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
BENCHMARK(BM_SortRows)->Arg(1000)->Arg(10000)->Apply(Repeated);

void BM_AnchorSort(benchmark::State& state)
{
    AnchorView anchor(static_cast<int>(state.range(0)));
    anchor.Fill();
    int section = 1;
    for (auto _ : state) {
        anchor.model.sort(section, Qt::AscendingOrder);
        QApplication::processEvents();
        section = 1 - section;
    }
}
BENCHMARK(BM_AnchorSort)->Arg(1000)->Arg(10000)->Apply(Repeated);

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
