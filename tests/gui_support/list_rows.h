// The camera list's rows as the tests look at them: a row of the view by its place, with its
// texts, pictures and tooltips as the view shows them, its selection and its place on screen.
#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <cstddef>
#include <ostream>

namespace tessaly::test {

// A row that follows its record as the rows are sorted, as a list item does; a new search's rows
// are other rows.
class ListRow
{
public:
    ListRow() = default; // no row
    ListRow(QTreeView* list, int row)
        : m_list(list)
        , m_index(list->model()->index(row, 0))
    {
    }

    QModelIndex index(int column = 0) const { return m_index.sibling(m_index.row(), column); }
    QVariant data(int column, int role) const { return index(column).data(role); }
    QString text(int column) const { return data(column, Qt::DisplayRole).toString(); }
    QIcon icon(int column) const { return data(column, Qt::DecorationRole).value<QIcon>(); }
    QString toolTip(int column) const { return data(column, Qt::ToolTipRole).toString(); }
    bool isSelected() const { return m_list->selectionModel()->isRowSelected(m_index.row()); }
    // Selects or deselects the row as a program does, without moving the current row.
    void setSelected(bool select) const
    {
        m_list->selectionModel()->select(index(),
                                         (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                             | QItemSelectionModel::Rows);
    }
    // The row's place in the view's viewport.
    QRect rect() const { return m_list->visualRect(index()); }
    int row() const { return m_index.row(); }

    // Used as the row pointer it stands for: row->text(0), row == nullptr.
    const ListRow* operator->() const { return this; }
    explicit operator bool() const { return m_list != nullptr && m_index.isValid(); }
    friend bool operator==(const ListRow& a, const ListRow& b)
    {
        return a.m_list == b.m_list && a.m_index == b.m_index;
    }
    friend bool operator==(const ListRow& a, std::nullptr_t) { return !a; }
    friend void PrintTo(const ListRow& a, std::ostream* out)
    {
        if (a)
            *out << "row " << a.row() << " (" << a.text(0).toStdString() << ")";
        else
            *out << "no row";
    }

private:
    QTreeView* m_list = nullptr;
    QPersistentModelIndex m_index;
};

inline int ListRowCount(const QTreeView* list)
{
    return list->model()->rowCount();
}

// Row `row` from the top, or no row.
inline ListRow ListRowAt(QTreeView* list, int row)
{
    return row >= 0 && row < ListRowCount(list) ? ListRow(list, row) : ListRow();
}

// The rows that are selected, from the top.
inline QList<ListRow> SelectedListRows(QTreeView* list)
{
    QList<ListRow> rows;
    for (const QModelIndex& at : list->selectionModel()->selectedRows())
        rows.append(ListRow(list, at.row()));
    return rows;
}

inline QString HeadingText(const QTreeView* list, int column)
{
    return list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

inline QIcon HeadingIcon(const QTreeView* list, int column)
{
    return list->model()->headerData(column, Qt::Horizontal, Qt::DecorationRole).value<QIcon>();
}

} // namespace tessaly::test
