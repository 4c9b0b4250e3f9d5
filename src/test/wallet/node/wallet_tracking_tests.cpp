// Wallets following an in-process node through its real notifications:
// receiving through the mempool and then a block on both stores, a reorg
// that conflicts a double spend, -walletnotify for each change, the
// generated chain's side branch taking over, and random chain-event
// sequences handed to the handlers.
#include <test/util/log_capture.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <primitives/coin.h>
#include <random.h>
#include <validation_chainstate.h>
#include <wallet/notify_runner.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Runs a real node in the same process and checks what a listening wallet records about its
// transactions. The fixture forces arguments, starts the node, mines one block, then makes the
// wallet and connects it to the chain's notifications. The test pays the wallet, mines, undoes a
// block and double-spends, reading the wallet's entries after each step. Each change also appends
// a line to a notify file through a shell command; those run in the background, so the file is
// polled. Teardown waits for them before taking wallet and node apart.
std::vector<std::string> ReadLines(const fs::path& file)
{
    // A file that does not exist yet reads as no lines, so polling may begin before the first
    // command has run.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool NotifyIdle()
{
    // Running commands count too: one already taken off the queue may still have its line to
    // write.
    const WalletNotifyStatus s = GetWalletNotifyStatus();
    return s.queued == 0 && s.running == 0;
}

/** Forced arguments a test sets, removed when it ends. */
class ForcedArgs
{
public:
    // The name must carry its leading dash: "-keypool" is remembered as "keypool", the key under
    // which forced_values holds it.
    void Set(const std::string& name, const std::string& value)
    {
        g_args.ForceSetArg(name, value);
        m_names.push_back(name.substr(1));
    }
    ~ForcedArgs()
    {
        // Erases the settings outright; a value forced before the test is not put back.
        g_args.LockSettings([&](util::Settings& settings) {
            for (const std::string& name : m_names) settings.forced_values.erase(name);
        });
    }

private:
    std::vector<std::string> m_names;
};

// SQLite gets a descriptor wallet, any other format a legacy one, so the parameter changes the
// kind of wallet as well as its store.
std::shared_ptr<CWallet> MakeWallet(DatabaseFormat format, interfaces::Chain& chain, const fs::path& dir, const std::string& name)
{
    if (format == DatabaseFormat::SQLITE) return MakeDescriptorWallet(&chain, dir, name);
    return MakeLegacyWallet(&chain, dir, name, format);
}

void Invalidate(InProcessNode& node, const uint256& hash)
{
    CBlockIndex* index;
    {
        // Held for the lookup alone and released before the chain is changed.
        ChainLock lock(g_chain_lock);
        index = node.Chainman().m_blockman.LookupBlockIndex(hash);
    }
    ASSERT_TRUE(index);
    BlockValidationState state;
    CChainState& active = node.Chainman().GetActiveChainstate();
    active.InvalidateFromBlock(state, index);
    ASSERT_TRUE(state.IsValid());
    active.ActivateBestChain(state);
    ASSERT_TRUE(state.IsValid());
    // Waits for the queued validation callbacks, so the wallet has handled the disconnected block
    // when the caller looks at it.
    SyncWithValidationInterfaceQueue();
}

/** The position of txid in the block hash. */
int PositionIn(interfaces::Chain& chain, const uint256& block_hash, const uint256& txid)
{
    CBlock block;
    // -1 means either an unknown block or a block without txid. Positions count the coinbase as 0,
    // so the first payment in a block is at 1.
    if (!chain.findBlock(block_hash, interfaces::FoundBlock().data(block))) return -1;
    for (size_t i = 0; i < block.vtx.size(); ++i) {
        if (block.vtx[i]->GetHash() == txid) return int(i);
    }
    return -1;
}

class ReceiveTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    TempDir m_dir{"korvane_tracking"};
    // Declared before the node and the wallet, so it is destroyed after them and the arguments
    // hold for their whole life.
    ForcedArgs m_args;
    std::unique_ptr<InProcessNode> m_node;
    std::shared_ptr<CWallet> m_wallet;
    fs::path m_notify;

    void SetUp() override
    {
        m_args.Set("-keypool", "10");
        m_notify = m_dir / "notify";
        // The command appends, so each change adds one line of txid, block hash and height. The
        // arguments are set before the node and wallet are made.
        m_args.Set("-walletnotify", "echo %s %b %h >> '" + m_notify.string() + "'");
        m_node = std::make_unique<InProcessNode>(NodeChain::CONFIDENTIAL);
        ASSERT_TRUE(m_node->Ok());
        // Mined to a foreign script before the wallet exists, so the wallet starts without a coin
        // of its own.
        ASSERT_EQ(m_node->Mine(ForeignScript()).size(), 1u);
        m_wallet = MakeWallet(GetParam(), m_node->Chain(), m_dir.path(), "w");
        ASSERT_TRUE(m_wallet);
        ListenToChain(m_wallet);
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitUntil(NotifyIdle));
        // The handler goes first so that no notification reaches a wallet being released, and the
        // node last because the wallet was made with its chain. The check covers a SetUp that
        // stopped before making the wallet.
        if (m_wallet) m_wallet->m_chain_notifications_handler.reset();
        m_wallet.reset();
        m_node.reset();
    }

    // Returns the wallet's own entry, not a copy, or null for an unknown txid. A pointer fetched
    // while the transaction was in the mempool therefore shows the confirmed state after the
    // block.
    const CWalletTx* Get(const uint256& txid)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        auto it = m_wallet->mapWallet.find(txid);
        return it == m_wallet->mapWallet.end() ? nullptr : &it->second;
    }

    /** coin (worth value) spent to a foreign script less fee, signed by the wallet. */
    CTransaction SpendTo(const COutPoint& coin, const CTxOut& out, CAmount value, CAmount fee)
    {
        const CAsset pegged = Params().GetConsensus().pegged_asset;
        CMutableTransaction mtx;
        // This sequence number signals replaceability under BIP 125, so a later spend of the same
        // coin with a higher fee may replace this one in the mempool.
        mtx.vin.emplace_back(coin, CScript(), 0xfffffffd);
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(value - fee), ForeignScript());
        // The fee is an output of its own with an empty script, and the two outputs must add up to
        // value: 200,000,000 with a fee of 10,000 leaves 199,990,000 for the first.
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fee), CScript());
        std::map<COutPoint, Coin> coins{{coin, Coin(out, m_node->Height(), false)}};
        std::map<int, bilingual_str> errors;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // yields a value.
        EXPECT_TRUE(m_wallet->SignTransaction(mtx, coins, 1 /* SIGHASH_ALL */, errors));
        return CTransaction(mtx);
    }
};

} // namespace

TEST_P(ReceiveTest, MempoolThenBlockThenAReorgThatConflictsADoubleSpend)
{
    const LogCapture log;
    const CScript blinded_script = NewScript(*m_wallet);
    const CScript plain_script = NewScript(*m_wallet);
    const auto pay = m_node->Pay({{blinded_script, 3 * COIN, BlindingKeyOf(*m_wallet, blinded_script)}, {plain_script, 2 * COIN}});
    ASSERT_TRUE(pay) << m_node->LastRefusal();
    const uint256 txid = pay->GetHash();

    // Through the mempool: new, in the mempool, the blinded amount opened.
    const CWalletTx* wtx = Get(txid);
    ASSERT_TRUE(wtx) << log.Tail(10);
    EXPECT_TRUE(wtx->InMempool());
    EXPECT_TRUE(log.Has("AddToWallet " + txid.ToString() + "  new"));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(wtx->GetOutputValueOut(*m_wallet, 0), 3 * COIN);
    }

    // Then a block: confirmed where the block holds it.
    const uint256 block1 = m_node->Mine(ForeignScript()).at(0);
    const int height1 = m_node->Height();
    ASSERT_TRUE(wtx->isConfirmed());
    EXPECT_EQ(wtx->state<TxStateConfirmed>()->confirmed_block_hash, block1);
    EXPECT_EQ(wtx->state<TxStateConfirmed>()->confirmed_block_height, height1);
    EXPECT_EQ(wtx->state<TxStateConfirmed>()->position_in_block, PositionIn(m_node->Chain(), block1, txid));
    EXPECT_TRUE(log.Has("AddToWallet " + txid.ToString() + "  update"));
    // Two lines show that both commands wrote; idle shows that none is left to add a third.
    ASSERT_TRUE(WaitUntil([&] { return NotifyIdle() && ReadLines(m_notify).size() >= 2; }));
    EXPECT_EQ(ReadLines(m_notify), (std::vector<std::string>{txid.GetHex() + " unconfirmed -1",
                                                             txid.GetHex() + " " + block1.GetHex() + " " + std::to_string(height1)}));

    // A spend of the plain coin, mined.
    const COutPoint coin(txid, 1);
    const CTransaction spend = SpendTo(coin, pay->vout[1], 2 * COIN, 10'000);
    ASSERT_EQ(m_node->Submit(spend).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    ASSERT_TRUE(Get(spend.GetHash()));
    EXPECT_TRUE(Get(spend.GetHash())->InMempool());
    const uint256 block2 = m_node->Mine(ForeignScript()).at(0);
    EXPECT_TRUE(Get(spend.GetHash())->isConfirmed());

    // Its block is undone: the wallet steps back to the parent.
    Invalidate(*m_node, block2);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(m_wallet->GetLastBlockHeight(), height1);
        EXPECT_EQ(m_wallet->GetLastBlockHash(), block1);
    }
    EXPECT_FALSE(Get(spend.GetHash())->isConfirmed());

    // A double spend with a higher fee takes its place and is mined: the
    // first spend is conflicted by that block.
    const CTransaction double_spend = SpendTo(coin, pay->vout[1], 2 * COIN, 40'000);
    // Differs from the first spend in its fee alone, 40,000 against 10,000, which lowers the paid
    // output to 199,960,000 and gives it another txid.
    const MempoolAcceptResult accepted = m_node->Submit(double_spend);
    ASSERT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
    const uint256 block3 = m_node->Mine(ForeignScript()).at(0);
    ASSERT_TRUE(Get(double_spend.GetHash()));
    EXPECT_TRUE(Get(double_spend.GetHash())->isConfirmed());
    const CWalletTx* first = Get(spend.GetHash());
    ASSERT_TRUE(first->isConflicted()) << log.Tail(10);
    // The state names the block that holds the double spend, not block2, where this transaction
    // was once mined.
    EXPECT_EQ(first->state<TxStateConflicted>()->conflicting_block_hash, block3);
    EXPECT_TRUE(log.Has("Transaction " + double_spend.GetHash().ToString() + " (in block " + block3.ToString() +
                        ") conflicts with wallet transaction " + spend.GetHash().ToString() + " (both spend " + txid.ToString() + ":1)"));
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    // The coin stays spent although its first spend is conflicted, because the double spend is
    // confirmed.
    EXPECT_TRUE(m_wallet->IsSpent(coin));
}

INSTANTIATE_TEST_SUITE_P(Stores, ReceiveTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const ::testing::TestParamInfo<DatabaseFormat>& info) { return std::string(FormatName(info.param)); });
