// The child-pays dialog on a payment another wallet sent, on regtest (no
// fee outputs: the receiving wallet cannot tell the fee from its own
// inputs). The stuck transaction's fee is the mempool entry's: the summary,
// the "Stuck transaction" column and the "Both together" totals carry it
// instead of a parent that paid nothing.
#include <qt/childpaysdialog.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>

#include <chainparams_globals.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

/** A figure of at most 8 decimals (a cell's text, a JSON amount) in atoms. */
CAmount Atoms(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return std::llround(value * 1e8);
}

} // namespace

TEST(ChildPaysOnReceivedPayment, TheStuckFeeIsThePoolEntrysOnAChainWithoutFeeOutputs)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ASSERT_FALSE(g_con_quillonmode) << "regtest has no fee outputs";
    GuiWallets gui(node);
    WalletModel* alice = gui.Create("alice");
    ASSERT_TRUE(alice);
    alice->setClientModel(&gui.client);
    ASSERT_TRUE(gui.Create("bob"));
    node.Rpc("generatetoaddress", Args({101, node.WalletRpc("bob", "getnewaddress").get_str()}));
    const std::string to = node.WalletRpc("alice", "getnewaddress").get_str();
    const std::string txid = node.WalletRpc("bob", "sendtoaddress", Args({to, 5})).get_str();
    // Alice's wallet hears of the payment through the node's notification
    // queue, on another thread: the dialog reads her wallet once it has.
    node.Rpc("syncwithvalidationinterfacequeue");
    const UniValue entry = node.Rpc("getmempoolentry", Args({txid}));
    const CAmount fee = Atoms(QString::fromStdString(entry["fees"]["base"].getValStr()));
    const int64_t vsize = entry["vsize"].getInt<int64_t>();
    ASSERT_GT(fee, 0);

    ChildPaysDialog dialog(*alice, uint256S(txid));
    ASSERT_TRUE(dialog.loaded()) << "the received output is offered";
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* advice = dialog.findChild<QLabel*>("advice");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !advice->text().isEmpty(); }));
    const QString fee_text = QString::number(double(fee) / 1e8, 'f', 8) + " KRV";
    const QString summary = dialog.findChild<QLabel*>("summary")->text();
    EXPECT_TRUE(summary.endsWith(", " + QString::number(vsize) + " bytes, fee " + fee_text + ".")) << summary.toStdString();

    auto cell = [&](const char* name) { return dialog.findChild<QLineEdit*>(name)->text(); };
    EXPECT_EQ(Atoms(cell("stuck3")), fee) << cell("stuck3").toStdString();
    // Per 100 bytes, to the nine decimals the cell shows.
    EXPECT_NEAR(cell("stuck1").toDouble(), double(fee) * 100 / double(vsize) / 1e8, 0.6e-9) << cell("stuck1").toStdString();
    // The pair is credited with what the stuck one paid: the totals of the
    // two add up (to an atom of rounding).
    EXPECT_NEAR(double(Atoms(cell("both3")) - Atoms(cell("child3"))), double(fee), 1.0)
        << cell("both3").toStdString() << " " << cell("child3").toStdString();
    EXPECT_GT(Atoms(cell("both1")), 0);
    EXPECT_TRUE(SaveScreenshot(dialog, "childpays_received_regtest"));
}
