// The camera list: the search and fill, the sort on the S/N and IP columns, the web page on a
// double click.
#include "ui/control_ids.h"
#include "ui/dialog_items.h"
#include "ui/opener.h"
#include "ui/setup_dlg.h"
#include "ui/window_seams.h"

#include "hostnet/hostnet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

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
}

void CSetupDlg::SearchAndFillList()
{
    // The rows go before the records they point into, so that no row ever outlives its record.
    m_cameraList->clear();
    m_cameras.clear();
    m_cameraCount = 0;
    {
        BusyCursor busy;
        const QByteArray serial = m_commandTail.toUtf8();
        RunCameraSearch(m_cameras, serial.constData());
    }
    m_cameraCount = static_cast<uint32_t>(m_cameras.size());

    // Image 0 of the row images, the antenna, marks every interface but the wired one. Wired
    // rows get an empty picture of the same size, so that every serial number starts in line.
    const QIcon antenna = m_rowImages.empty() ? QIcon() : m_rowImages.front();
    QPixmap emptyPicture(16, 16);
    emptyPicture.fill(Qt::transparent);
    const QIcon noPicture(emptyPicture);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(m_cameras.size()));
    for (CameraInfo& record : m_cameras) {
        auto* row = new CameraRow(&record);
        row->setText(0, CameraText(record.sn));
        row->setText(1, CameraText(record.ip));
        row->setText(2, CameraText(record.name));
        // Five bytes compared: exactly "eth0" and its NUL is the wired interface.
        row->setIcon(0, std::memcmp(record.intf, "eth0", 5) != 0 ? antenna : noPicture);
        rows.append(row);
    }
    m_cameraList->addTopLevelItems(rows);

    if (auto* save = DlgItem<QPushButton>(*this, IDC_SAVE))
        save->setEnabled(false);
    SortList();
    if (auto* total = DlgItem<QLabel>(*this, IDC_TOTAL))
        total->setText(QString::asprintf("Total: %d", static_cast<int>(m_cameraCount)));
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
    const std::string url = "http://" + std::string(camera->ip) + ":" + std::to_string(camera->portctp);
    // A camera that just changed its address would otherwise be reached at a stale MAC address.
    FlushArpCaches();
    // The key state of the event being handled, as the user held it when double-clicking.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
        CurrentUrlOpener().OpenInNamedBrowser(url);
    else
        CurrentUrlOpener().OpenDefault(url);
}

} // namespace tessaly
