// The overview page's "Korvane network" panel on a proof-of-stake chain the
// in-process node produces on alone, anchored to the parent-chain stand-in
// daemon on loopback (anchors validated, the watcher polling every second):
// the anchor line against what getanchorstatus answers at the same tip, the
// staking line with the real staker count and the producer role for a
// wallet that holds the producer's key and for one that does not, coins
// paid on the parent chain at a wallet address as the table's first line, and the
// finality line from checkpoint commitments written into the stand-in's
// parent blocks, which the node's own watcher finds, buries and judges: a
// checkpoint of an active-chain block finalizes it; one of a block the chain
// does not hold is a conflict, whose warning wins over the finality text.
#include <qt/chaintexts.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/overviewpage.h>
#include <qt/parentchainworkers.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/screenshot.h>
#include <test/qt/staking_recent_chain.h>
#include <test/qt/wallet_node.h>
#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>

#include <anchor_checkpoints.h>
#include <chainparams.h>
#include <key_io.h>
#include <script/script.h>
#include <util/strencodings.h>

#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

/** The output script of a checkpoint commitment of block at height, as hex. */
std::string CommitmentScriptHex(const uint256& block, uint32_t height)
{
    const auto c = MakeCheckpointCommitment(block, height);
    const CScript script = CScript() << OP_RETURN << std::vector<unsigned char>(c.begin(), c.end());
    return ToHexString(std::span<const uint8_t>(script.data(), script.size()));
}

/** The anchor line the page shows for a getanchorstatus answer of the "ok"
 *  kind. */
QString OkAnchorLine(const UniValue& status)
{
    return QString("<span style='color:#3ecf7a;'>Rudezu anchor: OK</span>  -  Korvane height %1, anchored to kestrin block %2")
        .arg(status["tipheight"].getInt<int>())
        .arg(status["anchorheight"].getInt<int>());
}

/** Runs the page's tick between two answers of getanchorstatus and keeps
 *  the answer when both agree (no block came in between); the chain grows
 *  every second, so it retries until a tick falls between two blocks. */
bool TickBetweenEqualAnswers(WalletRegtestNode& node, OverviewPage& page, UniValue& status)
{
    return ProcessEventsUntil([&] {
        const UniValue before = node.Rpc("getanchorstatus");
        QMetaObject::invokeMethod(&page, "updateKrvStatus");
        const UniValue after = node.Rpc("getanchorstatus");
        status = after;
        return before["tipheight"].getInt<int>() == after["tipheight"].getInt<int>() &&
               before["anchorheight"].getInt<int>() == after["anchorheight"].getInt<int>() &&
               before["anchorstatus"].get_str() == after["anchorstatus"].get_str();
    });
}

} // namespace

TEST(OverviewPageOnAnchoredStakeChain, PanelFollowsTheAnchorStakersAndCheckpoints)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ParentChainWorkers::Reopen();
    SelectParams("regtest");
    LoopbackHttpServer daemon;
    FakeParentChain parent{150};
    parent.Install(daemon);
    daemon.SetMethod("getnetworkinfo", [](const UniValue&) {
        UniValue r(UniValue::VOBJ);
        r.pushKV("version", 250000);
        r.pushKV("subversion", "/RudezuStandIn/");
        return r;
    });
    // The chain writes its addresses as the parent chain does (the scan asks
    // the parent for the wallet's addresses in this chain's own text).
    ProducingChain chain = MakeProducingChain(
        "guioverviewpos", 1000,
        {"-con_rudezu_anchor=1", "-validateanchor=1", "-parentgenesisblockhash=" + parent.At(0).GetHex(), "-mainchainrpchost=127.0.0.1",
         "-mainchainrpcport=" + std::to_string(daemon.Port()), "-mainchainrpcuser=korvane", "-mainchainrpcpassword=standin-pass",
         "-anchorpollinterval=1", "-poscheckpointdepth=6", "-pubkeyprefix=111", "-scriptprefix=196"});
    chain.options.erase(std::remove(chain.options.begin(), chain.options.end(), "-validateanchor=0"), chain.options.end());
    {
        WalletRegtestNode node(chain.options);
        std::string error;
        ASSERT_TRUE(node.Start(error)) << error;
        GuiWallets gui(node);
        node.Rpc("createwallet", Args({"producer", false, false, "", false, true}));
        node.Rpc("createwallet", Args({"other"}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 2; }));
        for (WalletModel* m : gui.models) gui.Polled(m);
        WalletModel* producer = gui.Named("producer");
        WalletModel* other = gui.Named("other");

        // The producer's wallet holds the block-signing key.
        const std::string wif = EncodeSecret(chain.key);
        const UniValue imported = ImportStakerKey(node, "producer", chain.key);
        for (const UniValue& r : imported.getValues()) ASSERT_TRUE(r["success"].isTrue()) << imported.write();

        // Blocks come, anchored to the stand-in's chain and checked against it.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            const UniValue status = node.Rpc("getanchorstatus");
            return status["tipheight"].getInt<int>() >= 3 && status["anchorstatus"].get_str() == "ok";
        })) << node.Rpc("getanchorstatus").write();

        auto owned_page = std::make_unique<OverviewPage>(gui.style.get(), nullptr);
        OverviewPage& page = *owned_page;
        page.setClientModel(&gui.client);
        page.setWalletModel(producer);
        page.resize(900, 560);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        auto* anchor = page.findChild<QLabel*>("anchorStatus");
        auto* staking = page.findChild<QLabel*>("stakingStatus");
        auto* finality = page.findChild<QLabel*>("finalityStatus");

        // The anchor line is the command's answer at the same tip.
        UniValue status;
        ASSERT_TRUE(TickBetweenEqualAnswers(node, page, status));
        ASSERT_EQ(status["anchorstatus"].get_str(), "ok") << status.write();
        EXPECT_GT(status["anchorheight"].getInt<int>(), 0);
        EXPECT_LE(status["anchorheight"].getInt<int>(), parent.Height());
        EXPECT_EQ(anchor->textFormat(), Qt::RichText);
        EXPECT_EQ(anchor->text(), OkAnchorLine(status));

        // One staker, whose key this wallet holds.
        const int stakers = int(node.Rpc("getstakerinfo").size());
        EXPECT_EQ(stakers, 1);
        EXPECT_EQ(staking->text(), QString("Staking: %1 block-signing key(s); this node produces blocks with this wallet's key").arg(stakers));
        EXPECT_FALSE(staking->text().contains(QString::fromStdString(wif))) << "the key itself is never shown";
        EXPECT_FALSE(staking->toolTip().contains(QString::fromStdString(wif)));
        // No checkpoint written yet: no finality line.
        EXPECT_EQ(node.Rpc("getcheckpointinfo")["finalized_height"].getInt<int>(), -1);
        EXPECT_FALSE(finality->isVisible());

        // The other wallet's page: the node produces with a key it lacks.
        {
            OverviewPage elsewhere(gui.style.get(), nullptr);
            elsewhere.setClientModel(&gui.client);
            elsewhere.setWalletModel(other);
            EXPECT_EQ(elsewhere.findChild<QLabel*>("stakingStatus")->text(),
                      QString("Staking: %1 block-signing key(s); this node produces blocks (another wallet's key)").arg(stakers));
        }

        // Coins on the parent chain at one of the wallet's addresses: the
        // parent-chain line of the table.
        const std::string address = node.WalletRpc("producer", "getnewaddress", Args({"", "bech32"})).get_str();
        parent.Deposit(FakeParentChain::ScriptForAddress(address), 250'000'000);
        auto* table = page.findChild<QTableWidget*>("assetBalances");
        ASSERT_TRUE(ProcessEventsUntil([&] {
            QMetaObject::invokeMethod(&page, "refreshDrxBalance");
            return table->rowCount() >= 1 && table->item(0, 2) && table->item(0, 2)->text() == "2.50000000";
        })) << page.findChild<QLabel*>("drxStatus")->text().toStdString();
        EXPECT_EQ(table->item(0, 0)->text(), GUIUtil::ParentCoinTicker());

        // A checkpoint of block 2, committed in a parent block and buried
        // six deep: the watcher finds it and block 2 is final.
        const uint256 block2 = uint256S(node.Rpc("getblockhash", Args({2})).get_str());
        parent.Extend(0, {CommitmentScriptHex(block2, 2)});
        for (int i = 0; i < 6; ++i) parent.Extend();
        ASSERT_TRUE(ProcessEventsUntil([&] { return node.Rpc("getcheckpointinfo")["finalized_height"].getInt<int>() == 2; }))
            << node.Rpc("getcheckpointinfo").write();
        const UniValue info = node.Rpc("getcheckpointinfo");
        EXPECT_EQ(info["depth"].getInt<int>(), 6);
        EXPECT_TRUE(info["conflicts"].empty()) << info.write();
        QMetaObject::invokeMethod(&page, "updateKrvStatus");
        EXPECT_TRUE(finality->isVisible());
        EXPECT_EQ(finality->text(), "Finalized up to Korvane height 2 - a checkpoint is written on Rudezu, buried 6 blocks deep.");
        EXPECT_EQ(finality->styleSheet(), "color:#3ecf7a;");
        // The anchors follow the parent chain's new blocks.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            const UniValue s = node.Rpc("getanchorstatus");
            return s["anchorstatus"].get_str() == "ok" && s["anchorheight"].getInt<int>() > status["anchorheight"].getInt<int>();
        })) << node.Rpc("getanchorstatus").write();
        ASSERT_TRUE(TickBetweenEqualAnswers(node, page, status));
        EXPECT_EQ(anchor->text(), OkAnchorLine(status));
        EXPECT_TRUE(SaveScreenshot(page, "overview_pos_anchored_finalized"));

        // A checkpoint of a block at height 1 that is not this chain's: a
        // conflict, and its warning replaces the finality text.
        uint256 stranger;
        stranger.begin()[0] = 0x5a;
        stranger.begin()[31] = 0x01;
        parent.Extend(0, {CommitmentScriptHex(stranger, 1)});
        for (int i = 0; i < 6; ++i) parent.Extend();
        ASSERT_TRUE(ProcessEventsUntil([&] { return node.Rpc("getcheckpointinfo")["conflicts"].size() == 1; }))
            << node.Rpc("getcheckpointinfo").write();
        const UniValue conflicted = node.Rpc("getcheckpointinfo");
        EXPECT_EQ(conflicted["conflicts"][0]["blockhash"].get_str(), stranger.GetHex());
        EXPECT_EQ(conflicted["finalized_height"].getInt<int>(), 2);
        QMetaObject::invokeMethod(&page, "updateKrvStatus");
        EXPECT_TRUE(finality->isVisible());
        EXPECT_EQ(finality->text(), "WARNING - CHECKPOINT CONFLICT: 1 conflicting checkpoint(s) on Rudezu. A long-range fork may be in progress; "
                                    "do not rely on finality.");
        EXPECT_EQ(finality->styleSheet(),
                  "QLabel{padding:6px;border-radius:4px;background:rgba(255,90,90,0.12);color:#ff6b6b;font-weight:bold;}");
        // The warning's padding and its two lines fit: the panel grows.
        EXPECT_TRUE(ProcessEventsUntil([&] { return finality->height() >= finality->heightForWidth(finality->width()); }))
            << finality->height() << " < " << finality->heightForWidth(finality->width());
        EXPECT_TRUE(SaveScreenshot(page, "overview_pos_checkpoint_conflict"));

        // Closed with its scans: the shutdown's wait returns once the workers are out.
        owned_page.reset();
        ParentChainWorkers::Close();
        EXPECT_EQ(ParentChainWorkers::Running(), 0);
        ParentChainWorkers::Reopen();
    }
}
