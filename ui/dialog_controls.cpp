// The dialog's controls made from their template rows: the widget of each kind, its properties,
// focus policy and place.
#include "ui/dialog_controls.h"

#include "ui/ip_address_ctrl.h"
#include "ui/link_label.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>

namespace tessaly {

namespace {

// A digits-only box refuses every typed character that is not a digit and lets the rest of the
// keyboard (editing and moving keys) through; text put in by the program (a negative port from
// a camera) is shown as it is.
class DigitsOnlyTyping : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QString typed;
        if (event->type() == QEvent::KeyPress)
            typed = static_cast<QKeyEvent*>(event)->text();
        else if (event->type() == QEvent::InputMethod)
            typed = static_cast<QInputMethodEvent*>(event)->commitString();
        for (const QChar c : typed) {
            if (c.isPrint() && !(c >= u'0' && c <= u'9')) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A radio button of the dialog's one group, reached by its mnemonic and never by Tab. Qt makes
// a focused button of an exclusive group a tab stop; this one gives the flag back at once, so
// that Tab keeps the template's order whichever button was last clicked.
class DialogRadioButton : public QRadioButton
{
public:
    using QRadioButton::QRadioButton;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        const Qt::FocusPolicy policy = focusPolicy();
        QRadioButton::focusInEvent(event);
        setFocusPolicy(policy);
    }
};

// The list's header. Its height is measured as QHeaderView measures it, but with the header's own
// font where QHeaderView takes that font in bold: loading the bold face for a measurement costs
// the first frame milliseconds, and the height comes out the same wherever the bold face is as
// tall as the regular one. What a section's contents ask for (a double click on a section's edge
// fits the section to it) is QHeaderView's own, bold measure still.
class ListHeader : public QHeaderView
{
public:
    explicit ListHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        // As QTreeView sets up the header it makes for itself.
        setSectionsMovable(true);
        setStretchLastSection(true);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    QSize sizeHint() const override
    {
        if (!model())
            return QHeaderView::sizeHint();
        // As QHeaderView does: the first hundred sections shown, then up to a hundred more from
        // the end among those the first pass did not reach.
        QSize hint(0, 0);
        const int sections = count();
        int index = 0;
        for (int checked = 0; checked < 100 && index < sections; ++index) {
            if (isSectionHidden(index))
                continue;
            ++checked;
            hint = hint.expandedTo(SectionSizeInOwnFont(index));
        }
        index = std::max(index, sections - 100);
        for (int last = sections - 1, checked = 0; last >= index && checked < 100; --last) {
            if (isSectionHidden(last))
                continue;
            ++checked;
            hint = hint.expandedTo(SectionSizeInOwnFont(last));
        }
        return hint;
    }

private:
    // QHeaderView::sectionSizeFromContents without the bold face.
    QSize SectionSizeInOwnFont(int section) const
    {
        ensurePolished();
        const QVariant sizeHint = model()->headerData(section, orientation(), Qt::SizeHintRole);
        if (sizeHint.isValid())
            return sizeHint.toSize();
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = section;
        const QVariant font = model()->headerData(section, orientation(), Qt::FontRole);
        option.fontMetrics
            = QFontMetrics(font.isValid() && font.canConvert<QFont>() ? qvariant_cast<QFont>(font) : this->font());
        option.text = model()->headerData(section, orientation(), Qt::DisplayRole).toString();
        const QVariant decoration = model()->headerData(section, orientation(), Qt::DecorationRole);
        option.icon = qvariant_cast<QIcon>(decoration);
        if (option.icon.isNull())
            option.icon = qvariant_cast<QPixmap>(decoration);
        if (isSortIndicatorShown())
            option.sortIndicator = QStyleOptionHeader::SortDown;
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    }
};

QString TextOf(const ControlTemplate& control, Language language)
{
    const char* text = control.Text(language);
    return text ? QString::fromUtf8(text) : QString();
}

QWidget* NewWidget(const ControlTemplate& control, Language language, QWidget* parent)
{
    const QString text = TextOf(control, language);
    switch (control.kind) {
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::Label:
    case ControlKind::RightLabel: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        const Qt::Alignment horizontal = control.kind == ControlKind::RightLabel ? Qt::AlignRight : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignTop);
        return label;
    }
    case ControlKind::DropDownList:
        return new QComboBox(parent);
    case ControlKind::ReadOnlyBox: {
        auto* box = new QLineEdit(parent);
        box->setReadOnly(true);
        return box;
    }
    case ControlKind::ListView: {
        auto* list = new QTreeView(parent);
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setUniformRowHeights(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setAllColumnsShowFocus(true);
        list->setHeader(new ListHeader(list));
        return list;
    }
    case ControlKind::PushButton:
        return new QPushButton(text, parent);
    case ControlKind::EtchedLine: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ControlKind::EditBox: {
        auto* box = new QLineEdit(parent);
        if (control.styles & StyleDigitsOnly)
            box->installEventFilter(new DigitsOnlyTyping(box));
        if (control.styles & StylePassword)
            box->setEchoMode(QLineEdit::Password);
        return box;
    }
    case ControlKind::RadioButton:
        return new DialogRadioButton(text, parent);
    case ControlKind::IpAddressField:
        return new IpAddressCtrl(parent);
    case ControlKind::LinkLabel:
        return new CLinkLabel(parent);
    case ControlKind::IconPicture: {
        auto* picture = new QLabel(parent);
        picture->setPixmap(LoadPng(QStringLiteral(":/images/tessaly.png")));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return picture;
    }
    }
    return new QWidget(parent);
}

Qt::FocusPolicy FocusPolicyOf(const ControlTemplate& control)
{
    if (control.styles & StyleTabStop)
        return Qt::StrongFocus;
    switch (control.kind) {
    case ControlKind::ReadOnlyBox:
    case ControlKind::RadioButton:
    case ControlKind::EditBox:
        return Qt::ClickFocus;
    default:
        return Qt::NoFocus;
    }
}

} // namespace

QWidget* CreateDialogControl(const ControlTemplate& control, int row, Language language, DialogBaseUnits units,
                             QWidget* parent, QRect* defaultGeometry)
{
    QWidget* widget = NewWidget(control, language, parent);
    widget->setObjectName(ControlObjectName(control.id, row));
    widget->setProperty("controlId", control.id);
    widget->setProperty("controlKind", static_cast<int>(control.kind));
    widget->setFocusPolicy(FocusPolicyOf(control));
    widget->setEnabled(!(control.styles & StyleDisabled));

    QRect geometry = DialogUnitsToPixels(control.Rect(language), units);
    // A drop-down list's height in the template includes its open list; closed it is one line.
    if (control.kind == ControlKind::DropDownList)
        geometry.setHeight(std::min(geometry.height(), widget->sizeHint().height()));
    // A picture control takes the size of its icon.
    if (control.kind == ControlKind::IconPicture)
        geometry.setSize(QSize(32, 32));
    widget->setGeometry(geometry);
    if (defaultGeometry)
        *defaultGeometry = geometry;
    return widget;
}

} // namespace tessaly
