// The parent-chain transaction model: rows built from the scan's outputs
// and the wallet's recorded sends (a send's own outputs are not receipts),
// newest first, and every column and role as the history's rows answer
// them, checked under Qt's model tester; a refresh before a wallet model
// changes nothing.
#include <qt/chaintexts.h>
#include <qt/parentchaintxmodel.h>

#include <chainparams.h>

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// The amount stays text, as the scan delivers it, so a case can hand over something that does not
// parse. The address is derived from the txid: "t1" gives "addr-t1".
GUIUtil::ParentChainUtxo Utxo(const char* txid, const char* amount, int64_t time, int confirmations)
{
    GUIUtil::ParentChainUtxo u;
    u.txid = txid;
    u.amount = amount;
    u.time = time;
    u.confirmations = confirmations;
    u.address = QStringLiteral("addr-%1").arg(txid);
    return u;
}

} // namespace

// Rows go in through BuildRows and applyRows, which need no wallet, so the model is exercised
// without a node.
TEST(ParentChainTxModel, RowsRolesAndOrder)
{
    SelectParams("regtest");
    ParentChainTxModel model;
    // The tester is attached before the first row arrives, so it watches each later change of the
    // model. In Fatal mode a broken model contract aborts the run instead of only logging.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.refresh({Utxo("t1", "1.5", 100, 3)}, 7);
    EXPECT_EQ(model.rowCount(), 0) << "no wallet model: nothing happens";

    // Amounts of sends are integers in the smallest unit: 150000000 is 1.5 coins. Confirmations of
    // -1 mean the count is not known yet, which the tooltip below puts into words.
    DrxSend send;
    send.txid = "t2";
    send.address = "elsewhere";
    send.amount = 150000000;
    send.time = 200;
    send.confirmations = -1;
    // Copied before the edits, so address and amount match the first send and only txid, time and
    // confirmations differ. A time of 0 stands for no date.
    DrxSend undated = send;
    undated.txid = "t3";
    undated.time = 0;
    undated.confirmations = 6;
    // Three outputs and two sends make four rows, because t2 is on both sides and its output is
    // dropped. The confirmed output t2 does not alter the send's row either, which still waits for
    // its count.
    model.applyRows(ParentChainTxModel::BuildRows({Utxo("t1", "1.5", 100, 0), Utxo("t2", "0.2", 150, 3), Utxo("t4", "bad", 50, 3)},
                                                  {send, undated}));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // Newest first; t2's own output is not a receipt.
    const QStringList order{model.index(0, 0).data(ParentChainTxModel::TxHashRole).toString(),
                            model.index(1, 0).data(ParentChainTxModel::TxHashRole).toString(),
                            model.index(2, 0).data(ParentChainTxModel::TxHashRole).toString(),
                            model.index(3, 0).data(ParentChainTxModel::TxHashRole).toString()};
    // The times behind this order are 200, 100, 50 and 0, so an undated row sinks to the end.
    EXPECT_EQ(order, (QStringList{"t2", "t1", "t4", "t3"}));

    const QString ticker = GUIUtil::ParentCoinTicker();
    const QModelIndex sent = model.index(0, 5);
    EXPECT_EQ(sent.data().toString(), "-1.50000000 " + ticker);
    // Sends are negative in the raw roles as well as in the text. The edit role returns the plain
    // integer so that sorting compares numbers, not formatted strings.
    EXPECT_EQ(sent.data(ParentChainTxModel::AmountRole).toLongLong(), -150000000);
    EXPECT_EQ(sent.data(ParentChainTxModel::FormattedAmountRole).toString(), "-1.50000000");
    EXPECT_EQ(sent.data(Qt::EditRole).toLongLong(), -150000000);
    // 0x82 is Qt::AlignRight (0x02) combined with Qt::AlignVCenter (0x80).
    EXPECT_EQ(sent.data(Qt::TextAlignmentRole).toInt(), 0x82);
    EXPECT_EQ(model.index(0, 3).data().toString(), "Sent to");
    EXPECT_EQ(model.index(0, 0).data(ParentChainTxModel::TypeRole).toInt(), 2);
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(),
              "Sent on the Rudezu parent chain\nTransaction id: t2\nConfirmations: waiting for the parent chain to say");
    EXPECT_EQ(model.index(1, 5).data().toString(), "1.50000000 " + ticker);
    EXPECT_EQ(model.index(1, 3).data().toString(), "Received with");
    EXPECT_EQ(model.index(1, 0).data(ParentChainTxModel::TypeRole).toInt(), 4);
    EXPECT_EQ(model.index(1, 0).data(ParentChainTxModel::StatusRole).toInt(), 1);
    EXPECT_FALSE(model.index(1, 0).data(ParentChainTxModel::ConfirmedRole).toBool());
    EXPECT_EQ(model.index(2, 5).data(ParentChainTxModel::AmountRole).toLongLong(), 0) << "an unparsable amount counts 0";
    // Three confirmations already count as confirmed here, while the icon below changes to the
    // confirmed one only at six.
    EXPECT_TRUE(model.index(2, 0).data(ParentChainTxModel::ConfirmedRole).toBool());
    // The undated send: empty date, a sort key of twenty zeros.
    EXPECT_EQ(model.index(3, 2).data().toString(), "");
    // The time is padded to twenty digits so that comparing the keys as text gives the same order
    // as comparing the times; the txid at the end keeps rows of equal time apart.
    EXPECT_EQ(model.index(3, 2).data(Qt::EditRole).toString(), "00000000000000000000-drx-t3");
    EXPECT_EQ(model.index(0, 2).data(Qt::EditRole).toString(), "00000000000000000200-drx-t2");
    // No price for the parent coin: an empty value, sorting as 0.
    EXPECT_EQ(model.index(0, 6).data().toString(), "");
    EXPECT_EQ(model.index(0, 6).data(Qt::EditRole).toDouble(), 0.0);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(model.index(r, 0).data(ParentChainTxModel::ParentChainRole).toBool());
    EXPECT_FALSE(model.index(0, 0).data(ParentChainTxModel::WatchonlyRole).toBool());
    EXPECT_FALSE(model.index(0, 0).data(Qt::UserRole + 3).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.index(9, 0).data().isValid());

    struct Icon {
        int confirmations;
        const char* name;
    };
    // The icon number runs one ahead at the low end: unknown (-1) takes icon 0 and zero
    // confirmations take icon 1. From there the samples 3 and 5 use their own number, and 6 leaves
    // the numbered icons.
    for (const Icon& i : {Icon{-1, ":/icons/transaction_0"}, Icon{0, ":/icons/transaction_1"}, Icon{3, ":/icons/transaction_3"},
                          Icon{5, ":/icons/transaction_5"}, Icon{6, ":/icons/transaction_confirmed"}}) {
        EXPECT_EQ(ParentChainTxModel::DecorationIconName(i.confirmations), i.name);
    }
    model.applyRows({});
    EXPECT_EQ(model.rowCount(), 0);
}
