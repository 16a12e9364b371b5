#include "ui/link_label.h"

#include "core/formats.h"
#include "ui/opener.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cstring>
#include <new>

namespace tessaly {

CLinkLabel::CLinkLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // The ground of an edit box, so that a dark palette gives a dark label too.
    setBackgroundRole(QPalette::Base);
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
    CurrentUrlOpener().OpenInNamedBrowser(
        target, [label = QPointer<CLinkLabel>(this)](const std::string& program, int exitStatus) {
            if (label)
                emit label->openFailed(QString::fromStdString(program), exitStatus);
        });
}

void CLinkLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    // The palette's colours: a light palette has the link blue on white, a dark one its own.
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    painter.setPen(isEnabled() ? palette().color(QPalette::Link) : palette().color(QPalette::Disabled, QPalette::Text));
    // Drawn as plain text: an ampersand is an ampersand (as a mnemonic it would hide part of an
    // address such as "http://h/?a=1&b=2").
    const QString shown = ShownText();
    if (!shown.isEmpty())
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop, shown);
}

QString CLinkLabel::ShownText() const
{
    // Painting prefers the window text. The address comes from a camera: its escapes keep it
    // from showing one address while a click opens another. A click opens it unchanged.
    if (!text().isEmpty())
        return text();
    return m_url ? QString::fromStdString(EscapeForDisplay(m_url.get())) : QString();
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
    event->accept();
}

} // namespace tessaly
