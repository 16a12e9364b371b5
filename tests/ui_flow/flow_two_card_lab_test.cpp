// The window on a PC with two cards (tests/lab/run_in_two_card_lab.sh): eth0 10.77.0.1/24 towards
// camera namespace A, wlan0 192.168.50.10/24 with the default route towards B.
#include "flow_lab_support.h"
#include "tests/support/lab_guard.h"

#include <net/if.h>

namespace tessaly {
namespace {

using namespace flowtest;

class TwoCardFlow : public test::TwoCardLabGuard
{
protected:
    void SetUp() override
    {
        TwoCardLabGuard::SetUp();
        if (IsSkipped())
            return;
        const char* a = std::getenv("TESSALY_LAB_CAMERA_NS_A");
        const char* b = std::getenv("TESSALY_LAB_CAMERA_NS_B");
        // Side A: the camera to set up, outside eth0's subnet, and another camera on the PC's
        // address + 1. Side B: one camera behind the default route's card.
        m_sideA = StartCamsimIn(a,
                                { "sn=EAST,ip=10.10.0.50,netmask=255.255.0.0,gw=10.10.0.1,typeid=3",
                                  "sn=NEXT,ip=10.77.0.2,name=Next,typeid=3" });
        ASSERT_TRUE(m_sideA->ready()) << m_sideA->error();
        m_sideB = StartCamsimIn(b, { "sn=WEST,ip=10.20.0.5,netmask=255.255.0.0,gw=10.20.0.1,typeid=4" });
        ASSERT_TRUE(m_sideB->ready()) << m_sideB->error();
        // A neighbour of the PC holds the next address after that.
        CommandOutput("ip neigh replace 10.77.0.3 lladdr 02:00:00:00:00:03 dev eth0 nud permanent");
    }
    void TearDown() override { CommandOutput("ip neigh del 10.77.0.3 dev eth0 2>/dev/null"); }

    std::unique_ptr<lab::CamsimProcess> m_sideA;
    std::unique_ptr<lab::CamsimProcess> m_sideB;
};

TEST_F(TwoCardFlow, SameAsThisComputerOnTheNonDefaultCardTakesItsFreeAddressAndTheSaveComesBack)
{
    auto dialog = OpenWindow();
    ASSERT_EQ(dialog->m_cameraCount, 3u);

    // Each camera says on which card it answered; its card's address is preselected.
    // This computer's facts follow the chosen address's card: wlan0 has the default route, eth0
    // no gateway at all.
    ClickRow(*dialog, FindRow(*dialog, "WEST", 0));
    EXPECT_EQ(NoteDetails(*dialog, "panelNote"), "via wlan0 (192.168.50.10)");
    EXPECT_EQ(dialog->m_localIpCombo->currentText().toStdString(), "192.168.50.10");
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_GATEWAY), "192.168.50.254");
    ClickRow(*dialog, FindRow(*dialog, "EAST", 0));
    EXPECT_EQ(NoteDetails(*dialog, "panelNote"), "via eth0 (10.77.0.1)");
    EXPECT_EQ(dialog->m_localIpCombo->currentText().toStdString(), "10.77.0.1");
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_NETMASK), "255.255.255.0");
    EXPECT_EQ(Text(*dialog, IDC_LOCAL_GATEWAY), "");

    // Another camera's address: the prompt's No sends nothing.
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    SetAddress(dialog->m_ipField, "10.77.0.2");
    SetAddress(dialog->m_netmaskField, "255.255.255.0");
    SetAddress(dialog->m_gatewayField, "10.77.0.1");
    int questions = 0;
    test::RunWithModalHandler([&] { Click(*dialog, IDC_SAVE); },
                              [&](QWidget* modal) {
                                  auto* box = qobject_cast<QMessageBox*>(modal);
                                  questions += box && box->objectName() == QStringLiteral("addressConflictQuestion");
                                  if (box && box->button(QMessageBox::No))
                                      box->button(QMessageBox::No)->click();
                                  else
                                      modal->close();
                              });
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(dialog->SaveRunning());
    QTest::qWait(1500); // a set-IP wrongly sent would be logged by now
    EXPECT_EQ(SetIpCommands(*m_sideA), 0) << "No must leave the camera untouched";

    // eth0's address and mask, the first address after it that nobody holds, and (eth0 has no
    // gateway of its own) the PC's address on it as the gateway.
    SetAddress(dialog->m_ipField, "10.10.0.50");
    Click(*dialog, IDC_SAME_AS_PC);
    EXPECT_EQ(Address(dialog->m_ipField), "10.77.0.4");
    EXPECT_EQ(Address(dialog->m_netmaskField), "255.255.255.0");
    EXPECT_EQ(Address(dialog->m_gatewayField), "10.77.0.1");

    const SeenBox box = SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); });
    EXPECT_EQ(box.text, "Set IP OK, Device will reboot!");
    EXPECT_EQ(SetIpCommands(*m_sideA), 1);
    EXPECT_EQ(SetIpCommands(*m_sideB), 0) << "the password left by the camera's card only";

    // The paced check finds the camera at its new address.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->AddressCheckRunning(); }, 90000));
    EXPECT_EQ(NoteText(*dialog, "statusLine"), "EAST answers again at 10.77.0.4.");
}

// The lab with a card without carrier (eth2) and a card that is down (eth3), as
// run_in_two_card_lab.sh --card-without-carrier --card-down makes it.
TEST(DeadCardsFlow, EveryCardWithoutLinkIsNamedBesideTheCamerasThatAnswered)
{
    const char* b = std::getenv("TESSALY_LAB_CAMERA_NS_B");
    if (b == nullptr || if_nametoindex("eth2") == 0 || if_nametoindex("eth3") == 0)
        GTEST_SKIP() << "needs run_in_two_card_lab.sh --card-without-carrier --card-down";
    setenv("TESSALY_LAB_CAMERA_NS", b, 1);
    auto camsim = StartCamsimIn(b, { "sn=WEST,ip=192.168.50.31,typeid=4" });
    ASSERT_TRUE(camsim->ready()) << camsim->error();

    for (const Language language : { Language::English, Language::Chinese }) {
        auto dialog = OpenWindow({}, language);
        ASSERT_EQ(dialog->m_cameraCount, 1u);
        const std::string expected = language == Language::English
            ? "eth2: no link, not searched. eth3: no link, not searched."
            : "eth2：没有连接，未搜索。eth3：没有连接，未搜索。";
        EXPECT_EQ(NoteDetails(*dialog, "statusLine"), expected);
        EXPECT_FALSE(NoteText(*dialog, "statusLine").empty());

        // The card that is down offers no address; the one without carrier is up and does.
        std::vector<std::string> offered;
        for (int entry = 0; entry < dialog->m_localIpCombo->count(); ++entry)
            offered.push_back(dialog->m_localIpCombo->itemText(entry).toStdString());
        EXPECT_EQ(offered, (std::vector<std::string> { "10.77.0.1", "10.88.0.1", "192.168.50.10" }));
    }
}

} // namespace
} // namespace tessaly
