// The window's keyboard in both languages: one control per mnemonic, Tab in reading order,
// and the window's keys (F5, Ctrl+E, Escape) from inside every kind of box. Run on the offscreen
// platform and on an X display, where a line edit takes Ctrl+E as "end of line".
#include "tests/gui_support/gui_test_support.h"
#include "tests/gui_support/list_rows.h"

#include "ui/control_ids.h"
#include "ui/dialog_resources.h"
#include "ui/ip_address_ctrl.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace tessaly {
namespace {

const char* LanguageName(Language language)
{
    return language == Language::Chinese ? "Chinese" : "English";
}

// The control a widget belongs to: the dialog's direct child that holds it.
QWidget* OwningControl(QWidget* widget, const QWidget* dialog)
{
    while (widget && widget->parentWidget() != dialog)
        widget = widget->parentWidget();
    return widget;
}

int IdOf(QWidget* widget, const QWidget* dialog)
{
    QWidget* control = OwningControl(widget, dialog);
    return control ? control->property("controlId").toInt() : 0;
}

// A dialog with this computer's facts and one camera, shown, active and searched.
class Keyboard : public ::testing::TestWithParam<Language>
{
protected:
    void SetUp() override
    {
        CameraInfo camera {};
        std::strcpy(camera.sn, "SN-1");
        std::strcpy(camera.ip, "192.168.1.77");
        std::strcpy(camera.netmask, "255.255.255.0");
        std::strcpy(camera.intf, "eth0");
        camera.typeId = 5; // known: no type query runs
        search.SetRecords({ camera });
        dialog.OnInitDialog();
        dialog.show();
        Activate();
        ASSERT_TRUE(test::WaitForSearch(dialog));
    }
    void Activate()
    {
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    void SelectCamera() { test::ListRowAt(dialog.m_cameraList, 0)->setSelected(true); }

    std::unique_ptr<test::FixedHostFacts> facts { test::NewTypicalHostFacts() };
    test::FakeSearch search;
    CSetupDlg dialog { QString(), GetParam(), test::Net() };
};

// Every text that shows a mnemonic (labels, buttons, radio buttons, frames) has its own letter.
TEST_P(Keyboard, EveryMnemonicIsUnique)
{
    std::map<QString, QString> owners; // the key, lower case -> the text that has it
    int mnemonics = 0;
    for (QWidget* widget : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            text = group->title();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            continue;
        ++mnemonics;
        const QString name = key.toString().toLower();
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(owners.count(name), 0u) << name.toStdString() << " is also " << owners[name].toStdString();
        owners[name] = text;
    }
    EXPECT_GE(mnemonics, 13); // English has no mnemonic on "MAC:"
}

// The password's label and Re-search have mnemonics of their own, as every other control that
// takes input has: Alt+W reaches the password, Alt+R searches again.
TEST_P(Keyboard, PasswordAndReSearchHaveMnemonics)
{
    QTest::keyClick(&dialog, 'w', Qt::AltModifier);
    EXPECT_EQ(OwningControl(QApplication::focusWidget(), &dialog), dialog.GetDlgItem(IDC_PASSWORD));

    const int before = search.calls();
    QTest::keyClick(&dialog, 'r', Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return search.calls() == before + 1; }, 20000));
    ASSERT_TRUE(test::WaitForSearch(dialog));
}

// Tab from the drop-down list until it comes back: this computer's facts, the list, Re-search,
// the panel top to bottom, the password, Save Settings; disabled controls are passed over, and
// a radio button that was clicked does not join the round.
TEST_P(Keyboard, TabFollowsTheReadingOrder)
{
    const std::vector<int> manual
        = { IDC_LOCAL_IP, IDC_CAMERA_LIST, IDC_RESEARCH,   IDC_NAME, IDC_IP,   IDC_NETMASK,  IDC_GATEWAY,
            IDC_DNS1,     IDC_DNS2,        IDC_SAME_AS_PC, IDC_MAC,  IDC_PORT, IDC_PASSWORD, IDC_SAVE };
    const std::vector<int> byDhcp
        = { IDC_LOCAL_IP, IDC_CAMERA_LIST, IDC_RESEARCH, IDC_NAME, IDC_MAC, IDC_PORT, IDC_PASSWORD, IDC_SAVE };
    std::vector<int> noCamera = manual;
    noCamera.pop_back(); // Save Settings is disabled
    struct Case
    {
        const char* label;
        bool selectCamera;
        int clickedRadio; // 0: none
        std::vector<int> round;
    };
    const Case cases[] = {
        { "no camera shown", false, 0, noCamera },
        { "a camera shown, address set by hand", true, 0, manual },
        { "after a click on Get IP by DHCP", true, IDC_DHCP, byDhcp },
        { "after a click on Set IP Manually", true, IDC_MANUAL, manual },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.selectCamera)
            SelectCamera();
        if (c.clickedRadio)
            QTest::mouseClick(dialog.GetDlgItem(c.clickedRadio), Qt::LeftButton);
        dialog.GetDlgItem(IDC_LOCAL_IP)->setFocus(Qt::TabFocusReason);
        std::vector<int> round;
        for (int step = 0; step < 40; ++step) {
            const int id = IdOf(QApplication::focusWidget(), &dialog);
            if (step > 0 && id == IDC_LOCAL_IP)
                break;
            round.push_back(id);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(round, c.round);
        // Tab from a clicked radio button goes on to the next control in reading order.
        if (c.clickedRadio) {
            dialog.GetDlgItem(c.clickedRadio)->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(IdOf(QApplication::focusWidget(), &dialog), c.clickedRadio == IDC_DHCP ? IDC_MAC : IDC_IP);
        }
        dialog.m_cameraList->clearSelection();
    }
}

// F5 searches again, Ctrl+E opens the export and Escape closes the window, whichever control
// has the focus, a text box included.
TEST_P(Keyboard, WindowKeysWorkWhereverTheFocusIs)
{
    SelectCamera();
    struct Case
    {
        const char* label;
        std::function<QWidget*()> focus;
    };
    const auto control = [this](int id) { return [this, id] { return dialog.GetDlgItem(id); }; };
    const Case cases[] = {
        { "the Name box", control(IDC_NAME) },
        { "the digits-only port box", control(IDC_PORT) },
        { "the password box", control(IDC_PASSWORD) },
        { "the read-only S/N box", control(IDC_SN) },
        { "an address box's third field",
          [this] { return qobject_cast<IpAddressCtrl*>(dialog.GetDlgItem(IDC_GATEWAY))->Field(2); } },
        { "the drop-down list", control(IDC_LOCAL_IP) },
        { "the camera list", control(IDC_CAMERA_LIST) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget* target = c.focus();
        ASSERT_NE(target, nullptr);
        target->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), target);

        const int before = search.calls();
        QTest::keyClick(target, Qt::Key_F5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return search.calls() == before + 1; }, 20000)) << "F5";
        ASSERT_TRUE(test::WaitForSearch(dialog));
        SelectCamera();

        target->setFocus(Qt::OtherFocusReason);
        if (auto* box = qobject_cast<QLineEdit*>(target)) {
            box->setText(QStringLiteral("12"));
            box->setCursorPosition(0);
        }
        bool exportOpened = false;
        test::RunWithModalHandler([&] { QTest::keyClick(target, Qt::Key_E, Qt::ControlModifier); },
                                  [&](QWidget* modal) {
                                      exportOpened = qobject_cast<QFileDialog*>(modal) != nullptr;
                                      static_cast<QDialog*>(modal)->reject();
                                  });
        EXPECT_TRUE(exportOpened) << "Ctrl+E";
        if (auto* box = qobject_cast<QLineEdit*>(target)) {
            EXPECT_EQ(box->cursorPosition(), 0) << "the box took Ctrl+E as its own key";
        }
        Activate();

        target->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << "Escape";
        dialog.show();
        Activate();
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Keyboard, ::testing::Values(Language::English, Language::Chinese),
                         [](const auto& info) { return LanguageName(info.param); });

} // namespace
} // namespace tessaly
