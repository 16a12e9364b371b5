// A static control that paints its text as an underlined link and opens it on a click.
#pragma once

#include <QLabel>

#include <memory>

namespace tessaly {

class CLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CLinkLabel(QWidget* parent = nullptr);
    ~CLinkLabel() override;

    // Replaces the address text and repaints. False for a null text (nothing changes) or when
    // storage for the copy cannot be had (the label is then left without a text).
    bool SetUrl(const char* text);
    // The held address text, or nullptr before the first successful SetUrl.
    const char* Url() const { return m_url.get(); }
    // Capacity of the held storage, terminator included (0 when none): shows reuse.
    size_t UrlCapacity() const { return m_urlCapacity; }

    void OnClicked();

    // The text the label paints: its window text when it has one, else the held address with
    // its direction controls and control characters escaped; empty when neither is there.
    QString ShownText() const;

signals:
    // The browser that a click started could not be started (`exitStatus` -1) or failed.
    void openFailed(const QString& program, int exitStatus);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<char[]> m_url;
    size_t m_urlCapacity = 0;
};

} // namespace tessaly
