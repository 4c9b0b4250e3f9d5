// Input script checking: the scripts of a transaction's inputs, run at once
// or deferred to the check queue as one CScriptCheck per input; the script
// execution cache, a salted set of (witness hash, flags) pairs whose scripts
// all passed, which spares block connection a second run of what mempool
// acceptance already checked; the script flags of a block and of the block
// after the tip; applying a checked transaction to a coins cache; the two
// script steps of mempool acceptance; and the next-block test that finds
// stake-record spends the next block would refuse.
//
// Failures are values: a false result with the reason in the validation
// state. What callers have established (every coin present, one spent output
// per input, every spend succeeding) is checked again as a fatal invariant.
// Everything runs on the caller's thread except a deferred CScriptCheck,
// which reads only its transaction, its own copy of the spent output and the
// precomputed sighash data (complete before it is queued).
#ifndef KORVANE_VALIDATION_SCRIPTS_H
#define KORVANE_VALIDATION_SCRIPTS_H

#include <confidential_validation.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/verify_flags.h>
#include <primitives/coin.h>
#include <undo.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <string>

class CBlockIndex;
class CCoinsViewCache;

/** Records-v2 height reached: stake-record inputs are checked under the
 *  second-generation rules. */
static constexpr uint32_t SCRIPT_VERIFY_STAKE_RECORDS_V2 = 1U << 25;
/** Added per input, never part of a flag set: the spent output is a stake
 *  record checked under the second-generation rules. */
static constexpr uint32_t SCRIPT_VERIFY_STAKE_RECORD_SPEND = SCRIPT_VERIFY_BARE_WITNESS_V0;
/** The bits only policy asks for; a failure under flags holding any of them
 *  is a standardness failure. */
static constexpr uint32_t SCRIPT_VERIFY_POLICY_ONLY_MASK = 0x81DF1CA;
/** The standard flags before and after dynamic federation activates,
 *  without the gate and records-v2 bits. */
static constexpr uint32_t STANDARD_SCRIPT_VERIFY_FLAGS = 0x89FFFDF;
static constexpr uint32_t STANDARD_SCRIPT_VERIFY_FLAGS_DYNAFED = 0x8DFFFDF;

/** The proof-of-stake record parser's part of the input checks. Until it is
 *  linked in, no output is a stake record. */
struct StakeRecordHooks {
    /** A staking, unbonding, delegation or payout output script. */
    bool (*is_stake_record_script)(const CScript& script){nullptr};
};
/** Set once at start-up by the proof-of-stake services. */
extern StakeRecordHooks g_stake_record_hooks;

/** Salts and sizes the script execution cache from -maxsigcachesize (MiB,
 *  default 32; a quarter of it, at most 16384 MiB) and logs its size. Start-up
 *  calls it once, after the signature cache. False, with the reason in error
 *  (also logged), when the share cannot be allocated. */
[[nodiscard]] bool InitScriptExecutionCache(std::string& error);

/** The scripts of one input. The transaction and the precomputed data are
 *  borrowed and must outlive the check; the spent output is a copy. */
class CScriptCheck : public CCheck
{
    CTxOut m_spent_output;
    const CTransaction* m_tx;
    uint32_t m_input_index;
    uint32_t m_flags;
    bool m_store_signatures;
    const PrecomputedSighashData* m_txdata;

public:
    CScriptCheck(const CTxOut& spent_output, const CTransaction& tx, uint32_t input_index, uint32_t flags,
                 bool store_signatures, const PrecomputedSighashData* txdata)
        : m_spent_output(spent_output), m_tx(&tx), m_input_index(input_index), m_flags(flags),
          m_store_signatures(store_signatures), m_txdata(txdata) {}

    /** Verifies the input's scriptSig and witness against the spent output's
     *  script; the error code is left for GetScriptError. */
    bool operator()() override;
};

/** Whether every input's scripts pass under flags. A coinbase passes at once.
 *  A cache hit passes without running a script (with store_result false the
 *  entry is marked reusable). txdata gets the spent outputs when it has none
 *  yet. With deferred_checks the checks are appended there and true only
 *  means they were all made; nothing is cached. A failure under flags with a
 *  policy-only bit is TX_NOT_STANDARD "mempool-script-verify-flag-failed
 *  (<error>)", else TX_CONSENSUS "mandatory-script-verify-flag-failed
 *  (<error>)". Every non-peg-in input must have its coin in inputs. */
[[nodiscard]] bool CheckInputScripts(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs,
                                     uint32_t flags, bool store_signatures, bool store_result,
                                     PrecomputedSighashData& txdata, CCheckList* deferred_checks = nullptr);

/** The script flags of the block at entry (deployments as of its parent). */
[[nodiscard]] uint32_t ScriptFlagsForBlock(const CBlockIndex& entry, const Consensus::Params& consensus);

/** The standard flags for a transaction that may enter the block after tip
 *  (none: before the genesis block); chain_length is tip height + 1. */
[[nodiscard]] uint32_t NextBlockStandardFlags(const CBlockIndex* tip, const Consensus::Params& consensus, int chain_length);

/** Spends tx's inputs into undo (one coin per input, in input order), claims
 *  its peg-ins and adds its outputs at height. A coinbase only adds outputs.
 *  A peg-in input leaves PeginUndoCoin() in undo. Every other input's coin
 *  must be in cache. */
void ApplyTxToCoins(const CTransaction& tx, CCoinsViewCache& cache, CTxUndo& undo, int height);

/** The undo coin of a peg-in input: no coin of this chain was spent, so
 *  disconnection restores none. An explicit zero amount with the empty
 *  asset slot and script, height 0: unlike the empty coin (whose null value
 *  has no plain-chain form) it writes and reads back in every chain mode. */
[[nodiscard]] Coin PeginUndoCoin();

/** The transaction that created an output, when the mempool holds it. */
using MempoolTxLookup = std::function<SharedTransaction(const uint256& txid)>;

/** Mempool acceptance, first script step: the standard flags of the block
 *  after tip. A failing candidate without any witness data that spends a
 *  witness program gets TX_WITNESS_STRIPPED, keeping its reason. */
[[nodiscard]] bool PolicyScriptChecks(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& view,
                                      const CBlockIndex* tip, int chain_length, const Consensus::Params& consensus,
                                      PrecomputedSighashData& txdata);

/** Mempool acceptance, second script step: the latest block's flags (the
 *  records-v2 bit following the next block's height), storing the result in
 *  the script execution cache for block connection. Each coin in view must
 *  match the mempool transaction that created it or, when none, coins_tip.
 *  A failure here after the policy step passed is logged as a bug. */
[[nodiscard]] bool ConsensusScriptChecks(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& view,
                                         const CCoinsViewCache& coins_tip, const MempoolTxLookup& mempool_lookup,
                                         const CBlockIndex& tip, int chain_length, const Consensus::Params& consensus,
                                         PrecomputedSighashData& txdata);

/** Whether tx's scripts pass under the standard flags of the block after prev
 *  (none: before genesis). Signature hashes are bound to the chain's genesis
 *  hash, as in block connection. */
[[nodiscard]] bool CheckTxScriptsForNextBlock(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex* prev,
                                              const Consensus::Params& consensus, TxValidationState& state);

/** Whether tx spends a stake record and the block after prev would refuse
 *  its scripts (proof of stake with a records-v2 height only). A missing
 *  input is no failure. */
[[nodiscard]] bool StakeRecordSpendFailsNextBlock(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex* prev,
                                                  const Consensus::Params& consensus);

#endif // KORVANE_VALIDATION_SCRIPTS_H
