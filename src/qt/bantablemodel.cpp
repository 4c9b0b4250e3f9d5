/*
 * Feeds a Qt view from a snapshot of the node's bans. refresh() has the cache fetch the whole list
 * and sort it between the two layout signals; the constructor calls it, so rows exist from the
 * start, and sort() calls it after storing the new order. Cells are read from the snapshot through
 * rowBan(), without asking the node again.
 */
#include <qt/bantablemodel.h>

#include <interfaces/node.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>

bool BanRowLessThan::operator()(const CSubnetBan& left, const CSubnetBan& right) const
{
    const CSubnetBan* a = &left;
    const CSubnetBan* b = &right;
    // Exchanging the operands, not negating the result, keeps equal rows comparing false both
    // ways, as std::stable_sort requires.
    if (m_order == Qt::DescendingOrder) std::swap(a, b);
    switch (m_column) {
    case BanTableModel::Address: return a->subnet.ToString().compare(b->subnet.ToString()) < 0;
    case BanTableModel::Bantime: return a->banEntry.ban_until < b->banEntry.ban_until;
    }
    return false;
}

void BanTableCache::reload(interfaces::Node& node)
{
    BanMap bans;
    node.getBanned(bans);
    m_rows.clear();
    m_rows.reserve(int(bans.size()));
    for (const auto& [subnet, entry] : bans) m_rows.append(CSubnetBan{subnet, entry});
    if (m_sort_column >= 0) {
        // A column the comparator does not know makes all rows equal, so the map order stays.
        std::stable_sort(m_rows.begin(), m_rows.end(), BanRowLessThan(m_sort_column, m_sort_order));
    }
}

BanTableModel::BanTableModel(interfaces::Node& node, QObject* parent)
    : QAbstractTableModel(parent),
      m_node(node),
      m_columns{tr("IP/Netmask"), tr("Banned Until")},
      m_cache(std::make_unique<BanTableCache>())
{
    refresh();
}

BanTableModel::~BanTableModel() = default;

void BanTableModel::refresh()
{
    Q_EMIT layoutAboutToBeChanged();
    m_cache->reload(m_node);
    Q_EMIT layoutChanged();
}

void BanTableModel::sort(int column, Qt::SortOrder order)
{
    // Stored before refresh() so that this reload and later ones use the same order.
    m_cache->m_sort_column = column;
    m_cache->m_sort_order = order;
    refresh();
}

bool BanTableModel::hasBans() const { return !m_cache->m_rows.isEmpty(); }

int BanTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cache->m_rows.size();
}

int BanTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

const CSubnetBan* BanTableModel::rowBan(const QModelIndex& index) const
{
    // Also turns away indexes of another model, such as a proxy, whose row numbers may mean other
    // bans.
    if (!index.isValid() || index.model() != this) return nullptr;
    if (index.row() < 0 || index.row() >= m_cache->m_rows.size()) return nullptr;
    return &m_cache->m_rows[index.row()];
}

QVariant BanTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole) return QVariant();
    const CSubnetBan* row = rowBan(index);
    if (!row) return QVariant();
    switch (index.column()) {
    case Address:
        return QString::fromStdString(row->subnet.ToString());
    case Bantime: {
        QDateTime until = QDateTime::fromMSecsSinceEpoch(0);
        // ban_until counts seconds from the epoch: 86400 gives one day after it, shown in local
        // time.
        until = until.addSecs(row->banEntry.ban_until);
        return QLocale().toString(until, QLocale::LongFormat);
    }
    }
    return QVariant();
}

QVariant BanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns[section];
    }
    return QVariant();
}

QModelIndex BanTableModel::index(int row, int column, const QModelIndex&) const
{
    if (row < 0 || row >= m_cache->m_rows.size()) return QModelIndex();
    // No internal pointer: a reload replaces the rows under persistent indexes.
    return createIndex(row, column);
}

Qt::ItemFlags BanTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
