#include "ui/accessible_names.h"

#include "core/window_names.h"
#include "ui/control_ids.h"
#include "ui/dialog_resources.h"
#include "ui/ip_address_ctrl.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

namespace tessaly {

namespace {

QWidget* ControlAtRow(QWidget& dialog, size_t row)
{
    return dialog.findChild<QWidget*>(ControlObjectName(kSetupDialogControls[row].id, static_cast<int>(row)),
                                      Qt::FindDirectChildrenOnly);
}

QString TemplateText(size_t row, Language language)
{
    const char* text = kSetupDialogControls[row].Text(language);
    return text ? QString::fromUtf8(text) : QString();
}

// Boxes show no text of their own: the label in the row before names them.
bool NamedByItsLabel(ControlKind kind)
{
    return kind == ControlKind::DropDownList || kind == ControlKind::ReadOnlyBox || kind == ControlKind::EditBox
        || kind == ControlKind::IpAddressField || kind == ControlKind::LinkLabel;
}

QString PlainText(const QString& toolTip)
{
    // A tooltip takes text that may be markup as rich text; its description is what it shows.
    return Qt::mightBeRichText(toolTip) ? QTextDocumentFragment::fromHtml(toolTip).toPlainText() : toolTip;
}

class PlainDescriptions : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            if (auto* widget = qobject_cast<QWidget*>(watched))
                widget->setAccessibleDescription(PlainText(widget->toolTip()));
        return QObject::eventFilter(watched, event);
    }
};

// Names the dialog's controls one turn of the event loop after its first paint has ended, when
// that frame is on the display, as the busy cursor waits for it; then goes.
class NamesAfterFirstFrame : public QObject
{
public:
    NamesAfterFirstFrame(QWidget& dialog, Language language)
        : QObject(&dialog)
        , m_dialog(&dialog)
        , m_language(language)
    {
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog || event->type() != QEvent::Paint || !m_dialog->isVisible())
            return false;
        m_dialog->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (m_dialog)
                    NameDialogControls(*m_dialog, m_language);
                deleteLater();
            });
        });
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
    Language m_language;
};

// The drop-down list of this computer's addresses, named by its label. Qt's own interface names
// a combo box by its current entry on Linux, so assistive technology would read an address
// where the name belongs; the entry is the value here.
class NamedComboBox : public QAccessibleWidget
{
public:
    explicit NamedComboBox(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (kind == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Combo()->view() && Combo()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }
    // The open list is its one child, as Qt's own combo box interface has it.
    int childCount() const override { return Combo()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && Combo()->view() ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && Combo()->view() && child->object() == Combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList { showMenuAction(), pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            Combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// A read-only box (this computer's facts, the camera's serial number and version): its text can
// be read and selected, never edited. Qt's own line-edit interface calls it editable as well.
class ReadOnlyBox : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadOnlyBox(QLineEdit* box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return Box()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = Box()->isReadOnly();
        state.editable = !state.readOnly;
        state.selectableText = true;
        return state;
    }

    // The text interface, over the box's text, cursor and selection.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && Box()->hasSelectedText()) {
            *start = Box()->selectionStart();
            *end = *start + static_cast<int>(Box()->selectedText().size());
        }
    }
    int selectionCount() const override { return Box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { Box()->deselect(); }
    void setSelection(int, int start, int end) override { Box()->setSelection(start, end - start); }
    int cursorPosition() const override { return Box()->cursorPosition(); }
    void setCursorPosition(int position) override { Box()->setCursorPosition(position); }
    QString text(int start, int end) const override { return Box()->text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Box()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    QLineEdit* Box() const { return static_cast<QLineEdit*>(widget()); }
};

// The class of the dialog whose controls get the interfaces below; set once, by the first install.
const QMetaObject* g_dialogClass = nullptr;

QAccessibleInterface* DialogInterfaces(const QString& className, QObject* object)
{
    // Only the dialog's own controls. An interface can be asked for while a control is being
    // made (setReadOnly reports its change), so what is known then decides.
    if (!object || !object->parent() || !g_dialogClass || !object->parent()->metaObject()->inherits(g_dialogClass))
        return nullptr;
    if (className == QLatin1String("QComboBox"))
        return new NamedComboBox(static_cast<QComboBox*>(object));
    if (className == QLatin1String("QLineEdit") && static_cast<QLineEdit*>(object)->isReadOnly())
        return new ReadOnlyBox(static_cast<QLineEdit*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces(const QMetaObject& dialogClass)
{
    static const bool installed = (g_dialogClass = &dialogClass, QAccessible::installFactory(DialogInterfaces), true);
    (void)installed;
}

QString NameFromLabel(const QString& labelText)
{
    // Loops rather than regular expressions, whose compiling cost a share of the window's start:
    // this runs for the controls before the first paint. Three passes, each over the last's text.
    // A bracketed mnemonic goes whole: "(&N)", but not "(&&)".
    QString unbracketed;
    unbracketed.reserve(labelText.size());
    for (qsizetype i = 0; i < labelText.size(); ++i) {
        if (i + 3 < labelText.size() && labelText[i] == u'(' && labelText[i + 1] == u'&' && labelText[i + 2] != u'&'
            && labelText[i + 3] == u')') {
            i += 3;
            continue;
        }
        unbracketed += labelText[i];
    }
    // Every other "&" gives way to the character after it, so that "&&" stays one ampersand.
    QString name;
    name.reserve(unbracketed.size());
    for (qsizetype i = 0; i < unbracketed.size(); ++i) {
        if (unbracketed[i] == u'&' && i + 1 < unbracketed.size() && unbracketed[i + 1] != u'\n')
            ++i;
        name += unbracketed[i];
    }
    // The colon at the end (a Chinese label's may be full-width), with the blanks round it.
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    qsizetype end = name.size();
    while (end > 0 && blank(name[end - 1]))
        --end;
    if (end > 0 && (name[end - 1] == u':' || name[end - 1] == u'\uFF1A')) {
        --end;
        while (end > 0 && blank(name[end - 1]))
            --end;
        name.truncate(end);
    }
    return name.trimmed();
}

void NameDialogControls(QWidget& dialog, Language language)
{
    for (size_t row = 0; row < kSetupDialogControls.size(); ++row) {
        const ControlTemplate& control = kSetupDialogControls[row];
        QWidget* widget = ControlAtRow(dialog, row);
        if (!widget)
            continue;
        QString name;
        if (control.kind == ControlKind::PushButton || control.kind == ControlKind::RadioButton)
            name = NameFromLabel(TemplateText(row, language));
        else if (NamedByItsLabel(control.kind) && row > 0 && kSetupDialogControls[row - 1].kind == ControlKind::Label)
            name = NameFromLabel(TemplateText(row - 1, language));
        else if (control.kind == ControlKind::Label && TemplateText(row, language).contains(u'&'))
            name = NameFromLabel(TemplateText(row, language)); // Qt would read the ampersand
        else if (control.kind == ControlKind::GroupBox && !control.Text(language)
                 && row + 1 < kSetupDialogControls.size())
            name = NameFromLabel(TemplateText(row + 1, language)); // the frame round the manual settings
        if (!name.isEmpty())
            widget->setAccessibleName(name);

        if (auto* box = qobject_cast<IpAddressCtrl*>(widget)) {
            std::array<QString, 4> fields;
            for (int octet = 1; octet <= 4; ++octet)
                fields[static_cast<size_t>(octet - 1)]
                    = QString::fromStdString(AddressOctetName(name.toStdString(), octet, language));
            box->SetAccessibleNames(name, fields);
        }
        if (auto* list = qobject_cast<QTreeView*>(widget)) {
            list->setAccessibleName(QString::fromStdString(CameraListName(language)));
            // The heading shows no text; assistive technology reads the column's name instead.
            if (QAbstractItemModel* rows = list->model())
                rows->setHeaderData(2, Qt::Horizontal, QString::fromStdString(NameColumnName(language)),
                                    Qt::AccessibleTextRole);
        }
    }
}

void NameDialogControlsAfterFirstFrame(QWidget& dialog, Language language)
{
    new NamesAfterFirstFrame(dialog, language);
}

void KeepDescriptionsPlain(QWidget& dialog)
{
    auto* filter = new PlainDescriptions(&dialog);
    for (QWidget* widget : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        widget->installEventFilter(filter);
        if (!widget->toolTip().isEmpty())
            widget->setAccessibleDescription(PlainText(widget->toolTip()));
    }
}

} // namespace tessaly
