// tessaly-cli as a whole program in the two-card lab: camsim cameras behind eth0 (side A) and
// behind wlan0 (side B, the default route), the real binary's output and exit statuses, and
// camsim's log of what reached the cameras.
#include "cli_runner.h"

#include "tests/lab/camsim_process.h"
#include "tests/support/lab_guard.h"

#include <csv.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using test::CliRun;
using test::RunCli;
using Fields = std::map<std::string, std::string>;

// The reply's keys with their values; camsim sends them as given.
const Fields kCameraA = { { "name", "Door" },        { "sn", "A1" },
                          { "typeid", "3" },         { "intf", "eth0" },
                          { "ip", "10.77.0.21" },    { "netmask", "255.255.255.0" },
                          { "portctp", "80" },       { "dhcpen", "0" },
                          { "mdns", "10.77.0.254" }, { "sdns", "8.8.8.8" },
                          { "ddnsusr", "user-a" },   { "ddnsp", "secret-a" },
                          { "ddn", "door.example" }, { "mac", "00:11:22:33:44:01" },
                          { "gw", "10.77.0.254" },   { "version", "V1.0 build 7" },
                          { "extport", "8080" },     { "extip", "203.0.113.5" } };
// Side B's values cover what side A's do not: a type above 65535, empty texts that must come
// through as empty, and a name and a version that begin with characters a spreadsheet takes for a
// formula.
const Fields kCameraB = { { "name", "+SUM(1)" },
                          { "sn", "B1" },
                          { "typeid", "65538" },
                          { "intf", "wlan0" },
                          { "ip", "192.168.50.21" },
                          { "netmask", "255.255.255.0" },
                          { "portctp", "8000" },
                          { "dhcpen", "1" },
                          { "mdns", "192.168.50.254" },
                          { "sdns", "" },
                          { "ddnsusr", "" },
                          { "ddnsp", "secret-b" },
                          { "ddn", "" },
                          { "mac", "00:11:22:33:44:02" },
                          { "gw", "192.168.50.254" },
                          { "version", "-2.1" },
                          { "extport", "0" },
                          { "extip", "" } };
// The keys that JSON must carry as integers. In CSV the same keys are exempt from the leading ' of
// formula-like cells, so a key missing here changes both expectations.
const char* const kNumberKeys[] = { "typeid", "portctp", "dhcpen", "extport" };

std::string CameraOption(const Fields& fields, const std::string& extra = {})
{
    std::string text;
    for (const auto& [key, value] : fields)
        text += (text.empty() ? "" : ",") + key + "=" + value;
    return extra.empty() ? text : text + "," + extra;
}

bool IsNumberKey(const std::string& key)
{
    // Comparing a std::string with a C string compares the characters, not the pointers, so keys
    // taken from the maps match here.
    for (const char* number : kNumberKeys) {
        if (key == number)
            return true;
    }
    return false;
}

// The set-IP datagrams that reached camsim.
std::vector<std::string> SetIpDatagrams(const CamsimProcess& camsim)
{
    std::vector<std::string> found;
    for (const std::string& datagram : camsim.ReceivedDatagrams()) {
        // Searches land in the same log. Looking for the command line at position 0 only keeps
        // set-IP commands and leaves out a datagram that merely contains that text further on.
        if (datagram.rfind("CMD setip CTP/1.0\r\n", 0) == 0)
            found.push_back(datagram);
    }
    return found;
}

// Waits (bounded) until camsim's log shows at least `count` set-IP datagrams: camsim may answer
// before it flushes its log line.
void AwaitSetIps(const CamsimProcess& camsim, size_t count)
{
    size_t seen = 0;
    camsim.WaitForLog(
        [&](const std::string&) {
            // The line handed in is ignored and the whole log is counted afresh, so the condition
            // is about the total since camsim started. A caller that sends in several steps must
            // therefore pass the running total, not the number of the last step. A timeout is not
            // reported here; the count that the caller checks next shows it.
            seen = SetIpDatagrams(camsim).size();
            return seen >= count;
        },
        std::chrono::milliseconds(30000));
}

// Counts datagrams, not occurrences: each adds 0 or 1. The line end in the pattern makes the
// serial number match whole, so "P1" does not count a datagram for "P10".
size_t SetIpDatagramsFor(const CamsimProcess& camsim, const std::string& sn)
{
    size_t count = 0;
    for (const std::string& datagram : SetIpDatagrams(camsim))
        count += datagram.find("-sn " + sn + "\r\n") != std::string::npos;
    return count;
}

// Reads CSV text back with libcsv instead of splitting at commas, so that quoted cells with commas
// or quotes come out as their plain values. The first row returned is the header, if the text has
// one.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    struct Sink
    {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> row;
    } sink;
    csv_parser parser {};
    csv_init(&parser, CSV_STRICT);
    // libcsv takes plain function pointers, so the lambdas capture nothing and reach the sink
    // through the user pointer given to csv_parse and csv_fini.
    const auto field = [](void* data, size_t length, void* s) {
        static_cast<Sink*>(s)->row.emplace_back(static_cast<char*>(data), length);
    };
    const auto end = [](int, void* s) {
        auto* sink = static_cast<Sink*>(s);
        sink->rows.push_back(std::move(sink->row));
        // A moved-from vector is valid but its content is unspecified; clearing it makes sure that
        // the next row starts empty.
        sink->row.clear();
    };
    csv_parse(&parser, text.data(), text.size(), field, end, &sink);
    // Ends the last row when the text does not finish with a line break; without this call that
    // row would be missing from the result.
    csv_fini(&parser, field, end, &sink);
    csv_free(&parser);
    return sink.rows;
}

// Gives each test a password file holding "admin", a way to start camsim on either side and a way
// to write plan files. The temporary files are collected in one list, which TearDown deletes.
class CliLab : public test::TwoCardLabGuard
{
protected:
    // Side B is also the side that StartCamsim puts back into the environment after each start, so
    // the two must stay in agreement.
    CliLab()
        : TwoCardLabGuard(CameraSide::B)
    {
    }

    void SetUp() override
    {
        TwoCardLabGuard::SetUp();
        // A skip in the base class's SetUp returns from that function only. Without this check the
        // rest of the set-up would still run outside the lab.
        if (IsSkipped())
            return;
        // mkstemp writes the chosen name over the X characters, so the path has to be a writable
        // array and not a pointer to a literal.
        char path[] = "/tmp/tessaly-cli-test-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        // Listed before anything is written, so that TearDown deletes the file whatever happens
        // later in the test.
        m_files.push_back(path);
        m_passwordFile = path;
        // The temporary stream is closed at the end of the statement, so the password is in the
        // file before a command can read it. The line break is not part of the password: the tests
        // expect "-pswd admin" followed directly by the protocol's line end.
        std::ofstream(m_passwordFile) << "admin\n";
    }

    // GoogleTest calls this after a failed assertion in the test body as well, so temporary files
    // do not outlive a failing test.
    void TearDown() override
    {
        for (const std::string& file : m_files)
            unlink(file.c_str());
    }

    // camsim in camera namespace A or B.
    std::unique_ptr<CamsimProcess> StartCamsim(char side, std::vector<std::string> args)
    {
        // The namespace is chosen through the process environment, so it is switched just for the
        // construction and put back to side B right after. Both per-side variables must be set,
        // since setenv may not be given a null value.
        setenv("TESSALY_LAB_CAMERA_NS",
               std::getenv(side == 'A' ? "TESSALY_LAB_CAMERA_NS_A" : "TESSALY_LAB_CAMERA_NS_B"), 1);
        auto camsim = std::make_unique<CamsimProcess>(std::move(args));
        setenv("TESSALY_LAB_CAMERA_NS", std::getenv("TESSALY_LAB_CAMERA_NS_B"), 1);
        return camsim;
    }

    // Writes the text to a new file and returns its path. The file stays until TearDown, so one
    // plan can be given to several runs, such as a table and a JSON dry run.
    std::string WriteFile(const std::string& text)
    {
        char path[] = "/tmp/tessaly-cli-plan-XXXXXX";
        const int fd = mkstemp(path);
        (void)!write(fd, text.data(), text.size());
        close(fd);
        m_files.push_back(path);
        return path;
    }

    // Tests that need another password write over this file; opening it for output empties it
    // first, so only the latest text counts.
    std::string m_passwordFile;
    std::vector<std::string> m_files;
};

// Compares both output formats with the same tables that camsim was started from, field by field,
// so a key that is lost, renamed or changes its type fails under its own name in the trace.
TEST_F(CliLab, JsonAndCsvCarryEveryFieldOfTheCamerasOnBothCards)
{
    auto sideA = StartCamsim('A', { "--camera", CameraOption(kCameraA) });
    auto sideB = StartCamsim('B', { "--camera", CameraOption(kCameraB) });
    ASSERT_TRUE(sideA->ready()) << sideA->error();
    ASSERT_TRUE(sideB->ready()) << sideB->error();

    const CliRun json = RunCli({ "search", "--format", "json" });
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["sn"], "A1"); // by serial number, whichever answered first
    const struct
    {
        const Fields& fields;
        const char* card;
        // This computer's own address on that card, not the camera's. It shows that the result
        // records the card on which the answer came in.
        const char* cardAddress;
    } sides[] = { { kCameraA, "eth0", "10.77.0.1" }, { kCameraB, "wlan0", "192.168.50.10" } };
    for (const auto& side : sides) {
        const std::string sn = side.fields.at("sn");
        SCOPED_TRACE(sn);
        const auto object = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o["sn"] == sn; });
        ASSERT_NE(object, list.end()) << json.out;
        for (const auto& [key, value] : side.fields) {
            SCOPED_TRACE(key);
            // The JSON run is made without --with-secrets, so the key itself must be absent, not
            // just empty. The CSV run below gives the option and has no such exception: there the
            // column must hold "secret-a" or "secret-b".
            if (key == "ddnsp") {
                EXPECT_FALSE(object->contains(key));
            } else if (IsNumberKey(key)) {
                // The type is asserted first because a number sent as the text "3" would make the
                // conversion on the next line throw instead of giving a readable failure.
                ASSERT_TRUE((*object)[key].is_number_integer());
                EXPECT_EQ((*object)[key].get<long long>(), std::stoll(value));
            } else {
                EXPECT_EQ((*object)[key], value);
            }
        }
        EXPECT_EQ((*object)["host_interface"], side.card);
        EXPECT_EQ((*object)["host_address"], side.cardAddress);
    }

    const CliRun csv = RunCli({ "search", "--format", "csv", "--with-secrets" });
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = ParseCsv(csv.out);
    // At least a header and one camera: the code below takes the front row and searches from the
    // second one on.
    ASSERT_GE(rows.size(), 2u);
    const std::vector<std::string>& header = rows.front();
    for (const auto& side : sides) {
        const std::string sn = side.fields.at("sn");
        SCOPED_TRACE(sn);
        // Columns are looked up by name in the header, so the test does not depend on their order.
        const auto snColumn = std::find(header.begin(), header.end(), "sn") - header.begin();
        const auto row = std::find_if(rows.begin() + 1, rows.end(), [&](const auto& r) { return r[snColumn] == sn; });
        ASSERT_NE(row, rows.end()) << csv.out;
        // Equal lengths make an index found in the header valid in this row too, which the
        // unchecked accesses below rely on.
        ASSERT_EQ(row->size(), header.size());
        for (const auto& [key, value] : side.fields) {
            SCOPED_TRACE(key);
            const auto column = std::find(header.begin(), header.end(), key) - header.begin();
            // A key that is not in the header gives an index equal to the header's size, which
            // this stops before it is used on the row.
            ASSERT_LT(static_cast<size_t>(column), header.size());
            // Text cells that a spreadsheet would run as a formula carry a leading '.
            const bool formula
                = !IsNumberKey(key) && !value.empty() && std::string("=+-@").find(value[0]) != std::string::npos;
            // For side B the name +SUM(1) is expected as '+SUM(1) and the version -2.1 as '-2.1,
            // while typeid 65538 and the empty sdns stay as they are.
            EXPECT_EQ((*row)[column], formula ? "'" + value : value);
        }
        const auto interfaceColumn = std::find(header.begin(), header.end(), "host_interface") - header.begin();
        const auto addressColumn = std::find(header.begin(), header.end(), "host_address") - header.begin();
        EXPECT_EQ((*row)[interfaceColumn], side.card);
        EXPECT_EQ((*row)[addressColumn], side.cardAddress);
    }
}

// One camsim plays three cameras that differ only in how they answer a set-IP command, and each
// outcome has its own exit status: 0 accepted, 2 refused, 3 no answer.
TEST_F(CliLab, SetAcceptedRefusedAndUnansweredEachSendOneDatagramAndSayWhatItMeans)
{
    auto camsim
        = StartCamsim('B',
                      { "--camera", "sn=OK1,ip=192.168.50.31,netmask=255.255.255.0,gw=192.168.50.254", "--camera",
                        "sn=NO1,ip=192.168.50.32,netmask=255.255.255.0,gw=192.168.50.254,"
                        "setip=status:403 Forbidden",
                        "--camera",
                        "sn=MUTE1,ip=192.168.50.33,netmask=255.255.255.0,gw=192.168.50.254,"
                        "setip=silent" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    // MUTE1 is listed twice to check two parts of its message. Each entry is a run of its own, so
    // that camera gets two datagrams in total.
    const struct
    {
        const char* sn;
        int status;
        const char* message;
    } cases[] = {
        { "OK1", 0, "Set IP OK, Device will reboot!" },
        { "NO1", 2, "403 Forbidden\nThe camera refused the settings.\n" },
        { "MUTE1", 3, "No response received." },
        { "MUTE1", 3, "\nThe settings went out of wlan0 (192.168.50.10), and no camera answered." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn);
        const CliRun run = RunCli({ "set", c.sn, "--name", "Renamed", "--password-file", m_passwordFile });
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // What the camera answered and what it means are both said on stderr; a set that really
        // sends leaves stdout empty.
        EXPECT_TRUE(run.out.empty()) << run.out;
        // The counts after the loop read camsim's log, so the log line for this camera has to be
        // there before going on. The spaces around the serial number keep it from matching part of
        // another word.
        EXPECT_TRUE(camsim->WaitForLog([&](const std::string& line) {
            return line.rfind("setip ", 0) == 0 && line.find(std::string(" ") + c.sn + " ") != std::string::npos;
        }));
    }
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "OK1"), 1u);
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "NO1"), 1u);
    // Two runs and two datagrams: even a command that gets no answer is not sent a second time
    // within a run.
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "MUTE1"), 2u);
    const std::vector<std::string> sent = SetIpDatagrams(*camsim);
    ASSERT_FALSE(sent.empty());
    // The runs follow one another, so the first datagram is OK1's. Only the name was given on the
    // command line; the address, netmask and gateway are the camera's current ones, because the
    // command carries the full settings and not just the change.
    EXPECT_NE(sent.front().find("-pswd admin\r\n-dhcpen 0\r\n-ip 192.168.50.31\r\n-netmask 255.255.255.0\r\n"
                                "-defgw 192.168.50.254\r\n-name Renamed\r\n"),
              std::string::npos);
}

TEST_F(CliLab, ThePasswordComesFromAFileOrStdinAndNeverFromAnArgument)
{
    auto camsim = StartCamsim(
        'B', { "--camera", "sn=PW1,ip=192.168.50.41,netmask=255.255.255.0,gw=192.168.50.254", "--password", "s3cret" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();

    // Spellings a user might try. Each must end with status 1 and an empty stdout, even where the
    // value is the camera's right password.
    const struct
    {
        const char* label;
        std::vector<std::string> args;
    } asArgument[] = {
        { "--password VALUE", { "set", "PW1", "--name", "X", "--password", "s3cret" } },
        { "--password=VALUE", { "set", "PW1", "--name", "X", "--password=s3cret" } },
        { "-p VALUE", { "set", "PW1", "--name", "X", "-p", "s3cret" } },
        { "--pswd VALUE", { "set", "PW1", "--name", "X", "--pswd", "s3cret" } },
        { "apply --password", { "apply", "plan.csv", "--password", "s3cret" } },
    };
    for (const auto& c : asArgument) {
        SCOPED_TRACE(c.label);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
    }
    // The exit status alone would not show that nothing went out, so the log is checked as well.
    EXPECT_EQ(SetIpDatagrams(*camsim).size(), 0u);

    // Standard input that is no terminal and no password option: refused before anything is sent.
    const CliRun none = RunCli({ "set", "PW1", "--name", "X" }, "s3cret\n");
    EXPECT_EQ(none.status, 1);
    // The message has to name an option that does work, since the password was offered on stdin
    // without --password-stdin.
    EXPECT_NE(none.err.find("--password-file"), std::string::npos) << none.err;
    EXPECT_EQ(SetIpDatagrams(*camsim).size(), 0u);

    const CliRun fromStdin = RunCli({ "set", "PW1", "--name", "FromStdin", "--password-stdin" }, "s3cret\n");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    // A file with Windows line ends and a second line: only the text before the first line end is
    // the password, so this must work just as the one-line file does.
    std::ofstream(m_passwordFile) << "s3cret\r\nsecond line\n";
    const CliRun fromFile = RunCli({ "set", "PW1", "--name", "FromFile", "--password-file", m_passwordFile });
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    std::ofstream(m_passwordFile) << "wrong\n";
    const CliRun wrong = RunCli({ "set", "PW1", "--name", "Wrong", "--password-file", m_passwordFile });
    // A wrong password is found out by the camera, not by the program. The command is sent, and
    // the camera's 401 counts as a refusal with status 2.
    EXPECT_EQ(wrong.status, 2) << wrong.err;
    EXPECT_NE(wrong.err.find("401"), std::string::npos);

    // Three are due: from stdin, from the file and with the wrong password. The refused runs
    // before them must have added none.
    AwaitSetIps(*camsim, 3);
    const std::vector<std::string> sent = SetIpDatagrams(*camsim);
    ASSERT_EQ(sent.size(), 3u);
    // The datagrams are in the order of the runs. Because the pattern includes the line end, a
    // carriage return kept from the file would show up as a mismatch.
    EXPECT_NE(sent[0].find("-pswd s3cret\r\n"), std::string::npos);
    EXPECT_NE(sent[1].find("-pswd s3cret\r\n"), std::string::npos);
    EXPECT_NE(sent[2].find("-pswd wrong\r\n"), std::string::npos);
    // Both streams are searched together, as the password must appear on neither, whether the
    // camera accepted the command or refused it.
    for (const CliRun* run : { &fromStdin, &fromFile, &wrong })
        EXPECT_EQ((run->out + run->err).find("s3cret"), std::string::npos);
}

// Runs the program on a terminal of its own. Each case states what is typed, how the program must
// end, whether it may prompt and how many datagrams it may add.
TEST_F(CliLab, ATerminalsPromptReadsThePasswordWithoutEchoAndGivesTheEchoBack)
{
    auto camsim = StartCamsim(
        'B',
        { "--camera", "sn=TTY1,ip=192.168.50.42,netmask=255.255.255.0,gw=192.168.50.254", "--password", "s3cret" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    const std::string prompt = "Password of admin: ";
    const std::string piped = "s3cret\n";
    const struct
    {
        const char* label;
        std::vector<std::string> args;
        const std::string* stdinInput; // null: stdin is the terminal too
        // A carriage return is what the Enter key sends, and byte 3 is Ctrl-C, which the terminal
        // turns into an interrupt signal.
        std::string typed;
        // A run ended by a signal has no exit status, so the Ctrl-C case expects -1 here and
        // SIGINT in the next field. The others expect signal 0.
        int status;
        int signal;
        bool prompts;
        size_t sent;
        const char* message;
    } cases[] = {
        { "typed at the prompt",
          { "set", "TTY1", "--name", "Typed" },
          nullptr,
          "s3cret\r",
          0,
          0,
          true,
          1,
          "Set IP OK" },
        { "--password-stdin typed at the terminal",
          { "set", "TTY1", "--name", "Stdin", "--password-stdin" },
          nullptr,
          "s3cret\r",
          0,
          0,
          true,
          1,
          "Set IP OK" },
        { "Ctrl-C at the prompt", { "set", "TTY1", "--name", "Gone" }, nullptr, "\x03", -1, SIGINT, true, 0, "" },
        // The terminal is there, but standard input is a pipe: no prompt, and the command says why.
        { "stdin is no terminal", { "set", "TTY1", "--name", "Piped" }, &piped, "", 1, 0, false, 0, "--password-file" },
    };
    // All cases share one camsim and its log, so the expected number is a running total: 1, 2, 2
    // and 2 after the four cases.
    size_t sentSoFar = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const test::TerminalRun run = test::RunCliOnTerminal(c.args, c.prompts ? prompt : "", c.typed, c.stdinInput);
        EXPECT_EQ(run.status, c.status) << run.screen;
        EXPECT_EQ(run.signal, c.signal) << run.screen;
        EXPECT_EQ(run.promptSeen, c.prompts) << run.screen;
        EXPECT_EQ(run.screen.find(prompt) != std::string::npos, c.prompts) << run.screen;
        // The typed characters would be on the screen if the terminal still echoed while the
        // password was read.
        EXPECT_EQ(run.screen.find("s3cret"), std::string::npos) << run.screen;
        EXPECT_NE(run.screen.find(c.message), std::string::npos) << run.screen;
        // Checked after the interrupted run too: ending at the prompt must not leave the user's
        // terminal without echo.
        EXPECT_TRUE(run.echoAfter);
        sentSoFar += c.sent;
        // Waiting makes sense only when a datagram is due. The comparison that follows also
        // catches one too many.
        if (c.sent > 0)
            AwaitSetIps(*camsim, sentSoFar);
        EXPECT_EQ(SetIpDatagrams(*camsim).size(), sentSoFar);
    }
    for (const std::string& datagram : SetIpDatagrams(*camsim))
        EXPECT_NE(datagram.find("-pswd s3cret\r\n"), std::string::npos) << datagram;
}

// With setip=keep a camera accepts the command and goes on with its old settings. Being accepted
// and being back are therefore separate results, and the wait must compare settings and not only
// see the camera answer.
TEST_F(CliLab, AnAcceptedCameraThatKeepsItsOldSettingsIsNotBackInTime)
{
    auto camsim
        = StartCamsim('B',
                      { "--camera", "sn=STAY1,ip=192.168.50.36,netmask=255.255.255.0,gw=192.168.50.254,setip=keep",
                        "--camera", "sn=STAY2,ip=192.168.50.37,netmask=255.255.255.0,gw=192.168.50.254,setip=keep",
                        "--camera", "sn=GO1,ip=192.168.50.38,netmask=255.255.255.0,gw=192.168.50.254" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();

    const CliRun set = RunCli({ "set", "STAY1", "--name", "New", "--wait", "3", "--password-file", m_passwordFile });
    // Status 6 stands for accepted but not back in time, which keeps it apart from a refusal (2)
    // and from no answer (3).
    EXPECT_EQ(set.status, 6) << set.err;
    EXPECT_NE(set.err.find("Set IP OK, Device will reboot!"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("Camera STAY1 did not come back with its new settings in time."), std::string::npos)
        << set.err;
    EXPECT_EQ(set.out, "");
    AwaitSetIps(*camsim, 1);
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "STAY1"), 1u);
    EXPECT_TRUE(camsim->WaitForLog([](const std::string& line) {
        return line.rfind("setip ", 0) == 0 && line.find(" STAY1 accepted-kept") != std::string::npos;
    }));

    // In a plan, the row whose camera keeps its settings is the one not back; the other is.
    const std::string plan = WriteFile("sn,name\nSTAY2,North\nGO1,South\n");
    const CliRun apply
        = RunCli({ "apply", plan, "--wait", "5", "--format", "json", "--password-file", m_passwordFile });
    // One camera that is not back is enough for status 6, although the other row succeeded. The
    // JSON report tells which is which.
    EXPECT_EQ(apply.status, 6) << apply.err << apply.out;
    const nlohmann::json report = nlohmann::json::parse(apply.out);
    ASSERT_EQ(report.size(), 2u);
    // The report follows the plan's order, so the rows can be checked by index.
    EXPECT_EQ(report[0]["sn"], "STAY2");
    EXPECT_EQ(report[0]["result"], "accepted");
    EXPECT_EQ(report[0]["back"], false);
    EXPECT_EQ(report[1]["sn"], "GO1");
    EXPECT_EQ(report[1]["result"], "accepted");
    EXPECT_EQ(report[1]["back"], true);
    // Three is the total for this camsim: one for STAY1 above and one for each of the plan's two
    // rows.
    AwaitSetIps(*camsim, 3);
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "STAY2"), 1u);
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "GO1"), 1u);
}

// FAR1's own address belongs to no subnet of this computer, and the default route leads to side B.
// Plain routing would send the command out of the wrong card, so it has to go out of the card on
// which the camera was found.
TEST_F(CliLab, ACameraBehindTheOtherCardIsSetThroughThatCardOnly)
{
    auto sideA = StartCamsim('A',
                             { "--camera", "sn=FAR1,ip=10.10.0.5,netmask=255.255.0.0,gw=10.10.0.1", "--camera",
                               "sn=NEAR1,ip=10.77.0.2,netmask=255.255.255.0,gw=10.77.0.254" });
    auto sideB = StartCamsim('B', { "--camera", "sn=B9,ip=192.168.50.99,netmask=255.255.255.0,gw=192.168.50.254" });
    ASSERT_TRUE(sideA->ready()) << sideA->error();
    ASSERT_TRUE(sideB->ready()) << sideB->error();

    // Same as this computer on eth0, which has no gateway of its own: the PC's address there is
    // the gateway, and the first free address skips the camera at .2.
    const CliRun dry = RunCli({ "set", "FAR1", "--same-as-pc", "--dry-run" });
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("-ip 10.77.0.3\r\n-netmask 255.255.255.0\r\n-defgw 10.77.0.1\r\n"), std::string::npos)
        << dry.out;
    EXPECT_EQ(dry.err,
              "Same as this computer: camera FAR1 gets the address 10.77.0.3 (netmask 255.255.255.0, gateway "
              "10.77.0.1).\n");

    // The same command without --dry-run, so the choice checked above is now really sent.
    const CliRun run = RunCli({ "set", "FAR1", "--same-as-pc", "--password-file", m_passwordFile });
    EXPECT_EQ(run.status, 0) << run.err;
    AwaitSetIps(*sideA, 1);
    EXPECT_EQ(SetIpDatagramsFor(*sideA, "FAR1"), 1u);
    // Checked after side A has its datagram, so the command has gone out by the time side B is
    // found without one.
    EXPECT_EQ(SetIpDatagrams(*sideB).size(), 0u);
}

// No password is given, and the run still succeeds: a dry run does not need one and shows
// asterisks in its place.
TEST_F(CliLab, DryRunMasksThePasswordAndSendsNothing)
{
    auto camsim = StartCamsim('B', { "--camera", "sn=DRY1,ip=192.168.50.51,netmask=255.255.255.0,gw=192.168.50.254" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    const CliRun run = RunCli({ "set", "DRY1", "--ip", "192.168.50.151", "--dry-run" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("CMD setip CTP/1.0\r\nContent-Length: ", 0), 0u) << run.out;
    // The -interface line holds the camera's present address, .51, while -ip holds the new one,
    // .151. Mixing up the two would fail here.
    EXPECT_NE(
        run.out.find("-sn DRY1\r\n-interface 192.168.50.51\r\n-pswd ********\r\n-dhcpen 0\r\n-ip 192.168.50.151\r\n"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(SetIpDatagrams(*camsim).size(), 0u);
}

TEST_F(CliLab, ApplyDryRunShowsTheChangesOfBothCardsCamerasAndSendsNothing)
{
    auto sideA = StartCamsim('A',
                             { "--camera", "sn=DA1,ip=192.168.1.64,netmask=255.255.255.0,gw=192.168.1.1,name=cam",
                               "--camera", "sn=DA2,ip=192.168.1.64,netmask=255.255.255.0,gw=192.168.1.1,name=cam" });
    auto sideB = StartCamsim(
        'B', { "--camera", "sn=DB1,ip=192.168.50.55,netmask=255.255.255.0,gw=192.168.50.254,name=Office" });
    ASSERT_TRUE(sideA->ready()) << sideA->error();
    ASSERT_TRUE(sideB->ready()) << sideB->error();
    // Empty cells in DB1's row mean that the setting stays. Its name is the one the camera already
    // has, so the row asks for no change at all.
    const std::string plan = WriteFile("sn,ip,netmask,gateway,name\n"
                                       "DA1,10.77.0.31,255.255.255.0,10.77.0.1,North\n"
                                       "DA2,10.77.0.32,255.255.255.0,10.77.0.1,South\n"
                                       "DB1,,,,Office\n");

    const CliRun table = RunCli({ "apply", plan, "--dry-run" });
    ASSERT_EQ(table.status, 0) << table.err;
    // Only settings that differ are listed: the netmask is in the plan but equals the cameras'
    // own, so it has no line. Row numbers count the header as row 1, which makes the first camera
    // row 2.
    EXPECT_EQ(table.out,
              "Row  S/N  Setting  Now           Then\n"
              "2    DA1  ip       192.168.1.64  10.77.0.31\n"
              "          gateway  192.168.1.1   10.77.0.1\n"
              "          name     cam           North\n"
              "3    DA2  ip       192.168.1.64  10.77.0.32\n"
              "          gateway  192.168.1.1   10.77.0.1\n"
              "          name     cam           South\n"
              "4    DB1  no change\n");
    EXPECT_EQ(table.err, "Nothing was sent.\n");

    const CliRun json = RunCli({ "apply", plan, "--dry-run", "--format", "json" });
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json changes = nlohmann::json::parse(json.out);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1]["sn"], "DA2");
    EXPECT_EQ(changes[1]["now"]["ip"], "192.168.1.64");
    EXPECT_EQ(changes[1]["then"]["ip"], "10.77.0.32");
    // A camera without changes stays in the list with an empty object, so the entries still
    // correspond to the plan's rows.
    EXPECT_EQ(changes[2]["then"], nlohmann::json::object());
    EXPECT_EQ(json.err, "Nothing was sent.\n");

    // Both sides' logs show the searches, and neither shows a set-IP command.
    for (const CamsimProcess* side : { sideA.get(), sideB.get() }) {
        // Seeing the search in each log first proves that camsim received and logged this
        // program's traffic; only then does a count of zero set-IP commands mean something.
        EXPECT_TRUE(side->WaitForLog([&](const std::string&) {
            const std::vector<std::string> seen = side->ReceivedDatagrams();
            return std::any_of(seen.begin(), seen.end(),
                               [](const std::string& d) { return d.rfind("SEARCH * CTP/1.0\r\n", 0) == 0; });
        }));
    }
    EXPECT_EQ(SetIpDatagrams(*sideA).size(), 0u);
    EXPECT_EQ(SetIpDatagrams(*sideB).size(), 0u);
}

// Each case must be stopped by the program's own checks, before a camera hears of it.
TEST_F(CliLab, ConflictsAndBadInputSendNothing)
{
    auto camsim = StartCamsim('B',
                              { "--camera", "sn=C1,ip=192.168.50.61,netmask=255.255.255.0,gw=192.168.50.254",
                                "--camera", "sn=C2,ip=192.168.50.62,netmask=255.255.255.0,gw=192.168.50.254" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    // A device that no camera of the list accounts for, in the PC's neighbour table.
    ASSERT_EQ(std::system("ip neigh replace 192.168.50.77 lladdr 02:00:00:00:00:77 dev wlan0 nud permanent"), 0);
    // The destructor takes the neighbour entry out again however the test is left, including by a
    // failed assertion. The entry is permanent and would otherwise disturb later tests in the same
    // lab.
    struct Remove
    {
        ~Remove() { (void)!std::system("ip neigh del 192.168.50.77 dev wlan0 2>/dev/null"); }
    } remove;
    const struct
    {
        const char* label;
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        { "a neighbour's address",
          { "set", "C1", "--ip", "192.168.50.77" },
          1,
          "Address 192.168.50.77 is already used by another device on the network (in this computer's neighbour "
          "table); give --force to send it all the same." },
        { "another camera's address",
          { "set", "C1", "--ip", "192.168.50.62" },
          1,
          "Address 192.168.50.62 is already used by camera C2" },
        { "the PC's address",
          { "set", "C1", "--ip", "192.168.50.10" },
          1,
          "Address 192.168.50.10 is already used by this computer" },
        { "gateway outside the subnet",
          { "set", "C1", "--gateway", "10.1.1.1" },
          1,
          "IP address doesn't locate in the same network with gateway!" },
        { "no address", { "set", "C1", "--ip", "192.168.50.300" }, 1, "is not an IPv4 address" },
        { "an incomplete address",
          { "set", "C1", "--gateway", "10.73.." },
          1,
          "gateway \"10.73..\" is an incomplete address: give all four numbers, such as 192.168.1.20." },
        { "unknown camera",
          { "set", "NOPE", "--name", "x" },
          5,
          "Camera NOPE was not found among 2 cameras that answered." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        // A valid password source is added to each case, so that a missing password cannot be the
        // reason for the refusal.
        args.insert(args.end(), { "--password-file", m_passwordFile });
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // One check covers all the cases, because none of them may have sent anything.
    EXPECT_EQ(SetIpDatagrams(*camsim).size(), 0u);
}

// In the lab with a card without carrier (eth2) and a card that is down (eth3), as
// run_in_two_card_lab.sh --card-without-carrier --card-down makes it.
TEST_F(CliLab, CardsWithoutLinkAreNamedOnStderrAndTheStatusIsKept)
{
    // if_nametoindex gives 0 for a name that no card has, so the test is skipped in a lab made
    // without the two extra cards.
    if (if_nametoindex("eth2") == 0 || if_nametoindex("eth3") == 0)
        GTEST_SKIP() << "needs run_in_two_card_lab.sh --card-without-carrier --card-down";
    auto camsim = StartCamsim('B', { "--camera", "sn=W1,ip=192.168.50.41" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();

    const CliRun table = RunCli({ "search" });
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("W1"), std::string::npos) << table.out;
    // Compared whole: both cards stand on one line, and nothing else may be on stderr when the
    // search succeeds.
    EXPECT_EQ(table.err, "eth2: no link, not searched. eth3: no link, not searched.\n");
    const CliRun json = RunCli({ "search", "--format", "json" });
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 1u) << "stdout holds the data only";
    // The notice must not depend on the output format, and it stays off stdout, where it would
    // break the JSON.
    EXPECT_EQ(json.err, table.err);

    // Set only around the one run and removed again, because the variable belongs to the test
    // process and would change the language of the runs that follow.
    setenv("LANGUAGE", "zh_CN.UTF-8", 1);
    const CliRun chinese = RunCli({ "search" });
    unsetenv("LANGUAGE");
    EXPECT_EQ(chinese.status, 0);
    EXPECT_EQ(chinese.err, "eth2：没有连接，未搜索。eth3：没有连接，未搜索。\n");

    // Nothing found: the same sentences among the hints, and the status for nothing found.
    const CliRun missing = RunCli({ "search", "--serial", "NOPE" });
    EXPECT_EQ(missing.status, 5);
    EXPECT_NE(missing.err.find("eth3: no link, not searched."), std::string::npos) << missing.err;
    // The two cards have no link for different reasons, and the advice to check the cable is for
    // eth2, which is up but has no carrier.
    EXPECT_NE(missing.err.find("eth2 has no link (no carrier): check its cable."), std::string::npos) << missing.err;
}

// Takes a plan with CRLF line ends, a quoted comma and an empty cell through sending, waiting and
// a new search.
TEST_F(CliLab, ApplyAValidPlanAndWaitForTheCamerasToComeBack)
{
    auto camsim = StartCamsim('B',
                              { "--camera", "sn=P1,ip=192.168.50.71,netmask=255.255.255.0,gw=192.168.50.254",
                                "--camera", "sn=P2,ip=192.168.50.72,netmask=255.255.255.0,gw=192.168.50.254" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    // The two swap addresses, which the plan allows: each gives its own up.
    const std::string plan = WriteFile("sn,ip,name,port\r\n"
                                       "P1,192.168.50.72,\"North, gate\",\r\n"
                                       "P2,192.168.50.71,South,8080\r\n");
    const CliRun run = RunCli({ "apply", plan, "--wait", "30", "--format", "json", "--password-file", m_passwordFile });
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    ASSERT_EQ(report.size(), 2u);
    // The header is row 1, so the first camera's row is 2, the number a spreadsheet shows for it.
    EXPECT_EQ(report[0]["row"], 2);
    EXPECT_EQ(report[0]["sn"], "P1");
    EXPECT_EQ(report[0]["ip"], "192.168.50.72");
    EXPECT_EQ(report[1]["row"], 3);
    for (const auto& row : report) {
        EXPECT_EQ(row["result"], "accepted");
        // Back means answering with the new settings. As the two swap addresses, an answer from
        // the expected address alone could come from the other camera.
        EXPECT_EQ(row["back"], true);
    }
    AwaitSetIps(*camsim, 2);
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "P1"), 1u);
    EXPECT_EQ(SetIpDatagramsFor(*camsim, "P2"), 1u);
    const std::vector<std::string> sent = SetIpDatagrams(*camsim);
    ASSERT_EQ(sent.size(), 2u);
    // The quotes belong to the CSV only; the camera gets the name with its comma and without them.
    EXPECT_NE(sent[0].find("-name North, gate\r\n"), std::string::npos);
    // P1's port cell is empty, and its command still carries a port, 80. P2's cell gives 8080.
    EXPECT_NE(sent[0].find("-port 80\r\n"), std::string::npos);
    EXPECT_NE(sent[1].find("-port 8080\r\n"), std::string::npos);

    // A separate search confirms the report: P2 started at .72 and now answers with .71.
    const CliRun search = RunCli({ "search", "--serial", "P2", "--format", "json" });
    ASSERT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(nlohmann::json::parse(search.out)[0]["ip"], "192.168.50.71");
}

// Row 2 is valid on its own and must still not be sent. The whole plan is checked before the first
// command goes out, so a plan is never left half done because of a conflict.
TEST_F(CliLab, APlanWithAConflictSendsNothing)
{
    auto camsim = StartCamsim('B',
                              { "--camera", "sn=Q1,ip=192.168.50.81,netmask=255.255.255.0,gw=192.168.50.254",
                                "--camera", "sn=Q2,ip=192.168.50.82,netmask=255.255.255.0,gw=192.168.50.254",
                                "--camera", "sn=KEEP,ip=192.168.50.90,netmask=255.255.255.0,gw=192.168.50.254" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    const std::string plan = WriteFile("sn,ip\n"
                                       "Q1,192.168.50.181\n"
                                       "Q2,192.168.50.90\n"
                                       "GONE,192.168.50.183\n");
    const CliRun run = RunCli({ "apply", plan, "--password-file", m_passwordFile });
    EXPECT_EQ(run.status, 1);
    // KEEP is not in the plan and so does not give its address up, unlike the two cameras of the
    // swap in the test above.
    EXPECT_NE(run.err.find("row 3: Address 192.168.50.90 is already used by camera KEEP"), std::string::npos)
        << run.err;
    // A second problem is reported in the same run, so the checks go on after the first one they
    // find.
    EXPECT_NE(run.err.find("row 4: Camera GONE was not found among 3 cameras that answered."), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Nothing was sent."), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SetIpDatagrams(*camsim).size(), 0u);
}

TEST_F(CliLab, ShowAsksTheTypeAndNothingFoundSaysWhy)
{
    // The search reply gives type 0 and the TCP answer gives 9, so the 9 expected below can only
    // come from asking the camera itself.
    auto camsim = StartCamsim('B', { "--camera", "sn=T1,ip=192.168.50.91,typeid=0,portctp=80,tcptypeid=9" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    const CliRun show = RunCli({ "show", "T1", "--format", "json" });
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(nlohmann::json::parse(show.out)[0]["typeid"], 9);

    const CliRun missing = RunCli({ "search", "--serial", "NOPE", "--format", "json" });
    EXPECT_EQ(missing.status, 5);
    // An empty list is still valid JSON, so a script can parse stdout without looking at the
    // status first.
    EXPECT_EQ(missing.out, "[]\n");
    // The sentence may stand alone or follow other words, so both spellings of its first letter
    // pass.
    EXPECT_TRUE(missing.err.find("no camera answered.") != std::string::npos
                || missing.err.find("No camera answered.") != std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("firewall"), std::string::npos);
    // The HELO for NOPE finds nothing; the whole segment's search says who did answer.
    const CliRun missingShow = RunCli({ "show", "NOPE" });
    EXPECT_EQ(missingShow.status, 5);
    EXPECT_EQ(missingShow.err, "Camera NOPE was not found: the only camera that answered is T1.\n");
    EXPECT_EQ(missingShow.out, "");

    // The texts follow the locale, as the window's do.
    setenv("LANGUAGE", "zh_CN.UTF-8", 1);
    const CliRun chinese = RunCli({ "search", "--serial", "NOPE" });
    unsetenv("LANGUAGE");
    EXPECT_EQ(chinese.status, 5);
    EXPECT_NE(chinese.err.find("没有找到摄像机NOPE。"), std::string::npos) << chinese.err;
    EXPECT_NE(chinese.err.find("没有摄像机应答。"), std::string::npos) << chinese.err;
}

// The failures differ in cause and in message but share status 3, the one a set without an answer
// gives.
TEST_F(CliLab, ShowSaysWhyTheTypeIsUnknownAndExitsAsForNoAnswer)
{
    const struct
    {
        const char* label;
        std::vector<std::string> camsim;
        const char* message;
        double atMostSeconds; // generous; the query's own waits are 0.5 s and 5 s
    } cases[] = {
        { "a port that takes the question and says nothing",
          { "--camera", "sn=U1,ip=192.168.50.92,typeid=0,tcp=silent" },
          "Type unknown: no answer on port 80 within 5 s\n",
          20 },
        { "a port that sends interim replies without end",
          { "--camera", "sn=U1,ip=192.168.50.92,typeid=0,tcp=endless100" },
          "Type unknown: no answer on port 80 within 5 s\n",
          20 },
        { "an address that nobody answers",
          { "--camera", "sn=U1,ip=172.31.0.5,typeid=0", "--no-tcp" },
          "Type unknown: no answer on port 80 within 0.5 s\n",
          15 },
        { "a closed port",
          { "--camera", "sn=U1,ip=192.168.50.92,typeid=0", "--no-tcp" },
          "Type unknown: port 80 refused the connection\n",
          15 },
    };
    // Each round's camsim is destroyed before the next one starts, so only one U1 exists at a
    // time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto camsim = StartCamsim('B', c.camsim);
        ASSERT_TRUE(camsim->ready()) << camsim->error();
        // The steady clock is not moved by changes to the system time, so the measured span is
        // reliable.
        const auto started = std::chrono::steady_clock::now();
        const CliRun show = RunCli({ "show", "U1" });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(show.status, 3) << show.err;
        EXPECT_NE(show.err.find(c.message), std::string::npos) << show.err;
        EXPECT_NE(show.out.find("S/N:          U1\n"), std::string::npos) << "the record is shown all the same";
        // The time covers the whole run, search included. It matters most for the interim replies:
        // they keep data coming, and the limit of 5 s must still end the wait.
        EXPECT_LT(took.count(), c.atMostSeconds);
    }
}

TEST_F(CliLab, APortHeldByAnotherProgramStopsTheSearch)
{
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    // Zeroed first, which leaves the address at INADDR_ANY: the port is then held on all cards,
    // not just on one.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(7999);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const CliRun run = RunCli({ "search" });
    // The port must stay held until the command has ended. It is released before the checks, so a
    // failure there does not keep it from later tests.
    close(holder);
    EXPECT_EQ(run.status, 4) << run.err;
    // The text is compared up to the place where the holder is named, since that part depends on
    // how the test program is called.
    EXPECT_NE(run.err.find("The search did not run: UDP port 7999 is in use by "), std::string::npos) << run.err;
}

} // namespace
} // namespace tessaly
