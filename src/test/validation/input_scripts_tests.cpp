// Input script checks with real keys and signatures: the script execution
// cache (sizing and its log line, entries per flag set, no hit before a
// store, nothing stored for deferred checks), verdicts and reject reasons of
// broken spends under the standard and the block flags, deferred checks on
// the real queue matching the inline verdicts, the two mempool steps, the
// next-block test bound to the genesis hash, stake-record spends under the
// records-v2 rules, and random and truncated witnesses and scripts.
#include <validation_scripts.h>

#include <checkqueue.h>
#include <test/primitives/mode_guard.h>
#include <test/chainrules/block_tree.h>
#include <test/validation/p2wpkh_spends.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <logging.h>
#include <random.h>
#include <script/interpreter.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/verify_flags.h>
#include <validation_checks.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace p2wpkh_spends;

bool LoggedLine(const std::string& text)
{
    for (const std::string& line : TestLog().Lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class InputScripts : public ::testing::Test
{
protected:
    ModeGuard guard;
    Consensus::Params consensus;
    uint256 genesis;
    CAsset asset;
    CCoinsView base;
    CCoinsViewCache coins{&base};

    void SetUp() override
    {
        SelectParams("regtest");
        consensus = Params().GetConsensus();
        genesis = consensus.hashGenesisBlock;
        asset = consensus.pegged_asset;
        std::string error;
        ASSERT_TRUE(InitScriptExecutionCache(error));
    }
    void TearDown() override
    {
        g_args.ForceSetArg("-maxsigcachesize", "32");
        std::string error;
        EXPECT_TRUE(InitScriptExecutionCache(error));
        g_stake_record_hooks = StakeRecordHooks{};
        SelectParams("regtest");
    }

    /** A signed spend of n fresh outputs of distinct keys. */
    CTransaction Spend(size_t n, unsigned char tag, uint32_t sign_flags = STANDARD_SCRIPT_VERIFY_FLAGS)
    {
        std::vector<uint32_t> keys;
        for (size_t i = 0; i < n; ++i) keys.push_back(uint32_t(tag) * 1000 + uint32_t(i));
        const auto funded = Fund(coins, asset, keys, tag);
        return CTransaction(SignedSpend(funded, Output(asset, 1000, CScript() << OP_TRUE), genesis, sign_flags));
    }

    PrecomputedSighashData Data() const { return PrecomputedSighashData(genesis); }
};

TEST_F(InputScripts, CacheSizeFollowsTheOptionAndIsLogged)
{
    struct Case {
        const char* option;
        const char* line;
    };
    const Case cases[] = {
        {"32", "Using 8 MiB out of 32/4 requested for script execution cache, able to store 262144 elements"},
        {"33", "Using 8 MiB out of 32/4 requested for script execution cache, able to store 262144 elements"},
        {"7", "Using 1 MiB out of 4/4 requested for script execution cache, able to store 32768 elements"},
        {"3", "Using 0 MiB out of 0/4 requested for script execution cache, able to store 2 elements"},
        {"0", "Using 0 MiB out of 0/4 requested for script execution cache, able to store 2 elements"},
        {"-5", "Using 0 MiB out of 0/4 requested for script execution cache, able to store 2 elements"},
    };
    for (const Case& c : cases) {
        g_args.ForceSetArg("-maxsigcachesize", c.option);
        std::string error;
        ASSERT_TRUE(InitScriptExecutionCache(error)) << error;
        EXPECT_TRUE(LoggedLine(c.line)) << c.option;
    }
}

TEST_F(InputScripts, ValidSpendPassesAndTheCacheAnswersOnlyWhatWasStored)
{
    const CTransaction tx = Spend(3, 0x31);
    const uint32_t flags = STANDARD_SCRIPT_VERIFY_FLAGS;

    // Not stored: a second run checks again (its data gets filled).
    {
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_TRUE(CheckInputScripts(tx, state, coins, flags, true, false, txdata));
        EXPECT_TRUE(state.IsValid());
        EXPECT_EQ(txdata.m_spent_outputs.size(), 3u);
        PrecomputedSighashData again = Data();
        EXPECT_TRUE(CheckInputScripts(tx, state, coins, flags, true, false, again));
        EXPECT_TRUE(again.m_spent_outputs_ready);
    }
    // Stored: the next run under the same flags is answered by the cache and
    // leaves its data untouched; another flag set is a separate entry.
    {
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_TRUE(CheckInputScripts(tx, state, coins, flags, true, true, txdata));
        PrecomputedSighashData hit = Data();
        EXPECT_TRUE(CheckInputScripts(tx, state, coins, flags, true, true, hit));
        EXPECT_FALSE(hit.m_spent_outputs_ready);
        PrecomputedSighashData other = Data();
        EXPECT_TRUE(CheckInputScripts(tx, state, coins, flags & ~SCRIPT_VERIFY_LOW_S_SIGNATURES, true, true, other));
        EXPECT_TRUE(other.m_spent_outputs_ready);
    }
}

TEST_F(InputScripts, CoinbasePassesUntouched)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(), CScript() << 1 << OP_0);
    mtx.vout.push_back(Output(asset, 50, CScript() << OP_TRUE));
    const CTransaction tx(mtx);
    TxValidationState state;
    PrecomputedSighashData txdata = Data();
    CCheckList deferred;
    EXPECT_TRUE(CheckInputScripts(tx, state, coins, STANDARD_SCRIPT_VERIFY_FLAGS, true, true, txdata, &deferred));
    EXPECT_TRUE(deferred.empty());
    EXPECT_FALSE(txdata.m_spent_outputs_ready);
}

/** One way to break a valid spend of two inputs, and the error it gives
 *  under the standard flags and under the block flags. */
struct Breakage {
    const char* name;
    void (*apply)(CMutableTransaction& mtx, CCoinsViewCache& coins, const std::vector<Funded>& funded);
    ScriptError standard_error;
    ScriptError block_error;
};

TEST_F(InputScripts, BrokenSpendsAreRefusedWithTheirReason)
{
    const Breakage breakages[] = {
        {"signature by another key",
         [](CMutableTransaction& mtx, CCoinsViewCache&, const std::vector<Funded>&) {
             const CPubKey other = KeyOf(999).GetPubKey();
             mtx.witness.vtxinwit[1].scriptWitness.stack[1].assign(other.begin(), other.end());
         },
         SCRIPT_ERR_FAILED_EQUALVERIFY, SCRIPT_ERR_FAILED_EQUALVERIFY},
        {"signature byte flipped",
         [](CMutableTransaction& mtx, CCoinsViewCache&, const std::vector<Funded>&) {
             auto& sig = mtx.witness.vtxinwit[1].scriptWitness.stack[0];
             sig[sig.size() - 3] ^= 0x01;
         },
         SCRIPT_ERR_FAILED_SIG_NOT_ZERO, SCRIPT_ERR_FALSE_TOP_STACK},
        {"coin amount other than signed",
         [](CMutableTransaction&, CCoinsViewCache& coins, const std::vector<Funded>& funded) {
             Coin coin = coins.GetCoinOrEmpty(funded[1].outpoint);
             coin.out.nValue = CBlindableValue(coin.out.nValue.GetAmount() + 1);
             coins.InsertCoin(funded[1].outpoint, std::move(coin), true);
         },
         SCRIPT_ERR_FAILED_SIG_NOT_ZERO, SCRIPT_ERR_FALSE_TOP_STACK},
        {"witness list shorter than the inputs",
         [](CMutableTransaction& mtx, CCoinsViewCache&, const std::vector<Funded>&) { mtx.witness.vtxinwit.resize(1); },
         SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH},
        {"scriptSig given to a witness spend",
         [](CMutableTransaction& mtx, CCoinsViewCache&, const std::vector<Funded>&) { mtx.vin[1].scriptSig = CScript() << OP_1; },
         SCRIPT_ERR_WITNESS_NEEDS_EMPTY_SCRIPTSIG, SCRIPT_ERR_WITNESS_NEEDS_EMPTY_SCRIPTSIG},
    };
    BlockTree tree;
    const CBlockIndex* tip = tree.Extend(nullptr, 3);
    const uint32_t block_flags = ScriptFlagsForBlock(*tip, consensus);
    ASSERT_EQ(block_flags & SCRIPT_VERIFY_POLICY_ONLY_MASK, 0u);

    unsigned char tag = 0x40;
    for (const Breakage& b : breakages) {
        SCOPED_TRACE(b.name);
        const auto funded = Fund(coins, asset, {uint32_t(tag) * 10, uint32_t(tag) * 10 + 1}, tag);
        ++tag;
        CMutableTransaction mtx = SignedSpend(funded, Output(asset, 1, CScript() << OP_TRUE), genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
        {
            // The intact spend passes under both sets.
            const CTransaction good(mtx);
            TxValidationState state;
            PrecomputedSighashData d1 = Data(), d2 = Data();
            ASSERT_TRUE(CheckInputScripts(good, state, coins, STANDARD_SCRIPT_VERIFY_FLAGS, true, false, d1)) << state.ToString();
            ASSERT_TRUE(CheckInputScripts(good, state, coins, block_flags, true, false, d2)) << state.ToString();
        }
        b.apply(mtx, coins, funded);
        const CTransaction tx(mtx);

        TxValidationState standard;
        PrecomputedSighashData d1 = Data();
        EXPECT_FALSE(CheckInputScripts(tx, standard, coins, STANDARD_SCRIPT_VERIFY_FLAGS, true, false, d1));
        EXPECT_EQ(standard.GetResult(), TxValidationResult::TX_NOT_STANDARD);
        EXPECT_EQ(standard.GetRejectReason(), "mempool-script-verify-flag-failed (" + ScriptErrorString(b.standard_error) + ")");
        EXPECT_EQ(standard.GetDebugMessage(), "");

        TxValidationState block;
        PrecomputedSighashData d2 = Data();
        EXPECT_FALSE(CheckInputScripts(tx, block, coins, block_flags, true, false, d2));
        EXPECT_EQ(block.GetResult(), TxValidationResult::TX_CONSENSUS);
        EXPECT_EQ(block.GetRejectReason(), "mandatory-script-verify-flag-failed (" + ScriptErrorString(b.block_error) + ")");

        // Deferred, the same transaction is accepted for now, nothing is
        // cached, and the checks say what the inline run said.
        TxValidationState deferred_state;
        PrecomputedSighashData d3 = Data();
        CCheckList deferred;
        EXPECT_TRUE(CheckInputScripts(tx, deferred_state, coins, block_flags, true, true, d3, &deferred));
        ASSERT_EQ(deferred.size(), 2u);
        EXPECT_TRUE((*deferred[0])());
        EXPECT_FALSE((*deferred[1])());
        EXPECT_EQ(deferred[1]->GetScriptError(), b.block_error);
        PrecomputedSighashData d4 = Data();
        EXPECT_FALSE(CheckInputScripts(tx, block, coins, block_flags, true, true, d4));
    }
}

TEST_F(InputScripts, InputBeyondTheWitnessListIsCheckedWithoutWitness)
{
    // Input 0 is a witness spend, input 1 a bare OP_TRUE output; the witness
    // list stops after input 0.
    const auto funded = Fund(coins, asset, {7001}, 0x51);
    const COutPoint bare(uint256::ONE, 9);
    coins.InsertCoin(bare, Coin(Output(asset, 5, CScript() << OP_TRUE), 1, false), false);
    CMutableTransaction mtx;
    mtx.vin = {CTxIn(funded[0].outpoint), CTxIn(bare)};
    mtx.vout.push_back(Output(asset, 1, CScript() << OP_TRUE));
    std::vector<Funded> spent = funded;
    spent.push_back(Funded{bare, Output(asset, 5, CScript() << OP_TRUE), KeyOf(1)});
    SignInput(mtx, 0, spent, genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
    mtx.witness.vtxinwit.resize(1);
    const CTransaction tx(mtx);
    TxValidationState state;
    PrecomputedSighashData txdata = Data();
    EXPECT_TRUE(CheckInputScripts(tx, state, coins, STANDARD_SCRIPT_VERIFY_FLAGS, true, false, txdata)) << state.ToString();
}

TEST_F(InputScripts, DeferredChecksOnTheQueueMatchInlineVerdicts)
{
    // A block's worth of transactions, every fifth broken in one input.
    std::vector<CTransaction> txs;
    std::vector<bool> good;
    for (int t = 0; t < 40; ++t) {
        const auto funded = Fund(coins, asset, {uint32_t(20000 + 3 * t), uint32_t(20001 + 3 * t), uint32_t(20002 + 3 * t)},
                                 static_cast<unsigned char>(0x80 + t));
        CMutableTransaction mtx = SignedSpend(funded, Output(asset, 1, CScript() << OP_TRUE), genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
        if (t % 5 == 3) mtx.witness.vtxinwit[t % 3].scriptWitness.stack[0][10] ^= 0x20;
        txs.emplace_back(mtx);
        good.push_back(t % 5 != 3);
    }
    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(4);
    for (size_t first_bad : {size_t(0), size_t(3)}) {
        // From first_bad on the block holds the broken ones too.
        std::vector<PrecomputedSighashData> datas;
        datas.reserve(txs.size());
        for (size_t i = 0; i < txs.size(); ++i) datas.emplace_back(genesis);
        bool inline_verdict = true;
        for (size_t i = 0; i < txs.size(); ++i) {
            if (i >= first_bad || good[i]) inline_verdict = inline_verdict && good[i];
        }
        ScriptCheckBatchControl control(&queue);
        for (size_t i = 0; i < txs.size(); ++i) {
            if (i < first_bad && !good[i]) continue;
            TxValidationState state;
            CCheckList checks;
            ASSERT_TRUE(CheckInputScripts(txs[i], state, coins, STANDARD_SCRIPT_VERIFY_FLAGS, false, false, datas[i], &checks));
            control.Add(checks);
        }
        EXPECT_EQ(control.Wait(), inline_verdict) << first_bad;
    }
    queue.StopWorkers();
}

TEST_F(InputScripts, PolicyStepMarksStrippedWitnesses)
{
    BlockTree tree;
    const CBlockIndex* tip = tree.Extend(nullptr, 3);
    const auto funded = Fund(coins, asset, {9100}, 0x61);
    CMutableTransaction mtx = SignedSpend(funded, Output(asset, 1, CScript() << OP_TRUE), genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
    {
        const CTransaction tx(mtx);
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_TRUE(PolicyScriptChecks(tx, state, coins, tip, tip->nHeight + 1, consensus, txdata));
    }
    mtx.witness.SetNull();
    {
        const CTransaction tx(mtx);
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_FALSE(PolicyScriptChecks(tx, state, coins, tip, tip->nHeight + 1, consensus, txdata));
        EXPECT_EQ(state.GetResult(), TxValidationResult::TX_WITNESS_STRIPPED);
        EXPECT_EQ(state.GetRejectReason(),
                  "mempool-script-verify-flag-failed (" + ScriptErrorString(SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH) + ")");
    }
    // The same through a script-hash wrapper: the redeem script in the
    // scriptSig is a witness program.
    {
        auto wrapped = Fund(coins, asset, {9101}, 0x62);
        const CScript redeem = wrapped[0].out.scriptPubKey;
        unsigned char sha[32], id[20];
        CSHA256().Write(redeem.data(), redeem.size()).Finalize(sha);
        CRIPEMD160().Write(sha, 32).Finalize(id);
        wrapped[0].out.scriptPubKey = CScript() << OP_HASH160 << std::vector<unsigned char>(id, id + 20) << OP_EQUAL;
        coins.InsertCoin(wrapped[0].outpoint, Coin(wrapped[0].out, 1, false), true);
        CMutableTransaction p2sh = SignedSpend(wrapped, Output(asset, 1, CScript() << OP_TRUE), genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
        p2sh.vin[0].scriptSig = CScript() << std::vector<unsigned char>(redeem.begin(), redeem.end());
        {
            TxValidationState state;
            PrecomputedSighashData txdata = Data();
            EXPECT_TRUE(PolicyScriptChecks(CTransaction(p2sh), state, coins, tip, tip->nHeight + 1, consensus, txdata)) << state.ToString();
        }
        p2sh.witness.SetNull();
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_FALSE(PolicyScriptChecks(CTransaction(p2sh), state, coins, tip, tip->nHeight + 1, consensus, txdata));
        EXPECT_EQ(state.GetResult(), TxValidationResult::TX_WITNESS_STRIPPED);
    }
    // A failing spend of a non-witness output stays a plain standardness failure.
    const COutPoint bare(uint256::ONE, 1);
    coins.InsertCoin(bare, Coin(Output(asset, 5, CScript() << OP_FALSE), 1, false), false);
    CMutableTransaction other;
    other.vin.emplace_back(bare);
    other.vout.push_back(Output(asset, 1, CScript() << OP_TRUE));
    const CTransaction tx(other);
    TxValidationState state;
    PrecomputedSighashData txdata = Data();
    EXPECT_FALSE(PolicyScriptChecks(tx, state, coins, tip, tip->nHeight + 1, consensus, txdata));
    EXPECT_EQ(state.GetResult(), TxValidationResult::TX_NOT_STANDARD);
}

TEST_F(InputScripts, ConsensusStepStoresForBlockConnectionAndReportsAVanishedCoin)
{
    BlockTree tree;
    const CBlockIndex* tip = tree.Extend(nullptr, 3);
    const CTransaction tx = Spend(2, 0x71);
    const MempoolTxLookup no_mempool = [](const uint256&) { return SharedTransaction(); };
    {
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_TRUE(ConsensusScriptChecks(tx, state, coins, coins, no_mempool, *tip, tip->nHeight + 1, consensus, txdata));
    }
    // Block connection of the next block (no records-v2 height: the tip's
    // flags) finds the entry without running a script.
    {
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        EXPECT_TRUE(CheckInputScripts(tx, state, coins, ScriptFlagsForBlock(*tip, consensus), false, false, txdata));
        EXPECT_FALSE(txdata.m_spent_outputs_ready);
    }
    // A coin gone from the view: the bug line with a state never marked.
    CCoinsViewCache view(&coins);
    ASSERT_TRUE(view.MarkCoinSpent(tx.vin[1].prevout));
    TxValidationState state;
    PrecomputedSighashData txdata = Data();
    EXPECT_FALSE(ConsensusScriptChecks(tx, state, view, coins, no_mempool, *tip, tip->nHeight + 1, consensus, txdata));
    EXPECT_TRUE(LoggedLine("BUG! PLEASE REPORT THIS! CheckInputScripts failed against latest-block but not STANDARD flags " +
                           tx.GetHash().ToString() + ", Valid"));
}

/** A key-path taproot output of key, and its spend signed with data bound
 *  to genesis. */
struct TaprootSpend {
    CMutableTransaction mtx;
    COutPoint prevout;
    CTxOut out;
};

TaprootSpend MakeTaprootSpend(CCoinsViewCache& coins, const CAsset& asset, const uint256& genesis, unsigned char tag)
{
    const CKey key = KeyOf(50000 + tag);
    const CPubKey pub = key.GetPubKey();
    const CSchnorrPubKey internal(std::span<const unsigned char>(pub.begin() + 1, 32));
    const auto tweaked = internal.CreateTapTweak(nullptr);
    if (!tweaked) throw std::runtime_error("tweak failed");
    TaprootSpend spend;
    spend.prevout = COutPoint(uint256::ONE, tag);
    spend.out = Output(asset, 777, CScript() << OP_1 << std::vector<unsigned char>(tweaked->first.begin(), tweaked->first.end()));
    coins.InsertCoin(spend.prevout, Coin(spend.out, 1, false), false);
    spend.mtx.vin.emplace_back(spend.prevout);
    spend.mtx.vout.push_back(Output(asset, 700, CScript() << OP_TRUE));
    // The taproot digest hashes the witness records the list holds: sign
    // over the list the spend is sent with.
    spend.mtx.witness.vtxinwit.resize(1);
    PrecomputedSighashData txdata;
    txdata.Init(spend.mtx, {spend.out}, genesis);
    ScriptExecutionState execdata;
    execdata.m_annex_init = true;
    execdata.m_annex_present = false;
    uint256 hash;
    if (!SignatureHashSchnorr(hash, execdata, spend.mtx, 0, SIGHASH_DEFAULT, SigVersion::TAPROOT, txdata, MissingDataBehavior::FAIL)) {
        throw std::runtime_error("taproot digest failed");
    }
    std::vector<unsigned char> sig(64);
    const uint256 no_root;
    if (!key.SignSchnorr(hash, sig, &no_root, uint256::ONE)) throw std::runtime_error("signing failed");
    spend.mtx.witness.vtxinwit[0].scriptWitness.stack = {sig};
    return spend;
}

TEST_F(InputScripts, NextBlockTestBindsSignatureHashesToTheGenesis)
{
    BlockTree tree;
    const CBlockIndex* prev = tree.Extend(nullptr, 3);
    const TaprootSpend spend = MakeTaprootSpend(coins, asset, genesis, 0x11);
    const CTransaction tx(spend.mtx);
    {
        // As block connection checks it.
        TxValidationState state;
        PrecomputedSighashData txdata = Data();
        ASSERT_TRUE(CheckInputScripts(tx, state, coins, NextBlockStandardFlags(prev, consensus, prev->nHeight + 1), false, false, txdata))
            << state.ToString();
    }
    {
        // Data bound to zero bytes computes other digests: the same spend fails.
        TxValidationState state;
        PrecomputedSighashData zero_bound(uint256{});
        EXPECT_FALSE(CheckInputScripts(tx, state, coins, NextBlockStandardFlags(prev, consensus, prev->nHeight + 1), false, false, zero_bound));
    }
    TxValidationState state;
    EXPECT_TRUE(CheckTxScriptsForNextBlock(tx, coins, prev, consensus, state)) << state.ToString();
}

TEST_F(InputScripts, StakeRecordSpendsUnderTheRecordsV2Rules)
{
    // A stake record here: a key and OP_CHECKSIG. Before records v2 it is
    // spent with a legacy signature; from then on the output script runs
    // under the witness rules, so the signature must commit to the amount.
    const CKey key = KeyOf(61000);
    const CPubKey pub = key.GetPubKey();
    const CScript record = CScript() << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG;
    static CScript s_record;
    s_record = record;
    g_stake_record_hooks.is_stake_record_script = [](const CScript& script) { return script == s_record; };

    const COutPoint prevout(uint256::ONE, 77);
    const CTxOut out = Output(asset, 5000, record);
    coins.InsertCoin(prevout, Coin(out, 1, false), false);
    const auto sign = [&](SigVersion version) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(prevout);
        mtx.vout.push_back(Output(asset, 4000, CScript() << OP_TRUE));
        PrecomputedSighashData txdata;
        txdata.Init(mtx, {out}, genesis);
        const uint256 hash = SignatureHash(record, mtx, 0, SIGHASH_ALL, out.nValue, version, STANDARD_SCRIPT_VERIFY_FLAGS, &txdata);
        std::vector<unsigned char> sig;
        EXPECT_TRUE(key.Sign(hash, sig));
        sig.push_back(SIGHASH_ALL);
        mtx.vin[0].scriptSig = CScript() << sig;
        return CTransaction(mtx);
    };
    const CTransaction legacy = sign(SigVersion::BASE);
    const CTransaction v2 = sign(SigVersion::WITNESS_V0);

    BlockTree tree;
    const CBlockIndex* prev = tree.Extend(nullptr, 10);  // next block: height 10
    struct Case {
        bool pos;
        int records_v2_height;
        bool legacy_fails;
        bool v2_fails;
    };
    const Case cases[] = {
        {true, 0, false, false},  // no records-v2 height: never
        {false, 5, false, false}, // not a proof-of-stake chain: never
        {true, 11, false, true},  // not yet at the next block: old rules
        {true, 10, true, false},  // from the next block on
    };
    for (const Case& c : cases) {
        g_con_pos = c.pos;
        consensus.pos_records_v2_height = c.records_v2_height;
        EXPECT_EQ(StakeRecordSpendFailsNextBlock(legacy, coins, prev, consensus), c.legacy_fails)
            << c.pos << " " << c.records_v2_height;
        EXPECT_EQ(StakeRecordSpendFailsNextBlock(v2, coins, prev, consensus), c.v2_fails) << c.pos << " " << c.records_v2_height;
    }
    // A spend whose input is missing is left to the mempool.
    CCoinsViewCache without(&base);
    EXPECT_FALSE(StakeRecordSpendFailsNextBlock(legacy, without, prev, consensus));
}

TEST_F(InputScripts, RandomAndTruncatedWitnessesAndScriptsFailCleanly)
{
    // The confidential layout, which can hold the peg-in inputs made below.
    g_con_quillonmode = true;
    const auto funded = Fund(coins, asset, {31000, 31001}, 0x91);
    const CMutableTransaction base_tx = SignedSpend(funded, Output(asset, 1, CScript() << OP_TRUE), genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
    FastRandomContext rng(uint256::ONE);
    BlockTree tree;
    const CBlockIndex* tip = tree.Extend(nullptr, 3);
    const uint32_t flag_sets[] = {STANDARD_SCRIPT_VERIFY_FLAGS, ScriptFlagsForBlock(*tip, consensus)};
    int passed = 0;
    for (int iter = 0; iter < 1500; ++iter) {
        CMutableTransaction mtx = base_tx;
        const size_t in = rng.randrange(2);
        auto& stack = mtx.witness.vtxinwit[in].scriptWitness.stack;
        switch (rng.randrange(6)) {
        case 0: // truncate an item
        {
            auto& item = stack[rng.randrange(stack.size())];
            item.resize(rng.randrange(item.size() + 1));
            break;
        }
        case 1: // flip a byte
        {
            auto& item = stack[rng.randrange(stack.size())];
            if (!item.empty()) item[rng.randrange(item.size())] ^= uint8_t(1 + rng.randrange(255));
            break;
        }
        case 2: // random items
            stack.resize(rng.randrange(5));
            for (auto& item : stack) item = rng.randbytes(rng.randrange(80));
            break;
        case 3: // random scriptSig
            mtx.vin[in].scriptSig = CScript(std::span<const unsigned char>(rng.randbytes(rng.randrange(40))));
            break;
        case 4: // a peg-in input with a random peg-in witness
        {
            mtx.vin[in].m_is_pegin = true;
            auto& pegin = mtx.witness.vtxinwit[in].m_pegin_witness.stack;
            pegin.resize(rng.randrange(7));
            for (auto& item : pegin) item = rng.randbytes(rng.randrange(40));
            break;
        }
        default: // drop the witness list
            mtx.witness.vtxinwit.resize(rng.randrange(2));
        }
        const CTransaction tx(mtx);
        for (uint32_t flags : flag_sets) {
            TxValidationState state;
            PrecomputedSighashData txdata = Data();
            const bool ok = CheckInputScripts(tx, state, coins, flags, false, false, txdata);
            EXPECT_EQ(ok, state.IsValid());
            if (ok) ++passed;
            else EXPECT_FALSE(state.GetRejectReason().empty());
        }
    }
    // Mutations that change nothing checked (a flipped byte in a witness of
    // an unchanged key, say, never does) are rare; most runs must fail.
    EXPECT_LT(passed, 1500);
}

} // namespace
