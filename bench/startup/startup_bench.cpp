// Measures the window's start: each run starts this program afresh as a child, which opens the
// main dialog exactly as the program does (with a search that finds nothing at once, so no
// datagram leaves) and reports the moment of its first paint and its resident memory. Side by
// side, alternating with it: the anchor, a QDialog with one QLabel started the same way, and the
// process floor, a child that reports as soon as its main() runs. Start figures beyond the floor
// are each run's time less the floor's median.
//   bench_startup [runs]      (QT_QPA_PLATFORM picks the display: offscreen, or xcb under Xvfb)
#include "tests/process_end.h"
#include "tests/support/fake_network.h"
#include "ui/language.h"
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
                char report[64];
                const int length = std::snprintf(report, sizeof report, "%.3f %ld\n", MonotonicMs(), ResidentKb());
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
    dialog.DoModal();
    return 0;
}

// The anchor: the least window Qt opens, painted once.
int RunAnchorChild(int argc, char** argv, int fd)
{
    QApplication app(argc, argv);
    QDialog dialog;
    QLabel label(QStringLiteral("Tessaly"), &dialog);
    FirstPaint probe(&dialog, fd);
    dialog.installEventFilter(&probe);
    dialog.exec();
    return 0;
}

int RunFloorChild(int fd)
{
    char report[64];
    const int length = std::snprintf(report, sizeof report, "%.3f %ld\n", MonotonicMs(), ResidentKb());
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
    long kb = 0;
};

// One child started with `mode` (--child, --anchor or --floor): its time from the spawn to its
// report, or false (having said why) when it reported nothing.
bool StartChild(char* self, const char* mode, Start& start)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    std::string fdText = std::to_string(pipeFds[1]);
    char* childArgv[] = { self, const_cast<char*>(mode), fdText.data(), nullptr };
    pid_t child = 0;
    const double started = MonotonicMs();
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, childArgv, environ) != 0)
        return false;
    close(pipeFds[1]);
    char report[64] = {};
    const ssize_t got = read(pipeFds[0], report, sizeof report - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double shownAt = 0;
    if (got <= 0 || std::sscanf(report, "%lf %ld", &shownAt, &start.kb) != 2) {
        std::fprintf(stderr, "%s: the child reported nothing; it %s\n", mode, tessaly::test::HowItEnded(status).c_str());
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
    if (argc == 3 && std::strcmp(argv[1], "--anchor") == 0)
        return RunAnchorChild(1, argv, std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0)
        return RunFloorChild(std::atoi(argv[2]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<double> windowMs, anchorMs, floorMs, residentMb;
    for (int run = 0; run < runs; ++run) {
        Start window, anchor, floor;
        if (!StartChild(argv[0], "--child", window) || !StartChild(argv[0], "--anchor", anchor)
            || !StartChild(argv[0], "--floor", floor))
            return 1;
        windowMs.push_back(window.ms);
        anchorMs.push_back(anchor.ms);
        floorMs.push_back(floor.ms);
        residentMb.push_back(window.kb / 1024.0);
    }
    const double floorMedian = Median(floorMs);
    const auto beyond = [&](const std::vector<double>& times) {
        return std::pair(Median(times) - floorMedian, *std::max_element(times.begin(), times.end()) - floorMedian);
    };
    const auto [window, windowWorst] = beyond(windowMs);
    const auto [anchor, anchorWorst] = beyond(anchorMs);
    std::printf("runs %d, platform %s\n", runs,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default");
    std::printf("process floor: median %.1f ms, worst %.1f ms\n", floorMedian,
                *std::max_element(floorMs.begin(), floorMs.end()));
    std::printf("window painted, beyond the floor: median %.1f ms, worst %.1f ms\n", window, windowWorst);
    std::printf("QDialog with one QLabel, beyond the floor: median %.1f ms, worst %.1f ms\n", anchor, anchorWorst);
    std::printf("ratio: median %.2f x, worst %.2f x (target <= 1.2)\n", window / anchor, windowWorst / anchorWorst);
    std::printf("resident memory after start: median %.1f MB\n", Median(residentMb));
    return 0;
}
