// The camera list on a fake network that sends nothing: the order rules of each column, the
// selection as the rows are sorted, a re-search whose broadcast is queued before the old rows go,
// and the record that the check after a save brings in, changed in place.
#include "flow_support.h"

#include "tests/support/camera_record.h"
#include "tests/support/fake_network.h"

#include <QSignalSpy>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <thread>

namespace tessaly {
namespace {

using namespace flowtest;

CameraInfo Camera(const char* sn, const char* ip)
{
    // A known type: no type query.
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

class FlowList : public testing::Test
{
protected:
    std::shared_ptr<test::FakeNetwork> m_network = test::TypicalNetwork();
};

// Serial numbers sort as unsigned bytes (capitals before small letters, a prefix first, UTF-8
// after ASCII), addresses as numbers (10.0.0.9 before 10.0.0.10, a text that is no address
// last); rows that are equal keep the order they had. Only S/N and IP sort, always ascending.
TEST_F(FlowList, EachColumnSortsByItsOwnRuleAndEqualRowsKeepTheirOrder)
{
    m_network->SetSearchAnswer({
        Camera("b", "10.0.0.10"),
        Camera("A9", "10.0.0.9"),
        Camera("LONGSER1B", "10.0.0.11"),
        Camera("\xC3\xA9t\xC3\xA9", "9.255.255.255"),
        Camera("A10", "10.0.1.0"),
        Camera("LONGSER1", "10.0.0.12"),
        Camera("B", "10.0.0.9"),
        Camera("LONGSER10", "10.0.0.13"),
        Camera("A", "not an address"),
        Camera("LONGSER1A", "10.0.0.8"),
        Camera("a1", "192.168.1.2"),
    });
    auto dialog = OpenWindow({}, Language::English, m_network);
    using Texts = std::vector<std::string>;
    // Serial numbers longer than 8 bytes that share their first 8 order by the bytes after them.
    const Texts bySerial
        = { "A", "A10", "A9", "B", "LONGSER1", "LONGSER10", "LONGSER1A", "LONGSER1B", "a1", "b", "\xC3\xA9t\xC3\xA9" };
    // A9 and B share 10.0.0.9 and stay in their S/N order.
    const Texts byAddressSerials
        = { "\xC3\xA9t\xC3\xA9", "LONGSER1A", "A9", "B", "b", "LONGSER1B", "LONGSER1", "LONGSER10", "A10", "a1", "A" };
    const Texts byAddress = { "9.255.255.255", "10.0.0.8",  "10.0.0.9", "10.0.0.9",    "10.0.0.10",     "10.0.0.11",
                              "10.0.0.12",     "10.0.0.13", "10.0.1.0", "192.168.1.2", "not an address" };
    struct Case
    {
        const char* label;
        int click; // the heading clicked first, or -1
        Texts serials;
        int sortColumn;
    };
    const Case cases[] = {
        { "at the start, by S/N", -1, bySerial, 0 },
        { "a click on IP", 1, byAddressSerials, 1 },
        { "a second click on IP keeps the order ascending", 1, byAddressSerials, 1 },
        { "a click on the name column sorts nothing", 2, byAddressSerials, 1 },
        { "a click on S/N", 0, bySerial, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.click >= 0)
            ClickHeader(*dialog, c.click);
        EXPECT_EQ(Column(*dialog, 0), c.serials);
        EXPECT_EQ(dialog->m_sortColumn, c.sortColumn);
        if (c.sortColumn == 1) {
            EXPECT_EQ(Column(*dialog, 1), byAddress);
        }
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(column);
            EXPECT_EQ(!test::HeadingIcon(dialog->m_cameraList, column).isNull(), column == c.sortColumn);
        }
    }
}

// The selected camera stays selected through every sort: the same record, its row marked, the
// panel as the user left it, and the arrow keys going on from its new place.
TEST_F(FlowList, TheSelectionAndTheCurrentRowFollowTheirRecordThroughASort)
{
    std::vector<CameraInfo> records;
    for (int i = 0; i < 40; ++i) {
        char sn[16];
        char ip[16];
        std::snprintf(sn, sizeof sn, "S%02d", i);
        std::snprintf(ip, sizeof ip, "10.0.0.%d", 200 - 3 * i); // the IP order turns the S/N order round
        records.push_back(Camera(sn, ip));
    }
    m_network->SetSearchAnswer(records);
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "S05", 0));
    const CameraInfo* selected = dialog->SelectedCamera();
    ASSERT_NE(selected, nullptr);
    ASSERT_STREQ(selected->sn, "S05");
    SetText(*dialog, IDC_NAME, "Edited");

    for (const int section : { 1, 0, 1 }) {
        SCOPED_TRACE(section);
        ClickHeader(*dialog, section);
        EXPECT_EQ(dialog->SelectedCamera(), selected) << "the same record, not the row at the old place";
        const QList<test::ListRow> rows = test::SelectedListRows(dialog->m_cameraList);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front()->text(0).toStdString(), "S05");
        EXPECT_EQ(Text(*dialog, IDC_NAME), "Edited") << "a sort does not show the camera again";
        EXPECT_TRUE(Enabled(*dialog, IDC_SAVE));
    }
    // By IP now: S06 (10.0.0.182) stands above S05 (10.0.0.185), so Up goes to it.
    dialog->m_cameraList->setFocus();
    QTest::keyClick(dialog->m_cameraList, Qt::Key_Up);
    ASSERT_NE(dialog->SelectedCamera(), nullptr);
    EXPECT_STREQ(dialog->SelectedCamera()->sn, "S06");
    EXPECT_EQ(Text(*dialog, IDC_SN), "S06");
}

// Re-search hands its broadcast to the network lane before the old rows are cleared: while the
// list is being emptied the lane is already searching. The window's thread waits in the reset
// (bounded) for the fake's search to begin; a broadcast queued after the clearing could not begin.
TEST_F(FlowList, AReSearchQueuesItsBroadcastBeforeTheOldRowsAreCleared)
{
    std::vector<CameraInfo> records;
    for (int i = 0; i < 500; ++i) {
        char sn[16];
        std::snprintf(sn, sizeof sn, "R%03d", i);
        records.push_back(Camera(sn, "192.168.1.50"));
    }
    m_network->SetSearchAnswer(records);
    auto dialog = OpenWindow({}, Language::English, m_network);
    ASSERT_EQ(test::ListRowCount(dialog->m_cameraList), 500);

    std::vector<std::string> order;
    const int searchesBefore = m_network->Searches();
    const QMetaObject::Connection watch
        = QObject::connect(dialog->m_cameraModel, &QAbstractItemModel::modelAboutToBeReset, dialog.get(), [&] {
              if (!order.empty())
                  return; // the reset that shows the answer
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (m_network->Searches() == searchesBefore && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (m_network->Searches() > searchesBefore)
                  order.push_back("search");
              order.push_back("rows cleared");
          });
    QTest::keyClick(dialog.get(), Qt::Key_F5);
    ASSERT_TRUE(test::WaitForSearch(*dialog));
    QObject::disconnect(watch);
    if (order.size() == 1 && m_network->Searches() > searchesBefore)
        order.push_back("search");
    EXPECT_EQ(order, (std::vector<std::string> { "search", "rows cleared" }));
    EXPECT_EQ(m_network->Searches(), searchesBefore + 1);
    EXPECT_EQ(test::ListRowCount(dialog->m_cameraList), 500);
}

// The check after a save sees the camera at its new address: its row changes in place (a data
// change of that row, and of the row whose shared-address mark goes), never a reset or a row
// taken out and put back; the row followed from before the save shows the new record.
TEST_F(FlowList, TheCheckAfterASaveChangesTheCamerasRowInPlace)
{
    const CameraInfo second = Camera("F2", "192.168.1.64");
    m_network->SetSearchAnswer({ Camera("F1", "192.168.1.64"), second, Camera("F3", "192.168.1.65") });
    auto dialog = OpenWindow({}, Language::English, m_network);
    dialog->SetAddressCheckTiming({ std::chrono::milliseconds(50), std::chrono::seconds(60) });
    CameraListModel* model = dialog->m_cameraModel;
    const test::ListRow saved = FindRow(*dialog, "F1", 0);
    const test::ListRow sharing = FindRow(*dialog, "F2", 0);
    ASSERT_FALSE(sharing->icon(1).isNull());

    ClickRow(*dialog, saved);
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    SetAddress(dialog->m_ipField, "192.168.1.70");
    ASSERT_EQ(SaveAndCloseBox(*dialog, [&] { Click(*dialog, IDC_SAVE); }).text, "Set IP OK, Device will reboot!");
    ASSERT_TRUE(dialog->AddressCheckRunning());

    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // What each data change touched, as serial number and columns, when it was reported.
    std::vector<std::string> changes;
    QObject::connect(model, &QAbstractItemModel::dataChanged, dialog.get(),
                     [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                             changes.push_back(model->index(row, 0).data().toString().toStdString() + " columns "
                                               + std::to_string(topLeft.column()) + "-"
                                               + std::to_string(bottomRight.column()));
                     });
    CameraInfo moved = Camera("F1", "192.168.1.70");
    std::snprintf(moved.name, sizeof moved.name, "Gate");
    m_network->SetSearchAnswer({ moved, second, Camera("F3", "192.168.1.65") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->AddressCheckRunning(); }, 60000));
    EXPECT_EQ(NoteDetails(*dialog, "statusLine"), "F1 answers again at 192.168.1.70.");

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(changes, (std::vector<std::string> { "F1 columns 0-2", "F2 columns 1-1" }));
    ASSERT_TRUE(saved) << "the row that showed the camera shows it still";
    EXPECT_EQ(saved->text(1).toStdString(), "192.168.1.70");
    EXPECT_EQ(saved->text(2).toStdString(), "Gate");
    EXPECT_TRUE(saved->icon(1).isNull());
    EXPECT_TRUE(sharing->icon(1).isNull()) << "192.168.1.64 is no longer shared";
    EXPECT_EQ(Text(*dialog, IDC_TOTAL), "Total: 3");
    EXPECT_EQ(test::ListRowCount(dialog->m_cameraList), 3);
}

} // namespace
} // namespace tessaly
