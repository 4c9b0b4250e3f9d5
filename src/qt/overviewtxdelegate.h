// How a row of the overview's recent-transactions list is painted: the
// row's icon, its date and amount on the first line, its label or address
// on the second, negative amounts red and unconfirmed ones grey. Each row's
// measured minimum width is kept (by row number, never cleared) and a new
// width is announced, so the view lays the row out again. GUI thread.
#ifndef KORVANE_QT_OVERVIEWTXDELEGATE_H
#define KORVANE_QT_OVERVIEWTXDELEGATE_H

#include <QAbstractItemDelegate>

#include <map>

class PlatformStyle;

class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    static constexpr int DECORATION_SIZE = 54;
    static constexpr int TEXT_LEFT = DECORATION_SIZE + 8;
    static constexpr int TEXT_GAP = 6;

    TxViewDelegate(const PlatformStyle* platform_style, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    void width_changed(const QModelIndex& index) const;

private:
    const PlatformStyle* m_platformStyle;
    mutable std::map<int, int> m_minimumWidths;
};

#endif // KORVANE_QT_OVERVIEWTXDELEGATE_H
