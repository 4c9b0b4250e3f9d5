/*
 * Refuses transactions and blocks whose stake, payout or supervision records would contradict each
 * other or lack a spend by the key they bind. The rules are applied along two paths:
 * CheckPosRecordRules takes one transaction at a time and carries earlier spends and creations in
 * the RecordCheckContext, while the block functions read the spends from the undo data. Stake and
 * payout records are also compared with the stake registry, which is only read here and must still
 * describe the state before the block. Some rules bind at every height, others from the hardening
 * or split-payout height, so a change on one path usually needs its match on the other.
 */
#include <validation_records.h>

#include <bls/bls.h>
#include <chainparams_globals.h>
#include <consensus/params.h>
#include <logging.h>
#include <pos/pot_claims.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <supervision.h>
#include <undo.h>

#include <set>
#include <utility>

namespace {

// A configured height of 0 switches hardening off altogether, the opposite of split_payout_height,
// where 0 means active from the start. With 500 configured, block 499 is exempt and block 500 is
// bound.
bool HardeningActive(const Consensus::Params& params, int height)
{
    return params.pos_hardening_height > 0 && height >= params.pos_hardening_height;
}

bool IsDelegationOrPayoutRecord(const CTxOut& out) { return ParseDelegationOutput(out) || ParsePayoutOutput(out); }

/** Payout records of the split mode do not count before split payouts do. */
bool PayoutRecordCounts(const PayoutRecord& record, const Consensus::Params& params, int height)
{
    return record.policy.mode != 3 || IsSplitPayoutActive(params, height);
}

bool IsKeyRotation(const SupervisionRecord& record)
{
    return record.kind == SUPERVISION_ROTATE_OPERATIONAL || record.kind == SUPERVISION_ROTATE_RECOVERY;
}

bool Reject(BlockValidationState& state, const std::string& reason, const std::string& sentence)
{
    return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, reason, sentence);
}

/** The spent coins of the transaction at block index i (none for i = 0). */
const std::vector<Coin>& SpentOf(const CBlockUndo& undo, size_t i)
{
    // The coinbase has no undo entry, so transaction i pairs with vtxundo[i - 1]: transaction 3
    // reads entry 2. The static empty vector lets the coinbase, or an index past the end, return a
    // reference as well. Otherwise the reference points into undo and lives no longer than it
    // does.
    static const std::vector<Coin> none;
    return i == 0 || i - 1 >= undo.vtxundo.size() ? none : undo.vtxundo[i - 1].vprevout;
}

constexpr char RECREATED[] = "a stake record spent and re-created identically in one block";
constexpr char UNAUTHORIZED[] = "stake record created without spending a coin of the key it binds";

} // namespace

bool IsSplitPayoutActive(const Consensus::Params& params, int height)
{
    if (params.split_payout_height == 0) return true;
    if (!params.split_payout_genesis.IsNull() && params.split_payout_genesis != params.hashGenesisBlock) return true;
    return height >= params.split_payout_height;
}

bool CheckPosRecordRules(const CTransaction& tx, const std::vector<Coin>& spent, int height, const Consensus::Params& params,
                         RecordCheckContext& context, std::string& reason, std::string& pot_claim_text)
{
    if (!g_con_pos) return true;
    // All bookkeeping goes into a copy that replaces context only at the very end, so a
    // transaction that fails on its last output leaves no trace of its earlier ones.
    RecordCheckContext next = context;
    const bool hardening = HardeningActive(params, height);
    const StakeRegistry& registry = GetStakeRegistry();
    const auto fail = [&reason](const char* text) {
        reason = text;
        return false;
    };

    // Spends are recorded before outputs are judged because a transaction may replace its own
    // record: spending the old one frees the slot that the new output then takes.
    for (const Coin& coin : spent) {
        if (coin.out.IsNull()) continue;
        const auto delegation = ParseDelegationOutput(coin.out);
        const std::optional<PayoutRecord> payout = delegation ? std::optional<PayoutRecord>{} : ParsePayoutOutput(coin.out);
        if (!delegation && !payout) continue;
        // Refuses create-then-spend; the tests on spent_record_scripts further down refuse
        // spend-then-create. Together they keep one record script from being both created and
        // spent within a context, whichever comes first.
        if (hardening && next.new_record_scripts.count(coin.out.scriptPubKey)) return fail("bad-record-recreated");
        if (delegation) {
            next.spent_controllers.insert(delegation->controller_key);
        } else {
            // Only a policy the registry reports as in force is locked. An announcement that is
            // not in force may still be withdrawn by spending its record.
            if (hardening && registry.IsPayoutPolicyInForce(payout->signer_key, payout->policy, height)) {
                return fail("bad-payout-in-force");
            }
            // The slot is the pair, not the signer alone: one signer may hold several
            // announcements as long as their activation heights differ.
            next.spent_payout_keys.emplace(payout->signer_key, payout->policy.activation_height);
        }
        next.spent_record_scripts.insert(coin.out.scriptPubKey);
    }

    for (const CTxOut& out : tx.vout) {
        if (hardening && UsesUncompressedStakingKey(out)) return fail("bad-stake-uncompressed-key");
        if (const auto delegation = ParseDelegationOutput(out)) {
            if (hardening) {
                if (next.spent_record_scripts.count(out.scriptPubKey)) return fail("bad-record-recreated");
                if (delegation->controller_key == delegation->signer_key) return fail("bad-delegation-self");
                if (!SpendsCoinOfKey(delegation->controller_key, spent)) return fail("bad-delegation-unauthorized");
            }
            // The set catches a second record within this context, and the registry test catches
            // one from before it unless the context has spent it. That spend must sit in this
            // transaction or an earlier one; CheckBlockRecordRules accepts it anywhere in the
            // block.
            if (!next.new_controllers.insert(delegation->controller_key).second) return fail("bad-delegation-conflict");
            if (registry.HasDelegation(delegation->controller_key) && !next.spent_controllers.count(delegation->controller_key)) {
                return fail("bad-delegation-exists");
            }
            next.new_record_scripts.insert(out.scriptPubKey);
            continue;
        }
        if (const auto payout = ParsePayoutOutput(out)) {
            // A record skipped here takes no slot and is not held to the notice rule, so it cannot
            // conflict with a counted record of the same signer and height.
            if (!PayoutRecordCounts(*payout, params, height)) continue;
            if (hardening) {
                if (next.spent_record_scripts.count(out.scriptPubKey)) return fail("bad-record-recreated");
                if (!SpendsCoinOfKey(payout->signer_key, spent)) return fail("bad-payout-unauthorized");
            }
            const int64_t activation = payout->policy.activation_height;
            // The sum is taken in 64 bits so that adding the notice cannot overflow an int. At
            // height 1000 with a notice of 100, activation 1099 is refused and 1100 passes.
            if (activation < int64_t{height} + g_pos_payout_notice) return fail("bad-payout-notice");
            const std::pair<CPubKey, int64_t> key{payout->signer_key, activation};
            if (!next.new_payout_keys.insert(key).second) return fail("bad-payout-conflict");
            if (registry.HasPayoutPolicyAt(payout->signer_key, activation) && !next.spent_payout_keys.count(key)) {
                return fail("bad-payout-exists");
            }
            next.new_record_scripts.insert(out.scriptPubKey);
            continue;
        }
        if (g_pos_public_committee && ParseStakingOutput(out)) {
            const std::optional<StakingScript> staking = ParseStakingScript(out.scriptPubKey);
            if (!staking || staking->bls_pubkey.empty()) continue;
            // A staker key keeps one BLS key: registering the same key again passes and a
            // different one fails, whether the first is found in the registry or earlier in this
            // context.
            const std::vector<unsigned char> registered = registry.GetBlsPubKey(staking->staker_key);
            if (!registered.empty() && registered != staking->bls_pubkey) return fail("bad-stake-bls-conflict");
            const auto earlier = next.bls_registrations.find(staking->staker_key);
            if (earlier != next.bls_registrations.end() && earlier->second != staking->bls_pubkey) return fail("bad-stake-bls-conflict");
            // The proof is verified after both lookups, so a conflicting key is refused without
            // the cost of a signature check. The registration is remembered only once its proof
            // holds.
            if (!BlsVerify(staking->bls_pubkey, staking->bls_pop)) return fail("bad-stake-bls-pop");
            next.bls_registrations[staking->staker_key] = staking->bls_pubkey;
        }
    }

    if (hardening) {
        // Coin i belongs to input i, so both sizes bound the loop and an input without a matching
        // coin is passed over.
        for (size_t i = 0; i < tx.vin.size() && i < spent.size(); ++i) {
            if (spent[i].out.IsNull()) continue;
            if (tx.vin[i].assetIssuance.IsNull()) continue;
            if (ParseSupervisionRecordScript(spent[i].out.scriptPubKey)) return fail("bad-issuance-on-supervision-record");
        }
        for (const CTxOut& out : tx.vout) {
            const auto record = ParseSupervisionRecordScript(out.scriptPubKey);
            if (!record || !IsKeyRotation(*record)) continue;
            // The key is asset and kind together, so an operational and a recovery rotation of one
            // asset can share a context, while two of the same kind cannot.
            if (!next.key_rotations.emplace(record->asset.id, int(record->kind)).second) return fail("bad-supervision-rotation-conflict");
        }
    }

    // Comes last, so pot_claim_text stays untouched when an earlier rule has already refused the
    // transaction.
    if (IsSplitPayoutActive(params, height) && !CheckPotClaim(tx, spent, height, pot_claim_text)) return fail("bad-pot-claim");

    context = std::move(next);
    return true;
}

bool CheckBlockRecordRules(const CBlock& block, const CBlockUndo& undo, int height, const Consensus::Params& params,
                           BlockValidationState& state)
{
    const StakeRegistry& registry = GetStakeRegistry();

    // Gathered over the whole block before any output is judged, so transaction 2 may create the
    // new delegation of a controller whose old one is spent only by transaction 5.
    std::set<CPubKey> spent_controllers;
    std::set<std::pair<CPubKey, int64_t>> spent_payouts;
    for (const CTxUndo& record : undo.vtxundo) {
        for (const Coin& coin : record.vprevout) {
            if (coin.out.IsNull()) continue;
            if (const auto delegation = ParseDelegationOutput(coin.out)) spent_controllers.insert(delegation->controller_key);
            if (const auto payout = ParsePayoutOutput(coin.out)) {
                spent_payouts.emplace(payout->signer_key, payout->policy.activation_height);
            }
        }
    }

    std::set<CPubKey> new_controllers;
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            const auto delegation = ParseDelegationOutput(out);
            if (!delegation) continue;
            if (!new_controllers.insert(delegation->controller_key).second) {
                return Reject(state, "bad-delegation-conflict", "two delegation records for one controller in a block");
            }
            if (registry.HasDelegation(delegation->controller_key) && !spent_controllers.count(delegation->controller_key)) {
                return Reject(state, "bad-delegation-exists", "delegation record for a controller that already has one unspent");
            }
        }
    }

    // Payouts get their own pass after the delegations, so a block that breaks both kinds of rule
    // reports the delegation reason.
    std::set<std::pair<CPubKey, int64_t>> new_payouts;
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            const auto payout = ParsePayoutOutput(out);
            if (!payout || !PayoutRecordCounts(*payout, params, height)) continue;
            const int64_t activation = payout->policy.activation_height;
            if (activation < int64_t{height} + g_pos_payout_notice) {
                return Reject(state, "bad-payout-notice", "payout policy would bind before its notice period elapses");
            }
            const std::pair<CPubKey, int64_t> key{payout->signer_key, activation};
            if (!new_payouts.insert(key).second) {
                return Reject(state, "bad-payout-conflict", "two payout records for one signer at one activation height");
            }
            if (registry.HasPayoutPolicyAt(payout->signer_key, activation) && !spent_payouts.count(key)) {
                return Reject(state, "bad-payout-exists", "payout record duplicates an unspent record's activation height");
            }
        }
    }

    // The rules above bind at every height and those below only from the hardening height, so
    // moving a rule across this line changes which existing blocks are valid.
    if (!HardeningActive(params, height)) return true;

    std::set<CScript> spent_scripts;
    for (const CTxUndo& record : undo.vtxundo) {
        for (const Coin& coin : record.vprevout) {
            if (coin.out.IsNull()) continue;
            if (const auto payout = ParsePayoutOutput(coin.out);
                payout && registry.IsPayoutPolicyInForce(payout->signer_key, payout->policy, height)) {
                return Reject(state, "bad-payout-in-force", "spends the payout record in force, ending its policy without notice");
            }
            // Every spent script is known before the first output is compared, so a record created
            // by one transaction and spent by a later one is refused just like the reverse.
            if (IsDelegationOrPayoutRecord(coin.out)) spent_scripts.insert(coin.out.scriptPubKey);
        }
    }
    for (size_t i = 0; i < block.vtx.size(); ++i) {
        // The bound key must appear among this transaction's own coins; a spend elsewhere in the
        // block does not count. The coinbase is judged with an empty list.
        const std::vector<Coin>& spent = SpentOf(undo, i);
        for (const CTxOut& out : block.vtx[i]->vout) {
            if (UsesUncompressedStakingKey(out)) {
                return Reject(state, "bad-stake-uncompressed-key", "stake weight bound to an uncompressed key, which can never prove a VRF output");
            }
            if (const auto delegation = ParseDelegationOutput(out)) {
                if (spent_scripts.count(out.scriptPubKey)) return Reject(state, "bad-record-recreated", RECREATED);
                if (delegation->controller_key == delegation->signer_key) {
                    return Reject(state, "bad-delegation-self", "delegation record naming its controller as signer");
                }
                if (!SpendsCoinOfKey(delegation->controller_key, spent)) return Reject(state, "bad-delegation-unauthorized", UNAUTHORIZED);
            } else if (const auto payout = ParsePayoutOutput(out); payout && PayoutRecordCounts(*payout, params, height)) {
                if (spent_scripts.count(out.scriptPubKey)) return Reject(state, "bad-record-recreated", RECREATED);
                if (!SpendsCoinOfKey(payout->signer_key, spent)) return Reject(state, "bad-payout-unauthorized", UNAUTHORIZED);
            }
        }
    }
    return true;
}

// Takes no height and applies its rules unconditionally, so the caller decides from which height
// they bind.
bool CheckBlockSupervisionRules(const CBlock& block, const CBlockUndo& undo, BlockValidationState& state)
{
    for (size_t i = 1; i < block.vtx.size(); ++i) {
        const CTransaction& tx = *block.vtx[i];
        const std::vector<Coin>& spent = SpentOf(undo, i);
        for (size_t j = 0; j < tx.vin.size() && j < spent.size(); ++j) {
            if (spent[j].out.IsNull() || tx.vin[j].assetIssuance.IsNull()) continue;
            if (ParseSupervisionRecordScript(spent[j].out.scriptPubKey)) {
                return Reject(state, "bad-issuance-on-supervision-record", "an issuance on an input spending a supervision record");
            }
        }
    }
    if (!block.vtx.empty()) {
        for (const CTxOut& out : block.vtx[0]->vout) {
            // A coinbase may not even carry a declaration, which this function lets other
            // transactions do.
            if (ParseSupervisionRecordScript(out.scriptPubKey) || ParseSupervisionDeclarationScript(out.scriptPubKey)) {
                return Reject(state, "bad-cb-supervision", "a supervision declaration or record in a coinbase");
            }
        }
    }
    std::set<std::pair<uint256, int>> rotations;
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            const auto record = ParseSupervisionRecordScript(out.scriptPubKey);
            if (!record || !IsKeyRotation(*record)) continue;
            // The set spans the block, so rotations of one asset and kind in transactions 1 and 4
            // conflict just as two in one transaction do.
            if (!rotations.emplace(record->asset.id, int(record->kind)).second) {
                return Reject(state, "bad-supervision-rotation-conflict", "two key rotations for one asset and role in a block");
            }
        }
    }
    return true;
}

bool CheckBlockPotClaims(const CBlock& block, const CBlockUndo& undo, int height, const Consensus::Params& params,
                         BlockValidationState& state)
{
    if (!IsSplitPayoutActive(params, height) || block.vtx.size() <= 1) return true;
    for (size_t i = 1; i < block.vtx.size() && i - 1 < undo.vtxundo.size(); ++i) {
        const CTransaction& tx = *block.vtx[i];
        std::string text;
        // The first bad claim ends the check, and its explanation goes to both the log and the
        // validation state.
        if (!CheckPotClaim(tx, undo.vtxundo[i - 1].vprevout, height, text)) {
            LogPrintf("ERROR: ConnectBlock(): invalid pot claim in %s: %s\n", tx.GetHash().ToString(), text);
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-pot-claim", text);
        }
    }
    return true;
}
