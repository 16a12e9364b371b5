// The longest gap between two repaints of the window while its network work runs beside it: during
// a search of 1000 simulated cameras (the list's fill included) and during a type query against a
// rude camera whose service port sends an interim 100 every second and never the answer. The
// window is asked to repaint every 5 ms; each paint's time is recorded. Then the window thread's
// longest block while a flood of 65,536 simulated cameras (the record cap) answers a re-search and
// fills the list: a 1 ms heartbeat timer on the window's thread, its longest gap between two runs,
// median and worst of the runs. Run it in the lab:
//   tests/lab/run_in_lab.sh env TESSALY_CAMSIM=build/camsim/camsim build/bench/flow/bench_flow_repaint_gap
#include "bench/flow/heartbeat.h"
#include "tests/lab/camsim_process.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Records when the window paints.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget* widget)
    {
        m_clock.start();
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paintsNs.push_back(m_clock.nsecsElapsed());
        return false;
    }
    qint64 Now() const { return m_clock.nsecsElapsed(); }
    // The longest gap between two paints in [fromNs, toNs], its ends counted as paints.
    double LongestGapMs(qint64 fromNs, qint64 toNs) const
    {
        qint64 previous = fromNs;
        qint64 longest = 0;
        for (qint64 at : paintsNs) {
            if (at < fromNs || at > toNs)
                continue;
            longest = std::max(longest, at - previous);
            previous = at;
        }
        longest = std::max(longest, toNs - previous);
        return longest / 1e6;
    }
    int PaintsBetween(qint64 fromNs, qint64 toNs) const
    {
        return static_cast<int>(
            std::count_if(paintsNs.begin(), paintsNs.end(), [&](qint64 at) { return at >= fromNs && at <= toNs; }));
    }
    std::vector<qint64> paintsNs;

private:
    QElapsedTimer m_clock;
};

void WaitWhile(const std::function<bool()>& busy, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (busy() && waited.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    if (!tessaly::lab::InLab()) {
        std::fputs("bench_flow_repaint_gap searches the network: run it under tests/lab/run_in_lab.sh\n", stderr);
        return 77;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::printf("%-34s %8s %10s %14s %8s\n", "during", "runs", "span ms", "longest gap ms", "paints");
    {
        tessaly::lab::CamsimProcess camsim({ "--count", "1000", "--no-tcp" });
        if (!camsim.ready()) {
            std::fprintf(stderr, "camsim: %s\n", camsim.error().c_str());
            return 1;
        }
        tessaly::CSetupDlg dialog(QString(), tessaly::Language::English);
        dialog.OnInitDialog();
        dialog.show();
        WaitWhile([&] { return dialog.SearchRunning(); }, 30000);
        PaintClock clock(&dialog);
        QTimer repaint;
        QObject::connect(&repaint, &QTimer::timeout, [&] { dialog.update(); });
        repaint.start(5);
        double worst = 0, span = 0;
        int paints = 0, rows = 0;
        for (int i = 0; i < repeats; ++i) {
            const qint64 from = clock.Now();
            dialog.SearchAndFillList();
            WaitWhile([&] { return dialog.SearchRunning(); }, 30000);
            QApplication::processEvents(); // the filled list's paint
            const qint64 to = clock.Now();
            worst = std::max(worst, clock.LongestGapMs(from, to));
            span = std::max(span, (to - from) / 1e6);
            paints += clock.PaintsBetween(from, to);
            rows = dialog.m_cameraModel->rowCount();
        }
        std::printf("%-34s %8d %10.1f %14.1f %8d   (%d rows)\n", "search of 1000 cameras", repeats, span, worst,
                    paints / repeats, rows);
    }
    {
        tessaly::lab::CamsimProcess camsim({ "--camera", "sn=RUDE,ip=192.168.1.120,typeid=0,tcp=endless100" });
        if (!camsim.ready()) {
            std::fprintf(stderr, "camsim: %s\n", camsim.error().c_str());
            return 1;
        }
        tessaly::CSetupDlg dialog(QString(), tessaly::Language::English);
        dialog.OnInitDialog();
        dialog.show();
        WaitWhile([&] { return dialog.SearchRunning(); }, 30000);
        if (dialog.m_cameraModel->rowCount() != 1) {
            std::fputs("the rude camera was not found\n", stderr);
            return 1;
        }
        PaintClock clock(&dialog);
        QTimer repaint;
        QObject::connect(&repaint, &QTimer::timeout, [&] { dialog.update(); });
        repaint.start(5);
        // The first 10 s of the query, which would otherwise freeze the window for its 30 s cap.
        const qint64 from = clock.Now();
        dialog.m_cameraList->selectionModel()->select(dialog.m_cameraModel->index(0, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        WaitWhile([&] { return clock.Now() - from < 10'000'000'000LL; }, 11000);
        const qint64 to = clock.Now();
        std::printf("%-34s %8d %10.1f %14.1f %8d   (query still out: %s)\n", "type query against a rude camera", 1,
                    (to - from) / 1e6, clock.LongestGapMs(from, to), clock.PaintsBetween(from, to),
                    dialog.ShownTypeQueryPending() ? "yes" : "no");
    }
    {
        tessaly::lab::CamsimProcess camsim({ "--count", "65536", "--no-tcp" });
        if (!camsim.ready()) {
            std::fprintf(stderr, "camsim: %s\n", camsim.error().c_str());
            return 1;
        }
        tessaly::CSetupDlg dialog(QString(), tessaly::Language::English);
        dialog.OnInitDialog();
        dialog.show();
        WaitWhile([&] { return dialog.SearchRunning(); }, 60000);
        Heartbeat heartbeat;
        std::vector<double> blocks;
        int rows = 0;
        for (int i = 0; i < repeats; ++i) {
            heartbeat.Start();
            dialog.SearchAndFillList(); // the old rows go, the flood's rows come
            WaitWhile([&] { return dialog.SearchRunning(); }, 60000);
            WaitWhile([] { return true; }, 100); // the filled list's layout and paint
            blocks.push_back(heartbeat.StopMs());
            rows = dialog.m_cameraModel->rowCount();
        }
        std::sort(blocks.begin(), blocks.end());
        std::printf("%-34s %8d %10s %14.1f %8s   (window thread's longest block, worst %.1f ms; %d rows)\n",
                    "flood of 65,536 cameras", repeats, "-", blocks[blocks.size() / 2], "-", blocks.back(), rows);
    }
    return 0;
}
