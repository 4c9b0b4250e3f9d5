// Block disconnection on real storage: blocks connected by activation are
// taken off again with the undo data connection wrote, and the coin set
// must be the generator's model at every height on the way down; undo data
// that does not belong to its block fails the undo and leaves the coins as
// they were; random damage to undo records ends in a result, never a crash;
// an interrupted flush across a fork is rolled back and forward at start.
// Single inputs are undone against a bare coins cache: metadata-less undo
// coins and peg-in claims.
#include <test/pegs/peg_fixture.h>
#include <test/primitives/robustness.h>
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>

#include <dbwrapper.h>
#include <streams.h>
#include <undo.h>
#include <validation_disconnect.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

/** Spends from height 101 on, a five-block side branch above 120. */
const GeneratedChain& ShortChain()
{
    static const GeneratedChain chain = BuildGeneratedChain({.height = 130, .big_block_height = 0, .fork_height = 120, .side_branch_length = 5});
    return chain;
}

class DisconnectTest : public ActivationFixture
{
protected:
    void ActivateUpTo(int height)
    {
        for (int h = 1; h <= height; ++h) Store(ShortChain().blocks[size_t(h)]);
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
        ASSERT_EQ(m_chainstate->m_chain.Height(), height);
    }

    struct TipBlock {
        CBlock block;
        CBlockUndo undo;
        CBlockIndex* pindex;
    };
    TipBlock ReadTip()
    {
        TipBlock out;
        out.pindex = m_chainstate->m_chain.Tip();
        EXPECT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(out.block, *out.pindex));
        EXPECT_TRUE(m_chainman->m_blockman.UndoReadFromDisk(out.undo, *out.pindex));
        return out;
    }
};

} // namespace

TEST_F(DisconnectTest, DisconnectingTheTipRestoresTheModelAtEveryHeight)
{
    ActivateUpTo(130);
    ASSERT_TRUE(CoinsAre(ShortChain().CoinsAt(130)));
    {
        ChainLock lock(g_chain_lock);
        for (int h = 130; h > 95; --h) {
            BlockValidationState state;
            DisconnectedBlockTransactions pool;
            ASSERT_TRUE(m_chainstate->DisconnectTip(state, &pool)) << h;
            ASSERT_EQ(m_chainstate->m_chain.Height(), h - 1);
            ASSERT_EQ(m_chainstate->CoinsTip().GetBestBlock(), ShortChain().blocks[size_t(h - 1)].GetHash());
            if (h % 7 == 0 || h == 101) {
                ASSERT_TRUE(CoinsAre(ShortChain().CoinsAt(h - 1))) << h;
            }
            // A chain state without a transaction pool queues nothing.
            EXPECT_TRUE(pool.Empty());
        }
    }
    // The disconnected blocks are still the best candidates: activation
    // connects them again from their stored data.
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->ActivateBestChain(state));
    EXPECT_EQ(m_chainstate->m_chain.Height(), 130);
    EXPECT_TRUE(CoinsAre(ShortChain().CoinsAt(130)));
}

TEST_F(DisconnectTest, UndoDataNotMatchingItsBlockFailsWithoutChangingTheCoins)
{
    ActivateUpTo(125);
    ChainLock lock(g_chain_lock);
    const TipBlock tip = ReadTip();
    ASSERT_GE(tip.block.vtx.size(), 3u);
    CCoinsViewCache& coins = m_chainstate->CoinsTip();

    struct Case {
        const char* what;
        std::function<void(CBlockUndo&)> damage;
    };
    const Case cases[] = {
        {"a record missing", [](CBlockUndo& u) { u.vtxundo.pop_back(); }},
        {"a record too many", [](CBlockUndo& u) { u.vtxundo.push_back(u.vtxundo.back()); }},
        {"no records", [](CBlockUndo& u) { u.vtxundo.clear(); }},
        {"a coin missing", [](CBlockUndo& u) { u.vtxundo.front().vprevout.pop_back(); }},
        {"a coin too many", [](CBlockUndo& u) { u.vtxundo.back().vprevout.push_back(u.vtxundo.back().vprevout.back()); }},
        {"a spent coin", [](CBlockUndo& u) { u.vtxundo.back().vprevout.back() = Coin(); }},
        {"metadata gone, no sibling", [](CBlockUndo& u) {
             // The first transaction spends a coinbase whose only output is
             // the one being restored.
             for (auto& c : u.vtxundo.front().vprevout) c.nHeight = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBlockUndo undo = tip.undo;
        c.damage(undo);
        CCoinsViewCache view(&coins);
        EXPECT_EQ(DisconnectBlockWithUndo(tip.block, tip.pindex, view, std::move(undo)), UndoResult::UNDO_FAILED);
        // The scratch view is dropped; the coins tip never saw it.
        EXPECT_EQ(coins.GetBestBlock(), tip.pindex->GetBlockHash());
    }
    {
        // The undamaged record undoes cleanly.
        CCoinsViewCache view(&coins);
        EXPECT_EQ(DisconnectBlockWithUndo(tip.block, tip.pindex, view, tip.undo), UndoResult::UNDO_CLEAN);
        EXPECT_EQ(view.GetBestBlock(), tip.pindex->pprev->GetBlockHash());
    }

    // On disk: the tip's undo position pointing at its parent's record.
    // DisconnectTip refuses, and the tip, coins and index stay as they are.
    const unsigned int undo_pos = tip.pindex->nUndoPos;
    tip.pindex->nUndoPos = tip.pindex->pprev->nUndoPos;
    const auto before = DecodedCoins(m_chainstate->CoinsDB());
    BlockValidationState state;
    EXPECT_FALSE(m_chainstate->DisconnectTip(state, nullptr));
    EXPECT_EQ(m_chainstate->m_chain.Tip(), tip.pindex);
    EXPECT_EQ(coins.GetBestBlock(), tip.pindex->GetBlockHash());
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), before);
    tip.pindex->nUndoPos = undo_pos;
    EXPECT_TRUE(m_chainstate->DisconnectTip(state, nullptr));
    EXPECT_EQ(m_chainstate->m_chain.Height(), 124);
}

TEST_F(DisconnectTest, DamagedUndoRecordsEndInAResult)
{
    ActivateUpTo(124);
    ChainLock lock(g_chain_lock);
    const TipBlock tip = ReadTip();
    CCoinsViewCache& coins = m_chainstate->CoinsTip();
    CDataStream sample(SER_STORAGE, 0);
    sample << tip.undo;
    const std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char*>(sample.data()),
                                           reinterpret_cast<const unsigned char*>(sample.data()) + sample.size());

    int failed = 0;
    robustness::ExerciseWith(
        bytes,
        [&](const std::vector<unsigned char>& data) {
            CDataStream stream(std::span<const uint8_t>(data.data(), data.size()), SER_STORAGE, 0);
            CBlockUndo undo;
            stream >> undo;
            CCoinsViewCache view(&coins);
            failed += DisconnectBlockWithUndo(tip.block, tip.pindex, view, std::move(undo)) == UndoResult::UNDO_FAILED;
        },
        1500);
    EXPECT_GT(failed, 0);

    // Structural damage that still parses: coins moved between records,
    // heights and kinds changed, outputs swapped.
    robustness::Rng rng(0x756e646fULL);
    for (int i = 0; i < 1500; ++i) {
        CBlockUndo undo = tip.undo;
        for (int k = 0, n = 1 + int(rng.Below(3)); k < n && !undo.vtxundo.empty(); ++k) {
            CTxUndo& rec = undo.vtxundo[size_t(rng.Below(undo.vtxundo.size()))];
            if (rec.vprevout.empty()) continue;
            Coin& coin = rec.vprevout[size_t(rng.Below(rec.vprevout.size()))];
            switch (rng.Below(5)) {
            case 0: coin.nHeight += uint32_t(1 + rng.Below(3)); break;
            case 1: coin.fCoinBase = !coin.fCoinBase; break;
            case 2: coin.out.scriptPubKey = CScript() << OP_RETURN; break;
            case 3: std::swap(rec.vprevout.front(), rec.vprevout.back()); break;
            default: std::swap(undo.vtxundo.front(), undo.vtxundo.back()); break;
            }
        }
        CCoinsViewCache view(&coins);
        (void)DisconnectBlockWithUndo(tip.block, tip.pindex, view, std::move(undo));
    }
    EXPECT_EQ(coins.GetBestBlock(), tip.pindex->GetBlockHash());
}

TEST_F(DisconnectTest, InterruptedFlushAcrossAForkIsRolledBackThenForward)
{
    const GeneratedChain& gen = ShortChain();
    const int fork = gen.options.fork_height;
    ActivateUpTo(fork + 3);
    m_chainstate->ForceFlushStateToDisk();
    for (const CBlock& side : gen.side_branch) Store(side);

    // The database at the old tip claims a flush towards the side tip.
    {
        ChainLock lock(g_chain_lock);
        CDBWrapper& db = m_chainstate->CoinsDB().Database();
        db.Erase(uint8_t{'B'}, true);
        db.Write(uint8_t{'H'}, std::vector<uint256>{gen.side_branch.back().GetHash(), gen.blocks[size_t(fork + 3)].GetHash()}, true);
    }
    ASSERT_TRUE(ReplayBlocks(*m_chainstate));
    EXPECT_TRUE(m_chainstate->CoinsDB().GetHeadBlocks().empty());
    EXPECT_EQ(m_chainstate->CoinsDB().GetBestBlock(), gen.side_branch.back().GetHash());
    std::map<std::pair<uint256, uint32_t>, Coin> want;
    for (const auto& [outpoint, coin] : gen.SideCoinsAt(fork + int(gen.side_branch.size())))
        want.emplace(std::make_pair(outpoint.hash, outpoint.n), coin);
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), want);
}

namespace {

/** Single inputs on a chain with a parent chain (and genesis outputs
 *  connected), undone against a bare cache. */
class InputUndoTest : public pegtest::PegChainTest
{
protected:
    CCoinsView m_base;
    CCoinsViewCache m_view{&m_base};

    static Coin CoinAt(uint32_t height, bool coinbase, CAmount value = 1000)
    {
        return Coin(CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value), CScript() << OP_TRUE), height,
                    coinbase);
    }
};

} // namespace

TEST_F(InputUndoTest, RestoresCoinsAndReleasesClaims)
{
    const uint256 txid = uint256S("0101010101010101010101010101010101010101010101010101010101010101");
    const COutPoint out0(txid, 0), out1(txid, 1);
    const CTxIn plain(out0);
    const FedpegScriptList no_scripts;

    // A coin with its metadata comes back as it was.
    EXPECT_EQ(ApplyTxInUndo(CoinAt(7, true), m_view, out0, plain, {}, no_scripts), UndoResult::UNDO_CLEAN);
    EXPECT_EQ(m_view.GetCoinOrEmpty(out0), CoinAt(7, true));
    // The same again finds it there: restored over it, but unclean.
    EXPECT_EQ(ApplyTxInUndo(CoinAt(7, true), m_view, out0, plain, {}, no_scripts), UndoResult::UNDO_UNCLEAN);
    // Without metadata the sibling output tells height and kind.
    EXPECT_EQ(ApplyTxInUndo(CoinAt(0, false), m_view, out1, CTxIn(out1), {}, no_scripts), UndoResult::UNDO_CLEAN);
    EXPECT_EQ(m_view.GetCoinOrEmpty(out1).nHeight, 7u);
    EXPECT_TRUE(m_view.GetCoinOrEmpty(out1).fCoinBase);
    // No sibling: this chain connects its genesis outputs, so height 0 stands.
    const COutPoint lone(uint256S("02"), 0);
    ASSERT_TRUE(Params().GetConsensus().connect_genesis_outputs);
    EXPECT_EQ(ApplyTxInUndo(CoinAt(0, false), m_view, lone, CTxIn(lone), {}, no_scripts), UndoResult::UNDO_CLEAN);
    EXPECT_EQ(m_view.GetCoinOrEmpty(lone).nHeight, 0u);
    // An undo coin without an output cannot be restored.
    const COutPoint empty(uint256S("03"), 0);
    EXPECT_EQ(ApplyTxInUndo(Coin(), m_view, empty, CTxIn(empty), {}, no_scripts), UndoResult::UNDO_FAILED);
    EXPECT_FALSE(m_view.HaveCoin(empty));

    // Peg-ins: a verified claim marked spent is released and nothing is
    // restored; an unmarked claim or an unverifiable witness is unclean.
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(1, false);
    const CWitnessStack witness = pegtest::WitnessFor(deposit);
    const COutPoint claimed = pegtest::PrevoutFor(deposit);
    CTxIn pegin(claimed);
    pegin.m_is_pegin = true;
    const FedpegScriptList scripts = pegtest::GenesisPairs(false);
    const CoinsCacheKey key(Params().ParentGenesisBlockHash(), claimed);

    m_view.SetPeginSpent(key, true);
    EXPECT_EQ(ApplyTxInUndo(CoinAt(9, false), m_view, claimed, pegin, witness, scripts), UndoResult::UNDO_CLEAN);
    EXPECT_FALSE(m_view.IsPeginSpent(key));
    EXPECT_FALSE(m_view.HaveCoin(claimed));
    EXPECT_EQ(ApplyTxInUndo(CoinAt(9, false), m_view, claimed, pegin, witness, scripts), UndoResult::UNDO_UNCLEAN);

    m_view.SetPeginSpent(key, true);
    CWitnessStack broken = witness;
    broken.stack[5].resize(broken.stack[5].size() / 2);
    EXPECT_EQ(ApplyTxInUndo(CoinAt(9, false), m_view, claimed, pegin, broken, scripts), UndoResult::UNDO_UNCLEAN);
    EXPECT_EQ(ApplyTxInUndo(CoinAt(9, false), m_view, claimed, pegin, CWitnessStack{}, scripts), UndoResult::UNDO_UNCLEAN);
    EXPECT_TRUE(m_view.IsPeginSpent(key)); // an unverifiable claim is not released
}

TEST(OutputUndoTest, OutputsReadBackWithoutTheirNonceUndoCleanly)
{
    pegtest::SelectChainWith("regtest", {});
    const auto CoinAt = [](uint32_t height, bool coinbase, CAmount value = 1000) {
        return Coin(CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value), CScript() << OP_TRUE), height,
                    coinbase);
    };
    // A block of a coinbase and one payment whose output carries the
    // receiver's nonce (the sender's ephemeral key of a blinded output).
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vout.push_back(CoinAt(0, true).out);
    const COutPoint spent(uint256S("04"), 0);
    CMutableTransaction payment;
    payment.vin.emplace_back(spent);
    CTxOut paid = CoinAt(0, false, 600).out;
    paid.nNonce.vchCommitment.assign(33, 0x11);
    paid.nNonce.vchCommitment[0] = 0x02;
    payment.vout.push_back(paid);
    CBlock block;
    block.vtx = {MakeTransactionRef(coinbase), MakeTransactionRef(payment)};
    CBlockIndex index{CBlockHeader()}; // height 0: no ancestors to walk for the peg scripts

    struct Case {
        const char* what;
        std::vector<unsigned char> stored_nonce;
        UndoResult result;
    };
    const std::vector<Case> cases{
        // The coin database and undo files never store the nonce.
        {"read back from disk", {}, UndoResult::UNDO_CLEAN},
        {"still in the cache", paid.nNonce.vchCommitment, UndoResult::UNDO_CLEAN},
        {"another nonce", std::vector<unsigned char>(33, 0x03), UndoResult::UNDO_UNCLEAN},
    };
    for (const Case& c : cases) {
        CCoinsView base;
        CCoinsViewCache view(&base);
        CTxOut stored = paid;
        stored.nNonce.vchCommitment = c.stored_nonce;
        view.InsertCoin(COutPoint(block.vtx[1]->GetHash(), 0), Coin(stored, 0, false), false);
        view.InsertCoin(COutPoint(block.vtx[0]->GetHash(), 0), CoinAt(0, true), false);
        CBlockUndo undo;
        undo.vtxundo.resize(1);
        undo.vtxundo[0].vprevout.push_back(CoinAt(3, false));
        EXPECT_EQ(DisconnectBlockWithUndo(block, &index, view, undo), c.result) << c.what;
        EXPECT_FALSE(view.HaveCoin(COutPoint(block.vtx[1]->GetHash(), 0))) << c.what;
        EXPECT_EQ(view.GetCoinOrEmpty(spent), CoinAt(3, false)) << c.what;
    }
}

TEST(DisconnectedBlockTransactionsTest, KeepsOrderAndUsageAcrossRemovals)
{
    std::vector<SharedTransaction> txs;
    for (int i = 0; i < 5; ++i) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256S("aa"), uint32_t(i)));
        mtx.vout.resize(size_t(i + 1));
        txs.push_back(MakeTransactionRef(std::move(mtx)));
    }
    DisconnectedBlockTransactions pool;
    for (const auto& tx : txs) pool.AddTransaction(tx);
    pool.AddTransaction(txs[2]); // already queued
    EXPECT_EQ(pool.Size(), 5u);
    size_t inner = 0;
    for (const auto& tx : txs) inner += DisconnectedBlockTransactions::TransactionUsage(*tx);
    EXPECT_EQ(pool.DynamicUsage(), 5 * DisconnectedBlockTransactions::ENTRY_OVERHEAD + inner);

    pool.RemoveForBlock({txs[1], txs[3]});
    EXPECT_FALSE(pool.Contains(txs[1]->GetHash()));
    EXPECT_EQ(pool.PopEarliest(), txs[0]);
    const auto rest = pool.TakeAll();
    EXPECT_EQ(rest, (std::vector<SharedTransaction>{txs[2], txs[4]}));
    EXPECT_TRUE(pool.Empty());
    EXPECT_EQ(pool.DynamicUsage(), 0u);
    EXPECT_EQ(pool.PopEarliest(), nullptr);
}

namespace {

const char* const RETIRED_TXID = "5151515151515151515151515151515151515151515151515151515151515151";
const char* const RECOVERY_ASSET = "2222222222222222222222222222222222222222222222222222222222222222";

/** A chain with a one-time recovery at height 5: two outputs of one
 *  transaction retired, an output created and an unspendable one named. */
class RecoveryUndoTest : public ::testing::Test
{
protected:
    uint256 m_hashes[6];
    std::vector<std::unique_ptr<CBlockIndex>> m_chain; // heights 0 to 5; the last is the block's
    CBlockIndex* m_entry{nullptr};
    const uint256& m_parent_hash = m_hashes[4];
    CBlock m_block;
    CCoinsView m_base;

    void SetUp() override
    {
        pegtest::SelectChainWith("recoverytest", {"-con_utxo_recovery_height=5", std::string("-con_utxo_recovery_retire=") + RETIRED_TXID + ":0",
                                                  std::string("-con_utxo_recovery_retire=") + RETIRED_TXID + ":1",
                                                  std::string("-con_utxo_recovery_create=") + RECOVERY_ASSET + ":700:51",
                                                  std::string("-con_utxo_recovery_create=") + RECOVERY_ASSET + ":0:6a"});
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back(COutPoint(), CScript() << 5 << OP_0);
        coinbase.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(50), CScript() << OP_TRUE);
        m_block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
        m_block.nHeight = 5;
        for (int h = 0; h < 6; ++h) {
            m_hashes[h] = h == 5 ? m_block.GetHash() : uint256S(std::to_string(h + 1));
            m_chain.push_back(std::make_unique<CBlockIndex>(CBlockHeader()));
            m_chain[size_t(h)]->nHeight = h;
            m_chain[size_t(h)]->phashBlock = &m_hashes[h];
            m_chain[size_t(h)]->pprev = h > 0 ? m_chain[size_t(h - 1)].get() : nullptr;
            m_chain[size_t(h)]->BuildSkip();
        }
        m_entry = m_chain.back().get();
    }
    void TearDown() override { pegtest::SelectChainWith("regtest", {}); }

    const Consensus::UtxoRecovery& Recovery() const { return Params().GetConsensus().utxo_recovery; }

    /** The id connection gives the coins the recovery creates. */
    uint256 RecoveryTxid() const
    {
        CMutableTransaction mtx;
        mtx.nVersion = 2;
        for (const COutPoint& out : Recovery().retire) mtx.vin.emplace_back(out);
        for (const auto& out : Recovery().create) mtx.vout.emplace_back(CBlindableAsset(out.asset), CBlindableValue(out.amount), out.script);
        return CTransaction(mtx).GetHash();
    }
    static Coin Retired(uint32_t n) { return Coin(CTxOut(CBlindableAsset(CAsset(uint256S("33"))), CBlindableValue(100 + n), CScript() << OP_TRUE), 2, false); }

    /** The coins after the block with the recovery applied. */
    void FillAfterBlock(CCoinsViewCache& view, bool recovery_applied)
    {
        view.InsertCoin(COutPoint(m_block.vtx[0]->GetHash(), 0), Coin(m_block.vtx[0]->vout[0], 5, true), false);
        if (recovery_applied) {
            const auto& out = Recovery().create[0];
            view.InsertCoin(COutPoint(RecoveryTxid(), 0), Coin(CTxOut(CBlindableAsset(out.asset), CBlindableValue(out.amount), out.script), 5, false),
                            false);
        } else {
            for (uint32_t n = 0; n < 2; ++n) view.InsertCoin(COutPoint(uint256S(RETIRED_TXID), n), Retired(n), false);
        }
        view.SetBestBlock(m_hashes[5]);
    }
};

} // namespace

TEST_F(RecoveryUndoTest, RecoveryIsReversedFirstFromItsRecord)
{
    ASSERT_EQ(Recovery().height, 5);
    ASSERT_EQ(Recovery().retire.size(), 2u);
    const COutPoint retired0(uint256S(RETIRED_TXID), 0), retired1(uint256S(RETIRED_TXID), 1);
    const COutPoint created(RecoveryTxid(), 0);
    const COutPoint coinbase_out(m_block.vtx[0]->GetHash(), 0);

    struct Case {
        const char* what;
        bool recovery_applied;                // the view holds the recovery's result
        std::vector<std::vector<Coin>> undo;  // the undo records
        bool retired_present_already;         // a retired coin is unspent in the view
        UndoResult result;
        const char* logged;
    };
    const Case cases[] = {
        {"full record", true, {{Retired(0), Retired(1)}}, false, UndoResult::UNDO_CLEAN, nullptr},
        {"skipped recovery", false, {{}}, false, UndoResult::UNDO_CLEAN, nullptr},
        {"one coin short", true, {{Retired(0)}}, false, UndoResult::UNDO_FAILED, "UndoUtxoRecovery: UTXO recovery undo record has 1 coins, expected 2"},
        {"no recovery record", true, {}, false, UndoResult::UNDO_FAILED, "DisconnectBlock(): block and undo data inconsistent"},
        {"a spent coin in the record", true, {{Retired(0), Coin()}}, false, UndoResult::UNDO_UNCLEAN, nullptr},
        {"retired coin already back", true, {{Retired(0), Retired(1)}}, true, UndoResult::UNDO_UNCLEAN, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCoinsViewCache view(&m_base);
        FillAfterBlock(view, c.recovery_applied);
        if (c.retired_present_already) view.InsertCoin(retired1, Retired(1), false);
        CBlockUndo undo;
        for (const auto& record : c.undo) undo.vtxundo.push_back(CTxUndo{record});
        const uint64_t mark = GetLogger().BufferedLineMark();
        EXPECT_EQ(DisconnectBlockWithUndo(m_block, m_entry, view, undo), c.result);
        const auto lines = GetLogger().BufferedLinesSince(mark);
        if (c.logged) {
            bool found = false;
            for (const std::string& line : lines) found |= line.find(c.logged) != std::string::npos;
            EXPECT_TRUE(found);
        }
        if (c.result == UndoResult::UNDO_FAILED) continue;
        EXPECT_EQ(view.GetBestBlock(), m_parent_hash);
        EXPECT_FALSE(view.HaveCoin(coinbase_out));
        EXPECT_FALSE(view.HaveCoin(created));
        EXPECT_EQ(view.GetCoinOrEmpty(retired0), Retired(0)); // restored, or never retired
        if (!c.recovery_applied || c.retired_present_already || !c.undo.front()[1].IsSpent()) {
            EXPECT_EQ(view.GetCoinOrEmpty(retired1), Retired(1));
        } else {
            EXPECT_FALSE(view.HaveCoin(retired1)); // nothing to restore it from
        }
    }

    // Away from the recovery height the same record is one too many.
    CBlockIndex other{CBlockHeader()};
    other.nHeight = 6;
    other.pprev = m_entry;
    other.phashBlock = &m_hashes[5];
    other.BuildSkip();
    CCoinsViewCache view(&m_base);
    FillAfterBlock(view, true);
    CBlockUndo undo;
    undo.vtxundo.push_back(CTxUndo{{Retired(0), Retired(1)}});
    EXPECT_EQ(DisconnectBlockWithUndo(m_block, &other, view, undo), UndoResult::UNDO_FAILED);
}
