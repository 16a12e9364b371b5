// Before a camera's page goes to the browser: the question for a camera outside every network of
// this PC, a browser that cannot be started, and the internet-address link's guard. On a fake
// network that sends nothing; the recording opener stands in for the browser.
#include "flow_support.h"

#include "tests/support/camera_record.h"
#include "tests/support/fake_network.h"
#include "ui/link_label.h"

#include <QPushButton>
#include <QTextDocument>

#include <cstdio>

namespace tessaly {
namespace {

using namespace flowtest;

// Drives the window over a scripted search answer and checks which pages reach the recording
// opener. A test sets the answer before it opens the window, because the window's first search
// takes it, and then double-clicks a camera's row or uses the internet-address link.
// AnswerWhenShown has to be armed before the action that raises a message box, so that its timer
// can answer the box while the box is modal. What it saw comes back in an Answered, which the test
// waits on before comparing texts and calls.
CameraInfo Camera(const char* sn, const char* ip)
{
    return test::CameraRecord(
        { .sn = sn, .ip = ip, .intf = "eth0", .netmask = "255.255.255.0", .typeId = 1, .portctp = 80 });
}

ReplyCard Eth0()
{
    return test::Card(2, "eth0", "192.168.1.10");
}

// Reads the tooltip as rich text and returns what a user would see, so that escaped characters
// compare equal to the plain reason.
std::string PlainText(const QString& toolTip)
{
    QTextDocument shown;
    shown.setHtml(toolTip);
    return shown.toPlainText().toStdString();
}

// What a message box showed when the timer found it, and the button it was answered with.
struct Answered
{
    // Stays false when the timer gave up, so a test waits for it before it looks at the other
    // fields.
    bool seen = false;
    std::string text;
    std::vector<std::string> buttons;
};

// From QTimer::singleShot, every 10 ms for at most 20 s: once a message box named `objectName`
// is shown, records it and clicks the button whose text is `press` (empty: presses Escape).
void AnswerWhenShown(const char* objectName, QString press, Answered& answered, int triesLeft = 2000)
{
    // Each shot handles one try and arms the next, which leaves the event loop free to show the
    // box: 2000 tries of 10 ms make the 20 s. The result is held by reference and the name as a
    // bare pointer, so both must outlive the pending timer.
    QTimer::singleShot(10, [=, &answered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String(objectName)) {
            if (triesLeft > 0)
                AnswerWhenShown(objectName, press, answered, triesLeft - 1);
            return;
        }
        // Everything is recorded before the button is pressed, since the press closes the box.
        answered.seen = true;
        answered.text = box->text().toStdString();
        for (QAbstractButton* button : box->buttons())
            answered.buttons.push_back(button->text().toStdString());
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // The text has to match the button's exactly, so the caller passes it in the window's
        // language.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == press)
                button->click();
        }
    });
}

class FlowWebPage : public testing::Test
{
protected:
    std::shared_ptr<test::FakeNetwork> m_network = test::TypicalNetwork();
    // No test hands this to the window; while it exists, the pages the window opens are written to
    // its calls.
    RecordingOpener m_opener;
};

TEST_F(FlowWebPage, ACameraOutsideEveryNetworkIsAskedAboutBeforeItsPageOpens)
{
    // This PC is 192.168.1.10/24 on eth0; the factory address 10.10.0.64 is on none of its networks.
    m_network->SetSearchAnswer({ Camera("FAR", "10.10.0.64"), Camera("NEAR", "192.168.1.64") }, { Eth0(), Eth0() });
    const struct
    {
        const char* label;
        Language language;
        const char* press; // empty: Escape
        bool opens;
    } cases[] = {
        { "Cancel", Language::English, "Cancel", false },
        { "Escape is Cancel", Language::English, "", false },
        { "Open anyway", Language::English, "Open anyway", true },
        { "Open anyway, Chinese", Language::Chinese, "仍然打开", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_opener.calls.clear();
        auto dialog = OpenWindow({}, c.language, m_network);
        ClickRow(*dialog, FindRow(*dialog, "FAR", 0));
        Answered answered;
        AnswerWhenShown("outsideEveryNetworkQuestion", QString::fromUtf8(c.press), answered);
        DoubleClickRow(*dialog, FindRow(*dialog, "FAR", 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.seen; }, 20000));
        // The answer is marked as seen before the button is pressed, so the window gets a moment
        // to act on the press, and a page opened wrongly after Cancel has time to be recorded.
        QTest::qWait(50);
        if (c.language == Language::English) {
            EXPECT_EQ(answered.text,
                      "10.10.0.64 is outside every network of this PC; give it an address in eth0's network first");
            EXPECT_EQ(answered.buttons, (std::vector<std::string> { "Open anyway", "Cancel" }));
        } else {
            EXPECT_EQ(answered.text, "10.10.0.64不在这台电脑的任何网络中；请先给它一个eth0网络中的地址");
            EXPECT_EQ(answered.buttons, (std::vector<std::string> { "仍然打开", "取消" }));
        }
        // A double click on a row is recorded as "default" and the internet-address link as
        // "named", each followed by the address with its port.
        EXPECT_EQ(m_opener.calls,
                  c.opens ? std::vector<std::string> { "default http://10.10.0.64:80" } : std::vector<std::string> {});
    }

    // A camera on the PC's own network opens without a question.
    m_opener.calls.clear();
    auto dialog = OpenWindow({}, Language::English, m_network);
    DoubleClickRow(*dialog, FindRow(*dialog, "NEAR", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_opener.calls.empty(); }, 20000));
    EXPECT_EQ(m_opener.calls, (std::vector<std::string> { "default http://192.168.1.64:80" }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FlowWebPage, ABrowserThatCannotBeStartedOrFailsIsSaid)
{
    CameraInfo camera = Camera("NEAR", "192.168.1.64");
    std::snprintf(camera.ddn, sizeof camera.ddn, "cam.example.org");
    camera.extport = 8080;
    m_network->SetSearchAnswer({ camera }, { Eth0() });
    auto dialog = OpenWindow({}, Language::English, m_network);
    ClickRow(*dialog, FindRow(*dialog, "NEAR", 0));

    // The pair holds the program's name and how it ended: 4 is reported as an exit status, while
    // -1 further down stands for a program that could not be started.
    m_opener.failWith = std::make_pair(std::string("xdg-open"), 4);
    Answered answered;
    AnswerWhenShown("openFailedMessage", QStringLiteral("OK"), answered);
    DoubleClickRow(*dialog, FindRow(*dialog, "NEAR", 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.seen; }, 20000));
    EXPECT_EQ(answered.text,
              "The web page was not opened: xdg-open ended with status 4. Check that a web browser is "
              "installed and set as the default one.");

    // The internet-address link says so too.
    m_opener.failWith = std::make_pair(std::string("x-www-browser"), -1);
    // A second record is needed because the first one is already marked as seen and would end the
    // wait at once.
    Answered linkAnswered;
    AnswerWhenShown("openFailedMessage", QStringLiteral("OK"), linkAnswered);
    dialog->m_urlLabel->OnClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkAnswered.seen; }, 20000));
    EXPECT_EQ(linkAnswered.text,
              "The web page was not opened: x-www-browser could not be started. Install xdg-utils and a web browser.");
    // An opening that fails is recorded too, so the last call shows which address the link tried.
    EXPECT_EQ(m_opener.calls.back(), "named http://cam.example.org:8080");
}

TEST_F(FlowWebPage, TheLinkOpensOnlyAHostACameraMayPointAtAndSaysWhyNot)
{
    const struct
    {
        const char* label;
        const char* ddn;
        int32_t extport;
        const char* shown;
        const char* why; // empty: it opens
    } cases[] = {
        { "loopback", "127.0.0.1", 631, "http://127.0.0.1:631",
          "The internet address is not opened: 127.0.0.1 is a loopback address of this computer." },
        { "the PC's own address, with a path", "192.168.1.10/cgi-bin/x?a=", 8080, "http://192.168.1.10:8080",
          "The internet address is not opened: 192.168.1.10 is an address of this computer." },
        { "a name with a path and a query", "cam.example.org/cgi-bin/x?a=", 8080, "http://cam.example.org:8080", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CameraInfo camera = Camera("LINK", "192.168.1.64");
        std::snprintf(camera.ddn, sizeof camera.ddn, "%s", c.ddn);
        camera.extport = c.extport;
        m_network->SetSearchAnswer({ camera }, { Eth0() });
        m_opener.calls.clear();
        auto dialog = OpenWindow({}, Language::English, m_network);
        ClickRow(*dialog, FindRow(*dialog, "LINK", 0));
        CLinkLabel* link = dialog->m_urlLabel;
        EXPECT_EQ(link->ShownText().toStdString(), c.shown);
        const bool opens = std::string(c.why).empty();
        EXPECT_EQ(link->isEnabled(), opens);
        EXPECT_EQ(PlainText(link->toolTip()), c.why);
        if (!opens) {
            EXPECT_NE(NoteDetails(*dialog, "panelNote").find(c.why), std::string::npos) << "the panel note says why";
        }
        // The click is also sent to a disabled link, to show that it opens nothing.
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        QTest::qWait(20);
        EXPECT_EQ(m_opener.calls,
                  opens ? std::vector<std::string> { std::string("named ") + c.shown } : std::vector<std::string> {});
    }
}

} // namespace
} // namespace tessaly
