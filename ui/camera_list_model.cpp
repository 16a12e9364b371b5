/*
 * Puts CTP and ONVIF cameras into one flat table, the CTP rows first, without moving the records
 * themselves. Rows are lists of record indexes: the layout's order and a separate ONVIF order are
 * sorted, while cell text is read from the record vectors when a view asks. Sort keys and address
 * counts are worked out per record beforehand, so a layout can be built beside the window and
 * handed to Show. A change to the records needs the matching call here, or keys, counts and row
 * maps no longer fit them.
 */
#include "ui/camera_list_model.h"

#include "core/addresses.h"
#include "core/known_addresses.h"
#include "core/onvif_camera.h"
#include "ui/dialog_items.h"
#include "ui/window_texts.h"

#include <netinet/in.h> // ntohl: the sort keys are in host order

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

namespace tessaly {

namespace {

// strcmp promises only the sign of its result, not its size; this brings it to -1, 0 or 1, so -7
// gives 0 - 1 = -1.
int32_t Sign(int value)
{
    return (value > 0) - (value < 0);
}

// Five bytes compared: exactly "eth0" and its NUL is the wired interface.
bool Wired(const CameraInfo& record)
{
    return std::memcmp(record.intf, "eth0", 5) == 0;
}

// The first 8 bytes of a serial number as one number that orders as they do, byte by byte
// unsigned; the bytes after its NUL count as 0, so that a prefix goes first.
uint64_t SerialKey(const char* sn)
{
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        const auto byte = static_cast<unsigned char>(sn[i]);
        key = key << 8 | byte;
        // The shift moves the bytes read so far to the top. For "AB" the NUL is met at i = 2 with
        // key 0x414200, and 40 more bits give 0x4142000000000000. Nothing after the NUL is read.
        if (byte == 0)
            return key << (8 * (7 - i));
    }
    return key;
}

// Stable, as the rows of a sorted list keep their order among equals.
void SortRows(std::vector<uint32_t>& order, const std::vector<CameraInfo>& records, const CameraListLayout& layout,
              int32_t sortKey)
{
    // Only the indexes in `order` move. Equal records keep the order passed in: arrival order when
    // a layout is built, the rows as they stand when SortBy sorts again.
    if (sortKey == 1) {
        const std::vector<uint32_t>& ipKeys = layout.ipKeys;
        std::stable_sort(order.begin(), order.end(),
                         [&ipKeys](uint32_t a, uint32_t b) { return ipKeys[a] < ipKeys[b]; });
        return;
    }
    // As strcmp orders them (unsigned bytes, a prefix first), the first 8 bytes compared at once.
    const std::vector<uint64_t>& serialKeys = layout.serialKeys;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (serialKeys[a] != serialKeys[b])
            return serialKeys[a] < serialKeys[b];
        // A low byte of 0 means a NUL was met within the 8 bytes. Otherwise all 8 are characters,
        // so the strings go on at sn + 8 and strcmp may start there.
        if ((serialKeys[a] & 0xFF) == 0)
            return false; // both end within the 8 bytes: equal
        return std::strcmp(records[a].sn + 8, records[b].sn + 8) < 0;
    });
}

// What an ONVIF row shows in the S/N column: its endpoint reference, or its name scope without one.
const std::string& OnvifSerialText(const onvif::OnvifRecord& record)
{
    return record.endpoint.empty() ? record.name : record.endpoint;
}

} // namespace

// Gives the same order as SortRows, but from the two records alone, without prepared keys. A sort
// key other than 1 compares serial numbers.
int32_t CompareCameraRows(const CameraInfo* first, const CameraInfo* second, int32_t sortKey)
{
    if (sortKey == 1) {
        const uint32_t a = ntohl(AddressFromText(first->ip));
        const uint32_t b = ntohl(AddressFromText(second->ip));
        // Compared rather than subtracted, because unsigned subtraction wraps: 1 - 2 would give
        // 4294967295 and not a negative number.
        return (a > b) - (a < b);
    }
    return Sign(std::strcmp(first->sn, second->sn));
}

// Works from its arguments alone and touches no model, which lets the search build the layout
// before the window has the records. Keys and counts are indexed by record, `order` by row.
CameraListLayout BuildCameraListLayout(const std::vector<CameraInfo>& records, int32_t sortKey)
{
    CameraListLayout layout;
    layout.sortKey = sortKey;
    layout.ipKeys.reserve(records.size());
    layout.serialKeys.reserve(records.size());
    for (const CameraInfo& record : records) {
        layout.ipKeys.push_back(ntohl(AddressFromText(record.ip)));
        layout.serialKeys.push_back(SerialKey(record.sn));
    }
    layout.sharing = CamerasPerAddress(records);
    layout.order.resize(records.size());
    std::iota(layout.order.begin(), layout.order.end(), 0u);
    SortRows(layout.order, records, layout, sortKey);
    return layout;
}

// The record vectors stay the caller's, which fills, changes and clears them; they must outlive
// the model.
CameraListModel::CameraListModel(const std::vector<CameraInfo>& records, const std::vector<ReplyCard>& cards,
                                 const std::vector<onvif::OnvifRecord>& onvifRecords, Language language,
                                 QObject* parent)
    : QAbstractTableModel(parent)
    , m_records(records)
    , m_cards(cards)
    , m_language(language)
    , m_onvif(onvifRecords)
{
}

// The guard also keeps rowCount() - 1 from being -1. The range told takes in the CTP rows above,
// whose pictures stay the same.
void CameraListModel::SetOnvifMark(QIcon mark)
{
    m_onvifMark = std::move(mark);
    if (!m_onvifOrder.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), { Qt::DecorationRole });
}

// Sorts by the key held in the layout, so both groups follow the same column, yet an ONVIF row
// never goes above a CTP row. A record without an address has 0 and comes first by IP.
void CameraListModel::SortOnvifRows()
{
    // Stable, as the CTP rows are: equal rows keep the order they arrived in.
    const auto address = [this](uint32_t i) { return ntohl(m_onvif[i].address); };
    if (m_layout.sortKey == 1)
        std::stable_sort(m_onvifOrder.begin(), m_onvifOrder.end(),
                         [&](uint32_t a, uint32_t b) { return address(a) < address(b); });
    else
        std::stable_sort(m_onvifOrder.begin(), m_onvifOrder.end(), [this](uint32_t a, uint32_t b) {
            return OnvifSerialText(m_onvif[a]) < OnvifSerialText(m_onvif[b]); // as unsigned bytes
        });
}

// These pictures appear on CTP rows only, so without such rows there is nothing to tell the views.
void CameraListModel::SetPictures(QIcon antenna, QIcon noPicture, QIcon sharedMark)
{
    m_antenna = std::move(antenna);
    m_noPicture = std::move(noPicture);
    m_sharedMark = std::move(sharedMark);
    if (!m_layout.order.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), { Qt::DecorationRole });
}

// The record vectors must be filled before this call: the layout's indexes point into them, and
// the ONVIF rows are counted from them here.
void CameraListModel::Show(CameraListLayout layout)
{
    beginResetModel();
    m_layout = std::move(layout);
    IndexRows();
    m_onvifOrder.resize(m_onvif.size());
    std::iota(m_onvifOrder.begin(), m_onvifOrder.end(), 0u);
    SortOnvifRows();
    endResetModel();
}

// Must run before the caller empties the records: once the row count is 0, no view asks for a cell
// whose record is gone.
void CameraListModel::Clear()
{
    beginResetModel();
    // The sort key outlives the rows, so that an empty list still knows its column.
    const int32_t sortKey = m_layout.sortKey;
    m_layout = CameraListLayout {};
    m_layout.sortKey = sortKey;
    m_rowOf.clear();
    m_onvifOrder.clear();
    endResetModel();
}

// Builds the inverse of `order`, which must hold each record index once: order {2, 0, 1} gives
// m_rowOf {1, 2, 0}. Needed after every change of the order, as RowOf reads only this table.
void CameraListModel::IndexRows()
{
    m_rowOf.resize(m_layout.order.size());
    for (size_t row = 0; row < m_layout.order.size(); ++row)
        m_rowOf[m_layout.order[row]] = static_cast<uint32_t>(row);
}

void CameraListModel::SortBy(int32_t sortKey)
{
    m_layout.sortKey = sortKey;
    // Sent before the persistent indexes are read, since views and selection models may create
    // theirs in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row stay with their records, wherever these go.
    const QModelIndexList before = persistentIndexList();
    // Rows are turned into records while the old order still stands; after the sort the same row
    // numbers would name other cameras.
    std::vector<ListedRecord> recordsBefore;
    recordsBefore.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& at : before)
        recordsBefore.push_back(ListedAt(at.row()));
    SortRows(m_layout.order, m_records, m_layout, sortKey);
    IndexRows();
    SortOnvifRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(RowOfListed(recordsBefore[static_cast<size_t>(i)]), before[i].column()));
    // The two lists must match entry by entry, which is why `after` gets one index for each in
    // `before`, with its column kept.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Refreshes the keys, counts and cells after a record was changed in place. The row itself stays
// where it is; the caller sorts afterwards, as TakeAnsweredRecord does.
void CameraListModel::RecordChanged(size_t record)
{
    if (record >= m_layout.ipKeys.size())
        return;
    m_layout.ipKeys[record] = ntohl(AddressFromText(m_records[record].ip));
    m_layout.serialKeys[record] = SerialKey(m_records[record].sn);
    // Counted anew over all records, because one changed address can alter the count at both the
    // old address and the new one.
    std::vector<size_t> was = CamerasPerAddress(m_records);
    m_layout.sharing.swap(was); // `was` holds the counts as they were
    const int row = RowOf(record);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    // Only the rows whose mark changes are told: the others look as they did.
    for (size_t other = 0; other < was.size(); ++other) {
        const size_t now = m_layout.sharing[other];
        // A count going from 2 to 1 loses the mark, and 3 to 2 changes the number passed to the
        // tooltip text, so both are told. Where neither count is above 1, there was no mark and
        // there is none now.
        if (other == record || now == was[other] || (now <= 1 && was[other] <= 1))
            continue;
        const int otherRow = RowOf(other);
        emit dataChanged(index(otherRow, 1), index(otherRow, 1));
    }
}

void CameraListModel::OnvifRecordChanged(size_t record)
{
    const int row = RowOfOnvif(record);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

size_t CameraListModel::RecordAt(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < m_layout.order.size() ? m_layout.order[static_cast<size_t>(row)]
                                                                        : kNoRecord;
}

int CameraListModel::RowOf(size_t record) const
{
    return record < m_rowOf.size() ? static_cast<int>(m_rowOf[record]) : -1;
}

// ONVIF rows are numbered on from the CTP rows: with 5 CTP rows, row 7 is entry 2 of m_onvifOrder.
// CTP rows and rows past the end give kNoRecord.
size_t CameraListModel::OnvifRecordAt(int row) const
{
    if (row < 0 || static_cast<size_t>(row) < m_layout.order.size())
        return kNoRecord;
    const size_t onvifRow = static_cast<size_t>(row) - m_layout.order.size();
    return onvifRow < m_onvifOrder.size() ? m_onvifOrder[onvifRow] : kNoRecord;
}

// Searched from the front, as the ONVIF rows have no inverse table like m_rowOf.
int CameraListModel::RowOfOnvif(size_t record) const
{
    const auto found = std::find(m_onvifOrder.begin(), m_onvifOrder.end(), record);
    return found == m_onvifOrder.end()
        ? -1
        : static_cast<int>(m_layout.order.size()) + static_cast<int>(found - m_onvifOrder.begin());
}

// A row belongs to one of the two groups at most. A row outside the table gives the default
// record, which the dialog also holds when nothing is selected.
ListedRecord CameraListModel::ListedAt(int row) const
{
    if (const size_t record = RecordAt(row); record != kNoRecord)
        return { ListedRecord::Kind::Ctp, record };
    if (const size_t record = OnvifRecordAt(row); record != kNoRecord)
        return { ListedRecord::Kind::Onvif, record };
    return {};
}

// The reverse of ListedAt. A result of -1 makes index() return an invalid index, so in SortBy a
// persistent index without a record becomes invalid.
int CameraListModel::RowOfListed(ListedRecord record) const
{
    switch (record.kind) {
    case ListedRecord::Kind::Ctp:
        return RowOf(record.index);
    case ListedRecord::Kind::Onvif:
        return RowOfOnvif(record.index);
    case ListedRecord::Kind::None:
        break;
    }
    return -1;
}

// A valid parent is a cell, and cells of a flat table have no children.
int CameraListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_layout.order.size() + m_onvifOrder.size());
}

int CameraListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CameraListModel::data(const QModelIndex& at, int role) const
{
    if (at.column() < 0 || at.column() >= kColumnCount)
        return {};
    // ONVIF rows leave here, so the roles below, kRecordRole among them, apply to CTP records
    // only.
    if (const size_t onvifRecord = OnvifRecordAt(at.row()); onvifRecord != kNoRecord)
        return OnvifData(m_onvif[onvifRecord], at.column(), role);
    const size_t record = RecordAt(at.row());
    if (record == kNoRecord)
        return {};
    const CameraInfo& camera = m_records[record];
    const int column = at.column();
    switch (role) {
    case Qt::DisplayRole:
        return CameraText(column == 0 ? camera.sn : column == 1 ? camera.ip : camera.name);
    case Qt::DecorationRole:
        // The antenna marks every interface but the wired one; wired rows get an empty picture
        // of the same size, so that every serial number starts in line.
        if (column == 0)
            return Wired(camera) || m_antenna.isNull() ? m_noPicture : m_antenna;
        if (column == 1 && m_layout.sharing[record] > 1)
            return m_sharedMark;
        return {};
    case Qt::ToolTipRole:
        if (column == 0) {
            // The cards are a vector of their own, so the index is checked; a record without a
            // card gets no tooltip.
            const QString card = record < m_cards.size() ? ViaCardText(m_cards[record], m_language) : QString();
            return card.isEmpty() ? QVariant() : QVariant(PlainToolTip(card));
        }
        if (column == 1 && m_layout.sharing[record] > 1)
            return PlainToolTip(QString::fromStdString(SharedAddressText(m_layout.sharing[record], m_language)));
        return {};
    case kRecordRole:
        // The address of the element inside the record vector, not of a copy. It holds only until
        // that vector is refilled or cleared.
        return QVariant::fromValue(reinterpret_cast<quintptr>(&camera));
    case Qt::AccessibleDescriptionRole:
        // The mark is a picture; assistive technology reads the same words as its tooltip.
        if (column == 1 && m_layout.sharing[record] > 1)
            return QString::fromStdString(SharedAddressText(m_layout.sharing[record], m_language));
        return {};
    default:
        return {};
    }
}

QVariant CameraListModel::OnvifData(const onvif::OnvifRecord& record, int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        // Without an endpoint the name stands in for it, so the same text shows in columns 0 and
        // 2.
        if (column == 0)
            return CameraText(OnvifSerialText(record).c_str());
        // An address of 0 shows as an empty cell rather than as 0.0.0.0. The string made by
        // DottedText lives until the whole return expression is done, so its c_str() holds during
        // the call.
        return CameraText(column == 1 ? (record.address == 0 ? "" : DottedText(record.address).c_str())
                                      : record.name.c_str());
    case Qt::DecorationRole:
        return column == 0 ? QVariant(m_onvifMark) : QVariant();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // The mark is a picture; assistive technology reads the same word as its tooltip.
        return column == 0 ? QVariant(QString::fromStdString(OnvifProtocolMarkText(m_language))) : QVariant();
    default:
        return {};
    }
}

QVariant CameraListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    // Each column keeps a map from role to value, filled through setHeaderData; a role never set
    // gives an empty QVariant.
    const auto& heading = m_headings[static_cast<size_t>(section)];
    const auto found = heading.find(role);
    return found == heading.end() ? QVariant() : found->second;
}

bool CameraListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return false;
    auto& heading = m_headings[static_cast<size_t>(section)];
    // An invalid QVariant removes the role. An empty QIcon, as ShowSortArrow passes for the
    // unsorted columns, is still a valid value and replaces the arrow.
    if (value.isValid())
        heading[role] = value;
    else
        heading.erase(role);
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace tessaly
