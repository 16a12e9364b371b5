// The main window: this computer's facts, the camera list and the selected camera's settings.
#pragma once

#include "core/computer_facts.h"
#include "core/network.h"
#include "core/onvif_camera.h"
#include "core/search_report.h"
#include "protocol/camera_info.h"
#include "ui/camera_list_model.h"
#include "ui/language.h"

#include <QDialog>
#include <QIcon>
#include <QString>

#include <QDeadlineTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeView;

namespace tessaly {

struct ControlPlace;

class CLinkLabel;
class IpAddressCtrl;
struct SaveInput;
struct SavePlan;
class KnownAddresses;
class NetworkJobs;

// Writes the control's address as dotted text (with its NUL) into `buffer`, which has room for
// at least 16 characters. A blank control reads as 0.0.0.0.
void ReadAddressControl(const IpAddressCtrl& control, char* buffer);

class CSetupDlg : public QDialog
{
    Q_OBJECT
public:
    // Builds the dialog's 45 controls in `language`. `commandTail` not empty means targeted
    // mode: every search asks for that serial number only. Every exchange and host fact goes
    // through `network` (null: the running system's), on worker threads beside the window's.
    CSetupDlg(const QString& commandTail, Language language, std::shared_ptr<Network> network = nullptr,
              QWidget* parent = nullptr);
    ~CSetupDlg() override;

    // Initialises and runs the window modally, as start-up does. Returns the modal result.
    int DoModal();

    // The control that carries dialog id `id`, or nullptr.
    QWidget* GetDlgItem(int id) const;
    // The window's initialisation (facts, list set-up, first search, targeted start). Returns
    // false when it placed the focus itself.
    bool OnInitDialog();

    // The system-command handler: ids 0x0010-0x001F open the About box.
    void OnSysCommand(unsigned id);

    // Camera list.
    void SearchAndFillList();
    void OnHeaderItemClick(int section);
    void OnListDoubleClick();
    // The page of the camera at `url` goes to the browser once the user agrees, when `ip` lies
    // outside every network of this PC (the question names `card`, where it answered).
    void OpenCameraPage(const std::string& url, const std::string& ip, const std::string& card,
                        const std::vector<HostCard>& cards, bool namedBrowser);
    // Says that the program handed a page could not be started or failed.
    void OnOpenFailed(const std::string& program, int exitStatus);

    // Details panel. It shows the record the dialog gives it: the list's selection, handed on
    // as the selection changes, so that the list and the panel never call each other.
    void OnListItemChanged();
    void ShowSelectedCamera();
    // Shows record `index` of m_cameras in the panel; kNoRecord (or any index past the records)
    // shows none and disables Save Settings. Never fails.
    void ShowCamera(size_t index);
    // Shows what discovery told of ONVIF record `index` of m_onvifCameras, with the boxes that
    // only a CTP camera fills and Save Settings disabled; an index past the records shows none,
    // as ShowCamera does. Never fails.
    void ShowOnvifCamera(size_t index);
    // Shows `record` of its kind, as ShowCamera and ShowOnvifCamera do; kind None shows none.
    void ShowRecord(ListedRecord record);
    void OnAddressModeClick();
    void OnLocalIpChange();
    void OnSameAsThisComputer();
    // Shows `facts` in the "this computer" boxes: its offered addresses in "Local IP(s):" (the
    // first chosen, without the change handler), the chosen one's mask and gateway, the DNS
    // servers. These facts are the ones the boxes tell of, until shown again.
    void ShowComputerFacts(const PcFacts& facts);
    const PcFacts& ShownComputerFacts() const { return m_shownFacts; }
    // The last step of the initialisation: in targeted mode with an answer, selects row 0,
    // shows it and puts the focus in the password box. Returns true when it placed the focus.
    bool StartTargetedMode();

    // Save settings.
    void OnSaveSettings();

    // ONVIF rows: reads the shown ONVIF camera's settings through the device service with the
    // user name and password boxes' values, beside the window; the password box is cleared at
    // once. Enter in either box starts it while the shown camera has not been read. Does nothing
    // without an ONVIF camera shown or while its read runs. Never fails: a failure is the note's.
    void ReadOnvifCamera();
    // The read of the camera now shown has not answered yet.
    bool ShownOnvifReadPending() const;
    // The settings read of the ONVIF camera now shown, or nullptr before a read went through.
    const OnvifSettings* ShownOnvifSettings() const;
    // The watch after an ONVIF save runs.
    bool OnvifWatchRunning() const { return m_onvifWatchRunning; }

    // The exchanges running beside the window, as the window waits for them.
    bool SearchRunning() const { return m_searchRunning; }
    // The type query of the camera now shown has not answered yet.
    bool ShownTypeQueryPending() const;
    bool SaveRunning() const { return m_saveRunning; }
    bool AddressCheckRunning() const { return m_checkTimer != nullptr; }
    // The check after an accepted save in normal mode: a HELO every `interval` (one at a time),
    // until the camera answers or `length` has passed.
    struct AddressCheckTiming
    {
        std::chrono::milliseconds interval { 1000 };
        std::chrono::seconds length { 60 };
    };
    // Sets the pace and length of every check that starts after this call. Never fails.
    void SetAddressCheckTiming(AddressCheckTiming timing) { m_checkTiming = timing; }
    // Closing waits for a save's answer; otherwise it closes at once.
    void done(int result) override;
    // List actions: the save dialog and the export of the last search's records.
    void OnExportList();
    // The record of the selected list row in m_cameras, or nullptr: held as the selection
    // changes, never searched for.
    CameraInfo* SelectedCamera() const;

    bool TargetedMode() const { return !m_commandTail.isEmpty(); }
    const QString& CommandTail() const { return m_commandTail; }
    Language UiLanguage() const { return m_language; }

    // Members, in the window's order.
    QIcon m_icon;
    std::vector<CameraInfo> m_cameras; // owned records of the last search; the list's model shows them
    uint32_t m_cameraCount = 0;
    int32_t m_sortColumn = 0; // 0 = serial number, 1 = IP address
    std::vector<QIcon> m_headerImages; // bitmap 130 cut into 9-pixel images, white transparent
    std::vector<QIcon> m_rowImages; // bitmap 131 cut into 16-pixel images, white transparent
    QTreeView* m_cameraList = nullptr;
    CameraListModel* m_cameraModel = nullptr; // the list's rows over m_cameras and m_cameraCards
    QComboBox* m_localIpCombo = nullptr;
    IpAddressCtrl* m_gatewayField = nullptr;
    IpAddressCtrl* m_dns1Field = nullptr;
    IpAddressCtrl* m_dns2Field = nullptr;
    IpAddressCtrl* m_netmaskField = nullptr;
    IpAddressCtrl* m_ipField = nullptr;
    CLinkLabel* m_urlLabel = nullptr;
    std::vector<ReplyCard> m_cameraCards; // m_cameraCards[i]: the PC's card record i answered on
    std::vector<onvif::OnvifRecord> m_onvifCameras; // the last search's ONVIF records, listed after the CTP rows
    std::vector<OnvifReachDecision> m_onvifReach; // m_onvifReach[i]: whether m_onvifCameras[i] can be reached

signals:
    // A search has ended and the list shows its records.
    void searchFinished();

protected:
    // Binds the seven control objects to their controls; run at construction and again as the
    // initialisation's first step. Transfers no values.
    void DoDataExchange();
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls(); // the 45 controls of the dialog template, in tab order
    // The notes that the template has no control for: the status line beside Re-search, why the
    // list is empty over the list, and the panel's note above the password.
    void BuildStatusLabels();
    void ConnectHandlers(); // the window's one event-to-handler map
    void SetUpCameraList();
    void FocusFirstTabStop();
    // Places the controls for the window's size: at the default size as in the template, extra
    // width and height going to the camera list.
    void LayOutControls();
    // Records the place of every child that the template does not place, as LayOutControls needs.
    void RememberDefaultPlaces();
    // Whether `control` (one of the dialog's) lies in the details panel.
    bool InDetailsPanel(const QWidget* control) const;
    void SortList();
    // Puts the header's arrow (bitmap 130) on the sort column, and on no other column.
    void ShowSortArrow();

    // The network work beside the window (camera_list.cpp, details_panel.cpp, save_settings.cpp).
    enum class TypeQuery { NotAsked, Asking, Failed, Known, NotAllowed };
    void OnSearchFinished(SearchOutcome outcome, CameraListLayout layout, uint64_t generation);
    void OnTypeQueryFinished(uint64_t generation, size_t index, int32_t typeId, TypeQueryOutcome outcome);
    // The type label of the camera at `index`: its type, or why it is unknown.
    void ShowTypeLabel(size_t index);
    // The save's steps: the boxes as the save reads them (`incomplete`: the first address box
    // with only some of its numbers); a refused check said, with the cursor where the fault is
    // (true: the save stops); the conflict question (false: the user said No).
    SaveInput ReadSaveInput(IpAddressCtrl*& incomplete) const;
    bool RefuseUncheckedSave(SavePlan& plan, IpAddressCtrl* incomplete);
    bool ConfirmAddressConflict(const SetIpSettings& settings, const CameraInfo& camera);
    void OnSaveFinished(const SetIpOutcome& outcome, const std::vector<PortHolder>& portHolders,
                        const SetIpSettings& sent, const ReplyCard& sentOutOf);
    void ClearPasswordBox();
    void StartAddressCheck(const SetIpSettings& sent);
    void OnAddressCheckTick();
    void OnAddressCheckAnswer(const SearchResult& result);
    void StopAddressCheck(const QString& finalText);
    void ShowCheckText(const QString& text);
    // Re-search, Save Settings, the total and the cursor as the running exchanges and the
    // shown camera allow.
    void UpdateBusyState();
    void ShowPanelNote(size_t index);
    // The note of ONVIF record `index`: where it stands, its card, why it cannot be reached, and
    // `outcome` (a read's failure, or that it runs) last.
    void ShowOnvifPanelNote(size_t index, const QString& outcome = {});
    // The user name box, beside the service port: only an ONVIF row enables it (and puts it in
    // the tab round).
    void BuildUserNameBox();
    void EnableUserNameBox(bool enable);
    void OnOnvifReadFinished(uint64_t panelGeneration, size_t index, const OnvifReadResult& result);
    void ShowOnvifSettings(const OnvifSettings& settings);
    // The ONVIF save: the same checks and conflict question as a CTP save, then SaveOnvif beside
    // the window, its steps' report, and the watch for the camera at its new address.
    void OnSaveOnvifSettings();
    void OnOnvifSaveFinished(uint64_t searchGeneration, size_t index, const OnvifSaveInput& input,
                             const OnvifSaveResult& result);
    void OnOnvifWatchFinished(uint64_t searchGeneration, uint64_t watch, size_t index, const std::string& newIp,
                              const OnvifWatchResult& result);
    // Asks whether to save to an address that `conflict` says another holds; true for None.
    bool AskSaveAnyway(const AddressConflict& conflict);
    void PreselectCardAddress(size_t index);
    // Enables the boxes that only a CTP camera fills (name, MAC, service port), or disables them.
    void EnableCtpOnlyFields(bool enable);
    // Chooses the PC's address `address` (network byte order) in "Local IP(s):" when it is listed.
    void PreselectLocalAddress(uint32_t address);
    // The address chosen in "Local IP(s):"; 0 when none is.
    uint32_t ChosenLocalAddress() const;
    void SetStatusLine(const QString& text, const QString& details = {});
    size_t IndexOf(const CameraInfo* record) const;
    // Who holds which address now: the list's records of both protocols, the addresses accepted
    // since the last search, the PC's own and its neighbour table (read now).
    KnownAddresses AddressesNow() const;
    // Holds the record of the list's selected row, as the selection has just changed.
    void HoldSelectedRecord();
    // The check after a save saw the camera: its record of the list becomes `record`.
    void TakeAnsweredRecord(const CameraInfo& record, const ReplyCard& card);

    QString m_commandTail;
    Language m_language;
    std::map<int, QWidget*> m_controls; // dialog id -> control, for GetDlgItem
    std::vector<ControlPlace> m_places; // every child the layout places, in the order made
    QString m_aboutItemText; // string 101; empty means no About item

    std::shared_ptr<Network> m_network;
    std::unique_ptr<NetworkJobs> m_jobs;
    QLabel* m_statusLine = nullptr; // beside Re-search: search notes, the check after a save
    QLabel* m_panelNote = nullptr; // above the password: the card of the shown camera
    uint64_t m_searchGeneration = 0; // grows with every search; older results are dropped
    bool m_searchRunning = false;
    ListedRecord m_selected; // the selected row's record: in m_cameras or in m_onvifCameras
    size_t m_shownRecord = CameraListModel::kNoRecord; // the CTP record the panel was given to show
    bool m_targetedStartPending = false;
    std::vector<TypeQuery> m_typeQueries; // parallel to m_cameras
    std::vector<TypeQueryOutcome> m_typeOutcomes; // parallel to m_cameras: how each query ended
    std::vector<LocalAddress> m_pcAddresses; // the PC's addresses at the last search
    PcFacts m_pcFacts; // the PC's facts at the last search (before it, at the start)
    PcFacts m_shownFacts; // the facts that the "this computer" boxes show
    bool m_saveRunning = false;
    bool m_closeAfterSave = false;
    int m_closeResult = 0;
    QTimer* m_checkTimer = nullptr; // the paced check after an accepted save
    AddressCheckTiming m_checkTiming;
    bool m_checkInFlight = false;
    QDeadlineTimer m_checkDeadline; // on the monotonic clock
    int m_checkSeconds = 0; // the running check's length, as its texts say it
    std::string m_checkSn;
    std::string m_checkIp; // empty: any address (the camera takes one by DHCP)
    std::string m_checkOldIp; // the address the camera was saved from, as its record shows it
    struct AcceptedAddress
    {
        std::string sn;
        std::string ip;
        std::string name;
    };
    std::vector<AcceptedAddress> m_acceptedAddresses; // fixed addresses accepted since the last search

    // ONVIF rows.
    QLabel* m_userLabel = nullptr;
    QLineEdit* m_userBox = nullptr; // the user name for the device service; "admin" at first
    uint64_t m_panelGeneration = 0; // grows with every record the panel is handed; older reads are dropped
    size_t m_shownOnvif = CameraListModel::kNoRecord; // the ONVIF record the panel was given to show
    uint64_t m_onvifReadPanel = 0; // the panel generation whose read runs; 0: none
    struct OnvifRead
    {
        uint64_t panelGeneration = 0; // the panel it was read for
        OnvifSettings settings;
    };
    std::optional<OnvifRead> m_onvifRead; // the shown ONVIF camera's settings, once read
    bool m_onvifWatchRunning = false;
    uint64_t m_onvifWatch = 0; // grows with every watch; a watch's answer after a newer one starts is dropped
};

// The dialog's control `id` as a `T`, or nullptr when it is missing or of another kind.
template<class T> T* DlgItem(const CSetupDlg& dialog, int id)
{
    return qobject_cast<T*>(dialog.GetDlgItem(id));
}

} // namespace tessaly
