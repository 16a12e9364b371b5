// "Same as this computer" on a computer whose facts are known: 192.168.1.10/24 and
// 10.0.0.255/8 (tests/ui_flow/with_host_facts.sh makes that namespace). No camera and no socket: the search
// is replaced by one that finds nothing.
#include "flow_support.h"

#include "core/addresses.h"
#include "core/system_network.h"

#include <cstdlib>

namespace tessaly {
namespace {

using namespace flowtest;

// This computer's real facts; the searches find nothing and send nothing.
class SilentSystemNetwork : public test::ForwardingNetwork
{
public:
    SilentSystemNetwork()
        : ForwardingNetwork(MakeSystemNetwork())
    {
    }
    SearchResult Search(const SearchRequest&) override
    {
        // Ran with nothing else filled in stands for a search that finished and found no camera,
        // as opposed to one that could not run.
        SearchResult result;
        result.status = SearchStatus::Ran;
        return result;
    }
};

// Each test gets a fresh dialog, built on the real facts of the namespace; without that namespace
// the tests skip, because the expected addresses are worked out from its two subnets.
class SameAsThisComputer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("TESSALY_FLOW_FACTS_NS") == nullptr)
            GTEST_SKIP() << "needs the namespace of tests/ui_flow/with_host_facts.sh";
        m_dialog = std::make_unique<CSetupDlg>(QString(), Language::English, std::make_shared<SilentSystemNetwork>());
        m_dialog->OnInitDialog();
        // The opening search has to end before a test touches the boxes; a failure here keeps the
        // test body from running.
        ASSERT_TRUE(test::WaitForSearch(*m_dialog));
    }

    // This computer's boxes as the user sees them: gateway, DNS1, DNS2 and netmask, shown as
    // the facts of every address that "Local IP(s):" offers.
    void SetComputerBoxes(const char* gateway, const char* dns1, const char* dns2, const char* netmask)
    {
        // Starts from the facts already shown, so the offered addresses stay the real ones and
        // only gateway, mask and DNS are replaced.
        PcFacts facts = m_dialog->ShownComputerFacts();
        for (ComputerAddress& offered : facts.offered) {
            offered.gateway = gateway;
            offered.mask = AddressOfText(netmask);
        }
        // An empty dns2 becomes nullopt, meaning no second server, while an empty dns1 is kept as
        // an empty string.
        facts.dns = { dns1, dns2[0] != '\0' ? std::optional<std::string>(dns2) : std::nullopt };
        m_dialog->ShowComputerFacts(facts);
        ASSERT_EQ(Text(*m_dialog, IDC_LOCAL_GATEWAY), gateway);
        ASSERT_EQ(Text(*m_dialog, IDC_LOCAL_NETMASK), netmask);
    }

    std::unique_ptr<CSetupDlg> m_dialog;
};

TEST_F(SameAsThisComputer, MovesTheCameraIntoThisComputersSubnet)
{
    const struct
    {
        const char* label;
        const char* gateway;
        const char* netmaskBox;
        const char* cameraIp;
        const char* ipAfter;
        const char* netmaskAfter;
    } cases[] = {
        { "camera elsewhere: the address after this computer's", "192.168.1.1", "255.255.255.0", "10.0.0.5",
          "192.168.1.11", "255.255.255.0" },
        { "camera inside: only the mask is set", "192.168.1.1", "255.255.255.0", "192.168.1.77", "192.168.1.77",
          "255.255.255.0" },
        { "the found subnet's mask replaces the box's", "192.168.1.1", "255.0.0.0", "192.168.1.77", "192.168.1.77",
          "255.255.255.0" },
        { "a blank camera address is outside", "192.168.1.1", "255.255.255.0", "", "192.168.1.11", "255.255.255.0" },
        { "no matching subnet: the four values only", "172.16.1.1", "255.255.0.0", "10.0.0.5", "10.0.0.5",
          "255.255.0.0" },
        { "empty gateway: the four values only", "", "255.255.0.0", "10.0.0.5", "10.0.0.5", "255.255.0.0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All rows share one dialog, so each sets every input again and takes nothing over from
        // the row before.
        SetComputerBoxes(c.gateway, "192.168.1.2", "", c.netmaskBox);
        if (c.cameraIp[0] == '\0')
            m_dialog->m_ipField->ClearAddress();
        else
            SetAddress(m_dialog->m_ipField, c.cameraIp);
        // Filled beforehand so that a blank DNS2 afterwards can only come from the copy.
        SetAddress(m_dialog->m_dns2Field, "9.9.9.9");

        m_dialog->OnSameAsThisComputer();
        EXPECT_EQ(Address(m_dialog->m_ipField), c.ipAfter);
        EXPECT_EQ(Address(m_dialog->m_netmaskField), c.netmaskAfter);
        EXPECT_EQ(Address(m_dialog->m_gatewayField), c.gateway);
        EXPECT_EQ(Address(m_dialog->m_dns1Field), "192.168.1.2");
        EXPECT_TRUE(m_dialog->m_dns2Field->IsBlank()) << "an empty DNS2 box copies as a blank control";
    }
}

TEST_F(SameAsThisComputer, TheSuccessorOfAnAddressEndingIn255CarriesIntoTheByteBefore)
{
    SetComputerBoxes("10.0.0.1", "", "", "255.255.255.0");
    SetAddress(m_dialog->m_ipField, "192.168.1.77");
    m_dialog->OnSameAsThisComputer();
    EXPECT_EQ(Address(m_dialog->m_ipField), "10.0.1.0");
    EXPECT_EQ(Address(m_dialog->m_netmaskField), "255.0.0.0");
    EXPECT_TRUE(m_dialog->m_dns1Field->IsBlank());
}

} // namespace
} // namespace tessaly
