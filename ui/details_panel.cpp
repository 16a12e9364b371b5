// The details panel: the settings of the camera it is given to show, the address mode and this
// computer's defaults. It learns the camera from the dialog, never from the list.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/ip_address_ctrl.h"
#include "ui/link_label.h"
#include "ui/network_jobs.h"
#include "ui/setup_dlg.h"
#include "ui/window_texts.h"

#include "core/addresses.h"
#include "core/known_addresses.h"
#include "core/onvif_camera.h"
#include "core/onvif_window.h"
#include "core/save_flow.h"
#include "core/web_pages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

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

} // namespace

void ReadAddressControl(const IpAddressCtrl& control, char* buffer)
{
    // "255.255.255.255" and its NUL fill the caller's 16 characters exactly.
    std::snprintf(buffer, 16, "%s", DottedText(htonl(control.GetAddress())).c_str());
}

void CSetupDlg::ShowCamera(size_t index)
{
    // A new record for the panel: a read still out for the one before is dropped when it answers.
    ++m_panelGeneration;
    m_shownOnvif = CameraListModel::kNoRecord;
    m_onvifRead.reset();
    EnableUserNameBox(false);
    m_shownRecord = index;
    auto* save = DlgItem<QAbstractButton>(*this, IDC_SAVE);
    if (index >= m_cameras.size()) {
        if (save)
            save->setEnabled(false);
        return;
    }
    CameraInfo* camera = &m_cameras[index];
    EnableCtpOnlyFields(true);

    SetBoxText(*this, IDC_SN, CameraText(camera->sn));
    SetBoxText(*this, IDC_VERSION, CameraText(camera->version));
    // The type query runs beside the window; its answer fills the label when it comes. A camera
    // already being asked is not asked twice, and one that failed waits for the next search.
    if (camera->typeId == 0 && index < m_typeQueries.size() && m_typeQueries[index] == TypeQuery::NotAsked) {
        if (ClassifyCameraAddress(camera->ip, m_pcAddresses) != CameraAddressUse::Holdable) {
            m_typeQueries[index] = TypeQuery::NotAllowed;
        } else {
            m_typeQueries[index] = TypeQuery::Asking;
            const uint64_t generation = m_searchGeneration;
            m_jobs->RunAlone([this, network = m_network, record = *camera, generation, index]() mutable -> ResultStep {
                const TypeQueryOutcome outcome = QueryTypeWhereAllowed(record, *network).outcome;
                const int32_t typeId = record.typeId;
                return [this, generation, index, typeId, outcome] {
                    OnTypeQueryFinished(generation, index, typeId, outcome);
                };
            });
        }
    }
    ShowTypeLabel(index);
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
        save->setEnabled(!m_searchRunning && !m_saveRunning);

    if (m_urlLabel) {
        // Enabled only for a web address whose host a camera may point at; greyed otherwise,
        // with the reason in its tooltip (and in the panel note).
        const InternetLink link = BuildInternetLink(*camera, m_pcAddresses);
        m_urlLabel->setEnabled(link.opens);
        m_urlLabel->SetUrl(link.text.c_str());
        m_urlLabel->setToolTip(PlainToolTip(QString::fromStdString(InternetLinkRefusalText(link, UiLanguage()))));
    }
    ShowPanelNote(index);
    PreselectCardAddress(index);
    UpdateBusyState();
}

void CSetupDlg::EnableCtpOnlyFields(bool enable)
{
    for (int id : { IDC_NAME, IDC_MAC, IDC_PORT }) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(enable);
    }
}

void CSetupDlg::ShowRecord(ListedRecord record)
{
    if (record.kind == ListedRecord::Kind::Onvif)
        ShowOnvifCamera(record.index);
    else
        ShowCamera(record.kind == ListedRecord::Kind::Ctp ? record.index : CameraListModel::kNoRecord);
}

void CSetupDlg::ShowOnvifCamera(size_t index)
{
    if (index >= m_onvifCameras.size()) {
        ShowCamera(CameraListModel::kNoRecord);
        return;
    }
    // No CTP record is shown: the save, the type query's answer and "Same as this computer" see none.
    m_shownRecord = CameraListModel::kNoRecord;
    ++m_panelGeneration;
    m_shownOnvif = index;
    m_onvifRead.reset();
    EnableUserNameBox(true);
    const onvif::OnvifRecord& camera = m_onvifCameras[index];
    // Discovery's facts at once; what only the device service tells stays blank until it is read.
    // The name scope is shown, but this panel does not set it; MAC and port are CTP's.
    EnableCtpOnlyFields(false);
    SetBoxText(*this, IDC_SN, CameraText(camera.endpoint.empty() ? camera.name.c_str() : camera.endpoint.c_str()));
    SetBoxText(*this, IDC_VERSION, {});
    SetLimitedBoxText(*this, IDC_NAME, CameraText(camera.name.c_str()), kNameTypingLimit);
    if (auto* type = DlgItem<QLabel>(*this, IDC_TYPE)) {
        type->setText(CameraText(camera.hardware.c_str()));
        type->setToolTip({});
    }
    if (auto* manual = DlgItem<QAbstractButton>(*this, IDC_MANUAL)) {
        if (auto* dhcp = DlgItem<QAbstractButton>(*this, IDC_DHCP))
            dhcp->setChecked(false);
        manual->setChecked(true);
    }
    OnAddressModeClick();
    SetAddressText(m_ipField, camera.address == 0 ? "" : DottedText(camera.address).c_str());
    for (IpAddressCtrl* unknown : { m_netmaskField, m_gatewayField, m_dns1Field, m_dns2Field })
        SetAddressText(unknown, "");
    SetBoxText(*this, IDC_MAC, {});
    SetBoxText(*this, IDC_PORT, {});
    if (m_urlLabel) {
        // The device service's address, to read, not to open: it answers SOAP, not a web page.
        const std::string xaddr = camera.xaddrs.empty() ? std::string() : camera.xaddrs.front();
        m_urlLabel->setEnabled(false);
        m_urlLabel->SetUrl(xaddr.c_str());
        m_urlLabel->setToolTip({});
    }
    if (auto* save = DlgItem<QAbstractButton>(*this, IDC_SAVE))
        save->setEnabled(false);

    ShowOnvifPanelNote(index);
    PreselectLocalAddress(camera.card.address);
    UpdateBusyState();
}

void CSetupDlg::ShowOnvifPanelNote(size_t index, const QString& outcome)
{
    if (!m_panelNote || index >= m_onvifCameras.size())
        return;
    // Where the camera stands, the card it answered on, and why it cannot be reached if so.
    const onvif::OnvifRecord& camera = m_onvifCameras[index];
    ReplyCard card;
    card.interfaceIndex = camera.card.interfaceIndex;
    card.address = camera.card.address;
    std::snprintf(card.name, sizeof card.name, "%s", camera.card.name.c_str());
    QStringList parts;
    const QString reach = index < m_onvifReach.size()
        ? QString::fromStdString(OnvifReachText(m_onvifReach[index], UiLanguage()))
        : QString();
    for (const QString& part : { QString::fromStdString(OnvifLocationText(camera.location, UiLanguage())),
                                 ViaCardText(card, UiLanguage()), reach, outcome }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    const QString note = parts.join(QStringLiteral(" \u00b7 "));
    m_panelNote->setToolTip(PlainToolTip(note));
    m_panelNote->setText(m_panelNote->fontMetrics().elidedText(note, Qt::ElideRight, m_panelNote->width()));
}

void CSetupDlg::ShowOnvifSettings(const OnvifSettings& settings)
{
    // What the device service told, in the boxes the panel has for it; MAC and host name stay
    // read-only (disabled), as the save does not send them.
    SetBoxText(*this, IDC_VERSION, CameraText(settings.firmwareVersion.c_str()));
    SetLimitedBoxText(*this, IDC_NAME, CameraText(settings.hostName.c_str()), kNameTypingLimit);
    SetLimitedBoxText(*this, IDC_MAC, CameraText(settings.mac.c_str()), kMacTypingLimit);
    if (auto* type = DlgItem<QLabel>(*this, IDC_TYPE)) {
        const QString model = QString::fromStdString(OnvifModelText(settings));
        if (!model.isEmpty())
            type->setText(model);
        type->setToolTip(PlainToolTip(type->text()));
    }
    auto* dhcp = DlgItem<QAbstractButton>(*this, IDC_DHCP);
    auto* manual = DlgItem<QAbstractButton>(*this, IDC_MANUAL);
    if (dhcp && manual) {
        QAbstractButton* on = settings.dhcp ? dhcp : manual;
        QAbstractButton* off = settings.dhcp ? manual : dhcp;
        on->setChecked(true);
        off->setChecked(false);
    }
    OnAddressModeClick();
    if (!settings.address.empty())
        SetAddressText(m_ipField, settings.address.c_str());
    SetAddressText(m_netmaskField, OnvifMaskText(settings).c_str());
    SetAddressText(m_gatewayField, settings.gateway.c_str());
    SetAddressText(m_dns1Field, settings.dns1.c_str());
    SetAddressText(m_dns2Field, settings.dns2.c_str());
}

bool CSetupDlg::ShownTypeQueryPending() const
{
    return m_shownRecord < m_cameras.size() && m_shownRecord < m_typeQueries.size()
        && m_typeQueries[m_shownRecord] == TypeQuery::Asking;
}

void CSetupDlg::OnTypeQueryFinished(uint64_t generation, size_t index, int32_t typeId, TypeQueryOutcome outcome)
{
    // An answer from before the last search belongs to records that are gone.
    if (generation != m_searchGeneration || index >= m_cameras.size())
        return;
    if (typeId != 0)
        m_cameras[index].typeId = typeId;
    m_typeQueries[index] = m_cameras[index].typeId != 0 ? TypeQuery::Known : TypeQuery::Failed;
    if (index < m_typeOutcomes.size())
        m_typeOutcomes[index] = outcome;
    if (m_shownRecord == index) {
        ShowTypeLabel(index);
        ShowPanelNote(index);
    }
    UpdateBusyState();
}

void CSetupDlg::ShowTypeLabel(size_t index)
{
    auto* type = DlgItem<QLabel>(*this, IDC_TYPE);
    if (!type || index >= m_cameras.size())
        return;
    // A query that learned nothing says so instead of "[]": the label holds the short form,
    // its tooltip and the panel note the whole reason.
    const QString unknown = index < m_typeOutcomes.size() && m_typeQueries[index] == TypeQuery::Failed
        ? QString::fromStdString(TypeUnknownText(m_typeOutcomes[index], UiLanguage()))
        : QString();
    if (m_cameras[index].typeId != 0 || unknown.isEmpty()) {
        type->setText(TypeIdText(m_cameras[index].typeId));
        type->setToolTip({});
        return;
    }
    type->setText(QString::fromStdString(TypeUnknownLabel(UiLanguage())));
    type->setToolTip(PlainToolTip(unknown));
}

void CSetupDlg::ShowPanelNote(size_t index)
{
    if (!m_panelNote || index >= m_cameras.size())
        return;
    QString note = ViaCardText(m_cameraCards[index], UiLanguage());
    const CameraInfo& camera = m_cameras[index];
    // Why the type is unknown comes first: the label above has room only for its short form.
    if (camera.typeId == 0 && index < m_typeOutcomes.size() && m_typeQueries[index] == TypeQuery::Failed) {
        const QString unknown = QString::fromStdString(TypeUnknownText(m_typeOutcomes[index], UiLanguage()));
        if (!unknown.isEmpty())
            note = note.isEmpty() ? unknown : unknown + QStringLiteral(" · ") + note;
    }
    const CameraAddressUse use = ClassifyCameraAddress(camera.ip, m_pcAddresses);
    if (use != CameraAddressUse::Holdable) {
        const QString why = QString::fromStdString(CameraAddressRefusalText(use, camera.ip, UiLanguage()));
        note = note.isEmpty() ? why : note + QStringLiteral(" · ") + why;
    }
    const QString linkWhy
        = QString::fromStdString(InternetLinkRefusalText(BuildInternetLink(camera, m_pcAddresses), UiLanguage()));
    if (!linkWhy.isEmpty())
        note = note.isEmpty() ? linkWhy : note + QStringLiteral(" · ") + linkWhy;
    m_panelNote->setToolTip(PlainToolTip(note));
    m_panelNote->setText(m_panelNote->fontMetrics().elidedText(note, Qt::ElideRight, m_panelNote->width()));
}

void CSetupDlg::PreselectCardAddress(size_t index)
{
    if (index < m_cameraCards.size())
        PreselectLocalAddress(m_cameraCards[index].address);
}

void CSetupDlg::PreselectLocalAddress(uint32_t address)
{
    if (!m_localIpCombo || address == 0)
        return;
    const int entry = m_localIpCombo->findText(QString::fromStdString(DottedText(address)));
    if (entry < 0 || entry == m_localIpCombo->currentIndex())
        return;
    m_localIpCombo->setCurrentIndex(entry);
    OnLocalIpChange();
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
    // The gateway is that of the chosen address's card, so that the boxes tell of one card.
    const ChosenCardFacts chosen = FactsForChosenAddress(m_shownFacts, ChosenLocalAddress());
    SetBoxText(*this, IDC_LOCAL_NETMASK, QString::fromStdString(chosen.netmask));
    SetBoxText(*this, IDC_LOCAL_GATEWAY, QString::fromStdString(chosen.gateway));
}

uint32_t CSetupDlg::ChosenLocalAddress() const
{
    const int entry = m_localIpCombo ? m_localIpCombo->currentIndex() : -1;
    return entry >= 0 ? AddressOfText(m_localIpCombo->itemText(entry).toStdString()) : 0;
}

void CSetupDlg::OnSameAsThisComputer()
{
    if (!m_ipField || !m_netmaskField || !m_gatewayField || !m_dns1Field || !m_dns2Field)
        return;
    char cameraText[16];
    ReadAddressControl(*m_ipField, cameraText);
    // With a camera shown: the card chosen in "Local IP(s):", whose facts the boxes show (showing
    // a camera chooses the card it answered on); on the camera's own card, the PC's address there
    // whose subnet holds the camera. Without one, the chosen card's facts alone, as the one-card
    // window did.
    const bool shown = m_shownRecord < m_cameras.size() && m_shownRecord < m_cameraCards.size();
    const ChosenCardFacts chosen = FactsForChosenAddress(m_shownFacts, ChosenLocalAddress());
    SameAsPcRequest request = SameAsPcRequestFor(chosen, shown ? &m_cameraCards[m_shownRecord] : nullptr, cameraText);
    if (shown)
        request.cameraSn = m_cameras[m_shownRecord].sn;
    request.lastSearch = m_cameras;
    const KnownAddresses known = AddressesNow();
    request.known = &known;
    const SameAsPcResult result = SameAsThisComputer(request, m_pcFacts);
    SetAddressText(m_gatewayField, result.gateway.c_str());
    SetAddressText(m_dns1Field, result.dns1.c_str());
    SetAddressText(m_dns2Field, result.dns2.c_str());
    SetAddressText(m_netmaskField, result.netmask.c_str());
    if (result.ipChanged)
        SetAddressText(m_ipField, result.ip.c_str());
}

} // namespace tessaly
