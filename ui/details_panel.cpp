// The details panel: the selected camera's settings, the address mode, this computer's
// defaults, and the targeted-mode start.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/ip_address_ctrl.h"
#include "ui/link_label.h"
#include "ui/setup_dlg.h"

#include "hostnet/hostnet.h"
#include "protocol/device_type.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tessaly {

namespace {

// Typing limits of the Name and MAC boxes; a longer text from a camera is still shown whole.
constexpr int kNameTypingLimit = 20;
constexpr int kMacTypingLimit = 17;

// Puts a record's dotted text into an address control. An empty text leaves the control blank.
void SetAddressText(IpAddressCtrl* control, const char* text)
{
    if (!control)
        return;
    if (text[0] == '\0')
        control->ClearAddress();
    else
        control->SetAddress(ntohl(AddressFromText(text)));
}

void SetBoxText(const CSetupDlg& dialog, int id, const QString& text)
{
    if (auto* box = DlgItem<QLineEdit>(dialog, id))
        box->setText(text);
}

// Shows `text` whole in an edit box that limits typing to `typingLimit` characters: a line edit
// cuts what it is given at its limit, so the limit grows to the text's length while it is shown.
void SetLimitedBoxText(const CSetupDlg& dialog, int id, const QString& text, int typingLimit)
{
    if (auto* box = DlgItem<QLineEdit>(dialog, id)) {
        box->setMaxLength(std::max(typingLimit, static_cast<int>(text.size())));
        box->setText(text);
    }
}

QString BoxText(const CSetupDlg& dialog, int id)
{
    const auto* box = DlgItem<QLineEdit>(dialog, id);
    return box ? box->text() : QString();
}

} // namespace

QString TypeIdText(int32_t typeId)
{
    if (typeId == 0)
        return QStringLiteral("[]");
    if ((static_cast<uint32_t>(typeId) & 0xFFFF0000u) == 0)
        return QString::asprintf("[%d]", typeId);
    // The arithmetic shift keeps the sign: -1 shows as [-1.65535].
    return QString::asprintf("[%d.%d]", typeId >> 16, typeId & 0xFFFF);
}

void ReadAddressControl(const IpAddressCtrl& control, char* buffer)
{
    in_addr address {};
    address.s_addr = htonl(control.GetAddress());
    // "255.255.255.255" and its NUL fill the caller's 16 characters exactly.
    std::snprintf(buffer, 16, "%s", inet_ntoa(address));
}

void CSetupDlg::OnListItemChanged()
{
    ShowSelectedCamera();
}

void CSetupDlg::ShowSelectedCamera()
{
    auto* save = DlgItem<QAbstractButton>(*this, IDC_SAVE);
    CameraInfo* camera = SelectedCamera();
    if (!camera) {
        if (save)
            save->setEnabled(false);
        return;
    }

    SetBoxText(*this, IDC_SN, CameraText(camera->sn));
    SetBoxText(*this, IDC_VERSION, CameraText(camera->version));
    if (camera->typeId == 0) {
        BusyCursor busy;
        QueryDeviceType(*camera);
    }
    if (auto* type = DlgItem<QLabel>(*this, IDC_TYPE))
        type->setText(TypeIdText(camera->typeId));
    SetLimitedBoxText(*this, IDC_NAME, CameraText(camera->name), kNameTypingLimit);

    auto* dhcp = DlgItem<QAbstractButton>(*this, IDC_DHCP);
    auto* manual = DlgItem<QAbstractButton>(*this, IDC_MANUAL);
    if (dhcp && manual) {
        // The one to check goes first: an exclusive group refuses to uncheck its checked button.
        QAbstractButton* on = camera->dhcpen != 0 ? dhcp : manual;
        QAbstractButton* off = camera->dhcpen != 0 ? manual : dhcp;
        on->setChecked(true);
        off->setChecked(false);
    }
    OnAddressModeClick();

    SetAddressText(m_ipField, camera->ip);
    SetAddressText(m_netmaskField, camera->netmask);
    SetAddressText(m_gatewayField, camera->gw);
    SetAddressText(m_dns1Field, camera->mdns);
    SetAddressText(m_dns2Field, camera->sdns);

    SetLimitedBoxText(*this, IDC_MAC, CameraText(camera->mac), kMacTypingLimit);
    SetBoxText(*this, IDC_PORT, QString::number(camera->portctp));
    if (save)
        save->setEnabled(true);

    if (m_urlLabel) {
        const char* host = camera->ddn[0] != '\0' ? camera->ddn : camera->extip;
        char url[sizeof(camera->ddn) + 32];
        if (camera->extport != 0)
            std::snprintf(url, sizeof url, "http://%s:%d", host, camera->extport);
        else
            std::snprintf(url, sizeof url, "%s", host);
        m_urlLabel->setEnabled(camera->extport != 0);
        m_urlLabel->SetUrl(url);
    }
}

void CSetupDlg::OnAddressModeClick()
{
    const auto* manual = DlgItem<QAbstractButton>(*this, IDC_MANUAL);
    const bool enable = manual && manual->isChecked();
    for (int id : { IDC_IP, IDC_NETMASK, IDC_GATEWAY, IDC_DNS1, IDC_DNS2, IDC_SAME_AS_PC }) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(enable);
    }
}

void CSetupDlg::OnLocalIpChange()
{
    const int index = m_localIpCombo ? m_localIpCombo->currentIndex() : -1;
    if (index < 0)
        return;
    SetBoxText(*this, IDC_LOCAL_NETMASK, QString::fromStdString(DottedText(m_localIpCombo->itemData(index).toUInt())));
}

void CSetupDlg::OnSameAsThisComputer()
{
    // Copies one of this computer's boxes (at most 15 characters) into a camera control and
    // returns its network-order address.
    const auto copyBox = [this](int boxId, IpAddressCtrl* field) {
        const QByteArray text = BoxText(*this, boxId).left(15).toLatin1();
        SetAddressText(field, text.constData());
        return AddressFromText(text.constData());
    };
    const uint32_t gateway = copyBox(IDC_LOCAL_GATEWAY, m_gatewayField);
    copyBox(IDC_LOCAL_DNS1, m_dns1Field);
    copyBox(IDC_LOCAL_DNS2, m_dns2Field);
    copyBox(IDC_LOCAL_NETMASK, m_netmaskField);

    uint32_t localAddress = 0;
    uint32_t localMask = 0;
    if (!FindLocalAddressForSubnet(gateway, localAddress, localMask) || !m_ipField || !m_netmaskField)
        return;
    char cameraText[16];
    ReadAddressControl(*m_ipField, cameraText);
    const uint32_t camera = AddressFromText(cameraText);
    // Outside this computer's subnet: the camera takes the address after this computer's.
    if ((camera & localMask) != (localAddress & localMask))
        m_ipField->SetAddress(ntohl(localAddress) + 1);
    m_netmaskField->SetAddress(ntohl(localMask));
}

bool CSetupDlg::StartTargetedMode()
{
    if (!TargetedMode() || m_cameraCount == 0 || m_cameraList->topLevelItemCount() == 0)
        return false;
    // Selecting row 0 reports the change at once, which shows the camera; the direct call
    // below then asks for the type again only when the first showing could not learn it.
    m_cameraList->topLevelItem(0)->setSelected(true);
    ShowSelectedCamera();
    if (QWidget* password = GetDlgItem(IDC_PASSWORD))
        password->setFocus();
    return true;
}

} // namespace tessaly
