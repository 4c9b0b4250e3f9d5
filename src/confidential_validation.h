// Confidential amount rules: a transaction balances when its inputs, issuance
// pseudo-inputs and outputs, each turned into a Pedersen value commitment,
// sum to the same point on both sides, and every committed amount carries a
// range proof and every committed asset a surjection proof over the
// transaction's input generators. The coinbase amount rule and the fee map
// live here too.
//
// The costly checks are deferred check objects (CCheck): with a queue they
// are appended and run later on the check-queue worker threads, without one
// they run at once. Queued checks borrow the transaction's value and proof
// bytes, so the caller keeps the transaction alive until every one has run.
// All functions only read the process-wide verification context and the
// proof caches (which lock themselves); any thread may call them.
#ifndef KORVANE_CONFIDENTIAL_VALIDATION_H
#define KORVANE_CONFIDENTIAL_VALIDATION_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/script_error.h>
#include <uint256.h>

#include <secp256k1.h>
#include <secp256k1_commitment.h>
#include <secp256k1_generator.h>
#include <secp256k1_surjectionproof.h>

#include <memory>
#include <vector>

/** The verification context of the amount rules (verify and sign
 *  capabilities), created at static start-up and only read afterwards. */
extern secp256k1_context* secp256k1_ctx_verify_amounts;

/** Error codes of the amount checks, in the script engine's numbering. */
static constexpr ScriptError SCRIPT_ERR_RANGEPROOF = ScriptError(53);
static constexpr ScriptError SCRIPT_ERR_PEDERSEN_TALLY = ScriptError(54);

/** A deferred check: passes or fails once, leaving an error code. */
class CCheck
{
protected:
    ScriptError m_error{SCRIPT_ERR_UNKNOWN_ERROR};

public:
    virtual ~CCheck() = default;
    virtual bool operator()() = 0;
    ScriptError GetScriptError() const { return m_error; }
};

/** Where deferred checks go: the queue owns what is appended. */
using CCheckList = std::vector<std::unique_ptr<CCheck>>;

/** The range proof of one committed value, bound to the asset commitment and
 *  the output script. Borrows the value and the proof bytes. */
class CRangeCheck : public CCheck
{
    const CBlindableValue* m_value;
    const std::vector<unsigned char>& m_range_proof;
    std::vector<unsigned char> m_asset_generator;
    CScript m_script;
    bool m_cache_result;

public:
    CRangeCheck(const CBlindableValue* value, const std::vector<unsigned char>& range_proof,
                std::vector<unsigned char> asset_generator, CScript script, bool cache_result)
        : m_value(value), m_range_proof(range_proof), m_asset_generator(std::move(asset_generator)),
          m_script(std::move(script)), m_cache_result(cache_result) {}
    bool operator()() override;
};

/** Inputs and outputs sum to the same point. The pointer lists point into the
 *  owned commitment array, which is never grown after they are taken. */
class CBalanceCheck : public CCheck
{
    std::vector<secp256k1_pedersen_commitment> m_commitments;
    std::vector<secp256k1_pedersen_commitment*> m_inputs;
    std::vector<secp256k1_pedersen_commitment*> m_outputs;

public:
    CBalanceCheck(std::vector<secp256k1_pedersen_commitment>&& commitments,
                  std::vector<secp256k1_pedersen_commitment*>&& inputs,
                  std::vector<secp256k1_pedersen_commitment*>&& outputs)
        : m_commitments(std::move(commitments)), m_inputs(std::move(inputs)), m_outputs(std::move(outputs)) {}
    bool operator()() override;
};

/** One output's asset is a re-blinding of one of the target generators.
 *  Owns everything it reads; a failure leaves the error code unknown. */
class CSurjectionCheck : public CCheck
{
    secp256k1_surjectionproof m_proof;
    std::vector<secp256k1_generator> m_target_generators;
    secp256k1_generator m_output_generator;
    uint256 m_witness_hash;
    bool m_cache_result;

public:
    CSurjectionCheck(const secp256k1_surjectionproof& proof, std::vector<secp256k1_generator> target_generators,
                     const secp256k1_generator& output_generator, const uint256& witness_hash, bool cache_result)
        : m_proof(proof), m_target_generators(std::move(target_generators)), m_output_generator(output_generator),
          m_witness_hash(witness_hash), m_cache_result(cache_result) {}
    bool operator()() override;
};

/** With a queue, appends the check (0). Without, runs it: 0 when it passed,
 *  else the error code it left (never 0). */
[[nodiscard]] ScriptError RunOrQueueCheck(CCheckList* queue, std::unique_ptr<CCheck> check);

/** A supervision policy declared by a transaction's declaration output; its
 *  checks belong to the asset services. */
struct SupervisionPolicy;

/** The asset services' parts of the amount rules. Until they are linked in,
 *  nothing is a supervision carrier and no declaration can be given. */
struct SupervisionAmountHooks {
    /** Whether out carries the asset its supervision script names. */
    bool (*is_carrier)(const CTxOut& out){nullptr};
    /** The issuance entropy of a supervised issuance. */
    uint256 (*issuance_entropy)(const CTxIn& in, const uint256& contract_hash, const SupervisionPolicy& policy){nullptr};
};
/** Set once at start-up by the asset services. */
extern SupervisionAmountHooks g_supervision_amount_hooks;

/** True when the amounts balance and every proof is well formed, or the
 *  proof checks were appended to queue. spent_outputs holds one output per
 *  input in input order. Asserts tx is not a coinbase and the counts match. */
[[nodiscard]] bool VerifyAmounts(const std::vector<CTxOut>& spent_outputs, const CTransaction& tx,
                                 bool allow_supervision_carriers, const SupervisionPolicy* declaration,
                                 CCheckList* queue, bool cache_result);

/** True when the coinbase pays only explicit, in-range amounts without proofs
 *  and claims per asset no more than fees. Asserts tx is a coinbase. */
[[nodiscard]] bool CheckCoinbaseAmounts(const CTransaction& tx, const AssetAmountMap& fees);

/** Per asset, the sum of the fee outputs (quillon mode; else empty). No range
 *  check: a sum that would leave the amount type saturates at its bound. */
[[nodiscard]] AssetAmountMap GetFeeMap(const CTransaction& tx);

/** Every fee output above 0 and at most MAX_MONEY, every per-asset total
 *  within MoneyRange (quillon mode; always true otherwise). */
[[nodiscard]] bool HasValidFee(const CTransaction& tx);


#endif // KORVANE_CONFIDENTIAL_VALIDATION_H
