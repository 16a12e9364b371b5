// Helpers of the window's flow tests: opening the window, clicking rows and headers, reading
// and setting its controls; the recording opener and the message-box watcher are shared.
#pragma once

#include "tests/gui_support/gui_test_support.h"
#include "tests/gui_support/list_rows.h"
#include "ui/control_ids.h"
#include "ui/ip_address_ctrl.h"
#include "ui/opener.h"
#include "ui/setup_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::flowtest {

// The shared helpers, under the names these tests use.
using test::RecordingOpener;
using test::RunAndCloseMessageBox;
using test::SeenBox;

template<class T> T* Item(const CSetupDlg& dialog, int id)
{
    T* item = qobject_cast<T*>(dialog.GetDlgItem(id));
    EXPECT_NE(item, nullptr) << "control " << id;
    return item;
}

inline std::string Text(const CSetupDlg& dialog, int id)
{
    QWidget* item = dialog.GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(item))
        return label->text().toStdString();
    ADD_FAILURE() << "control " << id << " holds no text";
    return {};
}

inline void SetText(const CSetupDlg& dialog, int id, const QString& text)
{
    auto* edit = Item<QLineEdit>(dialog, id);
    if (edit)
        edit->setText(text);
}

// The address control's value as dotted text, "" when it is blank.
inline std::string Address(const IpAddressCtrl* control)
{
    if (control->IsBlank())
        return {};
    in_addr address {};
    address.s_addr = htonl(control->GetAddress());
    return inet_ntoa(address);
}

inline void SetAddress(IpAddressCtrl* control, const char* dotted)
{
    control->SetAddress(ntohl(inet_addr(dotted)));
}

// Opens the window as start-up does, short of running its modal loop: initialisation, shown,
// and then the first search awaited (60 s at most). `network` null: the system's (in the lab).
inline std::unique_ptr<CSetupDlg> OpenWindow(const QString& tail = {}, Language language = Language::English,
                                             std::shared_ptr<Network> network = nullptr)
{
    auto dialog = std::make_unique<CSetupDlg>(tail, language, std::move(network));
    dialog->OnInitDialog();
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_TRUE(test::WaitForSearch(*dialog));
    return dialog;
}

// Waits (60 s at most) until the shown camera's type query has answered.
inline bool WaitForTypeQuery(const CSetupDlg& dialog)
{
    return QTest::qWaitFor([&] { return !dialog.ShownTypeQueryPending(); }, 60000);
}

// Presses Save and waits for the save's end, recording and closing its message box.
inline SeenBox SaveAndCloseBox(CSetupDlg& dialog, const std::function<void()>& action)
{
    return test::SaveAndCloseMessageBox(dialog, action);
}

// The list's serial numbers (or, with column 1, addresses) from top to bottom.
inline std::vector<std::string> Column(const CSetupDlg& dialog, int column = 0)
{
    std::vector<std::string> texts;
    for (int row = 0; row < test::ListRowCount(dialog.m_cameraList); ++row)
        texts.push_back(test::ListRowAt(dialog.m_cameraList, row)->text(column).toStdString());
    return texts;
}

// The first row showing `text` in `column`, or no row.
inline test::ListRow FindRow(const CSetupDlg& dialog, const std::string& text, int column = 1)
{
    for (int row = 0; row < test::ListRowCount(dialog.m_cameraList); ++row) {
        test::ListRow item = test::ListRowAt(dialog.m_cameraList, row);
        if (item->text(column).toStdString() == text)
            return item;
    }
    return {};
}

// Clicks a row as the user does; the list reports the new selection to the window.
inline void ClickRow(CSetupDlg& dialog, test::ListRow row, Qt::KeyboardModifiers modifiers = {})
{
    ASSERT_NE(row, nullptr);
    QTreeView* list = dialog.m_cameraList;
    list->scrollTo(row.index());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, row.rect().center());
}

// A double click as the platform delivers it: press, release, press, double click, release.
inline void DoubleClickAt(QWidget* viewport, QPoint at, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, at);
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, at, 1);
    QTest::mouseDClick(viewport, Qt::LeftButton, modifiers, at, 1);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, at, 1);
}

inline void DoubleClickRow(CSetupDlg& dialog, test::ListRow row, Qt::KeyboardModifiers modifiers = {})
{
    ASSERT_NE(row, nullptr);
    DoubleClickAt(dialog.m_cameraList->viewport(), row.rect().center(), modifiers);
}

inline void ClickHeader(CSetupDlg& dialog, int section)
{
    QHeaderView* header = dialog.m_cameraList->header();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

inline void Click(const CSetupDlg& dialog, int id)
{
    auto* button = Item<QAbstractButton>(dialog, id);
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
}

// Presses Re-search and waits (60 s at most) for the list of the new search.
inline void Research(CSetupDlg& dialog)
{
    Click(dialog, IDC_RESEARCH);
    EXPECT_TRUE(test::WaitForSearch(dialog));
}

// The ONVIF row's user name box.
inline QLineEdit* UserBox(const CSetupDlg& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("userNameBox"));
}

// Types the user name and password as the user does and presses Enter in the password box;
// waits (60 s at most) for the ONVIF read's answer.
inline void ReadWith(CSetupDlg& dialog, const QString& user, const QString& password)
{
    ASSERT_NE(UserBox(dialog), nullptr);
    UserBox(dialog)->setText(user);
    auto* box = Item<QLineEdit>(dialog, IDC_PASSWORD);
    ASSERT_NE(box, nullptr);
    box->setText(password);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.ShownOnvifReadPending(); }, 60000));
}

inline bool Enabled(const CSetupDlg& dialog, int id)
{
    return dialog.GetDlgItem(id) && dialog.GetDlgItem(id)->isEnabled();
}

inline bool Checked(const CSetupDlg& dialog, int id)
{
    auto* button = Item<QAbstractButton>(dialog, id);
    return button && button->isChecked();
}

// Output of a shell command run in this (the lab's) namespace.
inline std::string CommandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (size_t got = fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, got);
        pclose(pipe);
    }
    return output;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// The text a note label (statusLine, panelNote) shows, and its whole text in the tooltip.
inline std::string NoteText(const CSetupDlg& dialog, const char* objectName)
{
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text().toStdString() : std::string("<no label>");
}
inline std::string NoteDetails(const CSetupDlg& dialog, const char* objectName)
{
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(objectName));
    if (!label)
        return "<no label>";
    QTextDocument shown; // the tooltip as it shows: rich text that holds the plain text
    shown.setHtml(label->toolTip());
    return shown.toPlainText().toStdString();
}

} // namespace tessaly::flowtest
