// The command line and its options, and the system opener's argument vector.
#include "tests/support/fake_network.h"
#include "ui/opener.h"
#include "ui/setup_app.h"
#include "ui/setup_dlg.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace tessaly {
namespace {

// Each row is checked twice, through the static function and through a constructed CSetupApp, so
// the two ways to the tail cannot drift apart.
TEST(CommandTail, ArgumentsJoinedBySingleBlanks)
{
    struct Case
    {
        const char* label;
        QStringList arguments;
        QString tail;
    };
    // The first argument is the program and is dropped, blanks in its path included. The rest is
    // joined with one blank between words, with nothing quoted, unquoted or trimmed: { "tessaly",
    // "VT", "12" } gives "VT 12", and "VT1  " keeps both of its blanks.
    const Case cases[] = {
        { "the program's name only", { "tessaly" }, "" },
        { "a serial number", { "/usr/bin/tessaly", "VT0123456" }, "VT0123456" },
        { "a program path with blanks", { "/opt/my tools/tessaly", "VT1" }, "VT1" },
        { "several arguments", { "tessaly", "VT", "12" }, "VT 12" },
        { "quotes are kept", { "tessaly", "\"VT1\"" }, "\"VT1\"" },
        { "trailing blanks are kept", { "tessaly", "VT1  " }, "VT1  " },
        { "an empty argument still counts", { "tessaly", "" }, "" },
    };
    for (const Case& c : cases) {
        // The trace lasts until the end of the loop body, so a failure names the row it came from
        // and no other.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CSetupApp::CommandTailOf(c.arguments), c.tail);
        EXPECT_EQ(CSetupApp(c.arguments).CommandTail(), c.tail);
    }
}

TEST(ProgramOptions, OptionsAnswerUnknownOnesAreRefusedAndDashDashEndsThem)
{
    struct Case
    {
        const char* label;
        QStringList words;
        ProgramAction action;
        // Stays empty when the action is not RunWindow, even if a serial word came first: { "VT1",
        // "-h" } gives ShowHelp and no words.
        QStringList serialWords;
        QString unknownOption;
    };
    // The words come without the program's name, unlike the arguments of CommandTailOf. The first
    // "--" is dropped and ends the options, so { "VT", "--", "-1" } gives the words VT and -1,
    // while a second "--" is kept as a word. Before it, a word that starts with a dash is an
    // option, a lone "-" included.
    const Case cases[] = {
        { "no words: a general search", {}, ProgramAction::RunWindow, {}, {} },
        { "a serial number", { "VT1" }, ProgramAction::RunWindow, { "VT1" }, {} },
        { "several words", { "VT", "12" }, ProgramAction::RunWindow, { "VT", "12" }, {} },
        { "--help", { "--help" }, ProgramAction::ShowHelp, {}, {} },
        { "-h after a serial number", { "VT1", "-h" }, ProgramAction::ShowHelp, {}, {} },
        { "--version", { "--version" }, ProgramAction::ShowVersion, {}, {} },
        { "-v", { "-v" }, ProgramAction::ShowVersion, {}, {} },
        { "an unknown long option", { "--bogus" }, ProgramAction::RefuseOption, {}, "--bogus" },
        { "an unknown short option before a serial", { "-x", "VT1" }, ProgramAction::RefuseOption, {}, "-x" },
        { "the first unknown option is named", { "-x", "-y" }, ProgramAction::RefuseOption, {}, "-x" },
        { "a lone dash is an option too", { "-" }, ProgramAction::RefuseOption, {}, "-" },
        { "a serial number with a dash after --", { "--", "-VT1" }, ProgramAction::RunWindow, { "-VT1" }, {} },
        { "options after -- are serial words",
          { "--", "--help", "x" },
          ProgramAction::RunWindow,
          { "--help", "x" },
          {} },
        { "-- after a word", { "VT", "--", "-1" }, ProgramAction::RunWindow, { "VT", "-1" }, {} },
        { "a second -- is a word", { "--", "--" }, ProgramAction::RunWindow, { "--" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgramOptions options = ParseProgramOptions(c.words);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.serialWords, c.serialWords);
        EXPECT_EQ(options.unknownOption, c.unknownOption);
    }
}

// What a child that did not end was doing, for the failure message: its state and wait channel
// as /proc shows them, and what it wrote so far. The child is killed afterwards.
std::string StuckChildText(QProcess& process)
{
    // The child has to be running still for this path to exist. One that did not start has the id
    // 0, for which /proc has no folder: the reads then give "?" and the state stays empty, but the
    // message is still made.
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    auto read = [&](const char* name) {
        QFile file(proc + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QStringLiteral("?");
    };
    QString state;
    for (const QString& line : read("status").split(QLatin1Char('\n'))) {
        // Each kept line is followed by a blank, which is why the message below has no separator
        // between %1 and "wchan".
        if (line.startsWith(QLatin1String("State:")) || line.startsWith(QLatin1String("Threads:")))
            state += line + QLatin1Char(' ');
    }
    // Everything is collected before the kill, so the message shows the child as it hung. The
    // texts go into one arg() call, which fills the places in a single pass; a "%1" in the child's
    // own output is therefore left as it is.
    const QString text = QStringLiteral("the child did not end: %1wchan %2; stdout: %3; stderr: %4")
                             .arg(state, read("wchan"), QString::fromLocal8Bit(process.readAllStandardOutput()),
                                  QString::fromLocal8Bit(process.readAllStandardError()));
    process.kill();
    // Waits for the killed child to be gone, so that the caller's QProcess is not destroyed while
    // its process still runs.
    process.waitForFinished(5000);
    return text.toStdString();
}

// The real program, with options that answer before any window or search exists.
TEST(Program, AnswersItsOptionsAndRefusesUnknownOnesWithStatusOne)
{
    const char* program = std::getenv("TESSALY_PROGRAM");
    // An unset variable fails the test instead of skipping it, so a run set up without the program
    // cannot pass unnoticed.
    ASSERT_NE(program, nullptr) << "the test runs with TESSALY_PROGRAM set";
    struct Case
    {
        const char* label;
        QStringList arguments;
        int status;
        const char* stdoutPattern; // a regular expression; "^$" for nothing
        // Both patterns are searched for, not matched whole: without a leading ^ the text may
        // stand anywhere, as "unknown option '-x'" does after the program's name.
        const char* stderrPattern;
    };
    const Case cases[] = {
        { "an unknown option", { "--bogus" }, 1, "^$", "^tessaly: unknown option '--bogus'\nUsage: tessaly " },
        { "an unknown option before a serial number", { "-x", "VT1" }, 1, "^$", "unknown option '-x'\nUsage: " },
        { "an unknown option after a serial number", { "VT1", "--bogus" }, 1, "^$", "unknown option '--bogus'" },
        { "--help", { "--help" }, 0, "^Usage: tessaly \\[OPTION\\] \\[--\\] \\[SERIAL-NUMBER\\]\n", "^$" },
        { "--version", { "--version" }, 0, "^tessaly \\d+(\\.\\d+)*\n$", "^$" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QProcess process;
        process.start(QString::fromLocal8Bit(program), c.arguments);
        // The part after << runs only when the assertion fails, so StuckChildText kills no child
        // that ended in time.
        ASSERT_TRUE(process.waitForFinished(60000)) << StuckChildText(process);
        // Checked beside the exit code, because the code means nothing for a child that crashed.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(out.contains(QRegularExpression(QString::fromLatin1(c.stdoutPattern)))) << out.toStdString();
        EXPECT_TRUE(err.contains(QRegularExpression(QString::fromLatin1(c.stderrPattern)))) << err.toStdString();
    }
}

TEST(Display, NamedByXOrWaylandOrNeedlessForQtsOwnPlatforms)
{
    struct Case
    {
        const char* label;
        // In these three fields nullptr stands for a variable that is not set and "" for one set
        // to nothing; both count as absent.
        const char* display;
        const char* wayland;
        const char* platform;
        bool hasDisplay;
    };
    // A named platform is judged by its own need: "xcb" without an X display is refused, while
    // "offscreen" and "minimal" need none. Options after a colon are ignored, names are compared
    // whole, and in a list separated by semicolons one usable entry is enough, so
    // "wayland;offscreen" passes by its second entry.
    const Case cases[] = {
        { "nothing set", nullptr, nullptr, nullptr, false },
        { "everything empty", "", "", "", false },
        { "an X display", ":0", nullptr, nullptr, true },
        { "a Wayland display", nullptr, "wayland-0", nullptr, true },
        { "the offscreen platform", nullptr, nullptr, "offscreen", true },
        { "the minimal platform", nullptr, nullptr, "minimal", true },
        { "vnc with options", nullptr, nullptr, "vnc:size=800x600", true },
        { "xcb needs an X display", nullptr, nullptr, "xcb", false },
        { "wayland needs a Wayland display", nullptr, nullptr, "wayland", false },
        { "a fallback list ending in offscreen", nullptr, nullptr, "wayland;offscreen", true },
        { "xcb with an X display", ":1", nullptr, "xcb", true },
        { "a platform name is not a part of a word", nullptr, nullptr, "offscreenish", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HasDisplay(c.display, c.wayland, c.platform), c.hasDisplay);
    }
}

// The real program in an environment with nothing but PATH (and a sanitizer's options): the
// plain sentence and status 1 instead of Qt's abort, decided before any socket of the internet
// family is opened (checked with strace where it is installed).
TEST(Program, WithoutADisplaySaysWhatToDoAndExitsOneBeforeAnySearch)
{
    const char* program = std::getenv("TESSALY_PROGRAM");
    ASSERT_NE(program, nullptr) << "the test runs with TESSALY_PROGRAM set";
    // Empty when strace is not installed. The program is then started directly and only the check
    // of its sockets is left out.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString trace = work.filePath(QStringLiteral("trace"));
    struct Case
    {
        const char* label;
        const char* lang; // nullptr: unset
        const char* line;
    };
    const Case cases[] = {
        { "English", nullptr, "No display: run it in a desktop session, or under xvfb-run -a\n" },
        { "Chinese", "zh_CN.UTF-8", "没有可用的显示：请在桌面会话中运行它，或在 xvfb-run -a 下运行。\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts out empty and not as a copy of this process's variables, so a display or platform
        // set where the tests run does not reach the child.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        // A sanitizer build keeps its options; LeakSanitizer cannot run under strace's ptrace.
        for (const char* sanitizer : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" }) {
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
        // Comes after the copying above, so the setting is added behind the options already there
        // instead of being overwritten by them.
        if (!strace.isEmpty())
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        if (c.lang != nullptr)
            environment.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        QProcess process;
        process.setProcessEnvironment(environment);
        // strace passes on the exit status of the program it runs, so the checks below hold for
        // both ways of starting. Its trace goes to a file with -o, and -qq silences its own
        // messages; without these, stderr would not be just the program's sentence.
        if (strace.isEmpty())
            process.start(QString::fromLocal8Bit(program), {});
        else
            process.start(strace,
                          { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                            QStringLiteral("trace=socket"), QStringLiteral("-o"), trace,
                            QString::fromLocal8Bit(program) });
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
        // The whole of stderr is compared, so one additional warning line fails the test as well.
        EXPECT_EQ(process.readAllStandardError().toStdString(), c.line);
        if (!strace.isEmpty()) {
            QFile calls(trace);
            ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(calls.readAll());
            // The text AF_INET is also the beginning of AF_INET6, so one search covers both
            // families. Local sockets are allowed.
            EXPECT_FALSE(text.contains(QStringLiteral("AF_INET"))) << text.toStdString();
        }
    }
}

// The system opener starts the desktop's programs with the text as one argument, never through
// a shell. Fake x-www-browser and xdg-open on the PATH record what they are given.
class SystemOpener : public ::testing::Test
{
protected:
    // PATH is replaced, not extended, so the desktop's real programs cannot be found and started.
    // Only xdg-open is written here; x-www-browser is missing until a test writes it, and the
    // choice between the two depends on that.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        m_path = qgetenv("PATH");
        qputenv("PATH", folder.path().toLocal8Bit());
        WriteRecorder("xdg-open");
    }
    // PATH belongs to the whole process, so tests that run later would otherwise search in a
    // folder that is gone.
    void TearDown() override { qputenv("PATH", m_path); }

    void WriteRecorder(const QString& name)
    {
        QFile script(folder.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // printf uses its format again for each argument, so the log gets the count on its first
        // line and the first argument on its second. The script names /bin/sh by its full path, as
        // PATH holds nothing but the test's folder.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n")
                         .arg(folder.filePath(name + ".log"))
                         .toLocal8Bit());
        // Closing writes out the buffered text, so the script is complete before anything starts
        // it.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // What `name` was started with: the argument count, then the first argument.
    QStringList Recorded(const QString& name)
    {
        QFile log(folder.filePath(name + ".log"));
        // Waits up to 200 times 10 ms for the log. The shell creates the file before printf fills
        // it, hence the further 20 ms below. Without a log the result is an empty list, which
        // makes the caller's comparison fail.
        for (int wait = 0; wait < 200 && !log.exists(); ++wait)
            QTest::qWait(10);
        QTest::qWait(20);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }

    QTemporaryDir folder;
    QByteArray m_path;
};

// Holds what a shell would act on: blanks, a semicolon, both forms of command substitution, both
// kinds of quotes and an ampersand. It can arrive as one unchanged argument only if no shell read
// it.
const char* const kAwkwardUrl = "http://h:8/a b;$(touch x)`id` 'q' \"d\" &c";

TEST_F(SystemOpener, DefaultOpenGoesToXdgOpenUnchanged)
{
    CurrentUrlOpener().OpenDefault(kAwkwardUrl);
    EXPECT_EQ(Recorded("xdg-open"), (QStringList { "1", QString::fromLatin1(kAwkwardUrl) }));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
}

TEST_F(SystemOpener, NamedBrowserIsXWwwBrowserWhenPresentElseXdgOpen)
{
    CurrentUrlOpener().OpenInNamedBrowser("http://h:1");
    EXPECT_EQ(Recorded("xdg-open"), (QStringList { "1", "http://h:1" }));

    // From here on both programs are on the PATH, so the second call shows which one is preferred.
    WriteRecorder("x-www-browser");
    CurrentUrlOpener().OpenInNamedBrowser(kAwkwardUrl);
    EXPECT_EQ(Recorded("x-www-browser"), (QStringList { "1", QString::fromLatin1(kAwkwardUrl) }));
}

TEST_F(SystemOpener, AProgramThatFailsOrCannotBeStartedIsTold)
{
    std::vector<std::pair<std::string, int>> told;
    const OpenFailed record = [&](const std::string& program, int status) { told.emplace_back(program, status); };

    // A working opener tells nothing.
    CurrentUrlOpener().OpenDefault("http://h:1", record);
    EXPECT_EQ(Recorded("xdg-open"), (QStringList { "1", "http://h:1" }));
    // That nothing was reported can only be seen by giving a report time to arrive; the wait also
    // runs the event loop.
    QTest::qWait(200);
    EXPECT_TRUE(told.empty());

    // xdg-open that finds nothing to open the page with ends with status 3, as xdg-utils' does.
    QFile script(folder.filePath("xdg-open"));
    // Rewriting the existing file keeps the execute permission that WriteRecorder gave it.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    CurrentUrlOpener().OpenDefault("http://h:2", record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 20000));
    EXPECT_EQ(told.back(), std::make_pair(std::string("xdg-open"), 3));

    // No such program on the PATH.
    ASSERT_TRUE(QFile::remove(folder.filePath("xdg-open")));
    CurrentUrlOpener().OpenInNamedBrowser("http://h:3", record);
    // Neither program exists now. The named browser falls back to xdg-open, so the report carries
    // that name, with -1 in place of an exit status because nothing was started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 20000));
    EXPECT_EQ(told.back(), std::make_pair(std::string("xdg-open"), -1));
}

TEST_F(SystemOpener, TextsThatReadAsOptionsAreNotHandedOver)
{
    // Both recorders are in place, so a text handed over to either program would leave a log
    // behind.
    WriteRecorder("x-www-browser");
    CurrentUrlOpener().OpenInNamedBrowser("--remote-debugging-port=9222");
    CurrentUrlOpener().OpenDefault("-x");
    CurrentUrlOpener().OpenDefault("");
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(folder.filePath("x-www-browser.log")));
    EXPECT_FALSE(QFile::exists(folder.filePath("xdg-open.log")));
}

// A typical PC whose searches run until the test lets them end (30 s at most).
class HeldSearch : public test::ForwardingNetwork
{
public:
    HeldSearch()
        : ForwardingNetwork(std::make_unique<test::FakeNetwork>(test::TypicalNetwork()->GetFacts()))
    {
    }
    // Blocks its caller until Release or for 30 s, then searches either way. The lock is given up
    // before the inner search runs. The condition is a flag, so a Release that comes before the
    // wait is not lost, and a wakeup without one does not end it.
    SearchResult Search(const SearchRequest& request) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_release; });
        }
        return m_inner->Search(request);
    }
    // The flag is never set back, so a search started after this does not wait. It is changed
    // under the lock, because otherwise a waiter between its check and its sleep could miss the
    // notification.
    void Release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Watches the window's first frame and its cursor, and ends the run once the search has ended.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(CSetupDlg& dialog, HeldSearch& search)
        : m_dialog(dialog)
        , m_search(search)
    {
        // The filter sees the dialog's events before the dialog does, so the cursor is read before
        // the first frame is drawn.
        dialog.installEventFilter(this);
        connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start(5);
        QTimer::singleShot(20000, &dialog, &QDialog::reject); // a run that never ends fails below
    }
    // These three start with the value that fails the test, so a window that is never painted, or
    // a run cut off by the 20 s limit, cannot pass.
    bool busyAtFirstPaint = true;
    bool busyAfterFirstFrame = false;
    bool endedNotBusy = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            busyAtFirstPaint = m_dialog.cursor().shape() == Qt::BusyCursor;
        }
        return false;
    }

private:
    // Goes through the stages in order: painted, busy cursor seen, search ended. The search is
    // released only once the busy cursor has been seen, so it cannot end before that. The cursor
    // is read again when SearchRunning turns false, and then the dialog is closed, which ends the
    // run.
    void Poll()
    {
        if (!m_painted)
            return;
        if (!busyAfterFirstFrame && m_dialog.cursor().shape() == Qt::BusyCursor) {
            busyAfterFirstFrame = true;
            m_search.Release();
        }
        if (busyAfterFirstFrame && !m_dialog.SearchRunning()) {
            endedNotBusy = m_dialog.cursor().shape() != Qt::BusyCursor;
            m_dialog.reject();
        }
    }

    CSetupDlg& m_dialog;
    HeldSearch& m_search;
    QTimer m_poll;
    bool m_painted = false;
};

TEST(MainWindowRun, TheFirstSearchsBusyCursorComesRightAfterTheFirstFrameAndGoesWithTheSearch)
{
    auto search = std::make_shared<HeldSearch>();
    CSetupDlg dialog(QString(), Language::English, search);
    // Declared after the dialog and the search it refers to, so it is destroyed before them.
    FirstFrameWatch watch(dialog, *search);
    RunMainWindow(dialog);
    search->Release(); // whatever happened, the search's worker must not wait
    EXPECT_FALSE(watch.busyAtFirstPaint) << "the first frame waited for the busy cursor";
    EXPECT_TRUE(watch.busyAfterFirstFrame) << "the busy cursor never came while the search ran";
    EXPECT_TRUE(watch.endedNotBusy) << "the busy cursor outlived the search";
}

} // namespace
} // namespace tessaly
