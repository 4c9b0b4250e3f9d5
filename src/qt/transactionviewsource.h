// The history page's combined source when a parent-chain list is attached:
// the transaction table's two-level tree (records with their fee lines)
// followed by the parent-chain list's rows at top level. Qt's own
// concatenating proxy is flat and would drop every fee line. Both sources
// stay owned by their creators; structural changes of either are passed on
// with their rows mapped. GUI thread.
#ifndef KORVANE_QT_TRANSACTIONVIEWSOURCE_H
#define KORVANE_QT_TRANSACTIONVIEWSOURCE_H

#include <QAbstractItemModel>
#include <QPointer>

class CombinedHistoryModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /** tree: at most two levels; list: flat. Neither may be null; one
     *  that is destroyed leaves the model (a reset). */
    CombinedHistoryModel(QAbstractItemModel* tree, QAbstractItemModel* list, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /** An index of the tree (either level) or of the list, mapped here. */
    QModelIndex mapFromSource(const QModelIndex& source) const;
    QModelIndex mapToSource(const QModelIndex& index) const;

private:
    int treeRows() const;
    int listRows() const;
    void connectTree();
    void connectList();

    QAbstractItemModel* m_tree;
    QAbstractItemModel* m_list;
};

#endif // KORVANE_QT_TRANSACTIONVIEWSOURCE_H
