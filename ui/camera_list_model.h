// The camera list's model: the last search's records as rows, in an order of their own that is
// sorted as a permutation of record indexes; the texts, pictures and tooltips are made when the
// view asks for them.
#pragma once

#include "core/network.h" // ReplyCard, the card a reply arrived on, as core hands it on
#include "core/onvif_camera.h" // onvif::OnvifRecord, an ONVIF camera as discovery saw it, as core hands it on
#include "protocol/camera_info.h"
#include "ui/language.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QVariant>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tessaly {

// Orders two rows for the list: key 0 compares the serial numbers as unsigned bytes, key 1
// the addresses as host-order numbers. Returns -1, 0 or +1.
int32_t CompareCameraRows(const CameraInfo* first, const CameraInfo* second, int32_t sortKey);

// What listing a search's records takes beyond the records: made beside the window, handed over whole.
struct CameraListLayout
{
    std::vector<uint32_t> ipKeys; // per record: its address as a host-order number, the IP column's key
    std::vector<uint64_t> serialKeys; // per record: the first 8 bytes of its S/N, big-endian, NUL-padded
    std::vector<size_t> sharing; // per record: how many records show its address (0: none shown)
    std::vector<uint32_t> order; // row -> record index, sorted by `sortKey`
    int32_t sortKey = 0;
};

// Builds the layout of `records` sorted by `sortKey` (0: S/N, 1: IP), ties in record order.
// Touches no widget, so it runs on any thread. Throws std::bad_alloc only.
CameraListLayout BuildCameraListLayout(const std::vector<CameraInfo>& records, int32_t sortKey);

// The record that a list row shows: a CTP record (in the window's CTP records) or an ONVIF one
// (in its ONVIF records), by its index there; kind None for no record.
struct ListedRecord
{
    enum class Kind { None, Ctp, Onvif };
    Kind kind = Kind::None;
    size_t index = 0;
};

class CameraListModel : public QAbstractTableModel
{
public:
    static constexpr int kColumnCount = 3; // S/N, IP, name
    static constexpr size_t kNoRecord = static_cast<size_t>(-1);
    // Item data role of a row: the address of its record inside the window's array, as a quintptr.
    static constexpr int kRecordRole = Qt::UserRole;

    // Shows the rows of `records` and `cards` (the window's own vectors, which outlive the model),
    // in `language`, and after them the rows of `onvifRecords`. Starts empty.
    CameraListModel(const std::vector<CameraInfo>& records, const std::vector<ReplyCard>& cards,
                    const std::vector<onvif::OnvifRecord>& onvifRecords, Language language, QObject* parent);

    // The pictures: the antenna of a row that did not answer on the wired interface, the empty
    // picture of one that did, and the mark of an address that several rows show.
    void SetPictures(QIcon antenna, QIcon noPicture, QIcon sharedMark);
    // The protocol mark of an ONVIF row.
    void SetOnvifMark(QIcon mark);

    // Shows the records as `layout` lists them, all at once: one model reset; then every ONVIF
    // record, sorted among themselves by the same column. The records must hold exactly
    // layout.ipKeys.size() entries, and the ONVIF records must not change (but as
    // OnvifRecordChanged tells), until the next Show or Clear.
    void Show(CameraListLayout layout);
    // Shows no row (a model reset); the records may then change freely.
    void Clear();
    // Sorts the rows by `sortKey` (0: S/N, 1: IP), ties keeping their order; a layout change that
    // moves the selection and the current row with their records.
    void SortBy(int32_t sortKey);
    // Record `record` has changed in place: its key and the shared-address marks are made again,
    // and its row and every row whose mark changed report a data change. Does not sort.
    void RecordChanged(size_t record);
    // ONVIF record `record` has changed in place (a camera back at its new address): its row
    // reports a data change. Does not sort.
    void OnvifRecordChanged(size_t record);

    int32_t SortKey() const { return m_layout.sortKey; }
    // The CTP record that row `row` shows, or kNoRecord (an ONVIF row shows none).
    size_t RecordAt(int row) const;
    // The row that shows record `record`, or -1.
    int RowOf(size_t record) const;
    // The ONVIF record that row `row` shows, or kNoRecord.
    size_t OnvifRecordAt(int row) const;
    // The row that shows ONVIF record `record`, or -1.
    int RowOfOnvif(size_t record) const;
    // The record of either kind that row `row` shows; kind None for a row past the rows.
    ListedRecord ListedAt(int row) const;
    // The row that shows `record`, or -1.
    int RowOfListed(ListedRecord record) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Keeps any role of a heading (its text, the sort arrow, its accessible name).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

private:
    void IndexRows();
    void SortOnvifRows();
    QVariant OnvifData(const onvif::OnvifRecord& record, int column, int role) const;

    const std::vector<CameraInfo>& m_records;
    const std::vector<ReplyCard>& m_cards;
    Language m_language;
    CameraListLayout m_layout;
    std::vector<uint32_t> m_rowOf; // record index -> row
    const std::vector<onvif::OnvifRecord>& m_onvif;
    std::vector<uint32_t> m_onvifOrder; // ONVIF row (counted after the CTP rows) -> ONVIF record index
    std::array<std::map<int, QVariant>, kColumnCount> m_headings;
    QIcon m_antenna;
    QIcon m_noPicture;
    QIcon m_sharedMark;
    QIcon m_onvifMark;
};

} // namespace tessaly
