/*
 * Joins two source models into one tree by translating indexes, without copying a row: the tree's
 * top-level rows come first with their children, the list's rows after them. An index made here
 * carries its level in its internal id; reads go down through mapToSource(), and changed cells
 * come back up through mapFromSource(). The offset between the two parts is the tree's present row
 * count, asked anew on each use, so a change in either source has to be announced here before it
 * happens and closed after it. Once a source is destroyed its rows count as zero and the other
 * goes on.
 */
#include <qt/transactionviewsource.h>

#include <algorithm>

namespace {
constexpr quintptr TOP = quintptr(-1);
} // namespace

CombinedHistoryModel::CombinedHistoryModel(QAbstractItemModel* tree, QAbstractItemModel* list, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_list(list)
{
    connectTree();
    connectList();
    // A source that goes leaves no rows of its own behind.
    const auto forget = [this](QObject* gone) {
        // QObject emits destroyed when the model's own class is already torn down, so the pointer
        // is only compared here, not called. It is cleared between the two reset calls, so that
        // whoever reads again on the reset finds that part empty.
        beginResetModel();
        if (gone == m_tree) m_tree = nullptr;
        if (gone == m_list) m_list = nullptr;
        endResetModel();
    };
    connect(m_tree, &QObject::destroyed, this, forget);
    connect(m_list, &QObject::destroyed, this, forget);
}

int CombinedHistoryModel::treeRows() const { return m_tree ? m_tree->rowCount() : 0; }
int CombinedHistoryModel::listRows() const { return m_list ? m_list->rowCount() : 0; }

void CombinedHistoryModel::connectTree()
{
    // Tree rows keep their place; a top-level index of the tree maps to the
    // same row here, a child to the same row under the mapped parent.
    connect(m_tree, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex& parent, int first, int last) {
        // The parent is mapped too, so a fee line added under a record is announced under that
        // same record here, and a new record at top level.
        beginInsertRows(mapFromSource(parent), first, last);
    });
    connect(m_tree, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(m_tree, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        beginRemoveRows(mapFromSource(parent), first, last);
    });
    connect(m_tree, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(m_tree, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_tree, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // A new order of the source is passed on as a full reset, which spares remapping each
    // persistent index; the price is that views lose their selection and their open branches.
    connect(m_tree, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
    connect(m_tree, &QAbstractItemModel::layoutChanged, this, [this] { endResetModel(); });
    connect(m_tree, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
        Q_EMIT dataChanged(mapFromSource(from), mapFromSource(to), roles);
    });
}

void CombinedHistoryModel::connectList()
{
    // List rows follow all tree rows.
    connect(m_list, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
        // With 5 tree rows, list rows 0 to 1 are announced as rows 5 to 6. The list is flat, so
        // its parent is ignored.
        beginInsertRows(QModelIndex(), treeRows() + first, treeRows() + last);
    });
    connect(m_list, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(m_list, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        beginRemoveRows(QModelIndex(), treeRows() + first, treeRows() + last);
    });
    connect(m_list, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(m_list, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_list, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(m_list, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
    connect(m_list, &QAbstractItemModel::layoutChanged, this, [this] { endResetModel(); });
    connect(m_list, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to, const QVector<int>& roles) {
        Q_EMIT dataChanged(mapFromSource(from), mapFromSource(to), roles);
    });
}

QModelIndex CombinedHistoryModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount()) return QModelIndex();
    if (!parent.isValid()) {
        if (row >= rowCount()) return QModelIndex();
        return createIndex(row, column, TOP);
    }
    // A child is only made under a top-level row of the tree part; list rows and fee lines have no
    // children.
    if (!m_tree || parent.internalId() != TOP || parent.row() >= treeRows()) return QModelIndex();
    const QModelIndex source_parent = m_tree->index(parent.row(), 0);
    if (row >= m_tree->rowCount(source_parent)) return QModelIndex();
    return createIndex(row, column, quintptr(parent.row()));
}

QModelIndex CombinedHistoryModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == TOP) return QModelIndex();
    const int row = int(child.internalId());
    if (row < 0 || row >= treeRows()) return QModelIndex();
    return createIndex(row, 0, TOP);
}

int CombinedHistoryModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return treeRows() + listRows();
    // Only column 0 carries children, as is the convention among Qt's models.
    if (!m_tree || parent.internalId() != TOP || parent.row() >= treeRows() || parent.column() != 0) return 0;
    return m_tree->rowCount(m_tree->index(parent.row(), 0));
}

int CombinedHistoryModel::columnCount(const QModelIndex&) const
{
    return std::max(m_tree ? m_tree->columnCount() : 0, m_list ? m_list->columnCount() : 0);
}

QModelIndex CombinedHistoryModel::mapToSource(const QModelIndex& index) const
{
    if (!index.isValid()) return QModelIndex();
    if (index.internalId() == TOP) {
        // Undoes the offset: with 5 tree rows, row 6 is the list's row 1.
        if (index.row() < treeRows()) return m_tree->index(index.row(), index.column());
        return m_list ? m_list->index(index.row() - treeRows(), index.column()) : QModelIndex();
    }
    if (!m_tree) return QModelIndex();
    return m_tree->index(index.row(), index.column(), m_tree->index(int(index.internalId()), 0));
}

QModelIndex CombinedHistoryModel::mapFromSource(const QModelIndex& source) const
{
    if (!source.isValid() || !source.model()) return QModelIndex();
    if (m_list && source.model() == m_list) return index(treeRows() + source.row(), source.column());
    if (!m_tree || source.model() != m_tree) return QModelIndex();
    const QModelIndex parent = source.parent();
    if (!parent.isValid()) return createIndex(source.row(), source.column(), TOP);
    return createIndex(source.row(), source.column(), quintptr(parent.row()));
}

QVariant CombinedHistoryModel::data(const QModelIndex& index, int role) const { return mapToSource(index).data(role); }

QVariant CombinedHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_tree ? m_tree->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags CombinedHistoryModel::flags(const QModelIndex& index) const
{
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.flags() : Qt::ItemFlags();
}
