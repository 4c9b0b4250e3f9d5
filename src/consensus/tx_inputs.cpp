/*
 * Checks a transaction against the coins it spends and counts its signature operations. Each input
 * is resolved to the output it spends, either a coin from the view or the output claimed by a
 * peg-in witness, and is tested on the way. After that the modes part: outside quillon mode the
 * fee is inputs minus outputs, while in quillon mode fees are read from the transaction,
 * supervision rules are applied and VerifyAmounts judges the balance. The fee map and the set of
 * claimed peg-ins belong to the caller and gather entries across calls.
 */
#include <consensus/tx_inputs.h>

#include <pegin_witness.h>

#include <chainparams_globals.h>
#include <coins.h>
#include <consensus/tx_check.h>
#include <consensus/tx_verify.h>
#include <crypto/check.h>
#include <issuance.h>
#include <script/interpreter.h>
#include <script/verify_flags.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <util/overflow.h>

#include <limits>
#include <stdexcept>

// While this is null the registry, declaration and record checks are skipped, even at heights
// where supervision is active.
const SupervisionInputRules* g_supervision_input_rules = nullptr;

namespace {

/** Whether a peg-in witness is a valid claim under the federation scripts in
 *  force, asking the parent daemon about the depth. */
bool PeginWitnessIsValid(const CWitnessStack& pegin_witness, const std::vector<std::pair<CScript, CScript>>& fedpeg_scripts,
                         const COutPoint& prevout, std::string& err)
{
    return IsValidPeginWitness(pegin_witness, fedpeg_scripts, prevout, err, true);
}

/** The output a peg-in input claims. */
CTxOut ClaimedPeginOutput(const CWitnessStack& pegin_witness)
{
    return ClaimedOutputFromPeginWitness(pegin_witness);
}

// A height of 0 keeps supervision off everywhere. With 100 set, a spend at 99 is outside the rule
// and one at 100 is inside.
bool SupervisionActive(int spend_height)
{
    return g_supervised_assets_height > 0 && spend_height >= g_supervised_assets_height;
}

} // namespace

// After a false return, fee_map and pegins_spent may already hold entries from this transaction,
// so the caller must not go on using them as totals of accepted transactions.
bool Consensus::CheckTxInputs(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs, int spend_height,
                              AssetAmountMap& fee_map, std::set<PeginKey>& pegins_spent, CCheckList* queue, bool cache_result,
                              bool script_checks, const std::vector<std::pair<CScript, CScript>>& fedpeg_scripts)
{
    // Must come before the loop, which asserts that the coins it looks up are unspent.
    if (!inputs.HasAllInputs(tx)) {
        return state.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent",
                             tinyformat::format("%s: inputs missing/spent", "CheckTxInputs"));
    }
    const bool supervision = SupervisionActive(spend_height);
    const SupervisionInputRules* rules = g_supervision_input_rules;
    // Gates the per-input checks only. Declarations and records are still checked further down
    // when the registry is empty.
    const bool registry_used = supervision && rules != nullptr && !rules->RegistryEmpty();
    bool moves_supervised_asset = false;

    // Stays parallel to tx.vin: each pass of the loop adds exactly one output or returns, so entry
    // i is what input i spends.
    std::vector<CTxOut> spent_outputs;
    spent_outputs.reserve(tx.vin.size());
    CAmount value_in = 0;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& in = tx.vin[i];
        if (in.m_is_pegin) {
            // The witness list may be shorter than the input list, so the index is tested before
            // it is used.
            if (i >= tx.witness.vtxinwit.size()) return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "bad-pegin-witness");
            const CWitnessStack& pegin_witness = tx.witness.vtxinwit[i].m_pegin_witness;
            std::string err;
            if (!PeginWitnessIsValid(pegin_witness, fedpeg_scripts, in.prevout, err)) {
                return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "bad-pegin-witness", err);
            }
            // A valid witness names a 32-byte genesis hash and a real parent
            // outpoint; the coins view refuses a key with a null half.
            if (pegin_witness.stack.size() < 3 || pegin_witness.stack[2].size() != 32) {
                return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "bad-pegin-witness");
            }
            // The parent genesis hash is part of the key, so equal outpoints on two parent chains
            // count as different claims.
            const PeginKey key{uint256(pegin_witness.stack[2]), in.prevout};
            if (key.first.IsNull() || key.second.hash.IsNull()) {
                return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "bad-pegin-witness");
            }
            if (inputs.IsPeginSpent(CoinsCacheKey(key.first, key.second))) {
                return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-double-pegin",
                                     tinyformat::format("Double-pegin of %s:%d", in.prevout.hash.ToString(), in.prevout.n));
            }
            // The view knows claims already recorded there; this set catches a claim made earlier
            // by a transaction checked with the same set.
            if (pegins_spent.count(key)) {
                return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-double-pegin-in-obj",
                                     tinyformat::format("Double-pegin of %s:%d in single tx/block", in.prevout.hash.ToString(), in.prevout.n));
            }
            pegins_spent.insert(key);

            spent_outputs.push_back(ClaimedPeginOutput(pegin_witness));
            const CTxOut& claimed = spent_outputs.back();
            if (g_con_quillonmode) KORVANE_CRYPTO_ASSERT(claimed.nValue.IsExplicit() && "IsExplicit()");
            if (!claimed.nValue.IsExplicit() || !MoneyRange(claimed.nValue.GetAmount())) {
                return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-inputvalues-outofrange");
            }
            value_in = SaturatingAdd(value_in, claimed.nValue.GetAmount());
            // A claimed output has no coin in the view, so the maturity and supervision checks
            // below do not apply to it.
            continue;
        }

        const Coin& coin = inputs.GetCoinOrEmpty(in.prevout);
        KORVANE_CRYPTO_ASSERT(!coin.IsSpent() && "!coin.IsSpent()");
        if (coin.IsCoinBase()) {
            const int depth = spend_height - int(coin.nHeight);
            int required = COINBASE_MATURITY;
            // The chain's own maturity is chosen by the spending height, not by the height of the
            // coin, so older coinbases fall under it too. With a maturity of 10 in force, a
            // coinbase from height 495 fails at 504 (depth 9) and passes at 505.
            if (g_coinbase_maturity > 0 && g_coinbase_maturity_height > 0 && spend_height >= g_coinbase_maturity_height) {
                required = g_coinbase_maturity;
            }
            if (depth < required) {
                return state.Invalid(TxValidationResult::TX_PREMATURE_SPEND, "bad-txns-premature-spend-of-coinbase",
                                     tinyformat::format("tried to spend coinbase at depth %d", depth));
            }
        }
        spent_outputs.push_back(coin.out);
        // Hidden values add nothing here. The sum is used only outside quillon mode.
        if (coin.out.nValue.IsExplicit()) {
            // Explicit coin values were range-checked when their
            // transaction was; the plain-mode sum is checked below.
            value_in = SaturatingAdd(value_in, coin.out.nValue.GetAmount());
        }

        if (registry_used) {
            std::string error;
            // Runs for every coin, including those whose asset is hidden; the freeze test below
            // needs an explicit asset.
            if (!rules->CheckUnfreeze(in, coin, error)) {
                return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-supervision-unfreeze", error);
            }
            if (coin.out.nAsset.IsExplicit()) {
                const CAsset asset = coin.out.nAsset.GetAsset();
                const bool supervised = rules->IsSupervised(asset);
                if (supervised) moves_supervised_asset = true;
                if (rules->AnyFreeze()) {
                    // All three conditions must hold to reject: a frozen script whose spend is not
                    // a single-owner spend gets through this test.
                    if (supervised && rules->IsFrozen(asset, coin.out.scriptPubKey) && rules->IsSingleOwnerSpend(tx, i, coin.out.scriptPubKey)) {
                        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-asset-frozen",
                                             tinyformat::format("input %u spends frozen %s", unsigned(i), asset.GetHex()));
                    }
                }
            }
        }
    }

    // This branch returns by itself, so neither the declaration checks nor VerifyAmounts run
    // outside quillon mode. Fees are booked under the default CAsset key.
    if (!g_con_quillonmode) {
        CAmount value_out = 0;
        try {
            // A runtime_error thrown while the outputs are totalled becomes a reject reason
            // instead of leaving the function.
            value_out = AmountOf(tx.GetValueOutMap(), CAsset());
        } catch (const std::runtime_error&) {
            return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-txouttotal-toolarge");
        }
        // Comparing first keeps the subtraction from going negative: 50 in and 48 out leave a fee
        // of 2, while 48 in and 50 out stop here.
        if (value_in < value_out) {
            return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-in-belowout",
                                 tinyformat::format("value in (%s) < value out (%s)", FormatMoney(value_in), FormatMoney(value_out)));
        }
        const CAmount fee = value_in - value_out;
        if (!MoneyRange(fee)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-fee-outofrange");
        CAmount& entry = fee_map[CAsset()];
        entry = SaturatingAdd(entry, fee);
        return true;
    }

    if (!HasValidFee(tx)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-fee-outofrange");

    const SupervisionPolicy* declaration = nullptr;
    if (supervision && rules != nullptr) {
        bool several = false;
        // At most one declaration is accepted. The pointer stays null when there is none and is
        // later handed to VerifyAmounts.
        declaration = rules->FindDeclaration(tx, several);
        if (several) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-supervision-multiple-declarations");
        std::string error;
        if (declaration != nullptr && !rules->CheckDeclaration(tx, *declaration, error)) {
            return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-supervision-declaration", error);
        }
        if (!rules->CheckRecords(tx, error)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-supervision-record", error);
        if (!rules->RegistryEmpty()) {
            for (const CTxIn& in : tx.vin) {
                const CAssetIssuance& issuance = in.assetIssuance;
                // A non-null blinding nonce marks a reissuance; first issuances are skipped. The
                // asset id is then derived from the entropy, since the input does not state it.
                if (issuance.IsNull() || issuance.assetBlindingNonce.IsNull()) continue;
                CAsset asset;
                CalculateAsset(asset, issuance.assetEntropy);
                if (!rules->IsSupervised(asset)) continue;
                if (!issuance.nAmount.IsExplicit()) {
                    return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-supervised-blinded",
                                         "a supervised asset may not be reissued into a blinded amount");
                }
                moves_supervised_asset = true;
            }
        }
        if (moves_supervised_asset) {
            // One supervised input or reissuance binds the whole transaction: outputs of unrelated
            // assets must show asset and amount as well.
            for (const CTxOut& out : tx.vout) {
                if (!out.nAsset.IsExplicit() || !out.nValue.IsExplicit()) {
                    return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-supervised-blinded",
                                         "a transaction moving a supervised asset must keep every output explicit");
                }
            }
        }
    }

    // With script_checks false the balance is not tested in this function at all.
    if (script_checks && !VerifyAmounts(spent_outputs, tx, supervision, declaration, queue, cache_result)) {
        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-in-ne-out", "value in != value out");
    }

    for (const auto& [asset, fee] : GetFeeMap(tx)) {
        CAmount& entry = fee_map[asset];
        entry = SaturatingAdd(entry, fee);
    }
    // Tests the accumulated map, not just this transaction's share, so a modest fee can fail once
    // earlier ones have nearly reached MAX_MONEY. Saturating addition keeps an overflow from
    // wrapping to a value that would pass.
    if (!MoneyRange(fee_map)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-block-total-fee-outofrange");
    return true;
}

// Counts operations in the redeem scripts that inputs reveal in scriptSig, which the spent
// script-hash output does not show. Peg-in inputs are skipped as they have no coin to look up.
unsigned int GetP2SHSigOpCount(const CTransaction& tx, const CCoinsViewCache& inputs)
{
    if (tx.IsCoinBase() || tx.vin.empty()) return 0;
    unsigned int n = 0;
    for (const CTxIn& in : tx.vin) {
        if (in.m_is_pegin) continue;
        const Coin& coin = inputs.GetCoinOrEmpty(in.prevout);
        KORVANE_CRYPTO_ASSERT(!coin.IsSpent() && "!coin.IsSpent()");
        if (coin.out.scriptPubKey.IsPayToScriptHash()) n += coin.out.scriptPubKey.GetSigOpCount(in.scriptSig);
    }
    return n;
}

// Legacy and script-hash operations weigh four units each, witness operations one. Two legacy, one
// script-hash and three witness operations cost 8 + 4 + 3 = 15.
int64_t GetTransactionSigOpCost(const CTransaction& tx, const CCoinsViewCache& inputs, uint32_t flags)
{
    int64_t cost = int64_t(GetLegacySigOpCount(tx)) * WITNESS_SCALE_FACTOR;
    // A coinbase spends no coin, so it must leave before the lookups below.
    if (tx.IsCoinBase()) return cost;
    if (flags & SCRIPT_VERIFY_P2SH) cost += int64_t(GetP2SHSigOpCount(tx, inputs)) * WITNESS_SCALE_FACTOR;
    const auto& inwit = tx.witness.vtxinwit;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& in = tx.vin[i];
        CScript spent_script;
        if (in.m_is_pegin) {
            // The fourth stack item is used as the script being spent. A claim without it adds no
            // witness cost rather than failing, because validity is judged in CheckTxInputs.
            if (inwit.size() != tx.vin.size() || inwit[i].m_pegin_witness.stack.size() < 4) continue;
            const auto& claim = inwit[i].m_pegin_witness.stack[3];
            spent_script = CScript(claim.begin(), claim.end());
        } else {
            const Coin& coin = inputs.GetCoinOrEmpty(in.prevout);
            KORVANE_CRYPTO_ASSERT(!coin.IsSpent() && "!coin.IsSpent()");
            spent_script = coin.out.scriptPubKey;
        }
        // An input past the end of the witness list is passed on as null.
        const CWitnessStack* witness = i < inwit.size() ? &inwit[i].scriptWitness : nullptr;
        cost += int64_t(WitnessSigOpCount(in.scriptSig, spent_script, witness, flags));
    }
    return cost;
}
