#include "ui/ip_address_ctrl.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionFrame>

namespace tessaly {

namespace {

// Moves the focus into `field`, all of its text selected, as the address box does.
void EnterField(QLineEdit* field)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

// Keeps the fields' keyboard manners: a dot or blank moves on, Backspace at the start of a
// field and the arrow keys at its edges move between fields.
class FieldKeys : public QObject
{
public:
    FieldKeys(IpAddressCtrl* owner, int index)
        : QObject(owner)
        , m_owner(owner)
        , m_index(index)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        QLineEdit* field = m_owner->Field(m_index);
        const bool hasNext = m_index < 3;
        const bool hasPrevious = m_index > 0;
        switch (key->key()) {
        case Qt::Key_Period:
        case Qt::Key_Space:
            // A dot or blank moves on only from a field that holds a number: in an empty field
            // it is swallowed, so that typing ".." never skips a field.
            if (hasNext && !field->text().isEmpty())
                EnterField(m_owner->Field(m_index + 1));
            return true;
        case Qt::Key_Backspace:
            if (hasPrevious && field->cursorPosition() == 0 && !field->hasSelectedText()) {
                QLineEdit* previous = m_owner->Field(m_index - 1);
                previous->setFocus(Qt::OtherFocusReason);
                previous->end(false);
                previous->backspace();
                return true;
            }
            break;
        case Qt::Key_Left:
            if (hasPrevious && field->cursorPosition() == 0 && key->modifiers() == Qt::NoModifier) {
                QLineEdit* previous = m_owner->Field(m_index - 1);
                previous->setFocus(Qt::OtherFocusReason);
                previous->end(false);
                return true;
            }
            break;
        case Qt::Key_Right:
            if (hasNext && field->cursorPosition() == field->text().size() && key->modifiers() == Qt::NoModifier) {
                QLineEdit* next = m_owner->Field(m_index + 1);
                next->setFocus(Qt::OtherFocusReason);
                next->home(false);
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    IpAddressCtrl* m_owner;
    int m_index;
};

} // namespace

IpAddressCtrl::IpAddressCtrl(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_MacShowFocusRect);
    // Its ground is an edit box's: the palette's base, which paintEvent fills it with.
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 1, 3, 1);
    layout->setSpacing(0);
    static const QRegularExpression kUpToThreeDigits(QStringLiteral("[0-9]{0,3}"));
    for (int index = 0; index < 4; ++index) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(index));
        // No frame of its own; its ground is the palette's base, as the box's is.
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new QRegularExpressionValidator(kUpToThreeDigits, field));
        field->setContextMenuPolicy(Qt::NoContextMenu);
        // One tab stop for the whole box: Tab enters the first field and leaves from any.
        field->setFocusPolicy(index == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(new FieldKeys(this, index));
        m_fields[static_cast<size_t>(index)] = field;
        layout->addWidget(field, 1);
        if (index < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setTextFormat(Qt::PlainText);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot, 0);
        }
        connect(field, &QLineEdit::textEdited, this, [this, index](const QString& text) {
            QLineEdit* edited = Field(index);
            // A field holds 0-255: a larger number is brought down to 255.
            if (text.toInt() > 255) {
                edited->setText(QStringLiteral("255"));
                edited->selectAll();
                return;
            }
            // A third digit completes the field: the next one takes the typing.
            if (text.size() == 3 && edited->cursorPosition() == 3 && index < 3)
                EnterField(Field(index + 1));
        });
    }
    setFocusProxy(m_fields[0]);
}

void IpAddressCtrl::SetAccessibleNames(const QString& boxName, const std::array<QString, 4>& fieldNames)
{
    setAccessibleName(boxName);
    for (size_t index = 0; index < m_fields.size(); ++index)
        m_fields[index]->setAccessibleName(fieldNames[index]);
}

void IpAddressCtrl::SetAddress(uint32_t hostOrderAddress)
{
    for (int index = 0; index < 4; ++index) {
        const uint32_t part = (hostOrderAddress >> (24 - 8 * index)) & 0xFFu;
        Field(index)->setText(QString::number(part));
    }
}

uint32_t IpAddressCtrl::GetAddress(int* filledFields) const
{
    uint32_t address = 0;
    int filled = 0;
    for (int index = 0; index < 4; ++index) {
        const QString text = Field(index)->text();
        uint32_t part = 0;
        if (!text.isEmpty()) {
            ++filled;
            part = static_cast<uint32_t>(std::min(text.toInt(), 255));
        }
        address = (address << 8) | part;
    }
    if (filledFields)
        *filledFields = filled;
    return address;
}

void IpAddressCtrl::ClearAddress()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool IpAddressCtrl::IsBlank() const
{
    for (const QLineEdit* field : m_fields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

void IpAddressCtrl::paintEvent(QPaintEvent*)
{
    // The frame and ground of an edit box, so that the four fields read as one box.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (isAncestorOf(QApplication::focusWidget()))
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

} // namespace tessaly
