// The window against camsim's ONVIF cameras in the network lab, over the real system network: one
// search lists them beside a CTP camera, the user name and password read a camera's settings, a
// save moves it by the device service and the watch finds it back, and a camera outside every
// card is told how to reach and never sent anything.
#include "flow_lab_support.h"

#include "core/onvif_camera.h"
#include "onvif/soap.h"
#include "tests/support/lab_guard.h"

#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace flowtest;

const char* const kGate = "urn:uuid:0b1c0000-0000-4000-8000-000000000031";

// camsim's ONVIF-only camera "Gate", with the password "secret".
std::string GateCamera(const char* ip)
{
    return std::string("sn=GATE,ip=") + ip
        + ",netmask=255.255.255.0,gw=192.168.1.254,mdns=192.168.1.2,sdns=8.8.4.4,mac=00:11:22:33:44:31,"
          "onvif=only,pswd=secret,onvif.uuid="
        + (kGate + 9);
}

// The note that core gives a read that the camera refused for its user name or password.
std::string RefusedPasswordText()
{
    onvif::CallError refused;
    refused.status = onvif::CallStatus::Fault;
    refused.fault.code = "env:Sender";
    refused.fault.subcode = "ter:NotAuthorized";
    refused.fault.subcodeNs = onvif::kErrorNs;
    refused.fault.subcodeLocal = "NotAuthorized";
    return OnvifCallErrorText(refused, "192.168.1.21", Language::English);
}

// camsim's log lines of the device service's requests, in order ("onvif-http ...").
std::vector<std::string> DeviceRequests(const lab::CamsimProcess& camsim)
{
    std::vector<std::string> requests;
    for (const std::string& line : camsim.LogLines()) {
        if (line.rfind("onvif-http ", 0) == 0)
            requests.push_back(line);
    }
    return requests;
}

bool AnyHolds(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The ONVIF camera and a CTP camera on the tool's segment (the tool is 192.168.1.1/24).
class FlowOnvifLab : public test::LabGuard
{
protected:
    void SetUp() override
    {
        LabGuard::SetUp();
        if (IsSkipped())
            return;
        m_camsim = std::make_unique<lab::CamsimProcess>(std::vector<std::string> {
            "--camera", "sn=CTP1,ip=192.168.1.20,name=Door,typeid=3", "--camera", GateCamera("192.168.1.21") });
        ASSERT_TRUE(m_camsim->ready()) << m_camsim->error();
    }

    std::unique_ptr<lab::CamsimProcess> m_camsim;
};

// One search lists both kinds. A wrong password leaves the panel as discovery filled it and says
// why; the right one fills it with what camsim holds.
TEST_F(FlowOnvifLab, TheSearchListsBothAndTheRightPasswordReadsTheOnvifCamera)
{
    auto dialog = OpenWindow();
    ASSERT_EQ(test::ListRowCount(dialog->m_cameraList), 2);
    const test::ListRow ctpRow = FindRow(*dialog, "CTP1", 0);
    ASSERT_NE(ctpRow, nullptr);
    EXPECT_EQ(ctpRow->text(1).toStdString(), "192.168.1.20");
    EXPECT_NE(ctpRow->toolTip(0).toStdString(), "ONVIF");
    const test::ListRow onvifRow = FindRow(*dialog, kGate, 0);
    ASSERT_NE(onvifRow, nullptr);
    EXPECT_EQ(onvifRow->text(1).toStdString(), "192.168.1.21");
    EXPECT_EQ(onvifRow->toolTip(0).toStdString(), "ONVIF");

    ClickRow(*dialog, onvifRow);
    EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.21");
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));

    ReadWith(*dialog, QStringLiteral("admin"), QStringLiteral("wrong"));
    const std::string refusedNote = NoteDetails(*dialog, "panelNote");
    EXPECT_NE(refusedNote.find(RefusedPasswordText()), std::string::npos) << refusedNote;
    EXPECT_EQ(Address(dialog->m_netmaskField), "");
    EXPECT_EQ(Text(*dialog, IDC_MAC), "");
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");
    EXPECT_TRUE(AnyHolds(DeviceRequests(*m_camsim), " wsse:admin ")) << "the wrong password reached the camera";

    ReadWith(*dialog, QStringLiteral("admin"), QStringLiteral("secret"));
    EXPECT_EQ(NoteDetails(*dialog, "panelNote").find("NotAuthorized"), std::string::npos);
    EXPECT_TRUE(Checked(*dialog, IDC_MANUAL));
    EXPECT_EQ(Address(dialog->m_ipField), "192.168.1.21");
    EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0");
    EXPECT_EQ(Address(dialog->m_gatewayField), "192.168.1.254");
    EXPECT_EQ(Address(dialog->m_dns1Field), "192.168.1.2");
    EXPECT_EQ(Address(dialog->m_dns2Field), "8.8.4.4");
    EXPECT_EQ(Text(*dialog, IDC_MAC), "00:11:22:33:44:31");
    EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");
    EXPECT_EQ(SetIpCommands(*m_camsim), 0);
}

// A save to a free address in the same subnet goes out by the device service and restarts the
// camera; the watch finds it back there, the row follows it, and a new search agrees.
TEST_F(FlowOnvifLab, ASaveMovesTheCameraAndTheWatchFindsItBack)
{
    auto dialog = OpenWindow();
    ClickRow(*dialog, FindRow(*dialog, kGate, 0));
    ReadWith(*dialog, QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_TRUE(Enabled(*dialog, IDC_SAVE));

    SetAddress(dialog->m_ipField, "192.168.1.77");
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("secret"));
    int questions = 0;
    SeenBox report;
    test::RunWithModalHandler([&] { Click(*dialog, IDC_SAVE); },
                              [&](QWidget* modal) {
                                  auto* box = qobject_cast<QMessageBox*>(modal);
                                  if (box && box->objectName() == QStringLiteral("addressConflictQuestion")) {
                                      ++questions;
                                      box->button(QMessageBox::No)->click();
                                      return;
                                  }
                                  if (box && box->objectName() == QStringLiteral("onvifSaveReport"))
                                      report = { true, box->text().toStdString(), box->windowTitle().toStdString(),
                                                 box->icon(), box->textFormat() };
                                  if (box && box->button(QMessageBox::Ok))
                                      box->button(QMessageBox::Ok)->click();
                                  else
                                      modal->close();
                              },
                              [&] { return !dialog->SaveRunning() && QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(questions, 0) << "nobody holds 192.168.1.77";
    ASSERT_TRUE(report.seen);
    EXPECT_EQ(report.icon, QMessageBox::Information) << report.text;
    for (const OnvifStep step : { OnvifStep::SetNetworkInterfaces, OnvifStep::Reboot }) {
        const std::string done = OnvifStepDoneText(step, true, Language::English);
        EXPECT_NE(report.text.find(done), std::string::npos) << done << " in " << report.text;
    }
    const std::vector<std::string> requests = DeviceRequests(*m_camsim);
    EXPECT_TRUE(AnyHolds(requests, " SetNetworkInterfaces ")) << "SetNetworkInterfaces did not reach the camera";
    EXPECT_TRUE(AnyHolds(requests, " SystemReboot ")) << "the camera said RebootNeeded, but was not restarted";
    EXPECT_TRUE(m_camsim->WaitForLog(
        [](const std::string& line) {
            return line.rfind("onvif-rebooted ", 0) == 0 && line.find("-> 192.168.1.77/24") != std::string::npos;
        },
        std::chrono::milliseconds(20000)));

    // The watch's patience is the window's 60 s; camsim is away for about a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->OnvifWatchRunning(); }, 90000));
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "The camera is back at 192.168.1.77.");
    const test::ListRow moved = FindRow(*dialog, kGate, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->text(1).toStdString(), "192.168.1.77");
    EXPECT_EQ(SetIpCommands(*m_camsim), 0) << "an ONVIF save sent a CTP set-IP";

    Research(*dialog);
    ASSERT_TRUE(test::WaitForSearch(*dialog));
    const test::ListRow found = FindRow(*dialog, kGate, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text(1).toStdString(), "192.168.1.77");
}

// The two-card lab (run_in_two_card_lab.sh): eth0 10.77.0.1/24 towards camera side A. An ONVIF
// camera there outside eth0's subnet is told how to reach and never reached, password or not.
class FlowOnvifTwoCardLab : public test::TwoCardLabGuard
{
};

TEST_F(FlowOnvifTwoCardLab, ACameraOutsideEveryCardIsToldHowToReachItAndSentNothing)
{
    auto camsim = std::make_unique<lab::CamsimProcess>(
        std::vector<std::string> { "--camera", "sn=FAR1,ip=10.10.0.5,netmask=255.255.0.0,onvif=only,pswd=secret" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();
    auto dialog = OpenWindow();
    ASSERT_EQ(test::ListRowCount(dialog->m_cameraList), 1);
    const test::ListRow row = FindRow(*dialog, "10.10.0.5");
    ASSERT_NE(row, nullptr);
    ClickRow(*dialog, row);
    const char* const hint = "sudo ip addr add 10.10.0.200/24 dev eth0";
    EXPECT_NE(NoteDetails(*dialog, "panelNote").find(hint), std::string::npos) << NoteDetails(*dialog, "panelNote");

    ReadWith(*dialog, QStringLiteral("admin"), QStringLiteral("secret"));
    const std::string note = NoteDetails(*dialog, "panelNote");
    EXPECT_NE(note.find(hint), std::string::npos) << note;
    EXPECT_EQ(Address(dialog->m_netmaskField), "");
    EXPECT_FALSE(Enabled(*dialog, IDC_SAVE));
    EXPECT_EQ(Text(*dialog, IDC_PASSWORD), "");
    QTest::qWait(1000); // a request wrongly sent would be logged by now
    EXPECT_EQ(DeviceRequests(*camsim), std::vector<std::string> {}) << "the camera outside every card was reached";
}

} // namespace
} // namespace tessaly
