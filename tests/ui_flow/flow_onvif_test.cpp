// ONVIF cameras in the window's list, on a fake network that sends nothing: their rows after the
// CTP rows with the protocol mark, what the panel shows of one as soon as it is selected, the
// read of its settings with the user name and password, and the save with its watch.
#include "flow_support.h"

#include "tests/support/camera_record.h"
#include "tests/support/fake_network.h"
#include "tests/support/ip.h"
#include "ui/link_label.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace flowtest;

CameraInfo CtpCamera(const char* sn, const char* ip)
{
    const std::string name = std::string("Cam ") + sn;
    return test::CameraRecord({ .sn = sn,
                                .ip = ip,
                                .name = name.c_str(),
                                .intf = "eth0",
                                .netmask = "255.255.255.0",
                                .gw = "192.168.1.1",
                                .typeId = 5,
                                .portctp = 80 });
}

// An ONVIF camera as its ProbeMatch described it, answering on eth0.
onvif::OnvifRecord OnvifCamera(const char* endpoint, const char* name, const char* ip)
{
    onvif::OnvifRecord record;
    record.endpoint = endpoint;
    record.name = name;
    record.hardware = "NVT-100";
    record.location = "Hall 2";
    record.address = test::Ip(ip);
    record.port = 80;
    record.xaddrs = { std::string("http://") + ip + "/onvif/device_service" };
    record.card = { 2, test::Ip("192.168.1.10"), "eth0" };
    return record;
}

class FlowOnvif : public testing::Test
{
protected:
    void SetUp() override
    {
        m_network->SetSearchAnswer({ CtpCamera("SN-B", "192.168.1.20"), CtpCamera("SN-A", "192.168.1.30") });
        m_network->SetOnvifAnswer({
            OnvifCamera("urn:uuid:2222", "Gate", "192.168.1.70"),
            OnvifCamera("", "Yard <b>east</b>", "192.168.1.60"), // no endpoint: its name stands in
            OnvifCamera("urn:uuid:1111", "Dock", "192.168.1.80"),
        });
    }
    void TearDown() override { m_network->HoldTypeQueries(false); } // nothing held for a later test
    std::shared_ptr<test::FakeNetwork> m_network = test::TypicalNetwork();
};

// Both kinds are listed, the CTP rows first in their own order, then the ONVIF rows sorted by the
// same column among themselves; only the ONVIF rows carry the mark and its tooltip, and a selected
// ONVIF row stays selected through a sort.
TEST_F(FlowOnvif, ASearchListsOnvifRowsAfterTheCtpRowsWithTheProtocolMark)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(Column(*dialog, 0), (Texts { "SN-A", "SN-B", "Yard <b>east</b>", "urn:uuid:1111", "urn:uuid:2222" }));
    EXPECT_EQ(Column(*dialog, 2), (Texts { "Cam SN-A", "Cam SN-B", "Yard <b>east</b>", "Dock", "Gate" }));
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 5");
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const test::ListRow item = test::ListRowAt(dialog->m_cameraList, row);
        const bool onvifRow = row >= 2;
        EXPECT_EQ(item->toolTip(0) == "ONVIF", onvifRow);
        EXPECT_EQ(!item->icon(0).pixmap(16, 16).toImage().isNull() && onvifRow, onvifRow);
        EXPECT_EQ(item->data(0, Qt::AccessibleDescriptionRole).toString() == "ONVIF", onvifRow);
    }
    // The mark is the ONVIF picture, not the CTP rows' empty one.
    const QImage mark = test::ListRowAt(dialog->m_cameraList, 2)->icon(0).pixmap(16, 16).toImage();
    const QImage ctpPicture = test::ListRowAt(dialog->m_cameraList, 0)->icon(0).pixmap(16, 16).toImage();
    EXPECT_NE(mark, ctpPicture);

    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));
    ClickHeader(*dialog, 1);
    EXPECT_EQ(Column(*dialog, 1),
              (Texts { "192.168.1.20", "192.168.1.30", "192.168.1.60", "192.168.1.70", "192.168.1.80" }));
    const QList<test::ListRow> selected = test::SelectedListRows(dialog->m_cameraList);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front()->text(0), "urn:uuid:2222");

    // A new search's ONVIF rows replace the old ones.
    m_network->SetOnvifAnswer({ OnvifCamera("urn:uuid:3333", "Roof", "192.168.1.90") });
    Research(*dialog);
    ASSERT_TRUE(test::WaitForSearch(*dialog));
    EXPECT_EQ(Column(*dialog, 0), (Texts { "SN-B", "SN-A", "urn:uuid:3333" }));
}

// Selecting an ONVIF row shows discovery's facts at once and disables what only CTP carries; the
// note tells where the camera stands, the card, and how to reach one outside every card. A CTP
// row selected after it gets its boxes back.
TEST_F(FlowOnvif, SelectingAnOnvifRowShowsWhatDiscoveryKnows)
{
    m_network->SetOnvifAnswer({
        OnvifCamera("urn:uuid:2222", "Gate", "192.168.1.70"),
        OnvifCamera("urn:uuid:4444", "Far", "10.1.2.3"),
    });
    auto dialog = OpenWindow({}, Language::English, m_network);
    struct Case
    {
        const char* label;
        const char* sn; // the row clicked, by its S/N text
        const char* ip;
        bool onvifRow;
        const char* noteHolds;
    };
    const Case cases[] = {
        { "an ONVIF camera on the card's subnet", "urn:uuid:2222", "192.168.1.70", true,
          "Location: Hall 2. \u00b7 via eth0" },
        { "an ONVIF camera outside every card", "urn:uuid:4444", "10.1.2.3", true,
          "sudo ip addr add 10.1.2.200/24 dev eth0" },
        { "a CTP camera after them", "SN-A", "192.168.1.30", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClickRow(*dialog, FindRow(*dialog, c.sn, 0));
        EXPECT_EQ(Text(*dialog, IDC_SN), c.sn);
        EXPECT_EQ(Address(dialog->m_ipField), c.ip);
        EXPECT_TRUE(Checked(*dialog, IDC_MANUAL));
        for (int ctpOnly : { IDC_NAME, IDC_MAC, IDC_PORT })
            EXPECT_EQ(Enabled(*dialog, ctpOnly), !c.onvifRow) << ctpOnly;
        EXPECT_EQ(Enabled(*dialog, IDC_SAVE), !c.onvifRow);
        // The CTP row's note replaces the ONVIF one: nothing of that camera stays.
        const std::string note = NoteDetails(*dialog, "panelNote");
        if (c.onvifRow)
            EXPECT_NE(note.find(c.noteHolds), std::string::npos) << note;
        else
            EXPECT_EQ(note.find("Location"), std::string::npos) << note;
        if (c.onvifRow) {
            EXPECT_EQ(Text(*dialog, IDC_TYPE), "NVT-100");
            EXPECT_EQ(Text(*dialog, IDC_MAC), "");
            EXPECT_EQ(Text(*dialog, IDC_PORT), "");
            EXPECT_EQ(Address(dialog->m_netmaskField), "");
            EXPECT_EQ(std::string(dialog->m_urlLabel->Url()), std::string("http://") + c.ip + "/onvif/device_service");
            EXPECT_FALSE(dialog->m_urlLabel->isEnabled());
        } else {
            EXPECT_EQ(Text(*dialog, IDC_PORT), "80");
            EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0");
        }
    }
}

// A CTP camera's type answer that arrives while an ONVIF camera is shown lands in its record only:
// the panel was handed the ONVIF record, so it keeps that camera's type, note and disabled save,
// and waits for no query of the camera it no longer shows.
TEST_F(FlowOnvif, ALateTypeAnswerLeavesTheShownOnvifCamera)
{
    CameraInfo slow = CtpCamera("SLOW", "192.168.1.20");
    slow.typeId = 0;
    m_network->SetSearchAnswer({ slow });
    m_network->SetOnvifAnswer({ OnvifCamera("urn:uuid:2222", "Gate", "192.168.1.70") });
    m_network->SetTypeAnswer(9);
    m_network->HoldTypeQueries(true);
    auto dialog = OpenWindow({}, Language::English, m_network);

    ClickRow(*dialog, FindRow(*dialog, "SLOW", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->TypeQueries() == 1; }, 20000));
    ASSERT_TRUE(dialog->ShownTypeQueryPending());

    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));
    EXPECT_FALSE(dialog->ShownTypeQueryPending());
    EXPECT_NE(dialog->cursor().shape(), Qt::BusyCursor);
    const std::string onvifNote = NoteDetails(*dialog, "panelNote");

    m_network->HoldTypeQueries(false);
    // The record is written by the answer's step on the window's thread, which also shows what it shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->m_cameras.front().typeId == 9; }, 20000));
    EXPECT_EQ(Text(*dialog, IDC_SN), "urn:uuid:2222");
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "NVT-100");
    EXPECT_EQ(NoteDetails(*dialog, "panelNote"), onvifNote);
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_FALSE(Enabled(*dialog, IDC_NAME));

    ClickRow(*dialog, FindRow(*dialog, "SLOW", 0));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[9]");
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
}

// What the device service of the camera at 192.168.1.70 tells: its mask only as a prefix.
OnvifSettings GateSettings()
{
    OnvifSettings settings;
    settings.interfaceToken = "eth0";
    settings.address = "192.168.1.70";
    settings.prefixLength = 24;
    settings.gateway = "192.168.1.1";
    settings.dns1 = "192.168.1.2";
    settings.dns2 = "8.8.4.4";
    settings.hostName = "gate-cam";
    settings.mac = "00:11:22:aa:bb:cc";
    settings.manufacturer = "Acme";
    settings.model = "NVT-100";
    settings.firmwareVersion = "2.4.1";
    return settings;
}

// Presses Save Settings, answers an address conflict question with `answer`, closes the report,
// and waits for the save's end. Returns the report (unseen when the save stopped before it) and
// counts the questions.
SeenBox SaveOnvif(CSetupDlg& dialog, QMessageBox::StandardButton answer, int& questions)
{
    SeenBox report;
    test::RunWithModalHandler([&] { Click(dialog, IDC_SAVE); },
                              [&](QWidget* modal) {
                                  auto* box = qobject_cast<QMessageBox*>(modal);
                                  if (box && box->objectName() == QStringLiteral("addressConflictQuestion")) {
                                      ++questions;
                                      box->button(answer)->click();
                                      return;
                                  }
                                  if (box && box->objectName() == QStringLiteral("onvifSaveReport")) {
                                      report = { true, box->text().toStdString(), box->windowTitle().toStdString(),
                                                 box->icon(), box->textFormat() };
                                  }
                                  if (box && box->button(QMessageBox::Ok))
                                      box->button(QMessageBox::Ok)->click();
                                  else
                                      modal->close();
                              },
                              [&] { return !dialog.SaveRunning() && QApplication::activeModalWidget() == nullptr; });
    return report;
}

class FlowOnvifDevice : public FlowOnvif
{
protected:
    void SetUp() override
    {
        FlowOnvif::SetUp();
        m_network->SetOnvifSettings(GateSettings());
    }
    void TearDown() override
    {
        m_network->HoldOnvifReads(false);
        m_network->HoldOnvifSaves(false);
        FlowOnvif::TearDown();
    }
};

// The read fills the boxes the panel has for what the device service told, read-only where the
// save sends nothing back; the user name and the right password reached the camera, and the
// password box is empty again. Under DHCP the address boxes are disabled, as for a CTP camera.
TEST_F(FlowOnvifDevice, ReadingAnOnvifCameraFillsThePanel)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));
    EXPECT_TRUE(UserBox(*dialog)->isEnabled());
    EXPECT_EQ(UserBox(*dialog)->text(), "admin");
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));

    ReadWith(*dialog, QStringLiteral("operator"), QStringLiteral("secret"));
    const std::vector<test::FakeNetwork::SeenOnvifCall> reads = m_network->OnvifReads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].endpoint, "urn:uuid:2222");
    EXPECT_EQ(reads[0].user, "operator");
    EXPECT_TRUE(reads[0].rightPassword);
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");

    EXPECT_TRUE(Checked(*dialog, IDC_MANUAL));
    EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.70");
    EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0"); // from the prefix
    EXPECT_EQ(Address(dialog->m_gatewayField), "192.168.1.1");
    EXPECT_EQ(Address(dialog->m_dns1Field), "192.168.1.2");
    EXPECT_EQ(Address(dialog->m_dns2Field), "8.8.4.4");
    EXPECT_EQ(Text(*dialog, IDC_MAC), "00:11:22:aa:bb:cc");
    EXPECT_EQ(Text(*dialog, IDC_NAME), "gate-cam");
    EXPECT_EQ(Text(*dialog, IDC_VERSION), "2.4.1");
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "Acme NVT-100");
    for (int readOnly : { IDC_NAME, IDC_MAC, IDC_PORT })
        EXPECT_FALSE(Enabled(*dialog, readOnly)) << readOnly;
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));

    OnvifSettings byDhcp = GateSettings();
    byDhcp.dhcp = true;
    m_network->SetOnvifSettings(byDhcp);
    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:1111", 0));
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE)); // another camera: not read yet
    ReadWith(*dialog, QStringLiteral("admin"), QStringLiteral("secret"));
    EXPECT_TRUE(Checked(*dialog, IDC_DHCP));
    EXPECT_FALSE(Enabled(*dialog, IDC_IP));

    // A CTP row takes no user name: the box is disabled and out of the tab round.
    ClickRow(*dialog, FindRow(*dialog, "SN-A", 0));
    EXPECT_FALSE(UserBox(*dialog)->isEnabled());
    EXPECT_FALSE(UserBox(*dialog)->focusPolicy() & Qt::TabFocus);
}

// A read that fails says why in the panel's note and leaves the boxes and the disabled save as
// discovery left them; the password box is empty all the same.
TEST_F(FlowOnvifDevice, AFailedReadShowsWhyInTheNote)
{
    m_network->SetOnvifAnswer({
        OnvifCamera("urn:uuid:2222", "Gate", "192.168.1.70"),
        OnvifCamera("urn:uuid:4444", "Far", "10.1.2.3"),
    });
    onvif::CallError timedOut;
    timedOut.status = onvif::CallStatus::TimedOut;
    struct Case
    {
        const char* label;
        Language language;
        const char* sn;
        const char* password;
        std::optional<onvif::CallError> error;
        const char* noteHolds;
        bool sent; // the credentials went to the camera
    };
    const Case cases[] = {
        { "a refused password", Language::English, "urn:uuid:2222", "wrong", std::nullopt,
          "ter:NotAuthorized: the camera refused the user name or password", true },
        { "a refused password, in Chinese", Language::Chinese, "urn:uuid:2222", "wrong", std::nullopt,
          "ter:NotAuthorized：摄像机拒绝了用户名或密码", true },
        { "a camera outside every card", Language::English, "urn:uuid:4444", "secret", std::nullopt,
          "sudo ip addr add 10.1.2.200/24 dev eth0", false },
        { "a camera that does not answer", Language::English, "urn:uuid:2222", "secret", timedOut, "192.168.1.70",
          true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_network->SetOnvifReadError(c.error);
        const size_t readsBefore = m_network->OnvifReads().size();
        auto dialog = OpenWindow({}, c.language, m_network);
        ClickRow(*dialog, FindRow(*dialog, c.sn, 0));
        const std::string ipBefore = Address(dialog->m_ipField);
        ReadWith(*dialog, QStringLiteral("admin"), QString::fromUtf8(c.password));
        const std::string note = NoteDetails(*dialog, "panelNote");
        EXPECT_NE(note.find(c.noteHolds), std::string::npos) << note;
        EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");
        EXPECT_EQ(Address(dialog->m_ipField), ipBefore);
        EXPECT_EQ(Address(dialog->m_netmaskField), "");
        EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
        const std::vector<test::FakeNetwork::SeenOnvifCall> reads = m_network->OnvifReads();
        ASSERT_EQ(reads.size(), readsBefore + 1);
        EXPECT_EQ(reads.back().rightPassword, std::string(c.password) == "secret");
        if (!c.sent) {
            // The fake decides the reach as the device exchange does: nothing would have left.
            EXPECT_EQ(DecideOnvifReach(dialog->m_onvifCameras.back(), m_network->Cards()).reach,
                      OnvifReach::OutsideEveryCard);
        }
    }
    m_network->SetOnvifReadError(std::nullopt);
}

// An answer that comes after the user picked another row, or the same row again, changes
// nothing: the panel shows the camera it was handed, as discovery knows it.
TEST_F(FlowOnvifDevice, AReadAnsweredAfterReselectingChangesNothing)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    struct Case
    {
        const char* label;
        const char* then; // the row selected while the read of Gate runs
        const char* ip;
    };
    const Case cases[] = {
        { "another row", "urn:uuid:1111", "192.168.1.80" },
        { "the same row again", "urn:uuid:2222", "192.168.1.70" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));
        m_network->HoldOnvifReads(true);
        const size_t readsBefore = m_network->OnvifReads().size();
        UserBox(*dialog)->setText(QStringLiteral("admin"));
        SetText(*dialog, IDC_PASSWORD, QStringLiteral("secret"));
        dialog->ReadOnvifCamera();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->OnvifReads().size() == readsBefore + 1; }, 20000));
        EXPECT_TRUE(dialog->ShownOnvifReadPending());
        if (std::string(c.then) == "urn:uuid:2222")
            ClickRow(*dialog, FindRow(*dialog, "SN-A", 0));
        ClickRow(*dialog, FindRow(*dialog, c.then, 0));
        EXPECT_FALSE(dialog->ShownOnvifReadPending());
        const std::string note = NoteDetails(*dialog, "panelNote");
        m_network->HoldOnvifReads(false);
        QTest::qWait(300); // the answer's step runs on the window's thread meanwhile
        EXPECT_EQ(Address(dialog->m_ipField), c.ip);
        EXPECT_EQ(Address(dialog->m_netmaskField), "");
        EXPECT_EQ(Text(*dialog, IDC_MAC), "");
        EXPECT_EQ(NoteDetails(*dialog, "panelNote"), note);
        EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
        EXPECT_EQ(dialog->ShownOnvifSettings(), nullptr);
    }
}

// Save Settings sends the boxes' values with the read's interface, reports each step, and the
// watch moves the row to the new address once the camera answers there; a refused save reports
// the refusal and watches for nothing.
TEST_F(FlowOnvifDevice, SavingSendsTheBoxesAndTheRowFollowsTheCamera)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(100), std::chrono::seconds(5) });
    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));

    // Refused: the password typed for the save is not the camera's.
    ReadWith(*dialog, QStringLiteral("operator"), QStringLiteral("secret"));
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("wrong"));
    int questions = 0;
    const SeenBox refused = SaveOnvif(*dialog, QMessageBox::No, questions);
    ASSERT_TRUE(refused.seen);
    EXPECT_EQ(refused.icon, QMessageBox::Warning);
    EXPECT_EQ(refused.format, Qt::PlainText);
    EXPECT_NE(refused.text.find("ter:NotAuthorized: the camera refused"), std::string::npos) << refused.text;
    EXPECT_TRUE(m_network->OnvifWatches().empty());
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");

    onvif::OnvifRecord moved = OnvifCamera("urn:uuid:2222", "Gate", "192.168.1.77");
    OnvifWatchResult back;
    back.back = true;
    back.record = moved;
    m_network->SetOnvifWatchAnswer(back);
    SetAddress(dialog->m_ipField, "192.168.1.77");
    SetAddress(dialog->m_gatewayField, "192.168.1.254");
    SetAddress(dialog->m_dns1Field, "1.1.1.1");
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("secret")); // Save is still enabled: the read holds
    const SeenBox report = SaveOnvif(*dialog, QMessageBox::No, questions);
    EXPECT_EQ(questions, 0);
    ASSERT_TRUE(report.seen);
    EXPECT_EQ(report.icon, QMessageBox::Information);
    for (const char* step :
         { "The new settings passed the checks.", "The camera took the new DNS settings.",
           "The camera took the new gateway.", "The camera took the new address settings.", "No restart was needed" })
        EXPECT_NE(report.text.find(step), std::string::npos) << step << " in " << report.text;

    const std::vector<test::FakeNetwork::SeenOnvifCall> saves = m_network->OnvifSaves();
    ASSERT_EQ(saves.size(), 2u);
    const test::FakeNetwork::SeenOnvifCall& sent = saves.back();
    EXPECT_EQ(sent.endpoint, "urn:uuid:2222");
    EXPECT_EQ(sent.user, "operator");
    EXPECT_TRUE(sent.rightPassword);
    EXPECT_EQ(sent.interfaceToken, "eth0");
    EXPECT_FALSE(sent.input.dhcp);
    EXPECT_EQ(sent.input.ip, "192.168.1.77");
    EXPECT_EQ(sent.input.netmask, "255.255.255.0");
    EXPECT_EQ(sent.input.gateway, "192.168.1.254");
    EXPECT_EQ(sent.input.dns1, "1.1.1.1");
    EXPECT_EQ(sent.input.dns2, "8.8.4.4");
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->OnvifWatchRunning(); }, 20000));
    const std::vector<OnvifWatchRequest> watches = m_network->OnvifWatches();
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].endpoint, "urn:uuid:2222");
    EXPECT_EQ(watches[0].newAddress, test::Ip("192.168.1.77"));
    EXPECT_EQ(watches[0].card.name, "eth0");
    EXPECT_EQ(watches[0].patience, std::chrono::seconds(5));
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "The camera is back at 192.168.1.77.");
    const test::ListRow row = FindRow(*dialog, "urn:uuid:2222", 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), "192.168.1.77");
    // The camera's settings changed: it is read again before another save.
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
}

// The conflict question of a CTP save, over both protocols' cameras: an address that another
// ONVIF camera, a CTP camera or this computer holds is asked about (No: nothing is sent); the
// camera's own address and a free one are not.
TEST_F(FlowOnvifDevice, AnAddressInUseIsAskedAboutFirst)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(100), std::chrono::seconds(1) });
    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));
    struct Case
    {
        const char* label;
        const char* newIp;
        bool asks;
        const char* questionHolds;
    };
    const Case cases[] = {
        { "another ONVIF camera's address", "192.168.1.80", true, "urn:uuid:1111" },
        { "a CTP camera's address", "192.168.1.30", true, "SN-A" },
        { "this computer's address", "192.168.1.10", true, "192.168.1.10" },
        { "the camera's own address", "192.168.1.70", false, nullptr },
        { "a free address", "192.168.1.71", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A save that went through asks for a new read; one that was not sent keeps the read.
        if (!dialog->ShownOnvifSettings())
            ReadWith(*dialog, QStringLiteral("admin"), QStringLiteral("secret"));
        ASSERT_TRUE(Enabled(*dialog, IDC_SAVE));
        SetAddress(dialog->m_ipField, c.newIp);
        SetText(*dialog, IDC_PASSWORD, QStringLiteral("secret"));
        const size_t savesBefore = m_network->OnvifSaves().size();
        std::string question;
        int questions = 0;
        test::RunWithModalHandler(
            [&] { Click(*dialog, IDC_SAVE); },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (box && box->objectName() == QStringLiteral("addressConflictQuestion")) {
                    ++questions;
                    question = box->text().toStdString();
                    EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
                    box->button(QMessageBox::No)->click();
                } else if (box && box->button(QMessageBox::Ok)) {
                    box->button(QMessageBox::Ok)->click();
                } else {
                    modal->close();
                }
            },
            [&] { return !dialog->SaveRunning() && QApplication::activeModalWidget() == nullptr; });
        EXPECT_EQ(questions, c.asks ? 1 : 0);
        if (c.questionHolds) {
            EXPECT_NE(question.find(c.questionHolds), std::string::npos) << question;
        }
        EXPECT_EQ(m_network->OnvifSaves().size(), savesBefore + (c.asks ? 0 : 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->OnvifWatchRunning(); }, 20000));
    }
}

// A CTP camera's save to the address of a camera that answers only by ONVIF asks first too, and
// nothing is sent when the answer is No.
TEST_F(FlowOnvif, ACtpSaveToAnOnvifCamerasAddressIsAskedAboutFirst)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(100), std::chrono::seconds(1) });
    ClickRow(*dialog, FindRow(*dialog, "SN-A", 0));
    SetAddress(dialog->m_ipField, "192.168.1.80");
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    std::string question;
    test::RunWithModalHandler([&] { Click(*dialog, IDC_SAVE); },
                              [&](QWidget* modal) {
                                  auto* box = qobject_cast<QMessageBox*>(modal);
                                  if (box && box->objectName() == QStringLiteral("addressConflictQuestion")) {
                                      question = box->text().toStdString();
                                      box->button(QMessageBox::No)->click();
                                  } else if (box && box->button(QMessageBox::Ok)) {
                                      box->button(QMessageBox::Ok)->click();
                                  } else {
                                      modal->close();
                                  }
                              },
                              [&] { return !dialog->SaveRunning() && QApplication::activeModalWidget() == nullptr; });
    EXPECT_NE(question.find("urn:uuid:1111"), std::string::npos) << question;
    EXPECT_EQ(m_network->SetIps(), 0);
}

// While the shown camera's read is out the cursor is busy; while a save runs, Save Settings and
// Re-search are disabled with the busy cursor, as for a CTP camera, and a close waits for the
// save's report before the window goes.
TEST_F(FlowOnvifDevice, ReadAndSaveShowTheBusyStateAndACloseWaitsForTheSave)
{
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "urn:uuid:2222", 0));
    m_network->HoldOnvifReads(true);
    UserBox(*dialog)->setText(QStringLiteral("admin"));
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("secret"));
    dialog->ReadOnvifCamera();
    EXPECT_TRUE(dialog->ShownOnvifReadPending());
    EXPECT_EQ(dialog->cursor().shape(), Qt::BusyCursor);
    EXPECT_NE(NoteDetails(*dialog, "panelNote").find("Reading the camera's settings..."), std::string::npos);
    m_network->HoldOnvifReads(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->ShownOnvifReadPending(); }, 20000));
    EXPECT_NE(dialog->cursor().shape(), Qt::BusyCursor);
    ASSERT_TRUE(Enabled(*dialog, IDC_SAVE));

    m_network->HoldOnvifSaves(true);
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("secret"));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    Click(*dialog, IDC_SAVE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_network->OnvifSaves().size() == 1; }, 20000));
    EXPECT_TRUE(dialog->SaveRunning());
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_FALSE(Enabled(*dialog, IDC_RESEARCH));
    EXPECT_EQ(dialog->cursor().shape(), Qt::BusyCursor);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "a close during a save waits for its report";
    EXPECT_EQ(finished.count(), 0);

    const SeenBox report = test::SaveAndCloseMessageBox(*dialog, [&] { m_network->HoldOnvifSaves(false); });
    EXPECT_TRUE(report.seen);
    EXPECT_NE(report.text.find("The camera took the new address settings."), std::string::npos) << report.text;
    EXPECT_EQ(finished.count(), 1) << "the window closes once the report is shown";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(m_network->OnvifWatches().empty()) << "a closed window watches for nothing";
}

} // namespace
} // namespace tessaly
