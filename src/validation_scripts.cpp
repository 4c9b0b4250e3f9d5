/*
 * Decides whether the scripts of a transaction's inputs pass, and spends those inputs once they
 * do. CheckInputScripts is the hub: it looks the transaction and flags up in the execution cache,
 * gathers the spent outputs into the sighash data, then runs or queues one check per input. The
 * mempool and next-block entry points differ in the flags they compute and in what they let it
 * store. InitScriptExecutionCache has to run before the first lookup, because it sets the salt and
 * the table size that the cache functions share under one mutex.
 */
#include <validation_scripts.h>

#include <chain.h>
#include <coins.h>
#include <common/args.h>
#include <crypto/check.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <cuckoocache.h>
#include <logging.h>
#include <pegin_witness.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <random.h>
#include <script/interpreter.h>
#include <script/sigcache.h>
#include <script/verify_flags.h>
#include <tinyformat.h>
#include <validation_checks.h>
#include <versionbits.h>

#include <algorithm>
#include <exception>
#include <ios>
#include <mutex>
#include <vector>

// Read without a lock by IsStakeRecord, so it must be filled in before transactions are checked.
StakeRecordHooks g_stake_record_hooks;

namespace {

constexpr int64_t DEFAULT_MAX_SIG_CACHE_MIB = 32;
// Applied after the quarter is taken, so it takes effect from -maxsigcachesize 65536 upwards
// (65536 / 4 = 16384).
constexpr int64_t MAX_CACHE_SHARE_MIB = 16384;

/** The salted midstate every cache key starts from, and the set of keys.
 *  Guarded by g_script_exec_cache_mutex: callers hold the chain lock too, but
 *  the cache does not rely on it. */
std::mutex g_script_exec_cache_mutex;
CSHA256 g_script_exec_cache_hasher;
CuckooCache::cache<uint256, CuckooCache::SaltedEntryHasher> g_script_exec_cache;

// The key is SHA-256 over the salt block, the 32-byte full hash and the flags as four
// little-endian bytes. Since the flags are hashed in, a pass under one flag set never answers for
// another.
uint256 ScriptExecutionCacheEntry(const CTransaction& tx, uint32_t flags)
{
    unsigned char flag_bytes[4];
    WriteLE32(flag_bytes, flags);
    uint256 entry;
    std::lock_guard lock(g_script_exec_cache_mutex);
    // Works on a copy: writing to the shared hasher would move it past the salt block and change
    // every later key.
    CSHA256 hasher = g_script_exec_cache_hasher;
    hasher.Write(tx.GetFullHash().begin(), 32).Write(flag_bytes, 4).Finalize(entry.begin());
    return entry;
}

// With erase set, a hit also gives the slot up for reuse, so the entry may be gone at the next
// lookup.
bool ScriptExecutionCacheContains(const uint256& entry, bool erase)
{
    std::lock_guard lock(g_script_exec_cache_mutex);
    return g_script_exec_cache.contains(entry, erase);
}

void ScriptExecutionCacheInsert(const uint256& entry)
{
    std::lock_guard lock(g_script_exec_cache_mutex);
    g_script_exec_cache.insert(entry);
}

// Gives the deployment state for the child of parent, so a caller asking about a block passes that
// block's pprev, and one asking about the next block passes the tip.
bool DeploymentActiveAfter(const CBlockIndex* parent, const Consensus::Params& consensus, Consensus::DeploymentPos pos)
{
    return g_versionbitscache.State(parent, consensus, pos) == ThresholdState::ACTIVE;
}

/** Bit 24 is withheld only on the chain whose genesis the gate names, and
 *  only below its height. */
bool ScriptFlagGateOpen(const Consensus::Params& consensus, int height)
{
    // A height of 0 means there is no gate and the bit is on everywhere. With a height of 500 and
    // the matching genesis hash, 499 is closed and 500 is open.
    return consensus.simplicity_weight_height == 0 || consensus.simplicity_weight_genesis != consensus.hashGenesisBlock ||
           height >= consensus.simplicity_weight_height;
}

bool IsStakeRecord(const CScript& script)
{
    // The null test comes first, so without a parser every script counts as an ordinary one.
    return g_stake_record_hooks.is_stake_record_script != nullptr && g_stake_record_hooks.is_stake_record_script(script);
}

/** The output a peg-in input claims. A witness too short to hold an amount
 *  gives the null output, whose empty script no spend satisfies. */
CTxOut ClaimedOutput(const CTransaction& tx, size_t input)
{
    // The witness vector may be shorter than vin, as it is for a transaction without witness data,
    // so the index is tested before it is used.
    if (input >= tx.witness.vtxinwit.size()) return CTxOut();
    try {
        return ClaimedOutputFromPeginWitness(tx.witness.vtxinwit[input].m_pegin_witness);
    } catch (const std::ios_base::failure&) {
        return CTxOut();
    }
}

/** The parent chain's genesis hash a peg-in input names (witness item 2).
 *  Callers have checked the peg-in witness, which holds it as 32 bytes. */
uint256 PeginParentGenesis(const CTransaction& tx, size_t input)
{
    // The order of the tests matters: each one makes the next index valid, first the input's
    // witness, then stack item 2, then its length.
    const bool has_item = input < tx.witness.vtxinwit.size() && tx.witness.vtxinwit[input].m_pegin_witness.stack.size() > 2 &&
                          tx.witness.vtxinwit[input].m_pegin_witness.stack[2].size() == 32;
    KORVANE_CRYPTO_ASSERT(has_item && "peg-in witness checked before it is applied");
    return uint256(std::span<const unsigned char>(tx.witness.vtxinwit[input].m_pegin_witness.stack[2]));
}

/** An input spends a witness program, directly or through a P2SH redeem
 *  script taken from its scriptSig. */
bool SpendsWitnessProgram(const CTransaction& tx, const PrecomputedSighashData& txdata)
{
    // The outputs are matched to inputs by index below. If CheckInputScripts has not filled them
    // in, the sizes differ and the answer is false. For a peg-in input the entry is the output
    // claimed on the parent chain.
    if (txdata.m_spent_outputs.size() != tx.vin.size()) return false;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CScript& spk = txdata.m_spent_outputs[i].scriptPubKey;
        int version;
        std::vector<unsigned char> program;
        if (spk.IsWitnessProgram(version, program)) return true;
        if (!spk.IsPayToScriptHash()) continue;
        // The redeem script is the scriptSig's last push.
        const CScript& script_sig = tx.vin[i].scriptSig;
        CScript::const_iterator pc = script_sig.begin();
        std::vector<unsigned char> data, last;
        ScriptOpcode opcode;
        // Walks the whole scriptSig, because the last push can only be found from the front. For a
        // signature push followed by a redeem script push, last ends up holding the redeem script.
        // An opcode above OP_16 or a truncated push disqualifies this input only, and the outer
        // loop goes on.
        bool push_only = true;
        while (pc < script_sig.end()) {
            if (!script_sig.GetOp(pc, opcode, data) || opcode > OP_16) {
                push_only = false;
                break;
            }
            last = data;
        }
        // An empty scriptSig also ends here: there is no redeem script to test.
        if (!push_only || last.empty()) continue;
        if (CScript(last.begin(), last.end()).IsWitnessProgram(version, program)) return true;
    }
    return false;
}

} // namespace

bool InitScriptExecutionCache(std::string& error)
{
    unsigned char salt[32];
    GetRandBytes(salt, 32);
    const int64_t requested = g_args.GetIntArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_MIB);
    // A value below 4, negative ones included, gives a share of 0. The cap is applied while the
    // number is still signed 64-bit. The default 32 gives 8 MiB, which is 8388608 / 32 = 262144
    // entries; the cap gives 2^29 entries, which still fits the uint32_t passed to setup.
    const size_t share_mib = requested < 4 ? 0 : size_t(std::min<int64_t>(requested / 4, MAX_CACHE_SHARE_MIB));
    const size_t entries = (share_mib << 20) / sizeof(uint256);
    // Declared outside the locked scope so that the size is logged after the mutex is released.
    // The catch block returns, so the value is set whenever that log line is reached.
    uint32_t slots;
    {
        std::lock_guard lock(g_script_exec_cache_mutex);
        // Two copies of the salt fill one compression block exactly, so every
        // key starts from the stored midstate.
        g_script_exec_cache_hasher.Reset();
        g_script_exec_cache_hasher.Write(salt, 32).Write(salt, 32);
        try {
            slots = g_script_exec_cache.setup(static_cast<uint32_t>(entries));
        } catch (const std::exception&) {
            error = tinyformat::format("Unable to allocate %zu MiB for the script execution cache; lower -maxsigcachesize (now %d)",
                                       share_mib, requested);
            LogPrintf("%s\n", error);
            return false;
        }
    }
    // Prints the rounded share times four, not the raw option: a request of 30 gives a share of 7
    // and is logged as 28/4. The first number comes from the slots setup really made.
    LogPrintf("Using %zu MiB out of %zu/4 requested for script execution cache, able to store %zu elements\n",
              (size_t(slots) * sizeof(uint256)) >> 20, share_mib * 4, size_t(slots));
    return true;
}

bool CScriptCheck::operator()()
{
    const CTxIn& input = m_tx->vin[m_input_index];
    // An input beyond the end of the witness vector has no witness, which VerifyScript is told by
    // a null pointer.
    const CWitnessStack* witness = m_input_index < m_tx->witness.vtxinwit.size()
                                       ? &m_tx->witness.vtxinwit[m_input_index].scriptWitness
                                       : nullptr;
    const CachingTransactionSignatureChecker checker(m_tx, m_input_index, m_spent_output.nValue, m_store_signatures, *m_txdata);
    return VerifyScript(input.scriptSig, m_spent_output.scriptPubKey, witness, m_flags, checker, &m_error);
}

// The cache is consulted before any coin is read, so a hit returns with txdata possibly still
// unfilled. A false result, by contrast, comes only after the spent outputs are in place, which
// PolicyScriptChecks relies on when it inspects them.
bool CheckInputScripts(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs, uint32_t flags,
                       bool store_signatures, bool store_result, PrecomputedSighashData& txdata, CCheckList* deferred_checks)
{
    if (tx.IsCoinBase()) return true;
    // Grows on top of what the list already holds, so checks of several transactions can share one
    // list.
    if (deferred_checks) deferred_checks->reserve(deferred_checks->size() + tx.vin.size());

    const uint256 entry = ScriptExecutionCacheEntry(tx, flags);
    // A caller that stores results keeps the entry on a hit; any other caller releases it.
    if (ScriptExecutionCacheContains(entry, !store_result)) return true;

    if (!txdata.m_spent_outputs_ready) {
        std::vector<CTxOut> spent_outputs;
        spent_outputs.reserve(tx.vin.size());
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            if (tx.vin[i].m_is_pegin) {
                // A peg-in has no coin in this chain's set; its amount and script come from its
                // own witness, so looking it up in inputs would trip the assertion below.
                spent_outputs.push_back(ClaimedOutput(tx, i));
            } else {
                const Coin& coin = inputs.GetCoinOrEmpty(tx.vin[i].prevout);
                KORVANE_CRYPTO_ASSERT(!coin.IsSpent() && "!coin.IsSpent()");
                spent_outputs.push_back(coin.out);
            }
        }
        // Must be finished before the loop below, since each check keeps a pointer to txdata and
        // reads the sighash data through it.
        txdata.Init(tx, std::move(spent_outputs));
    }
    KORVANE_CRYPTO_ASSERT(txdata.m_spent_outputs.size() == tx.vin.size() && "txdata.m_spent_outputs.size() == tx.vin.size()");

    for (uint32_t i = 0; i < tx.vin.size(); ++i) {
        // A fresh copy for each input, so that the stake-record bit set for one input does not
        // carry over to the next. That bit is not in the cache key; it follows from the records-v2
        // flag, g_con_pos and the spent script. Any further per-input rule must likewise be fixed
        // by the transaction and flags, or a cached pass could stand for a different check.
        uint32_t input_flags = flags;
        if ((flags & SCRIPT_VERIFY_STAKE_RECORDS_V2) && g_con_pos && IsStakeRecord(txdata.m_spent_outputs[i].scriptPubKey)) {
            input_flags |= SCRIPT_VERIFY_STAKE_RECORD_SPEND;
        }
        auto check = std::make_unique<CScriptCheck>(txdata.m_spent_outputs[i], tx, i, input_flags, store_signatures, &txdata);
        const ScriptError error = RunOrQueueCheck(deferred_checks, std::move(check));
        if (error != SCRIPT_ERR_NO_ERROR) {
            // The flag set of the call decides the class, not the error. Under
            // STANDARD_SCRIPT_VERIFY_FLAGS (0x89FFFDF, which shares bits with the mask) even a
            // broken consensus rule is reported as TX_NOT_STANDARD; ConsensusScriptChecks and
            // block callers use other flags.
            if (flags & SCRIPT_VERIFY_POLICY_ONLY_MASK) {
                return state.Invalid(TxValidationResult::TX_NOT_STANDARD,
                                     tinyformat::format("mempool-script-verify-flag-failed (%s)", ScriptErrorString(error)));
            }
            return state.Invalid(TxValidationResult::TX_CONSENSUS,
                                 tinyformat::format("mandatory-script-verify-flag-failed (%s)", ScriptErrorString(error)));
        }
    }

    // Reached only when no input failed. Queued checks have no result yet, so caching here would
    // record a pass nobody has seen.
    if (!deferred_checks && store_result) ScriptExecutionCacheInsert(entry);
    return true;
}

// Height rules compare the block's own height, while deployments are read as of its parent. With
// bip66_height 100 and bip65_height 200, block 150 gets strict DER signatures but not
// CHECKLOCKTIMEVERIFY.
uint32_t ScriptFlagsForBlock(const CBlockIndex& entry, const Consensus::Params& consensus)
{
    const int h = entry.nHeight;
    uint32_t flags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS;
    // An index entry may have no hash attached, hence the pointer test. The exception clears only
    // the P2SH and witness base; the rules below are still added if their conditions hold.
    if (!consensus.bip16_exception.IsNull() && entry.phashBlock != nullptr && *entry.phashBlock == consensus.bip16_exception) {
        flags = 0;
    }
    if (h >= consensus.bip66_height) flags |= SCRIPT_VERIFY_DER_SIGNATURES;
    if (h >= consensus.bip65_height) flags |= SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY;
    if (h >= consensus.csv_height) flags |= SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY;
    if (DeploymentActiveAfter(entry.pprev, consensus, Consensus::DEPLOYMENT_TAPROOT)) flags |= SCRIPT_VERIFY_TAPROOT_RULES;
    if (h >= consensus.segwit_height) flags |= SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY;
    if (DeploymentActiveAfter(entry.pprev, consensus, Consensus::DEPLOYMENT_DYNA_FED)) flags |= SCRIPT_VERIFY_RANGEPROOF_HASHTYPE;
    if (DeploymentActiveAfter(entry.pprev, consensus, Consensus::DEPLOYMENT_SIMPLICITY)) flags |= SCRIPT_VERIFY_SIMPLICITY_LEAVES;
    if (ScriptFlagGateOpen(consensus, h)) flags |= SCRIPT_VERIFY_SIMPLICITY_WEIGHT_X4;
    // Here a height of 0 means never, the opposite of the weight gate, where 0 means the bit is
    // always on.
    if (consensus.pos_records_v2_height > 0 && h >= consensus.pos_records_v2_height) flags |= SCRIPT_VERIFY_STAKE_RECORDS_V2;
    return flags;
}

uint32_t NextBlockStandardFlags(const CBlockIndex* tip, const Consensus::Params& consensus, int chain_length)
{
    uint32_t flags = DeploymentActiveAfter(tip, consensus, Consensus::DEPLOYMENT_DYNA_FED) ? STANDARD_SCRIPT_VERIFY_FLAGS_DYNAFED
                                                                                            : STANDARD_SCRIPT_VERIFY_FLAGS;
    if (tip != nullptr) {
        // The gate follows the tip's own height, as it does in ConsensusScriptChecks, while
        // records-v2 follows chain_length. With both heights at 1000 and a tip at 999, the
        // records-v2 bit is set and the gate is still closed. Without a tip neither bit is added.
        if (ScriptFlagGateOpen(consensus, tip->nHeight)) flags |= SCRIPT_VERIFY_SIMPLICITY_WEIGHT_X4;
        if (consensus.pos_records_v2_height > 0 && chain_length >= consensus.pos_records_v2_height) {
            flags |= SCRIPT_VERIFY_STAKE_RECORDS_V2;
        }
    }
    return flags;
}

Coin PeginUndoCoin()
{
    // The mode's own empty asset slot, so that a read-back coin is equal.
    CTxOut out;
    out.nValue.SetToAmount(0);
    return Coin(std::move(out), 0, false);
}

// Inputs are spent before the outputs are added. Each input appends exactly one undo entry, so for
// a coin, a peg-in and a coin the undo data grows by three, with the placeholder in the middle;
// skipping the peg-in would shift every later coin onto the wrong input.
void ApplyTxToCoins(const CTransaction& tx, CCoinsViewCache& cache, CTxUndo& undo, int height)
{
    if (!tx.IsCoinBase()) {
        undo.vprevout.reserve(undo.vprevout.size() + tx.vin.size());
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            const CTxIn& input = tx.vin[i];
            if (input.m_is_pegin) {
                // The key joins the parent chain's genesis hash with the outpoint, so equal
                // outpoints on two parent chains remain separate claims.
                cache.SetPeginSpent(CoinsCacheKey(PeginParentGenesis(tx, i), input.prevout), true);
                // Not the empty coin: its null value has no form in the plain
                // chains' undo records.
                undo.vprevout.push_back(PeginUndoCoin());
            } else {
                // The slot is made first so that MarkCoinSpent can put the removed coin straight
                // into it.
                undo.vprevout.emplace_back();
                const bool is_spent = cache.MarkCoinSpent(input.prevout, &undo.vprevout.back());
                KORVANE_CRYPTO_ASSERT(is_spent && "is_spent");
            }
        }
    }
    AddTxOutputsToCache(cache, tx, height);
}

bool PolicyScriptChecks(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& view, const CBlockIndex* tip,
                        int chain_length, const Consensus::Params& consensus, PrecomputedSighashData& txdata)
{
    const uint32_t flags = NextBlockStandardFlags(tip, consensus, chain_length);
    // Signatures are stored but the result is not: it was reached under the standard flags, and
    // ConsensusScriptChecks records its own under the block flags.
    const bool ok = CheckInputScripts(tx, state, view, flags, true, false, txdata);
    if (!ok && !tx.HasWitness() && SpendsWitnessProgram(tx, txdata)) {
        // Witness data may have been stripped in relay: the same transaction
        // with its witness could still be valid.
        state.Invalid(TxValidationResult::TX_WITNESS_STRIPPED, state.GetRejectReason(), state.GetDebugMessage());
    }
    return ok;
}

// Compares every coin in view with its source before running the scripts, because a pass stored
// here lets a later check with the same flags skip them. A mismatch is fatal, whereas a missing
// coin only leads to the logged failure at the end, with state left as it was.
bool ConsensusScriptChecks(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& view,
                           const CCoinsViewCache& coins_tip, const MempoolTxLookup& mempool_lookup, const CBlockIndex& tip,
                           int chain_length, const Consensus::Params& consensus, PrecomputedSighashData& txdata)
{
    uint32_t flags = ScriptFlagsForBlock(tip, consensus);
    // The records-v2 bit follows the next block's height, the others the tip's.
    if (consensus.pos_records_v2_height > 0 && chain_length >= consensus.pos_records_v2_height) {
        flags |= SCRIPT_VERIFY_STAKE_RECORDS_V2;
    } else {
        flags &= ~SCRIPT_VERIFY_STAKE_RECORDS_V2;
    }

    KORVANE_CRYPTO_ASSERT(!tx.IsCoinBase() && "!tx.IsCoinBase()");
    bool coins_present = true;
    for (const CTxIn& txin : tx.vin) {
        if (txin.m_is_pegin) continue;
        const Coin& coin = view.GetCoinOrEmpty(txin.prevout);
        if (coin.IsSpent()) {
            coins_present = false;
            break;
        }
        // An empty std::function would throw if called, so a caller without a lookup gets null
        // here and every coin is compared with coins_tip.
        const SharedTransaction txFrom = mempool_lookup ? mempool_lookup(txin.prevout.hash) : nullptr;
        if (txFrom) {
            KORVANE_CRYPTO_ASSERT(txFrom->GetHash() == txin.prevout.hash && "txFrom->GetHash() == txin.prevout.hash");
            // Has to precede the comparison below, which indexes vout with this n.
            KORVANE_CRYPTO_ASSERT(txFrom->vout.size() > txin.prevout.n && "txFrom->vout.size() > txin.prevout.n");
            KORVANE_CRYPTO_ASSERT(txFrom->vout[txin.prevout.n] == coin.out && "txFrom->vout[txin.prevout.n] == coin.out");
        } else {
            const Coin& coinFromUTXOSet = coins_tip.GetCoinOrEmpty(txin.prevout);
            KORVANE_CRYPTO_ASSERT(!coinFromUTXOSet.IsSpent() && "!coinFromUTXOSet.IsSpent()");
            KORVANE_CRYPTO_ASSERT(coinFromUTXOSet.out == coin.out && "coinFromUTXOSet.out == coin.out");
        }
    }

    // The short circuit matters: with a coin missing, CheckInputScripts would hit its own fatal
    // assertion instead of returning false.
    if (coins_present && CheckInputScripts(tx, state, view, flags, true, true, txdata)) return true;
    LogPrintf("BUG! PLEASE REPORT THIS! CheckInputScripts failed against latest-block but not STANDARD flags %s, %s\n",
              tx.GetHash().ToString(), state.ToString());
    return false;
}

bool CheckTxScriptsForNextBlock(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex* prev,
                                const Consensus::Params& consensus, TxValidationState& state)
{
    const int next_height = prev ? prev->nHeight + 1 : 0;
    const uint32_t flags = NextBlockStandardFlags(prev, consensus, next_height);
    // Bound to the genesis hash as block connection binds it: signature
    // hashes that commit to it must come out the same here.
    PrecomputedSighashData txdata(consensus.hashGenesisBlock);
    // Nothing is stored and no list is passed, so all checks finish before the local txdata goes
    // away.
    return CheckInputScripts(tx, state, view, flags, false, false, txdata);
}

// Narrows down cheaply before running scripts: wrong consensus mode, coinbase, or no stake record
// among the inputs all give false. The local state is dropped, so a policy failure and a consensus
// failure both count as a refusal.
bool StakeRecordSpendFailsNextBlock(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex* prev,
                                    const Consensus::Params& consensus)
{
    if (!g_con_pos || consensus.pos_records_v2_height <= 0) return false;
    if (tx.IsCoinBase()) return false;
    bool spends_stake_record = false;
    for (const CTxIn& txin : tx.vin) {
        if (txin.m_is_pegin) continue;
        const Coin& coin = view.GetCoinOrEmpty(txin.prevout);
        // The loop does not stop at the first stake record, because every remaining coin must be
        // known to exist before CheckInputScripts asserts it. A missing coin gives false even
        // after a stake record was found.
        if (coin.IsSpent()) return false;
        if (IsStakeRecord(coin.out.scriptPubKey)) spends_stake_record = true;
    }
    if (!spends_stake_record) return false;
    TxValidationState state;
    return !CheckTxScriptsForNextBlock(tx, view, prev, consensus, state);
}
