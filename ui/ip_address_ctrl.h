// An IPv4 address box: four fields of 0-255 separated by dots, read and written as one number.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

namespace tessaly {

// Typing a dot moves to the next field; each field holds 0-255. The value goes in and out as
// a host-order 32-bit number (first field in the most significant byte); blank fields read 0.
class IpAddressCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit IpAddressCtrl(QWidget* parent = nullptr);

    // Shows `hostOrderAddress` in all four fields.
    void SetAddress(uint32_t hostOrderAddress);
    // The address, blank fields counting as 0; `filledFields` (when given) receives the number
    // of non-blank fields.
    uint32_t GetAddress(int* filledFields = nullptr) const;
    // Blanks all four fields.
    void ClearAddress();
    bool IsBlank() const;

    QLineEdit* Field(int index) const { return m_fields[static_cast<size_t>(index)]; }
    // Names the box and each of its four fields for assistive technology. Never fails.
    void SetAccessibleNames(const QString& boxName, const std::array<QString, 4>& fieldNames);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QLineEdit*, 4> m_fields {};
};

} // namespace tessaly
