// The save flow: check the panel's values, ask before taking an address that is in use, send
// them to the selected camera beside the window, tell its answer, then watch for its return.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/ip_address_ctrl.h"
#include "ui/language.h"
#include "ui/network_jobs.h"
#include "ui/setup_dlg.h"
#include "ui/window_texts.h"

#include "base/process_guard.h"
#include "core/addresses.h"
#include "core/known_addresses.h"
#include "core/save_flow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace tessaly {

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// A message box owned by the window. Its text is plain text, never markup: a refusal's text
// comes from the camera.
void ShowMessage(QWidget* owner, const UserMessage& message)
{
    QMessageBox box(BoxIcon(message.icon), QString::fromStdString(message.caption),
                    QString::fromStdString(message.text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The settings of one save, whose password is wiped however the save ends (sent, or dropped
// with a window that closed first).
struct SettingsToSend
{
    SetIpSettings settings;
    ~SettingsToSend() { WipeSecret(settings.password); }
};

std::string BoxString(const CSetupDlg& dialog, int id)
{
    const auto* box = DlgItem<QLineEdit>(dialog, id);
    return box ? box->text().toStdString() : std::string();
}

std::string AddressString(const IpAddressCtrl* control)
{
    char text[16] = "0.0.0.0";
    if (control)
        ReadAddressControl(*control, text);
    return text;
}

// A box with one to three of its four numbers filled: its empty fields would be sent as 0.
bool PartlyFilled(const IpAddressCtrl* control)
{
    int filled = 0;
    if (control)
        control->GetAddress(&filled);
    return filled > 0 && filled < 4;
}

std::string SecretBoxString(const CSetupDlg& dialog, int id)
{
    const auto* box = DlgItem<QLineEdit>(dialog, id);
    return box ? SecretText(*box) : std::string();
}

} // namespace

SaveInput CSetupDlg::ReadSaveInput(IpAddressCtrl*& incomplete) const
{
    SaveInput input;
    input.password = SecretBoxString(*this, IDC_PASSWORD);
    input.ip = AddressString(m_ipField);
    input.netmask = AddressString(m_netmaskField);
    input.gateway = AddressString(m_gatewayField);
    input.dns1 = AddressString(m_dns1Field);
    input.dns2 = AddressString(m_dns2Field);
    input.name = BoxString(*this, IDC_NAME);
    input.mac = BoxString(*this, IDC_MAC);
    input.portText = BoxString(*this, IDC_PORT);
    const auto* dhcpButton = DlgItem<QAbstractButton>(*this, IDC_DHCP);
    input.dhcp = dhcpButton && dhcpButton->isChecked();
    const std::pair<IpAddressCtrl*, AddressBox> boxes[] = { { m_ipField, AddressBox::Ip },
                                                            { m_netmaskField, AddressBox::Netmask },
                                                            { m_gatewayField, AddressBox::Gateway },
                                                            { m_dns1Field, AddressBox::Dns1 },
                                                            { m_dns2Field, AddressBox::Dns2 } };
    incomplete = nullptr;
    for (const auto& [control, box] : boxes) {
        if (PartlyFilled(control)) {
            incomplete = control;
            input.incompleteBox = box;
            break;
        }
    }
    return input;
}

bool CSetupDlg::RefuseUncheckedSave(SavePlan& plan, IpAddressCtrl* incomplete)
{
    switch (plan.check) {
    case SaveCheck::NoPassword:
        ShowMessage(this, SaveCheckMessage(plan.check, UiLanguage()));
        if (QWidget* box = GetDlgItem(IDC_PASSWORD))
            box->setFocus();
        return true;
    case SaveCheck::NoCamera:
        return true;
    case SaveCheck::IncompleteAddress:
        WipeSecret(plan.settings.password);
        ShowMessage(this, SaveCheckMessage(plan.check, UiLanguage(), plan.incompleteBox));
        if (incomplete) {
            // The cursor goes to the first empty number.
            for (int field = 0; field < 4; ++field) {
                if (incomplete->Field(field)->text().isEmpty()) {
                    incomplete->Field(field)->setFocus();
                    break;
                }
            }
        }
        return true;
    case SaveCheck::NotSameSubnet:
        WipeSecret(plan.settings.password);
        ShowMessage(this, SaveCheckMessage(plan.check, UiLanguage()));
        if (m_ipField)
            m_ipField->setFocus();
        return true;
    case SaveCheck::UnusableAddress: {
        WipeSecret(plan.settings.password);
        ShowMessage(this, SavePlanMessage(plan, UiLanguage()));
        IpAddressCtrl* field = plan.unusable.field == AddressField::Netmask ? m_netmaskField
            : plan.unusable.field == AddressField::Gateway                  ? m_gatewayField
                                                                            : m_ipField;
        if (field)
            field->setFocus();
        return true;
    }
    case SaveCheck::Ready:
        break;
    }
    return false;
}

bool CSetupDlg::ConfirmAddressConflict(const SetIpSettings& settings, const CameraInfo& camera)
{
    // An address that another camera of the list (as it is now, with the addresses accepted
    // since the search), this computer or a neighbour holds takes both off the air: ask first,
    // No by default. A camera taking its address by DHCP keeps none of its own.
    if (settings.dhcp)
        return true;
    return AskSaveAnyway(AddressesNow().HolderOf(settings.ip, camera.sn));
}

bool CSetupDlg::AskSaveAnyway(const AddressConflict& conflict)
{
    if (conflict.holder == AddressConflict::Holder::None)
        return true;
    QMessageBox ask(QMessageBox::Question, QString(),
                    QString::fromStdString(AddressConflictQuestion(conflict, UiLanguage())),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("addressConflictQuestion"));
    ask.setTextFormat(Qt::PlainText);
    ask.setDefaultButton(QMessageBox::No);
    return ask.exec() == QMessageBox::Yes;
}

void CSetupDlg::OnSaveSettings()
{
    if (m_saveRunning)
        return;
    if (m_selected.kind == ListedRecord::Kind::Onvif) {
        OnSaveOnvifSettings();
        return;
    }
    IpAddressCtrl* incomplete = nullptr;
    SaveInput input = ReadSaveInput(incomplete);
    const CameraInfo* camera = SelectedCamera();
    SavePlan plan = PrepareSave(input, camera);
    WipeSecret(input.password);
    if (RefuseUncheckedSave(plan, incomplete))
        return;
    if (!ConfirmAddressConflict(plan.settings, *camera)) {
        WipeSecret(plan.settings.password);
        return;
    }

    const size_t index = IndexOf(camera);
    const ReplyCard card = index < m_cameraCards.size() ? m_cameraCards[index] : ReplyCard {};
    const uint32_t cardIndex = card.interfaceIndex;
    m_saveRunning = true;
    StopAddressCheck({});
    UpdateBusyState();
    auto toSend = std::make_shared<SettingsToSend>();
    toSend->settings = std::move(plan.settings);
    WipeSecret(plan.settings.password);
    m_jobs->QueueOnPortLane(
        [this, network = m_network, toSend, cardIndex, card]() -> ResultStep {
            const SetIpReport sent = SendSettings(*network, toSend->settings, cardIndex);
            WipeSecret(toSend->settings.password);
            return
                [this, sent, toSend, card] { OnSaveFinished(sent.outcome, sent.portHolders, toSend->settings, card); };
        },
        // Save was pressed: the settings go out even when the window goes before their turn.
        WhenAbandoned::Run);
}

void CSetupDlg::OnSaveFinished(const SetIpOutcome& outcome, const std::vector<PortHolder>& portHolders,
                               const SetIpSettings& sent, const ReplyCard& sentOutOf)
{
    m_saveRunning = false;
    UpdateBusyState();
    // The password lives as long as the save, except where the user is to try again after a
    // refusal in targeted mode: there it is kept for the retry and cleared on close.
    const bool retry = TargetedMode() && outcome.kind == SETIP_REFUSED && !m_closeAfterSave;
    if (!retry)
        ClearPasswordBox();
    ShowMessage(this, SetIpOutcomeMessage(outcome, portHolders, UiLanguage(), sentOutOf));
    // Targeted mode ends once the camera took its settings; a refused, unanswered or unsent
    // save leaves the window open with the edits, so that the user can try again.
    if (TargetedMode() && outcome.kind == SETIP_ACCEPTED) {
        done(0);
        return;
    }
    if (m_closeAfterSave) {
        done(m_closeResult);
        return;
    }
    if (outcome.kind == SETIP_ACCEPTED) {
        // Taken at once: the next "Same as this computer" and conflict check know it, before
        // the camera answers at it.
        if (!sent.dhcp)
            m_acceptedAddresses.push_back({ sent.sn, sent.ip, sent.name });
        StartAddressCheck(sent);
    }
}

void CSetupDlg::done(int result)
{
    // The outcome of a save is not lost to a close: the window closes once the answer is shown.
    if (m_saveRunning) {
        m_closeAfterSave = true;
        m_closeResult = result;
        SetStatusLine(BusyText(BusyWhat::ClosingAfterSave, UiLanguage()));
        return;
    }
    StopAddressCheck({});
    ClearPasswordBox();
    QDialog::done(result);
}

void CSetupDlg::ClearPasswordBox()
{
    if (auto* box = DlgItem<QLineEdit>(*this, IDC_PASSWORD))
        box->clear();
}

void CSetupDlg::StartAddressCheck(const SetIpSettings& sent)
{
    StopAddressCheck({});
    m_checkSn = sent.sn;
    m_checkIp = sent.dhcp ? std::string() : sent.ip;
    m_checkOldIp = sent.interfaceIp;
    m_checkSeconds = static_cast<int>(m_checkTiming.length.count());
    m_checkDeadline = QDeadlineTimer(m_checkTiming.length);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(m_checkTiming.interval);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { OnAddressCheckTick(); });
    m_checkTimer->start();
    ShowCheckText(CheckText(CheckState::Waiting, CameraText(m_checkSn.c_str()), QString::fromStdString(m_checkIp),
                            m_checkSeconds, UiLanguage()));
}

void CSetupDlg::OnAddressCheckTick()
{
    if (!m_checkTimer)
        return;
    if (m_checkDeadline.hasExpired()) {
        StopAddressCheck(CheckText(CheckState::NotBack, CameraText(m_checkSn.c_str()),
                                   QString::fromStdString(m_checkIp), m_checkSeconds, UiLanguage()));
        return;
    }
    // One HELO at a time: a tick that finds the last one still out waits for the next.
    if (m_checkInFlight)
        return;
    m_checkInFlight = true;
    m_jobs->QueueOnPortLane([this, network = m_network, serial = m_checkSn]() -> ResultStep {
        SearchRequest request;
        request.serial = serial.c_str();
        auto result = std::make_shared<SearchResult>(network->Search(request));
        return [this, result] { OnAddressCheckAnswer(*result); };
    });
}

void CSetupDlg::OnAddressCheckAnswer(const SearchResult& result)
{
    m_checkInFlight = false;
    if (!m_checkTimer)
        return;
    const auto back = std::find_if(result.records.begin(), result.records.end(), [this](const CameraInfo& record) {
        return m_checkSn == record.sn && (m_checkIp.empty() || m_checkIp == record.ip);
    });
    if (back == result.records.end())
        return;
    // The list shows the camera as it answers now, without a new search.
    const size_t at = static_cast<size_t>(back - result.records.begin());
    TakeAnsweredRecord(*back, at < result.cards.size() ? result.cards[at] : ReplyCard {});
    StopAddressCheck(CheckText(CheckState::Back, CameraText(m_checkSn.c_str()), QString::fromStdString(m_checkIp),
                               m_checkSeconds, UiLanguage()));
}

void CSetupDlg::StopAddressCheck(const QString& finalText)
{
    if (!m_checkTimer)
        return;
    delete m_checkTimer;
    m_checkTimer = nullptr;
    ShowCheckText(finalText);
}

void CSetupDlg::ShowCheckText(const QString& text)
{
    SetStatusLine(text);
    // The line may be too narrow for the address: its tooltip holds the whole text.
    if (m_statusLine)
        m_statusLine->setToolTip(PlainToolTip(text));
}

} // namespace tessaly
