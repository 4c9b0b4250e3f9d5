// Fixtures for anchoring over the chain state: a scripted parent chain
// served by the loopback stand-in daemon (headers, best chain, chain tips,
// JSON blocks carrying checkpoint commitments, reorganisations), and a
// chainstate manager whose block index is built by hand with anchors and
// statuses, on regtest with proof of stake and anchoring switched on.
#ifndef KORVANE_TEST_ANCHORSTATE_ANCHORSTATE_FIXTURE_H
#define KORVANE_TEST_ANCHORSTATE_ANCHORSTATE_FIXTURE_H

#include <test/util/temp_dir.h>
#include <test/anchor/parent_daemon_fixture.h>
#include <test/util/http/fake_parent_chain.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <anchor_finality.h>
#include <anchor_reconcile.h>
#include <anchor_tiptrack.h>
#include <anchor_watch.h>
#include <chain.h>
#include <chainparams.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <shutdown.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

/** The output script of a checkpoint commitment, as hex. */
inline std::string CommitmentHex(const uint256& block, uint32_t height)
{
    const auto c = MakeCheckpointCommitment(block, height);
    const CScript script = CScript() << OP_RETURN << std::vector<unsigned char>(c.begin(), c.end());
    return ToHexString(std::span<const uint8_t>(script.data(), script.size()));
}

/** Clears every piece of process-wide anchoring state. */
inline void ResetAnchoringState()
{
    std::lock_guard lock(g_anchor_state_mutex);
    g_anchor_ok_cache.clear();
    g_anchor_bad_cache.clear();
    g_anchor_pending.clear();
    g_parent_progress = ParentProgress{};
    g_pos_checkpoints.clear();
    g_last_scanned_parent_tip.SetNull();
    g_last_parent_tip.SetNull();
    g_parent_tip_height = -1;
    g_checkpoint_finalized_height = -1;
    g_checkpoint_finalized_hash.SetNull();
    g_checkpoint_conflicts.clear();
    g_anchor_recovery_set.clear();
}

class AnchorStateTest : public ParentDaemonTest
{
protected:
    std::filesystem::path m_dir;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    uint32_t m_salt{0};

    void SetUp() override
    {
        ParentDaemonTest::SetUp();
        SelectParams("regtest");
        m_dir = testutil::MakeTempDir("korvane_anchorstate");
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-regtest", "1");
        g_args.ClearPathCache();
        g_con_pos = true;
        g_con_rudezu_anchor = true;
        g_parent_raw_blocks = false; // the stand-in serves blocks as JSON only
        ResetAnchoringState();
        ResetReconcileStatusForTesting();
        ResetAnchorWatchFirstPassForTesting();
        SetAnchorWatchActions({});
        m_chainman = std::make_unique<ChainstateManager>(fs::path(m_dir / "blocks"));
        ChainLock lock(g_chain_lock);
        m_chainstate = &m_chainman->InitializeChainstate(nullptr);
    }
    void TearDown() override
    {
        SetAnchorWatchActions({});
        {
            ChainLock lock(g_chain_lock);
            m_chainman.reset();
        }
        ResetAnchoringState();
        g_con_pos = false;
        g_con_rudezu_anchor = false;
        g_parent_raw_blocks = true;
        AbortShutdown();
        ParentDaemonTest::TearDown();
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }

    /** A new index entry above prev (null: a genesis entry) with the given
     *  anchor; not on any chain until SetTip. */
    CBlockIndex* AddEntry(CBlockIndex* prev, int32_t anchor_height, const uint256& anchor_hash)
    {
        ChainLock lock(g_chain_lock);
        uint256 hash;
        const uint32_t n = ++m_salt;
        hash.begin()[0] = uint8_t(n);
        hash.begin()[1] = uint8_t(n >> 8);
        hash.begin()[2] = uint8_t(n >> 16);
        hash.begin()[31] = 0x77;
        auto [it, inserted] = m_chainman->m_blockman.m_block_index.emplace(hash, std::make_unique<CBlockIndex>());
        CBlockIndex* e = it->second.get();
        e->phashBlock = &it->first;
        e->pprev = prev;
        e->nHeight = prev ? prev->nHeight + 1 : 0;
        e->nChainWork = prev ? prev->nChainWork + 1 : arith_uint256(1);
        e->nStatus = BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA;
        e->m_anchor_height = uint32_t(anchor_height);
        e->m_anchor_hash = anchor_hash;
        e->BuildSkip();
        return e;
    }
    /** A chain of `count` entries above prev, each with anchor(i) (i from 0). */
    template <typename AnchorOf>
    CBlockIndex* AddChain(CBlockIndex* prev, int count, AnchorOf anchor_of)
    {
        for (int i = 0; i < count; ++i) {
            const auto [h, hash] = anchor_of(i);
            prev = AddEntry(prev, h, hash);
        }
        return prev;
    }
    void SetTip(CBlockIndex* tip)
    {
        ChainLock lock(g_chain_lock);
        m_chainstate->m_chain.SetTip(tip);
    }
    /** Log lines containing `text` since `mark` (a LogMark()). */
    static size_t LogCount(const std::string& text, uint64_t mark) { return LogCapture(mark).Count(text); }
    static uint64_t LogMark() { return GetLogger().BufferedLineMark(); }
};

#endif // KORVANE_TEST_ANCHORSTATE_ANCHORSTATE_FIXTURE_H
