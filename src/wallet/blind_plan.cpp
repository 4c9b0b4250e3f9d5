/*
 * Holds the lists a transaction is blinded from and settles the cases where the blinding factors
 * could not balance. The keys, counters and indices must be set before Fill, which appends the
 * input and output data and then, going by num_to_blind and the blinded inputs, leaves tx alone,
 * adds an output through AddOpReturnOutput, clears the lone key, or refuses. Position i of each
 * output list describes tx.vout[i], so a change to the outputs has to be made in the lists too.
 */
#include <wallet/blind_plan.h>

#include <issuance.h>
#include <script/script.h>
#include <tinyformat.h>
#include <wallet/input_coin.h>
#include <wallet/wallet.h>

#include <cassert>

namespace wallet {

// This id and the token one differ in their first byte, 1 against 2, and are recognised by plain
// comparison, so they must stay fixed and distinct.
CAsset IssuancePlaceholderAsset()
{
    CAsset asset;
    asset.begin()[0] = 1; // the 256-bit number 1 (little-endian storage)
    return asset;
}

CAsset IssuancePlaceholderToken()
{
    CAsset asset;
    asset.begin()[0] = 2;
    return asset;
}

bool IsIssuancePlaceholder(const CAsset& asset)
{
    return asset == IssuancePlaceholderAsset() || asset == IssuancePlaceholderToken();
}

// A key without a valid length leaves the nonce empty, which marks the output as one not to blind.
CConfidentialNonce NonceForKey(const CPubKey& key)
{
    CConfidentialNonce nonce;
    if (key.size() > 0) nonce.vchCommitment.assign(key.begin(), key.end());
    return nonce;
}

// One committed field is enough here, while IsExplicitOutput needs both explicit: a committed
// value with an explicit asset counts as blinded.
bool IsBlindedOutput(const CTxOut& out)
{
    return out.nValue.IsCommitment() || out.nAsset.IsCommitment();
}

bool IsExplicitOutput(const CTxOut& out)
{
    return out.nValue.IsExplicit() && out.nAsset.IsExplicit();
}

void BlindDetails::Reset(bool preserve_output_data)
{
    // Fill appends to these eight lists, so entries left from an earlier run would shift every
    // later index.
    i_amount_blinds.clear();
    i_asset_blinds.clear();
    i_assets.clear();
    i_amounts.clear();
    o_amounts.clear();
    o_amount_blinds.clear();
    o_assets.clear();
    o_asset_blinds.clear();
    if (preserve_output_data) return;
    // Fill reads these but does not work them out itself, so they go only when the whole plan is
    // started afresh.
    o_pubkeys.clear();
    warnings.clear();
    change_blind_requested = false;
    dummy_output_index = -1;
    num_to_blind = 0;
    num_change_to_blind = 0;
    // Fill takes -1 here to mean that a lone item to blind, when it is not change, is an issuance
    // amount.
    recipient_blind_index = -1;
    change_blind_index = -1;
}

namespace {

// Clears the key in both the output and the plan, so neither still asks for blinding; amount and
// asset stay, as the output remains explicit. The counters are left to the caller.
void UnblindOutput(BlindDetails& plan, CMutableTransaction& tx, size_t i)
{
    tx.vout[i].nNonce.SetNull();
    plan.o_pubkeys[i] = CPubKey();
    plan.o_amount_blinds[i].SetNull();
    plan.o_asset_blinds[i].SetNull();
}

} // namespace

bool BlindDetails::Fill(const CWallet& wallet, CMutableTransaction& tx, const std::vector<InputCoin>& chosen, bilingual_str& error)
{
    int blinded_inputs = 0;
    for (const InputCoin& coin : chosen) {
        i_amount_blinds.push_back(coin.m_value_blinding_factor);
        i_asset_blinds.push_back(coin.m_asset_blinding_factor);
        i_assets.push_back(coin.m_asset);
        i_amounts.push_back(coin.m_value);
        if (IsBlindedOutput(coin.m_txout)) ++blinded_inputs;
    }
    // Amounts and assets are read directly, so the outputs must still be explicit here. The zero
    // blinding factors keep the lists level with tx.vout.
    for (const CTxOut& out : tx.vout) {
        o_amount_blinds.emplace_back();
        o_asset_blinds.emplace_back();
        o_assets.push_back(out.nAsset.GetAsset());
        o_amounts.push_back(out.nValue.GetAmount());
    }

    // Blinded inputs bring in blinding factors that some blinded output has to absorb. One is
    // enough, so an output is added only when none is planned.
    if (blinded_inputs > 0) {
        if (num_to_blind == 0) {
            assert(!o_assets.empty());
            AddOpReturnOutput(wallet, tx, o_assets.back());
            wallet.WalletLogPrintf("Adding OP_RETURN output to complete blinding since there are %d blinded inputs and no blinded outputs\n",
                                   blinded_inputs);
        }
        return true;
    }
    // With no blinded inputs, zero items need no balancing and two or more can balance each other;
    // only exactly one is a problem.
    if (num_to_blind != 1) return true;

    if (num_change_to_blind == 1) {
        if (change_blind_requested) {
            // The added output takes the change's asset and raises num_to_blind from 1 to 2,
            // giving the change a counterpart.
            dummy_output_index = AddOpReturnOutput(wallet, tx, o_assets[change_blind_index]);
            wallet.WalletLogPrintf("Adding OP_RETURN output so the requested blinded change at index %d can be blinded despite there being "
                                   "no blinded inputs.\n",
                                   change_blind_index);
            return true;
        }
        if (!ignore_blind_fail) {
            error = Translate("Change output could not be blinded as there are no blinded inputs and no other blinded outputs.");
            return false;
        }
        const int i = change_blind_index;
        UnblindOutput(*this, tx, size_t(i));
        // The counters must follow the cleared key, or the plan would still expect one blinded
        // output.
        num_to_blind = 0;
        num_change_to_blind = 0;
        wallet.WalletLogPrintf("Unblinding change at index %d due to lack of inputs and other outputs being blinded.\n", i);
        warnings.push_back(tinyformat::format(Translate("The change output at index %d was left unblinded: there are no blinded inputs and "
                                                        "no other blinded output, and a lone blinded output cannot be blinded. Spend a "
                                                        "confidential input, or send to a confidential address, to get confidential "
                                                        "change."),
                                              i));
        return true;
    }
    if (recipient_blind_index == -1) {
        // The added output borrows the first input's asset, so at least one input must have been
        // chosen.
        if (i_assets.empty()) {
            error = Translate("A blinded issuance needs an input to balance its blinding against.");
            return false;
        }
        AddOpReturnOutput(wallet, tx, i_assets[0]);
        wallet.WalletLogPrintf("Adding OP_RETURN output so the blinded issuance can be balanced despite there being no blinded inputs and "
                               "no blinded outputs.\n");
        return true;
    }
    const int r = recipient_blind_index;
    if (recipient_dummy_allowed) {
        dummy_output_index = -1;
        // The index is not kept: dummy_output_index stands only for an output added on behalf of
        // requested change.
        AddOpReturnOutput(wallet, tx, o_assets[r]);
        wallet.WalletLogPrintf("Adding OP_RETURN output so the confidential recipient at index %d can be blinded despite there being no "
                               "blinded inputs and no other blinded outputs.\n",
                               r);
        return true;
    }
    if (!ignore_blind_fail) {
        error = Translate("Transaction output could not be blinded as there are no blinded inputs and no other blinded outputs.");
        return false;
    }
    UnblindOutput(*this, tx, size_t(r));
    num_to_blind = 0;
    wallet.WalletLogPrintf("Unblinding single blinded output at index %d due to lack of inputs and other outputs being blinded.\n", r);
    warnings.push_back(tinyformat::format(Translate("The output at index %d was sent to a confidential address but was left unblinded: "
                                                    "there are no blinded inputs and no other blinded output, and a lone blinded output "
                                                    "cannot be blinded."),
                                          r));
    return true;
}

int32_t BlindDetails::AddOpReturnOutput(const CWallet& wallet, CMutableTransaction& tx, const CAsset& asset)
{
    CTxOut out(CBlindableAsset(asset), CBlindableValue(CAmount{0}), CScript() << OP_RETURN);
    const CPubKey key = wallet.GetBlindingPubKey(out.scriptPubKey);
    out.nNonce = NonceForKey(key);
    const size_t n = tx.vout.size();
    // Inserting in the middle is sound only if all five lists match tx.vout entry for entry;
    // otherwise the output goes at the end.
    const bool covered = o_pubkeys.size() == n && o_amount_blinds.size() == n && o_asset_blinds.size() == n && o_amounts.size() == n &&
                         o_assets.size() == n;
    size_t p;
    if (covered && n > 0 && tx.vout.back().IsFee()) {
        // With outputs 0 and 1 and the fee at 2, the new output takes index 2 and the fee moves to
        // 3. Indices below the fee, such as the change's, stay valid. Every list must be inserted
        // into at the same p.
        p = n - 1;
        tx.vout.insert(tx.vout.begin() + p, out);
        o_pubkeys.insert(o_pubkeys.begin() + p, key);
        o_amount_blinds.insert(o_amount_blinds.begin() + p, uint256());
        o_asset_blinds.insert(o_asset_blinds.begin() + p, uint256());
        o_amounts.insert(o_amounts.begin() + p, 0);
        o_assets.insert(o_assets.begin() + p, asset);
    } else {
        tx.vout.push_back(out);
        o_pubkeys.push_back(key);
        o_amount_blinds.emplace_back();
        o_asset_blinds.emplace_back();
        o_amounts.push_back(0);
        o_assets.push_back(asset);
        p = tx.vout.size() - 1;
    }
    // Counted here, so callers must not add it again.
    num_to_blind += 1;
    return int32_t(p);
}

bool IsIssuanceBlinded(const IssuanceRequest& issuance)
{
    if (issuance.reissue_token.IsNull()) return issuance.blind_issuance;
    CAsset token;
    // The token id depends on whether the issuance was confidential. Deriving the confidential
    // form from the entropy and comparing it tells which one is being spent; blind_issuance is not
    // consulted for a reissuance.
    CalculateReissuanceToken(token, issuance.entropy, true);
    return token == issuance.reissue_token;
}

} // namespace wallet
