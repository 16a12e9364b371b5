// ONVIF cameras in the window's list, on a fake network that sends nothing: their rows after the
// CTP rows with the protocol mark, and what the panel shows of one as soon as it is selected.
#include "flow_support.h"

#include "tests/support/camera_record.h"
#include "tests/support/fake_network.h"
#include "tests/support/ip.h"
#include "ui/link_label.h"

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

} // namespace
} // namespace tessaly
