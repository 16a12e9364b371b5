// The save flow: check the panel's values, send them to the selected camera, tell its answer.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/ip_address_ctrl.h"
#include "ui/language.h"
#include "ui/setup_dlg.h"

#include "protocol/set_ip.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>

namespace tessaly {

namespace {

const char* const kConfigCaption = "Vistor Config";

// A message box owned by the window. Its text is plain text, never markup: a refusal's text
// comes from the camera.
void ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// An edit box's text as 8-bit text of at most `limit` bytes, not cut inside a UTF-8 sequence.
QByteArray BoxBytes(const CSetupDlg& dialog, int id, qsizetype limit)
{
    const auto* box = DlgItem<QLineEdit>(dialog, id);
    QByteArray bytes = box ? box->text().toUtf8() : QByteArray();
    if (bytes.size() > limit) {
        qsizetype cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    return bytes;
}

} // namespace

void CSetupDlg::OnSaveSettings()
{
    // The limits are those of the fixed buffers that the command is built from, less the NUL.
    const QByteArray password = BoxBytes(*this, IDC_PASSWORD, 19);
    if (password.isEmpty()) {
        ShowMessage(this, QMessageBox::Critical, QString::fromLatin1(kConfigCaption),
                    QStringLiteral("Password of admin is needed !"));
        if (QWidget* box = GetDlgItem(IDC_PASSWORD))
            box->setFocus();
        return;
    }

    const CameraInfo* camera = SelectedCamera();
    if (!camera || !m_ipField || !m_netmaskField || !m_gatewayField || !m_dns1Field || !m_dns2Field)
        return;

    char ip[16], netmask[16], gateway[16], dns1[16], dns2[16];
    ReadAddressControl(*m_ipField, ip);
    ReadAddressControl(*m_netmaskField, netmask);
    ReadAddressControl(*m_gatewayField, gateway);
    ReadAddressControl(*m_dns1Field, dns1);
    ReadAddressControl(*m_dns2Field, dns2);
    const QByteArray name = BoxBytes(*this, IDC_NAME, 39);
    const QByteArray mac = BoxBytes(*this, IDC_MAC, 19);

    const uint32_t mask = AddressFromText(netmask);
    if ((AddressFromText(gateway) & mask) != (mask & AddressFromText(ip))) {
        ShowMessage(this, QMessageBox::Critical, QString::fromLatin1(kConfigCaption),
                    LoadUiString(IDS_NOT_SAME_SUBNET, UiLanguage()));
        m_ipField->setFocus();
        return;
    }

    // An empty or non-numeric box, or one beyond 32 bits, sends port 0.
    bool numeric = false;
    const auto* portBox = DlgItem<QLineEdit>(*this, IDC_PORT);
    const int port = portBox ? portBox->text().toInt(&numeric) : 0;
    const auto* dhcpButton = DlgItem<QAbstractButton>(*this, IDC_DHCP);
    const bool dhcp = dhcpButton && dhcpButton->isChecked();

    SetIpOutcome outcome { SETIP_NO_ANSWER, {} };
    {
        BusyCursor busy;
        outcome = BroadcastSetIp(camera->sn, camera->ip, password.constData(), dhcp, ip, netmask, gateway,
                                 name.constData(), dns1, dns2, mac.constData(), numeric ? port : 0);
    }

    switch (outcome.kind) {
    case SETIP_ACCEPTED:
        ShowMessage(this, QMessageBox::Information, QString(), QStringLiteral("Set IP OK, Device will reboot!"));
        break;
    case SETIP_NO_ANSWER:
    case SETIP_NOT_SENT:
        ShowMessage(this, QMessageBox::Warning, QString(), LoadUiString(IDS_NO_RESPONSE, UiLanguage()));
        break;
    case SETIP_REFUSED: {
        const QString status = CameraText(outcome.status.c_str());
        ShowMessage(this, QMessageBox::Critical, status, status);
        break;
    }
    }
    if (TargetedMode())
        done(0);
}

} // namespace tessaly
