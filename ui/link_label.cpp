#include "ui/link_label.h"

#include "core/formats.h"
#include "ui/opener.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>
#include <new>

namespace tessaly {

namespace {

const QColor kEnabledColour(0x00, 0x00, 0xFF);
const QColor kDisabledColour(0x80, 0x80, 0x80);

} // namespace

CLinkLabel::CLinkLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
}

CLinkLabel::~CLinkLabel() = default;

bool CLinkLabel::SetUrl(const char* text)
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (m_url && std::strlen(m_url.get()) >= length) {
        std::memcpy(m_url.get(), text, length + 1);
    } else {
        m_url.reset();
        m_urlCapacity = 0;
        m_url.reset(new (std::nothrow) char[length + 1]);
        if (!m_url)
            return false;
        m_urlCapacity = length + 1;
        std::memcpy(m_url.get(), text, length + 1);
    }
    update();
    return true;
}

void CLinkLabel::OnClicked()
{
    // Opening prefers the held address, even an empty one, to the window text.
    const std::string target = m_url ? std::string(m_url.get()) : text().toStdString();
    if (target.empty())
        return;
    CurrentUrlOpener().OpenInNamedBrowser(target);
}

void CLinkLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(isEnabled() ? kEnabledColour : kDisabledColour);
    // Painting prefers the window text. The address comes from a camera: it is drawn as plain
    // text with its direction controls and control characters escaped (so that it cannot show
    // one address while opening another), and an ampersand is an ampersand (as a mnemonic it
    // would hide part of an address such as "http://h/?a=1&b=2"). A click opens it unchanged.
    const QString shown
        = !text().isEmpty() ? text() : (m_url ? QString::fromStdString(EscapeForDisplay(m_url.get())) : QString());
    if (!shown.isEmpty())
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, shown);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
    event->accept();
}

} // namespace tessaly
