// Combining copies of one partially signed transaction that several parties
// worked on: the identity of the described transaction, the merge of input
// records, of whole containers, and of a list of containers.
#include <psbt.h>

#include <util/error.h>

namespace {

/** A clear amount and its commitment: a commitment this side has stays with
 *  its amount; otherwise a missing amount is taken, then a commitment the
 *  other side has replaces the clear amount. */
void MergeAmountPair(std::optional<CAmount>& amount, CBlindableValue& commitment, const std::optional<CAmount>& other_amount,
                     const CBlindableValue& other_commitment)
{
    if (!commitment.IsNull()) return;
    if (!amount && other_amount) amount = other_amount;
    if (!other_commitment.IsNull()) {
        commitment = other_commitment;
        // The amount may have been copied from the other side just above; clearing it lets the
        // commitment arrive alone. With 500 here and a commitment there, the result is that
        // commitment and no amount; with nothing here and just 500 there, it is 500.
        amount.reset();
    }
}

template <typename T> void TakeIfEmpty(T& mine, const T& other)
{
    if (mine.empty() && !other.empty()) mine = other;
}

template <typename T> void TakeIfAbsent(std::optional<T>& mine, const std::optional<T>& other)
{
    if (!mine && other) mine = other;
}

// Inserting a range into a map skips keys it already holds, so this side wins a conflict. If this
// side maps K1 to A and the other maps K1 to B and K2 to C, the result is K1 to A and K2 to C.
template <typename Map> void AddMissing(Map& mine, const Map& other) { mine.insert(other.begin(), other.end()); }

} // namespace

// Fills gaps field by field and cannot refuse: apart from a clear amount giving way to a
// commitment, what is set here stays even when the other record disagrees. Nothing here compares
// the outpoints, so the caller must first know that both records describe the same input.
void PSBTInput::Merge(const PSBTInput& input)
{
    if (!non_witness_utxo && input.non_witness_utxo) non_witness_utxo = input.non_witness_utxo;
    if (witness_utxo.IsNull() && !input.witness_utxo.IsNull()) witness_utxo = input.witness_utxo;

    AddMissing(partial_sigs, input.partial_sigs);
    AddMissing(ripemd160_preimages, input.ripemd160_preimages);
    AddMissing(sha256_preimages, input.sha256_preimages);
    AddMissing(hash160_preimages, input.hash160_preimages);
    AddMissing(hash256_preimages, input.hash256_preimages);
    AddMissing(hd_keypaths, input.hd_keypaths);
    AddMissing(unknown, input.unknown);

    TakeIfEmpty(redeem_script, input.redeem_script);
    TakeIfEmpty(witness_script, input.witness_script);
    TakeIfEmpty(final_script_sig, input.final_script_sig);
    if (final_script_witness.IsNull() && !input.final_script_witness.IsNull()) final_script_witness = input.final_script_witness;

    TakeIfAbsent(sequence, input.sequence);
    TakeIfAbsent(time_locktime, input.time_locktime);
    TakeIfAbsent(height_locktime, input.height_locktime);

    MergeAmountPair(m_issuance_value, m_issuance_value_commitment, input.m_issuance_value, input.m_issuance_value_commitment);
    TakeIfEmpty(m_issuance_value_rangeproof, input.m_issuance_value_rangeproof);
    TakeIfEmpty(m_issuance_inflation_keys_rangeproof, input.m_issuance_inflation_keys_rangeproof);
    MergeAmountPair(m_issuance_inflation_keys, m_issuance_inflation_keys_commitment, input.m_issuance_inflation_keys,
                    input.m_issuance_inflation_keys_commitment);
    if (m_issuance_blinding_nonce.IsNull() && !input.m_issuance_blinding_nonce.IsNull()) m_issuance_blinding_nonce = input.m_issuance_blinding_nonce;
    if (m_issuance_asset_entropy.IsNull() && !input.m_issuance_asset_entropy.IsNull()) m_issuance_asset_entropy = input.m_issuance_asset_entropy;
    TakeIfEmpty(m_blind_issuance_value_proof, input.m_blind_issuance_value_proof);
    TakeIfEmpty(m_blind_issuance_inflation_keys_proof, input.m_blind_issuance_inflation_keys_proof);

    // The monostate alternative means nothing is set. Fields are filled one by one, so one party
    // can bring the parent transaction and another its proof; EffectivePeginWitness rebuilds the
    // witness once the set is whole.
    if (std::holds_alternative<std::monostate>(m_peg_in_tx)) m_peg_in_tx = input.m_peg_in_tx;
    if (std::holds_alternative<std::monostate>(m_peg_in_txout_proof)) m_peg_in_txout_proof = input.m_peg_in_txout_proof;
    TakeIfEmpty(m_peg_in_claim_script, input.m_peg_in_claim_script);
    if (m_peg_in_genesis_hash.IsNull() && !input.m_peg_in_genesis_hash.IsNull()) m_peg_in_genesis_hash = input.m_peg_in_genesis_hash;
    TakeIfAbsent(m_peg_in_value, input.m_peg_in_value);
    if (m_peg_in_witness.IsNull() && !input.m_peg_in_witness.IsNull()) m_peg_in_witness = input.m_peg_in_witness;

    TakeIfEmpty(m_utxo_rangeproof, input.m_utxo_rangeproof);
}

std::optional<uint256> PartiallySignedTx::ComputeUniqueId() const
{
    if (unsigned_tx) return unsigned_tx->GetHash();
    // Passing true shows amounts and assets in clear where an output's explicit proofs verify, and
    // leaves out the ephemeral key. A copy with 1000 in clear and one with that output blinded
    // under valid proofs therefore both hash 1000.
    std::optional<CMutableTransaction> tx = BuildUnsignedTransaction(true);
    if (!tx) return std::nullopt;
    // Without this, copies that differ just in an input's sequence would not match. The input
    // merge then keeps this side's sequence if it has one.
    for (CTxIn& txin : tx->vin) txin.nSequence = 0;
    return tx->GetHash();
}

bool PartiallySignedTx::Merge(const PartiallySignedTx& psbt)
{
    // A container that describes no transaction matches none.
    const std::optional<uint256> other_id = psbt.ComputeUniqueId();
    const std::optional<uint256> own_id = ComputeUniqueId();
    if (!other_id || !own_id || *other_id != *own_id) return false;
    // Equal identities hash the same inputs and outputs, so the record
    // counts agree.
    if (inputs.size() != psbt.inputs.size() || outputs.size() != psbt.outputs.size()) return false;

    for (size_t i = 0; i < inputs.size(); ++i) inputs[i].Merge(psbt.inputs[i]);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const PSBTOutput& other = psbt.outputs[i];
        // An equal identity does not prove equal record fields: with unsigned_tx set, the hash
        // does not read them at all.
        if (outputs[i].amount != other.amount || outputs[i].script != other.script || outputs[i].m_asset != other.m_asset) return false;
        if (!outputs[i].Merge(other)) return false;
    }
    for (const auto& [origin, keys] : psbt.xpubs) {
        auto it = xpubs.find(origin);
        if (it == xpubs.end()) {
            xpubs.emplace(origin, keys);
        } else {
            it->second.insert(keys.begin(), keys.end());
        }
    }
    // The offsets form a set, so one carried by both copies is kept once; counting it twice would
    // upset the balance the last blinder has to reach.
    scalar_offsets.insert(psbt.scalar_offsets.begin(), psbt.scalar_offsets.end());
    TakeIfAbsent(fallback_locktime, psbt.fallback_locktime);
    TakeIfAbsent(tx_modifiable, psbt.tx_modifiable);
    AddMissing(unknown, psbt.unknown);
    return true;
}

TransactionError CombinePartiallySignedTxs(PartiallySignedTx& out, const std::vector<PartiallySignedTx>& psbts)
{
    // The first copy is the base and wins where copies disagree on a field that is merely filled,
    // so list order matters. An empty list makes at() throw std::out_of_range; a single copy is
    // returned without an identity check.
    out = psbts.at(0);
    for (size_t i = 1; i < psbts.size(); ++i) {
        if (!out.Merge(psbts[i])) return TransactionError::PSBT_INCOMPATIBLE;
    }
    return TransactionError::OK;
}
