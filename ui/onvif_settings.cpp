// An ONVIF row's device service work: reading the camera's settings with the user name and
// password, saving the panel's values with the CTP save's checks and conflict question, and
// watching for the camera at its new address. Every exchange runs beside the window's thread.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/ip_address_ctrl.h"
#include "ui/network_jobs.h"
#include "ui/setup_dlg.h"

#include "base/process_guard.h"
#include "core/known_addresses.h"
#include "core/onvif_window.h"
#include "core/save_flow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

namespace {

// The access of one exchange, whose password is wiped however the exchange ends (answered, or
// dropped with a window that closed first).
struct AccessToSend
{
    OnvifAccess access;
    ~AccessToSend() { WipeSecret(access.password); }
};

// The access to the camera of `record` with the boxes' user name and `password` (taken, and
// wiped at the source).
std::shared_ptr<AccessToSend> AccessFor(const onvif::OnvifRecord& record, const QLineEdit* userBox,
                                        std::string& password)
{
    auto toSend = std::make_shared<AccessToSend>();
    toSend->access.record = record;
    toSend->access.user = userBox ? userBox->text().toStdString() : std::string("admin");
    toSend->access.password = password;
    WipeSecret(password);
    return toSend;
}

} // namespace

bool CSetupDlg::ShownOnvifReadPending() const
{
    return m_onvifReadPanel != 0 && m_onvifReadPanel == m_panelGeneration;
}

const OnvifSettings* CSetupDlg::ShownOnvifSettings() const
{
    return m_onvifRead && m_onvifRead->panelGeneration == m_panelGeneration ? &m_onvifRead->settings : nullptr;
}

void CSetupDlg::ReadOnvifCamera()
{
    if (m_shownOnvif >= m_onvifCameras.size() || ShownOnvifReadPending())
        return;
    std::string password;
    if (const auto* box = DlgItem<QLineEdit>(*this, IDC_PASSWORD))
        password = SecretText(*box);
    // The password is used once: the box is cleared as it goes.
    ClearPasswordBox();
    auto toSend = AccessFor(m_onvifCameras[m_shownOnvif], m_userBox, password);
    const uint64_t panel = m_panelGeneration;
    const size_t index = m_shownOnvif;
    m_onvifReadPanel = panel;
    ShowOnvifPanelNote(index, QString::fromStdString(OnvifReadingText(UiLanguage())));
    UpdateBusyState();
    m_jobs->RunAlone([this, network = m_network, toSend, panel, index, language = m_language]() -> ResultStep {
        // The cards as they are now: the credentials go only over the card the camera answered on.
        const std::vector<HostCard> cards = network->Cards();
        auto result = std::make_shared<OnvifReadResult>(network->ReadOnvif(toSend->access, cards, language));
        WipeSecret(toSend->access.password);
        return [this, panel, index, result] { OnOnvifReadFinished(panel, index, *result); };
    });
}

void CSetupDlg::OnOnvifReadFinished(uint64_t panelGeneration, size_t index, const OnvifReadResult& result)
{
    if (m_onvifReadPanel == panelGeneration)
        m_onvifReadPanel = 0;
    // The panel has been handed another record (or the same one again) since: the answer is of
    // a camera that it no longer shows.
    if (panelGeneration != m_panelGeneration || index != m_shownOnvif || index >= m_onvifCameras.size()) {
        UpdateBusyState();
        return;
    }
    if (!result.ok) {
        ShowOnvifPanelNote(index, QString::fromStdString(result.failure.text));
        UpdateBusyState();
        return;
    }
    m_onvifRead = OnvifRead { panelGeneration, result.settings };
    ShowOnvifSettings(result.settings);
    ShowOnvifPanelNote(index);
    UpdateBusyState();
}

void CSetupDlg::OnSaveOnvifSettings()
{
    const OnvifSettings* current = ShownOnvifSettings();
    if (!current || m_shownOnvif >= m_onvifCameras.size())
        return;
    const size_t index = m_shownOnvif;
    const onvif::OnvifRecord& record = m_onvifCameras[index];
    IpAddressCtrl* incomplete = nullptr;
    SaveInput boxes = ReadSaveInput(incomplete);
    // What an ONVIF save sends: the address boxes and DHCP (no name, MAC or service port).
    OnvifSaveInput input;
    input.dhcp = boxes.dhcp;
    input.ip = boxes.ip;
    input.netmask = boxes.netmask;
    input.gateway = boxes.gateway;
    input.dns1 = boxes.dns1;
    input.dns2 = boxes.dns2;
    input.incompleteBox = boxes.incompleteBox;
    SavePlan plan = CheckOnvifSaveValues(record, input, boxes.password);
    if (RefuseUncheckedSave(plan, incomplete)) {
        WipeSecret(boxes.password);
        return;
    }
    // Another camera of either protocol, this computer or a neighbour at the new address: ask
    // first. The camera's own address, and DHCP, ask nothing.
    const std::string ownAddress = current->address.empty() ? DottedText(record.address) : current->address;
    if (!boxes.dhcp && plan.settings.ip != ownAddress) {
        if (!AskSaveAnyway(AddressesNow().HolderOf(plan.settings.ip, OnvifHolderKey(record)))) {
            WipeSecret(boxes.password);
            return;
        }
    }

    auto toSend = AccessFor(record, m_userBox, boxes.password);
    m_saveRunning = true;
    StopAddressCheck({});
    UpdateBusyState();
    const uint64_t generation = m_searchGeneration;
    m_jobs->RunAlone([this, network = m_network, toSend, settings = *current, input, generation, index,
                      language = m_language]() -> ResultStep {
        const std::vector<HostCard> cards = network->Cards();
        auto result
            = std::make_shared<OnvifSaveResult>(network->SaveOnvif(toSend->access, settings, input, cards, language));
        WipeSecret(toSend->access.password);
        return [this, generation, index, input, result] { OnOnvifSaveFinished(generation, index, input, *result); };
    });
}

void CSetupDlg::OnOnvifSaveFinished(uint64_t searchGeneration, size_t index, const OnvifSaveInput& input,
                                    const OnvifSaveResult& result)
{
    m_saveRunning = false;
    UpdateBusyState();
    ClearPasswordBox();
    // Each step's report, in the order the steps ran; the failure is the failed step's.
    QStringList lines;
    for (const OnvifStepReport& step : result.steps) {
        if (step.outcome != StepOutcome::NotRun && !step.text.empty())
            lines.append(QString::fromStdString(step.text));
    }
    if (result.ok && !result.rebootNeeded)
        lines.append(QString::fromStdString(OnvifNoRestartText(UiLanguage())));
    QMessageBox report(result.ok ? QMessageBox::Information : QMessageBox::Warning,
                       QString::fromStdString(OnvifSaveCaption(UiLanguage())), lines.join(u'\n'), QMessageBox::Ok,
                       this);
    report.setObjectName(QStringLiteral("onvifSaveReport"));
    report.setTextFormat(Qt::PlainText); // the failure's text comes from the camera
    report.exec();
    if (m_closeAfterSave) {
        done(m_closeResult);
        return;
    }
    // A search since then shows the camera as it is now.
    if (!result.ok || searchGeneration != m_searchGeneration || index >= m_onvifCameras.size())
        return;
    const onvif::OnvifRecord& camera = m_onvifCameras[index];
    // Taken at once, as a CTP camera's: the next conflict check knows it.
    if (!input.dhcp)
        m_acceptedAddresses.push_back({ OnvifHolderKey(camera), input.ip, camera.name });
    // The camera's settings have changed: it is read again before the next save.
    m_onvifRead.reset();
    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE))
        save->setEnabled(false);

    OnvifWatchRequest watch = WatchRequestAfterSave(camera, input, result);
    watch.patience = std::chrono::duration_cast<std::chrono::milliseconds>(m_checkTiming.length);
    const uint64_t token = ++m_onvifWatch;
    m_onvifWatchRunning = true;
    const std::string newIp = input.dhcp ? std::string() : input.ip;
    ShowCheckText(QString::fromStdString(
        OnvifWatchWaitingText(newIp, static_cast<int>(m_checkTiming.length.count()), UiLanguage())));
    m_jobs->RunAlone([this, network = m_network, watch, searchGeneration, token, index, newIp]() -> ResultStep {
        auto back = std::make_shared<OnvifWatchResult>(network->WatchOnvif(watch));
        return [this, searchGeneration, token, index, newIp, back] {
            OnOnvifWatchFinished(searchGeneration, token, index, newIp, *back);
        };
    });
}

void CSetupDlg::OnOnvifWatchFinished(uint64_t searchGeneration, uint64_t watch, size_t index, const std::string& newIp,
                                     const OnvifWatchResult& result)
{
    if (watch != m_onvifWatch)
        return; // a later save's watch has taken over
    m_onvifWatchRunning = false;
    ShowCheckText(QString::fromStdString(OnvifWatchText(result, newIp, UiLanguage())));
    if (!result.back || searchGeneration != m_searchGeneration || index >= m_onvifCameras.size())
        return;
    // The row shows the camera where it answers now, without a new search.
    onvif::OnvifRecord& camera = m_onvifCameras[index];
    const onvif::OnvifReplyCard answeredOn = camera.card;
    camera = result.record;
    if (camera.card.interfaceIndex == 0)
        camera.card = answeredOn;
    if (index < m_onvifReach.size())
        m_onvifReach[index] = DecideOnvifReach(camera, m_pcFacts.cards);
    m_cameraModel->OnvifRecordChanged(index);
    SortList();
    if (m_shownOnvif == index)
        ShowOnvifPanelNote(index);
}

} // namespace tessaly
