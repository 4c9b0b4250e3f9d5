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
#include <txmempool.h>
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

std::vector<std::string> ReadLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool NotifyIdle()
{
    const WalletNotifyStatus s = GetWalletNotifyStatus();
    return s.queued == 0 && s.running == 0;
}

/** Forced arguments a test sets, removed when it ends. */
class ForcedArgs
{
public:
    void Set(const std::string& name, const std::string& value)
    {
        g_args.ForceSetArg(name, value);
        m_names.push_back(name.substr(1));
    }
    ~ForcedArgs()
    {
        g_args.LockSettings([&](util::Settings& settings) {
            for (const std::string& name : m_names) settings.forced_values.erase(name);
        });
    }

private:
    std::vector<std::string> m_names;
};

std::shared_ptr<CWallet> MakeWallet(DatabaseFormat format, interfaces::Chain& chain, const fs::path& dir, const std::string& name)
{
    if (format == DatabaseFormat::SQLITE) return MakeDescriptorWallet(&chain, dir, name);
    return MakeLegacyWallet(&chain, dir, name, format);
}

void Invalidate(InProcessNode& node, const uint256& hash)
{
    CBlockIndex* index;
    {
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
    SyncWithValidationInterfaceQueue();
}

/** The position of txid in the block hash. */
int PositionIn(interfaces::Chain& chain, const uint256& block_hash, const uint256& txid)
{
    CBlock block;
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
    ForcedArgs m_args;
    std::unique_ptr<InProcessNode> m_node;
    std::shared_ptr<CWallet> m_wallet;
    fs::path m_notify;

    void SetUp() override
    {
        m_args.Set("-keypool", "10");
        m_notify = m_dir / "notify";
        m_args.Set("-walletnotify", "echo %s %b %h >> '" + m_notify.string() + "'");
        m_node = std::make_unique<InProcessNode>(NodeChain::CONFIDENTIAL);
        ASSERT_TRUE(m_node->Ok());
        ASSERT_EQ(m_node->Mine(ForeignScript()).size(), 1u);
        m_wallet = MakeWallet(GetParam(), m_node->Chain(), m_dir.path(), "w");
        ASSERT_TRUE(m_wallet);
        ListenToChain(m_wallet);
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitUntil(NotifyIdle));
        if (m_wallet) m_wallet->m_chain_notifications_handler.reset();
        m_wallet.reset();
        m_node.reset();
    }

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
        mtx.vin.emplace_back(coin, CScript(), 0xfffffffd);
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(value - fee), ForeignScript());
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fee), CScript());
        std::map<COutPoint, Coin> coins{{coin, Coin(out, m_node->Height(), false)}};
        std::map<int, bilingual_str> errors;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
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
    ASSERT_TRUE(WaitUntil([&] { return NotifyIdle() && ReadLines(m_notify).size() >= 2; }));
    // Two runners may finish them in either order.
    const std::vector<std::string> lines = ReadLines(m_notify);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{txid.GetHex() + " unconfirmed -1", txid.GetHex() + " " + block1.GetHex() + " " + std::to_string(height1)}));
    EXPECT_EQ(lines.size(), 2u);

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
    const MempoolAcceptResult accepted = m_node->Submit(double_spend);
    ASSERT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
    const uint256 block3 = m_node->Mine(ForeignScript()).at(0);
    ASSERT_TRUE(Get(double_spend.GetHash()));
    EXPECT_TRUE(Get(double_spend.GetHash())->isConfirmed());
    const CWalletTx* first = Get(spend.GetHash());
    ASSERT_TRUE(first->isConflicted()) << log.Tail(10);
    EXPECT_EQ(first->state<TxStateConflicted>()->conflicting_block_hash, block3);
    EXPECT_TRUE(log.Has("Transaction " + double_spend.GetHash().ToString() + " (in block " + block3.ToString() +
                        ") conflicts with wallet transaction " + spend.GetHash().ToString() + " (both spend " + txid.ToString() + ":1)"));
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_TRUE(m_wallet->IsSpent(coin));
}

INSTANTIATE_TEST_SUITE_P(Stores, ReceiveTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const ::testing::TestParamInfo<DatabaseFormat>& info) { return std::string(FormatName(info.param)); });

// Chain events in any order: blocks of either branch connected and
// disconnected out of turn, mempool arrivals and removals for every reason,
// copies without witness data, flushes. The handlers never throw and the
// wallet's indexes and disk records stay whole.
TEST(TrackingFuzzTest, RandomChainEventSequencesKeepTheWalletWhole)
{
    TempDir dir("korvane_tracking_fuzz");
    g_args.ForceSetArg("-keypool", "10");
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    const GeneratedChain& gen = *node.Generated();
    std::vector<std::pair<const CBlock*, int>> blocks;
    for (size_t h = 0; h < gen.blocks.size(); ++h) blocks.emplace_back(&gen.blocks[h], int(h));
    for (size_t s = 0; s < gen.side_branch.size(); ++s) blocks.emplace_back(&gen.side_branch[s], gen.options.fork_height + 1 + int(s));

    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FastRandomContext rng(uint256{static_cast<uint8_t>(seed)});
        std::shared_ptr<CWallet> wallet = MakeLegacyWallet(&node.Chain(), dir.path(), "w" + std::to_string(seed), DatabaseFormat::SQLITE, false);
        ASSERT_TRUE(wallet);
        ASSERT_TRUE(ImportGeneratedKeys(*wallet, gen));
        const auto random_tx = [&]() -> SharedTransaction {
            const CBlock& block = *blocks[rng.randrange(blocks.size())].first;
            SharedTransaction tx = block.vtx[rng.randrange(block.vtx.size())];
            if (rng.randrange(2) == 0) {
                CMutableTransaction stripped(*tx);
                stripped.witness.SetNull();
                tx = MakeTransactionRef(CTransaction(stripped));
            }
            return tx;
        };
        for (int event = 0; event < 150; ++event) {
            const auto& [block, height] = blocks[rng.randrange(blocks.size())];
            ASSERT_NO_THROW({
                switch (rng.randrange(6)) {
                case 0: wallet->blockConnected(*block, height); break;
                case 1: wallet->blockDisconnected(*block, height); break;
                case 2: wallet->transactionAddedToMempool(random_tx(), rng.rand64()); break;
                case 3: wallet->transactionRemovedFromMempool(random_tx(), static_cast<MemPoolRemovalReason>(rng.randrange(6)), 0); break;
                case 4: wallet->chainStateFlushed(node.Chain().getTipLocator()); break;
                default: wallet->updatedBlockTip(); break;
                }
            });
        }

        std::lock_guard lock(wallet->m_wallet_mutex);
        ASSERT_FALSE(wallet->mapWallet.empty());
        EXPECT_EQ(wallet->m_tx_ordered.size(), wallet->mapWallet.size());
        std::set<int64_t> positions;
        const RecordMap records = ReadAllRecords(wallet->GetDatabase());
        for (const auto& [txid, wtx] : wallet->mapWallet) {
            EXPECT_EQ(wtx.m_it_wtxOrdered->second, &wtx);
            EXPECT_TRUE(positions.insert(wtx.nOrderPos).second) << "order position used twice";
            EXPECT_EQ(records.count(Serialized(std::make_pair(std::string("tx"), txid))), 1u) << "record not on disk";
            if (!wtx.IsCoinBase()) {
                for (const CTxIn& in : wtx.tx->vin) {
                    const auto range = wallet->m_tx_spends.equal_range(in.prevout);
                    EXPECT_TRUE(std::any_of(range.first, range.second, [&](const auto& e) { return e.second == txid; }));
                }
            }
        }
        for (const auto& [outpoint, spender] : wallet->m_tx_spends) EXPECT_EQ(wallet->mapWallet.count(spender), 1u);
    }
    g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("keypool"); });
}
