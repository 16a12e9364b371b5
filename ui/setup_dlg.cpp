// The main window: construction from the dialog template, its layout at any size, data exchange,
// initialisation, the About item, the keyboard's keys and the event-to-handler map, which hands
// the list's selection to the details panel; the busy state and the targeted start.
#include "ui/setup_dlg.h"

#include "ui/about_dlg.h"
#include "ui/accessible_names.h"
#include "ui/control_ids.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_items.h"
#include "ui/dialog_resources.h"
#include "ui/ip_address_ctrl.h"
#include "ui/link_label.h"
#include "ui/list_actions.h"
#include "ui/network_jobs.h"
#include "ui/window_keys.h"
#include "ui/window_texts.h"

#include "base/ipv4.h"
#include "core/computer_facts.h"
#include "core/onvif_window.h"
#include "core/system_network.h"

#include <QAbstractButton>
#include <QBitmap>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace tessaly {

namespace {

constexpr int kNameTypingLimit = 20;
constexpr int kMacTypingLimit = 17;
constexpr int kPasswordTypingLimit = 16;

// The list's fixed column widths; the S/N column takes the rest of the list's width.
constexpr int kIpColumnWidth = 105;
constexpr int kNameColumnWidth = 125;

// Cuts a strip into images `width` pixels wide, white transparent, as an image list does.
std::vector<QIcon> ImageListFromBitmap(const QString& path, int width)
{
    std::vector<QIcon> images;
    const QPixmap strip = LoadPng(path);
    for (int x = 0; x + width <= strip.width(); x += width) {
        QPixmap image = strip.copy(x, 0, width, strip.height());
        image.setMask(image.createMaskFromColor(Qt::white, Qt::MaskInColor));
        images.emplace_back(image);
    }
    return images;
}

// Adds `text` to a combo kept sorted by text and returns the new entry's position.
int AddSortedEntry(QComboBox& combo, const QString& text, const QVariant& data)
{
    int position = 0;
    while (position < combo.count() && QString::compare(combo.itemText(position), text, Qt::CaseInsensitive) <= 0)
        ++position;
    combo.insertItem(position, text, data);
    return position;
}

// The place of the dialog's child `widget` among `places`, or nullptr when the layout does not
// place it.
const ControlPlace* PlaceOf(const std::vector<ControlPlace>& places, const QWidget* widget)
{
    for (const ControlPlace& place : places)
        if (place.widget == widget)
            return &place;
    return nullptr;
}

// The dialog's etched line, which parts this computer's facts and the list from the details
// panel, or nullptr.
const ControlPlace* EtchedLineOf(const std::vector<ControlPlace>& places)
{
    for (const ControlPlace& place : places)
        if (place.fromTemplate && place.kind == ControlKind::EtchedLine)
            return &place;
    return nullptr;
}

// The dialog's control that holds `widget` (itself, or a part such as an address field), or
// nullptr when `widget` is not inside one.
QWidget* OwningControl(QWidget* widget, const QWidget* dialog)
{
    while (widget && widget->parentWidget() != dialog)
        widget = widget->parentWidget();
    return widget;
}

bool IsStaticKind(ControlKind kind)
{
    return kind == ControlKind::GroupBox || kind == ControlKind::Label || kind == ControlKind::RightLabel
        || kind == ControlKind::EtchedLine;
}

// Keeps a note label over the whole of the list's empty viewport as the viewport changes size.
class FillViewport : public QObject
{
public:
    FillViewport(QWidget* viewport, QLabel* note)
        : QObject(note)
        , m_note(note)
    {
        viewport->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_note->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QLabel* m_note;
};

} // namespace

CSetupDlg::CSetupDlg(const QString& commandTail, Language language, std::shared_ptr<Network> network, QWidget* parent)
    : QDialog(parent)
    , m_commandTail(commandTail)
    , m_language(language)
    , m_network(network ? std::move(network) : std::shared_ptr<Network>(MakeSystemNetwork()))
    , m_jobs(std::make_unique<NetworkJobs>(this))
{
    InitialiseWindowResources();
    m_icon = QIcon(LoadPng(QStringLiteral(":/images/tessaly.png")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(
        QString::fromUtf8(language == Language::Chinese ? kSetupDialog.chineseCaption : kSetupDialog.englishCaption));
    setFont(DialogFont(language, kSetupDialog.pointSize));
    InstallAccessibleInterfaces(CSetupDlg::staticMetaObject);
    BuildControls();
    // The list's rows over the window's records; the view shows what the model holds.
    m_cameraModel = new CameraListModel(m_cameras, m_cameraCards, m_onvifCameras, m_language, this);
    if (auto* list = qobject_cast<QTreeView*>(GetDlgItem(IDC_CAMERA_LIST)))
        list->setModel(m_cameraModel);
    BuildStatusLabels();
    BuildUserNameBox();
    RememberDefaultPlaces();
    DoDataExchange();
    ConnectHandlers();
    InstallListActions(*this,
                       ListActionTargets {
                           .list = m_cameraList,
                           .research = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_RESEARCH)),
                           .language = m_language,
                           .selectedCamera = [this]() -> const CameraInfo* { return SelectedCamera(); },
                           .openWebPage = [this] { OnListDoubleClick(); },
                           .exportList = [this] { OnExportList(); },
                       });
    InstallWindowKeys(*this);
    // The names show nowhere in the first frame: they come right after it.
    NameDialogControlsAfterFirstFrame(*this, m_language);
    KeepDescriptionsPlain(*this);
}

void CSetupDlg::BuildStatusLabels()
{
    // Two notes that the dialog template has no control for, in its free places: the strip
    // between Re-search and the total, and the line between Internet Url and the password.
    const QWidget* research = GetDlgItem(IDC_RESEARCH);
    const QWidget* total = GetDlgItem(IDC_TOTAL);
    const QWidget* url = GetDlgItem(IDC_URL);
    const QWidget* password = GetDlgItem(IDC_PASSWORD);
    const QWidget* serial = GetDlgItem(IDC_SN);
    if (!research || !total || !url || !password || !serial)
        return;
    const int gap = 4;
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextFormat(Qt::PlainText);
    const int left = research->geometry().right() + gap;
    m_statusLine->setGeometry(left, total->y(), std::max(0, total->x() - gap - left), total->height());

    // Why the list is empty, in full, over the empty list itself.
    if (auto* list = qobject_cast<QTreeView*>(GetDlgItem(IDC_CAMERA_LIST))) {
        auto* emptyNote = new QLabel(list->viewport());
        emptyNote->setObjectName(QStringLiteral("emptyListNote"));
        emptyNote->setTextFormat(Qt::PlainText);
        emptyNote->setWordWrap(true);
        emptyNote->setAlignment(Qt::AlignCenter);
        emptyNote->setMargin(8);
        emptyNote->setForegroundRole(QPalette::PlaceholderText);
        emptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
        emptyNote->setGeometry(list->viewport()->rect());
        emptyNote->hide();
        new FillViewport(list->viewport(), emptyNote);
    }

    m_panelNote = new QLabel(this);
    m_panelNote->setObjectName(QStringLiteral("panelNote"));
    m_panelNote->setTextFormat(Qt::PlainText);
    // The panel's label column starts 38 dialog units left of the S/N box, 127 units wide.
    const double unitsToPixels = serial->width() / 127.0;
    const int panelLeft = serial->x() - static_cast<int>(38 * unitsToPixels);
    const int top = url->geometry().bottom() + 1;
    m_panelNote->setGeometry(panelLeft, top, serial->geometry().right() - panelLeft + 1,
                             std::max(1, password->y() - top));
}

void CSetupDlg::BuildUserNameBox()
{
    // Right of the service port, which an ONVIF row leaves empty, to the panel's edge: no CTP
    // control moves. One row of the panel's own, label and box, standing at the panel's edge.
    const QWidget* port = GetDlgItem(IDC_PORT);
    const QWidget* serial = GetDlgItem(IDC_SN);
    if (!port || !serial)
        return;
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("userNameRow"));
    const int gap = 4;
    const int left = port->geometry().right() + 1 + gap;
    row->setGeometry(left, port->y(), serial->geometry().right() + 1 - left, port->height());
    m_userLabel = new QLabel(QString::fromStdString(OnvifUserNameLabel(m_language)), row);
    m_userLabel->setObjectName(QStringLiteral("userNameLabel"));
    m_userBox = new QLineEdit(QStringLiteral("admin"), row);
    m_userBox->setObjectName(QStringLiteral("userNameBox"));
    m_userBox->setAccessibleName(NameFromLabel(m_userLabel->text()));
    m_userLabel->setBuddy(m_userBox);
    QString shown = m_userLabel->text();
    shown.remove(u'&');
    const int labelWidth = std::min(m_userLabel->fontMetrics().horizontalAdvance(shown) + gap, row->width() / 2);
    m_userLabel->setGeometry(0, 0, labelWidth, row->height());
    m_userBox->setGeometry(labelWidth, 0, row->width() - labelWidth, row->height());
    EnableUserNameBox(false);
}

void CSetupDlg::EnableUserNameBox(bool enable)
{
    if (!m_userBox)
        return;
    m_userLabel->setEnabled(enable);
    m_userBox->setEnabled(enable);
    // Only an ONVIF row takes a user name: for the others the box keeps out of the tab round, which
    // stays the template's.
    m_userBox->setFocusPolicy(enable ? Qt::StrongFocus : Qt::ClickFocus);
    const QString hint = enable ? PlainToolTip(QString::fromStdString(OnvifReadHintText(m_language))) : QString();
    m_userBox->setToolTip(hint);
    if (QWidget* password = GetDlgItem(IDC_PASSWORD))
        password->setToolTip(hint);
}

void CSetupDlg::RememberDefaultPlaces()
{
    // The template's controls know their place; the window's own additions (the status notes)
    // take theirs from where they were put at the default size.
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !PlaceOf(m_places, widget))
            m_places.push_back({ widget, false, ControlKind::GroupBox, widget->geometry() });
    }
}

CSetupDlg::~CSetupDlg()
{
    // Abandons the exchanges still running: none of their results reaches the window now.
    m_jobs.reset();
    // The rows show m_cameras: they go first.
    if (m_cameraModel)
        m_cameraModel->Clear();
}

void CSetupDlg::BuildControls()
{
    const DialogBaseUnits units = LayoutUnitsFor(font(), kSetupDialogControls, m_language);
    // The template's size is the default and the least; the window may grow from it.
    const QSize defaultSize(HorizontalPixels(kSetupDialog.width, units), VerticalPixels(kSetupDialog.height, units));
    setMinimumSize(defaultSize);
    resize(defaultSize);
    std::vector<QWidget*> created;
    for (int row = 0; row < kSetupDialogControlCount; ++row) {
        const ControlTemplate& control = kSetupDialogControls[static_cast<size_t>(row)];
        QRect defaultGeometry;
        QWidget* widget = CreateDialogControl(control, row, m_language, units, this, &defaultGeometry);
        created.push_back(widget);
        m_places.push_back({ widget, true, control.kind, defaultGeometry });
        if (control.id != IDC_STATIC)
            m_controls[control.id] = widget;
    }
    // A label's mnemonic moves the focus to the next tab stop after it, as in the template.
    for (size_t row = 0; row < created.size(); ++row) {
        auto* label = qobject_cast<QLabel*>(created[row]);
        if (!label || !label->text().contains(u'&'))
            continue;
        for (size_t next = row + 1; next < created.size(); ++next) {
            if (created[next]->focusPolicy() & Qt::TabFocus) {
                label->setBuddy(created[next]);
                break;
            }
        }
    }
    // The tab order is the template's order, which is the reading order. Controls that only a
    // click or a mnemonic reaches (the radio buttons, the read-only boxes) take their places in
    // it too, so that Tab from one of them goes on to the control after it.
    QWidget* previous = nullptr;
    for (QWidget* widget : created) {
        if (widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            setTabOrder(previous, widget);
        previous = widget;
    }
}

void CSetupDlg::DoDataExchange()
{
    m_cameraList = qobject_cast<QTreeView*>(GetDlgItem(IDC_CAMERA_LIST));
    m_localIpCombo = qobject_cast<QComboBox*>(GetDlgItem(IDC_LOCAL_IP));
    m_gatewayField = qobject_cast<IpAddressCtrl*>(GetDlgItem(IDC_GATEWAY));
    m_dns1Field = qobject_cast<IpAddressCtrl*>(GetDlgItem(IDC_DNS1));
    m_dns2Field = qobject_cast<IpAddressCtrl*>(GetDlgItem(IDC_DNS2));
    m_netmaskField = qobject_cast<IpAddressCtrl*>(GetDlgItem(IDC_NETMASK));
    m_ipField = qobject_cast<IpAddressCtrl*>(GetDlgItem(IDC_IP));
}

QWidget* CSetupDlg::GetDlgItem(int id) const
{
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void CSetupDlg::ConnectHandlers()
{
    connect(m_localIpCombo, &QComboBox::activated, this, [this] { OnLocalIpChange(); });
    for (int id : { IDC_SAME_AS_PC, IDC_MANUAL, IDC_DHCP, IDC_RESEARCH, IDC_SAVE }) {
        auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            switch (id) {
            case IDC_SAME_AS_PC:
                OnSameAsThisComputer();
                break;
            case IDC_MANUAL:
            case IDC_DHCP:
                OnAddressModeClick();
                break;
            case IDC_RESEARCH:
                SearchAndFillList();
                break;
            case IDC_SAVE:
                OnSaveSettings();
                break;
            }
        });
    }
    connect(m_cameraList, &QTreeView::doubleClicked, this, [this] { OnListDoubleClick(); });
    if (auto* link = qobject_cast<CLinkLabel*>(GetDlgItem(IDC_URL))) {
        connect(link, &CLinkLabel::openFailed, this,
                [this](const QString& program, int exitStatus) { OnOpenFailed(program.toStdString(), exitStatus); });
    }
    connect(m_cameraList->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { OnHeaderItemClick(section); });
    // A row's state changes: its selection, and the focus moving without the selection (as with
    // Ctrl and an arrow key). A click or an arrow key moves both; they are reported once.
    QItemSelectionModel* selection = m_cameraList->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] {
        HoldSelectedRecord();
        OnListItemChanged();
    });
    connect(selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid() || m_cameraList->selectionModel()->isRowSelected(current.row())
            || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        OnListItemChanged();
    });
    // In targeted mode the first search's end opens the window on the camera, before anyone
    // else hears of the end.
    connect(this, &CSetupDlg::searchFinished, this, [this] {
        if (!m_targetedStartPending)
            return;
        m_targetedStartPending = false;
        StartTargetedMode();
    });
}

void CSetupDlg::OnListItemChanged()
{
    ShowSelectedCamera();
}

void CSetupDlg::ShowSelectedCamera()
{
    ShowRecord(m_selected);
}

bool CSetupDlg::StartTargetedMode()
{
    if (!TargetedMode() || m_cameraCount == 0 || m_cameraModel->rowCount() == 0)
        return false;
    // Selecting row 0 reports the change at once, which shows the camera and starts its type
    // query; the direct call below shows it again without asking a second time.
    m_cameraList->selectionModel()->select(m_cameraModel->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ShowSelectedCamera();
    if (QWidget* password = GetDlgItem(IDC_PASSWORD))
        password->setFocus();
    return true;
}

void CSetupDlg::UpdateBusyState()
{
    const bool portBusy = m_searchRunning || m_saveRunning;
    if (QWidget* research = GetDlgItem(IDC_RESEARCH))
        research->setEnabled(!portBusy);
    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE)) {
        if (m_searchRunning || m_saveRunning)
            save->setEnabled(false);
        else if (SelectedCamera() || ShownOnvifSettings())
            save->setEnabled(true);
    }
    if (auto* total = DlgItem<QLabel>(*this, IDC_TOTAL)) {
        total->setText(m_searchRunning ? BusyText(BusyWhat::Searching, UiLanguage())
                                       : QString::asprintf("Total: %d", static_cast<int>(m_cameraCount)));
    }
    if (portBusy || ShownTypeQueryPending() || ShownOnvifReadPending())
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

bool CSetupDlg::OnInitDialog()
{
    // The control objects are bound again, as the dialog's own start does.
    DoDataExchange();

    // The About item, in the context menu that stands in for the system menu.
    m_aboutItemText = LoadUiString(IDS_ABOUTBOX, m_language);

    // The link label gets the dialog's own font.
    m_urlLabel = qobject_cast<CLinkLabel*>(GetDlgItem(IDC_URL));
    if (m_urlLabel)
        m_urlLabel->setFont(font());

    // The program icon, big and small alike.
    setWindowIcon(m_icon);

    // This computer's name servers, gateway and addresses with their masks.
    m_pcFacts = ReadPcFacts(*m_network);
    ShowComputerFacts(m_pcFacts);

    // The list's columns, full-row selection and pictures.
    SetUpCameraList();

    // Typing limits.
    if (auto* name = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NAME)))
        name->setMaxLength(kNameTypingLimit);
    if (auto* mac = qobject_cast<QLineEdit*>(GetDlgItem(IDC_MAC)))
        mac->setMaxLength(kMacTypingLimit);
    if (auto* password = qobject_cast<QLineEdit*>(GetDlgItem(IDC_PASSWORD)))
        password->setMaxLength(kPasswordTypingLimit);

    // The first search runs beside the window, which shows at once; in targeted mode the
    // window opens on the camera when the search ends.
    m_targetedStartPending = TargetedMode();
    SearchAndFillList();
    return true;
}

void CSetupDlg::ShowComputerFacts(const PcFacts& facts)
{
    m_shownFacts = facts;
    const QSignalBlocker quiet(m_localIpCombo);
    m_localIpCombo->clear();
    for (const ComputerAddress& local : facts.offered)
        AddSortedEntry(*m_localIpCombo, QString::fromStdString(DottedText(local.address)),
                       QVariant::fromValue(local.mask));
    // Entry 0 is selected without the selection-change handler.
    m_localIpCombo->setCurrentIndex(m_localIpCombo->count() > 0 ? 0 : -1);
    const ChosenCardFacts shown = FactsForChosenAddress(
        facts, m_localIpCombo->count() > 0 ? AddressOfText(m_localIpCombo->itemText(0).toStdString()) : 0);
    const auto setBox = [this](int id, const std::string& text) {
        if (auto* box = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            box->setText(QString::fromStdString(text));
    };
    setBox(IDC_LOCAL_DNS1, facts.dns.first);
    setBox(IDC_LOCAL_DNS2, facts.dns.second.value_or(""));
    setBox(IDC_LOCAL_NETMASK, shown.netmask);
    setBox(IDC_LOCAL_GATEWAY, shown.gateway);
}

void CSetupDlg::SetUpCameraList()
{
    // The width the list's rows have, measured before any column exists.
    const int width = m_cameraList->maximumViewportSize().width();
    const QString headings[CameraListModel::kColumnCount] = { QStringLiteral("S/N"), QStringLiteral("IP"), QString() };
    for (int column = 0; column < CameraListModel::kColumnCount; ++column)
        m_cameraModel->setHeaderData(column, Qt::Horizontal, headings[column], Qt::DisplayRole);
    QHeaderView* header = m_cameraList->header();
    // The name column takes the width that the list gains as the window grows.
    header->setStretchLastSection(true);
    header->setSectionsClickable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cameraList->setColumnWidth(0, std::max(0, width - kIpColumnWidth - kNameColumnWidth));
    m_cameraList->setColumnWidth(1, kIpColumnWidth);
    m_cameraList->setColumnWidth(2, kNameColumnWidth);

    m_rowImages = ImageListFromBitmap(QStringLiteral(":/images/antenna.png"), 16);
    m_cameraList->setIconSize(QSize(16, 16));
    // Image 0 of the row images, the antenna, marks every interface but the wired one; wired rows
    // get an empty picture as large.
    QPixmap emptyPicture(16, 16);
    emptyPicture.fill(Qt::transparent);
    m_cameraModel->SetPictures(m_rowImages.empty() ? QIcon() : m_rowImages.front(), QIcon(emptyPicture),
                               StandardIconWhenUsed(style(), QStyle::SP_MessageBoxWarning));
    m_cameraModel->SetOnvifMark(QIcon(LoadPng(QStringLiteral(":/images/onvif.png"))));
    m_headerImages = ImageListFromBitmap(QStringLiteral(":/images/up_arrow.png"), 9);
    // The arrow stands on the column the rows are sorted by.
    ShowSortArrow();
}

void CSetupDlg::FocusFirstTabStop()
{
    for (size_t row = 0; row < kSetupDialogControls.size(); ++row) {
        QWidget* widget = findChild<QWidget*>(ControlObjectName(kSetupDialogControls[row].id, static_cast<int>(row)),
                                              Qt::FindDirectChildrenOnly);
        if (widget && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

int CSetupDlg::DoModal()
{
    if (OnInitDialog())
        FocusFirstTabStop();
    return exec();
}

void CSetupDlg::OnSysCommand(unsigned id)
{
    // The About item and its neighbours: the low 16 bits, lowest four cleared.
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg about(m_language, this);
        about.exec();
    }
    // Every other system command belongs to the window manager.
}

void CSetupDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the dialog's background and its static texts offer the menu; the controls keep theirs.
    QWidget* under = childAt(event->pos());
    while (under && under->parentWidget() != this)
        under = under->parentWidget();
    // What the template did not make counts as static.
    const ControlPlace* place = under ? PlaceOf(m_places, under) : nullptr;
    const bool onBackground = !place || !place->fromTemplate || IsStaticKind(place->kind);
    if (!onBackground || m_aboutItemText.isEmpty()) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("systemMenu"));
    QAction* about = menu.addAction(m_aboutItemText);
    about->setData(IDM_ABOUTBOX);
    if (menu.exec(event->globalPos()) == about)
        OnSysCommand(IDM_ABOUTBOX);
    event->accept();
}

void CSetupDlg::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier
        || (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter never closes the window, which would lose the typed settings and password. It
        // presses a focused push button; in the details panel it presses Save Settings when that
        // is enabled; elsewhere it does nothing.
        QWidget* focused = focusWidget();
        // In the user name or password box of an ONVIF camera not read yet, Enter reads it.
        const bool inCredentials = focused && (focused == m_userBox || focused == GetDlgItem(IDC_PASSWORD));
        if (inCredentials && m_shownOnvif < m_onvifCameras.size() && !ShownOnvifSettings()) {
            ReadOnvifCamera();
        } else if (auto* button = qobject_cast<QPushButton*>(focused)) {
            if (button->isEnabled())
                button->click();
        } else if (QWidget* control = OwningControl(focused, this); control && InDetailsPanel(control)) {
            auto* save = qobject_cast<QPushButton*>(GetDlgItem(IDC_SAVE));
            if (save && save->isEnabled())
                save->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CSetupDlg::InDetailsPanel(const QWidget* control) const
{
    // The panel is everything right of the etched line that parts it from this computer's facts
    // and the list.
    const ControlPlace* line = EtchedLineOf(m_places);
    if (!line)
        return false;
    const ControlPlace* place = PlaceOf(m_places, control);
    return (place ? place->defaultGeometry : QRect()).x() > line->defaultGeometry.x();
}

void CSetupDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOutControls();
}

void CSetupDlg::LayOutControls()
{
    // Growth beyond the default size, across: half goes to the left, where the list widens (its
    // name column takes it), the frame of this computer's facts with it, and the total moves
    // with the list's right edge; half goes to the details panel, which moves right with the
    // list's edge and widens its boxes and its frame, what stands at the panel's right edge
    // moving with them. Down: the list takes all of it, the row below the panel's link moves
    // down with its bottom edge, and the etched line stretches with it.
    const int grownX = std::max(0, width() - minimumWidth());
    const int grownY = std::max(0, height() - minimumHeight());
    const int leftGrowth = grownX / 2;
    const int panelGrowth = grownX - leftGrowth;
    const QWidget* list = GetDlgItem(IDC_CAMERA_LIST);
    const QWidget* link = GetDlgItem(IDC_URL);
    const QWidget* serial = GetDlgItem(IDC_SN);
    const ControlPlace* etchedLine = EtchedLineOf(m_places);
    const ControlPlace* linkPlace = PlaceOf(m_places, link);
    const ControlPlace* serialPlace = PlaceOf(m_places, serial);
    if (!list || !linkPlace || !serialPlace || !etchedLine || etchedLine->defaultGeometry.isNull())
        return;
    const QRect line = etchedLine->defaultGeometry;
    const int bottomRowTop = linkPlace->defaultGeometry.bottom();
    // The panel's right edge is that of its boxes; a control within a few pixels of it (the
    // type, Save Settings) stands at the edge, the two templates rounding differently.
    const int panelRight = serialPlace->defaultGeometry.right();
    constexpr int kEdgeSlack = 4;
    for (const ControlPlace& place : m_places) {
        QWidget* control = place.widget;
        QRect geometry = place.defaultGeometry;
        const bool templateControl = place.fromTemplate;
        const ControlKind kind = templateControl ? place.kind : ControlKind::Label;
        if (control == list) {
            geometry.setSize(geometry.size() + QSize(leftGrowth, grownY));
        } else if (geometry.x() < line.x()) {
            if (kind == ControlKind::GroupBox || control == m_statusLine)
                geometry.setWidth(geometry.width() + leftGrowth);
            else if (control == GetDlgItem(IDC_TOTAL))
                geometry.translate(leftGrowth, 0);
        } else {
            geometry.translate(leftGrowth, 0);
            const bool widens = (templateControl
                                 && (kind == ControlKind::ReadOnlyBox || kind == ControlKind::EditBox
                                     || kind == ControlKind::IpAddressField || kind == ControlKind::LinkLabel
                                     || kind == ControlKind::GroupBox))
                || control == m_panelNote;
            if (widens)
                geometry.setWidth(geometry.width() + panelGrowth);
            else if (kind != ControlKind::EtchedLine && place.defaultGeometry.right() >= panelRight - kEdgeSlack)
                geometry.translate(panelGrowth, 0);
        }
        if (templateControl && kind == ControlKind::EtchedLine)
            geometry.setHeight(geometry.height() + grownY);
        else if (control != list && place.defaultGeometry.top() > bottomRowTop)
            geometry.translate(0, grownY);
        if (control->geometry() != geometry && !control->isWindow())
            control->setGeometry(geometry);
    }
}

} // namespace tessaly
