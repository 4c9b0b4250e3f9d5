// Block connection over the generated regtest chain on a real coins cache
// over a real LevelDB coin database and real block files: the coin set after
// every block is the generator's, the undo data on disk holds the spent
// coins in input order, and both hold with checks run inline and with real
// "scriptch" workers. Blocks derived from the chain break one rule each and
// must be refused with that rule's reason; a check-only connection writes
// nothing; damaged serialized blocks end in a verdict, never a crash.
#include <test/util/chain/generated_chain.h>
#include <test/validation/chainstate_fixture.h>
#include <test/validation/genesis_child_verdict.h>

#include <checkqueue.h>
#include <consensus/merkle.h>
#include <consensus/tx_inputs.h>
#include <consensus/validation.h>
#include <pow.h>
#include <random.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <undo.h>
#include <util/strencodings.h>
#include <validation_checks.h>
#include <validation_connect.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

/** Starts real check workers for the test's lifetime (0: checks inline). */
class ScriptWorkers
{
public:
    explicit ScriptWorkers(int n)
    {
        if (n > 0) {
            g_script_check_queue.StartWorkerThreads(n);
            g_use_script_check_threads = true;
        }
    }
    ~ScriptWorkers()
    {
        if (g_use_script_check_threads) {
            g_script_check_queue.StopWorkers();
            g_use_script_check_threads = false;
        }
    }
};

/** Merkle root and proof of work again after a change of the block. */
void Reseal(CBlock& block)
{
    block.fChecked = false;
    block.hashMerkleRoot = BlockMerkleRoot(block);
    while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
}

class ConnectBlockTest : public ChainstateFixture
{
protected:
    /** Built on first use, with regtest selected by the fixture. */
    static const GeneratedChain& Gen() { return SharedGeneratedChain(); }

    /** Connects main-branch block h on a cache over the coins tip, as the
     *  tip update does, and makes it the tip. */
    ::testing::AssertionResult ConnectHeight(int h)
    {
        const CBlock& block = Gen().blocks[size_t(h)];
        // The genesis block is already stored; a fresh coin set has no best
        // block until it is connected.
        CBlockIndex* pindex = h == 0 ? m_chainman->m_blockman.LookupBlockIndex(block.GetHash()) : Store(block);
        if (pindex == nullptr) return ::testing::AssertionFailure() << "no entry at " << h;
        ChainLock lock(g_chain_lock);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        std::set<PeginKey> pegins;
        if (!m_chainstate->ConnectBlock(block, state, pindex, view, &pegins)) {
            return ::testing::AssertionFailure() << "height " << h << ": " << state.ToString();
        }
        if (!view.Flush()) return ::testing::AssertionFailure() << "flush at " << h;
        m_chainstate->m_chain.SetTip(pindex);
        return ::testing::AssertionSuccess();
    }

    /** Connects heights 0..h. */
    void ConnectUpTo(int h)
    {
        for (int i = 0; i <= h; ++i) ASSERT_TRUE(ConnectHeight(i));
    }

    /** The verdict on block (a derivative of the block after the tip) on a
     *  scratch view over the coins tip. */
    BlockValidationState Verdict(const CBlock& block, bool just_check = false)
    {
        ChainLock lock(g_chain_lock);
        CBlockIndex* pindex = m_chainman->m_blockman.AddToBlockIndex(block);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        EXPECT_FALSE(m_chainstate->ConnectBlock(block, state, pindex, view, nullptr, just_check));
        return state;
    }
};

class ConnectBlockChainTest : public ConnectBlockTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ConnectBlockChainTest, GivesTheGeneratedCoinSetAndUndoAtEveryHeight)
{
    ScriptWorkers workers(GetParam());
    ASSERT_TRUE(ConnectHeight(0));
    std::map<COutPoint, Coin> expected;
    for (int h = 1; h <= Gen().options.height; ++h) {
        const CBlock& block = Gen().blocks[size_t(h)];
        const std::map<COutPoint, Coin> before = expected;
        ApplyBlockToCoins(block, h, expected);
        ASSERT_TRUE(ConnectHeight(h));

        ChainLock lock(g_chain_lock);
        CCoinsViewCache& tip = m_chainstate->CoinsTip();
        ASSERT_EQ(tip.GetBestBlock(), block.GetHash());
        if (h % 25 == 0 || h == Gen().options.big_block_height) {
            ASSERT_EQ(expected, Gen().CoinsAt(h)) << h;
        }
        // What the block spent or created and the expected set lacks is gone;
        // together with the presence check this pins the whole set.
        for (const auto& [outpoint, coin] : expected) {
            ASSERT_TRUE(tip.HaveCoin(outpoint)) << h << " " << outpoint.ToString();
            ASSERT_EQ(tip.GetCoinOrEmpty(outpoint), coin) << h;
        }
        for (const auto& [outpoint, coin] : before) {
            if (!expected.count(outpoint)) {
                ASSERT_FALSE(tip.HaveCoin(outpoint)) << h;
            }
        }
        std::map<COutPoint, Coin> created;
        for (const auto& tx : block.vtx) {
            for (uint32_t n = 0; n < tx->vout.size(); ++n) {
                const COutPoint outpoint(tx->GetHash(), n);
                created.emplace(outpoint, Coin(tx->vout[n], h, IsCoinBaseTx(*tx)));
                if (!expected.count(outpoint)) {
                    ASSERT_FALSE(tip.HaveCoin(outpoint)) << h;
                }
            }
        }

        // The undo record on disk: one per non-coinbase transaction, the
        // coins spent in input order (an in-block parent's outputs at h).
        CBlockIndex* pindex = m_chainstate->m_chain.Tip();
        ASSERT_TRUE(pindex->nStatus & BLOCK_HAVE_UNDO);
        ASSERT_TRUE(pindex->IsValid(BLOCK_VALID_SCRIPTS));
        CBlockUndo undo;
        ASSERT_TRUE(m_chainman->m_blockman.UndoReadFromDisk(undo, *pindex)) << h;
        ASSERT_EQ(undo.vtxundo.size(), block.vtx.size() - 1);
        for (size_t t = 1; t < block.vtx.size(); ++t) {
            const CTransaction& tx = *block.vtx[t];
            ASSERT_EQ(undo.vtxundo[t - 1].vprevout.size(), tx.vin.size());
            for (size_t j = 0; j < tx.vin.size(); ++j) {
                auto it = before.find(tx.vin[j].prevout);
                const Coin& spent = it != before.end() ? it->second : created.at(tx.vin[j].prevout);
                ASSERT_EQ(undo.vtxundo[t - 1].vprevout[j], spent) << h << "/" << t << "/" << j;
            }
        }

        if (h % 100 == 0) {
            // Through the coin database and back.
            m_chainstate->ForceFlushStateToDisk();
        }
    }
    ChainLock lock(g_chain_lock);
    m_chainstate->ForceFlushStateToDisk();
    std::map<std::pair<uint256, uint32_t>, Coin> want;
    for (const auto& [outpoint, coin] : Gen().CoinsAt(Gen().options.height)) want.emplace(std::make_pair(outpoint.hash, outpoint.n), coin);
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), want);
}

INSTANTIATE_TEST_SUITE_P(Workers, ConnectBlockChainTest, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? std::string("Inline") : std::string("Queue"); });

/** The first block of the table is built on this height. */
constexpr int kTableBase = 120;

struct RejectCase {
    const char* name;
    std::function<void(CBlock& block, const GeneratedChain& gen)> mutate;
    const char* reason;
    bool error; //!< a body damaged after its header was accepted: the fatal-error path
};

const std::vector<RejectCase>& RejectTable()
{
    static const std::vector<RejectCase> table = {
        {"merkle root", [](CBlock& b, const GeneratedChain&) {
             b.hashMerkleRoot = uint256::ONE;
             while (!CheckProofOfWork(b.GetHash(), b.nBits, Params().GetConsensus())) ++b.nNonce;
         }, "bad-txnmrklroot", true},
        {"duplicated last pair", [](CBlock& b, const GeneratedChain&) {
             // The merkle root matches, but the tree has two equal leaves
             // in one pair: the same root as the block without them.
             const auto last = b.vtx.back();
             b.vtx.push_back(last);
             if (b.vtx.size() % 2 == 1) b.vtx.push_back(last);
             Reseal(b);
         }, "bad-txns-duplicate", true},
        {"no transactions", [](CBlock& b, const GeneratedChain&) { b.vtx.clear(); Reseal(b); }, "bad-blk-length", false},
        {"coinbase missing", [](CBlock& b, const GeneratedChain&) { b.vtx.erase(b.vtx.begin()); Reseal(b); }, "bad-cb-missing", false},
        {"second coinbase", [](CBlock& b, const GeneratedChain& gen) {
             b.vtx.push_back(gen.blocks[kTableBase].vtx[0]);
             Reseal(b);
         }, "bad-cb-multiple", false},
        {"transaction without inputs", [](CBlock& b, const GeneratedChain&) {
             CMutableTransaction tx(*b.vtx[1]);
             tx.vin.clear();
             tx.witness.vtxinwit.clear();
             b.vtx[1] = MakeTransactionRef(std::move(tx));
             Reseal(b);
         }, "bad-txns-vin-empty", false},
        {"legacy sigops", [](CBlock& b, const GeneratedChain&) {
             CMutableTransaction cb(*b.vtx[0]);
             CScript many;
             for (int i = 0; i < MAX_BLOCK_SIGOPS_COST / 4 + 1; ++i) many << OP_CHECKSIG;
             cb.vout.back().scriptPubKey = many;
             b.vtx[0] = MakeTransactionRef(std::move(cb));
             Reseal(b);
         }, "bad-blk-sigops", false},
        {"overwrites an unspent transaction", [](CBlock& b, const GeneratedChain& gen) {
             // The base block's spends still have unspent outputs.
             const CBlock& prev = gen.blocks[kTableBase];
             ASSERT_GT(prev.vtx.size(), 1u);
             b.vtx.insert(b.vtx.begin() + 1, prev.vtx[1]);
             Reseal(b);
         }, "bad-txns-BIP30", false},
        {"missing input", [](CBlock& b, const GeneratedChain&) {
             CMutableTransaction tx(*b.vtx[1]);
             tx.vin[0].prevout = COutPoint(uint256::ONE, 7);
             b.vtx[1] = MakeTransactionRef(std::move(tx));
             Reseal(b);
         }, "bad-txns-inputs-missingorspent", false},
        {"relative lock not reached", [](CBlock& b, const GeneratedChain&) {
             CMutableTransaction tx(*b.vtx[1]);
             tx.nVersion = 2;
             tx.vin[0].nSequence = 5000; // blocks
             b.vtx[1] = MakeTransactionRef(std::move(tx));
             Reseal(b);
         }, "bad-txns-nonfinal", false},
        {"bad signature", [](CBlock& b, const GeneratedChain&) {
             // The last transaction: a changed P2PKH script changes its id,
             // and no later transaction of the block may spend it.
             CMutableTransaction tx(*b.vtx.back());
             bool changed = false;
             for (auto& wit : tx.witness.vtxinwit) {
                 if (!wit.scriptWitness.stack.empty() && wit.scriptWitness.stack[0].size() > 10) {
                     wit.scriptWitness.stack[0][8] ^= 0x01;
                     changed = true;
                     break;
                 }
             }
             if (!changed) {
                 for (auto& in : tx.vin) {
                     if (in.scriptSig.size() > 10) {
                         std::vector<unsigned char> bytes(in.scriptSig.begin(), in.scriptSig.end());
                         bytes[8] ^= 0x01;
                         in.scriptSig = CScript(bytes.begin(), bytes.end());
                         break;
                     }
                 }
             }
             b.vtx.back() = MakeTransactionRef(std::move(tx));
             Reseal(b);
         }, "mandatory-script-verify-flag-failed", false},
        {"coinbase pays one more", [](CBlock& b, const GeneratedChain&) {
             CMutableTransaction cb(*b.vtx[0]);
             cb.vout[0].nValue = CBlindableValue(cb.vout[0].nValue.GetAmount() + 1);
             b.vtx[0] = MakeTransactionRef(std::move(cb));
             Reseal(b);
         }, "bad-cb-amount", false},
    };
    return table;
}

TEST_F(ConnectBlockTest, DerivedBlocksAreRefusedWithTheirReasonInOrder)
{
    ConnectUpTo(kTableBase);
    const CBlock& next = Gen().blocks[kTableBase + 1];
    ASSERT_GT(next.vtx.size(), 1u);
    for (const RejectCase& c : RejectTable()) {
        SCOPED_TRACE(c.name);
        CBlock block = next;
        block.fChecked = false;
        c.mutate(block, Gen());
        const BlockValidationState state = Verdict(block);
        if (c.error) {
            EXPECT_TRUE(state.IsError()) << state.ToString();
            EXPECT_EQ(state.GetRejectReason(), c.reason);
            AbortShutdown();
        } else {
            EXPECT_TRUE(state.IsInvalid()) << state.ToString();
            EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);
            EXPECT_EQ(state.GetRejectReason().substr(0, std::string(c.reason).size()), c.reason) << state.ToString();
        }
    }
    // Nothing of the refused blocks reached the coins tip.
    ChainLock lock(g_chain_lock);
    EXPECT_EQ(m_chainstate->CoinsTip().GetBestBlock(), Gen().blocks[kTableBase].GetHash());
}

TEST_F(ConnectBlockTest, FailingDeferredCheckFailsTheBlock)
{
    ConnectUpTo(kTableBase);
    ScriptWorkers workers(3);
    CBlock block = Gen().blocks[kTableBase + 1];
    for (const RejectCase& c : RejectTable()) {
        if (std::string(c.name) == "bad signature") c.mutate(block, Gen());
    }
    // With workers the script runs on the queue; the block fails at the join.
    const BlockValidationState state = Verdict(block);
    EXPECT_EQ(state.GetRejectReason(), "block-validation-failed") << state.ToString();
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);

    // The queue is clean for the next block.
    EXPECT_TRUE(ConnectHeight(kTableBase + 1));
}

TEST_F(ConnectBlockTest, JustCheckWritesNothing)
{
    ConnectUpTo(kTableBase);
    const CBlock& block = Gen().blocks[kTableBase + 1];
    CBlockIndex* pindex = Store(block);
    ChainLock lock(g_chain_lock);
    m_chainstate->ForceFlushStateToDisk();
    const auto db_before = DecodedCoins(m_chainstate->CoinsDB());
    const uint32_t status_before = pindex->nStatus;
    const size_t dirty_before = m_chainman->m_blockman.m_dirty_blockindex.count(pindex);

    CCoinsViewCache view(&m_chainstate->CoinsTip());
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->ConnectBlock(block, state, pindex, view, nullptr, true)) << state.ToString();
    EXPECT_EQ(view.GetBestBlock(), Gen().blocks[kTableBase].GetHash());
    EXPECT_EQ(pindex->nStatus, status_before);
    EXPECT_FALSE(pindex->nStatus & BLOCK_HAVE_UNDO);
    EXPECT_EQ(m_chainman->m_blockman.m_dirty_blockindex.count(pindex), dirty_before);
    // The scratch view holds the applied coins; the tip and the database do not.
    // An output of the block that stays unspent.
    const auto after = Gen().CoinsAt(kTableBase + 1);
    COutPoint created;
    for (const auto& tx : block.vtx) {
        for (uint32_t n = 0; n < tx->vout.size(); ++n) {
            if (after.count(COutPoint(tx->GetHash(), n))) created = COutPoint(tx->GetHash(), n);
        }
    }
    ASSERT_FALSE(created.IsNull());
    EXPECT_TRUE(view.HaveCoin(created));
    EXPECT_FALSE(m_chainstate->CoinsTip().HaveCoin(created));
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), db_before);
}

TEST_F(ConnectBlockTest, DamagedSerializedBlocksEndInAVerdict)
{
    ConnectUpTo(kTableBase);
    const CBlockIndex* prev;
    {
        ChainLock lock(g_chain_lock);
        prev = m_chainstate->m_chain.Tip();
    }
    const CBlock& original = Gen().blocks[kTableBase + 1];
    CDataStream clean(SER_NETWORK, NET_PROTOCOL_VERSION);
    clean << original;
    std::vector<uint8_t> bytes(clean.size());
    std::memcpy(bytes.data(), clean.data(), clean.size());
    FastRandomContext rng(uint256::ONE);
    int parsed = 0;
    for (int iter = 0; iter < 1500; ++iter) {
        std::vector<unsigned char> data = bytes;
        const int kind = int(rng.randrange(3));
        if (kind == 0) {
            const int flips = 1 + int(rng.randrange(4));
            for (int f = 0; f < flips; ++f) data[rng.randrange(data.size())] ^= uint8_t(1 + rng.randrange(255));
        } else if (kind == 1) {
            data.resize(rng.randrange(data.size()));
        }
        CBlock block;
        try {
            CDataStream in(std::span<const uint8_t>(data), SER_NETWORK, NET_PROTOCOL_VERSION);
            in >> block;
        } catch (const std::exception&) {
            continue;
        }
        if (kind == 2 && block.vtx.size() > 2) {
            // Reordered transactions, sealed again so the body checks run.
            std::swap(block.vtx[1 + rng.randrange(block.vtx.size() - 1)], block.vtx[1 + rng.randrange(block.vtx.size() - 1)]);
            Reseal(block);
        }
        ++parsed;
        ChainLock lock(g_chain_lock);
        BlockValidationState state;
        (void)CheckBlock(block, state, Params().GetConsensus());
        BlockValidationState cstate;
        (void)ContextualCheckBlock(block, cstate, Params().GetConsensus(), prev);
        if (block.hashPrevBlock != prev->GetBlockHash()) continue;
        CBlockIndex* pindex = m_chainman->m_blockman.AddToBlockIndex(block);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState vstate;
        block.fChecked = false;
        const bool ok = m_chainstate->ConnectBlock(block, vstate, pindex, view, nullptr, true);
        EXPECT_EQ(ok, vstate.IsValid());
        if (!ok) {
            EXPECT_FALSE(vstate.GetRejectReason().empty());
        }
        AbortShutdown();
    }
    EXPECT_GT(parsed, 0);
}

} // namespace

namespace {

/** A custom chain whose coinbase outputs must pay one script; only the
 *  coinbase rule is reached, so the block is checked without storage. */
class MandatoryCoinbaseTest : public ::testing::Test
{
protected:
    const CScript m_destination = CScript() << OP_TRUE;

    void SetUp() override
    {
        g_args.ForceSetArg("-con_mandatorycoinbase", ToHexString(std::span<const uint8_t>(m_destination.data(), m_destination.size())));
        SelectParams("mychain");
    }
    void TearDown() override
    {
        g_args.ClearArgs();
        SelectParams("regtest");
    }

    /** The verdict on a block on the genesis whose coinbase pays outs. */
    BlockValidationState Verdict(const std::vector<CTxOut>& outs) { return GenesisChildVerdict(outs); }
};

TEST_F(MandatoryCoinbaseTest, ValueCarryingOutputsPayTheDestination)
{
    const CAsset policy = Params().GetConsensus().pegged_asset;
    const CScript other = CScript() << OP_2;
    CTxOut committed(CBlindableAsset(policy), CBlindableValue(CAmount(1)), m_destination);
    committed.nAsset.vchCommitment.assign(33, 0x5a);
    committed.nAsset.vchCommitment[0] = 0x0a;

    struct Case {
        const char* name;
        std::vector<CTxOut> outs;
        const char* reason; //!< empty: the rule passes (a later rule may refuse)
    };
    const std::vector<Case> cases = {
        {"policy asset to another script", {CTxOut(CBlindableAsset(policy), CBlindableValue(CAmount(1)), other)}, "bad-coinbase-txos"},
        {"explicit zero to any script", {CTxOut(CBlindableAsset(policy), CBlindableValue(CAmount(0)), other)}, ""},
        {"policy asset to the destination", {CTxOut(CBlindableAsset(policy), CBlindableValue(CAmount(1)), m_destination)}, ""},
        // A hidden asset cannot be judged by this rule: a refusal, never a stop.
        {"committed asset", {committed}, "bad-coinbase-txos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockValidationState state = Verdict(c.outs);
        if (std::string(c.reason).empty()) {
            EXPECT_NE(state.GetRejectReason(), "bad-coinbase-txos") << state.ToString();
        } else {
            EXPECT_TRUE(state.IsInvalid());
            EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);
            EXPECT_EQ(state.GetRejectReason(), c.reason) << state.ToString();
        }
    }
}

} // namespace
