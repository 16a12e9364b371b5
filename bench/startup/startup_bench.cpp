// Measures the window's start: each run starts this program afresh as a child, which opens the
// main dialog exactly as the program does (with a search that finds nothing at once, so no
// datagram leaves) and reports the moment of its first paint and its resident memory. Side by
// side, alternating with it: the anchor, a QDialog with one QLabel started the same way, and the
// process floor, a child that reports as soon as its main() runs. Start figures beyond the floor
// are each run's time less the floor's median. For the reading, not the goal: the anchor again at
// the window's size, which shows what a window of that many pixels costs before any control.
//   bench_startup [runs]      (QT_QPA_PLATFORM picks the display: offscreen, or xcb under Xvfb;
//                              run_startup_bench.sh runs both in a namespace without a network)
#include "tests/process_end.h"
#include "tests/support/fake_network.h"
#include "ui/language.h"
#include "ui/setup_app.h"
#include "ui/setup_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

double MonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The CPU time of the whole process (every thread) since it started, loading included.
double ProcessCpuMs()
{
    timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1e3 + used.tv_nsec / 1e6;
}

long ResidentKb()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// Reports once, at the dialog's first paint, then closes it.
class FirstPaint : public QObject
{
public:
    FirstPaint(QDialog* dialog, int fd)
        : m_dialog(dialog)
        , m_fd(fd)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, m_dialog, [this] {
                char report[96];
                const int length = std::snprintf(report, sizeof report, "%.3f %.3f %ld %d %d\n", MonotonicMs(),
                                                 ProcessCpuMs(), ResidentKb(), m_dialog->width(), m_dialog->height());
                if (write(m_fd, report, static_cast<size_t>(length)) != length)
                    std::perror("write");
                m_dialog->reject();
            });
        }
        return false;
    }

private:
    QDialog* m_dialog;
    int m_fd;
    bool m_done = false;
};

int RunChild(int argc, char** argv, int fd)
{
    QApplication app(argc, argv);
    // A network that finds nothing and sends nothing, with the PC's real facts left out.
    tessaly::CSetupDlg dialog(QString(), tessaly::LanguageFromEnvironment(), tessaly::test::TypicalNetwork());
    FirstPaint probe(&dialog, fd);
    dialog.installEventFilter(&probe);
    tessaly::RunMainWindow(dialog);
    return 0;
}

// The anchor: the least window Qt opens, painted once; at `width` x `height` when they are not 0.
int RunAnchorChild(int argc, char** argv, int fd, int width, int height)
{
    QApplication app(argc, argv);
    QDialog dialog;
    QLabel label(QStringLiteral("Tessaly"), &dialog);
    if (width > 0 && height > 0)
        dialog.resize(width, height);
    FirstPaint probe(&dialog, fd);
    dialog.installEventFilter(&probe);
    dialog.exec();
    return 0;
}

int RunFloorChild(int fd)
{
    char report[64];
    const int length
        = std::snprintf(report, sizeof report, "%.3f %.3f %ld\n", MonotonicMs(), ProcessCpuMs(), ResidentKb());
    return write(fd, report, static_cast<size_t>(length)) == length ? 0 : 1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Start
{
    double ms = 0;
    double cpuMs = 0; // the child's own CPU time, which other work on the machine does not lengthen
    long kb = 0;
    int width = 0; // the painted window's size; 0 for the floor
    int height = 0;
};

// One child started with `mode` (--child, --anchor or --floor): its time from the spawn to its
// report, or false (having said why) when it reported nothing. `size` ("WxH") sizes the anchor.
bool StartChild(char* self, const char* mode, Start& start, std::string size = {})
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    std::string fdText = std::to_string(pipeFds[1]);
    char* childArgv[] = { self, const_cast<char*>(mode), fdText.data(), size.empty() ? nullptr : size.data(), nullptr };
    pid_t child = 0;
    const double started = MonotonicMs();
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, childArgv, environ) != 0)
        return false;
    close(pipeFds[1]);
    char report[96] = {};
    const ssize_t got = read(pipeFds[0], report, sizeof report - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double shownAt = 0;
    if (got <= 0
        || std::sscanf(report, "%lf %lf %ld %d %d", &shownAt, &start.cpuMs, &start.kb, &start.width, &start.height)
            < 3) {
        std::fprintf(stderr, "%s: the child reported nothing; it %s\n", mode,
                     tessaly::test::HowItEnded(status).c_str());
        return false;
    }
    start.ms = shownAt - started;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(1, argv, std::atoi(argv[2]));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--anchor") == 0) {
        int width = 0, height = 0;
        if (argc == 4 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2)
            return 2;
        return RunAnchorChild(1, argv, std::atoi(argv[2]), width, height);
    }
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0)
        return RunFloorChild(std::atoi(argv[2]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<double> windowMs, anchorMs, sizedAnchorMs, floorMs, residentMb, anchorResidentMb;
    std::vector<double> windowCpuMs, anchorCpuMs, floorCpuMs;
    Start shown; // the window's last start, whose size the sized anchor takes
    for (int run = 0; run < runs; ++run) {
        Start anchor, sizedAnchor, floor;
        if (!StartChild(argv[0], "--child", shown) || !StartChild(argv[0], "--anchor", anchor)
            || !StartChild(argv[0], "--floor", floor)
            || !StartChild(argv[0], "--anchor", sizedAnchor,
                           std::to_string(shown.width) + "x" + std::to_string(shown.height)))
            return 1;
        windowMs.push_back(shown.ms);
        anchorMs.push_back(anchor.ms);
        sizedAnchorMs.push_back(sizedAnchor.ms);
        floorMs.push_back(floor.ms);
        windowCpuMs.push_back(shown.cpuMs);
        anchorCpuMs.push_back(anchor.cpuMs);
        floorCpuMs.push_back(floor.cpuMs);
        residentMb.push_back(shown.kb / 1024.0);
        anchorResidentMb.push_back(anchor.kb / 1024.0);
    }
    const double floorMedian = Median(floorMs);
    const auto beyond = [&](const std::vector<double>& times) {
        return std::pair(Median(times) - floorMedian, *std::max_element(times.begin(), times.end()) - floorMedian);
    };
    const auto [window, windowWorst] = beyond(windowMs);
    const auto [anchor, anchorWorst] = beyond(anchorMs);
    const auto [sizedAnchor, sizedAnchorWorst] = beyond(sizedAnchorMs);
    std::printf("runs %d, platform %s\n", runs,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default");
    std::printf("process floor: median %.1f ms, worst %.1f ms\n", floorMedian,
                *std::max_element(floorMs.begin(), floorMs.end()));
    std::printf("window painted, beyond the floor: median %.1f ms, worst %.1f ms\n", window, windowWorst);
    std::printf("QDialog with one QLabel, beyond the floor: median %.1f ms, worst %.1f ms\n", anchor, anchorWorst);
    std::printf("ratio: median %.2f x, worst %.2f x (target <= 1.2)\n", window / anchor, windowWorst / anchorWorst);
    std::printf("the same QDialog at the window's %d x %d pixels, beyond the floor: median %.1f ms, worst %.1f ms\n",
                shown.width, shown.height, sizedAnchor, sizedAnchorWorst);
    const double floorCpu = Median(floorCpuMs);
    const auto cpuBeyond = [&](const std::vector<double>& times) {
        return std::pair(Median(times) - floorCpu, *std::max_element(times.begin(), times.end()) - floorCpu);
    };
    const auto [windowCpu, windowCpuWorst] = cpuBeyond(windowCpuMs);
    const auto [anchorCpu, anchorCpuWorst] = cpuBeyond(anchorCpuMs);
    std::printf("CPU time to the first paint, beyond the floor's %.1f ms: window median %.1f ms, worst %.1f ms; "
                "QDialog with one QLabel median %.1f ms, worst %.1f ms; ratio median %.2f x\n",
                floorCpu, windowCpu, windowCpuWorst, anchorCpu, anchorCpuWorst, windowCpu / anchorCpu);
    std::printf("resident memory after start: window median %.1f MB, QDialog with one QLabel median %.1f MB\n",
                Median(residentMb), Median(anchorResidentMb));
    return 0;
}
