// The camera list: the search and fill, the sort on the S/N and IP columns, the held selection
// (which the dialog hands to the details panel), the web page on a double click.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/list_export.h"
#include "ui/network_jobs.h"
#include "ui/opener.h"
#include "ui/setup_dlg.h"
#include "ui/window_texts.h"

#include "core/addresses.h"
#include "core/known_addresses.h"
#include "core/search_report.h"
#include "core/web_pages.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <string>

namespace tessaly {

CameraInfo* CSetupDlg::SelectedCamera() const
{
    return m_selected.kind == ListedRecord::Kind::Ctp && m_selected.index < m_cameras.size()
        ? const_cast<CameraInfo*>(&m_cameras[m_selected.index])
        : nullptr;
}

void CSetupDlg::HoldSelectedRecord()
{
    // A single-selection list: at most one row, whose record is looked up by its place.
    const QModelIndexList selected = m_cameraList->selectionModel()->selectedRows();
    m_selected = selected.isEmpty() ? ListedRecord {} : m_cameraModel->ListedAt(selected.front().row());
}

void CSetupDlg::SortList()
{
    m_cameraModel->SortBy(m_sortColumn);
    ShowSortArrow();
}

void CSetupDlg::ShowSortArrow()
{
    const QIcon arrow = m_headerImages.empty() ? QIcon() : m_headerImages.front();
    for (int column = 0; column < CameraListModel::kColumnCount; ++column)
        m_cameraModel->setHeaderData(column, Qt::Horizontal, column == m_sortColumn ? arrow : QIcon(),
                                     Qt::DecorationRole);
}

void CSetupDlg::SearchAndFillList()
{
    if (m_searchRunning)
        return;
    ++m_searchGeneration;
    m_searchRunning = true;

    // The broadcast is queued before the old rows go, so that the lane starts on it at once.
    // The list's layout of the answer (its keys, marks and order) is made there too.
    const uint64_t generation = m_searchGeneration;
    const std::string serial = m_commandTail.toStdString();
    const int32_t sortKey = m_sortColumn;
    m_jobs->QueueOnPortLane([this, network = m_network, serial, generation, sortKey]() -> ResultStep {
        SearchRequest request;
        request.serial = serial.c_str();
        auto outcome = std::make_shared<SearchOutcome>(SearchWithFacts(*network, request));
        auto layout = std::make_shared<CameraListLayout>(BuildCameraListLayout(outcome->result.records, sortKey));
        return [this, outcome, layout, generation] {
            OnSearchFinished(std::move(*outcome), std::move(*layout), generation);
        };
    });

    // The selection goes first, as the window is told; then the rows, before the records they show.
    m_cameraList->selectionModel()->clear();
    m_selected = {};
    m_cameraModel->Clear();
    m_cameras.clear();
    m_cameraCards.clear();
    m_onvifCameras.clear();
    m_onvifReach.clear();
    m_typeQueries.clear();
    m_acceptedAddresses.clear(); // the new search shows where every camera is
    m_typeOutcomes.clear();
    m_cameraCount = 0;
    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE))
        save->setEnabled(false);
    SetStatusLine({});
    UpdateBusyState();
}

void CSetupDlg::OnSearchFinished(SearchOutcome outcome, CameraListLayout layout, uint64_t generation)
{
    if (generation != m_searchGeneration)
        return;
    m_searchRunning = false;
    // What the list alone cannot say: why it is empty, or that it is incomplete. Made before the
    // records move into the list.
    SearchRequest request;
    const std::string serial = m_commandTail.toStdString();
    request.serial = serial.c_str();
    const QString note = QString::fromStdString(SearchReportNote(outcome, request, UiLanguage()));
    m_cameras = std::move(outcome.result.records);
    m_cameraCards = std::move(outcome.result.cards);
    m_cameraCards.resize(m_cameras.size());
    m_typeQueries.assign(m_cameras.size(), TypeQuery::NotAsked);
    m_typeOutcomes.assign(m_cameras.size(), TypeQueryOutcome {});
    m_pcFacts = std::move(outcome.pc);
    m_pcAddresses = m_pcFacts.addresses;
    m_onvifCameras = std::move(outcome.onvif.records);
    m_onvifReach = std::move(outcome.onvifReach);
    m_onvifReach.resize(m_onvifCameras.size());
    m_cameraCount = static_cast<uint32_t>(m_cameras.size() + m_onvifCameras.size());

    // One model reset of rows made beside the window; the view lays out rows of one height.
    const bool sortedAlready = layout.sortKey == m_sortColumn;
    m_cameraModel->Show(std::move(layout));

    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE))
        save->setEnabled(false);
    if (sortedAlready)
        ShowSortArrow();
    else
        SortList(); // the sort column changed while the search ran

    SetStatusLine(note, note);
    UpdateBusyState();
    emit searchFinished();
}
void CSetupDlg::OnHeaderItemClick(int section)
{
    // Only the S/N and IP columns sort, always ascending; the name column does nothing.
    if (section != 0 && section != 1)
        return;
    m_sortColumn = section;
    SortList();
}

void CSetupDlg::OnListDoubleClick()
{
    const CameraInfo* camera = SelectedCamera();
    if (!camera)
        return;
    // A reply that names loopback, the PC itself or a broadcast address opens nothing; the
    // panel says why.
    const std::string url = CameraPageUrl(*camera, m_pcAddresses);
    if (url.empty())
        return;
    // The key state of the event being handled, as the user held it when double-clicking.
    const bool namedBrowser = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    const size_t index = IndexOf(camera);
    const std::string card = index < m_cameraCards.size() ? m_cameraCards[index].name : "";
    // A camera that just changed its address would otherwise be reached at a stale MAC address:
    // the page opens once the flush, beside the window, is done. The cards are read there too:
    // whether the page can be reached at all depends on the cards that are up now.
    m_jobs->RunAlone(
        [this, network = m_network, url, ip = std::string(camera->ip), card, namedBrowser]() -> ResultStep {
            network->FlushArp();
            auto cards = std::make_shared<std::vector<HostCard>>(network->Cards());
            return [this, url, ip, card, cards, namedBrowser] { OpenCameraPage(url, ip, card, *cards, namedBrowser); };
        });
}

void CSetupDlg::OpenCameraPage(const std::string& url, const std::string& ip, const std::string& card,
                               const std::vector<HostCard>& cards, bool namedBrowser)
{
    if (OutsideEveryUpCard(ip, cards)) {
        // The request would leave by the default route and never reach the camera: say so first.
        QMessageBox ask(QMessageBox::Warning, QString(),
                        QString::fromStdString(OutsideEveryNetworkQuestion(ip, card, UiLanguage())),
                        QMessageBox::NoButton, this);
        ask.setObjectName(QStringLiteral("outsideEveryNetworkQuestion"));
        ask.setTextFormat(Qt::PlainText);
        QPushButton* open
            = ask.addButton(QString::fromStdString(OpenAnywayButtonText(UiLanguage())), QMessageBox::AcceptRole);
        QPushButton* cancel
            = ask.addButton(QString::fromStdString(CancelButtonText(UiLanguage())), QMessageBox::RejectRole);
        ask.setDefaultButton(cancel);
        ask.setEscapeButton(cancel);
        ask.exec();
        if (ask.clickedButton() != open)
            return;
    }
    const OpenFailed told = [window = QPointer<CSetupDlg>(this)](const std::string& program, int exitStatus) {
        if (window)
            window->OnOpenFailed(program, exitStatus);
    };
    if (namedBrowser)
        CurrentUrlOpener().OpenInNamedBrowser(url, told);
    else
        CurrentUrlOpener().OpenDefault(url, told);
}

void CSetupDlg::OnOpenFailed(const std::string& program, int exitStatus)
{
    QMessageBox box(QMessageBox::Warning, QString(),
                    QString::fromStdString(OpenerFailureText(program, exitStatus, UiLanguage())), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("openFailedMessage"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void CSetupDlg::TakeAnsweredRecord(const CameraInfo& record, const ReplyCard& card)
{
    // The camera's record as it was saved: its serial number at the address it was saved from.
    // None when a search since then holds the camera's new record already.
    const auto isSaved = [this](const CameraInfo& r) { return m_checkSn == r.sn && m_checkOldIp == r.ip; };
    const auto saved = std::find_if(m_cameras.begin(), m_cameras.end(), isSaved);
    const bool shownAlready = std::any_of(m_cameras.begin(), m_cameras.end(), [&](const CameraInfo& r) {
        return std::strcmp(r.sn, record.sn) == 0 && std::strcmp(r.ip, record.ip) == 0;
    });
    if (saved == m_cameras.end() || shownAlready)
        return;
    const size_t index = static_cast<size_t>(saved - m_cameras.begin());
    // The record changes in place: its row shows it still. A type learned stays learned.
    const int32_t knownType = saved->typeId;
    *saved = record;
    if (saved->typeId == 0)
        saved->typeId = knownType;
    m_cameraCards[index] = card;
    if (saved->typeId != 0 && m_typeQueries[index] != TypeQuery::Asking)
        m_typeQueries[index] = TypeQuery::Known;
    m_cameraModel->RecordChanged(index);
    SortList();
}

void CSetupDlg::OnExportList()
{
    // Each record with the card it arrived on, as the search reported it.
    ExportCameraList(this, m_language, m_cameras, m_cameraCards);
}

KnownAddresses CSetupDlg::AddressesNow() const
{
    const std::vector<uint32_t> neighbours = m_network->NeighbourAddresses();
    KnownAddresses known(m_cameras, m_pcAddresses, neighbours);
    AddOnvifCameras(known, m_cameras, m_onvifCameras);
    for (const AcceptedAddress& accepted : m_acceptedAddresses)
        known.AddCameraAddress(accepted.ip, accepted.sn, accepted.name);
    return known;
}

size_t CSetupDlg::IndexOf(const CameraInfo* record) const
{
    return static_cast<size_t>(record - m_cameras.data());
}

void CSetupDlg::SetStatusLine(const QString& text, const QString& details)
{
    if (!m_statusLine)
        return;
    // One line beside Re-search; the whole text, hints and all, in its tooltip and the total's.
    const QString firstLine = text.section(u'\n', 0, 0);
    m_statusLine->setText(m_statusLine->fontMetrics().elidedText(firstLine, Qt::ElideRight, m_statusLine->width()));
    m_statusLine->setToolTip(PlainToolTip(details));
    if (auto* total = DlgItem<QLabel>(*this, IDC_TOTAL))
        total->setToolTip(PlainToolTip(details));
    // An empty list shows the whole of why it is empty.
    if (auto* emptyNote
        = m_cameraList ? m_cameraList->viewport()->findChild<QLabel*>(QStringLiteral("emptyListNote")) : nullptr) {
        emptyNote->setText(details);
        emptyNote->setVisible(m_cameras.empty() && !m_searchRunning && !details.isEmpty());
    }
}

} // namespace tessaly
