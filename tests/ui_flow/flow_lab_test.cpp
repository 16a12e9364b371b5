// The window end to end in the network lab: the real dialog, driven with QTest, against
// simulated cameras in the camera namespace.
#include "flow_support.h"

#include "core/save_flow.h"
#include "tests/lab/camsim_process.h"
#include "tests/support/lab_guard.h"
#include "ui/language.h"
#include "ui/link_label.h"

#include <QComboBox>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tessaly {
namespace {

using namespace flowtest;

// Every test here broadcasts: it runs only inside the lab, never in the machine's namespace.
class FlowLab : public test::LabGuard
{
protected:
    // Starts camsim with one --camera per settings, then `extra` options.
    void StartCameras(const std::vector<std::string>& settingsList, const std::vector<std::string>& extra = {})
    {
        // Each settings string becomes two arguments, "--camera" and the string itself. The extra
        // options follow after the last camera, so three cameras and "--no-tcp" make seven
        // arguments.
        std::vector<std::string> args;
        for (const std::string& settings : settingsList) {
            args.push_back("--camera");
            args.push_back(settings);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        // The fixture owns the simulator. A second call in one test would start the new process
        // first and then drop the old one, because the new object is built before the assignment.
        m_camsim = std::make_unique<lab::CamsimProcess>(args);
        ASSERT_TRUE(m_camsim->ready()) << m_camsim->error();
    }

    // How many setip commands camsim has received so far.
    int SetIpCommandsReceived() const
    {
        int count = 0;
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test. Its result adds 0 or 1 to the count, and a "CMD setip" further inside a
        // datagram is not counted.
        for (const std::string& datagram : m_camsim->ReceivedDatagrams())
            count += datagram.rfind("CMD setip", 0) == 0;
        return count;
    }

    // The last setip command camsim received, "" when none.
    std::string LastSetIpCommand() const
    {
        std::string last;
        // The whole list is walked and each match overwrites the one before, so the last match in
        // the list is what remains.
        for (const std::string& datagram : m_camsim->ReceivedDatagrams()) {
            if (datagram.rfind("CMD setip", 0) == 0)
                last = datagram;
        }
        return last;
    }

    // Null until StartCameras has run, and the two setip helpers dereference it unchecked, so a
    // test calls StartCameras first. As a fixture member it outlives the windows, which are locals
    // of the test bodies.
    std::unique_ptr<lab::CamsimProcess> m_camsim;
};

// ---------------------------------------------------------------------------------------------
// Camera list

const std::vector<std::string> kListCameras = {
    "sn=A9,ip=192.168.1.9,name=Hall,wlan=172.20.0.9", // wired and wireless: two rows
    "sn=A10,ip=192.168.1.10,name=Door,intf=eth0:1",
    "sn=a1,ip=10.10.0.5,name=Yard,intf=ETH0",
    "sn=B1,ip=192.168.1.100,name=Gate,portctp=8080",
};

// Four cameras give five rows, and the total and m_cameraCount count rows rather than cameras: A9
// is counted once for its wired address and once for its wireless one.
TEST_F(FlowLab, FirstSearchListsEveryInterfaceWithTotalAndAntenna)
{
    StartCameras(kListCameras);
    auto dialog = OpenWindow();

    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 5");
    ASSERT_EQ(dialog->m_cameraCount, 5u);
    ASSERT_EQ(test::ListRowCount(dialog->m_cameraList), 5);
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));

    const struct
    {
        // Rows are looked up by address, since the serial number A9 stands in two of them. The
        // antenna is expected for the wireless address and for both cameras that report an intf,
        // whether it is written eth0:1 or ETH0; the Gate camera reports none and has no antenna.
        const char* ip;
        const char* sn;
        const char* name;
        bool antenna;
    } rows[] = {
        { "192.168.1.9", "A9", "Hall", false },   { "172.20.0.9", "A9", "Hall", true },
        { "192.168.1.10", "A10", "Door", true },  { "10.10.0.5", "a1", "Yard", true },
        { "192.168.1.100", "B1", "Gate", false },
    };
    // Taken after the search has filled the array. The rows hold raw pointers into it, so these
    // stay usable only as long as the array is neither resized nor replaced.
    const CameraInfo* first = dialog->m_cameras.data();
    for (const auto& expected : rows) {
        SCOPED_TRACE(expected.ip);
        test::ListRow row = FindRow(*dialog, expected.ip);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(0).toStdString(), expected.sn);
        EXPECT_EQ(row->text(2).toStdString(), expected.name);
        // The next line reads the first image, which an empty list does not have, so this check
        // has to stop the test.
        ASSERT_FALSE(dialog->m_rowImages.empty());
        // Copies of one icon share a cache key, so equal keys mean that the row shows the first
        // row image, which is the antenna, and not merely a similar picture.
        EXPECT_EQ(row->icon(0).cacheKey() == dialog->m_rowImages.front().cacheKey(), expected.antenna);
        // The row's record lies inside the window's array and is the record of this address.
        const auto* record = reinterpret_cast<const CameraInfo*>(row->data(0, Qt::UserRole).value<quintptr>());
        // The range is checked before the record is read on the next line: a stale pointer then
        // ends the test with a failure instead of a read from foreign memory.
        ASSERT_TRUE(record >= first && record < first + dialog->m_cameras.size());
        EXPECT_STREQ(record->ip, expected.ip);
    }
}

TEST_F(FlowLab, SortsBySerialAsTextAndByAddressAsNumberAndKeepsTheKey)
{
    StartCameras(kListCameras);
    auto dialog = OpenWindow();
    using Texts = std::vector<std::string>;

    // Text order compares character by character: "A10" comes before "A9" because 1 is less than
    // 9, and "a1" comes last because capitals precede small letters in ASCII.
    EXPECT_EQ(Column(*dialog, 0), (Texts { "A10", "A9", "A9", "B1", "a1" }));

    const Texts byAddress = { "10.10.0.5", "172.20.0.9", "192.168.1.9", "192.168.1.10", "192.168.1.100" };
    ClickHeader(*dialog, 1);
    EXPECT_EQ(dialog->m_sortColumn, 1);
    EXPECT_EQ(Column(*dialog, 1), byAddress);

    ClickHeader(*dialog, 1);
    EXPECT_EQ(Column(*dialog, 1), byAddress) << "a second click must not turn the order round";

    ClickHeader(*dialog, 2);
    EXPECT_EQ(dialog->m_sortColumn, 1);
    EXPECT_EQ(Column(*dialog, 1), byAddress) << "the name column does not sort";

    // The address key differs from the serial key that the window opened with, so a search that
    // fell back to the opening order would show here.
    Research(*dialog);
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 5");
    EXPECT_EQ(Column(*dialog, 1), byAddress) << "Re-search keeps the sort key";

    ClickHeader(*dialog, 0);
    EXPECT_EQ(Column(*dialog, 0), (Texts { "A10", "A9", "A9", "B1", "a1" }));

    // Sorting moves the selected row with its selection, and the panel keeps the user's edits.
    test::ListRow gate = FindRow(*dialog, "192.168.1.100");
    // The row handle found above is used again after the sort. This holds because sorting moves
    // the row items and does not build new ones; a list refilled on each sort would leave the
    // handle dangling.
    ClickRow(*dialog, gate);
    SetText(*dialog, IDC_NAME, "Edited");
    // The click changes the key from serial to address, so the rows really do move. The panel must
    // not be filled again from the record, as that would replace "Edited" with "Gate".
    ClickHeader(*dialog, 1);
    EXPECT_TRUE(gate->isSelected());
    EXPECT_EQ(Text(*dialog, IDC_NAME), "Edited");
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
}

// Saving needs a selected row, and a new search drops the selection, so Save goes off with it. The
// panel is left alone and still shows B1 although no row is selected.
TEST_F(FlowLab, ResearchWithSelectionDisablesSaveAndKeepsThePanel)
{
    StartCameras(kListCameras);
    auto dialog = OpenWindow();
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.100"));
    ASSERT_TRUE(Enabled(*dialog, IDC_SAVE));

    Research(*dialog);
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_TRUE(test::SelectedListRows(dialog->m_cameraList).isEmpty());
    EXPECT_EQ(Text(*dialog, IDC_SN), "B1");
    EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.100");
}

TEST_F(FlowLab, DoubleClickFlushesArpAndOpensThePageOnTheServicePort)
{
    StartCameras(kListCameras);
    auto dialog = OpenWindow();
    RecordingOpener opener;
    // A neighbour entry that the flush removes; the kernel learnt it, so it is not permanent.
    const std::string neighbour = "192.168.1.77";
    // Returns whether the kernel now lists the entry. The tests below assert that first, so that
    // an empty listing afterwards proves a flush and not a planting that failed.
    const auto plantNeighbour = [&] {
        CommandOutput("ip neigh replace " + neighbour + " lladdr 02:00:00:00:00:77 dev eth0 nud stale");
        return CommandOutput("ip -4 neigh show " + neighbour).find("02:00:00:00:00:77") != std::string::npos;
    };

    ASSERT_TRUE(plantNeighbour());
    dialog->m_cameraList->clearSelection();
    // The handler is called directly and then reached through a real double click near the bottom
    // edge of the list, below the five rows. Both ways must do nothing without a selection.
    dialog->OnListDoubleClick();
    DoubleClickAt(dialog->m_cameraList->viewport(), QPoint(5, dialog->m_cameraList->viewport()->height() - 3));
    EXPECT_TRUE(opener.calls.empty()) << "no selection: nothing opens";
    EXPECT_NE(CommandOutput("ip -4 neigh show " + neighbour), "") << "no selection: no flush either";

    DoubleClickRow(*dialog, FindRow(*dialog, "192.168.1.100"));
    // The page opens once the flush beside the window is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.calls.empty(); }, 30000));
    // The port comes from the camera's portctp=8080. The Yard camera further down gives no
    // portctp, and its page opens on port 80.
    ASSERT_EQ(opener.calls, std::vector<std::string> { "default http://192.168.1.100:8080" });
    EXPECT_EQ(CommandOutput("ip -4 neigh show " + neighbour), "") << "the ARP caches were not flushed";

    // Ctrl held through the double click, on the row already selected: the named-browser path.
    ASSERT_TRUE(plantNeighbour());
    test::ListRow yard = FindRow(*dialog, "10.10.0.5");
    // A plain click selects the row beforehand, because a Ctrl click on a selected row is the case
    // in which a list could take the selection away.
    ClickRow(*dialog, yard);
    // 10.10.0.5 is outside the PC's one network (the lab routes it by the default route): the
    // window asks first, and Open anyway goes on.
    int asked = 0;
    // Answers whatever modal window turns up. A window other than the expected question is closed,
    // so that it cannot block the test, and is not counted; the counter then shows how often the
    // question itself was asked.
    const auto openAnyway = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->objectName() != QStringLiteral("outsideEveryNetworkQuestion")) {
            modal->close();
            return;
        }
        ++asked;
        // The button is found by its English text, so the wording in the window and here must
        // change together. If none matches, nothing is clicked and the page is not opened.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Open anyway"))
                button->click();
        }
    };
    test::RunWithModalHandler(
        [&] {
            // Ctrl is pressed as a key and also passed with the mouse events. The release after
            // the double click matters, because the last part of the test expects the default path
            // with Ctrl up.
            QTest::keyPress(dialog->m_cameraList, Qt::Key_Control);
            DoubleClickRow(*dialog, yard, Qt::ControlModifier);
            QTest::keyRelease(dialog->m_cameraList, Qt::Key_Control);
        },
        openAnyway, [&] { return opener.calls.size() >= 2; });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(yard->isSelected()) << "Ctrl must not deselect the row of a single-selection list";
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls.size() >= 2; }, 30000));
    ASSERT_EQ(opener.calls.size(), 2u);
    EXPECT_EQ(opener.calls[1], "named http://10.10.0.5:80");
    EXPECT_EQ(CommandOutput("ip -4 neigh show " + neighbour), "");

    // Ctrl let go again: the default path.
    test::RunWithModalHandler([&] { DoubleClickRow(*dialog, yard); }, openAnyway,
                              [&] { return opener.calls.size() >= 3; });
    // The second double click on the same row asks again: an earlier "Open anyway" is not
    // remembered.
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.calls.size() >= 3; }, 30000));
    ASSERT_EQ(opener.calls.size(), 3u);
    EXPECT_EQ(opener.calls[2], "default http://10.10.0.5:80");
}

// ---------------------------------------------------------------------------------------------
// Details panel

TEST_F(FlowLab, SelectionFillsThePanelFromTheRecord)
{
    // P1 fills the panel's fields one by one. The other three cover edges: a typeid above 16 bits,
    // a negative one, a domain name beside an external address, a port without a host, and an
    // empty second DNS.
    StartCameras({
        "sn=P1,ip=192.168.1.61,netmask=255.255.255.0,gw=192.168.1.254,mdns=192.168.1.253,sdns=8.8.8.8,"
        "name=Entrance,version=2.4.1,mac=00:1A:2B:00:00:61,portctp=8081,typeid=5,dhcpen=0,"
        "extip=203.0.113.7,extport=8443",
        "sn=P2,ip=192.168.1.62,typeid=65536,ddn=cam.example.net,extip=203.0.113.8,extport=0",
        "sn=P3,ip=192.168.1.63,typeid=65538,extport=81",
        "sn=P4,ip=192.168.1.64,typeid=-1,sdns=",
    });
    auto dialog = OpenWindow();
    ASSERT_EQ(dialog->m_cameraCount, 4u);

    ClickRow(*dialog, FindRow(*dialog, "192.168.1.61"));
    EXPECT_EQ(Text(*dialog, IDC_SN), "P1");
    EXPECT_EQ(Text(*dialog, IDC_VERSION), "2.4.1");
    // The type 5 fits in the low 16 bits, so it shows as one number. The cases below show two
    // numbers, the high half and the low half.
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[5]");
    EXPECT_EQ(Text(*dialog, IDC_NAME), "Entrance");
    EXPECT_TRUE(Checked(*dialog, IDC_MANUAL));
    EXPECT_FALSE(Checked(*dialog, IDC_DHCP));
    EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.61");
    EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0");
    EXPECT_EQ(Address(dialog->m_gatewayField), "192.168.1.254");
    EXPECT_EQ(Address(dialog->m_dns1Field), "192.168.1.253");
    EXPECT_EQ(Address(dialog->m_dns2Field), "8.8.8.8");
    EXPECT_EQ(Text(*dialog, IDC_MAC), "00:1A:2B:00:00:61");
    EXPECT_EQ(Text(*dialog, IDC_PORT), "8081");
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
    ASSERT_NE(dialog->m_urlLabel->Url(), nullptr);
    EXPECT_STREQ(dialog->m_urlLabel->Url(), "http://203.0.113.7:8443");
    EXPECT_TRUE(dialog->m_urlLabel->isEnabled());

    const struct
    {
        // Types are split at 16 bits: 65536 is 1 times 65536 plus 0, so [1.0], and 65538 gives
        // [1.2]. For -1 the high half keeps its sign and the low half is read unsigned, which
        // gives [-1.65535].
        const char* ip;
        const char* type;
        const char* url;
        bool linkEnabled;
    } cases[] = {
        { "192.168.1.62", "[1.0]", "cam.example.net", false }, // ddn before extip; no port: no link
        { "192.168.1.63", "[1.2]", "http://:81", false }, // a port with no host: nothing to open
        { "192.168.1.64", "[-1.65535]", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        ClickRow(*dialog, FindRow(*dialog, c.ip));
        EXPECT_EQ(Text(*dialog, IDC_TYPE), c.type);
        ASSERT_NE(dialog->m_urlLabel->Url(), nullptr);
        EXPECT_STREQ(dialog->m_urlLabel->Url(), c.url);
        EXPECT_EQ(dialog->m_urlLabel->isEnabled(), c.linkEnabled);
    }
    // This reads the panel as the loop left it, on P4, whose settings end in an empty sdns. A new
    // case at the end of the table would change which camera is checked here.
    EXPECT_TRUE(dialog->m_dns2Field->IsBlank()) << "an empty record text shows as a blank control";
}

// A camera service port in the camera namespace, at the camera side's own link address, that
// answers the type query and counts the connections it gets. Bounded: it stops within 50 ms of
// its destruction.
class CountingTypeService
{
public:
    // `typeId` empty: every connection is closed at once, so the query learns nothing.
    CountingTypeService(const char* address, std::string typeId)
        : m_typeId(std::move(typeId))
    {
        // The listener is made on a thread that enters the camera namespace; it stays there.
        std::thread([&] {
            // The lab puts the camera namespace's name in this variable. The handle under
            // /run/netns is where the ip tool keeps its named namespaces.
            const std::string path = std::string("/run/netns/") + std::getenv("TESSALY_LAB_CAMERA_NS");
            const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // Entering a namespace changes the calling thread alone, so the rest of the test
            // process stays where it is. A socket belongs to the namespace it was created in,
            // which is why the listener still serves the camera side after this thread has ended.
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
                if (ns >= 0)
                    close(ns);
                // The listener stays at -1, so the bind below fails, the port stays 0 and no
                // serving thread starts. The test notices through its check that the port is above
                // 0.
                return;
            }
            close(ns);
            m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }).join();
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port is left at zero, so the kernel picks a free one. That lets two services share
        // one address, and getsockname below reads back which port it was.
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(address);
        socklen_t length = sizeof local;
        // The three calls depend on each other in this order, and the first failure skips the
        // rest. The port is stored only after all three have worked, so port() returning 0 means
        // that nothing is being served.
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(m_listener, 8) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return;
        m_port = ntohs(local.sin_port);
        // Started last, since Serve reads the listener without a lock and needs it to be final by
        // then.
        m_thread = std::thread([this] { Serve(); });
    }
    ~CountingTypeService()
    {
        // The order matters: raise the flag, wait for the thread, then close the listener. Closing
        // first would leave Serve polling a descriptor that is gone, or one that the process has
        // since reused.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd waiting { m_listener, POLLIN, 0 };
            // The wait ends after 50 ms even without a connection, so that the loop gets back to
            // the stop flag. A timeout and an error are treated alike: try again.
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            const int peer = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            // Counted before anything is sent or closed, so a query that has got its answer is
            // already in the count when the test reads it.
            ++m_connections;
            if (!m_typeId.empty())
                Answer(peer);
            // For a service without a type this close is the whole reply: the other side sees the
            // connection end without a byte of answer.
            close(peer);
        }
    }
    void Answer(int peer)
    {
        // The request: a head up to its blank line and a short body; read for at most 2 s.
        std::string request;
        // Forty rounds of 50 ms make the 2 s. The marker is searched in all the text received so
        // far, so it is found even when it arrives split over two reads.
        for (int rounds = 0; rounds < 40 && request.find("-list") == std::string::npos; ++rounds) {
            pollfd readable { peer, POLLIN, 0 };
            if (poll(&readable, 1, 50) <= 0)
                continue;
            char chunk[512];
            const ssize_t got = recv(peer, chunk, sizeof chunk, 0);
            // The other side has closed or the read has failed. The loop ends early, and the
            // answer below is still attempted.
            if (got <= 0)
                break;
            request.append(chunk, static_cast<size_t>(got));
        }
        // For the type "7" the body is "typeid=7" and a line end, 10 bytes, and the header below
        // then says Content-Length: 10.
        const std::string body = "typeid=" + m_typeId + "\r\n";
        const std::string reply = "CTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        // Without MSG_NOSIGNAL, a peer that has already hung up would raise SIGPIPE, whose default
        // action ends the whole test process. With it, send just returns an error.
        send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Ends the sending direction, so the reader sees the end of the stream right after the
        // reply.
        shutdown(peer, SHUT_WR);
    }

    std::string m_typeId;
    int m_listener = -1;
    int m_port = 0;
    // Written by the serving thread and read by the test's thread, hence atomic.
    std::atomic<int> m_connections { 0 };
    // Set by the thread that destroys the object and polled by Serve.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

TEST_F(FlowLab, TypeQueryRunsOncePerUnknownTypeUntilItIsKnownOrHasFailed)
{
    // Two service ports on the camera side of the link; the cameras report that address.
    const std::string link = std::getenv("TESSALY_LAB_CAMERA_LINK_IP");
    // Q1's service answers with type 7, while Q2's accepts and hangs up. Each counts its own
    // connections, so the test can tell which camera was asked and how often.
    CountingTypeService telling(link.c_str(), "7");
    CountingTypeService silent(link.c_str(), "");
    // A port of 0 means that the service did not start. Both ports go into the camera settings
    // below, so they are checked first.
    ASSERT_GT(telling.port(), 0);
    ASSERT_GT(silent.port(), 0);
    StartCameras({ "sn=Q1,ip=" + link + ",typeid=0,portctp=" + std::to_string(telling.port()),
                   "sn=Q2,ip=" + link + ",typeid=0,portctp=" + std::to_string(silent.port()),
                   "sn=Q3,ip=192.168.1.70,typeid=3" },
                 { "--no-tcp" });
    auto dialog = OpenWindow();
    ASSERT_EQ(dialog->m_cameraCount, 3u);
    // Q1 and Q2 report the same address, so rows are found by the serial number in column 0.
    const auto row = [&](const char* sn) { return FindRow(*dialog, sn, 0); };

    ClickRow(*dialog, row("Q1"));
    ASSERT_TRUE(WaitForTypeQuery(*dialog));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[7]");
    EXPECT_EQ(telling.connections(), 1);
    // Q3 reports type 3, which is known and needs no query. Visiting it also makes the next click
    // on Q1 a real change of selection, without which nothing could show whether Q1 is asked
    // again.
    ClickRow(*dialog, row("Q3"));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[3]");
    ClickRow(*dialog, row("Q1"));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[7]");
    EXPECT_EQ(telling.connections(), 1) << "a learnt type is not asked again";

    ClickRow(*dialog, row("Q2"));
    ASSERT_TRUE(WaitForTypeQuery(*dialog));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "Type unknown");
    const std::string why = "Type unknown: port " + std::to_string(silent.port()) + " gave no type";
    // Finding the reason at position 0 means that the note begins with it; more text may follow.
    // The port in the text is the one that the kernel chose for the silent service.
    EXPECT_EQ(NoteDetails(*dialog, "panelNote").rfind(why, 0), 0u) << NoteDetails(*dialog, "panelNote");
    QTextDocument typeTip; // the tooltip as it shows
    // The tooltip may hold markup, so it is rendered first and compared as the plain text a user
    // would read.
    typeTip.setHtml(Item<QLabel>(*dialog, IDC_TYPE)->toolTip());
    EXPECT_EQ(typeTip.toPlainText().toStdString(), why);
    EXPECT_EQ(silent.connections(), 1);
    ClickRow(*dialog, row("Q3"));
    ClickRow(*dialog, row("Q2"));
    // Checked right after the click. The connection count alone could miss a query that has
    // started but not yet connected.
    EXPECT_FALSE(dialog->ShownTypeQueryPending());
    EXPECT_EQ(silent.connections(), 1) << "a failed query waits for the next search";

    Research(*dialog);
    ClickRow(*dialog, row("Q2"));
    ASSERT_TRUE(WaitForTypeQuery(*dialog));
    // The failure is remembered per search, not per window: the first search made one connection
    // and the click after the new search makes the second.
    EXPECT_EQ(silent.connections(), 2) << "a new search asks again";
    // A busy cursor can sit on the application or on the window itself, so both places are
    // checked.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_NE(dialog->cursor().shape(), Qt::BusyCursor) << "the busy cursor was not taken back";
}

TEST_F(FlowLab, AddressModeSwitchesEnableTheAddressControls)
{
    StartCameras(
        { "sn=D1,ip=192.168.1.31,dhcpen=1", "sn=D2,ip=192.168.1.32,dhcpen=2", "sn=D0,ip=192.168.1.30,dhcpen=0" });
    auto dialog = OpenWindow();
    // The controls that belong to a fixed address. They must switch together, and "Same as this
    // computer" is among them because it writes into the others.
    const int addressControls[] = { IDC_IP, IDC_NETMASK, IDC_GATEWAY, IDC_DNS1, IDC_DNS2, IDC_SAME_AS_PC };
    const auto expectAddressControls = [&](bool enabled) {
        for (int id : addressControls) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Enabled(*dialog, id), enabled);
        }
    };

    const struct
    {
        // The flag is not read as plain 0 or 1: a dhcpen of 2 counts as DHCP as well, and 0 means
        // a fixed address.
        const char* ip;
        bool dhcp;
    } cases[] = { { "192.168.1.31", true }, { "192.168.1.32", true }, { "192.168.1.30", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        ClickRow(*dialog, FindRow(*dialog, c.ip));
        EXPECT_EQ(Checked(*dialog, IDC_DHCP), c.dhcp);
        EXPECT_EQ(Checked(*dialog, IDC_MANUAL), !c.dhcp);
        expectAddressControls(!c.dhcp);
        EXPECT_EQ(Address(dialog->m_ipField), c.ip) << "disabled controls still show the addresses";
    }

    // The loop ended on the camera with the fixed address, so this is a switch made by the user,
    // from manual to DHCP and back.
    Click(*dialog, IDC_DHCP);
    expectAddressControls(false);
    Click(*dialog, IDC_MANUAL);
    expectAddressControls(true);
    EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.30");
    // The settings of D0 name no gateway, so this is the value that the simulator reports by
    // itself. Together with the line above it shows that the switch back and forth has lost no
    // address.
    EXPECT_EQ(Address(dialog->m_gatewayField), "192.168.1.1");
}

TEST_F(FlowLab, SameAsThisComputerCopiesThisComputersFacts)
{
    // The lab's computer: 192.168.1.1/24, gateway 192.168.1.254, DNS 192.168.1.254 and .253.
    StartCameras({ "sn=C1,ip=10.0.0.5,netmask=255.0.0.0,gw=10.0.0.1,mdns=10.0.0.1,sdns=10.0.0.2",
                   "sn=C2,ip=192.168.1.77,netmask=255.255.0.0,gw=192.168.0.1" });
    // The gateway and netmask are checked first, because the expected values in the loop are this
    // computer's own and depend on the lab being set up so.
    auto dialog = OpenWindow();
    ASSERT_EQ(Text(*dialog, IDC_LOCAL_GATEWAY), "192.168.1.254");
    ASSERT_EQ(Text(*dialog, IDC_LOCAL_NETMASK), "255.255.255.0");

    const struct
    {
        const char* camera;
        const char* ipAfter;
    } cases[] = { { "10.0.0.5", "192.168.1.2" }, { "192.168.1.77", "192.168.1.77" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        ClickRow(*dialog, FindRow(*dialog, c.camera));
        Click(*dialog, IDC_SAME_AS_PC);
        EXPECT_EQ(Address(dialog->m_ipField), c.ipAfter);
        EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0");
        EXPECT_EQ(Address(dialog->m_gatewayField), "192.168.1.254");
        EXPECT_EQ(Address(dialog->m_dns1Field), "192.168.1.254");
        EXPECT_EQ(Address(dialog->m_dns2Field), "192.168.1.253");
    }
}

TEST_F(FlowLab, LocalIpSelectionShowsThatAddressesMask)
{
    // A second address, added for this test only, in the lab's own namespace.
    CommandOutput("ip addr add 10.20.30.40/8 dev eth0");
    // Takes the address away on every way out of the test, a failed assertion included, so that
    // later tests find one address again. It is declared before the window and is therefore
    // destroyed after it.
    struct Remove
    {
        ~Remove() { CommandOutput("ip addr del 10.20.30.40/8 dev eth0"); }
    } remove;
    StartCameras({ "sn=L1,ip=192.168.1.80" });
    auto dialog = OpenWindow();
    QComboBox* combo = dialog->m_localIpCombo;
    // Two entries are needed, since the test moves between them with the arrow keys.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "10.20.30.40") << "entries are in text order";
    // The /8 of the added address, written as a mask. The first entry in text order is the one
    // selected at the start.
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_NETMASK), "255.0.0.0");

    combo->setFocus();
    // The selection is changed by a key press, as a user would do it, and the netmask label must
    // follow.
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText().toStdString(), "192.168.1.1");
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_NETMASK), "255.255.255.0");

    // "Same as this computer" copies the box as it stands; the matching subnet then sets the mask.
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.80"));
    QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_EQ(Text(*dialog, IDC_LOCAL_NETMASK), "255.0.0.0");
    Click(*dialog, IDC_SAME_AS_PC);
    EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0");
}

// ---------------------------------------------------------------------------------------------
// Save settings

const std::string kSaveCamera = "sn=S1,ip=192.168.1.41,netmask=255.255.255.0,gw=192.168.1.254,name=Lobby,pswd=secret";

// Memory of its own for the scan below, apart from the heap and the stacks that it searches.
class ScanRegion
{
public:
    // A failed mapping is not reported here: bytes() returns null for it, and callers check that
    // before use.
    explicit ScanRegion(size_t size)
        : m_size(size)
        , m_bytes(static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
    }
    ~ScanRegion()
    {
        if (m_bytes != MAP_FAILED)
            munmap(m_bytes, m_size);
    }
    // Copying is ruled out because two objects would unmap the same memory.
    ScanRegion(const ScanRegion&) = delete;
    ScanRegion& operator=(const ScanRegion&) = delete;
    char* bytes() const { return m_bytes == MAP_FAILED ? nullptr : m_bytes; }
    // The end of the range is exclusive. A region whose mapping failed holds no address at all.
    bool Holds(uintptr_t address) const
    {
        return bytes() && address >= reinterpret_cast<uintptr_t>(m_bytes)
            && address < reinterpret_cast<uintptr_t>(m_bytes) + m_size;
    }

private:
    size_t m_size;
    char* m_bytes;
};

// The addresses of `needle` in the process's writable memory, read through /proc/self/mem,
// leaving out the needle's own region and the scan's buffer. -1 in the result: the scan failed.
std::vector<uintptr_t> CopiesInWritableMemory(const ScanRegion& needleRegion, size_t needleLength)
{
    // Reads are at most 1 MiB plus the needle's length, and the buffer has 64 bytes beyond the 1
    // MiB. The needle must therefore be no longer than 64 bytes.
    constexpr size_t kChunk = 1 << 20;
    ScanRegion buffer(kChunk + 64);
    std::vector<uintptr_t> found;
    const char* needle = needleRegion.bytes();
    FILE* maps = std::fopen("/proc/self/maps", "r");
    // In this file the offset is the address. Memory that cannot be read gives an error from pread
    // instead of a fault in the process.
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (!maps || memory < 0 || !buffer.bytes()) {
        if (maps)
            std::fclose(maps);
        if (memory >= 0)
            close(memory);
        // The result is not empty, so a check that expects no copies fails as well, and a scan
        // that could not run does not pass for one that found nothing.
        return { static_cast<uintptr_t>(-1) };
    }
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char permissions[8] = {};
        // Only mappings that are both readable and writable are searched, as program data lives
        // there. The two kernel-provided mappings are left out by name.
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, permissions) != 3 || permissions[0] != 'r'
            || permissions[1] != 'w' || std::strstr(line, "[vvar]") || std::strstr(line, "[vsyscall]"))
            continue;
        // A sanitizer's shadow memory is terabytes of writable mapping that reads as zeros, and
        // reading it would fault every page in; no buffer of the program comes near 64 GiB.
        if (end - start > (64ul << 30))
            continue;
        for (unsigned long at = start; at < end; at += kChunk) {
            // Each read overlaps the last by the needle's length, so that no copy is cut in two.
            const unsigned long from = at > start + needleLength ? at - needleLength : start;
            // With a needle of 10 bytes the second read starts at start + 1048566 and is 1048586
            // bytes long, so it ends exactly 2 MiB after the start. Near the end of a mapping the
            // size shrinks to what is left.
            const size_t size = std::min<unsigned long>(end - from, kChunk + needleLength);
            // May return fewer bytes than asked for, or -1. The search below is limited to the
            // bytes really read, so leftovers of an earlier read in the buffer are not searched,
            // and a failed read is skipped.
            const ssize_t got = pread(memory, buffer.bytes(), size, static_cast<off_t>(from));
            const char* chunk = buffer.bytes();
            for (const char* hit = got > 0
                     ? static_cast<const char*>(memmem(chunk, static_cast<size_t>(got), needle, needleLength))
                     : nullptr;
                 hit; hit = static_cast<const char*>(
                          memmem(hit + 1, static_cast<size_t>(chunk + got - (hit + 1)), needle, needleLength))) {
                // Turns the position in the buffer back into an address in the process, counted
                // from where this read began.
                const uintptr_t address = from + static_cast<uintptr_t>(hit - chunk);
                // The original in its own region and the bytes just read into the buffer are not
                // copies made by the program. A lone copy inside an overlap turns up in two reads,
                // and comparing with the last address drops the repeat.
                if (!needleRegion.Holds(address) && !buffer.Holds(address)
                    && (found.empty() || found.back() != address))
                    found.push_back(address);
            }
        }
    }
    std::fclose(maps);
    close(memory);
    return found;
}

TEST_F(FlowLab, AnUnansweredSaveLeavesNoCopyOfThePasswordInMemory)
{
    // The camera gets the command but does not answer, so the save runs through its full wait
    // before it ends.
    StartCameras({ "sn=MEM1,ip=192.168.1.97,setip=silent" });
    // The password exists as bytes only in a region of its own; the box gets it as UTF-16.
    ScanRegion password(4096);
    ASSERT_NE(password.bytes(), nullptr);
    // The process id makes the text differ between runs: 123456 gives "Pw23456qZx", 10 characters.
    // That is well within the 64 bytes that the scan's buffer allows for.
    std::snprintf(password.bytes(), 64, "Pw%dqZx", static_cast<int>(getpid()) % 100000);
    const size_t length = std::strlen(password.bytes());
    {
        auto dialog = OpenWindow();
        ClickRow(*dialog, FindRow(*dialog, "192.168.1.97"));
        // Converted straight from the region, without a byte string in between that would itself
        // be a copy. The scan looks for the one-byte form, which the UTF-16 text in the box does
        // not match.
        Item<QLineEdit>(*dialog, IDC_PASSWORD)->setText(QString::fromLatin1(password.bytes()));
        const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
        ASSERT_EQ(box.icon, QMessageBox::Warning) << box.text;
        EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "") << "the box is cleared after the save";
        // Scanned while the window is still open, so a clean result comes from the save itself and
        // not from the window being destroyed.
        const std::vector<uintptr_t> copies = CopiesInWritableMemory(password, length);
        EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first at 0x" << std::hex
                                    << (copies.empty() ? 0 : copies.front());
    }
    // The scan itself finds what is there: a copy on the heap is seen.
    std::string planted(password.bytes(), length);
    // Asking for 64 bytes makes the string give up its small storage inside the object, so the
    // planted copy lies on the heap. Exactly one hit is then expected.
    planted.reserve(64);
    EXPECT_EQ(CopiesInWritableMemory(password, length).size(), 1u);
    std::memset(planted.data(), 0, planted.size());
}

TEST_F(FlowLab, SaveChecksPasswordThenSelectionThenSubnet)
{
    StartCameras({ kSaveCamera });
    auto dialog = OpenWindow();
    auto* password = Item<QLineEdit>(*dialog, IDC_PASSWORD);

    // No password and no selection: the password comes first.
    SeenBox box = SaveAndCloseBox(*dialog, [&] { dialog->OnSaveSettings(); });
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, "Password of admin is needed !");
    EXPECT_EQ(box.caption, "Vistor Config");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(dialog->focusWidget(), password);

    // A password but no selection: nothing at all.
    QTest::keyClicks(password, "secret");
    // The handler is called directly because Save is disabled without a selection, and a click on
    // it would do nothing.
    box = SaveAndCloseBox(*dialog, [&] { dialog->OnSaveSettings(); });
    EXPECT_FALSE(box.seen);

    // A gateway outside the subnet of IP and netmask.
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.41"));
    SetAddress(dialog->m_ipField, "192.168.1.20");
    SetAddress(dialog->m_gatewayField, "192.168.2.1");
    box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    // The text is compared with the shared message function and, on the next line, with the
    // literal words, so neither the window nor the wording can change unnoticed.
    EXPECT_EQ(box.text, SaveCheckMessage(SaveCheck::NotSameSubnet, Language::English).text);
    EXPECT_EQ(box.text, "IP address doesn't locate in the same network with gateway!");
    EXPECT_EQ(box.caption, "Vistor Config");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // The address box is made of parts, and the focus may be on one of them instead of on the box
    // itself. Both count.
    EXPECT_TRUE(dialog->m_ipField->isAncestorOf(dialog->focusWidget()) || dialog->focusWidget() == dialog->m_ipField);

    // A fixed address, mask or gateway that no camera can use: why, and the focus on its box.
    const struct
    {
        const char* ip;
        const char* netmask;
        const char* gateway;
        IpAddressCtrl* box;
        const char* text;
    } unusable[] = {
        { "192.168.1.20", "255.0.255.0", "192.168.1.1", dialog->m_netmaskField,
          "The netmask 255.0.255.0 is not contiguous (its ones have gaps): a camera cannot use it." },
        { "192.168.1.20", "0.0.0.0", "10.1.1.1", dialog->m_netmaskField,
          "The netmask 0.0.0.0 leaves no subnet: a camera cannot use it." },
        { "127.0.0.5", "255.0.0.0", "127.0.0.1", dialog->m_ipField,
          "The IP address 127.0.0.5 is a loopback address: a camera cannot hold it." },
        { "224.0.0.5", "255.255.255.0", "224.0.0.1", dialog->m_ipField,
          "The IP address 224.0.0.5 is a multicast address: a camera cannot hold it." },
    };
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.text);
        SetAddress(dialog->m_ipField, c.ip);
        SetAddress(dialog->m_netmaskField, c.netmask);
        SetAddress(dialog->m_gatewayField, c.gateway);
        box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "Vistor Config");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(c.box->isAncestorOf(dialog->focusWidget()) || dialog->focusWidget() == c.box);
    }

    // The empty password still wins with a camera selected.
    password->clear();
    // The unusable address from the last row is still in the panel, so this also shows that the
    // password is checked before the addresses.
    box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    EXPECT_EQ(box.text, "Password of admin is needed !");
    EXPECT_EQ(dialog->focusWidget(), password);

    EXPECT_EQ(SetIpCommandsReceived(), 0) << "a stopped save must send nothing";
}

TEST_F(FlowLab, SaveReportsEachOutcomeInBothLanguages)
{
    StartCameras({ kSaveCamera, "sn=S2,ip=192.168.1.42,pswd=right",
                   "sn=S3,ip=192.168.1.43,setip=status:<b>403</b> Forbidden", "sn=S4,ip=192.168.1.44,setip=silent" });
    const struct
    {
        // An accepted save reads the same in both languages. A refusal puts the camera's status
        // line in the caption and above the explanation, and a missing answer names the network
        // card that the settings left by.
        const char* label;
        Language language;
        const char* ip;
        const char* password;
        std::string text;
        std::string caption;
        QMessageBox::Icon icon;
    } cases[] = {
        { "accepted", Language::English, "192.168.1.41", "secret", "Set IP OK, Device will reboot!", "",
          QMessageBox::Information },
        { "accepted, Chinese", Language::Chinese, "192.168.1.41", "secret", "Set IP OK, Device will reboot!", "",
          QMessageBox::Information },
        { "wrong password", Language::English, "192.168.1.42", "wrong",
          "401 Unauthorized\nThe camera refused the password.", "401 Unauthorized", QMessageBox::Critical },
        { "markup in the status stays text", Language::English, "192.168.1.43", "admin",
          "<b>403</b> Forbidden\nThe camera refused the settings.", "<b>403</b> Forbidden", QMessageBox::Critical },
        { "no answer", Language::English, "192.168.1.44", "admin",
          NoResponseText(Language::English)
              + "\nThe settings went out of eth0 (192.168.1.1), and no camera answered. Check that the camera is on "
                "that card's network, then search again.",
          "", QMessageBox::Warning },
        { "no answer, Chinese", Language::Chinese, "192.168.1.44", "admin",
          NoResponseText(Language::Chinese)
              + "\n设置已从eth0 (192.168.1.1)发出，没有摄像机应答。请确认摄像机连在该网卡的网络上，然后重新搜索。",
          "", QMessageBox::Warning },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new window for each case, so that neither edits nor a typed password carry over. The
        // first camera can be saved twice, as its values are sent back unchanged and it keeps its
        // address.
        auto dialog = OpenWindow({}, c.language);
        ClickRow(*dialog, FindRow(*dialog, c.ip));
        QTest::keyClicks(Item<QLineEdit>(*dialog, IDC_PASSWORD), c.password);
        const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.icon, c.icon);
        // Plain text is what makes the status with markup appear as written, tags included,
        // instead of being rendered in bold.
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_TRUE(dialog->isVisible()) << "normal mode stays open";
        EXPECT_TRUE(Enabled(*dialog, IDC_SAVE)) << "the same values can be sent again";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The expected texts above come from the same function that this line calls. If it returned
    // English for both languages, the Chinese case would prove nothing.
    EXPECT_NE(NoResponseText(Language::Chinese), NoResponseText(Language::English));
}

TEST_F(FlowLab, AcceptedSettingsReachTheCameraAndShowAfterResearch)
{
    StartCameras({ kSaveCamera });
    auto dialog = OpenWindow();
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.41"));
    SetText(*dialog, IDC_NAME, "Back door");
    SetAddress(dialog->m_ipField, "192.168.1.45");
    SetAddress(dialog->m_dns1Field, "192.168.1.254");
    SetText(*dialog, IDC_PORT, "8088");
    QTest::keyClicks(Item<QLineEdit>(*dialog, IDC_PASSWORD), "secret");
    const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    ASSERT_EQ(box.text, "Set IP OK, Device will reboot!");

    const std::string command = LastSetIpCommand();
    EXPECT_NE(command.find("-interface 192.168.1.41"), std::string::npos) << command;

    // The checks after this read what the camera itself reports. Without a new search they could
    // be satisfied by the edits still standing in the panel.
    Research(*dialog);
    // Still one camera: it has moved, and its old address is not listed beside the new one.
    ASSERT_EQ(dialog->m_cameraCount, 1u);
    test::ListRow row = FindRow(*dialog, "192.168.1.45");
    ASSERT_NE(row, nullptr) << "the camera answers at its new address";
    EXPECT_EQ(row->text(2).toStdString(), "Back door");
    ClickRow(*dialog, row);
    EXPECT_EQ(Text(*dialog, IDC_PORT), "8088");
    EXPECT_EQ(Address(dialog->m_dns1Field), "192.168.1.254");
}

TEST_F(FlowLab, SaveSendsDisabledAddressesWithTheDhcpFlagAndAnEmptyPortAsZero)
{
    StartCameras({ "sn=H1,ip=192.168.1.46,dhcpen=1,gw=192.168.1.254" });
    auto dialog = OpenWindow();
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.46"));
    // The camera uses DHCP, so its address controls are disabled. Their values must go into the
    // command all the same, as the checks below show.
    ASSERT_FALSE(Enabled(*dialog, IDC_IP));
    SetText(*dialog, IDC_PORT, "");
    QTest::keyClicks(Item<QLineEdit>(*dialog, IDC_PASSWORD), "admin");
    const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    EXPECT_EQ(box.text, "Set IP OK, Device will reboot!");
    const std::string command = LastSetIpCommand();
    EXPECT_NE(command.find("-dhcpen 1"), std::string::npos) << command;
    EXPECT_NE(command.find("-ip 192.168.1.46"), std::string::npos) << command;
    // The line end is part of the search, so that a longer number beginning with 0 would not
    // match.
    EXPECT_NE(command.find("-port 0\r\n"), std::string::npos) << command;
}

// ---------------------------------------------------------------------------------------------
// Targeted mode

TEST_F(FlowLab, TargetedModeOpensOnTheCameraWithFocusInPassword)
{
    // T1 answers with a wired and a wireless address, so the targeted search still gives two rows,
    // and T2 must not appear. The first of the two rows is the one selected.
    StartCameras({ "sn=T1,ip=192.168.1.91,wlan=172.20.0.91,typeid=9", "sn=T2,ip=192.168.1.92" });
    auto dialog = OpenWindow(QStringLiteral("T1"));

    EXPECT_EQ(Column(*dialog, 0), (std::vector<std::string> { "T1", "T1" }));
    ASSERT_EQ(test::SelectedListRows(dialog->m_cameraList).size(), 1);
    EXPECT_EQ(test::SelectedListRows(dialog->m_cameraList).front(), test::ListRowAt(dialog->m_cameraList, 0));
    EXPECT_EQ(Text(*dialog, IDC_SN), "T1");
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[9]");
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
    EXPECT_EQ(dialog->focusWidget(), dialog->GetDlgItem(IDC_PASSWORD));
}

TEST_F(FlowLab, TargetedModeWithoutAnswerBehavesAsNormalMode)
{
    // A camera is present but has another serial number, so the empty list comes from the filter
    // and not from an empty network.
    StartCameras({ "sn=T1,ip=192.168.1.91" });
    auto dialog = OpenWindow(QStringLiteral("NOSUCH"));
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 0");
    EXPECT_EQ(test::ListRowCount(dialog->m_cameraList), 0);
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_NE(dialog->focusWidget(), dialog->GetDlgItem(IDC_PASSWORD));
}

TEST_F(FlowLab, TargetedModeClosesOnlyAfterAnAcceptedSaveAndKeepsTheEditsOtherwise)
{
    StartCameras({ "sn=OK1,ip=192.168.1.93,pswd=admin", "sn=NO1,ip=192.168.1.94,pswd=other",
                   "sn=SIL1,ip=192.168.1.95,setip=silent" });
    const struct
    {
        // The password box is cleared when the save was accepted or got no answer. It is kept when
        // the camera refused or when a check stopped the save before sending.
        const char* label;
        const char* sn;
        const char* password;
        const char* gateway; // a gateway outside the subnet stops the save
        bool closes;
        const char* passwordAfter; // the password box afterwards
    } cases[] = {
        { "accepted", "OK1", "admin", nullptr, true, "" },
        { "refused: kept for the retry", "NO1", "admin", nullptr, false, "admin" },
        { "no answer", "SIL1", "admin", nullptr, false, "" },
        { "password missing", "OK1", "", nullptr, false, "" },
        { "gateway outside the subnet", "OK1", "admin", "10.1.1.1", false, "admin" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The camera is opened by serial number, which also works after the first case, where the
        // accepted save has moved OK1 to 192.168.1.99.
        auto dialog = OpenWindow(QString::fromLatin1(c.sn));
        ASSERT_EQ(Text(*dialog, IDC_SN), c.sn);
        // Must exist before the save, because the window may close during it and the spy records
        // only what is emitted after it was made.
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        SetText(*dialog, IDC_NAME, QStringLiteral("Edited name"));
        SetAddress(dialog->m_ipField, "192.168.1.99");
        QTest::keyClicks(Item<QLineEdit>(*dialog, IDC_PASSWORD), c.password);
        if (c.gateway)
            SetAddress(dialog->m_gatewayField, c.gateway);
        const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(dialog->isVisible(), !c.closes);
        // An assertion, because the branch below reads the first recorded signal, and an empty spy
        // has none.
        ASSERT_EQ(finished.count(), c.closes ? 1 : 0);
        EXPECT_EQ(Text(*dialog, IDC_PASSWORD), c.passwordAfter);
        if (c.closes) {
            // The window closes with result code 0 after an accepted save.
            EXPECT_EQ(finished.front().front().toInt(), 0);
            continue;
        }
        EXPECT_EQ(Text(*dialog, IDC_NAME), "Edited name") << "the edits stay for another try";
        EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.99");
        EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
    }
}

TEST_F(FlowLab, TargetedModeRetriesARefusedSaveWithTheEditsAndClearsThePasswordOnClose)
{
    StartCameras({ "sn=RT1,ip=192.168.1.96,pswd=right" });
    auto dialog = OpenWindow(QStringLiteral("RT1"));
    ASSERT_EQ(Text(*dialog, IDC_SN), "RT1");
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    SetText(*dialog, IDC_NAME, QStringLiteral("Gate west"));
    QTest::keyClicks(Item<QLineEdit>(*dialog, IDC_PASSWORD), "wrong");
    SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    EXPECT_EQ(box.text, "401 Unauthorized\nThe camera refused the password.");
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "wrong");

    // The retry: the right password, the same edits.
    Item<QLineEdit>(*dialog, IDC_PASSWORD)->clear();
    QTest::keyClicks(Item<QLineEdit>(*dialog, IDC_PASSWORD), "right");
    box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    EXPECT_EQ(box.text, "Set IP OK, Device will reboot!");
    // The spy has watched both saves, so a count of 1 also shows that the refused one did not
    // close the window.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");
    // The name was typed before the refusal and not again, so finding it in the last command shows
    // that the edit survived. It is sent with its space and without quotes, up to the line end.
    EXPECT_NE(LastSetIpCommand().find("-name Gate west\r\n"), std::string::npos) << LastSetIpCommand();

    // A refusal and then a close: the kept password goes with the window.
    auto again = OpenWindow(QStringLiteral("RT1"));
    QTest::keyClicks(Item<QLineEdit>(*again, IDC_PASSWORD), "wrong");
    SaveAndCloseBox(*again, [&] { Click(*again, IDC_SAVE); });
    ASSERT_EQ(Text(*again, IDC_PASSWORD), "wrong");
    // Closes the window without a save. The object still exists afterwards, so its password box
    // can be read on the next line.
    again->reject();
    EXPECT_EQ(Text(*again, IDC_PASSWORD), "");
}

// ---------------------------------------------------------------------------------------------
// Cameras that report nonsense

TEST_F(FlowLab, NonsenseFromCamerasNeitherBreaksNorLosesAnything)
{
    const std::string name45(45, 'N');
    StartCameras({
        "sn=BAD1,ip=camera-7,name=<b>Bold</b> & <i>it</i>",
        "sn=BAD2,ip=192.168.1.51,name=" + name45 + ",gw=192.168.1.254",
        "sn=,ip=192.168.1.52,name=NoSerial",
        "sn=BAD4,ip=192.168.1.53,typeid=-7,version=<script>alert(1)</script>",
        "sn=BAD5,ip=192.168.1.54,typeid=0x1F",
    });
    auto dialog = OpenWindow();
    ASSERT_EQ(Text(*dialog, IDC_TOTAL), "Total: 5");
    EXPECT_EQ(Column(*dialog, 0).front(), "") << "the empty serial number sorts first";
    ClickHeader(*dialog, 1);
    EXPECT_EQ(Column(*dialog, 1).back(), "camera-7") << "a non-dotted address sorts as 255.255.255.255";
    // Holds the text of the local gateway label, to be compared after several strange cameras have
    // been selected: their data must not spill into this computer's facts.
    const std::string localIp = Text(*dialog, IDC_LOCAL_GATEWAY);

    auto* password = Item<QLineEdit>(*dialog, IDC_PASSWORD);
    // Typed before the first row is selected, so that the later check shows it has survived five
    // changes of selection.
    QTest::keyClicks(password, "admin");

    ClickRow(*dialog, FindRow(*dialog, "camera-7"));
    // The markup must appear as typed both in the panel and, on the next line, in the list.
    EXPECT_EQ(Text(*dialog, IDC_NAME), "<b>Bold</b> & <i>it</i>");
    EXPECT_EQ(FindRow(*dialog, "camera-7")->text(2).toStdString(), "<b>Bold</b> & <i>it</i>");
    EXPECT_EQ(Address(dialog->m_ipField), "255.255.255.255");

    ClickRow(*dialog, FindRow(*dialog, "192.168.1.53"));
    // The same split at 16 bits as for valid types: -7 has the high half -1 and the low half 65536
    // - 7 = 65529.
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[-1.65529]");
    EXPECT_EQ(Text(*dialog, IDC_VERSION), "<script>alert(1)</script>");
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.54"));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[31]") << "a hexadecimal typeid is read as hexadecimal";
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.52"));
    EXPECT_EQ(Text(*dialog, IDC_SN), "");
    EXPECT_EQ(Text(*dialog, IDC_NAME), "NoSerial");

    // This row is chosen last because the save below goes to the selected camera, and this is the
    // one with the 45-character name.
    ClickRow(*dialog, FindRow(*dialog, "192.168.1.51"));
    EXPECT_EQ(Text(*dialog, IDC_NAME), name45) << "a long name is shown whole";
    EXPECT_EQ(password->text().toStdString(), "admin") << "what the user typed stays";
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_GATEWAY), localIp);

    const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    EXPECT_EQ(box.text, "Set IP OK, Device will reboot!");
    EXPECT_NE(LastSetIpCommand().find("-name " + name45.substr(0, 39) + "\r\n"), std::string::npos)
        << "the name is sent as its first 39 characters: " << LastSetIpCommand();
    Research(*dialog);
    test::ListRow renamed = FindRow(*dialog, "192.168.1.51");
    ASSERT_NE(renamed, nullptr);
    // After the new search the list shows what the camera stored, the 39 characters that were
    // sent, and no longer the 45 it reported at first.
    EXPECT_EQ(renamed->text(2).toStdString(), name45.substr(0, 39));
}

} // namespace
} // namespace tessaly
