// The fixture of the activation and disconnection tests: a chain state on
// real storage (see chainstate_fixture.h) whose coin set starts at the
// connected genesis block, as at a node's first start, and a listener that
// records what the event bus delivers.
#ifndef KORVANE_TEST_VALIDATION_ACTIVATION_FIXTURE_H
#define KORVANE_TEST_VALIDATION_ACTIVATION_FIXTURE_H

#include <test/validation/chainstate_fixture.h>

#include <validation_connect.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** Every event of the bus as a short word: "D<h>" disconnected, "C<h>"
 *  connected, "T<h>/<fork h>" tip; checked blocks ("ok" or the reason) are
 *  delivered at once and kept apart from the queued events. */
class RecordingListener : public CValidationInterface
{
public:
    std::vector<std::string> Queued()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued;
    }
    std::vector<std::string> Checked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_checked;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued.clear();
        m_checked.clear();
    }

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool) override
    {
        Add(m_queued, "T" + std::to_string(new_tip->nHeight) + "/" + std::to_string(fork_point ? fork_point->nHeight : -1));
    }
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        EXPECT_EQ(block->GetHash(), index->GetBlockHash());
        Add(m_queued, "C" + std::to_string(index->nHeight));
    }
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override
    {
        EXPECT_EQ(block->GetHash(), index->GetBlockHash());
        Add(m_queued, "D" + std::to_string(index->nHeight));
    }
    void BlockChecked(const CBlock& block, const BlockValidationState& state) override
    {
        Add(m_checked, state.IsValid() ? std::string("ok") : state.GetRejectReason());
    }

private:
    void Add(std::vector<std::string>& to, std::string word)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        to.push_back(std::move(word));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_queued;
    std::vector<std::string> m_checked;
};

class ActivationFixture : public ChainstateFixture
{
protected:
    RecordingListener m_listener;

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        ConnectGenesis();
        RegisterValidationInterface(&m_listener);
    }

    /** After a crash-test child ran on child_dir: the usual start, with
     *  replay, on the child's data directory in place of this fixture's. */
    void RestartOnChildDirectory(const fs::path& child_dir)
    {
        ActivationFixture::SetUp();
        Close();
        fs::remove_all(m_dir);
        fs::rename(child_dir, m_dir);
        g_args.ForceSetArg("-dbbatchsize", "4096");
        Open();
        ConnectGenesis();
    }

    /** Connects the genesis block to a coin set that has no best block. */
    void ConnectGenesis()
    {
        ChainLock lock(g_chain_lock);
        if (!m_chainstate->CoinsTip().GetBestBlock().IsNull()) return;
        CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
        ASSERT_NE(genesis, nullptr);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ConnectBlock(Params().GenesisBlock(), state, genesis, view, nullptr)) << state.ToString();
        ASSERT_TRUE(view.Flush());
    }

    void Activate()
    {
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
        ASSERT_TRUE(state.IsValid()) << state.ToString();
        SyncWithValidationInterfaceQueue();
    }

    void StoreAll(const std::vector<CBlock>& blocks, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i) Store(blocks[i]);
    }

    int TipHeight()
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Height();
    }
    uint256 TipHash()
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Tip()->GetBlockHash();
    }

    /** The coin database after a full flush against a model coin set. */
    ::testing::AssertionResult CoinsAre(const std::map<COutPoint, Coin>& model)
    {
        m_chainstate->ForceFlushStateToDisk();
        std::map<std::pair<uint256, uint32_t>, Coin> want;
        for (const auto& [outpoint, coin] : model) want.emplace(std::make_pair(outpoint.hash, outpoint.n), coin);
        const auto have = DecodedCoins(m_chainstate->CoinsDB());
        if (have == want) return ::testing::AssertionSuccess();
        size_t missing = 0, extra = 0;
        for (const auto& [k, c] : want) missing += !have.count(k) || !(have.at(k) == c);
        for (const auto& [k, c] : have) extra += !want.count(k);
        return ::testing::AssertionFailure() << have.size() << " coins against " << want.size() << " in the model: " << missing
                                             << " missing or different, " << extra << " extra";
    }
};

/** In a forked crash-test child: the node's loading sequence over the data
 *  directory the options name; the child exits with status 2 when it fails. */
inline std::unique_ptr<ChainstateManager> OpenChainstateInChild()
{
    auto chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
    ChainLock lock(g_chain_lock);
    CChainState& chainstate = chainman->InitializeChainstate(nullptr);
    chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
    if (!chainman->LoadBlockIndex() || !chainstate.LoadGenesisBlock()) std::_Exit(2);
    chainstate.OpenCoinsDB(1 << 20, false, false);
    chainstate.InitCoinsCache(8 << 20);
    return chainman;
}

#endif // KORVANE_TEST_VALIDATION_ACTIVATION_FIXTURE_H
