// The window against a rude camera in the network lab: its service port answers the type query
// with an interim 100 every second and never the answer, so the query runs to its overall cap.
#include "flow_lab_support.h"
#include "tests/support/lab_guard.h"

#include <chrono>

namespace tessaly {
namespace {

using namespace flowtest;

class RudeCameraLab : public test::LabGuard
{
protected:
    void SetUp() override
    {
        LabGuard::SetUp();
        if (IsSkipped())
            return;
        m_camsim = StartCamsimIn(std::getenv("TESSALY_LAB_CAMERA_NS"),
                                 { "sn=RUDE,ip=192.168.1.120,typeid=0,tcp=endless100",
                                   "sn=RUDE2,ip=192.168.1.122,typeid=0,tcp=endless100",
                                   "sn=CALM,ip=192.168.1.121,typeid=2" });
        ASSERT_TRUE(m_camsim->ready()) << m_camsim->error();
    }

    std::unique_ptr<lab::CamsimProcess> m_camsim;
};

TEST_F(RudeCameraLab, TheWindowPaintsTakesInputAndSavesWhileTheQueryRuns)
{
    auto dialog = OpenWindow();
    ASSERT_EQ(dialog->m_cameraCount, 3u);
    ClickRow(*dialog, FindRow(*dialog, "RUDE", 0));
    ASSERT_TRUE(dialog->ShownTypeQueryPending());
    EXPECT_EQ(dialog->cursor().shape(), Qt::BusyCursor);

    // A few of the camera's 100 replies later the query still runs, and the window is free.
    QTest::qWait(2500);
    ASSERT_TRUE(dialog->ShownTypeQueryPending());
    PaintCounter counter(dialog.get());
    dialog->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 10000));
    auto* name = Item<QLineEdit>(*dialog, IDC_NAME);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Rude");
    EXPECT_EQ(name->text().toStdString(), "Rude");

    // A save to that camera goes out and is answered while its query is still out.
    SetText(*dialog, IDC_PASSWORD, QStringLiteral("admin"));
    bool queryOutWhenAnswered = false;
    const SeenBox box = SaveAndCloseBox(*dialog, [&] {
        Click(*dialog, IDC_SAVE);
        EXPECT_FALSE(Enabled(*dialog, IDC_SAVE)) << "Save waits for its answer disabled";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->SaveRunning(); }, 20000));
        queryOutWhenAnswered = dialog->ShownTypeQueryPending();
    });
    EXPECT_EQ(box.text, "Set IP OK, Device will reboot!");
    EXPECT_TRUE(queryOutWhenAnswered) << "the save waited for the type query";
    EXPECT_EQ(SetIpCommands(*m_camsim), 1);

    // Another camera: shown at once, the rude camera's query abandoned.
    ClickRow(*dialog, FindRow(*dialog, "CALM", 0));
    EXPECT_EQ(Text(*dialog, IDC_TYPE), "[2]");
    EXPECT_FALSE(dialog->ShownTypeQueryPending());
}

TEST_F(RudeCameraLab, ClosingDuringTheQueryDoesNotWaitForIt)
{
    auto dialog = OpenWindow();
    ClickRow(*dialog, FindRow(*dialog, "RUDE2", 0));
    ASSERT_TRUE(dialog->ShownTypeQueryPending());
    QTest::qWait(1500);
    const auto start = std::chrono::steady_clock::now();
    dialog->close();
    dialog.reset();
    // The query itself would run on to its 30 s cap; the close does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

} // namespace
} // namespace tessaly
