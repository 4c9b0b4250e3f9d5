// What only the wallet knows of a partially signed transaction's inputs: the
// opened amounts, assets and blinding factors of the outputs they spend (for
// the blinder), the previous transactions with their range proofs, the
// explicit value and asset proofs, and the managers' scripts and key origins.
#include <wallet/wallet.h>

#include <blindpsbt.h>
#include <chainparams.h>
#include <psbt_blinder.h>
#include <script/sign.h>
#include <util/error.h>

#include <set>

namespace wallet {
namespace {

/** The spent output of input, when the previous transaction has it. */
const CTxOut* SpentOutputOf(const CWalletTx& prev, const PSBTInput& input)
{
    if (!input.prev_out || *input.prev_out >= prev.tx->vout.size()) return nullptr;
    return &prev.tx->vout[*input.prev_out];
}

} // namespace

BlindingStatus CWallet::BlindPSBTWithWallet(PartiallySignedTx& psbt, BlindedOutputs* blinded_outputs) const
{
    std::lock_guard lock(m_wallet_mutex);
    BlinderInputs own_inputs;
    for (uint32_t i = 0; i < psbt.inputs.size(); ++i) {
        const PSBTInput& input = psbt.inputs[i];
        if (input.m_peg_in_value && !input.m_peg_in_claim_script.empty()) {
            const CAsset pegged = Params().GetConsensus().pegged_asset;
            const CTxOut claimed(CBlindableAsset(pegged), CBlindableValue(*input.m_peg_in_value), input.m_peg_in_claim_script);
            if (IsMine(claimed) == ISMINE_NO) continue;
            BlinderInputData data;
            data.amount = *input.m_peg_in_value;
            data.asset = pegged;
            own_inputs.emplace(i, data);
            continue;
        }
        if (!input.prev_out) continue;
        const COutPoint prevout(input.prev_txid, *input.prev_out);
        if (IsMine(prevout) == ISMINE_NO) continue;
        const auto it = mapWallet.find(prevout.hash);
        if (it == mapWallet.end()) continue;
        BlinderInputData data;
        it->second.GetOutputBlindingData(*this, prevout.n, nullptr, &data.amount, &data.value_blinding_factor, &data.asset,
                                         &data.asset_blinding_factor);
        own_inputs.emplace(i, data);
        // The blinder takes no issuance keys and blinds no issuance amounts:
        // a blinded issuance of this input is left as it is.
    }
    return BlindPartiallySignedTx(psbt, own_inputs, blinded_outputs);
}

TransactionError CWallet::FillPSBTData(PartiallySignedTx& psbt, bool bip32derivs, bool include_explicit) const
{
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    std::lock_guard lock(m_wallet_mutex);

    // The wallet's own knowledge of the spent outputs.
    for (PSBTInput& input : psbt.inputs) {
        if (input.IsFinal() || input.non_witness_utxo) continue;
        const auto it = mapWallet.find(input.prev_txid);
        if (it == mapWallet.end()) continue;
        const CWalletTx& prev = it->second;
        input.non_witness_utxo = prev.tx;
        // An index the previous transaction does not have names no output:
        // the managers' pass below reports it.
        const CTxOut* spent = SpentOutputOf(prev, input);
        if (!spent) continue;
        const uint32_t n = *input.prev_out;
        if (prev.tx->witness.vtxoutwit.size() > n && !prev.tx->witness.vtxoutwit[n].vchRangeproof.empty()) {
            input.m_utxo_rangeproof = prev.tx->witness.vtxoutwit[n].vchRangeproof;
        }
        if (!include_explicit) continue;
        if (!spent->nAsset.IsCommitment()) continue;
        CAmount amount{-1};
        uint256 value_factor;
        CAsset asset;
        uint256 asset_factor;
        prev.GetOutputBlindingData(*this, n, nullptr, &amount, &value_factor, &asset, &asset_factor);
        // An output the wallet cannot open has nothing to prove: an amount of
        // -1 and the zero asset would only make the record fail its checks.
        if (amount == -1) continue;
        input.m_explicit_asset = asset.id;
        std::vector<unsigned char> asset_proof;
        if (MakeExplicitAssetProof(asset_proof, asset, spent->nAsset.vchCommitment, asset_factor)) {
            input.m_asset_proof = std::move(asset_proof);
        }
        if (!spent->nValue.IsCommitment()) continue;
        input.m_explicit_value = amount;
        std::vector<unsigned char> value_proof;
        if (MakeExplicitValueProofFromCommitments(value_proof, value_factor, amount, spent->nValue.vchCommitment,
                                                  spent->nAsset.vchCommitment)) {
            input.m_value_proof = std::move(value_proof);
        }
    }

    // The managers' scripts and key origins, each manager once.
    std::set<uint256> visited;
    for (const PSBTInput& input : psbt.inputs) {
        if (input.IsFinal()) continue;
        CScript script;
        if (input.witness_utxo.IsNull()) {
            if (!input.non_witness_utxo) continue;
            if (!input.prev_out || *input.prev_out >= input.non_witness_utxo->vout.size()) return TransactionError::INPUTS_MISSING;
            script = input.non_witness_utxo->vout[*input.prev_out].scriptPubKey;
        } else {
            script = input.witness_utxo.scriptPubKey;
        }
        for (ScriptPubKeyMan* spk_man : GetScriptPubKeyMans(script)) {
            if (!visited.insert(spk_man->GetID()).second) continue;
            const TransactionError res = spk_man->FillPSBT(psbt, txdata, /*sighash_type=*/1, /*sign=*/false, bip32derivs, nullptr,
                                                           /*finalize=*/false);
            if (res != TransactionError::OK) return res;
        }
    }
    return TransactionError::OK;
}

} // namespace wallet
