// The fee dialogs against a next block that is really full: a confidential
// custom chain of the in-process node whose blocks are kept small
// (-blockmaxweight), its coin priced by a loopback feed, a stuck payment
// made two hours ago (mock time) at a low rate, and a second wallet's
// payments at a higher rate until the node's own projection says the next
// block ran out of room. Before the fill the stuck payment already pays
// what the queue asks, so both dialogs say a fee is not the problem; after
// it they weigh fees against the rate the full block takes, and the figure
// their texts name is the node's own (getmempoolcongestion). Rates are
// typed into the fee cells as a user types them.
#include <qt/childpaysdialog.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/replacetxdialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/reference_prices_reset.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/util/http/loopback_http_server.h>

#include <common/args.h>
#include <pos/policy_asset.h>
#include <referenceprices.h>
#include <txmempool_fee_state.h>
#include <assets/asset_info.h>
#include <util/time.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const QString GREEN = "color:#7ec87e;";
const QString ORANGE = "color:#ffb84d;";

QPushButton* Ok(QDialog& d) { return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }

/** Replaces the cell's text by typing, key by key. */
void Type(QLineEdit* cell, const QString& text)
{
    cell->selectAll();
    QTest::keyClick(cell, Qt::Key_Backspace);
    QTest::keyClicks(cell, text);
}

/** A rate (atoms per 1000 vbytes of a coin of 8 decimals) as the per-100-byte
 *  cell shows it. */
QString Per100(CAmount rate) { return GUIUtil::FormatTrimmedDecimal(double(rate) / 1e9, 9); }

/** The dialog's 250 ms single-shot timer of the drafted pass. */
QTimer* Debounce(QDialog& dialog)
{
    for (QTimer* timer : dialog.findChildren<QTimer*>()) {
        if (timer->isSingleShot() && timer->interval() == 250) return timer;
    }
    return nullptr;
}

void Show(QDialog& dialog)
{
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

} // namespace

TEST(FeeDialogsOnFullNextBlock, VerdictsWeighTheRateTheFullBlockTakes)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    QSettings().remove("strReferenceCurrency");
    // Room for a handful of payments in a block.
    WalletRegtestNode node({"-chain=guifeefull", "-validateanchor=0", "-con_blocksubsidy=5000000000", "-anyonecanspendaremine=0",
                            "-con_any_asset_fees=0", "-blockmaxweight=20000"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const ReferencePricesReset reset;
    LoopbackHttpServer feed;
    feed.SetResponder([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{200, "{\"KRV\": 2.0}"}; });
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:" + std::to_string(feed.Port()) + "/prices");
    {
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices.clear();
    }
    ASSERT_EQ(RefreshReferencePrices(), 1);

    GuiWallets gui(node);
    ClientModel& client = gui.client;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    model->setClientModel(&client);
    node.Rpc("createwallet", Args({"filler"}));
    const std::string filler_address = node.WalletRpc("filler", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({30, filler_address}));
    node.Rpc("generatetoaddress", Args({101, node.WalletRpc("w", "getnewaddress").get_str()}));
    ASSERT_EQ(node.Node().getAssetInfo(g_policy_asset).precision, 8);

    // The stuck payment: transparent, to the wallet itself (both outputs
    // are its own), at 2 atoms per vbyte, two hours ago.
    const UniValue own = node.WalletRpc("w", "getaddressinfo", Args({node.WalletRpc("w", "getnewaddress").get_str()}));
    node.Rpc("setmocktime", Args({GetTimeSeconds() - 7200}));
    UniValue send(UniValue::VOBJ);
    send.pushKV("address", own["unconfidential"]);
    send.pushKV("amount", 2);
    send.pushKV("fee_rate", 2);
    const uint256 stuck = uint256S(node.WalletRpc("w", "sendtoaddress", send).get_str());
    node.Rpc("setmocktime", Args({0}));

    // Nothing else waits: the payment pays what the next block asks and has
    // waited long, so no fee is the cure.
    ASSERT_FALSE(node.Rpc("getmempoolcongestion")["next_block_full"].get_bool());
    {
        ReplaceTxDialog dialog(*model, stuck, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(dialog.loaded());
        Show(dialog);
        auto* verdict = dialog.findChild<QLabel*>("verdict");
        EXPECT_TRUE(verdict->text().startsWith("This has been waiting ")) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().contains(" minutes while already paying above what recent blocks took.")) << verdict->text().toStdString();
        EXPECT_EQ(verdict->styleSheet(), ORANGE);
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_waiting_not_a_fee_problem"));
    }
    {
        ChildPaysDialog dialog(*model, stuck);
        ASSERT_TRUE(dialog.loaded());
        auto* advice = dialog.findChild<QLabel*>("advice");
        EXPECT_TRUE(advice->text().startsWith("The stuck transaction has been waiting ")) << advice->text().toStdString();
        EXPECT_EQ(advice->styleSheet(), ORANGE);
    }

    // Another wallet's payments at 100 atoms per vbyte until the node's
    // projection of the next block runs out of room.
    UniValue congestion;
    for (int i = 0; i < 60; ++i) {
        UniValue fill(UniValue::VOBJ);
        fill.pushKV("address", node.WalletRpc("filler", "getaddressinfo", Args({filler_address}))["unconfidential"]);
        fill.pushKV("amount", 1);
        fill.pushKV("fee_rate", 100);
        node.WalletRpc("filler", "sendtoaddress", fill);
        congestion = node.Rpc("getmempoolcongestion");
        if (congestion["next_block_full"].get_bool()) break;
    }
    ASSERT_TRUE(congestion["next_block_full"].get_bool()) << congestion.write();
    const CAmount N = congestion["next_block_min_atoms_per_kvb"].getInt<int64_t>();
    const MempoolFeeState state = node.Node().getMempoolFeeState();
    EXPECT_TRUE(state.next_block_full);
    EXPECT_EQ(state.next_block_min_feerate, N);
    ASSERT_GT(N, 40000) << "the fill pays 100000 per kvB, the stuck payment 2000";
    // The rate the full block takes, as the texts name it: per 100 bytes in
    // the coin, and in dollars at 2 USD.
    const QString next_text = Per100(N) + " KRV (≈ " + QString::number(double(N) / 1e9 * 2, 'f', 8) + " USD)";

    {
        ReplaceTxDialog dialog(*model, stuck, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(dialog.loaded());
        Show(dialog);
        auto* verdict = dialog.findChild<QLabel*>("verdict");
        auto* cell1 = dialog.findChild<QLineEdit*>("replacement1");
        // The starting rate clears the full block's: green, the node's figure named.
        EXPECT_GE(dialog.feeRate(), N + 5000);
        ASSERT_EQ(verdict->styleSheet(), GREEN) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().startsWith("Enough to replace it: this node takes the replacement from ")) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().endsWith(", and blocks being full, the rate above also clears the " + next_text +
                                             " per 100 bytes the next block is taking."))
            << verdict->text().toStdString() << "\nexpected the figure " << next_text.toStdString();
        EXPECT_TRUE(Ok(dialog)->isEnabled());
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_fullblock_clears"));

        // Half the full block's rate: enough to replace, but it would wait.
        const CAmount half = N / 2 / 10 * 10;
        Type(cell1, Per100(half));
        EXPECT_EQ(dialog.feeRate(), half);
        const QString under = "Enough for this node to take the replacement, but under the " + next_text +
                              " per 100 bytes the next block is taking: it would replace the original and then wait in the same queue.";
        EXPECT_EQ(verdict->text(), under);
        EXPECT_EQ(verdict->styleSheet(), ORANGE);
        EXPECT_TRUE(Ok(dialog)->isEnabled()) << "a warning, not a refusal";
        // The drafted pass 250 ms after the last key keeps it.
        QTimer* debounce = Debounce(dialog);
        ASSERT_TRUE(debounce);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !debounce->isActive(); }));
        EXPECT_EQ(verdict->text(), under);
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_fullblock_under"));

        // A rate the node would not take: "Too little" wins over the full block.
        Type(cell1, "0.00000001");
        EXPECT_EQ(dialog.feeRate(), 10);
        EXPECT_TRUE(verdict->text().startsWith("Too little: this node would keep the original. The replacement has to pay at least "))
            << verdict->text().toStdString();
        EXPECT_EQ(verdict->styleSheet(), ORANGE);
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        // Typing drafts nothing; the pass 250 ms after the last key drafts
        // once, and the wallet's refusal then leads.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !debounce->isActive(); }));
        EXPECT_TRUE(verdict->text().startsWith("The wallet will not build this: Insufficient total fee ")) << verdict->text().toStdString();
        EXPECT_TRUE(dialog.findChild<QLabel*>("notes")->text().contains("as an estimate: the wallet could not draft the replacement (Insufficient total fee "))
            << dialog.findChild<QLabel*>("notes")->text().toStdString();
        EXPECT_FALSE(Ok(dialog)->isEnabled());

        // Twice the full block's rate: green again.
        Type(cell1, Per100(2 * N / 10 * 10));
        EXPECT_EQ(verdict->styleSheet(), GREEN) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().contains("the rate above also clears the " + next_text)) << verdict->text().toStdString();
        EXPECT_TRUE(Ok(dialog)->isEnabled());
    }

    // The child: its starting rate carries the pair above the full block's.
    ChildPaysDialog dialog(*model, stuck);
    ASSERT_TRUE(dialog.loaded());
    Show(dialog);
    auto* advice = dialog.findChild<QLabel*>("advice");
    auto* child1 = dialog.findChild<QLineEdit*>("child1");
    // Five times what an 1100-byte child alone needs to lift the parent to
    // the full block's rate.
    const int64_t parent_size = node.Rpc("getmempoolentry", Args({stuck.GetHex()}))["vsize"].getInt<int64_t>();
    EXPECT_EQ(dialog.feeRate(), ChildStartingRate(N, parent_size));
    const QString above = "Together they pay above what the next block is taking (" + next_text +
                          " per 100 bytes), so a producer has reason to take both.";
    EXPECT_EQ(advice->text(), above);
    EXPECT_EQ(advice->styleSheet(), GREEN);
    EXPECT_TRUE(SaveScreenshot(dialog, "childpays_fullblock_carries"));

    // A child at 10 atoms per kvB is one the node would not relay at all:
    // refused, OK greyed.
    Type(child1, "0.00000001");
    EXPECT_EQ(dialog.feeRate(), 10);
    EXPECT_TRUE(advice->text().startsWith("Too little: this node would not relay the child. The child has to pay at least "))
        << advice->text().toStdString();
    EXPECT_EQ(advice->styleSheet(), ORANGE);
    EXPECT_FALSE(Ok(dialog)->isEnabled()) << "the node would refuse the child";
    EXPECT_TRUE(SaveScreenshot(dialog, "childpays_fullblock_not_relayed"));
    // At the relay minimum the child travels but leaves the pair under the
    // full block's rate.
    const MempoolFeeState relay_state = node.Node().getMempoolFeeState();
    const CAmount relay = std::max(relay_state.minrelaytxfee, relay_state.mempoolminfee);
    Type(child1, Per100(relay));
    EXPECT_EQ(dialog.feeRate(), relay);
    const QString below = "Together they still pay less than the next block is taking (" + next_text +
                          " per 100 bytes). The child would sit beside the parent instead of carrying it.";
    EXPECT_EQ(advice->text(), below);
    EXPECT_EQ(advice->styleSheet(), ORANGE);
    EXPECT_TRUE(Ok(dialog)->isEnabled()) << "a warning, not a refusal";
    EXPECT_TRUE(SaveScreenshot(dialog, "childpays_fullblock_under"));

    // An address that is none wins over the package rate.
    auto* recipient = dialog.findChild<QLineEdit*>("recipient");
    const QString address = recipient->text();
    Type(recipient, "not-an-address");
    ASSERT_TRUE(ProcessEventsUntil([&] { return advice->text() == "Enter a valid address and amount for the child."; })) << advice->text().toStdString();
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    Type(recipient, address);
    ASSERT_TRUE(ProcessEventsUntil([&] { return advice->text() == below; })) << advice->text().toStdString();

    // Enough per 100 bytes to carry both: green again.
    Type(child1, Per100(4 * N / 10 * 10));
    EXPECT_EQ(advice->text(), above);
    EXPECT_EQ(advice->styleSheet(), GREEN);

    // Cells to rates: 0.5 coin per 100 bytes is 500000000 per kvB; a total
    // of 2 coins is 2 * 10^8 * 1000 over the drafted child's size.
    Type(child1, "0.5");
    EXPECT_EQ(dialog.feeRate(), 500000000);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Debounce(dialog)->isActive(); }));
    int64_t child_size = 0;
    QString draft_error;
    ASSERT_TRUE(model->previewChildTransaction(stuck, dialog.outputIndex(), dialog.recipient(), dialog.amount(), dialog.feeAsset(),
                                               CFeeRate(CAmount(1000)), child_size, draft_error))
        << draft_error.toStdString();
    Type(dialog.findChild<QLineEdit*>("child3"), "2");
    const bool estimated = dialog.findChild<QLabel*>("notes")->text().contains("The child's size is an estimate (1100 bytes)");
    EXPECT_EQ(dialog.feeRate(), std::llround(2e11 / double(estimated ? 1100 : child_size)))
        << "child of " << child_size << " bytes" << (estimated ? ", sized as the estimate" : "");

    // A payment to two recipients made of the stuck payment's unconfirmed
    // change: no fee moves it before its parent confirms, whatever the rate
    // (this wins over the full block's verdicts), and a replacement here
    // would pay only one of the two.
    UniValue two(UniValue::VOBJ);
    for (int i = 0; i < 2; ++i) {
        const std::string payee = node.WalletRpc("filler", "getnewaddress").get_str();
        two.pushKV(node.WalletRpc("filler", "getaddressinfo", Args({payee}))["unconfidential"].get_str(), 1);
    }
    const uint256 second = uint256S(node.WalletRpc("w", "sendmany", Args({"", two})).get_str());
    const UniValue decoded = node.Rpc("getrawtransaction", Args({second.GetHex(), true}));
    ASSERT_EQ(decoded["vin"][0]["txid"].get_str(), stuck.GetHex()) << "spends the stuck payment's change";
    const QString unconfirmed_parent = "This payment spends an output of " + QString::fromStdString(stuck.GetHex()) +
                                       ", which has not confirmed. Until that transaction does, peers cannot see the coin being spent and "
                                       "will refuse this one whatever it pays — a higher fee here is not what is holding it back. Replace "
                                       "THAT transaction instead.";
    {
        ReplaceTxDialog bump(*model, second, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(bump.loaded());
        Show(bump);
        auto* verdict = bump.findChild<QLabel*>("verdict");
        EXPECT_EQ(verdict->text(), unconfirmed_parent);
        EXPECT_EQ(verdict->styleSheet(), ORANGE);
        Type(bump.findChild<QLineEdit*>("replacement1"), Per100(2 * N / 10 * 10));
        EXPECT_EQ(verdict->text(), unconfirmed_parent) << "a rate that clears the full block changes nothing";
        EXPECT_TRUE(SaveScreenshot(bump, "replacetx_unconfirmed_parent"));
    }
    {
        ReplaceTxDialog replace(*model, second, ReplaceTxDialog::Replace);
        ASSERT_TRUE(replace.loaded());
        Show(replace);
        auto* warning = replace.findChild<QLabel*>("warning");
        EXPECT_TRUE(warning->isVisible());
        EXPECT_EQ(warning->text(), "The original pays 2 recipients, and a replacement made here pays only the one above — the others would not be "
                                   "paid at all.");
        EXPECT_EQ(replace.findChild<QLabel*>("verdict")->text(), unconfirmed_parent);
        EXPECT_TRUE(SaveScreenshot(replace, "replacetx_replace_two_recipients"));
    }
}
