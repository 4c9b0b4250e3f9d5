/*
 * Decides which transactions count as standard and computes the sizes and dust limits behind that
 * choice. IsStandardTx works from the transaction, the settings and the chain parameters, while
 * the input and witness checks also look up each spent script in a coins view. Solver's
 * classification steers both the output and the input rules, with extra script kinds let through
 * by chain mode and by the installed hooks. Where an input spends P2SH, the scriptSig is run to
 * recover the redeem script, which is then judged in place of the outer one.
 */
#include <policy/policy.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <consensus/tx_check.h>
#include <pegin_witness.h>
#include <pos/policy_asset.h>
#include <pos/stake_records.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <script/interpreter.h>
#include <script/script.h>
#include <script/signature_checker.h>
#include <serialize.h>

#include <algorithm>
#include <vector>

// Non-witness bytes appear in both sizes and so count four times, witness bytes once. With 200
// bytes stripped and 300 in full, the weight is 200 * 3 + 300 = 900.
int64_t GetTransactionWeight(const CTransaction& tx)
{
    const int64_t stripped = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    const int64_t full = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION));
    return stripped * (WITNESS_SCALE_FACTOR - 1) + full;
}

int64_t GetVirtualTransactionSize(int64_t weight, int64_t sigop_cost, unsigned int bytes_per_sigop)
{
    // Many signature operations in few bytes are charged as if they were weight. At weight 900, a
    // cost of 20 at 50 bytes each gives 1000, so the result is 250 rather than 225.
    const int64_t priced = std::max(weight, sigop_cost * int64_t(bytes_per_sigop));
    // Adding 3 before the division rounds up: 1001 becomes 251, not 250.
    return (priced + WITNESS_SCALE_FACTOR - 1) / WITNESS_SCALE_FACTOR;
}

int64_t GetVirtualTransactionSize(const CTransaction& tx, int64_t sigop_cost, unsigned int bytes_per_sigop)
{
    return GetVirtualTransactionSize(GetTransactionWeight(tx), sigop_cost, bytes_per_sigop);
}

int64_t GetVirtualInputSize(const CTransaction& tx, size_t input, int64_t sigop_cost, unsigned int bytes_per_sigop)
{
    // The bounds-checked access throws for an index past the last input.
    const CTxIn& txin = tx.vin.at(input);
    const int64_t stripped = int64_t(GetSerializeSize(txin, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    const int64_t full = int64_t(GetSerializeSize(txin, NET_PROTOCOL_VERSION));
    int64_t witness = 0;
    // The witness vector may be shorter than the inputs; an input without an entry adds no witness
    // bytes.
    if (input < tx.witness.vtxinwit.size()) {
        witness = int64_t(GetSerializeSize(tx.witness.vtxinwit[input].scriptWitness.stack, NET_PROTOCOL_VERSION));
    }
    const int64_t weight = stripped * (WITNESS_SCALE_FACTOR - 1) + full + witness;
    return GetVirtualTransactionSize(weight, sigop_cost, bytes_per_sigop);
}

namespace {

bool IsSupervisionScript(const CScript& script)
{
    // The hook pointer is tested before it is called, so a chain without supervised assets or a
    // process without the hook gets false rather than a call through null.
    return g_supervised_assets_height > 0 && g_policy_hooks.is_supervision_declaration_or_record &&
           g_policy_hooks.is_supervision_declaration_or_record(script);
}

bool IsSupervisionRecord(const CScript& script)
{
    return g_supervised_assets_height > 0 && g_policy_hooks.is_supervision_record && g_policy_hooks.is_supervision_record(script);
}

/** A split pool's pot or round output. Anyone may spend one, under the
 *  claim rule, and every claim spends some and re-pots the rest: claims
 *  relay only when both count as standard. */
bool IsPoolClaimScript(const CScript& script)
{
    return ParsePotScript(script).has_value() || ParseRoundScript(script).has_value();
}

/** OP_RETURN first or over the size limit: no spend of it is ever priced. */
bool NeverSpendable(const CScript& script)
{
    return (!script.empty() && script[0] == OP_RETURN) || script.size() > MAX_SCRIPT_SIZE;
}

/** The script of the coin an input spends (empty when the view has none).
 *  Asked through the view's interface, which lives in a layer above. */
CScript SpentScript(const CCoinsViewCache& view, const COutPoint& prevout)
{
    const CCoinsView& base = view;
    Coin coin;
    if (!base.GetCoin(prevout, coin)) return CScript();
    return coin.out.scriptPubKey;
}

/** Runs a scriptSig with no flags and a checker that accepts nothing; the
 *  resulting stack, or false when it fails or leaves nothing. */
bool EvaluateScriptSig(const CScript& script_sig, std::vector<std::vector<unsigned char>>& stack)
{
    stack.clear();
    // P2SH takes the last pushed item as the redeem script, so callers read stack.back(); the
    // non-empty result promised here is what makes that valid.
    if (!EvaluateScript(stack, script_sig, 0, BaseSignatureChecker(), SigVersion::BASE)) return false;
    return !stack.empty();
}

} // namespace

bool IsStandardOutputScript(const CScript& script, TxoutType& type)
{
    std::vector<std::vector<unsigned char>> solutions;
    type = Solver(script, solutions);
    switch (type) {
    case TxoutType::MULTISIG: {
        // Solver puts the required count first and the key count last, with the keys between.
        // 2-of-3 passes; 1-of-4 and 3-of-2 do not.
        const unsigned char required = solutions.front()[0];
        const unsigned char keys = solutions.back()[0];
        return keys >= 1 && keys <= 3 && required >= 1 && required <= keys;
    }
    case TxoutType::NULL_DATA:
        // Tested before the data carrier settings, so an enforced-PAK peg-out relays even when it
        // exceeds the size limit or data outputs are switched off.
        if (Params().GetEnforcePak() && script.IsPegoutScript(Params().ParentGenesisBlockHash())) return true;
        return g_accept_datacarrier && script.size() <= g_max_datacarrier_bytes;
    case TxoutType::NONSTANDARD:
        // Solver does not know these chain-specific scripts and reports them as nonstandard, so
        // they have to be recognised here before the refusal.
        if (g_con_pos && (IsPosRecordScript(script) || IsPoolClaimScript(script))) return true;
        return IsSupervisionScript(script);
    default:
        return true;
    }
}

CAmount GetDustThreshold(const CTxOut& txout, const CFeeRate& dust_relay_fee)
{
    // A zero threshold means no amount falls below it, so data outputs may carry nothing.
    if (NeverSpendable(txout.scriptPubKey)) return 0;
    if (g_con_quillonmode && txout.scriptPubKey.empty()) return 0;
    int64_t size = int64_t(GetSerializeSize(txout, NET_PROTOCOL_VERSION));
    int version = 0;
    std::vector<unsigned char> program;
    // The threshold covers the output's own bytes plus an assumed later input: 67 bytes for a
    // witness program, 148 otherwise. A 40-byte output is thus priced as 107 or 188 bytes.
    size += txout.scriptPubKey.IsWitnessProgram(version, program) ? DUST_SPEND_SIZE_WITNESS : DUST_SPEND_SIZE_LEGACY;
    // A blinded asset cannot be read, so the policy asset stands in. IsDust returns before
    // reaching this case; only direct callers see it.
    const CAsset asset = txout.nAsset.IsExplicit() ? txout.nAsset.GetAsset() : g_policy_asset;
    if (g_policy_hooks.fee_in_asset) return g_policy_hooks.fee_in_asset(dust_relay_fee, uint32_t(size), asset);
    return dust_relay_fee.GetFee(uint32_t(size));
}

bool IsDust(const CTxOut& txout, const CFeeRate& dust_relay_fee)
{
    // A hidden value or asset cannot be compared with a threshold, so blinded outputs are never
    // called dust.
    if (!txout.nValue.IsExplicit() || !txout.nAsset.IsExplicit()) return false;
    if (g_con_quillonmode && txout.scriptPubKey.empty()) return false;
    // Strictly less: an output worth exactly the threshold is kept.
    return txout.nValue.GetAmount() < GetDustThreshold(txout, dust_relay_fee);
}

bool IsStandardTx(const CTransaction& tx, bool permit_bare_multisig, const CFeeRate& dust_relay_fee, std::string& reason)
{
    if (tx.nVersion < 1 || tx.nVersion > 2) {
        reason = "version";
        return false;
    }
    if (GetTransactionWeight(tx) > MAX_STANDARD_TX_WEIGHT) {
        reason = "tx-size";
        return false;
    }
    // The push-only rule keeps scriptSigs to plain data, so running one later to find a redeem
    // script executes no other operations.
    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            reason = "scriptsig-size";
            return false;
        }
        if (!txin.scriptSig.IsPushOnly()) {
            reason = "scriptsig-not-pushonly";
            return false;
        }
    }

    // Dust is priced in the asset the fee is paid in: the last explicit fee
    // output's, else the policy asset.
    CAsset dust_asset = g_policy_asset;
    // An empty script marks a fee output in this mode. The scan runs before the output loop
    // because a fee output may come after the outputs being priced; with several, the last one
    // wins.
    if (g_con_quillonmode) {
        for (const CTxOut& txout : tx.vout) {
            if (txout.scriptPubKey.empty() && txout.nAsset.IsExplicit() && txout.nValue.IsExplicit()) {
                dust_asset = txout.nAsset.GetAsset();
            }
        }
    }

    unsigned int data_outputs = 0;
    for (const CTxOut& txout : tx.vout) {
        TxoutType type;
        if (!IsStandardOutputScript(txout.scriptPubKey, type)) {
            reason = "scriptpubkey";
            return false;
        }
        if (type == TxoutType::NULL_DATA) {
            // A lone OP_RETURN byte with a null nonce carries no data and is not counted. With a
            // nonce set it counts like any other data output.
            const bool bare_return = txout.scriptPubKey.size() == 1 && txout.nNonce.IsNull();
            if (!bare_return) ++data_outputs;
            continue;
        }
        if (type == TxoutType::MULTISIG && !permit_bare_multisig) {
            reason = "bare-multisig";
            return false;
        }
        // Outputs in other assets skip the dust test. If the fee is paid in asset A, a tiny
        // explicit output of asset B passes.
        if (txout.nAsset.IsExplicit() && txout.nAsset.GetAsset() == dust_asset && IsDust(txout, dust_relay_fee)) {
            reason = "dust";
            return false;
        }
    }
    // Checked after the loop, so a bad script or dust in a later output is reported ahead of
    // surplus data outputs.
    if (data_outputs > 1 && !Params().GetMultiDataPermitted()) {
        reason = "multi-op-return";
        return false;
    }
    return true;
}

bool IssuanceAmountsInMoneyRange(const CTransaction& tx)
{
    // Blinded amounts are passed over, since their values cannot be read here. The issued asset
    // and its reissuance tokens are tested separately.
    for (const CTxIn& txin : tx.vin) {
        const CAssetIssuance& issuance = txin.assetIssuance;
        if (issuance.nAmount.IsExplicit() && !MoneyRange(issuance.nAmount.GetAmount())) return false;
        if (issuance.nInflationKeys.IsExplicit() && !MoneyRange(issuance.nInflationKeys.GetAmount())) return false;
    }
    return true;
}

bool AreInputsStandard(const CTransaction& tx, const CCoinsViewCache& view)
{
    if (tx.IsCoinBase() || tx.vin.empty()) return true;
    std::vector<std::vector<unsigned char>> solutions;
    std::vector<std::vector<unsigned char>> stack;
    for (const CTxIn& txin : tx.vin) {
        // A peg-in claims an output of the parent chain, so its prevout has no coin in this view
        // to classify.
        if (txin.m_is_pegin) continue;
        const CScript spent = SpentScript(view, txin.prevout);
        switch (Solver(spent, solutions)) {
        case TxoutType::NONSTANDARD:
            if (g_con_pos && (IsPosRecordScript(spent) || IsPoolClaimScript(spent))) break;
            // Narrower than the output rule: a script recognised only as a declaration may be
            // created but is not standard to spend.
            if (IsSupervisionRecord(spent)) break;
            return false;
        // Outputs to unknown witness versions pass the output check, but spending them is refused
        // because their rules are not yet defined.
        case TxoutType::WITNESS_UNKNOWN:
            return false;
        case TxoutType::SCRIPTHASH: {
            if (!EvaluateScriptSig(txin.scriptSig, stack)) return false;
            const CScript redeem(stack.back().begin(), stack.back().end());
            // The accurate count charges a multisig for its stated number of keys instead of the
            // maximum of 20. A redeem script with exactly 15 operations still passes.
            if (redeem.GetSigOpCount(true) > MAX_P2SH_SIGOPS) return false;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool IsWitnessStandard(const CTransaction& tx, const CCoinsViewCache& view)
{
    if (tx.IsCoinBase() || tx.vin.empty()) return true;
    std::vector<std::vector<unsigned char>> stack;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        if (i >= tx.witness.vtxinwit.size()) continue;
        const auto& witness = tx.witness.vtxinwit[i].scriptWitness.stack;
        // An input with no script witness has nothing to limit, and skipping it avoids the coin
        // lookup.
        if (witness.empty()) continue;
        const CTxIn& txin = tx.vin[i];

        CScript spent;
        if (txin.m_is_pegin) {
            // Parsing a malformed peg-in witness can throw; the exception is turned into a refusal
            // and does not reach the caller.
            try {
                spent = ClaimedOutputFromPeginWitness(tx.witness.vtxinwit[i].m_pegin_witness).scriptPubKey;
            } catch (const std::exception&) {
                return false;
            }
        } else {
            spent = SpentScript(view, txin.prevout);
        }
        bool wrapped = false;
        if (spent.IsPayToScriptHash()) {
            if (!EvaluateScriptSig(txin.scriptSig, stack)) return false;
            spent = CScript(stack.back().begin(), stack.back().end());
            // Remembered because taproot rules cover only native outputs: a version 1 program
            // inside P2SH must not be read as taproot.
            wrapped = true;
        }
        int version = 0;
        std::vector<unsigned char> program;
        // Witness data on an input whose script is no witness program serves no purpose and would
        // only add bulk, so it is refused.
        if (!spent.IsWitnessProgram(version, program)) return false;

        if (version == 0 && program.size() == 32) {
            if (witness.back().size() > MAX_STANDARD_P2WSH_SCRIPT_SIZE) return false;
            // The last item is the witness script, with its own larger limit, so it is left out of
            // the count. A stack of 101 items passes and 102 fails.
            const size_t items = witness.size() - 1;
            if (items > MAX_STANDARD_P2WSH_STACK_ITEMS) return false;
            for (size_t j = 0; j < items; ++j) {
                if (witness[j].size() > MAX_STANDARD_P2WSH_STACK_ITEM_SIZE) return false;
            }
        } else if (version == 1 && program.size() == 32 && !wrapped) {
            if (witness.size() >= 2 && !witness.back().empty() && witness.back()[0] == ANNEX_TAG) {
                // An annex only on a Simplicity leaf's script-path spend.
                if (witness.size() < 3) return false;
                const auto& control = witness[witness.size() - 2];
                if (control.empty() || (control[0] & TAPROOT_LEAF_MASK) != TAPROOT_LEAF_SIMPLICITY) return false;
                if (witness.back().size() > MAX_STANDARD_ANNEX_SIZE) return false;
            } else if (witness.size() >= 2) {
                const auto& control = witness.back();
                // Without an annex the control block comes last. It must be non-empty before its
                // first byte, which holds the leaf version and a parity bit, is masked.
                if (control.empty()) return false;
                if ((control[0] & TAPROOT_LEAF_MASK) == TAPROOT_LEAF_TAPSCRIPT) {
                    // Stops short of the script and control block. With five items, only indices 0
                    // to 2 are measured; writing j + 2 avoids unsigned wrap-around.
                    for (size_t j = 0; j + 2 < witness.size(); ++j) {
                        if (witness[j].size() > MAX_STANDARD_TAPSCRIPT_STACK_ITEM_SIZE) return false;
                    }
                }
            }
        }
    }
    return true;
}

bool SpendsWitnessProgram(const CTransaction& tx, const CCoinsViewCache& view)
{
    if (tx.IsCoinBase() || tx.vin.empty()) return false;
    std::vector<std::vector<unsigned char>> stack;
    int version = 0;
    std::vector<unsigned char> program;
    for (const CTxIn& txin : tx.vin) {
        if (txin.m_is_pegin) continue;
        const CScript spent = SpentScript(view, txin.prevout);
        if (spent.IsWitnessProgram(version, program)) return true;
        // A scriptSig that fails to run does not end the search; the remaining inputs are still
        // examined.
        if (spent.IsPayToScriptHash() && EvaluateScriptSig(txin.scriptSig, stack)) {
            const CScript redeem(stack.back().begin(), stack.back().end());
            if (redeem.IsWitnessProgram(version, program)) return true;
        }
    }
    return false;
}
