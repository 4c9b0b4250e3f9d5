// Fixtures for anchoring over the chain state: a scripted parent chain
// served by the loopback stand-in daemon (headers, best chain, chain tips,
// JSON blocks carrying checkpoint commitments, reorganisations), and a
// chainstate manager whose block index is built by hand with anchors and
// statuses, on regtest with proof of stake and anchoring switched on.
#ifndef KORVANE_TEST_ANCHORSTATE_ANCHORSTATE_FIXTURE_H
#define KORVANE_TEST_ANCHORSTATE_ANCHORSTATE_FIXTURE_H

#include <test/anchor/parent_daemon_fixture.h>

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

/** A parent chain the stand-in daemon serves. Blocks not on the best chain
 *  stay known (confirmations -1), as a real daemon keeps stale branches. */
class FakeParentChain
{
public:
    struct Block {
        uint256 hash;
        int32_t height{0};
        uint256 prev;
        std::vector<std::string> script_hex; //!< output scripts of its one transaction
    };
    /** An extra chain tip reported by getchaintips. */
    struct Tip {
        int32_t height;
        int32_t branchlen;
        std::string status;
    };

    explicit FakeParentChain(int32_t length, uint8_t salt = 0)
    {
        for (int32_t h = 0; h < length; ++h) Extend(salt);
    }

    static uint256 MakeHash(int32_t height, uint8_t salt)
    {
        uint256 h;
        h.begin()[0] = uint8_t(height);
        h.begin()[1] = uint8_t(height >> 8);
        h.begin()[2] = uint8_t(height >> 16);
        h.begin()[3] = salt;
        h.begin()[31] = 0xaa;
        return h;
    }

    uint256 Extend(uint8_t salt = 0, std::vector<std::string> scripts = {})
    {
        std::lock_guard lock(m_mutex);
        const int32_t height = int32_t(m_best.size());
        Block b{MakeHash(height, salt), height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts)};
        m_blocks[b.hash] = b;
        m_best.push_back(b.hash);
        return b.hash;
    }
    /** Drops the best chain above fork_height; Extend builds the new branch. */
    void Rewind(int32_t fork_height)
    {
        std::lock_guard lock(m_mutex);
        m_best.resize(size_t(fork_height) + 1);
    }
    /** Makes the chain ending in `tip` (a known block) the best chain again. */
    void SwitchTo(const uint256& tip)
    {
        std::lock_guard lock(m_mutex);
        std::vector<uint256> chain;
        for (uint256 h = tip; !h.IsNull(); h = m_blocks.at(h).prev) chain.push_back(h);
        m_best.assign(chain.rbegin(), chain.rend());
    }
    uint256 At(int32_t height) const
    {
        std::lock_guard lock(m_mutex);
        return m_best.at(size_t(height));
    }
    int32_t Height() const
    {
        std::lock_guard lock(m_mutex);
        return int32_t(m_best.size()) - 1;
    }
    void SetExtraTips(std::vector<Tip> tips)
    {
        std::lock_guard lock(m_mutex);
        m_tips = std::move(tips);
    }

    void Install(LoopbackHttpServer& daemon)
    {
        daemon.SetMethod("getbestblockhash", [this](const UniValue&) { return UniValue(At(Height()).GetHex()); });
        daemon.SetMethod("getblockcount", [this](const UniValue&) { return UniValue(Height()); });
        daemon.SetMethod("getblockchaininfo", [this](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            r.pushKV("blocks", Height());
            r.pushKV("initialblockdownload", false);
            return r;
        });
        daemon.SetMethod("getchaintips", [this](const UniValue&) {
            std::lock_guard lock(m_mutex);
            UniValue tips(UniValue::VARR);
            UniValue active(UniValue::VOBJ);
            active.pushKV("height", int32_t(m_best.size()) - 1);
            active.pushKV("hash", m_best.back().GetHex());
            active.pushKV("branchlen", 0);
            active.pushKV("status", "active");
            tips.push_back(active);
            for (const Tip& t : m_tips) {
                UniValue o(UniValue::VOBJ);
                o.pushKV("height", t.height);
                o.pushKV("branchlen", t.branchlen);
                o.pushKV("status", t.status);
                tips.push_back(o);
            }
            return tips;
        });
        daemon.SetMethod("getblockheader", [this](const UniValue& params) { return HeaderReply(params[0].get_str()); });
        daemon.SetMethod("getblock", [this](const UniValue& params) {
            const Block b = Find(params[0].get_str());
            if (params[1].getInt<int>() != 2) throw NotFound();
            UniValue r(UniValue::VOBJ);
            r.pushKV("hash", b.hash.GetHex());
            r.pushKV("height", b.height);
            if (!b.prev.IsNull()) r.pushKV("previousblockhash", b.prev.GetHex());
            UniValue vout(UniValue::VARR);
            for (const std::string& hex : b.script_hex) {
                UniValue spk(UniValue::VOBJ);
                spk.pushKV("hex", hex);
                UniValue out(UniValue::VOBJ);
                out.pushKV("scriptPubKey", spk);
                vout.push_back(out);
            }
            UniValue tx(UniValue::VOBJ);
            tx.pushKV("vout", vout);
            UniValue txs(UniValue::VARR);
            txs.push_back(tx);
            r.pushKV("tx", txs);
            return r;
        });
    }

    /** What getblockheader answers for a hash (throws the not-found error). */
    UniValue HeaderReply(const std::string& hex) const
    {
        const Block b = Find(hex);
        UniValue r(UniValue::VOBJ);
        r.pushKV("hash", b.hash.GetHex());
        r.pushKV("height", b.height);
        r.pushKV("confirmations", OnBest(b) ? int64_t(Height()) - b.height + 1 : int64_t(-1));
        if (!b.prev.IsNull()) r.pushKV("previousblockhash", b.prev.GetHex());
        return r;
    }

private:
    static UniValue NotFound()
    {
        UniValue e(UniValue::VOBJ);
        e.pushKV("code", -5);
        e.pushKV("message", "Block not found");
        return e;
    }
    Block Find(const std::string& hex) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_blocks.find(uint256S(hex));
        if (it == m_blocks.end()) throw NotFound();
        return it->second;
    }
    bool OnBest(const Block& b) const
    {
        std::lock_guard lock(m_mutex);
        return size_t(b.height) < m_best.size() && m_best[size_t(b.height)] == b.hash;
    }

    mutable std::mutex m_mutex;
    std::map<uint256, Block> m_blocks;
    std::vector<uint256> m_best;
    std::vector<Tip> m_tips;
};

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
        m_dir = std::filesystem::temp_directory_path() / ("korvane_anchorstate_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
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
