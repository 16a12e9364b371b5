// The command line and its options, and the system opener's argument vector.
#include "ui/opener.h"
#include "ui/setup_app.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

TEST(CommandTail, ArgumentsJoinedBySingleBlanks)
{
    struct Case
    {
        const char* label;
        QStringList arguments;
        QString tail;
    };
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
        QStringList serialWords;
        QString unknownOption;
    };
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

// The real program, with options that answer before any window or search exists.
TEST(Program, AnswersItsOptionsAndRefusesUnknownOnesWithStatusOne)
{
    const char* program = std::getenv("TESSALY_PROGRAM");
    ASSERT_NE(program, nullptr) << "the test runs with TESSALY_PROGRAM set";
    struct Case
    {
        const char* label;
        QStringList arguments;
        int status;
        const char* stdoutPattern; // a regular expression; "^$" for nothing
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
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(out.contains(QRegularExpression(QString::fromLatin1(c.stdoutPattern)))) << out.toStdString();
        EXPECT_TRUE(err.contains(QRegularExpression(QString::fromLatin1(c.stderrPattern)))) << err.toStdString();
    }
}

// The system opener starts the desktop's programs with the text as one argument, never through
// a shell. Fake x-www-browser and xdg-open on the PATH record what they are given.
class SystemOpener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        m_path = qgetenv("PATH");
        qputenv("PATH", folder.path().toLocal8Bit());
        WriteRecorder("xdg-open");
    }
    void TearDown() override { qputenv("PATH", m_path); }

    void WriteRecorder(const QString& name)
    {
        QFile script(folder.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n")
                         .arg(folder.filePath(name + ".log"))
                         .toLocal8Bit());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // What `name` was started with: the argument count, then the first argument.
    QStringList Recorded(const QString& name)
    {
        QFile log(folder.filePath(name + ".log"));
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
    QTest::qWait(200);
    EXPECT_TRUE(told.empty());

    // xdg-open that finds nothing to open the page with ends with status 3, as xdg-utils' does.
    QFile script(folder.filePath("xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    CurrentUrlOpener().OpenDefault("http://h:2", record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 20000));
    EXPECT_EQ(told.back(), std::make_pair(std::string("xdg-open"), 3));

    // No such program on the PATH.
    ASSERT_TRUE(QFile::remove(folder.filePath("xdg-open")));
    CurrentUrlOpener().OpenInNamedBrowser("http://h:3", record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 20000));
    EXPECT_EQ(told.back(), std::make_pair(std::string("xdg-open"), -1));
}

TEST_F(SystemOpener, TextsThatReadAsOptionsAreNotHandedOver)
{
    WriteRecorder("x-www-browser");
    CurrentUrlOpener().OpenInNamedBrowser("--remote-debugging-port=9222");
    CurrentUrlOpener().OpenDefault("-x");
    CurrentUrlOpener().OpenDefault("");
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(folder.filePath("x-www-browser.log")));
    EXPECT_FALSE(QFile::exists(folder.filePath("xdg-open.log")));
}

} // namespace
} // namespace tessaly
