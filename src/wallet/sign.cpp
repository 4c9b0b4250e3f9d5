// Putting the wallet's keys to work: signing a transaction whose inputs all
// spend the wallet's own outputs, and filling and signing a partially signed
// transaction. Before any manager signs a PSBT on a confidential chain, the
// wallet checks that every blinded output is proven, that the outputs paying
// it open under its own blinding keys, and that the transaction balances.
#include <wallet/wallet.h>

#include <blind.h>
#include <blindpsbt.h>
#include <chainparams.h>
#include <confidential_validation.h>
#include <pegin_witness.h>
#include <primitives/coin.h>
#include <script/sighash.h>
#include <script/sign.h>
#include <util/error.h>

#include <ios>
#include <map>
#include <variant>

namespace wallet {
namespace {

/** The error a blinded output's failed proof check stands for. */
TransactionError ProofCheckError(ProofCheckStatus status)
{
    // Missing and invalid proofs of one kind map to the same error, so a caller learns which
    // commitment failed its check but not in which way.
    switch (status) {
    case ProofCheckStatus::OK: return TransactionError::OK;
    case ProofCheckStatus::BLINDING_MISMATCH: return TransactionError::NOT_FULLY_BLINDED;
    case ProofCheckStatus::MISSING_VALUE_PROOF:
    case ProofCheckStatus::INVALID_VALUE_PROOF: return TransactionError::VALUE_PROOF_INVALID;
    case ProofCheckStatus::MISSING_ASSET_PROOF:
    case ProofCheckStatus::INVALID_ASSET_PROOF: return TransactionError::ASSET_PROOF_INVALID;
    }
    // Reached only for a status outside the cases above. It answers with an error rather than OK,
    // so an unexpected value cannot pass as proven.
    return TransactionError::NOT_FULLY_BLINDED;
}

/** The peg-in witness input's peg-in fields describe, when they are all
 *  present and of one parent-chain form. Throws std::ios_base::failure for
 *  an amount that does not serialize. */
std::optional<CWitnessStack> PeginWitnessOf(const PSBTInput& input)
{
    // An input without these three fields yields nullopt, which SignPSBT takes to mean an ordinary
    // input and not an error.
    if (!input.m_peg_in_value || input.m_peg_in_claim_script.empty() || input.m_peg_in_genesis_hash.IsNull()) return std::nullopt;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // get_if gives null when the variant holds another alternative, and the further *parent_tx
    // test rejects a null shared pointer. Transaction and proof must be of the same form: one from
    // each falls through both blocks to nullopt.
    const auto* parent_tx = std::get_if<Sidechain::Rudezu::SharedTransaction>(&input.m_peg_in_tx);
    const auto* parent_proof = std::get_if<ParentMerkleBlock>(&input.m_peg_in_txout_proof);
    if (parent_tx && *parent_tx && parent_proof) {
        return CreatePeginWitness(*input.m_peg_in_value, pegged, input.m_peg_in_genesis_hash, input.m_peg_in_claim_script, *parent_tx,
                                  *parent_proof);
    }
    const auto* side_tx = std::get_if<SharedTransaction>(&input.m_peg_in_tx);
    const auto* side_proof = std::get_if<MerkleBlock>(&input.m_peg_in_txout_proof);
    if (side_tx && *side_tx && side_proof) {
        return CreatePeginWitness(*input.m_peg_in_value, pegged, input.m_peg_in_genesis_hash, input.m_peg_in_claim_script, *side_tx,
                                  *side_proof);
    }
    return std::nullopt;
}

} // namespace

// Collects the spent output of each input from mapWallet and hands the map to the overload that
// signs. One input whose transaction or output index the wallet does not have makes the whole call
// return false before anything is signed.
bool CWallet::SignTransaction(CMutableTransaction& tx) const
{
    std::map<COutPoint, Coin> coins;
    for (const CTxIn& input : tx.vin) {
        const auto it = mapWallet.find(input.prevout.hash);
        if (it == mapWallet.end() || input.prevout.n >= it->second.tx->vout.size()) return false;
        const CWalletTx& wtx = it->second;
        // state<> gives null when the transaction is not confirmed, and such a coin is recorded at
        // height 0.
        const auto* confirmed = wtx.state<TxStateConfirmed>();
        const auto& vin = wtx.tx->vin;
        // The coinbase shape: a single input with a null previous hash and index 0xffffffff. It is
        // worked out here because Coin takes it as a flag.
        const bool coinbase_like = vin.size() == 1 && vin[0].prevout.hash.IsNull() && vin[0].prevout.n == 0xffffffff;
        coins[input.prevout] = Coin(wtx.tx->vout[input.prevout.n], confirmed ? confirmed->confirmed_block_height : 0, coinbase_like);
    }
    // Filled by the overload but dropped here, so callers of this form learn only whether signing
    // succeeded.
    std::map<int, bilingual_str> input_errors;
    return SignTransaction(tx, coins, SIGHASH_DEFAULT, input_errors);
}

// Fills in the data first and signs second. complete is cleared up front because SignPSBT writes
// it only on success; without that, an early error would leave the caller's old value standing.
TransactionError CWallet::FillPSBT(PartiallySignedTx& psbt, bool& complete, int sighash_type, bool sign, bool bip32derivs, bool imbalance_ok,
                                   size_t* n_signed, bool include_explicit, bool finalize) const
{
    complete = false;
    const TransactionError filled = FillPSBTData(psbt, bip32derivs, include_explicit);
    if (filled != TransactionError::OK) return filled;
    return SignPSBT(psbt, complete, sighash_type, sign, imbalance_ok, bip32derivs, n_signed, finalize);
}

// The order matters: blinded outputs are checked, peg-in outputs are written into the PSBT, the
// balance is checked, and only then do the managers run. An error in an earlier stage therefore
// returns before any of them is called, though peg-in outputs already written stay in the PSBT.
TransactionError CWallet::SignPSBT(PartiallySignedTx& psbt, bool& complete, int sighash_type, bool sign, bool imbalance_ok, bool bip32derivs,
                                   size_t* n_signed, bool finalize) const
{
    std::lock_guard lock(m_wallet_mutex);

    // Blinded outputs: proven, and those paying this wallet open under its keys.
    if (sign) {
        // Skipped when only filling in data. The balance check further down does not depend on
        // sign, only on imbalance_ok.
        for (const PSBTOutput& output : psbt.outputs) {
            if (!output.IsBlinded()) continue;
            const TransactionError proof = ProofCheckError(CheckOutputBlindProofs(output));
            if (proof != TransactionError::OK) return proof;
            // Proofs are checked for every blinded output, whoever it pays, but only outputs
            // paying this wallet can be opened with its keys. One without a script cannot be
            // matched to the wallet and is passed over.
            if (!output.script || IsMine(*output.script) == ISMINE_NO) continue;
            const CKey blinding_key = GetBlindingKey(&*output.script);
            if (!blinding_key.IsValid()) return TransactionError::BLINDING_KEY_MISSING;
            CConfidentialNonce nonce;
            nonce.vchCommitment.assign(output.m_ecdh_pubkey.begin(), output.m_ecdh_pubkey.end());
            CAmount amount;
            uint256 value_factor;
            CAsset asset;
            uint256 asset_factor;
            // The recovered amount, asset and factors are not used afterwards; what counts is that
            // the wallet's key opens the output. Otherwise the wallet would sign a payment to
            // itself whose amount it could not read.
            if (!UnblindConfidentialPair(blinding_key, output.m_value_commitment, output.m_asset_commitment, nonce, *output.script,
                                         output.m_value_rangeproof, amount, value_factor, asset, asset_factor)) {
                return TransactionError::RANGEPROOF_LACKS_BLINDING_DATA;
            }
        }
    }
    if (n_signed) *n_signed = 0;

    // The described transaction, for the balance check; the peg-in inputs'
    // claimed outputs go into the PSBT whether or not it is checked.
    std::optional<CMutableTransaction> mtx = psbt.BuildUnsignedTransaction(/*prefer_explicit=*/false);
    if (mtx) {
        // The witness vectors are sized to the inputs and outputs first, as the loops below write
        // to them by index.
        mtx->witness.vtxoutwit.resize(mtx->vout.size());
        mtx->witness.vtxinwit.resize(mtx->vin.size());
        for (size_t n = 0; n < psbt.outputs.size() && n < mtx->vout.size(); ++n) {
            const PSBTOutput& output = psbt.outputs[n];
            CTxOut& out = mtx->vout[n];
            // A commitment takes precedence over an explicit amount, and the asset below follows
            // the same rule. With neither present, the field keeps what BuildUnsignedTransaction
            // put there.
            if (!output.m_value_commitment.IsNull()) {
                out.nValue = output.m_value_commitment;
            } else if (output.amount) {
                out.nValue.SetToAmount(*output.amount);
            }
            if (!output.m_asset_commitment.IsNull()) {
                out.nAsset = output.m_asset_commitment;
            } else if (!output.m_asset.IsNull()) {
                out.nAsset.SetToAsset(CAsset(output.m_asset));
            }
            if (output.m_ecdh_pubkey.IsValid()) out.nNonce.vchCommitment.assign(output.m_ecdh_pubkey.begin(), output.m_ecdh_pubkey.end());
            if (!output.m_value_rangeproof.empty()) mtx->witness.vtxoutwit[n].vchRangeproof = output.m_value_rangeproof;
            if (!output.m_asset_surjection_proof.empty()) mtx->witness.vtxoutwit[n].vchSurjectionproof = output.m_asset_surjection_proof;
        }
    }
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        PSBTInput& input = psbt.inputs[i];
        std::optional<CWitnessStack> pegin;
        try {
            pegin = PeginWitnessOf(input);
        } catch (const std::ios_base::failure&) {
            // An amount that does not serialize is reported as a malformed PSBT instead of letting
            // the exception leave this method.
            return TransactionError::PSBT_MALFORMED;
        }
        if (pegin) input.witness_utxo = ClaimedOutputFromPeginWitness(*pegin);
        // From here on only the transaction for the balance check is touched, so the loop must not
        // stop earlier: peg-in inputs need their claimed output even when no transaction could be
        // built.
        if (!mtx || i >= mtx->vin.size()) continue;
        CTxIn& in = mtx->vin[i];
        if (pegin) {
            in.m_is_pegin = true;
            mtx->witness.vtxinwit[i].m_pegin_witness = *pegin;
        }
        // Commitment first, then explicit amount, else null. Unlike the outputs above, an absent
        // issuance field is cleared rather than left as built.
        if (!input.m_issuance_value_commitment.IsNull()) {
            in.assetIssuance.nAmount = input.m_issuance_value_commitment;
        } else if (input.m_issuance_value) {
            in.assetIssuance.nAmount.SetToAmount(*input.m_issuance_value);
        } else {
            in.assetIssuance.nAmount.SetNull();
        }
        if (!input.m_issuance_inflation_keys_commitment.IsNull()) {
            in.assetIssuance.nInflationKeys = input.m_issuance_inflation_keys_commitment;
        } else if (input.m_issuance_inflation_keys) {
            in.assetIssuance.nInflationKeys.SetToAmount(*input.m_issuance_inflation_keys);
        } else {
            in.assetIssuance.nInflationKeys.SetNull();
        }
        if (!input.m_issuance_value_rangeproof.empty()) mtx->witness.vtxinwit[i].vchIssuanceAmountRangeproof = input.m_issuance_value_rangeproof;
        if (!input.m_issuance_inflation_keys_rangeproof.empty()) {
            mtx->witness.vtxinwit[i].vchInflationKeysRangeproof = input.m_issuance_inflation_keys_rangeproof;
        }
    }

    if (!imbalance_ok) {
        // spent runs parallel to the PSBT inputs. A missing spent output is reported as such
        // before any verdict on the balance, which could not be reached without it.
        std::vector<CTxOut> spent(psbt.inputs.size());
        for (size_t i = 0; i < psbt.inputs.size(); ++i) {
            if (!psbt.inputs[i].GetSpentOutput(spent[i])) return TransactionError::BALANCE_UTXOS_MISSING;
        }
        // No transaction is defined (conflicting lock times, an input
        // without its index), or one the amount check cannot take (the
        // coinbase form, a record count that does not match): it does not
        // balance.
        if (!mtx || mtx->vin.size() != spent.size()) return TransactionError::BLINDING_UNBALANCED;
        const CTransaction tx(*mtx);
        if (tx.IsCoinBase()) return TransactionError::BLINDING_UNBALANCED;
        if (!VerifyAmounts(spent, tx, /*allow_supervision_carriers=*/false, nullptr, nullptr, /*cache_result=*/false)) {
            return TransactionError::BLINDING_UNBALANCED;
        }
    }

    // Computed after the peg-in loop, so the claimed outputs written there are already in the PSBT
    // it reads.
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    // Each manager adds what it can to the same PSBT. The first error ends the loop, and what
    // earlier managers added stays in place.
    for (ScriptPubKeyMan* spk_man : GetAllScriptPubKeyMans()) {
        int signed_here = 0;
        const TransactionError res = spk_man->FillPSBT(psbt, txdata, sighash_type, sign, bip32derivs, &signed_here, finalize);
        if (res != TransactionError::OK) return res;
        if (n_signed && signed_here > 0) *n_signed += size_t(signed_here);
    }

    // Complete means that every input is final, whoever signed it. A PSBT without inputs comes out
    // as complete.
    complete = true;
    for (const PSBTInput& input : psbt.inputs) complete &= input.IsFinal();
    return TransactionError::OK;
}

} // namespace wallet
