// The window while its exchanges run beside it, on a fake network that can hold an answer back:
// it paints and takes input, shows that it is busy, abandons what the user leaves, asks before
// taking an address in use, and says what the search could not show. No root, nothing sent.
#include "flow_support.h"

#include "tests/process_end.h"
#include "tests/support/camera_record.h"
#include "tests/support/fake_network.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Scripts a fake network, opens the window on it, drives it with clicks and keys, and compares the
// panel, notes and list with the network's count of what it was asked. Answers are set before the
// action that asks for them. Holding type queries or set-IPs back lets a test look at the window
// in between, and releasing them delivers the late answer. Message boxes are answered by a handler
// that runs while the action that raised them is still under way. The last test starts this
// program again as a child to see how its process ends.
extern char** environ;

namespace tessaly {
namespace {

using namespace flowtest;

// A type of 0 means that it is not known yet, so selecting such a camera can start a type query; a
// camera with a type shows it at once. The name is built from the serial number, so F1 is called
// "Cam F1" in the conflict question.
CameraInfo Camera(const char* sn, const char* ip, int32_t typeId = 0)
{
    // Kept in a variable because the record's initialiser takes a bare pointer, which must stay
    // valid until CameraRecord returns.
    const std::string name = std::string("Cam ") + sn;
    return test::CameraRecord({ .sn = sn,
                                .ip = ip,
                                .name = name.c_str(),
                                .intf = "eth0",
                                .netmask = "255.255.255.0",
                                .gw = "192.168.1.1",
                                .typeId = typeId,
                                .portctp = 80 });
}

using test::Card;

class FlowWorker : public testing::Test
{
protected:
    // GoogleTest also runs this after an ASSERT has ended the test early, possibly with a hold
    // still on.
    void TearDown() override
    {
        // Nothing held is left for a later test.
        m_network->HoldTypeQueries(false);
        m_network->HoldSetIps(false);
    }

    // GoogleTest makes a new fixture for each test, so the counts of queries, searches and set-IPs
    // start afresh. The fixture's own reference keeps the network alive after a window is
    // destroyed.
    std::shared_ptr<test::FakeNetwork> m_network = test::TypicalNetwork();
};

// SLOW has no type and starts a query that is held; KNOWN has type 4 and needs none. The answer 9
// must reach SLOW's record without touching the panel, which shows KNOWN by then.
TEST_F(FlowWorker, WhileATypeQueryIsOutTheWindowPaintsTakesInputAndAbandonsItOnAnotherSelection)
{
    m_network->SetSearchAnswer({ Camera("SLOW", "192.168.1.20"), Camera("KNOWN", "192.168.1.21", 4) });
    m_network->SetTypeAnswer(9);
    m_network->HoldTypeQueries(true);
    auto dialog = OpenWindow({}, Language::English, m_network);

    ClickRow(*dialog, FindRow(*dialog, "SLOW", 0));
    // The count rises when a query goes out, not when it is answered, so it reaches 1 although the
    // answer is held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->TypeQueries() == 1; }, 20000));
    EXPECT_TRUE(dialog->ShownTypeQueryPending());
    EXPECT_EQ(dialog->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[]");
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE)) << "a type query does not hold the save back";

    // The window's thread is free: it repaints and takes typing while the query is held.
    PaintCounter counter(dialog.get());
    // The update only posts a paint request; the paint arrives during the wait below if the
    // window's event loop is running.
    dialog->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 20000));
    auto* name = Item<QLineEdit>(*dialog, IDC_NAME);
    name->setFocus();
    // With the old name selected, the typed text replaces it instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, "typed");
    EXPECT_EQ(name->text().toStdString(), "typed");

    // Another camera: shown at once, the query abandoned, no busy cursor.
    ClickRow(*dialog, FindRow(*dialog, "KNOWN", 0));
    EXPECT_EQ(Text(*dialog, IDC_SN), "KNOWN");
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[4]");
    EXPECT_FALSE(dialog->ShownTypeQueryPending());
    EXPECT_NE(dialog->cursor().shape(), Qt::BusyCursor);

    // The late answer lands in its record only; the panel keeps the camera it shows.
    m_network->HoldTypeQueries(false);
    // Points into the window's own list, which stays in place here because no new search runs
    // before the last use.
    const CameraInfo* slow = nullptr;
    for (const CameraInfo& record : dialog->m_cameras)
        slow = std::strcmp(record.sn, "SLOW") == 0 ? &record : slow;
    ASSERT_NE(slow, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow->typeId == 9; }, 20000));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[4]");
    // The abandoned query has left 9 in the record, so the type shows at once and the count of
    // queries stays at 1.
    ClickRow(*dialog, FindRow(*dialog, "SLOW", 0));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[9]");
    EXPECT_EQ(m_network->TypeQueries(), 1) << "reselecting a camera whose query is out asks nothing more";
}

// No row is clicked: a serial number given at the start makes the window show that camera by
// itself, with the focus in the password box. An answer of 0 leaves the type unknown, and the
// window must not take that as a reason to ask again.
TEST_F(FlowWorker, TargetedModeAsksForTheTypeOnceAndOpensOnTheCamera)
{
    m_network->SetSearchAnswer({ Camera("T1", "192.168.1.30") });
    m_network->SetTypeAnswer(0); // the camera does not tell
    auto dialog = OpenWindow(QStringLiteral("T1"), Language::English, m_network);
    EXPECT_EQ(m_network->LastSerial(), "T1");
    ASSERT_TRUE(WaitForTypeQuery(*dialog));
    EXPECT_EQ(Text(*dialog, IDC_SN), "T1");
    EXPECT_EQ(dialog->focusWidget(), dialog->GetDlgItem(IDC_PASSWORD));
    // Let any second query that was wrongly started arrive before counting.
    QTest::qWait(200);
    EXPECT_EQ(m_network->TypeQueries(), 1);
}

TEST_F(FlowWorker, SearchingShowsItselfWhereTheTotalStandsAndDisablesReSearchAndSave)
{
    m_network->SetSearchAnswer({ Camera("A", "192.168.1.40", 1) });
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "A", 0));
    // Save has to be enabled first, or finding it disabled below would not show that the search
    // did it.
    ASSERT_TRUE(Enabled(*dialog, IDC_SAVE));

    Click(*dialog, IDC_RESEARCH);
    // The search is queued beside the window: until its answer is applied the window says so.
    EXPECT_TRUE(dialog->SearchRunning());
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Searching…");
    EXPECT_FALSE(Enabled(*dialog, IDC_RESEARCH));
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_EQ(dialog->cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(test::WaitForSearch(*dialog));
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 1");
    EXPECT_TRUE(Enabled(*dialog, IDC_RESEARCH));
    EXPECT_NE(dialog->cursor().shape(), Qt::BusyCursor);
}

// The cases run in order on one window, and the camera stays selected throughout. The question
// must come up for an address that another listed camera or this computer holds, and must not come
// up for a free one.
TEST_F(FlowWorker, TheConflictPromptAsksBeforeTakingAnAddressInUseAndNoSendsNothing)
{
    m_network->SetSearchAnswer({ Camera("MOVE", "192.168.1.50", 1), Camera("HOLDER", "192.168.1.51", 1) });
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "MOVE", 0));
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));

    const struct
    {
        const char* label;
        const char* newIp;
        bool asks;
        QMessageBox::StandardButton answer;
        // A running total, not a count for the case: both refusals leave it at 0, the Yes brings
        // it to 1 and the free address to 2.
        int sent; // set-IP commands after this case
        // Null where the wording is not compared.
        const char* question;
    } cases[] = {
        { "another camera's address, No", "192.168.1.51", true, QMessageBox::No, 0,
          "Address 192.168.1.51 is already used by camera HOLDER (Cam HOLDER). Save anyway?" },
        { "this computer's address, No", "192.168.1.10", true, QMessageBox::No, 0, nullptr },
        { "another camera's address, Yes", "192.168.1.51", true, QMessageBox::Yes, 1, nullptr },
        { "a free address: no question", "192.168.1.52", false, QMessageBox::NoButton, 2, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetAddress(dialog->m_ipField, c.newIp);
        // A save that went out clears the password box.
        SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
        int questions = 0;
        std::string text;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // One save can raise two boxes, the question and then the outcome, and the handler deals
        // with both. The last argument keeps the run going until the save has ended and no box is
        // open, so the count of set-IPs is final when it is checked.
        test::RunWithModalHandler(
            [&] { Click(*dialog, IDC_SAVE); },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box && box->objectName() == QStringLiteral("addressConflictQuestion")) {
                    ++questions;
                    text = box->text().toStdString();
                    // No has to be the default, so that a careless Enter does not take an address
                    // in use.
                    defaultButton = box->standardButton(box->defaultButton());
                    box->button(c.answer)->click();
                } else if (box && box->button(QMessageBox::Ok)) {
                    box->button(QMessageBox::Ok)->click(); // the outcome
                } else {
                    modal->close();
                }
            },
            [&] { return !dialog->SaveRunning() && QApplication::activeModalWidget() == nullptr; });
        EXPECT_EQ(questions, c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(defaultButton, QMessageBox::No);
        }
        if (c.question) {
            EXPECT_EQ(text, c.question);
        }
        EXPECT_EQ(m_network->SetIps(), c.sent);
    }
    EXPECT_EQ(m_network->LastSetIp().ip, "192.168.1.52");
    EXPECT_TRUE(m_network->LastSetIp().password.empty() || m_network->LastSetIp().password == "admin");
}

// An address box may be full or empty, but nothing in between. The first three cases must be
// refused before anything is sent; the last shows that an empty box is a value of its own and goes
// out as 0.0.0.0.
TEST_F(FlowWorker, APartlyFilledAddressBoxIsItsOwnErrorNamingTheBox)
{
    m_network->SetSearchAnswer({ Camera("CAM", "192.168.1.50", 1) });
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "CAM", 0));
    const struct
    {
        const char* label;
        // Points to a control of the window opened above, so the table cannot outlive that window.
        IpAddressCtrl* box;
        const char* fields[4];
        const char* message; // nullptr: the save goes out
        // The first empty field, counted from 0: 10.73.. gives 2, 192.168.1. gives 3, and a box
        // with just its last number gives 0. The -1 belongs to the case that is sent, where the
        // focus is not checked.
        int focusField;
    } cases[] = {
        { "gateway 10.73..",
          dialog->m_gatewayField,
          { "10", "73", "", "" },
          "The address in the Default Gateway box is incomplete: fill in all four numbers, or empty the box.",
          2 },
        { "IP with its last number missing",
          dialog->m_ipField,
          { "192", "168", "1", "" },
          "The address in the IP box is incomplete: fill in all four numbers, or empty the box.",
          3 },
        { "DNS2 with only its last number",
          dialog->m_dns2Field,
          { "", "", "", "9" },
          "The address in the DNS2 box is incomplete: fill in all four numbers, or empty the box.",
          0 },
        { "an empty DNS2 box is 0.0.0.0", dialog->m_dns2Field, { "", "", "", "" }, nullptr, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this the box left incomplete by the case before would still be wrong and could
        // be the one reported.
        dialog->ShowSelectedCamera(); // the camera's own values again
        for (int field = 0; field < 4; ++field)
            c.box->Field(field)->setText(QString::fromLatin1(c.fields[field]));
        SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
        // The counter runs on over the cases, so each one is measured from its own start.
        const int sentBefore = m_network->SetIps();
        const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
        if (!c.message) {
            EXPECT_EQ(m_network->SetIps(), sentBefore + 1);
            EXPECT_EQ(m_network->LastSetIp().dns2, "0.0.0.0");
            continue;
        }
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(m_network->SetIps(), sentBefore) << "nothing is sent";
        EXPECT_EQ(dialog->focusWidget(), c.box->Field(c.focusField));
    }

    // In Chinese the box is named as its label reads.
    auto chinese = OpenWindow({}, Language::Chinese, m_network);
    ClickRow(*chinese, FindRow(*chinese, "CAM", 0));
    // Emptying the last number alone leaves the mask partly filled, which is the state that must
    // be refused.
    chinese->m_netmaskField->Field(3)->clear();
    SetText(*chinese, IDC_PASSWORD, QStringLiteral("admin"));
    EXPECT_EQ(SaveAndCloseBox(*chinese, [&] { Click(*chinese, IDC_SAVE); }).text,
              "“网络掩码”框中的地址不完整：请填写全部四个数字，或清空该框。");
}

// The set-IP is held, which keeps the save running while the window is told to close. The close is
// put off, not lost: once the answer is released and its message box is closed, the window
// finishes by itself, exactly once.
TEST_F(FlowWorker, SaveWaitsBesideTheWindowAndACloseMeanwhileWaitsForTheAnswer)
{
    CameraInfo camera = Camera("SAVE", "192.168.1.60", 1);
    m_network->SetSearchAnswer({ camera }, { Card(2, "eth0", "192.168.1.10") });
    m_network->HoldSetIps(true);
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "SAVE", 0));
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    // Has to exist before the close is tried, because a spy records just the signals sent after it
    // was made.
    QSignalSpy finished(dialog.get(), &QDialog::finished);

    Click(*dialog, IDC_SAVE);
    EXPECT_TRUE(dialog->SaveRunning());
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_FALSE(Enabled(*dialog, IDC_RESEARCH)) << "a search would compete for the discovery port";
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "a close during a save waits for its answer";
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "") << "the status line's text is its own, no tooltip";
    const auto* status = dialog->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text().toStdString(), "Closing after the camera's answer…");

    // The hold is released as the watched action, so the watcher is already in place when the
    // outcome's box appears.
    const SeenBox box = SaveAndCloseBox(*dialog, [&] { m_network->HoldSetIps(false); });
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, "Set IP OK, Device will reboot!");
    EXPECT_EQ(finished.count(), 1) << "the window closes once the outcome is shown";
    EXPECT_FALSE(dialog->isVisible());
    // 2 is the index of the card on which the camera's search answer came in.
    EXPECT_EQ(m_network->LastSetIpCard(), 2u) << "the password leaves by the camera's card only";
}

// Saves `newIp` to the shown camera with password "admin" and closes the outcome's box.
SeenBox SaveNewAddress(CSetupDlg& dialog, const char* newIp)
{
    SetText(dialog, IDC_PASSWORD, QStringLiteral("admin"));
    SetAddress(dialog.m_ipField, newIp);
    return SaveAndCloseBox(dialog, [&] { Click(dialog, IDC_SAVE); });
}

// Gives the text as the line shows it, which may be cut to the line's width. Callers with a long
// text therefore compare its beginning here and the whole of it with NoteDetails.
std::string StatusText(const CSetupDlg& dialog)
{
    const auto* status = dialog.findChild<QLabel*>(QStringLiteral("statusLine"));
    return status ? status->text().toStdString() : std::string("<no status line>");
}

// The check after an accepted save, on a short pace: the camera keeps answering at its old
// address only, so the check asks, one HELO at a time, until its time is up and says so.
TEST_F(FlowWorker, TheCheckAfterASaveSaysWhenTheCameraHasNotAnsweredAtItsNewAddress)
{
    m_network->SetSearchAnswer({ Camera("MOVED", "192.168.1.90", 1) });
    auto dialog = OpenWindow({}, Language::English, m_network);
    // The first value is the pace between two requests, the second the time after which the check
    // gives up.
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(100), std::chrono::seconds(1) });
    ClickRow(*dialog, FindRow(*dialog, "MOVED", 0));
    // The check's requests are counted together with the window's own searches, so the first
    // search has to be taken off.
    const int searchesBefore = m_network->Searches();

    ASSERT_EQ(SaveNewAddress(*dialog, "192.168.1.91").text, "Set IP OK, Device will reboot!");
    ASSERT_TRUE(dialog->AddressCheckRunning());
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "Waiting for MOVED to answer at 192.168.1.91…")
        << "the whole text, where the line is too narrow for it";
    // Searching backwards from position 0 can match at the very beginning only, so a result of 0
    // means that the text starts with these words.
    EXPECT_EQ(StatusText(*dialog).rfind("Waiting for MOVED", 0), 0u) << StatusText(*dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->AddressCheckRunning(); }, 60000));
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "MOVED has not answered at 192.168.1.91 within 1 s.");
    EXPECT_EQ(StatusText(*dialog).rfind("MOVED has not answered", 0), 0u) << StatusText(*dialog);
    const int asked = m_network->Searches() - searchesBefore;
    EXPECT_GE(asked, 1) << "the check asked the camera";
    // 1 s at a pace of 100 ms has 10 ticks, and one more request is allowed for the start.
    EXPECT_LE(asked, 11) << "at most one HELO each tick of a 1 s check on a 100 ms pace";
    EXPECT_EQ(m_network->LastSerial(), "MOVED") << "the check asks for the saved camera only";
    EXPECT_TRUE(Enabled(*dialog, IDC_RESEARCH));
}

// Closing the window ends the check at once: no HELO is sent after the one that was out.
TEST_F(FlowWorker, TheCheckAfterASaveStopsWhenTheWindowCloses)
{
    m_network->SetSearchAnswer({ Camera("GONE", "192.168.1.92", 1) });
    auto dialog = OpenWindow({}, Language::English, m_network);
    // With 60 s to run, the check cannot reach its own end during the short waits below, so it is
    // the close that stops it.
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(50), std::chrono::seconds(60) });
    ClickRow(*dialog, FindRow(*dialog, "GONE", 0));
    ASSERT_EQ(SaveNewAddress(*dialog, "192.168.1.93").text, "Set IP OK, Device will reboot!");
    ASSERT_TRUE(dialog->AddressCheckRunning());
    const int searchesAtSave = m_network->Searches();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->Searches() > searchesAtSave; }, 20000))
        << "the check is asking";

    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->AddressCheckRunning());
    QTest::qWait(200); // the HELO that was out, if any, ends
    // Counted after the wait, so that a request already out at the close is included and not
    // mistaken for a new one.
    const int afterClose = m_network->Searches();
    QTest::qWait(500); // ten ticks of the pace
    EXPECT_EQ(m_network->Searches(), afterClose);
}

// Factory-default cameras behind eth0 (10.77.0.1/24, no gateway of its own), a neighbour on
// 10.77.0.2: two cameras on one address are set up one after the other, without a re-search.
TEST_F(FlowWorker, TwoCamerasOnOneAddressGetTwoAddressesAndTheListFollowsTheSaves)
{
    test::FakeNetwork::Facts facts;
    const LocalAddress eth0 { test::Ip("10.77.0.1"), test::Ip("255.255.255.0") };
    facts.localAddresses = { eth0 };
    HostCard card;
    card.index = 2;
    card.name = "eth0";
    card.up = card.carrier = card.broadcast = true;
    card.addresses = { eth0 };
    facts.cards = { card };
    facts.neighbours = { test::Ip("10.77.0.2") };
    m_network->SetFacts(facts);
    // One reply card for each record, in the same order; both cameras answered on eth0.
    const std::vector<ReplyCard> cards(2, Card(2, "eth0", "10.77.0.1"));
    const CameraInfo second = Camera("F2", "192.168.1.64", 1);
    m_network->SetSearchAnswer({ Camera("F1", "192.168.1.64", 1), second }, cards);
    auto dialog = OpenWindow({}, Language::English, m_network);
    // The long limit keeps the first camera's check running while the second camera is set up. The
    // network goes on giving the old address until the test changes its answer.
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(50), std::chrono::seconds(60) });

    // Looks the row up at each call, so it reads the list as it is at that moment, and returns the
    // tooltip of the address column as a user sees it.
    const auto addressTip = [&](const char* sn) {
        QTextDocument shown;
        shown.setHtml(FindRow(*dialog, sn, 0)->toolTip(1));
        return shown.toPlainText().toStdString();
    };
    for (const char* sn : { "F1", "F2" }) {
        SCOPED_TRACE(sn);
        EXPECT_FALSE(FindRow(*dialog, sn, 0)->icon(1).isNull()) << "rows that share an address are marked";
        EXPECT_EQ(addressTip(sn), "2 cameras use this address");
    }

    ClickRow(*dialog, FindRow(*dialog, "F1", 0));
    Click(*dialog, IDC_SAME_AS_PC);
    EXPECT_EQ(Address(dialog->m_ipField), "10.77.0.3") << "the PC holds .1, a neighbour .2";
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    ASSERT_EQ(SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); }).text, "Set IP OK, Device will reboot!");
    ASSERT_TRUE(dialog->AddressCheckRunning());
    EXPECT_EQ(FindRow(*dialog, "F1", 0)->text(1).toStdString(), "192.168.1.64") << "not answered at .3 yet";

    // The second camera: the first's new address is taken at once.
    ClickRow(*dialog, FindRow(*dialog, "F2", 0));
    Click(*dialog, IDC_SAME_AS_PC);
    // .1 is the PC, .2 the neighbour and .3 the address just sent to F1, so .4 is the first one
    // free, although F1's row still shows its old address.
    EXPECT_EQ(Address(dialog->m_ipField), "10.77.0.4");
    SetAddress(dialog->m_ipField, "10.77.0.1");
    Click(*dialog, IDC_SAME_AS_PC);
    EXPECT_EQ(Address(dialog->m_ipField), "10.77.0.4") << "the PC's own address inside the subnet is not kept";
    // F1 has not answered at .3 yet, but the address counts as its own from the accepted save on,
    // so the question must name F1.
    SetAddress(dialog->m_ipField, "10.77.0.3");
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin")); // the box was cleared after the first save
    std::string question;
    test::RunWithModalHandler([&] { Click(*dialog, IDC_SAVE); },
                              [&](QWidget* modal) {
                                  auto* box = qobject_cast<QMessageBox*>(modal);
                                  if (box && box->objectName() == QStringLiteral("addressConflictQuestion")) {
                                      question = box->text().toStdString();
                                      box->button(QMessageBox::No)->click();
                                  } else {
                                      modal->close();
                                  }
                              });
    EXPECT_EQ(question, "Address 10.77.0.3 is already used by camera F1 (Cam F1). Save anyway?");
    EXPECT_EQ(m_network->SetIps(), 1) << "No sends nothing";

    // The check sees the first camera at its new address: its row shows the camera's new record.
    CameraInfo moved = Camera("F1", "10.77.0.3", 1);
    // The name changes along with the address, to show that the whole record is replaced and not
    // just its address.
    std::snprintf(moved.name, sizeof moved.name, "Gate");
    // From here on the running check gets the new record; F2 is passed unchanged, so the total
    // stays at 2.
    m_network->SetSearchAnswer({ moved, second }, cards);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->AddressCheckRunning(); }, 60000));
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "F1 answers again at 10.77.0.3.");
    EXPECT_EQ(m_network->LastSerial(), "F1") << "the check's HELO, not a re-search, brought the record";
    test::ListRow first = FindRow(*dialog, "F1", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(1).toStdString(), "10.77.0.3");
    EXPECT_EQ(first->text(2).toStdString(), "Gate");
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 2");
    for (const char* sn : { "F1", "F2" }) {
        SCOPED_TRACE(sn);
        EXPECT_TRUE(FindRow(*dialog, sn, 0)->icon(1).isNull()) << "no address is shared now";
    }
    // F2 was the selected camera until now, so F1 has to be clicked before the panel can show its
    // new name.
    ClickRow(*dialog, first);
    EXPECT_EQ(Text(*dialog, IDC_NAME), "Gate") << "the panel shows the new record";
}

// A PC without any card that is up with an IPv4 address sends nothing and says so, naming the
// cards it saw; the card that is down offers no address in "Local IP(s):".
TEST_F(FlowWorker, WithoutAnIpv4CardTheWindowSaysThatNothingWasSent)
{
    // Three cards that each fail in their own way: lo is up and has an address but is a loopback,
    // eth0 is up without an address, and wlan0 has an address but is down. The message names the
    // last two and leaves the loopback out.
    test::FakeNetwork::Facts facts;
    HostCard loopback;
    loopback.index = 1;
    loopback.name = "lo";
    loopback.up = loopback.carrier = loopback.loopback = true;
    loopback.addresses = { { test::Ip("127.0.0.1"), test::Ip("255.0.0.0") } };
    HostCard unaddressed;
    unaddressed.index = 2;
    unaddressed.name = "eth0";
    unaddressed.up = unaddressed.carrier = unaddressed.broadcast = true;
    HostCard down;
    down.index = 3;
    down.name = "wlan0";
    down.broadcast = true;
    down.addresses = { { test::Ip("192.168.50.10"), test::Ip("255.255.255.0") } };
    facts.cards = { loopback, unaddressed, down };
    // The address of the card that is down is still among the computer's addresses, so the empty
    // box below shows that the window goes by the state of the card.
    facts.localAddresses = down.addresses;
    m_network->SetFacts(facts);
    m_network->SetSearchAnswer({});
    auto dialog = OpenWindow({}, Language::English, m_network);

    const std::string why = NoteDetails(*dialog, "statusLine");
    // Just the first line is compared in full; what follows it holds the remarks on single cards,
    // one of which is looked for below.
    EXPECT_EQ(why.substr(0, why.find('\n')),
              "Nothing was sent: no card of this computer is up with an IPv4 address (cards seen: eth0 and wlan0). "
              "Give the card that the cameras are on an address in their subnet.");
    EXPECT_NE(why.find("wlan0: no link, not searched."), std::string::npos) << why;
    EXPECT_EQ(why.find("firewall"), std::string::npos) << "nothing was sent, so no reply was dropped";
    EXPECT_EQ(dialog->m_localIpCombo->count(), 0) << "wlan0 is down";
}

// An export asked for while a search runs writes the list as it is when the file is chosen: the
// search's answer, which landed while the save dialog was open.
TEST_F(FlowWorker, AnExportChosenWhileASearchEndsWritesTheListThatTheSearchFilled)
{
    m_network->SetSearchAnswer({ Camera("E1", "192.168.1.100", 1), Camera("E2", "192.168.1.101", 1) });
    auto dialog = OpenWindow({}, Language::English, m_network);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("cameras.csv"));

    // The search's answer is applied on the window's thread, which first runs the save dialog.
    Click(*dialog, IDC_RESEARCH);
    ASSERT_TRUE(dialog->SearchRunning());
    bool chosen = false;
    test::RunWithModalHandler([&] { dialog->OnExportList(); },
                              [&](QWidget* modal) {
                                  // A modal widget that is no file dialog is closed, so that the
                                  // test fails at the check of "chosen" instead of hanging.
                                  auto* files = qobject_cast<QFileDialog*>(modal);
                                  if (!files) {
                                      modal->close();
                                      return;
                                  }
                                  // The file is chosen once the search has filled the list.
                                  QTimer::singleShot(0, files, [&, files] {
                                      // This wait runs the event loop inside the open file dialog,
                                      // which is what lets the search's answer be applied to the
                                      // list in the meantime.
                                      if (!QTest::qWaitFor([&] { return !dialog->SearchRunning(); }, 60000))
                                          ADD_FAILURE() << "the search did not end";
                                      files->selectFile(path);
                                      // QFileDialog makes accept protected, so it is called
                                      // through the base class; as it is virtual, the file
                                      // dialog's own version still runs.
                                      static_cast<QDialog*>(files)->accept(); // the Save button's own step
                                      chosen = true;
                                  });
                              });
    // Shows that the steps inside the timer ran to their end; without them the file would not have
    // been written by this path.
    ASSERT_TRUE(chosen);
    ASSERT_EQ(dialog->m_cameras.size(), 2u);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("E1")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("E2")) << bytes.toStdString();
}

// Each case opens its own window, whose first search takes the scripted status and records. The
// reason has to appear in the status line's tooltip, and also in the middle of the list when there
// are no rows.
TEST_F(FlowWorker, TheStatusLineSaysWhyTheListIsEmptyOrIncomplete)
{
    const struct
    {
        const char* label;
        // Given to the window as its start-up text, which makes it look for this one camera.
        QString serial; // not empty: targeted mode
        SearchStatus status;
        bool truncated;
        std::vector<CameraInfo> records;
        const char* expected; // in the status line's tooltip
        const char* total;
    } cases[] = {
        { "nothing found", {}, SearchStatus::Ran, false, {}, "no camera answered", "Total: 0" },
        { "the targeted camera not found",
          QStringLiteral("VT9"),
          SearchStatus::Ran,
          false,
          {},
          "Camera VT9 was not found.",
          "Total: 0" },
        { "port in use", {}, SearchStatus::PortInUse, false, {}, "camsim (pid 4242)", "Total: 0" },
        { "the record cap reached",
          {},
          SearchStatus::Ran,
          true,
          { Camera("C1", "192.168.1.80", 1) },
          "incomplete",
          "Total: 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_network->SetSearchAnswer(c.records, {}, c.status);
        m_network->SetTruncated(c.truncated);
        auto dialog = OpenWindow(c.serial, Language::English, m_network);
        // The network keeps this setting until it is changed. The window's search has ended by
        // now, so the reset affects the next case alone.
        m_network->SetTruncated(false);
        EXPECT_EQ(Text(*dialog, IDC_TOTAL), c.total);
        EXPECT_NE(NoteDetails(*dialog, "statusLine").find(c.expected), std::string::npos)
            << NoteDetails(*dialog, "statusLine");
        const auto* emptyNote = dialog->m_cameraList->viewport()->findChild<QLabel*>(QStringLiteral("emptyListNote"));
        ASSERT_NE(emptyNote, nullptr);
        // A list with rows hides its note, even when the status line calls the list incomplete.
        EXPECT_EQ(emptyNote->isVisible(), c.records.empty()) << "the empty list says why, in full";
        if (c.records.empty()) {
            EXPECT_NE(emptyNote->text().toStdString().find(c.expected), std::string::npos);
        }
    }
}

// WIRED answered on eth1 and SELF on eth0, so the chosen local address must follow the selected
// row. Neither has a type, yet SELF must not be asked, because its address is a loopback one.
TEST_F(FlowWorker, ThePanelNamesTheCardAndWhyAnAddressIsNotAskedOrOpened)
{
    test::FakeNetwork::Facts facts = m_network->GetFacts();
    facts.localAddresses.push_back({ test::Ip("10.77.0.1"), test::Ip("255.255.255.0") });
    // Copied from the first card so that it is up and linked in the same way; index, name and
    // address are then made its own.
    HostCard eth1 = facts.cards.front();
    eth1.index = 3;
    eth1.name = "eth1";
    eth1.addresses = { facts.localAddresses.back() };
    facts.cards.push_back(eth1);
    m_network->SetFacts(facts);
    m_network->SetSearchAnswer({ Camera("WIRED", "10.77.0.20"), Camera("SELF", "127.0.0.1") },
                               { Card(3, "eth1", "10.77.0.1"), Card(2, "eth0", "192.168.1.10") });
    test::RecordingOpener opener;
    auto dialog = OpenWindow({}, Language::English, m_network);
    ASSERT_EQ(dialog->m_localIpCombo->currentText().toStdString(), "10.77.0.1");

    ClickRow(*dialog, FindRow(*dialog, "SELF", 0));
    EXPECT_EQ(dialog->m_localIpCombo->currentText().toStdString(), "192.168.1.10");
    EXPECT_NE(NoteDetails(*dialog, "panelNote").find("via eth0 (192.168.1.10)"), std::string::npos);
    EXPECT_NE(NoteDetails(*dialog, "panelNote").find("127.0.0.1"), std::string::npos) << "the reason names the address";
    EXPECT_FALSE(dialog->ShownTypeQueryPending());
    // Nothing may come of this double click. It is checked further down, where the list of opened
    // pages has to hold WIRED's page and nothing else.
    DoubleClickRow(*dialog, FindRow(*dialog, "SELF", 0));

    ClickRow(*dialog, FindRow(*dialog, "WIRED", 0));
    ASSERT_TRUE(WaitForTypeQuery(*dialog));
    EXPECT_EQ(NoteDetails(*dialog, "panelNote"),
              "Type unknown: no answer on port 80 within 0.5 s · via eth1 (10.77.0.1)");
    EXPECT_EQ(dialog->m_localIpCombo->currentText().toStdString(), "10.77.0.1");
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_NETMASK), "255.255.255.0");
    DoubleClickRow(*dialog, FindRow(*dialog, "WIRED", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.calls.empty(); }, 20000));
    EXPECT_EQ(opener.calls, std::vector<std::string> { "default http://10.77.0.20:80" })
        << "the loopback camera's page was never opened";
    EXPECT_EQ(m_network->TypeQueries(), 1) << "the loopback camera was not asked";
}

// A camera's texts reach the notes' tooltips, which would take text that looks like markup as
// rich text: they show it as it came.
TEST_F(FlowWorker, NoteTooltipsShowCameraTextsAsPlainText)
{
    m_network->SetSearchAnswer({ Camera("<b>SN</b>", "<i>1</i>") }, { Card(2, "eth0", "192.168.1.10") });
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "<b>SN</b>", 0));
    const std::string note = NoteDetails(*dialog, "panelNote");
    // NoteDetails reads the tooltip as rich text. Had the address gone in unescaped, its tags
    // would be taken as markup and just "1" would be left; finding them shows that they were
    // escaped.
    EXPECT_NE(note.find("<i>1</i>"), std::string::npos) << note;
    EXPECT_EQ(m_network->TypeQueries(), 0) << "a text that is no address is not asked";
}

// A window destroyed right after Save was pressed, with a type query out: the set-IP, still
// queued, goes out all the same; both answers, with the window gone, are dropped (a sanitizer
// build sees any touch of the freed window).
TEST_F(FlowWorker, AWindowDestroyedRightAfterSaveStillSendsItAndDropsTheLateAnswers)
{
    m_network->SetSearchAnswer({ Camera("LATE", "192.168.1.110"), Camera("SAVED", "192.168.1.111", 1) });
    m_network->SetTypeAnswer(7);
    m_network->HoldTypeQueries(true);
    m_network->HoldSetIps(true);
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "LATE", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->TypeQueries() == 1; }, 20000));
    // Leaves LATE's query out and unanswered while the panel moves on to the camera that is to be
    // saved.
    ClickRow(*dialog, FindRow(*dialog, "SAVED", 0));
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    Click(*dialog, IDC_SAVE);
    ASSERT_TRUE(dialog->SaveRunning());
    // Destroys the window without a close, which would have waited for the save. The network lives
    // on in the fixture.
    dialog.reset();

    // Released after the window is gone, so that both answers are certain to come too late for it.
    m_network->HoldTypeQueries(false);
    m_network->HoldSetIps(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->SetIps() == 1; }, 20000)) << "the save still went out";
    // The answers, had they been posted, would be delivered now.
    QTest::qWait(200);
    EXPECT_EQ(m_network->LastSetIp().sn, "SAVED");
}

// The child's part of the test below: a window whose type query never answers, closed.
TEST_F(FlowWorker, ChildClosesDuringAHeldTypeQuery)
{
    // In an ordinary run this test is skipped; it does its work in the process that the test below
    // starts with this variable set.
    if (!std::getenv("TESSALY_FLOW_CLOSE_CHILD"))
        GTEST_SKIP() << "the child process of ClosingDuringATypeQueryEndsTheProcessPromptly";
    m_network->SetSearchAnswer({ Camera("HELD", "192.168.1.70") });
    // Twice the 60 s that the parent waits: a close or a destruction that waited for the query
    // would run past that limit and be caught.
    m_network->SetHoldLimit(std::chrono::seconds(120));
    m_network->HoldTypeQueries(true);
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "HELD", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->TypeQueries() == 1; }, 20000));
    dialog->close();
    dialog.reset();
    // The process now ends with the query still held on its thread.
}

// Starts this same program with a filter for the child's test and measures how long it takes to
// end. A separate process is needed because the end of a process cannot be watched from inside it.
TEST(FlowWorkerProcess, ClosingDuringATypeQueryEndsTheProcessPromptly)
{
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the one byte held back provide it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char filter[] = "--gtest_filter=FlowWorker.ChildClosesDuringAHeldTypeQuery";
    char* argv[] = { self, filter, nullptr };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    // Without it the child's test would be skipped and end with 0 at once, and this test would
    // pass without having checked anything.
    environment.emplace_back("TESSALY_FLOW_CLOSE_CHILD=1");
    // The pointers are taken once the strings are complete, since adding another string could move
    // them. The list has to end with a null pointer.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // posix_spawn returns the error number itself, so 0 is the one good result.
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0);
    // The held query would keep a joined thread for 120 s; the process must not wait for it.
    int status = 0;
    pid_t done = 0;
    // With WNOHANG the call returns 0 while the child runs and its process number once it has
    // ended, so the loop stops at the child's end or after 60 s.
    while ((done = waitpid(child, &status, WNOHANG)) == 0
           && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(child, SIGKILL);
        // The killed child still has to be collected, or it would stay behind as a zombie for the
        // rest of the run.
        waitpid(child, &status, 0);
        FAIL() << "the process was still running 60 s after the close";
    }
    // A crash while the process ends shows up as a signal and a failed check in the child as a
    // status other than 0; either one fails here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process " << test::HowItEnded(status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
} // namespace tessaly
