/*
 * Decides whether a loose transaction may enter the pool and, outside test runs, puts it there.
 * Each entry point builds one acceptor and an argument set, then takes a workspace per transaction
 * through the preliminary checks, the replacement rules and the script checks up to insertion,
 * stopping at the first failure. The order is binding: the preliminary stage fills the workspace
 * and the coin view that the later stages read. A package is only tested, so it skips replacement,
 * the consensus script pass and insertion. Coins pulled into the tip cache are noted on the way,
 * so that a refused run can evict them.
 */
#include <validation_mempool_accept.h>

#include <assets/exchange_rates.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/tx_check.h>
#include <consensus/tx_inputs.h>
#include <fedpegscript.h>
#include <logging.h>
#include <pak.h>
#include <pegin_witness.h>
#include <policy/discount.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <script/sighash.h>
#include <serialize.h>
#include <supervision.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <util/overflow.h>
#include <util/rbf.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_mempool_context.h>
#include <validation_records.h>
#include <validation_scripts.h>
#include <validationinterface.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

// Supervision declarations and records are standard outputs once the
// feature has an activation height, and dust is priced in the asset of the
// fee output; the parsers and the exchange rates live in layers this one
// links and standardness does not.
const bool g_policy_hooks_installed = [] {
    // The hooks are set as a side effect of initialising the constant; its value carries no
    // information. Either parser recognising the script is enough here, while the next hook
    // answers for records alone.
    g_policy_hooks.is_supervision_declaration_or_record = [](const CScript& script) {
        return ParseSupervisionDeclarationScript(script).has_value() || ParseSupervisionRecordScript(script).has_value();
    };
    g_policy_hooks.is_supervision_record = [](const CScript& script) { return ParseSupervisionRecordScript(script).has_value(); };
    g_policy_hooks.fee_in_asset = [](const CFeeRate& rate, uint32_t size, const CAsset& asset) {
        return rate.GetFeeInAsset(size, asset);
    };
    return true;
}();

/** The arguments of one acceptance run. */
struct AcceptArgs {
    const CChainParameters& m_chainparams;
    const int64_t m_accept_time;
    // Skips the fee floors in PreliminaryChecks and the expiry and size trimming in Finalize. The
    // ancestor and descendant limits and the script checks still apply.
    const bool m_bypass_limits;
    /** Outpoints pulled into the coins tip cache for this run; the caller
     *  drops them again when the transaction is refused. */
    std::vector<COutPoint>& m_coins_to_uncache;
    // Makes AcceptSingleTransaction stop just before Finalize, after every check has run. The
    // package path does not read it, since that path has no insertion step.
    const bool m_test_accept;
    // When false, an input that a pool transaction already spends is refused at once, whether or
    // not that transaction signals replaceability.
    const bool m_allow_bip125_replacement;

    static AcceptArgs SingleAccept(const CChainParameters& params, int64_t accept_time, bool bypass_limits,
                                   std::vector<COutPoint>& coins_to_uncache, bool test_accept)
    {
        return AcceptArgs{params, accept_time, bypass_limits, coins_to_uncache, test_accept, true};
    }
    static AcceptArgs PackageTest(const CChainParameters& params, int64_t accept_time, std::vector<COutPoint>& coins_to_uncache)
    {
        // The initialisation is positional, so the flags must follow the member order: bypass off,
        // test on, replacement off. Reordering the bool members would silently swap their
        // meanings.
        return AcceptArgs{params, accept_time, false, coins_to_uncache, true, false};
    }
};

/** The per-transaction state of one run. */
struct AcceptWorkspace {
    // m_ptx is a reference to the caller's shared pointer, not a copy, so that pointer must
    // outlive the workspace. In a package run it refers to an element of the package vector.
    explicit AcceptWorkspace(const SharedTransaction& ptx, const uint256& genesis_hash)
        : m_ptx(ptx), m_hash(ptx->GetHash()), m_precomputed_txdata(genesis_hash) {}

    // Ids of the pool transactions that spend one of this transaction's inputs directly.
    // m_iters_conflicting holds the same transactions as pool entries.
    std::set<uint256> m_conflicts;
    std::set<PeginKey> m_pegins_spent;
    EntrySet m_iters_conflicting;
    // Filled only by CheckReplacement, and exactly the set that Finalize removes. It stays empty
    // for a transaction without conflicts, which makes the removal a no-op.
    EntrySet m_all_conflicting;
    EntrySet m_ancestors;
    std::unique_ptr<CTxMemPoolEntry> m_entry;
    std::list<SharedTransaction> m_replaced_transactions;
    int64_t m_vsize{0};
    // Counted in units of the asset the fee is paid in. m_modified_fees is instead the worth in
    // reference atoms plus any stored delta, so with fees in any asset the two must not be
    // compared or added.
    CAmount m_base_fees{0};
    CAmount m_modified_fees{0};
    CAmount m_conflicting_fees{0};
    uint64_t m_conflicting_size{0};
    const SharedTransaction& m_ptx;
    const uint256& m_hash;
    TxValidationState m_state;
    PrecomputedSighashData m_precomputed_txdata;
};

/** One acceptance call: the pool, the chain state and the context whose
 *  views every coin lookup goes through. */
class MempoolAcceptor
{
public:
    // An acceptor serves a single call. m_ctx gathers cached coins, raised descendant limits and
    // the replacement flag as the checks proceed, and nothing resets them, so a later unrelated
    // transaction would inherit them.
    MempoolAcceptor(CTxMemPool& pool, CChainState& active_chainstate)
        : m_pool(pool), m_active_chainstate(active_chainstate), m_ctx(active_chainstate.CoinsTip()),
          m_viewmempool(&active_chainstate.CoinsTip(), pool)
    {
    }

    bool PreliminaryChecks(AcceptArgs& args, AcceptWorkspace& ws);
    bool CheckReplacement(AcceptWorkspace& ws);
    bool PolicyScriptChecks(const AcceptArgs& args, AcceptWorkspace& ws);
    bool ConsensusScriptChecks(const AcceptArgs& args, AcceptWorkspace& ws);
    bool Finalize(const AcceptArgs& args, AcceptWorkspace& ws);

    MempoolAcceptResult AcceptSingleTransaction(const SharedTransaction& ptx, AcceptArgs& args);
    PackageAcceptResult AcceptPackageTransactions(const Package& txns, AcceptArgs& args);

private:
    CTxMemPool& m_pool;
    CChainState& m_active_chainstate;
    MempoolAcceptContext m_ctx;
    CCoinsViewMemPool m_viewmempool;
};

bool RequireStandard(const CChainParameters& params)
{
    // The option is phrased the opposite way round, hence the two negations. On a chain that
    // requires standardness the default is false and the result true; with -acceptnonstdtxn=1 the
    // result is false. On a chain that does not require it, -acceptnonstdtxn=0 turns the rules on.
    return !g_args.GetBoolArg("-acceptnonstdtxn", !params.RequireStandard());
}

uint64_t MaxMempoolBytes()
{
    const int64_t mb = g_args.GetIntArg("-maxmempool", DEFAULT_MAX_MEMPOOL_SIZE_MB);
    // The option counts millions of bytes, not mebibytes: 300 gives 300,000,000. Zero and negative
    // settings both become 0, which also keeps a negative number from wrapping into a huge
    // unsigned one.
    return mb <= 0 ? 0 : uint64_t(mb) * 1000000;
}

/** A peg-in claim's key: the parent genesis hash from the witness's third
 *  item (all zero when it is not 32 bytes) and the claimed outpoint. */
PeginKey PeginClaimOf(const CTransaction& tx, size_t input)
{
    // The witness index is not checked here, so the caller must know that the witness has an entry
    // for this input. PreliminaryChecks calls this only after it has compared the two vector
    // sizes.
    uint256 genesis;
    const auto& stack = tx.witness.vtxinwit[input].m_pegin_witness.stack;
    if (stack.size() > 2 && stack[2].size() == 32) std::copy(stack[2].begin(), stack[2].end(), genesis.begin());
    return {genesis, tx.vin[input].prevout};
}

bool IsCommittedAmount(const CBlindableValue& value) { return value.IsCommitment(); }

/** The stake record rules for tx alone in the next block, over the coins
 *  it spends in input order. A peg-in input has no coin here, and a
 *  transaction with an input lacking its coin is left to block assembly
 *  and connection, which judge it over the block's own spent coins. */
bool PassesStakeRecordRules(const CTransaction& tx, const CCoinsViewCache& view, int next_height, const Consensus::Params& consensus,
                            TxValidationState& state)
{
    std::vector<Coin> spent;
    spent.reserve(tx.vin.size());
    for (const CTxIn& txin : tx.vin) {
        if (txin.m_is_pegin) return true;
        const Coin& coin = view.GetCoinOrEmpty(txin.prevout);
        if (coin.IsSpent()) return true;
        // Because an input without a coin ends the function early, a completed loop leaves
        // spent[i] as the coin of vin[i] with no gaps.
        spent.push_back(coin);
    }
    RecordCheckContext context;
    std::string reason, pot_claim_text;
    if (CheckPosRecordRules(tx, spent, next_height, consensus, context, reason, pot_claim_text)) return true;
    // Only a bad pot claim is reported as a consensus failure; other broken record rules count as
    // non-standard. Invalid yields false, so the caller can return straight away with the state
    // filled in.
    return state.Invalid(reason == "bad-pot-claim" ? TxValidationResult::TX_CONSENSUS : TxValidationResult::TX_NOT_STANDARD, reason,
                         pot_claim_text);
}

// Runs the checks that come before script verification and fills the workspace with conflicts,
// fees, size, pool entry and ancestors. It also switches the backend of the shared coin view and
// may raise the descendant limits in m_ctx. The later steps rely on all of this and must not run
// after a failure here.
bool MempoolAcceptor::PreliminaryChecks(AcceptArgs& args, AcceptWorkspace& ws)
{
    const CTransaction& tx = *ws.m_ptx;
    const uint256& hash = ws.m_hash;
    TxValidationState& state = ws.m_state;
    const CChainParameters& params = args.m_chainparams;
    const Consensus::Params& consensus = params.GetConsensus();
    CCoinsViewCache& coins_cache = m_active_chainstate.CoinsTip();
    CCoinsViewCache& view = m_ctx.m_view;
    CBlockIndex* tip = m_active_chainstate.m_chain.Tip();
    CHECK_NONFATAL(tip != nullptr);
    // Height rules are judged for the next block, the earliest that could hold the transaction:
    // with the tip at 100 they use 101.
    const int next_height = tip->nHeight + 1;
    const bool require_standard = RequireStandard(params);

    if (!CheckTransaction(tx, state)) return false;
    if (tx.IsCoinBase()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "coinbase");

    std::string reason;
    if (require_standard && !IsStandardTx(tx, g_permit_bare_multisig, g_dust_relay_fee, reason)) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, reason);
    }

    const auto [declaration, several_declarations] = FindSupervisionDeclaration(tx);
    if (declaration || several_declarations) {
        const int activation = g_supervised_assets_height;
        // An activation height of 0 or less means the feature is off for good. With activation at
        // 500, a declaration is refused while the tip is at 498, since the next block is 499, and
        // passes this test once the tip reaches 499.
        if (activation <= 0 || next_height < activation) {
            return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "supervision-not-active",
                                 tinyformat::format("supervised assets activate at height %d", activation));
        }
    }

    if (params.GetEnforcePak()) {
        const CPAKList paklist = GetActivePAKList(tip, consensus);
        if (!IsPAKValidTx(tx, paklist, params.ParentGenesisBlockHash(), consensus.pegged_asset)) {
            return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "invalid-pegout-proof");
        }
    }

    if (!params.GetAcceptUnlimitedIssuances() && !IssuanceAmountsInMoneyRange(tx)) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "issuance-out-of-range",
                             "Issuance exceeds the money cap and acceptunlimitedissuances is not enabled.");
    }

    // The size is measured without witness data, so a transaction cannot reach the minimum by
    // carrying a large witness.
    if (GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS) < MIN_STANDARD_TX_NONWITNESS_SIZE) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "tx-size-small");
    }

    if (!IsFinalForNextBlock(tip, tx, STANDARD_LOCKTIME_VERIFY_FLAGS)) {
        return state.Invalid(TxValidationResult::TX_PREMATURE_SPEND, "non-final");
    }

    // The full hash covers the witness and is tried first. An exact duplicate matches both tests,
    // so in the reverse order it would be reported as a transaction that differs only in its
    // witness.
    if (m_pool.exists(GenTxid::Wtxid(tx.GetFullHash()))) {
        return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-already-in-mempool");
    }
    if (m_pool.exists(GenTxid::Txid(hash))) {
        return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-same-nonwitness-data-in-mempool");
    }

    for (const CTxIn& txin : tx.vin) {
        const CTransaction* spender = m_pool.GetSpender(txin.prevout);
        if (spender == nullptr) continue;
        if (!args.m_allow_bip125_replacement) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "bip125-replacement-disallowed");
        }
        // A pool transaction that conflicts through several inputs is recorded once. The special
        // case for a single conflict further down therefore counts transactions, not inputs.
        if (ws.m_conflicts.count(spender->GetHash())) continue;
        // Only the conflict's own signal counts, not an ancestor's.
        if (!SignalsReplaceability(*spender)) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "txn-mempool-conflict");
        }
        ws.m_conflicts.insert(spender->GetHash());
    }

    EntryLockPoints lp;
    // Until the swap to the empty view below, coins are found both in the pool and in the chain.
    // What is looked up here stays in the view's own cache, which is all that the later checks can
    // see.
    view.ReplaceBase(&m_viewmempool);

    const bool has_witnesses = !tx.witness.vtxinwit.empty();
    if (has_witnesses) {
        for (size_t i = 0; i < tx.vin.size() && i < tx.witness.vtxinwit.size(); ++i) {
            // The txid does not commit to the witness, so a stray peg-in witness can be attached
            // to an otherwise good transaction. The result therefore blames this copy's witness
            // rather than the transaction itself.
            if (!tx.vin[i].m_is_pegin && !tx.witness.vtxinwit[i].m_pegin_witness.IsNull()) {
                return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "extra-pegin-witness");
            }
        }
    }

    const FedpegScriptList fedpegscripts = GetValidFedpegScripts(tip, consensus, true);
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& txin = tx.vin[i];
        if (txin.m_is_pegin) {
            std::string err = "no peg-in witness attached";
            // The size test comes first to guard the index in the second operand. When it fails,
            // IsValidPeginWitness is not called and err keeps its initial text.
            if (tx.witness.vtxinwit.size() != tx.vin.size() ||
                !IsValidPeginWitness(tx.witness.vtxinwit[i].m_pegin_witness, fedpegscripts, txin.prevout, err, false)) {
                return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "pegin-no-witness", err);
            }
            const PeginKey claim = PeginClaimOf(tx, i);
            if (view.IsPeginSpent(CoinsCacheKey(claim.first, claim.second))) {
                return state.Invalid(TxValidationResult::TX_CONSENSUS, "pegin-already-claimed");
            }
            // A peg-in claims an output of the parent chain, so there is no coin to look up; the
            // test against claims already spent takes the place of the coin lookup.
            continue;
        }
        // This must precede HaveCoin, which may itself pull the coin into the tip cache and so
        // hide that it was absent. Coins cached beforehand are not listed, so a refusal does not
        // evict what others had loaded.
        if (!coins_cache.IsCoinCached(txin.prevout)) args.m_coins_to_uncache.push_back(txin.prevout);
        if (!view.HaveCoin(txin.prevout)) {
            // Outputs of this very transaction in the chain's coins mean it
            // was mined already.
            for (uint32_t n = 0; n < tx.vout.size(); ++n) {
                if (coins_cache.HaveCoin(COutPoint(hash, n))) {
                    return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-already-known");
                }
            }
            return state.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent");
        }
    }

    // Bring the best block into the cache, then cut the view off from its
    // backends: later steps read only what was pulled in.
    const uint256 best_block = view.GetBestBlock();
    view.ReplaceBase(&m_ctx.EmptyView());
    // The coins must describe the state exactly at the tip. Otherwise next_height and the lock
    // checks would be judged against a different chain position than the inputs.
    CHECK_NONFATAL(m_active_chainstate.m_blockman.LookupBlockIndex(best_block) == tip);

    if (!CheckSequenceLocks(tip, view, tx, STANDARD_LOCKTIME_VERIFY_FLAGS, &lp)) {
        return state.Invalid(TxValidationResult::TX_PREMATURE_SPEND, "non-BIP68-final");
    }

    AssetAmountMap fee_map;
    if (!Consensus::CheckTxInputs(tx, state, view, next_height, fee_map, ws.m_pegins_spent, nullptr, true, true, fedpegscripts)) {
        return false;
    }

    if (g_con_pos) {
        std::string unbond_reason;
        if (PosUnbondingFailsNextBlock(tx, view, tip, consensus, unbond_reason)) {
            // A premature unbonding can become valid as the chain grows, so it is told apart from
            // failures that waiting does not cure.
            return state.Invalid(unbond_reason == "bad-unbond-premature" ? TxValidationResult::TX_PREMATURE_SPEND
                                                                         : TxValidationResult::TX_CONSENSUS,
                                 unbond_reason);
        }
    }

    if (require_standard) {
        // The witness vector may be shorter than the inputs, and inputs beyond its end have no
        // proofs to test. A range proof only has meaning for a committed amount; beside an
        // explicit or absent one it would be dead weight, so it is refused.
        const size_t n = std::min(tx.vin.size(), tx.witness.vtxinwit.size());
        for (size_t i = 0; i < n; ++i) {
            const CAssetIssuance& issuance = tx.vin[i].assetIssuance;
            const CInputWitness& witness = tx.witness.vtxinwit[i];
            if (!IsCommittedAmount(issuance.nAmount) && !witness.vchIssuanceAmountRangeproof.empty()) {
                return state.Invalid(TxValidationResult::TX_INPUTS_NOT_STANDARD, "bad-txin-extra-issuance-rangeproof");
            }
            if (!IsCommittedAmount(issuance.nInflationKeys) && !witness.vchInflationKeysRangeproof.empty()) {
                return state.Invalid(TxValidationResult::TX_INPUTS_NOT_STANDARD, "bad-txin-extra-inflation-rangeproof");
            }
        }
    }

    // Depends on g_con_pos alone, so it also binds nodes that accept non-standard transactions.
    if (g_con_pos && !PassesStakeRecordRules(tx, view, next_height, consensus, state)) return false;

    if (require_standard) {
        if (!AreInputsStandard(tx, view)) {
            return state.Invalid(TxValidationResult::TX_INPUTS_NOT_STANDARD, "bad-txns-nonstandard-inputs");
        }
        if (tx.HasWitness() && !IsWitnessStandard(tx, view)) {
            return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "bad-witness-nonstandard");
        }
    }

    const int64_t sigop_cost = GetTransactionSigOpCost(tx, view, STANDARD_SCRIPT_VERIFY_FLAGS);

    CAsset fee_asset = g_policy_asset;
    if (g_con_any_asset_fees) {
        // Exactly one asset may pay. The loop leaves the last asset seen in fee_asset, which is
        // only meaningful because the count must then be 1: a map with 500 of one asset passes,
        // while 500 of one and 1 of another is refused.
        size_t paid = 0;
        for (const auto& [asset, amount] : fee_map) {
            (void)amount;
            ++paid;
            fee_asset = asset;
        }
        if (paid == 0) return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "bad-txns-no-fee");
        if (paid > 1) return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "bad-txns-multiple-fee-assets");
    }
    const auto paid_it = fee_map.find(fee_asset);
    // Without fees in any asset, a transaction that pays nothing in the policy asset gets a fee of
    // 0 here and is left to the floors below.
    ws.m_base_fees = paid_it == fee_map.end() ? 0 : paid_it->second;

    // Every fee rule compares the fee's worth in reference atoms: floored
    // and saturating, and 0 for an asset without a positive rate. Without
    // fees in any asset the reference atom is the policy asset's own unit.
    CAmount fee_value = ws.m_base_fees;
    if (g_con_any_asset_fees) {
        fee_value = ExchangeRateMap::GetInstance().ValueInPolicyAsset(ws.m_base_fees, fee_asset);
        // The bound applies to the converted fee alone, before the stored delta is added.
        if (fee_value > MAX_MONEY) {
            return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "fee-value-out-of-range",
                                 "the fee is worth more than the reference unit can express at the configured rate");
        }
    }
    ws.m_modified_fees = fee_value;
    // The entry below is built from fee_value without the delta, while the floors and the
    // replacement rules use the sum. A fee worth 1000 with a stored delta of 500 is compared as
    // 1500 but entered as 1000.
    m_pool.AddStoredDelta(hash, ws.m_modified_fees);

    bool spends_coinbase = false;
    for (const CTxIn& txin : tx.vin) {
        if (!txin.m_is_pegin && view.GetCoinOrEmpty(txin.prevout).IsCoinBase()) {
            spends_coinbase = true;
            break;
        }
    }

    ws.m_entry = std::make_unique<CTxMemPoolEntry>(ws.m_ptx, ws.m_base_fees, fee_asset, fee_value, args.m_accept_time,
                                                   uint32_t(m_active_chainstate.m_chain.Height()), spends_coinbase,
                                                   sigop_cost, lp, ws.m_pegins_spent);
    ws.m_vsize = int64_t(ws.m_entry->GetTxSize());

    if (sigop_cost > MAX_STANDARD_TX_SIGOPS_COST) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "bad-txns-too-many-sigops", tinyformat::format("%d", sigop_cost));
    }

    // The discounted size serves only the two fee floors. The replacement feerate and the
    // descendant allowance keep using m_vsize.
    const int64_t fee_size = params.GetAcceptDiscountCT() ? DiscountedVirtualSize(tx, 0, 0) : ws.m_vsize;

    if (!args.m_bypass_limits) {
        const CAmount mempool_floor = m_pool.GetRollingMinFeeRate(MaxMempoolBytes()).GetFee(uint32_t(fee_size));
        // A pool floor of 0 is passed over, but the relay floor below has no such exception: a fee
        // that a negative delta has pushed under zero is refused there even when that floor is 0.
        if (mempool_floor > 0 && ws.m_modified_fees < mempool_floor) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "mempool min fee not met",
                                 tinyformat::format("%d < %d", ws.m_modified_fees, mempool_floor));
        }
        const CAmount relay_floor = g_min_relay_fee.GetFee(uint32_t(fee_size));
        if (ws.m_modified_fees < relay_floor) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met",
                                 tinyformat::format("%d < %d", ws.m_modified_fees, relay_floor));
        }
    }

    ws.m_iters_conflicting = m_pool.EntriesForTxids(ws.m_conflicts);

    // A replacement of one transaction may take its place under the
    // descendant limits.
    if (ws.m_conflicts.size() == 1) {
        CHECK_NONFATAL(ws.m_iters_conflicting.size() == 1);
        const txiter conflict = *ws.m_iters_conflicting.begin();
        // The conflict and its descendants are still in the pool while the limits are tested, so
        // they are credited in advance. With a count limit of 25 and a full parent, the limit
        // becomes 26 and a one-for-one replacement fits. Both ancestor searches below use the
        // raised values.
        m_ctx.m_descendant_count_limit += 1;
        m_ctx.m_descendant_size_limit += conflict->GetSizeWithDescendants();
    }

    std::string limit_err;
    if (!m_pool.CollectAncestors(*ws.m_entry, ws.m_ancestors, m_ctx.m_ancestor_count_limit, m_ctx.m_ancestor_size_limit,
                                 m_ctx.m_descendant_count_limit, m_ctx.m_descendant_size_limit, limit_err)) {
        // The failed search may have left part of its result behind, so the set is emptied before
        // the second try.
        ws.m_ancestors.clear();
        // One small child more than the parent's descendant limit allows,
        // so that a counterparty cannot block a fee bump by filling it.
        std::string dummy;
        // The ancestor count limit of 2 includes the transaction itself, so this exception is open
        // only to a child with a single unconfirmed parent. If it fails too, the error of the
        // first, ordinary search is the one reported.
        if (ws.m_vsize > EXTRA_DESCENDANT_TX_SIZE_LIMIT ||
            !m_pool.CollectAncestors(*ws.m_entry, ws.m_ancestors, 2, m_ctx.m_ancestor_size_limit,
                                     m_ctx.m_descendant_count_limit + 1,
                                     m_ctx.m_descendant_size_limit + EXTRA_DESCENDANT_TX_SIZE_LIMIT, dummy)) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain", limit_err);
        }
    }

    // A transaction cannot spend an output of one it is about to replace, because that output
    // would vanish together with the replaced transaction.
    if (const auto err = CheckAncestorsNotConflicts(ws.m_ancestors, ws.m_conflicts, hash)) {
        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-spends-conflicting-tx", *err);
    }

    m_ctx.m_is_replacement = !ws.m_conflicts.empty();
    return true;
}

// Needs the direct conflicts, fees and size from PreliminaryChecks. The feerate is compared with
// the direct conflicts first, before the wider set of entries to be replaced is gathered; only
// that full set decides the total fee to beat.
bool MempoolAcceptor::CheckReplacement(AcceptWorkspace& ws)
{
    const CTransaction& tx = *ws.m_ptx;
    TxValidationState& state = ws.m_state;

    const CFeeRate new_feerate(ws.m_modified_fees, uint32_t(ws.m_vsize));
    if (const auto err = CheckFeerateAboveConflicts(ws.m_iters_conflicting, new_feerate, ws.m_hash)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee", *err);
    }
    if (const auto err = CollectReplacedEntries(tx, m_pool, ws.m_iters_conflicting, ws.m_all_conflicting)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "too many potential replacements", *err);
    }
    if (const auto err = CheckNoNewUnconfirmedInputs(tx, m_pool, ws.m_iters_conflicting)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "replacement-adds-unconfirmed", *err);
    }
    for (const txiter& it : ws.m_all_conflicting) {
        // The sum covers every entry that would leave: two of them paying 3000 and 2000 give 5000
        // to compare against. It uses modified fees, which operator deltas can make very large, so
        // the addition saturates instead of overflowing.
        ws.m_conflicting_fees = SaturatingAdd(ws.m_conflicting_fees, it->GetModifiedFee());
        ws.m_conflicting_size += it->GetTxSize();
    }
    if (const auto err = CheckReplacementFees(ws.m_conflicting_fees, ws.m_modified_fees, uint64_t(ws.m_vsize),
                                              m_pool.GetIncrementalRelayFee(), ws.m_hash)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee", *err);
    }
    return true;
}

bool MempoolAcceptor::PolicyScriptChecks(const AcceptArgs& args, AcceptWorkspace& ws)
{
    const CBlockIndex* tip = m_active_chainstate.m_chain.Tip();
    // The leading :: selects the free function; the bare name would find this member instead.
    return ::PolicyScriptChecks(*ws.m_ptx, ws.m_state, m_ctx.m_view, tip, tip->nHeight + 1, args.m_chainparams.GetConsensus(),
                                ws.m_precomputed_txdata);
}

bool MempoolAcceptor::ConsensusScriptChecks(const AcceptArgs& args, AcceptWorkspace& ws)
{
    const CBlockIndex* tip = m_active_chainstate.m_chain.Tip();
    const MempoolTxLookup lookup = [this](const uint256& txid) { return m_pool.GetTxInfo(txid); };
    // Unlike the policy pass, this one also receives the tip's coins and a lookup into the pool,
    // so the spent outputs can be compared with their sources as well as read from the view. The
    // lookup captures this and is used only during the call.
    return ::ConsensusScriptChecks(*ws.m_ptx, ws.m_state, m_ctx.m_view, m_active_chainstate.CoinsTip(), lookup, *tip,
                                   tip->nHeight + 1, args.m_chainparams.GetConsensus(), ws.m_precomputed_txdata);
}

bool MempoolAcceptor::Finalize(const AcceptArgs& args, AcceptWorkspace& ws)
{
    const CTransaction& tx = *ws.m_ptx;
    for (const txiter& it : ws.m_all_conflicting) {
        // The logged difference needs the negated conflicting fees. The smallest CAmount has no
        // positive counterpart, so it is mapped to the largest value to avoid signed overflow.
        LogPrint(BCLog::MEMPOOL, "replacing tx %s with %s for %s additional fees, %d delta bytes\n", it->GetTxid().GetHex(),
                 ws.m_hash.GetHex(), FormatMoney(SaturatingAdd(ws.m_modified_fees, ws.m_conflicting_fees == std::numeric_limits<CAmount>::min()
                                                                  ? std::numeric_limits<CAmount>::max()
                                                                  : -ws.m_conflicting_fees)),
                 int32_t(ws.m_entry->GetTxSize()) - int32_t(ws.m_conflicting_size));
        // The shared pointer is taken before RemoveSet, which invalidates the entry. The removal
        // in turn must precede InsertEntry, since old and new transactions spend the same
        // outpoints.
        ws.m_replaced_transactions.push_back(it->GetSharedTx());
    }
    m_pool.RemoveSet(ws.m_all_conflicting, false, MemPoolRemovalReason::REPLACED);

    if (args.m_bypass_limits) {
        m_pool.InsertEntry(*ws.m_entry, ws.m_ancestors, false);
        return true;
    }

    const CBlockIndex* tip = m_active_chainstate.m_chain.Tip();
    const CBlockIndex* best_header = m_active_chainstate.m_blockman.pindexBestHeader;
    // Fee estimation should learn only from transactions seen by a node that is in step with the
    // network: out of initial download, a tip at most 10800 seconds (three hours) old and at most
    // one block behind the best header. With the best header at 1000, a tip at 999 qualifies and
    // 998 does not. Spending pool outputs rules a transaction out, because its confirmation also
    // hangs on its parents.
    const bool valid_for_estimation = !m_active_chainstate.IsInitialBlockDownload() &&
                                      tip->GetBlockTime() >= GetTimeSecondsMockable() - 10800 &&
                                      (best_header == nullptr || tip->nHeight >= best_header->nHeight - 1) &&
                                      m_pool.SpendsNoPoolOutputs(tx);
    m_pool.InsertEntry(*ws.m_entry, ws.m_ancestors, valid_for_estimation);

    // The expiry option is in hours and is turned into seconds: 2 becomes 7200. Trimming may evict
    // the transaction just inserted, hence the lookup that follows.
    LimitMempoolSize(m_pool, m_active_chainstate.CoinsTip(), MaxMempoolBytes(),
                     g_args.GetIntArg("-mempoolexpiry", DEFAULT_MEMPOOL_EXPIRY_HOURS) * 60 * 60);
    if (!m_pool.exists(GenTxid::Txid(ws.m_hash))) {
        // The transactions it replaced stay removed.
        return ws.m_state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "mempool full");
    }
    return true;
}

MempoolAcceptResult MempoolAcceptor::AcceptSingleTransaction(const SharedTransaction& ptx, AcceptArgs& args)
{
    // Held from the first check to the insertion, so that the conflict and ancestor iterators
    // gathered early still point at live entries in Finalize.
    std::lock_guard<std::recursive_mutex> lock(m_pool.m_pool_lock);
    AcceptWorkspace ws(ptx, args.m_chainparams.GetConsensus().hashGenesisBlock);

    if (!PreliminaryChecks(args, ws)) return MempoolAcceptResult::Failure(ws.m_state);
    if (m_ctx.m_is_replacement && !CheckReplacement(ws)) return MempoolAcceptResult::Failure(ws.m_state);
    if (!PolicyScriptChecks(args, ws)) return MempoolAcceptResult::Failure(ws.m_state);
    if (!ConsensusScriptChecks(args, ws)) return MempoolAcceptResult::Failure(ws.m_state);

    // Finalize has not run, so a test reports no replaced transactions even when the transaction
    // would replace some.
    if (args.m_test_accept) return MempoolAcceptResult::Success(std::move(ws.m_replaced_transactions), ws.m_vsize, ws.m_base_fees);

    if (!Finalize(args, ws)) return MempoolAcceptResult::Failure(ws.m_state);

    // Announced only after the transaction has survived trimming. The sequence number is taken
    // under the pool lock, so the numbers follow the order of acceptance.
    MainSignalsInstance().TransactionAddedToMempool(ptx, m_pool.GetAndIncrementSequence());
    return MempoolAcceptResult::Success(std::move(ws.m_replaced_transactions), ws.m_vsize, ws.m_base_fees);
}

// Tests the transactions in package order, all preliminary checks before the first script check,
// so that costly script work starts only when every member has passed the cheaper stage. Nothing
// is inserted. On failure the results hold the failing transaction and, in the script stage, those
// that passed before it; later members have no entry.
PackageAcceptResult MempoolAcceptor::AcceptPackageTransactions(const Package& txns, AcceptArgs& args)
{
    PackageAcceptResult result;
    if (!CheckPackage(txns, result.m_state)) return result;

    std::vector<AcceptWorkspace> workspaces;
    workspaces.reserve(txns.size());
    for (const auto& tx : txns) workspaces.emplace_back(tx, args.m_chainparams.GetConsensus().hashGenesisBlock);

    std::lock_guard<std::recursive_mutex> lock(m_pool.m_pool_lock);
    for (AcceptWorkspace& ws : workspaces) {
        if (!PreliminaryChecks(args, ws)) {
            result.m_state.Invalid(PackageValidationResult::PCKG_TX, "transaction failed");
            result.m_tx_results.emplace(ws.m_ptx->GetFullHash(), MempoolAcceptResult::Failure(ws.m_state));
            return result;
        }
        // Package arguments disallow replacement, so any conflict has already failed above.
        CHECK_NONFATAL(!m_ctx.m_is_replacement);
        // Makes the outputs visible to the members that follow, so a parent has to come before its
        // children in the package.
        m_viewmempool.AddPackageOutputs(ws.m_ptx);
    }

    if (txns.size() > 1) {
        for (const auto& tx : txns) CHECK_NONFATAL(!m_pool.exists(GenTxid::Txid(tx->GetHash())));
        std::string err;
        // The members are not in the pool, so the single ancestor searches could not count them
        // against one another. This measures the package as a whole; a package of one has already
        // been covered.
        if (!m_pool.CheckPackageChainLimits(txns, m_ctx.m_ancestor_count_limit, m_ctx.m_ancestor_size_limit,
                                            m_ctx.m_descendant_count_limit, m_ctx.m_descendant_size_limit, err)) {
            result.m_state.Invalid(PackageValidationResult::PCKG_POLICY, "package-mempool-limits", err);
            return result;
        }
    }

    for (AcceptWorkspace& ws : workspaces) {
        if (!PolicyScriptChecks(args, ws)) {
            result.m_state.Invalid(PackageValidationResult::PCKG_TX, "transaction failed");
            result.m_tx_results.emplace(ws.m_ptx->GetFullHash(), MempoolAcceptResult::Failure(ws.m_state));
            return result;
        }
        result.m_tx_results.emplace(ws.m_ptx->GetFullHash(), MempoolAcceptResult::Success({}, ws.m_vsize, ws.m_base_fees));
    }
    return result;
}

void UncacheAndFlush(CChainState& chainstate, const std::vector<COutPoint>& coins_to_uncache)
{
    for (const COutPoint& outpoint : coins_to_uncache) chainstate.CoinsTip().EvictCleanCoin(outpoint);
    // The state is local and dropped: a failing flush does not alter the acceptance result.
    BlockValidationState state;
    chainstate.FlushStateToDisk(state, FlushStateMode::PERIODIC);
}

} // namespace

MempoolAcceptResult AcceptToMemoryPool(CChainState& active_chainstate, const SharedTransaction& tx, int64_t accept_time,
                                       bool bypass_limits, bool test_accept)
{
    CHECK_NONFATAL(active_chainstate.m_mempool != nullptr);
    (void)g_policy_hooks_installed;
    std::vector<COutPoint> coins_to_uncache;
    auto args = AcceptArgs::SingleAccept(active_chainstate.m_params, accept_time, bypass_limits, coins_to_uncache, test_accept);
    // The lambda limits the acceptor's lifetime, so its views over the tip cache are gone before
    // coins are evicted from that cache.
    MempoolAcceptResult result = [&] {
        MempoolAcceptor acceptor(*active_chainstate.m_mempool, active_chainstate);
        return acceptor.AcceptSingleTransaction(tx, args);
    }();
    if (result.m_result_type != MempoolAcceptResult::ResultType::ACCEPTED) {
        UncacheAndFlush(active_chainstate, coins_to_uncache);
    } else {
        // Inputs of an accepted transaction stay cached, as a coming block is likely to spend
        // them. A passing test run counts as accepted and keeps them too.
        UncacheAndFlush(active_chainstate, {});
    }
    return result;
}

PackageAcceptResult ProcessPackage(CChainState& active_chainstate, CTxMemPool& pool, const Package& package, bool test_accept)
{
    CHECK_NONFATAL(test_accept);
    CHECK_NONFATAL(!package.empty());
    CHECK_NONFATAL(std::all_of(package.cbegin(), package.cend(), [](const auto& tx) { return tx != nullptr; }));
    (void)g_policy_hooks_installed;
    std::vector<COutPoint> coins_to_uncache;
    auto args = AcceptArgs::PackageTest(active_chainstate.m_params, GetTimeSecondsMockable(), coins_to_uncache);
    PackageAcceptResult result = [&] {
        MempoolAcceptor acceptor(pool, active_chainstate);
        return acceptor.AcceptPackageTransactions(package, args);
    }();
    // Evicts whatever the outcome, because a tested package leaves nothing in the pool that would
    // need these coins.
    UncacheAndFlush(active_chainstate, coins_to_uncache);
    return result;
}

MempoolAcceptResult ChainstateManager::ProcessMempoolTransaction(const SharedTransaction& tx, bool test_accept)
{
    CChainState& active = GetActiveChainstate();
    if (active.m_mempool == nullptr) {
        TxValidationState state;
        state.Invalid(TxValidationResult::TX_NO_MEMPOOL, "no-mempool");
        return MempoolAcceptResult::Failure(state);
    }
    MempoolAcceptResult result = AcceptToMemoryPool(active, tx, GetTimeSecondsMockable(), false, test_accept);
    // Called after refusals and tests as well as insertions, with the height of the next block as
    // the height at which pool transactions would be spent.
    active.m_mempool->check(active.m_chain.Tip(), active.CoinsTip(), active.m_chain.Height() + 1);
    return result;
}

void LimitMempoolSize(CTxMemPool& pool, CCoinsViewCache& coins_cache, size_t limit, int64_t age)
{
    // Expiry runs before trimming, so old transactions free their space first and fewer others are
    // evicted to meet the limit.
    const int expired = pool.ExpireOlderThan(GetTimeSecondsMockable() - age);
    if (expired != 0) LogPrint(BCLog::MEMPOOL, "Expired %i transactions from the memory pool\n", expired);
    std::vector<COutPoint> no_spends_remaining;
    pool.TrimToSize(limit, &no_spends_remaining);
    // With no pool transaction spending them any more, these coins have lost their reason to stay
    // in the cache.
    for (const COutPoint& outpoint : no_spends_remaining) coins_cache.EvictCleanCoin(outpoint);
}

bool CheckSequenceLocks(CBlockIndex* tip, const CCoinsView& view, const CTransaction& tx, int flags, EntryLockPoints* lp,
                        bool use_existing)
{
    CHECK_NONFATAL(tip != nullptr);
    CBlockIndex next;
    next.pprev = tip;
    next.nHeight = tip->nHeight + 1;

    std::pair<int, int64_t> lock_pair;
    if (use_existing) {
        CHECK_NONFATAL(lp != nullptr);
        // Reuses locks computed earlier without reading any coin. The caller must make sure they
        // still hold for the current chain.
        lock_pair = {lp->height, lp->time};
    } else {
        std::vector<int> prev_heights(tx.vin.size());
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            const CTxIn& txin = tx.vin[i];
            if (txin.m_is_pegin) {
                // A peg-in has no coin and thus no height. The -1 cannot raise the maximum below,
                // which starts at 0.
                prev_heights[i] = -1;
                continue;
            }
            Coin coin;
            if (!view.GetCoin(txin.prevout, coin)) {
                LogPrintf("ERROR: %s: Missing input\n", "CheckSequenceLocks");
                return false;
            }
            // A parent still in the pool is assumed to confirm in the next block. With the tip at
            // 100 it counts as height 101, so a relative lock of one block on it is not met for
            // block 101.
            prev_heights[i] = coin.nHeight == MEMPOOL_HEIGHT ? next.nHeight : int(coin.nHeight);
        }
        lock_pair = CalculateSequenceLocks(tx, flags, prev_heights, next);
        if (lp != nullptr) {
            lp->height = lock_pair.first;
            lp->time = lock_pair.second;
            int max_input_height = 0;
            for (const int height : prev_heights) {
                // The next height is left out because no block exists there yet. With the tip at
                // 100, heights 90, 101 and -1 give 90, and maxInputBlock becomes the ancestor at
                // 90; with pool parents alone it is the block at height 0. The stored locks depend
                // on that block staying in the chain.
                if (height != next.nHeight) max_input_height = std::max(max_input_height, height);
            }
            lp->maxInputBlock = tip->GetAncestor(max_input_height);
        }
    }
    return EvaluateSequenceLocks(next, lock_pair);
}
