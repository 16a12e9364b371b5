// The camera list: the search and fill, the sort on the S/N and IP columns, the web page on a
// double click.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/network_jobs.h"
#include "ui/opener.h"
#include "ui/setup_dlg.h"
#include "ui/window_texts.h"

#include "core/addresses.h"
#include "core/known_addresses.h"
#include "core/search_report.h"
#include "core/web_pages.h"
#include "hostnet/hostnet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <string>

namespace tessaly {

namespace {

// Item data role of a row: the address of its record inside m_cameras.
constexpr int kRecordRole = Qt::UserRole;

// A list row that orders itself with CompareCameraRows, the list's sort column being the key.
class CameraRow : public QTreeWidgetItem
{
public:
    explicit CameraRow(CameraInfo* record)
        : QTreeWidgetItem(QTreeWidgetItem::UserType)
        , m_record(record)
    {
        setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    }

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int32_t key = treeWidget() ? treeWidget()->sortColumn() : 0;
        return CompareCameraRows(m_record, static_cast<const CameraRow&>(other).m_record, key) < 0;
    }

private:
    CameraInfo* m_record;
};

// The empty picture of a wired row, as large as the antenna.
QIcon NoPicture()
{
    QPixmap emptyPicture(16, 16);
    emptyPicture.fill(Qt::transparent);
    return QIcon(emptyPicture);
}

int32_t Sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

int32_t CompareCameraRows(const CameraInfo* first, const CameraInfo* second, int32_t sortKey)
{
    if (sortKey == 1) {
        const uint32_t a = ntohl(AddressFromText(first->ip));
        const uint32_t b = ntohl(AddressFromText(second->ip));
        return (a > b) - (a < b);
    }
    // strcmp compares as unsigned bytes and stops at the first NUL; a prefix goes first.
    return Sign(std::strcmp(first->sn, second->sn));
}

CameraInfo* CSetupDlg::SelectedCamera() const
{
    for (int row = 0; row < m_cameraList->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_cameraList->topLevelItem(row);
        if (item->isSelected())
            return reinterpret_cast<CameraInfo*>(item->data(0, kRecordRole).value<quintptr>());
    }
    return nullptr;
}

void CSetupDlg::SortList()
{
    m_cameraList->sortItems(m_sortColumn, Qt::AscendingOrder);
    ShowSortArrow();
}

void CSetupDlg::ShowSortArrow()
{
    const QIcon arrow = m_headerImages.empty() ? QIcon() : m_headerImages.front();
    for (int column = 0; column < m_cameraList->columnCount(); ++column)
        m_cameraList->headerItem()->setIcon(column, column == m_sortColumn ? arrow : QIcon());
}

void CSetupDlg::SearchAndFillList()
{
    if (m_searchRunning)
        return;
    // The rows go before the records they point into, so that no row ever outlives its record.
    m_cameraList->clear();
    m_cameras.clear();
    m_cameraCards.clear();
    m_typeQueries.clear();
    m_acceptedAddresses.clear(); // the new search shows where every camera is
    m_typeOutcomes.clear();
    m_cameraCount = 0;
    ++m_searchGeneration;
    m_searchRunning = true;
    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE))
        save->setEnabled(false);
    SetStatusLine({});
    UpdateBusyState();

    const uint64_t generation = m_searchGeneration;
    const std::string serial = m_commandTail.toStdString();
    m_jobs->QueueOnPortLane([this, network = m_network, serial, generation]() -> ResultStep {
        SearchRequest request;
        request.serial = serial.c_str();
        auto result = std::make_shared<SearchResult>(network->Search(request));
        std::vector<PortHolder> holders;
        if (result->status == SearchStatus::PortInUse)
            holders = network->UdpPortHolders(DISCOVERY_PORT);
        std::vector<LocalAddress> pcAddresses = network->LocalAddresses();
        return [this, result, holders = std::move(holders), pcAddresses = std::move(pcAddresses), generation] {
            OnSearchFinished(std::move(*result), holders, pcAddresses, generation);
        };
    });
}

void CSetupDlg::OnSearchFinished(SearchResult result, std::vector<PortHolder> portHolders,
                                 std::vector<LocalAddress> pcAddresses, uint64_t generation)
{
    if (generation != m_searchGeneration)
        return;
    m_searchRunning = false;
    m_cameras = std::move(result.records);
    m_cameraCards = std::move(result.cards);
    m_cameraCards.resize(m_cameras.size());
    m_typeQueries.assign(m_cameras.size(), TypeQuery::NotAsked);
    m_typeOutcomes.assign(m_cameras.size(), TypeQueryOutcome {});
    m_pcAddresses = std::move(pcAddresses);
    m_cameraCount = static_cast<uint32_t>(m_cameras.size());

    const QIcon noPicture = NoPicture();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(m_cameras.size()));
    for (size_t index = 0; index < m_cameras.size(); ++index) {
        auto* row = new CameraRow(&m_cameras[index]);
        FillRow(*row, index, noPicture);
        rows.append(row);
    }
    m_cameraList->addTopLevelItems(rows);
    MarkSharedAddresses();

    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE))
        save->setEnabled(false);
    SortList();

    // What the list alone cannot say: why it is empty, or that it is incomplete.
    const Language language = UiLanguage();
    if (result.status != SearchStatus::Ran) {
        SearchRequest request;
        const std::string serial = m_commandTail.toStdString();
        request.serial = serial.c_str();
        const QString why = QString::fromStdString(SearchFailureText(result, request, portHolders, language));
        SetStatusLine(why, why);
    } else if (!m_cameras.empty()) {
        // The list is incomplete, or a card that could not be searched: said although cameras
        // answered on the other cards.
        std::string note = TruncatedText(result, language);
        if (const std::string cards = CardStateText(result, language); !cards.empty())
            note += note.empty() || language == Language::Chinese ? cards : " " + cards;
        const QString shown = QString::fromStdString(note);
        SetStatusLine(shown, shown);
    } else {
        std::string text = NothingFoundText(result, language);
        // Targeted mode asked one camera: say first that it was that camera which did not answer.
        if (TargetedMode())
            text = TargetNotFoundText(m_commandTail.toStdString().c_str(), language) + "\n" + text;
        const QString why = QString::fromStdString(text).trimmed();
        SetStatusLine(why, why);
    }
    UpdateBusyState();

    if (m_targetedStartPending) {
        m_targetedStartPending = false;
        StartTargetedMode();
    }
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
    if (ClassifyCameraAddress(camera->ip, m_pcAddresses) != CameraAddressUse::Holdable)
        return;
    const std::string url = "http://" + std::string(camera->ip) + ":" + std::to_string(camera->portctp);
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

void CSetupDlg::FillRow(QTreeWidgetItem& row, size_t index, const QIcon& noPicture) const
{
    const CameraInfo& record = m_cameras[index];
    row.setText(0, CameraText(record.sn));
    row.setText(1, CameraText(record.ip));
    row.setText(2, CameraText(record.name));
    // Image 0 of the row images, the antenna, marks every interface but the wired one. Wired
    // rows get an empty picture of the same size, so that every serial number starts in line.
    // Five bytes compared: exactly "eth0" and its NUL is the wired interface.
    const bool wired = std::memcmp(record.intf, "eth0", 5) == 0;
    row.setIcon(0, !wired && !m_rowImages.empty() ? m_rowImages.front() : noPicture);
    const QString card = index < m_cameraCards.size() ? ViaCardText(m_cameraCards[index], UiLanguage()) : QString();
    row.setToolTip(0, card.isEmpty() ? QString() : PlainToolTip(card));
}

void CSetupDlg::MarkSharedAddresses()
{
    const std::vector<size_t> sharing = CamerasPerAddress(m_cameras);
    const QIcon mark = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int position = 0; position < m_cameraList->topLevelItemCount(); ++position) {
        QTreeWidgetItem* row = m_cameraList->topLevelItem(position);
        const size_t index = IndexOf(reinterpret_cast<CameraInfo*>(row->data(0, kRecordRole).value<quintptr>()));
        const size_t count = index < sharing.size() ? sharing[index] : 0;
        // Rows without a mark that need none are left alone: a large list is filled at once.
        if (count <= 1 && !row->data(1, Qt::AccessibleDescriptionRole).isValid())
            continue;
        // The mark is a picture; assistive technology reads the same words as its tooltip.
        const QString shared = count > 1 ? QString::fromStdString(SharedAddressText(count, UiLanguage())) : QString();
        row->setIcon(1, count > 1 ? mark : QIcon());
        row->setToolTip(1, shared.isEmpty() ? QString() : PlainToolTip(shared));
        row->setData(1, Qt::AccessibleDescriptionRole, shared.isEmpty() ? QVariant() : QVariant(shared));
    }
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
    // The record moves in place: the row keeps pointing at it. A type learned stays learned.
    const int32_t knownType = saved->typeId;
    *saved = record;
    if (saved->typeId == 0)
        saved->typeId = knownType;
    m_cameraCards[index] = card;
    if (saved->typeId != 0 && m_typeQueries[index] != TypeQuery::Asking)
        m_typeQueries[index] = TypeQuery::Known;
    for (int position = 0; position < m_cameraList->topLevelItemCount(); ++position) {
        QTreeWidgetItem* row = m_cameraList->topLevelItem(position);
        if (reinterpret_cast<CameraInfo*>(row->data(0, kRecordRole).value<quintptr>()) == &*saved)
            FillRow(*row, index, NoPicture());
    }
    MarkSharedAddresses();
    SortList();
}

KnownAddresses CSetupDlg::AddressesNow() const
{
    const std::vector<uint32_t> neighbours = m_network->NeighbourAddresses();
    KnownAddresses known(m_cameras, m_pcAddresses, neighbours);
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

void CSetupDlg::UpdateBusyState()
{
    const bool portBusy = m_searchRunning || m_saveRunning;
    if (QWidget* research = GetDlgItem(IDC_RESEARCH))
        research->setEnabled(!portBusy);
    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE)) {
        if (m_searchRunning || m_saveRunning)
            save->setEnabled(false);
        else if (SelectedCamera())
            save->setEnabled(true);
    }
    if (auto* total = DlgItem<QLabel>(*this, IDC_TOTAL)) {
        total->setText(m_searchRunning ? BusyText(BusyWhat::Searching, UiLanguage())
                                       : QString::asprintf("Total: %d", static_cast<int>(m_cameraCount)));
    }
    if (portBusy || ShownTypeQueryPending())
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

} // namespace tessaly
