// The main dialog against its template, its start, the About box and its closing keys, in both
// languages.
#include "tests/gui_support/gui_test_support.h"
#include "tests/gui_support/list_rows.h"

#include "ui/about_dlg.h"
#include "ui/control_ids.h"
#include "ui/dialog_resources.h"
#include "ui/ip_address_ctrl.h"
#include "ui/link_label.h"
#include "ui/setup_dlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace tessaly {
namespace {

using test::Addr;

// A null pointer gives a null QString, which compares equal to an empty one, so a template row
// without a text matches a control that shows none.
QString Utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The object name is built from the id and the row, which is what tells apart the many rows that
// share IDC_STATIC: row 0 is "static0" and row 3 is "static3", while row 2 is "control1018". Gives
// null when the dialog has no such direct child.
QWidget* ControlAtRow(const CSetupDlg& dialog, size_t row)
{
    return dialog.findChild<QWidget*>(ControlObjectName(kSetupDialogControls[row].id, static_cast<int>(row)),
                                      Qt::FindDirectChildrenOnly);
}

// The control a widget belongs to: the dialog's direct child that holds it.
QWidget* OwningControl(QWidget* widget, const QWidget* dialog)
{
    // Ends with null for a widget outside the dialog, and for the dialog itself, because the climb
    // then runs out of parents. A field inside an address box gives the address box.
    while (widget && widget->parentWidget() != dialog)
        widget = widget->parentWidget();
    return widget;
}

bool IsOfKind(QWidget* widget, ControlKind kind)
{
    switch (kind) {
    case ControlKind::GroupBox:
        return qobject_cast<QGroupBox*>(widget);
    case ControlKind::Label:
    case ControlKind::RightLabel:
        // A link label is a QLabel too, so it is excluded here; otherwise a row of the wrong kind
        // would pass as a plain label.
        return qobject_cast<QLabel*>(widget) && !qobject_cast<CLinkLabel*>(widget);
    case ControlKind::DropDownList:
        return qobject_cast<QComboBox*>(widget) && !static_cast<QComboBox*>(widget)->isEditable();
    case ControlKind::ReadOnlyBox:
        return qobject_cast<QLineEdit*>(widget) && static_cast<QLineEdit*>(widget)->isReadOnly();
    case ControlKind::EditBox:
        return qobject_cast<QLineEdit*>(widget) && !static_cast<QLineEdit*>(widget)->isReadOnly();
    case ControlKind::ListView:
        return qobject_cast<QTreeView*>(widget);
    case ControlKind::PushButton:
        return qobject_cast<QPushButton*>(widget);
    case ControlKind::EtchedLine:
        return qobject_cast<QFrame*>(widget) && static_cast<QFrame*>(widget)->frameShape() == QFrame::VLine;
    case ControlKind::RadioButton:
        return qobject_cast<QRadioButton*>(widget);
    case ControlKind::IpAddressField:
        return qobject_cast<IpAddressCtrl*>(widget);
    case ControlKind::LinkLabel:
        return qobject_cast<CLinkLabel*>(widget);
    case ControlKind::IconPicture:
        return qobject_cast<QLabel*>(widget);
    }
    // Reached only by a value that no case names. The switch has no default, so a compiler can
    // warn when a new kind is not handled.
    return false;
}

// Combo boxes, lists and address fields give an empty text, so their template rows must have none
// either. The text of labels and buttons still holds its "&", as the template's does.
QString ShownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        return box->text();
    return {};
}

// Where each control of the template stands at the default size, in pixels, as the window
// placed them when measured once on the test fonts (the base units below); written down, so that
// a wrong row of the template or a wrong conversion of dialog units fails the test.
struct MeasuredPlace
{
    const char* objectName;
    QRect english;
    QRect chinese;
};
// The places below are valid for these units only, so ControlsMatchTheTemplate stops at once when
// the fonts give others, instead of failing row by row.
constexpr DialogBaseUnits kMeasuredEnglishUnits { 8, 14 };
constexpr DialogBaseUnits kMeasuredChineseUnits { 7, 14 };
// One entry for each template row, in the template's order, since the row number is the index.
// Each rectangle is x, y, width and height. The height of a drop-down list is not compared, so its
// entry does not pin it.
const MeasuredPlace kMeasuredPlaces[] = {
    { "static0", { 14, 12, 494, 110 }, { 12, 12, 431, 117 } },
    { "static1", { 28, 46, 76, 14 }, { 25, 46, 67, 14 } },
    { "control1018", { 118, 32, 258, 22 }, { 95, 32, 149, 23 } },
    { "static3", { 28, 74, 62, 14 }, { 25, 74, 54, 14 } },
    { "control1019", { 118, 60, 124, 25 }, { 95, 63, 112, 25 } },
    { "static5", { 28, 100, 66, 16 }, { 25, 100, 58, 16 } },
    { "control1026", { 118, 89, 124, 25 }, { 95, 93, 112, 25 } },
    { "static7", { 294, 72, 56, 16 }, { 236, 74, 75, 16 } },
    { "control1027", { 366, 61, 124, 25 }, { 322, 63, 112, 25 } },
    { "static9", { 294, 98, 56, 16 }, { 236, 100, 74, 16 } },
    { "control1028", { 366, 89, 124, 25 }, { 322, 93, 112, 25 } },
    { "control1014", { 14, 131, 496, 310 }, { 12, 140, 429, 301 } },
    { "control1024", { 32, 448, 100, 25 }, { 28, 448, 88, 25 } },
    { "static13", { 522, 12, 2, 460 }, { 450, 12, 2, 459 } },
    { "control1038", { 388, 446, 110, 14 }, { 345, 446, 96, 14 } },
    { "static15", { 542, 19, 30, 14 }, { 467, 19, 42, 14 } },
    { "control1000", { 618, 12, 254, 25 }, { 539, 12, 226, 25 } },
    { "static17", { 542, 46, 54, 14 }, { 467, 46, 54, 14 } },
    { "control1011", { 618, 40, 254, 25 }, { 539, 40, 226, 25 } },
    { "static19", { 540, 74, 42, 14 }, { 466, 74, 47, 14 } },
    { "control1029", { 618, 67, 254, 25 }, { 539, 67, 226, 25 } },
    { "control1005", { 552, 103, 130, 18 }, { 476, 103, 130, 18 } },
    { "static22", { 542, 128, 330, 210 }, { 460, 128, 303, 210 } },
    { "control1006", { 552, 124, 126, 18 }, { 476, 124, 105, 18 } },
    { "static24", { 552, 156, 20, 14 }, { 474, 156, 18, 14 } },
    { "control1030", { 658, 149, 200, 26 }, { 574, 149, 175, 26 } },
    { "static26", { 552, 186, 60, 14 }, { 474, 186, 74, 14 } },
    { "control1031", { 658, 177, 200, 26 }, { 574, 177, 175, 26 } },
    { "static28", { 552, 217, 110, 14 }, { 474, 217, 72, 14 } },
    { "control1032", { 658, 207, 200, 26 }, { 574, 207, 175, 26 } },
    { "static30", { 552, 252, 40, 14 }, { 474, 252, 72, 14 } },
    { "control1033", { 658, 242, 200, 26 }, { 574, 242, 175, 26 } },
    { "static32", { 552, 280, 40, 14 }, { 474, 280, 72, 14 } },
    { "control1034", { 658, 270, 200, 26 }, { 574, 270, 175, 26 } },
    { "control1023", { 574, 306, 232, 25 }, { 504, 306, 203, 25 } },
    { "static35", { 542, 348, 34, 14 }, { 469, 348, 72, 14 } },
    { "control1035", { 632, 341, 240, 25 }, { 555, 341, 210, 25 } },
    { "static37", { 542, 376, 82, 14 }, { 469, 376, 70, 14 } },
    { "control1036", { 632, 369, 80, 25 }, { 555, 369, 70, 25 } },
    { "static39", { 542, 446, 124, 14 }, { 467, 450, 88, 14 } },
    { "control1037", { 680, 438, 88, 25 }, { 562, 439, 102, 25 } },
    { "control1015", { 776, 441, 96, 25 }, { 674, 439, 91, 25 } },
    { "static42", { 542, 404, 80, 14 }, { 469, 404, 54, 14 } },
    { "control1039", { 638, 403, 234, 19 }, { 557, 403, 208, 19 } },
    { "control1040", { 756, 103, 116, 14 }, { 662, 103, 102, 14 } },
};

class SetupDialog : public ::testing::TestWithParam<Language>
{
protected:
    // The facts and the search are declared before the dialog, so they are in place when
    // test::Net() is handed to it and still exist while it is destroyed.
    std::unique_ptr<test::FixedHostFacts> facts { test::NewTypicalHostFacts() };
    test::FakeSearch search;
    CSetupDlg dialog { QString(), GetParam(), test::Net() };
};

TEST_P(SetupDialog, ControlsMatchTheTemplate)
{
    const Language language = GetParam();
    const DialogBaseUnits units = LayoutUnitsFor(dialog.font(), kSetupDialogControls, language);
    const DialogBaseUnits measured = language == Language::Chinese ? kMeasuredChineseUnits : kMeasuredEnglishUnits;
    ASSERT_TRUE(units.x == measured.x && units.y == measured.y)
        << "the places below were measured with base units " << measured.x << "x" << measured.y
        << ", the fonts here give " << units.x << "x" << units.y
        << " (are the test fonts of the Makefile's package list installed?)";
    // The loop below uses one row number for both tables, so a difference in length would read
    // past the end of the shorter one.
    ASSERT_EQ(std::size(kMeasuredPlaces), kSetupDialogControls.size());
    // The template's controls, and beside them only the window's two notes (status line, panel
    // note) and the ONVIF row's user name.
    int templateControls = 0;
    // Each comparison adds 0 or 1. Only direct children count, so the fields inside an address box
    // and the label and box inside the user name row are left out.
    for (const QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        templateControls += child->objectName() != QStringLiteral("statusLine")
            && child->objectName() != QStringLiteral("panelNote")
            && child->objectName() != QStringLiteral("userNameRow");
    ASSERT_EQ(templateControls, kSetupDialogControlCount);
    for (size_t row = 0; row < kSetupDialogControls.size(); ++row) {
        const ControlTemplate& control = kSetupDialogControls[row];
        SCOPED_TRACE(QStringLiteral("row %1, id %2").arg(row).arg(control.id).toStdString());
        QWidget* widget = ControlAtRow(dialog, row);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->property("controlId").toInt(), control.id);
        // The static rows share one id, so there is no single widget for GetDlgItem to give; it
        // answers null for that id, as the end of this test checks.
        if (control.id != IDC_STATIC) {
            EXPECT_EQ(dialog.GetDlgItem(control.id), widget);
        }
        EXPECT_TRUE(IsOfKind(widget, control.kind));
        EXPECT_EQ(ShownText(widget), Utf8(control.Text(language)));
        EXPECT_EQ(widget->isEnabled(), !(control.styles & StyleDisabled));
        // Both sides are turned into bool, because the focus policy and the style flag use
        // different bits for the same thing.
        EXPECT_EQ(bool(widget->focusPolicy() & Qt::TabFocus), bool(control.styles & StyleTabStop));
        const MeasuredPlace& place = kMeasuredPlaces[row];
        EXPECT_EQ(widget->objectName(), QLatin1String(place.objectName));
        const QRect expected = language == Language::Chinese ? place.chinese : place.english;
        EXPECT_EQ(widget->pos(), expected.topLeft());
        EXPECT_EQ(widget->width(), expected.width());
        // A combo box takes its height from its own look, so only its place and width are the
        // template's.
        if (control.kind != ControlKind::DropDownList) {
            EXPECT_EQ(widget->height(), expected.height());
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Plain text keeps a "<" in a camera's name or address from being read as markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_PASSWORD))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QLabel*>(dialog.GetDlgItem(IDC_TYPE))->alignment() & Qt::AlignRight);
    EXPECT_EQ(dialog.GetDlgItem(IDC_STATIC), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(9999), nullptr);
}

TEST_P(SetupDialog, WindowStartsAtTheTemplateSizeWithItsCaption)
{
    const Language language = GetParam();
    EXPECT_EQ(dialog.windowTitle(),
              Utf8(language == Language::Chinese ? "VISTOR 网络参数配置" : "VISTOR Network Setup"));
    // The window is 443 by 277 dialog units in both languages. Only the base units, which come
    // from the font, make the pixel sizes differ.
    const DialogBaseUnits units = LayoutUnitsFor(dialog.font(), kSetupDialogControls, language);
    EXPECT_EQ(dialog.width(), HorizontalPixels(443, units));
    EXPECT_EQ(dialog.height(), VerticalPixels(277, units));
    EXPECT_EQ(dialog.minimumSize(), dialog.size());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Every label shows its whole text.
    for (QLabel* label : dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(label->text().toStdString());
        QString shown = label->text();
        // The "&" marks the key and is not drawn, so for "&Name:" the width of "Name:" is what has
        // to fit.
        shown.remove(u'&');
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    }
}

// The kinds in the details panel that take up the panel's share of additional width. Combo boxes,
// buttons and plain labels are not among them and keep their width.
bool IsPanelBox(ControlKind kind)
{
    return kind == ControlKind::ReadOnlyBox || kind == ControlKind::EditBox || kind == ControlKind::IpAddressField
        || kind == ControlKind::LinkLabel;
}

// Extra width is shared: half widens the list (its name column takes it) and the frame of this
// computer's facts, half widens the details panel's boxes and frame, the panel moving right with
// the list's edge and what stands at its right edge moving with its boxes. Extra height goes to
// the list; the bottom row moves down. The window never gets smaller than its template.
TEST_P(SetupDialog, GrowingWidensTheListsNameColumnAndThePanelsBoxes)
{
    const Language language = GetParam();
    const DialogBaseUnits units = LayoutUnitsFor(dialog.font(), kSetupDialogControls, language);
    dialog.OnInitDialog();
    const QSize standard = dialog.size();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The place at the template's size is worked out from the template and not read from the
    // widget, so the loop below also catches a control that did not start where it should. Only a
    // drop-down list lends its own height.
    const auto placeOf = [&](size_t row) {
        QRect expected = DialogUnitsToPixels(kSetupDialogControls[row].Rect(language), units);
        if (kSetupDialogControls[row].kind == ControlKind::DropDownList)
            expected.setHeight(ControlAtRow(dialog, row)->height());
        return expected;
    };
    // Gives the first row with the id, and 0 when there is none, so it is meant for ids that the
    // template has exactly once.
    const auto rowOf = [](int id) {
        for (size_t row = 0; row < kSetupDialogControls.size(); ++row)
            if (kSetupDialogControls[row].id == id)
                return row;
        return size_t { 0 };
    };
    // Row 13 is used by number as the border between the two halves. This check fails first if
    // rows are inserted above it, before the wrong border can shift every expectation.
    ASSERT_EQ(kSetupDialogControls[13].kind, ControlKind::EtchedLine);
    const int lineX = HorizontalPixels(kSetupDialogControls[13].Rect(language).x, units);
    // What starts below the bottom of the link label belongs to the part that moves down when the
    // window gets taller.
    const int linkBottom = placeOf(rowOf(IDC_URL)).bottom();
    const int panelRight = placeOf(rowOf(IDC_SN)).right();
    QTreeView* list = dialog.m_cameraList;
    const int nameColumn = list->columnWidth(2);
    const int serialColumn = list->columnWidth(0);

    struct Case
    {
        const char* label;
        QSize asked;
        QSize grown; // over the template's size
    };
    // One window goes through the rows in turn, growing and then shrinking. The last row therefore
    // shows that repeated resizing leaves no remainder: every control has to be back at its
    // template place.
    const Case cases[] = {
        { "300 px wider", standard + QSize(300, 0), QSize(300, 0) },
        { "wider by an odd number and taller", standard + QSize(301, 200), QSize(301, 200) },
        { "only taller", standard + QSize(0, 57), QSize(0, 57) },
        { "smaller than the template stays at it", QSize(100, 80), QSize(0, 0) },
        { "back to the template", standard, QSize(0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dialog.resize(c.asked);
        QApplication::processEvents();
        ASSERT_EQ(dialog.size(), standard + c.grown);
        // The division rounds down, so an odd pixel goes to the panel: 301 gives 150 to the list's
        // side and 151 to the panel. A panel box at x 618 with a width of 254 then stands at x 768
        // with a width of 405, its right end 301 further on.
        const int left = c.grown.width() / 2;
        const int panel = c.grown.width() - left;
        for (size_t row = 0; row < kSetupDialogControls.size(); ++row) {
            const ControlTemplate& control = kSetupDialogControls[row];
            SCOPED_TRACE(QStringLiteral("row %1, id %2").arg(row).arg(control.id).toStdString());
            const QRect before = placeOf(row);
            QRect expected = before;
            // The list is the one control that takes both its side's width and all of the height.
            if (control.id == IDC_CAMERA_LIST) {
                expected.setSize(expected.size() + QSize(left, c.grown.height()));
            } else if (before.x() < lineX) {
                if (control.kind == ControlKind::GroupBox)
                    expected.setWidth(expected.width() + left);
                // The total stands at the list's right edge, so it moves with that edge while the
                // other controls on this side keep their x.
                if (control.id == IDC_TOTAL)
                    expected.translate(left, 0);
            } else {
                // The etched line itself comes here too, as its x is not less than lineX.
                // Everything on this side moves by what the list gained.
                expected.translate(left, 0);
                if (IsPanelBox(control.kind) || control.kind == ControlKind::GroupBox)
                    expected.setWidth(expected.width() + panel);
                else if (control.id == IDC_SAVE || control.id == IDC_TYPE)
                    expected.translate(panel, 0);
            }
            // The line spans the window's height, so it gets taller, while the controls below the
            // link label keep their height and move down. The list already got its height above.
            if (control.kind == ControlKind::EtchedLine)
                expected.setHeight(expected.height() + c.grown.height());
            else if (control.id != IDC_CAMERA_LIST && before.top() > linkBottom)
                expected.translate(0, c.grown.height());
            EXPECT_EQ(ControlAtRow(dialog, row)->geometry(), expected);
        }
        // No gap: the columns fill the list, the name column taking the list's growth, and the
        // panel's boxes end where they ended, counted from the window's right edge.
        EXPECT_EQ(list->header()->length(), list->viewport()->width());
        EXPECT_EQ(list->columnWidth(0), serialColumn);
        EXPECT_EQ(list->columnWidth(2), nameColumn + left);
        // Compares distances from the right edge, so it holds at every size without knowing how
        // the growth was split.
        EXPECT_EQ(dialog.width() - dialog.GetDlgItem(IDC_SN)->geometry().right(), standard.width() - panelRight);
    }
    // The status line beside Re-search moves down with the bottom row and widens with the list.
    QWidget* status = dialog.findChild<QWidget*>(QStringLiteral("statusLine"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(status, nullptr);
    // The last row above brought the window back to the template's size, so this is the line's
    // standard place. Of the 120 px added next, the list's side gets 60, which is the widening
    // expected.
    const QRect statusAtDefault = status->geometry();
    dialog.resize(standard + QSize(120, 40));
    EXPECT_EQ(status->geometry(), statusAtDefault.translated(0, 40).adjusted(0, 0, 60, 0));
    // The bottom row stays in line across the window: Re-search and Save Settings move together.
    dialog.resize(standard + QSize(0, 40));
    EXPECT_EQ(dialog.GetDlgItem(IDC_RESEARCH)->y(), placeOf(rowOf(IDC_RESEARCH)).y() + 40);
    EXPECT_EQ(dialog.GetDlgItem(IDC_SAVE)->y(), placeOf(rowOf(IDC_SAVE)).y() + 40);
}

// The ONVIF row's user name stands right of the service port, up to the panel's edge, where it
// covers no control of the template, shows its whole label and keeps its place beside the port
// as the window grows; it starts as "admin", disabled until an ONVIF camera is shown.
TEST_P(SetupDialog, TheUserNameStandsBesideTheServicePort)
{
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* row = dialog.findChild<QWidget*>(QStringLiteral("userNameRow"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(row, nullptr);
    auto* label = row->findChild<QLabel*>(QStringLiteral("userNameLabel"));
    auto* box = row->findChild<QLineEdit*>(QStringLiteral("userNameBox"));
    ASSERT_TRUE(label && box);
    EXPECT_EQ(box->text(), "admin");
    EXPECT_FALSE(box->isEnabled());
    // The buddy is what the key marked in the label's text moves the focus to.
    EXPECT_EQ(label->buddy(), box);
    EXPECT_FALSE(box->accessibleName().isEmpty());
    QString shown = label->text();
    shown.remove(u'&');
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
    // A lower limit on the box, so that a long label in one of the languages cannot push it down
    // to a useless width.
    EXPECT_GE(box->width(), label->width() / 2);

    const QSize standard = dialog.size();
    for (const QSize grown : { QSize(0, 0), QSize(301, 120) }) {
        SCOPED_TRACE(grown.width());
        dialog.resize(standard + grown);
        QApplication::processEvents();
        const QWidget* port = dialog.GetDlgItem(IDC_PORT);
        // right() is the last pixel column inside the port box, so an x beyond it means that the
        // two share no column.
        EXPECT_GT(row->x(), port->geometry().right());
        EXPECT_EQ(row->y(), port->y());
        EXPECT_LE(row->geometry().right(), dialog.GetDlgItem(IDC_SN)->geometry().right());
        for (const QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The frame of the address boxes ends above the row; the notes are not the template's.
            if (child == row || !child->property("controlKind").isValid() || qobject_cast<const QGroupBox*>(child))
                continue;
            // Checked at both sizes, because the row and the controls around it move and widen by
            // different shares.
            EXPECT_FALSE(child->geometry().intersects(row->geometry())) << child->objectName().toStdString();
        }
    }
}

TEST_P(SetupDialog, TabOrderIsTheTemplatesOrder)
{
    std::vector<int> expected;
    for (const ControlTemplate& control : kSetupDialogControls)
        if (control.styles & StyleTabStop)
            expected.push_back(control.id);
    std::vector<int> actual;
    QWidget* widget = &dialog;
    // The focus chain is a ring that leads back to the dialog. The limit of 500 steps keeps a
    // broken ring from hanging the test.
    for (int step = 0; step < 500; ++step) {
        widget = widget->nextInFocusChain();
        if (widget == &dialog)
            break;
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget* control = OwningControl(widget, &dialog);
        const int id = control ? control->property("controlId").toInt() : 0;
        // An address box brings several fields into the chain, one after the other, so its id is
        // taken once for the whole run of them. An id that returns later, out of its place, is
        // still added and fails the comparison.
        if (actual.empty() || actual.back() != id)
            actual.push_back(id);
    }
    EXPECT_EQ(actual, expected);
}

TEST_P(SetupDialog, TypingLimitsAndDigitsOnly)
{
    dialog.OnInitDialog();
    dialog.show();
    struct Case
    {
        const char* label;
        int id;
        QString typed;
        QString kept;
    };
    // Seventeen characters are six pairs and five colons, so the seventh pair typed in the MAC row
    // is lost with its colon. In the port row only the digits of "8a0-8 0.x" get through, which
    // leaves 8080.
    const Case cases[] = {
        { "name takes 20", IDC_NAME, QString(25, u'n'), QString(20, u'n') },
        { "MAC takes 17", IDC_MAC, QStringLiteral("00:11:22:33:44:55:66"), QStringLiteral("00:11:22:33:44:55") },
        { "password takes 16", IDC_PASSWORD, QString(17, u'p'), QString(16, u'p') },
        { "port takes digits only", IDC_PORT, QStringLiteral("8a0-8 0.x"), QStringLiteral("8080") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* box = qobject_cast<QLineEdit*>(dialog.GetDlgItem(c.id));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        // Sent as key presses, so the text passes through the same limits as a user's typing.
        QTest::keyClicks(box, c.typed);
        EXPECT_EQ(box->text(), c.kept);
    }
}

TEST_P(SetupDialog, ListColumnsFillTheListsWidth)
{
    dialog.OnInitDialog();
    dialog.show();
    QTreeView* list = dialog.m_cameraList;
    ASSERT_NE(list, nullptr);
    const int width = list->viewport()->width();
    EXPECT_EQ(list->model()->columnCount(), 3);
    // The two columns after it have fixed widths, 105 and 125, together 230. The serial number
    // column gets the rest, so the three fill the list without a gap or a scroll bar.
    EXPECT_EQ(list->columnWidth(0), width - 230);
    EXPECT_EQ(list->columnWidth(1), 105);
    EXPECT_EQ(list->columnWidth(2), 125);
    EXPECT_EQ(list->header()->length(), width);
    EXPECT_EQ(test::HeadingText(list, 0), QStringLiteral("S/N"));
    EXPECT_EQ(test::HeadingText(list, 1), QStringLiteral("IP"));
    EXPECT_EQ(test::HeadingText(list, 2), QString());
    // The rows start in S/N order, and the arrow says so.
    EXPECT_FALSE(test::HeadingIcon(list, 0).isNull());
    EXPECT_TRUE(test::HeadingIcon(list, 1).isNull());
    EXPECT_TRUE(test::HeadingIcon(list, 2).isNull());
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(dialog.m_rowImages.size(), 1u);
    EXPECT_EQ(dialog.m_rowImages[0].availableSizes().value(0), QSize(16, 16));
    // White is transparent in the row picture, as the list shows it.
    const QImage antenna = dialog.m_rowImages[0].pixmap(16, 16).toImage();
    EXPECT_EQ(qAlpha(antenna.pixel(0, 0)), 0);
}

// The header's arrow stands on the column that the rows are sorted by: S/N at the start, IP
// after a click on its heading; a click on the name column changes neither, and a new search
// keeps both.
TEST(SortArrow, StandsOnTheColumnTheRowsAreSortedBy)
{
    // The braces set the whole record to zero first, so the fields not named here are empty. The
    // type is a known one, so no type query runs beside the search.
    const auto camera = [](const char* sn, const char* ip) {
        CameraInfo record {};
        std::strcpy(record.sn, sn);
        std::strcpy(record.ip, ip);
        record.typeId = 5;
        return record;
    };
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    // The data gives each order its own sequence. By serial number it is A, B, C. By address it is
    // C, B, A, for .2, .5 and .10 as numbers; sorted as text, .10 would come first and give A, C,
    // B.
    test::FakeSearch search({ camera("B", "192.168.1.5"), camera("A", "192.168.1.10"), camera("C", "192.168.1.2") });
    CSetupDlg dialog(QString(), Language::English, test::Net());
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(test::WaitForSearch(dialog));
    QTreeView* list = dialog.m_cameraList;
    QHeaderView* header = list->header();
    const auto clickHeading = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // The click goes to the header's viewport, since that is the widget that receives the
        // mouse in a scrolling view, and to the middle of the section, away from the edges that
        // resize columns.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    struct Case
    {
        const char* label;
        std::function<void()> action;
        QStringList serials;
        int arrowColumn;
    };
    // The rows share one dialog and build on each other, so their order matters: the new search
    // has to find the IP order left by the click before it, and the last click shows that the way
    // back works.
    const Case cases[] = {
        { "at the start", [] {}, { "A", "B", "C" }, 0 },
        { "after a click on IP", [&] { clickHeading(1); }, { "C", "B", "A" }, 1 },
        { "after a click on the name column", [&] { clickHeading(2); }, { "C", "B", "A" }, 1 },
        { "after a new search",
          [&] {
              dialog.SearchAndFillList();
              ASSERT_TRUE(test::WaitForSearch(dialog));
          },
          { "C", "B", "A" },
          1 },
        { "after a click on S/N", [&] { clickHeading(0); }, { "A", "B", "C" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.action();
        QStringList serials;
        for (int row = 0; row < test::ListRowCount(list); ++row)
            serials << test::ListRowAt(list, row)->text(0);
        EXPECT_EQ(serials, c.serials);
        EXPECT_EQ(dialog.m_sortColumn, c.arrowColumn);
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(column);
            // Checks all three headings, so an arrow left behind on the former column fails as
            // well as one that is missing on the new one.
            EXPECT_EQ(!test::HeadingIcon(list, column).isNull(), column == c.arrowColumn);
        }
    }
}

// Under a dark palette every box keeps to the palette: the read-only and edit boxes, the
// address boxes (their fields included) and the internet address's link label are painted in
// the palette's base colour, never in white.
TEST(Themes, EveryBoxFollowsADarkPalette)
{
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    CSetupDlg dialog(QString(), Language::English, test::Net());
    dialog.OnInitDialog();
    // Differs from the window colour set below, so a box that lets the background through fails
    // just as a white one does.
    const QColor darkBase(0x22, 0x24, 0x28);
    QPalette dark = dialog.palette();
    dark.setColor(QPalette::Base, darkBase);
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x7F, 0xB2, 0xFF));
    // Set after OnInitDialog, so a colour that the boxes fixed during the start would show up as
    // wrong here.
    dialog.setPalette(dark);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(test::WaitForSearch(dialog));
    // Draws the dialog into an image of its own, so windows that lie over it on the screen do not
    // matter.
    const QImage shot = dialog.grab().toImage();
    struct Case
    {
        const char* label;
        QWidget* box;
    };
    auto* gateway = qobject_cast<IpAddressCtrl*>(dialog.GetDlgItem(IDC_GATEWAY));
    const Case cases[] = {
        { "a read-only box", dialog.GetDlgItem(IDC_SN) },       { "an edit box", dialog.GetDlgItem(IDC_MAC) },
        { "an address box", dialog.GetDlgItem(IDC_IP) },        { "an address box's field", gateway->Field(1) },
        { "the internet address", dialog.GetDlgItem(IDC_URL) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.box, nullptr);
        // The palette and the painted pixel are both checked: a style sheet or a paint routine may
        // draw another colour than the palette names.
        EXPECT_EQ(c.box->palette().color(c.box->backgroundRole()), darkBase);
        // An empty spot inside the box, clear of its frame.
        const QPoint inside = c.box->mapTo(&dialog, QPoint(c.box->width() / 2, c.box->height() / 2));
        EXPECT_EQ(QColor(shot.pixel(inside)), darkBase) << QColor(shot.pixel(inside)).name().toStdString();
    }
}

// Tooltips are rich text, so that no camera text is taken as markup; what assistive technology
// reads of them is the plain text the tooltip shows.
TEST(AssistiveTechnology, DescriptionsArePlainText)
{
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    test::FakeSearch search; // nobody answers: the status line says why, in full in its tooltip
    CSetupDlg dialog(QString(), Language::English, test::Net());
    dialog.OnInitDialog();
    ASSERT_TRUE(test::WaitForSearch(dialog));
    // Only the beginning is compared, because the line may show a shortened text while its
    // description holds the whole.
    const QString shown = dialog.findChild<QLabel*>(QStringLiteral("statusLine"))->text().left(12);
    ASSERT_FALSE(shown.isEmpty());
    for (const char* name : { "statusLine", "control1038" }) {
        SCOPED_TRACE(name);
        auto* label = dialog.findChild<QLabel*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(label, nullptr);
        // Makes sure that the tooltip really is rich text. Without that, a description free of
        // tags would prove nothing.
        ASSERT_TRUE(Qt::mightBeRichText(label->toolTip()));
        const QString description = label->accessibleDescription();
        EXPECT_FALSE(description.isEmpty());
        EXPECT_FALSE(description.contains(u'<')) << description.toStdString();
        EXPECT_TRUE(description.startsWith(shown)) << description.toStdString();
    }
}

TEST_P(SetupDialog, StartRunsOneSearchAndFocusesTheComboInNormalMode)
{
    QWidget* focused = nullptr;
    // A timer of 0 ms fires once DoModal runs its event loop, which is after the start has set the
    // focus. The reject is what lets DoModal return.
    QTimer::singleShot(0, &dialog, [&] {
        // Asks the dialog and not the application, since the dialog remembers its focus widget
        // even when its window is not the active one.
        focused = dialog.focusWidget();
        dialog.reject();
    });
    dialog.DoModal();
    // The dialog was closed at once, possibly during the search, so the counts are read only after
    // the search has ended.
    ASSERT_TRUE(test::WaitForSearch(dialog));
    EXPECT_EQ(search.calls(), 1);
    EXPECT_EQ(search.lastSerial(), "");
    EXPECT_EQ(focused, dialog.GetDlgItem(IDC_LOCAL_IP));
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.GetDlgItem(IDC_TOTAL))->text(), QStringLiteral("Total: 0"));
    EXPECT_FALSE(dialog.GetDlgItem(IDC_SAVE)->isEnabled());
}

// The suffix becomes part of each test's name, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothLanguages, SetupDialog, ::testing::Values(Language::English, Language::Chinese),
                         [](const auto& info) { return info.param == Language::Chinese ? "Chinese" : "English"; });

// For ids whose control is a line edit; the result of the cast is used as it is.
QString BoxText(const CSetupDlg& dialog, int id)
{
    return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id))->text();
}

TEST(ComputerFacts, BoxesShowWhatTheHostReports)
{
    struct Case
    {
        const char* label;
        DnsServers dns;
        std::optional<std::string> gateway;
        const char* dns1;
        const char* dns2;
        const char* gatewayText;
    };
    // A fact that is absent gives an empty box and not a zero address, and a missing second server
    // does not disturb the first.
    const Case cases[] = {
        { "two servers and a gateway",
          { "10.1.1.1", std::string("10.1.1.2") },
          std::string("10.0.0.1"),
          "10.1.1.1",
          "10.1.1.2",
          "10.0.0.1" },
        { "one server", { "10.1.1.1", std::nullopt }, std::string("10.0.0.1"), "10.1.1.1", "", "10.0.0.1" },
        { "no server, no gateway", { "", std::nullopt }, std::nullopt, "", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each row before the dialog that reads it. The empty list means a computer
        // without addresses, which the last checks of the loop rely on.
        test::FixedHostFacts facts(c.dns, c.gateway, {});
        CSetupDlg dialog(QString(), Language::English, test::Net());
        dialog.OnInitDialog();
        EXPECT_EQ(BoxText(dialog, IDC_LOCAL_DNS1), QString::fromLatin1(c.dns1));
        EXPECT_EQ(BoxText(dialog, IDC_LOCAL_DNS2), QString::fromLatin1(c.dns2));
        EXPECT_EQ(BoxText(dialog, IDC_LOCAL_GATEWAY), QString::fromLatin1(c.gatewayText));
        // No address: nothing selected and no mask shown.
        EXPECT_EQ(dialog.m_localIpCombo->count(), 0);
        EXPECT_EQ(dialog.m_localIpCombo->currentIndex(), -1);
        EXPECT_EQ(BoxText(dialog, IDC_LOCAL_NETMASK), QString());
    }
}

TEST(ComputerFacts, AddressesAreSortedAsTextAndKeepTheirMasks)
{
    test::FixedHostFacts facts({ "", std::nullopt }, std::nullopt,
                               { { Addr("192.168.1.10"), Addr("255.255.255.0") },
                                 { Addr("9.9.9.9"), Addr("255.0.0.0") },
                                 { Addr("127.0.0.2"), Addr("255.0.0.0") },
                                 { Addr("10.0.0.5"), Addr("255.255.0.0") } });
    CSetupDlg dialog(QString(), Language::English, test::Net());
    int selectionChanges = 0;
    // Connected before OnInitDialog, so a notification sent during the start would be counted.
    QObject::connect(dialog.m_localIpCombo, &QComboBox::activated, [&] { ++selectionChanges; });
    dialog.OnInitDialog();
    QComboBox* combo = dialog.m_localIpCombo;
    const QStringList order = { "10.0.0.5", "127.0.0.2", "192.168.1.10", "9.9.9.9" };
    const uint32_t masks[] = { Addr("255.255.0.0"), Addr("255.0.0.0"), Addr("255.255.255.0"), Addr("255.0.0.0") };
    ASSERT_EQ(combo->count(), order.size());
    for (int index = 0; index < combo->count(); ++index) {
        SCOPED_TRACE(order[index].toStdString());
        EXPECT_EQ(combo->itemText(index), order[index]);
        // The mask is kept as a number in the item's data, so sorting the items cannot separate it
        // from its address.
        EXPECT_EQ(combo->itemData(index).toUInt(), masks[index]);
    }
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(selectionChanges, 0); // the start selects without notifying
    EXPECT_EQ(BoxText(dialog, IDC_LOCAL_NETMASK), QStringLiteral("255.255.0.0"));
}

// Picks a menu's first item with the keyboard, as a user would.
void ChooseFirstItem(QMenu* menu)
{
    menu->setActiveAction(menu->actions().value(0));
    QTest::keyClick(menu, Qt::Key_Return);
}

// Calls `action` and reports whether it opened the About box, checking the box's contents in
// `language`.
bool OpensAboutBox(const std::function<void()>& action, Language language = Language::English)
{
    const bool chinese = language == Language::Chinese;
    bool opened = false;
    // The handler is called for each modal window that opens. By way of the context menu it runs
    // twice, first for the menu and then for the box. When the action opens nothing it does not
    // run, and the result stays false.
    test::RunWithModalHandler(action, [&](QWidget* modal) {
        if (auto* menu = qobject_cast<QMenu*>(modal)) {
            // The context menu: its one item is string 101.
            EXPECT_EQ(menu->actions().size(), 1);
            ChooseFirstItem(menu);
            return;
        }
        auto* about = qobject_cast<CAboutDlg*>(modal);
        // A failed ASSERT leaves only this lambda and not the test; the result is then false, so
        // the caller notices too.
        ASSERT_NE(about, nullptr);
        opened = true;
        EXPECT_EQ(about->windowTitle(), QString::fromUtf8(chinese ? "关于 Tessaly" : "About Tessaly"));
        QStringList texts;
        bool showsIcon = false;
        for (QLabel* label : about->findChildren<QLabel*>()) {
            texts << label->text();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()); // shown whole
            // One label with a 32 by 32 picture is enough; labels without a picture leave the flag
            // as it is.
            showsIcon |= label->pixmap().size() == QSize(32, 32);
        }
        EXPECT_TRUE(showsIcon);
        // The version line is the build's version, the same in both languages.
        EXPECT_TRUE(texts.contains(AboutVersionText()));
        // At least one dot is required, so "Tessaly Version 1.2" passes and "Tessaly Version 1"
        // does not.
        EXPECT_TRUE(
            AboutVersionText().contains(QRegularExpression(QStringLiteral("^Tessaly Version \\d+(\\.\\d+)+$"))));
        auto* ok = about->findChild<QPushButton*>(QStringLiteral("control1"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QString::fromUtf8(chinese ? "确定" : "OK"));
        EXPECT_TRUE(ok->isDefault());
        // Closes the box, without which the action that opened it would not return.
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    return opened;
}

TEST(AboutBox, SystemCommandsOpenItOnlyFromTheAboutRange)
{
    CSetupDlg dialog(QString(), Language::English, test::Net());
    dialog.show();
    struct Case
    {
        const char* label;
        unsigned id;
        bool opens;
    };
    // The rows fit an id compared after masking with 0xFFF0: 0x001F and 0x10011 both become
    // 0x0010, while 0x0020, 0x000F and 0xF060 do not.
    const Case cases[] = {
        { "the About item", 0x0010, true },         { "the top of its range", 0x001F, true },
        { "the next range", 0x0020, false },        { "below the range", 0x000F, false },
        { "high bits are ignored", 0x10011, true }, { "close", 0xF060, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OpensAboutBox([&] { dialog.OnSysCommand(c.id); }), c.opens);
    }
}

TEST(AboutBox, SpeaksTheLanguageOfTheMainWindow)
{
    // Each language gets a window of its own, because the language is given to the constructor.
    for (Language language : { Language::English, Language::Chinese }) {
        SCOPED_TRACE(language == Language::Chinese ? "Chinese" : "English");
        CSetupDlg dialog(QString(), language, test::Net());
        dialog.show();
        EXPECT_TRUE(OpensAboutBox([&] { dialog.OnSysCommand(IDM_ABOUTBOX); }, language));
    }
}

TEST(AboutBox, ContextMenuOnTheBackgroundOffersIt)
{
    for (Language language : { Language::English, Language::Chinese }) {
        SCOPED_TRACE(language == Language::Chinese ? "Chinese" : "English");
        CSetupDlg dialog(QString(), language, test::Net());
        dialog.OnInitDialog();
        dialog.show();
        QString itemText;
        bool opened = false;
        // childAt gives null over bare background, and the dialog itself is then the target. The
        // event carries the place twice, in the target's own coordinates and on the screen, and
        // the two have to agree.
        const auto rightClickAt = [&](QPoint where) {
            // The event goes to the widget under the pointer, in that widget's coordinates.
            QWidget* target = dialog.childAt(where) ? dialog.childAt(where) : &dialog;
            QContextMenuEvent event(QContextMenuEvent::Mouse, target->mapFrom(&dialog, where),
                                    dialog.mapToGlobal(where));
            QApplication::sendEvent(target, &event);
        };
        // Two pixels from the left and bottom edges there is no control, since the leftmost ones
        // start at x 12. The first window to open is the menu; choosing its item opens the second,
        // the About box.
        test::RunWithModalHandler([&] { rightClickAt(QPoint(2, dialog.height() - 2)); },
                                  [&](QWidget* modal) {
                                      if (auto* menu = qobject_cast<QMenu*>(modal)) {
                                          itemText = menu->actions().value(0)->text();
                                          ChooseFirstItem(menu);
                                      } else if (qobject_cast<CAboutDlg*>(modal)) {
                                          opened = true;
                                          static_cast<QDialog*>(modal)->accept();
                                      }
                                  });
        EXPECT_EQ(itemText, LoadUiString(IDS_ABOUTBOX, language));
        EXPECT_TRUE(opened);

        // A right-click on a label is on the background too; on an edit box it is the box's own.
        QWidget* label = dialog.findChild<QWidget*>(QStringLiteral("static1"));
        EXPECT_TRUE(OpensAboutBox([&] { rightClickAt(label->geometry().center()); }, language));
        // The list has a menu of its own, without the About item.
        QWidget* list = dialog.GetDlgItem(IDC_CAMERA_LIST);
        QStringList listItems;
        int menus = test::RunWithModalHandler([&] { rightClickAt(list->geometry().center()); },
                                              [&](QWidget* modal) {
                                                  if (auto* menu = qobject_cast<QMenu*>(modal))
                                                      for (QAction* action : menu->actions())
                                                          listItems << action->text();
                                                  // Closed without choosing anything, so none of the
                                                  // list's own commands runs. The count of 1 shows
                                                  // that no About box followed.
                                                  modal->close();
                                              });
        EXPECT_EQ(menus, 1);
        EXPECT_FALSE(listItems.contains(LoadUiString(IDS_ABOUTBOX, language)));
    }
}

// Enter never closes the window: it presses a focused button, presses Save Settings in the
// details panel when that is enabled, and does nothing elsewhere. Escape closes.
TEST(ClosingKeys, EnterNeverClosesAndEscapeDoes)
{
    CameraInfo camera {};
    std::strcpy(camera.sn, "SN-1");
    std::strcpy(camera.ip, "192.168.1.77");
    camera.typeId = 5; // known: no type query runs
    struct Case
    {
        const char* label;
        bool selectCamera; // Save Settings enabled
        int focusId;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
        int searches; // after the start's one
        int saves;
    };
    // The expected searches include the one made at the start: 1 means that the key started none,
    // and 2 that it pressed Re-search. Both Enter keys are tried, as Qt reports the keypad's as a
    // key of its own.
    const Case cases[] = {
        { "Enter in the Name box, Save enabled: saves", true, IDC_NAME, Qt::Key_Return, Qt::NoModifier, false, 1, 1 },
        { "keypad Enter in the port box: saves", true, IDC_PORT, Qt::Key_Enter, Qt::KeypadModifier, false, 1, 1 },
        { "Enter in an address box: saves", true, IDC_IP, Qt::Key_Return, Qt::NoModifier, false, 1, 1 },
        { "Enter in the password box: saves", true, IDC_PASSWORD, Qt::Key_Return, Qt::NoModifier, false, 1, 1 },
        { "Enter in the Name box, Save disabled: nothing", false, IDC_NAME, Qt::Key_Return, Qt::NoModifier, false, 1,
          0 },
        { "Enter in the combo: nothing", true, IDC_LOCAL_IP, Qt::Key_Return, Qt::NoModifier, false, 1, 0 },
        { "Enter in the list: nothing", true, IDC_CAMERA_LIST, Qt::Key_Return, Qt::NoModifier, false, 1, 0 },
        { "Enter on Re-search presses it", false, IDC_RESEARCH, Qt::Key_Return, Qt::NoModifier, false, 2, 0 },
        { "Escape in the Name box closes", true, IDC_NAME, Qt::Key_Escape, Qt::NoModifier, true, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
        test::FakeSearch search({ camera });
        CSetupDlg dialog(QString(), Language::English, test::Net());
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_TRUE(test::WaitForSearch(dialog));
        if (c.selectCamera)
            test::ListRowAt(dialog.m_cameraList, 0)->setSelected(true);
        // Guards the rows themselves: selecting the camera has to enable Save Settings, or the
        // rows that expect a save would test the disabled case.
        ASSERT_EQ(dialog.GetDlgItem(IDC_SAVE)->isEnabled(), c.selectCamera);
        int saves = 0;
        // A click on Save Settings is the save; its own flow is tested elsewhere.
        auto* save = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_SAVE));
        // Takes away every receiver of the button's signals, the dialog's own included, so a click
        // is only counted and no save or confirmation starts.
        save->disconnect();
        QObject::connect(save, &QPushButton::clicked, [&] { ++saves; });
        QWidget* target = dialog.GetDlgItem(c.focusId);
        target->setFocus();
        // In an address box the focus sits on one of the inner fields, so the key has to go there.
        // Without a focus widget in the application, as in an inactive window, the control itself
        // gets it.
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : target;
        ASSERT_TRUE(test::WaitForSearch(dialog));
        QTest::keyClick(focused, c.key, c.modifiers);
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        // A press of Re-search starts another search, so the calls are counted only after it has
        // ended.
        ASSERT_TRUE(test::WaitForSearch(dialog));
        EXPECT_EQ(search.calls(), c.searches);
        EXPECT_EQ(saves, c.saves);
    }
}

TEST(Mnemonics, LabelsFocusTheirControlAndRadioButtonsAreChosenByThem)
{
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    CSetupDlg dialog(QString(), Language::English, test::Net());
    dialog.OnInitDialog();
    dialog.show();
    dialog.activateWindow();
    // Keys with Alt act as shortcuts only in the active window, so the test waits for that before
    // it sends one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    struct Case
    {
        const char* label;
        char key;
        int focusedId;
    };
    const Case cases[] = {
        { "&Name:", 'n', IDC_NAME },
        { "Service &Port:", 'p', IDC_PORT },
        { "Net&mask:", 'm', IDC_NETMASK },
        { "Get IP by &DHCP", 'd', IDC_DHCP },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTest::keyClick(&dialog, c.key, Qt::AltModifier);
        // The netmask's focus goes to a field inside the address box, so the owning control is
        // compared and not the focused widget.
        EXPECT_EQ(OwningControl(QApplication::focusWidget(), &dialog), dialog.GetDlgItem(c.focusedId));
    }
    // A mnemonic clicks its button, with the short press that shows the click.
    auto* dhcp = qobject_cast<QRadioButton*>(dialog.GetDlgItem(IDC_DHCP));
    EXPECT_TRUE(QTest::qWaitFor([dhcp] { return dhcp->isChecked(); }, 20000));
}

TEST(ClosingKeys, TheCloseBoxClosesWithoutAsking)
{
    CSetupDlg dialog(QString(), Language::English, test::Net());
    dialog.OnInitDialog();
    dialog.show();
    // close() is true only when the window accepted the close. Nothing here would answer a
    // question box, so one would hold up this call.
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(TargetedMode, SearchesForTheTailAndFocusesThePassword)
{
    CameraInfo camera {};
    std::strcpy(camera.sn, "SN-42");
    std::strcpy(camera.ip, "192.168.1.77");
    std::strcpy(camera.intf, "eth0");
    camera.typeId = 5; // known: no type query runs
    test::FakeSearch search({ camera });
    std::unique_ptr<test::FixedHostFacts> facts(test::NewTypicalHostFacts());
    // The first argument selects the mode: empty, as in the other tests, gives a general search,
    // and a text limits the search to that serial number.
    CSetupDlg dialog(QStringLiteral("SN-42"), Language::English, test::Net());
    QWidget* focused = nullptr;
    // The window opens at once; it moves to the camera when the search ends.
    QObject::connect(&dialog, &CSetupDlg::searchFinished, &dialog, [&] {
        // Deferred by one turn of the event loop, so that the dialog's own handling of the
        // finished search, which moves the focus, is done before the focus is read.
        QTimer::singleShot(0, &dialog, [&] {
            focused = dialog.focusWidget();
            dialog.reject();
        });
    });
    dialog.DoModal();
    EXPECT_EQ(search.lastSerial(), "SN-42");
    EXPECT_EQ(focused, dialog.GetDlgItem(IDC_PASSWORD));
}

} // namespace
} // namespace tessaly
