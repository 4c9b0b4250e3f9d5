// The fixture of the index tests: a chain state on real storage (see
// test/validation/activation_fixture.h) fed with the generated chain through
// real validation, indexes built in the same data directory, and the
// answers every index must give, computed from the blocks, their undo data
// and the generator's own coin model rather than from the index.
#ifndef KORVANE_TEST_INDEX_INDEX_FIXTURE_H
#define KORVANE_TEST_INDEX_INDEX_FIXTURE_H

#include <blockfilter.h>
#include <crypto/muhash.h>
#include <index/base.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <logging.h>
#include <node/coinstats.h>
#include <shutdown.h>
#include <undo.h>
#include <util/ui_signals.h>
#include <warnings.h>

#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Whether a log line containing text was written since mark. */
inline bool LoggedSince(uint64_t mark, const std::string& text)
{
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

/** The statistics a coin set must give, MuHash included. */
struct ModelStats {
    uint256 muhash;
    uint64_t count{0};
    uint64_t bogo{0};
    CAmount amount{0};
};

/** Statistics of a chain of coin sets, one per height, kept incrementally. */
class CoinModel
{
public:
    /** Moves to the next set; returns its statistics. */
    ModelStats Step(const std::map<COutPoint, Coin>& next)
    {
        auto a = m_coins.begin();
        auto b = next.begin();
        while (a != m_coins.end() || b != next.end()) {
            if (b == next.end() || (a != m_coins.end() && a->first < b->first)) {
                Remove(a->first, a->second);
                ++a;
            } else if (a == m_coins.end() || b->first < a->first) {
                Insert(b->first, b->second);
                ++b;
            } else {
                if (!(a->second == b->second)) {
                    Remove(a->first, a->second);
                    Insert(b->first, b->second);
                }
                ++a;
                ++b;
            }
        }
        m_coins = next;
        ModelStats stats;
        MuHash3072 copy = m_muhash;
        stats.muhash = node::MuHashDigest(copy);
        stats.count = m_coins.size();
        stats.bogo = m_bogo;
        stats.amount = m_amount;
        return stats;
    }

private:
    void Insert(const COutPoint& o, const Coin& c)
    {
        m_muhash.Insert(node::SerializeCoinForMuHash(o, c));
        m_bogo += node::CoinBogoSize(c.out.scriptPubKey.size());
        if (c.out.nValue.IsExplicit()) m_amount += c.out.nValue.GetAmount();
    }
    void Remove(const COutPoint& o, const Coin& c)
    {
        m_muhash.Remove(node::SerializeCoinForMuHash(o, c));
        m_bogo -= node::CoinBogoSize(c.out.scriptPubKey.size());
        if (c.out.nValue.IsExplicit()) m_amount -= c.out.nValue.GetAmount();
    }
    std::map<COutPoint, Coin> m_coins;
    MuHash3072 m_muhash;
    uint64_t m_bogo{0};
    CAmount m_amount{0};
};

class IndexFixture : public ActivationFixture
{
protected:
    std::unique_ptr<TxIndex> m_txindex;
    std::unique_ptr<CoinStatsIndex> m_coinstats;
    BlockFilterIndex* m_filters{nullptr};
    boost::signals2::scoped_connection m_message_box;
    std::mutex m_messages_mutex;
    std::vector<std::string> m_messages;

    void SetUp() override
    {
        SelectParams("regtest");
        ActivationFixture::SetUp();
        PrepareIndexState();
    }

    /** The process-wide state the index tests read, after the chain
     *  state's own set-up. */
    void PrepareIndexState()
    {
        SetMiscWarning(bilingual_str{});
        AbortShutdown();
        // Init errors and the fatal path reach the user as message boxes.
        m_message_box = g_ui_signals.ConnectThreadSafeMessageBox([this](const bilingual_str& message, const std::string&, unsigned int) {
            std::lock_guard<std::mutex> lock(m_messages_mutex);
            m_messages.push_back(message.untranslated);
            return false;
        });
    }

    void TearDown() override
    {
        StopIndexes();
        m_message_box.disconnect();
        ActivationFixture::TearDown();
        SetMiscWarning(bilingual_str{});
        AbortShutdown();
    }

    bool MessageShown(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_messages_mutex);
        for (const std::string& m : m_messages) {
            if (m.find(text) != std::string::npos) return true;
        }
        return false;
    }

    const GeneratedChain& Gen() const { return SharedGeneratedChain(); }

    /** Stores and connects the main branch's blocks up to height. */
    void ConnectMainTo(int height)
    {
        if (m_main_stored < height) {
            StoreAll(Gen().blocks, size_t(m_main_stored + 1), size_t(height + 1));
            m_main_stored = height;
        }
        Activate();
        ASSERT_EQ(TipHeight(), height);
    }
    /** The highest main-branch block stored so far. */
    int m_main_stored{0};

    /** The three indexes on this data directory (wipe: start from empty). */
    void MakeIndexes(bool wipe = false)
    {
        m_txindex = std::make_unique<TxIndex>(1 << 20, false, wipe);
        m_coinstats = std::make_unique<CoinStatsIndex>(1 << 20, false, wipe);
        ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, 1 << 20, false, wipe));
        m_filters = FindBlockFilterIndex(BlockFilterType::BASIC);
        ASSERT_NE(m_filters, nullptr);
    }

    std::vector<BaseIndex*> Indexes() const { return {m_txindex.get(), m_filters, m_coinstats.get()}; }

    void StartIndexes()
    {
        for (BaseIndex* index : Indexes()) ASSERT_TRUE(index->Start(*m_chainstate));
    }

    void StopIndexes()
    {
        m_txindex.reset();
        m_coinstats.reset();
        m_filters = nullptr;
        DestroyAllBlockFilterIndexes();
    }

    /** Waits until one index's sync thread has caught up. */
    static void WaitCaughtUp(const BaseIndex& index)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!index.GetSummary().synced) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << index.GetSummary().name << " never caught up";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /** Waits until every index caught up and the queued blocks reached it. */
    void WaitSynced(int height)
    {
        for (BaseIndex* index : Indexes()) WaitCaughtUp(*index);
        SyncWithValidationInterfaceQueue();
        for (BaseIndex* index : Indexes()) {
            EXPECT_EQ(index->GetSummary().best_block_height, height) << index->GetSummary().name;
            EXPECT_TRUE(index->BlockUntilSyncedToCurrentChain());
        }
    }

    /** The active chain's blocks and entries, read back from disk. */
    std::vector<std::pair<const CBlockIndex*, CBlock>> ActiveBlocks()
    {
        std::vector<std::pair<const CBlockIndex*, CBlock>> out;
        ChainLock lock(g_chain_lock);
        for (int h = 0; h <= m_chainstate->m_chain.Height(); ++h) {
            const CBlockIndex* entry = m_chainstate->m_chain[h];
            CBlock block;
            EXPECT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block, *entry));
            out.emplace_back(entry, std::move(block));
        }
        return out;
    }

    /** Every transaction of the given blocks is found in its block. */
    void ExpectTxIndexHolds(const std::vector<std::pair<const CBlockIndex*, CBlock>>& blocks)
    {
        for (const auto& [entry, block] : blocks) {
            for (const SharedTransaction& tx : block.vtx) {
                uint256 block_hash;
                SharedTransaction found;
                ASSERT_TRUE(m_txindex->FindTx(tx->GetHash(), block_hash, found)) << "height " << entry->nHeight;
                EXPECT_EQ(block_hash, entry->GetBlockHash());
                EXPECT_EQ(found->GetFullHash(), tx->GetFullHash());
            }
        }
    }

    /** The filter a block must have, from its block and undo data. */
    BlockFilter ExpectedFilter(const CBlockIndex* entry, const CBlock& block)
    {
        CBlockUndo undo;
        if (entry->nHeight > 0) { EXPECT_TRUE(m_chainman->m_blockman.UndoReadFromDisk(undo, *entry)); }
        return BlockFilter(BlockFilterType::BASIC, block, undo);
    }

    /** Filters, headers and ranges of every given block (a chain from 0). */
    void ExpectFiltersHold(const std::vector<std::pair<const CBlockIndex*, CBlock>>& blocks)
    {
        uint256 header;
        std::vector<uint256> hashes;
        for (const auto& [entry, block] : blocks) {
            const BlockFilter expected = ExpectedFilter(entry, block);
            header = expected.ComputeHeader(header);
            hashes.push_back(expected.GetHash());
            BlockFilter filter;
            ASSERT_TRUE(m_filters->LookupFilter(entry, filter)) << "height " << entry->nHeight;
            EXPECT_EQ(filter.GetEncodedFilter(), expected.GetEncodedFilter()) << "height " << entry->nHeight;
            uint256 stored_header;
            ASSERT_TRUE(m_filters->LookupFilterHeader(entry, stored_header));
            EXPECT_EQ(stored_header, header) << "height " << entry->nHeight;
        }
        const CBlockIndex* tip = blocks.back().first;
        std::vector<uint256> range_hashes;
        ASSERT_TRUE(m_filters->LookupFilterHashRange(0, tip, range_hashes));
        EXPECT_EQ(range_hashes, hashes);
        std::vector<BlockFilter> range;
        const int from = std::max(0, tip->nHeight - 40);
        ASSERT_TRUE(m_filters->LookupFilterRange(from, tip, range));
        ASSERT_EQ(range.size(), size_t(tip->nHeight - from + 1));
        for (size_t i = 0; i < range.size(); ++i) EXPECT_EQ(range[i].GetHash(), hashes[size_t(from) + i]);
    }

    /** LookUpStats at every height against the generator's coin sets
     *  (main branch; side_to: the side branch from the fork up to it). */
    void ExpectCoinStatsHold(int main_to, int side_to = -1)
    {
        CoinModel model;
        ChainLock lock(g_chain_lock);
        auto check = [&](const CBlockIndex* entry, const std::map<COutPoint, Coin>& coins) {
            const ModelStats want = model.Step(coins);
            node::UtxoSetStats stats(node::UtxoHashType::MUHASH);
            ASSERT_TRUE(m_coinstats->LookUpStats(entry, stats)) << "height " << entry->nHeight;
            EXPECT_EQ(stats.hash_serialized, want.muhash) << "height " << entry->nHeight;
            EXPECT_EQ(stats.transaction_output_count, want.count) << "height " << entry->nHeight;
            EXPECT_EQ(stats.bogo_size, want.bogo) << "height " << entry->nHeight;
            EXPECT_EQ(stats.total_amount, want.amount) << "height " << entry->nHeight;
            EXPECT_EQ(stats.total_unspendable_amount, stats.total_unspendables_genesis_block + stats.total_unspendables_bip30 +
                                                          stats.total_unspendables_scripts + stats.total_unspendables_unclaimed_rewards);
        };
        std::map<COutPoint, Coin> coins;
        const int fork = Gen().options.fork_height;
        for (int h = 0; h <= main_to; ++h) {
            if (h > 0) ApplyBlockToCoins(Gen().blocks[size_t(h)], h, coins);
            check(m_chainman->m_blockman.LookupBlockIndex(Gen().blocks[size_t(h)].GetHash()), coins);
        }
        if (side_to > fork) {
            coins = Gen().CoinsAt(fork);
            model = CoinModel();
            (void)model.Step(coins);
            for (int h = fork + 1; h <= side_to; ++h) {
                const CBlock& block = Gen().side_branch[size_t(h - fork - 1)];
                ApplyBlockToCoins(block, h, coins);
                check(m_chainman->m_blockman.LookupBlockIndex(block.GetHash()), coins);
            }
        }
    }

    /** The walk of the flushed coin database equals the index at the tip. */
    void ExpectWalkMatchesIndex()
    {
        m_chainstate->ForceFlushStateToDisk();
        node::UtxoSetStats walk(node::UtxoHashType::MUHASH);
        walk.index_requested = false;
        ASSERT_TRUE(node::GetUTXOStats(&m_chainstate->CoinsDB(), m_chainman->m_blockman, walk, [] {}));
        EXPECT_FALSE(walk.index_used);
        node::UtxoSetStats index(node::UtxoHashType::MUHASH);
        const CBlockIndex* tip;
        {
            ChainLock lock(g_chain_lock);
            tip = m_chainstate->m_chain.Tip();
        }
        ASSERT_TRUE(m_coinstats->LookUpStats(tip, index));
        EXPECT_EQ(walk.block_hash, tip->GetBlockHash());
        EXPECT_EQ(walk.hash_serialized, index.hash_serialized);
        EXPECT_EQ(walk.transaction_output_count, index.transaction_output_count);
        EXPECT_EQ(walk.bogo_size, index.bogo_size);
        EXPECT_EQ(walk.total_amount, index.total_amount);
    }
};

#endif // KORVANE_TEST_INDEX_INDEX_FIXTURE_H
