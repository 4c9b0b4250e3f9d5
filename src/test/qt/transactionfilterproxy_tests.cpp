// The history's filter proxy and the page's combined source over small
// item models that answer the transaction table's roles.
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionviewsource.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The defaults make a confirmed send of -150 in asset "aa", dated at a fixed second and with no
// label, which the proxy shows while no filter is set. A test then changes just the field that its
// filter looks at.
struct Row {
    int type{TransactionRecord::SentToAddress};
    int status{TransactionRecord::Confirmed};
    qint64 amount{-150};
    QString label;
    QString address{"addr"};
    QString txid{"00ff"};
    QString asset{"aa"};
    bool watch{false};
    QDateTime date{QDateTime::fromSecsSinceEpoch(1700000000)};
};

// Stores the row under the table's roles on one item, because the proxy reads roles and not cell
// text. The caller owns the item until it is appended to a model or to a parent item.
QStandardItem* Item(const Row& row)
{
    auto* item = new QStandardItem(row.label);
    item->setData(row.type, TransactionTableModel::TypeRole);
    item->setData(row.status, TransactionTableModel::StatusRole);
    item->setData(row.amount, TransactionTableModel::AmountRole);
    item->setData(row.label, TransactionTableModel::LabelRole);
    item->setData(row.address, TransactionTableModel::AddressRole);
    item->setData(row.txid, TransactionTableModel::TxHashRole);
    item->setData(row.asset, TransactionTableModel::AssetIdRole);
    item->setData(row.watch, TransactionTableModel::WatchonlyRole);
    item->setData(row.date, TransactionTableModel::DateRole);
    return item;
}

// Replaces the content of the model: each entry becomes a top-level row with a single column, and
// the model takes over the items.
void Fill(QStandardItemModel& model, const std::vector<Row>& rows)
{
    model.clear();
    for (const Row& row : rows) model.appendRow(Item(row));
}

/** Counts the row tests, so each refilter shows. */
class CountingProxy : public TransactionFilterProxy
{
public:
    // Mutable because the row test that counts it is const.
    mutable int tests{0};

protected:
    // The verdict stays that of the base class, so counting does not change which rows show.
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override
    {
        ++tests;
        return TransactionFilterProxy::filterAcceptsRow(source_row, source_parent);
    }
};

} // namespace

// Seven rows, six of them odd in one field and the conflicted, abandoned and rejected ones in
// status alone. The filters act together, so each is set back to its neutral value before the next
// one is tried.
TEST(TransactionFilterProxy, EachFilterKeepsWhatItShould)
{
    QStandardItemModel source;
    Row unbonding;
    unbonding.type = TransactionRecord::Unbonding;
    Row conflicted;
    conflicted.status = TransactionRecord::Conflicted;
    Row abandoned;
    abandoned.status = TransactionRecord::Abandoned;
    Row rejected;
    rejected.status = TransactionRecord::Rejected;
    Row labelled;
    labelled.label = "rent money";
    Row small;
    small.amount = 99;
    Row other_asset;
    other_asset.asset = "bb";
    Fill(source, {unbonding, conflicted, abandoned, rejected, labelled, small, other_asset});
    TransactionFilterProxy proxy;
    proxy.setSourceModel(&source);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(proxy.rowCount(), 7);

    // An empty mask has no bit for any type, so nothing passes; it does not mean "no filter".
    proxy.setTypeFilter(0);
    EXPECT_EQ(proxy.rowCount(), 0);
    proxy.setTypeFilter(TransactionFilterProxy::typeBit(TransactionRecord::Unbonding));
    EXPECT_EQ(proxy.rowCount(), 1);
    // One bit per type number: type 11 gives 1 << 11 = 2048 = 0x800.
    EXPECT_EQ(TransactionFilterProxy::typeBit(11), 0x800u);
    proxy.setTypeFilter(TransactionFilterProxy::AllTypes);

    proxy.setShowInactive(false);
    EXPECT_EQ(proxy.rowCount(), 6) << "conflicted hidden, abandoned and rejected kept";
    proxy.setShowInactive(true);

    // No row here is watch-only, so Yes hides all seven and No keeps all seven.
    proxy.setWatchOnlyFilter(TransactionFilterProxy::Yes);
    EXPECT_EQ(proxy.rowCount(), 0);
    proxy.setWatchOnlyFilter(TransactionFilterProxy::No);
    EXPECT_EQ(proxy.rowCount(), 7);
    proxy.setWatchOnlyFilter(TransactionFilterProxy::All);

    // The label reads "rent money", so the match ignores case.
    proxy.setSearchString("RENT");
    EXPECT_EQ(proxy.rowCount(), 1);
    proxy.setSearchString(QString(10000, 'x'));
    EXPECT_EQ(proxy.rowCount(), 0);
    proxy.setSearchString("");

    // The minimum is compared with the size of the amount, not its sign: 150 reaches 100, 99 does
    // not.
    proxy.setMinAmount(100);
    EXPECT_EQ(proxy.rowCount(), 6) << "-150 kept, 99 hidden";
    proxy.setMinAmount(0);

    proxy.setAssetFilter("bb");
    EXPECT_EQ(proxy.rowCount(), 1);
    proxy.setAssetFilter("BB");
    EXPECT_EQ(proxy.rowCount(), 0) << "asset ids compare exactly";
    proxy.setAssetFilter("");

    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1700000000);
    // Both ends belong to the range: rows dated exactly at an instant that is start and end at
    // once still show.
    proxy.setDateRange(instant, instant);
    EXPECT_EQ(proxy.rowCount(), 7);
    proxy.setDateRange(instant.addSecs(1), instant);
    EXPECT_EQ(proxy.rowCount(), 0) << "a range ending before it starts";
    proxy.setDateRange(std::nullopt, std::nullopt);
    EXPECT_EQ(proxy.rowCount(), 7);
}

TEST(TransactionFilterProxy, LimitAndRefilterCounts)
{
    QStandardItemModel source;
    // Twelve equal rows, so one pass of the filter over the source costs twelve row tests.
    Fill(source, std::vector<Row>(12));
    CountingProxy proxy;
    proxy.setSourceModel(&source);
    proxy.setLimit(5);
    EXPECT_EQ(proxy.rowCount(), 5);
    // A negative limit means no limit.
    proxy.setLimit(-1);
    EXPECT_EQ(proxy.rowCount(), 12);

    // The same text or asset twice refilters once; the same minimum twice
    // refilters twice; a new limit does not refilter.
    const auto refilters = [&](const std::function<void()>& change) {
        // Turns row tests into whole passes: 12 more tests are one refilter, 24 are two, and none
        // is zero.
        const int before = proxy.tests;
        change();
        return (proxy.tests - before) / 12;
    };
    EXPECT_EQ(refilters([&] { proxy.setSearchString("a"); proxy.setSearchString("a"); }), 1);
    EXPECT_EQ(refilters([&] { proxy.setAssetFilter("aa"); proxy.setAssetFilter("aa"); }), 1);
    EXPECT_EQ(refilters([&] { proxy.setMinAmount(1); proxy.setMinAmount(1); }), 2);
    EXPECT_EQ(refilters([&] { proxy.setLimit(3); }), 0);
}

TEST(CombinedHistoryModel, KeepsFeeLinesUnderTheirRecordsAndAppendsTheList)
{
    QStandardItemModel tree;
    Row send;
    send.txid = "send";
    Row fee;
    fee.type = TransactionRecord::Fee;
    fee.txid = "send";
    fee.amount = -3;
    QStandardItem* send_item = Item(send);
    // The fee becomes a child of the send, not a row of its own, so the tree has two top-level
    // rows.
    send_item->appendRow(Item(fee));
    tree.appendRow(send_item);
    Row received;
    received.type = TransactionRecord::ReceivedWithAddress;
    received.txid = "recv";
    tree.appendRow(Item(received));
    QStandardItemModel list;
    Row parent_chain;
    parent_chain.txid = "parent";
    list.appendRow(Item(parent_chain));

    CombinedHistoryModel combined(&tree, &list);
    QAbstractItemModelTester tester(&combined, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Two top-level rows of the tree come first, then the one row of the list, which therefore
    // sits at row 2.
    ASSERT_EQ(combined.rowCount(), 3);
    const QModelIndex send_row = combined.index(0, 0);
    ASSERT_EQ(combined.rowCount(send_row), 1);
    EXPECT_EQ(combined.index(0, 0, send_row).data(TransactionTableModel::TypeRole).toInt(), TransactionRecord::Fee);
    EXPECT_EQ(combined.index(2, 0).data(TransactionTableModel::TxHashRole).toString(), "parent");
    // Mapping has to work for a child of a tree row and for a list row, whose row number is
    // shifted by the tree's two rows.
    EXPECT_EQ(combined.mapFromSource(tree.index(0, 0, tree.index(0, 0))), combined.index(0, 0, send_row));
    EXPECT_EQ(combined.mapFromSource(list.index(0, 0)), combined.index(2, 0));

    // Through the page's proxy with recursive filtering: a fee line that
    // matches keeps its record; insertions of either source move along.
    TransactionFilterProxy proxy;
    // Without recursive filtering the send, which is no fee itself, would be hidden by the fee
    // filter and take its child with it.
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setSourceModel(&combined);
    QAbstractItemModelTester proxy_tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setTypeFilter(TransactionFilterProxy::typeBit(TransactionRecord::Fee));
    ASSERT_EQ(proxy.rowCount(), 1);
    EXPECT_EQ(proxy.rowCount(proxy.index(0, 0)), 1);
    proxy.setTypeFilter(TransactionFilterProxy::AllTypes);
    tree.insertRow(0, Item(received));
    list.appendRow(Item(parent_chain));
    tree.item(1)->appendRow(Item(fee));
    // Three tree rows and two list rows. The send has moved from row 0 to row 1 and now holds two
    // fee lines.
    EXPECT_EQ(combined.rowCount(), 5);
    EXPECT_EQ(combined.rowCount(combined.index(1, 0)), 2);
    EXPECT_EQ(proxy.rowCount(), 5);
    tree.removeRow(0);
    list.removeRow(0);
    // One row gone from either source leaves two from the tree and one from the list.
    EXPECT_EQ(combined.rowCount(), 3);
}
