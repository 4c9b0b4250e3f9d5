// A node for the committee-message handler tests: the proof-of-stake test
// chain connected into a real chain state over LevelDB in a temporary data
// directory, a mempool, the scheduler as validation-signal queue, and a
// producer (not started: the handlers are called directly, as the message
// handler would) without peers. Also the access the tests need to the
// producer's round state, and builders of proposals and shares from the
// chain's stakers. The curve contexts come from the production tests' shared
// environment (pos_node_fixture.h).
#ifndef KORVANE_TEST_PRODUCTION_GOSSIP_HANDLERS_NODE_H
#define KORVANE_TEST_PRODUCTION_GOSSIP_HANDLERS_NODE_H

#include <bls/bls.h>
#include <chainparams.h>
#include <common/args.h>
#include <pos/next_height_seed.h>
#include <pos_producer.h>
#include <scheduler.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validationinterface.h>
#include <vrf.h>

#include <test/util/temp_dir.h>
#include <test/production/gossip_access.h>
#include <test/production/pos_node_fixture.h>
#include <test/util/chain/generated_pos_chain.h>

#include <test/util/validation_state.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>


/** One test node on the chain of options. */
class GossipHandlerNode
{
public:
    explicit GossipHandlerNode(const PosChainOptions& options)
    {
        ResetTimeData();
        // Finality is process-wide: a block finalized by an earlier node
        // would keep this one's chain from forming.
        ResetPosFinalityState();
        m_dir = testutil::MakeTempDir("korvane_gossip_handlers");
        g_args.ForceSetArg("-datadir", m_dir.string());
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        // Room for member-list certificates (260 bytes a member) beside the
        // public committee's bit fields.
        g_args.ForceSetArg("-con_max_block_sig_size", "32000");
        chain = std::make_unique<PosTestChain>(options);
        g_args.ClearPathCache();
        mempool = std::make_unique<CTxMemPool>(nullptr, 1);
        chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        {
            ChainLock lock(g_chain_lock);
            CChainState& chainstate = chainman->InitializeChainstate(mempool.get());
            chainman->m_blockman.m_block_tree_db =
                std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
            EXPECT_TRUE(chainman->LoadBlockIndex());
            EXPECT_TRUE(chainstate.LoadGenesisBlock());
            chainstate.OpenCoinsDB(1 << 20, false, false);
            chainstate.InitCoinsCache(4 << 20);
            CBlockIndex* genesis = chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
            EXPECT_NE(genesis, nullptr);
            BlockValidationState state;
            EXPECT_TRUE(chainstate.ConnectBlock(Params().GenesisBlock(), state, genesis, chainstate.CoinsTip(), nullptr));
            chainstate.m_chain.SetTip(genesis);
        }
        for (size_t h = 1; h < chain->Blocks().size(); ++h) {
            EXPECT_TRUE(chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(chain->Blocks()[h]), true, nullptr)) << h;
        }
        EXPECT_EQ(TipHash(), chain->Tip()->GetBlockHash());
        producer = std::make_unique<PosProducer>(*chainman, *mempool, Params(), nullptr, std::vector<CKey>{});
    }

    ~GossipHandlerNode()
    {
        producer.reset();
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
        {
            ChainLock lock(g_chain_lock);
            chainman.reset();
        }
        mempool.reset();
        chain.reset();
        ResetPosFinalityState();
        ResetTimeData();
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }

    uint256 TipHash() const
    {
        ChainLock lock(g_chain_lock);
        return chainman->ActiveTip()->GetBlockHash();
    }
    int32_t TipHeight() const
    {
        ChainLock lock(g_chain_lock);
        return chainman->ActiveTip()->nHeight;
    }

    /** The leader's signature: the first push of a signed block's solution. */
    static std::vector<unsigned char> LeaderSignature(const CBlock& block)
    {
        CScript::const_iterator pc = block.proof.solution.begin();
        ScriptOpcode opcode;
        std::vector<unsigned char> data;
        EXPECT_TRUE(block.proof.solution.GetOp(pc, opcode, data));
        return data;
    }
    /** A certified block on the tip turned back into its proposal: the same
     *  block whose solution holds only the leader's signature. */
    static CBlock AsProposal(CBlock block)
    {
        const std::vector<unsigned char> signature = LeaderSignature(block);
        block.proof.solution = CScript() << signature;
        return block;
    }
    /** A certified block on parent (default: the tip), stamped now unless
     *  faults say otherwise: a round schedule starts at its proposal's time. */
    CBlock Build(PosBlockFaults faults = {}, const CBlockIndex* parent = nullptr) const
    {
        if (!faults.time) faults.time = now;
        return chain->BuildBlock(faults, parent);
    }
    CBlock Proposal(const PosBlockFaults& faults = {}, const CBlockIndex* parent = nullptr) const
    {
        return AsProposal(Build(faults, parent));
    }

    /** Staker i's share of block_hash for the height after the tip. */
    PosShare Share(size_t i, const uint256& block_hash) const { return MakeStakerShare(*chain, i, block_hash); }

    /** The time new blocks carry by default. */
    uint32_t now{uint32_t(GetTimeSeconds())};
    std::unique_ptr<PosTestChain> chain;
    std::unique_ptr<CTxMemPool> mempool;
    std::unique_ptr<ChainstateManager> chainman;
    std::unique_ptr<PosProducer> producer;

private:
    std::filesystem::path m_dir;
    CScheduler m_scheduler;
};

#endif // KORVANE_TEST_PRODUCTION_GOSSIP_HANDLERS_NODE_H
