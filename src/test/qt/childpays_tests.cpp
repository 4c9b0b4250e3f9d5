// The fee dialogs on a confidential custom chain of the in-process node,
// whose coin gets a price from a loopback reference-price feed part way
// through: before it, both dialogs say no price server quotes the coin;
// after it, the currency rows fill in and the verdicts turn green (the
// replacement is enough, the pair pays above what the next block takes); a
// new price shows in the next assessment. The child-pays dialog's choice
// is then sent through the history's function: the child spends the chosen
// output of the stuck transaction, both wait in getrawmempool.
#include <qt/childpaysdialog.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/replacetxdialog.h>
#include <qt/transactionview.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/reference_prices_reset.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/util/http/loopback_http_server.h>

#include <common/args.h>
#include <referenceprices.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

bool InMempool(WalletRegtestNode& node, const std::string& txid)
{
    const UniValue pool = node.Rpc("getrawmempool");
    for (const UniValue& id : pool.getValues()) {
        if (id.get_str() == txid) return true;
    }
    return false;
}

QPushButton* Ok(QDialog& d) { return d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }

const QString GREEN = "color:#7ec87e;";
const QString ORANGE = "color:#ffb84d;";
const QString DASH = QString(QChar(0x2014));

/** The feed's price of the coin (0: no price), served as the feed's JSON. */
std::atomic<int> g_krv_price_cents{0};

} // namespace

TEST(FeeDialogsOnPricedChain, VerdictsFollowThePriceAndTheChildIsSent)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    QSettings().remove("strReferenceCurrency");
    WalletRegtestNode node({"-chain=guifeeprice", "-validateanchor=0", "-con_blocksubsidy=5000000000", "-anyonecanspendaremine=0", "-con_any_asset_fees=0"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const ReferencePricesReset reset;
    LoopbackHttpServer feed;
    feed.SetResponder([](const LoopbackHttpServer::Request&) {
        const int cents = g_krv_price_cents.load();
        return LoopbackHttpServer::Response{200, cents > 0 ? "{\"KRV\": " + std::to_string(cents / 100.0) + "}" : std::string("{}")};
    });
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:" + std::to_string(feed.Port()) + "/prices");
    {
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices.clear();
    }

    GuiWallets gui(node);
    ClientModel& client = gui.client;
    const std::unique_ptr<const PlatformStyle>& style = gui.style;
    WalletModel* model = gui.Create("w");
    ASSERT_TRUE(model);
    model->setClientModel(&client);
    const std::string mine = node.WalletRpc("w", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, mine}));
    // A transparent payment to the wallet itself (to an address without a
    // blinding key, from explicit coins: only such amounts can be
    // rewritten): both outputs are the wallet's.
    const UniValue own = node.WalletRpc("w", "getaddressinfo", Args({node.WalletRpc("w", "getnewaddress").get_str()}));
    const std::string stuck = node.WalletRpc("w", "sendtoaddress", Args({own["unconfidential"], 2})).get_str();
    ASSERT_TRUE(InMempool(node, stuck));
    const uint256 stuck_id = uint256S(stuck);

    // No price yet: both dialogs say so, in orange, and leave the currency
    // rows empty.
    {
        ReplaceTxDialog dialog(*model, stuck_id, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(dialog.loaded());
        auto* verdict = dialog.findChild<QLabel*>("verdict");
        ASSERT_TRUE(ProcessEventsUntil([&] { return verdict->text().startsWith("This node would take the replacement (it asks "); }))
            << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().contains("no price server it reads quotes KRV")) << verdict->text().toStdString();
        EXPECT_EQ(verdict->styleSheet(), ORANGE);
        EXPECT_EQ(dialog.findChild<QLineEdit*>("original2")->text(), DASH);
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("replacement2")->text().isEmpty());
        EXPECT_FALSE(dialog.findChild<QLineEdit*>("replacement2")->isEnabled());
    }
    {
        ChildPaysDialog dialog(*model, stuck_id);
        ASSERT_TRUE(dialog.loaded()) << "the chain's coin is a named asset: its outputs are offered";
        auto* advice = dialog.findChild<QLabel*>("advice");
        ASSERT_TRUE(ProcessEventsUntil([&] { return !advice->text().isEmpty(); }));
        EXPECT_TRUE(advice->text().startsWith("The stuck transaction pays its fee in KRV, and no price server this node reads quotes it"))
            << advice->text().toStdString();
        EXPECT_EQ(advice->styleSheet(), ORANGE);
    }

    // The feed quotes the coin at 2 USD.
    g_krv_price_cents = 200;
    ASSERT_EQ(RefreshReferencePrices(), 1);
    {
        ReplaceTxDialog dialog(*model, stuck_id, ReplaceTxDialog::BumpFee);
        ASSERT_TRUE(dialog.loaded());
        dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* verdict = dialog.findChild<QLabel*>("verdict");
        ASSERT_TRUE(ProcessEventsUntil([&] { return verdict->styleSheet() == GREEN; })) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().startsWith("Enough to replace it: this node takes the replacement from ")) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().endsWith("Blocks are not full, so nothing else is competing for the space.")) << verdict->text().toStdString();
        EXPECT_TRUE(verdict->text().contains(" USD)")) << "the minimum in the reference currency too: " << verdict->text().toStdString();
        auto* original2 = dialog.findChild<QLineEdit*>("original2");
        auto* replacement2 = dialog.findChild<QLineEdit*>("replacement2");
        EXPECT_NE(original2->text(), DASH);
        EXPECT_FALSE(replacement2->text().isEmpty());
        EXPECT_TRUE(replacement2->isEnabled());
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("difference2")->text().startsWith("+")) << "the replacement pays more";
        EXPECT_TRUE(Ok(dialog)->isEnabled());
        EXPECT_TRUE(SaveScreenshot(dialog, "replacetx_bumpfee_priced"));

        // Twice the price: the same rate is worth twice as much in dollars.
        const double before = replacement2->text().toDouble();
        g_krv_price_cents = 400;
        ASSERT_EQ(RefreshReferencePrices(), 1);
        auto* cell1 = dialog.findChild<QLineEdit*>("replacement1");
        const QString rate_text = cell1->text();
        cell1->selectAll();
        QTest::keyClicks(cell1, rate_text);
        ASSERT_TRUE(ProcessEventsUntil([&] { return std::abs(replacement2->text().toDouble() - 2 * before) < 1e-7; }))
            << replacement2->text().toStdString() << " after " << before;
        // A dollar figure typed into its cell sets the coin rate at the new price.
        replacement2->selectAll();
        QTest::keyClicks(replacement2, "0.0008");
        EXPECT_EQ(cell1->text(), "0.0002") << "0.0008 USD at 4 USD per coin";
    }

    // The child with a price: green when the pair clears the next block's rate.
    ChildPaysDialog dialog(*model, stuck_id);
    ASSERT_TRUE(dialog.loaded());
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 0)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* advice = dialog.findChild<QLabel*>("advice");
    ASSERT_TRUE(ProcessEventsUntil([&] { return advice->styleSheet() == GREEN; })) << advice->text().toStdString();
    EXPECT_TRUE(advice->text().startsWith("Together they pay above what the next block is taking (")) << advice->text().toStdString();
    EXPECT_TRUE(advice->text().contains(" USD) per 100 bytes")) << advice->text().toStdString();
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("child2")->text().isEmpty());
    EXPECT_NE(dialog.findChild<QLineEdit*>("stuck2")->text(), DASH);
    auto* output_box = dialog.findChild<QComboBox*>("output");
    EXPECT_EQ(output_box->count(), 2) << "the payment and the change, both the wallet's";
    output_box->setCurrentIndex(1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Ok(dialog)->isEnabled(); })) << advice->text().toStdString();
    EXPECT_TRUE(SaveScreenshot(dialog, "childpays_priced"));
    EXPECT_TRUE(dialog.recipient().size() > 0) << "a new address of the wallet";

    // OK's choice through the history's function.
    TransactionView view(style.get());
    view.setModel(model);
    const uint32_t chosen = dialog.outputIndex();
    ASSERT_TRUE(view.speedUpWith(stuck_id, chosen, dialog.recipient(), dialog.amount(), dialog.feeAsset(), dialog.feeRate()));
    const UniValue pool = node.Rpc("getrawmempool");
    ASSERT_EQ(pool.size(), 2u) << pool.write();
    EXPECT_TRUE(InMempool(node, stuck)) << "the parent stays";
    std::string child;
    for (const UniValue& id : pool.getValues()) {
        if (id.get_str() != stuck) child = id.get_str();
    }
    const UniValue decoded = node.Rpc("getrawtransaction", Args({child, true}));
    bool spends_chosen = false;
    for (const UniValue& in : decoded["vin"].getValues()) {
        spends_chosen |= in["txid"].get_str() == stuck && in["vout"].getInt<uint32_t>() == chosen;
    }
    EXPECT_TRUE(spends_chosen) << decoded.write();
    const UniValue entry = node.Rpc("getmempoolentry", Args({stuck}));
    EXPECT_EQ(entry["descendantcount"].getInt<int>(), 2) << entry.write();
}
