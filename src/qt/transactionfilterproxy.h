// The sort and filter layer between the transaction table (or any source
// answering its roles) and the views that show it: hides rows by date
// range, record type, asset, watch-only involvement, search text, minimum
// amount and conflicted status, and can cap the rows reported under any
// parent. Child rows (fee lines) are judged by their own data. GUI thread.
#ifndef KORVANE_QT_TRANSACTIONFILTERPROXY_H
#define KORVANE_QT_TRANSACTIONFILTERPROXY_H

#include <consensus/amount.h>

#include <QDateTime>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <optional>

class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    static constexpr uint32_t AllTypes = 0xFFFFFFFF;
    static uint32_t typeBit(int type) { return uint32_t(1) << type; }

    enum WatchOnlyFilter { All = 0, Yes = 1, No = 2 };

    /** An empty bound is no bound; both bounds are inclusive. */
    void setDateRange(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to);
    void setSearchString(const QString& text);
    void setTypeFilter(uint32_t mask);
    /** The asset id in hex; empty for every asset. */
    void setAssetFilter(const QString& asset_hex);
    void setMinAmount(const CAmount& minimum);
    void setWatchOnlyFilter(WatchOnlyFilter filter);
    /** Stored only: it takes effect at the next refilter or reset. */
    void setLimit(int limit);
    void setRowLimit(int limit) { setLimit(limit); }
    void setShowInactive(bool show);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    std::optional<QDateTime> m_date_from;
    std::optional<QDateTime> m_date_to;
    QString m_search;
    QString m_asset;
    uint32_t m_type_filter{AllTypes};
    WatchOnlyFilter m_watch_only{All};
    CAmount m_min_amount{0};
    int m_limit{-1};
    bool m_show_inactive{true};
};

#endif // KORVANE_QT_TRANSACTIONFILTERPROXY_H
