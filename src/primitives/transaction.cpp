/*
 * Supplies the hashes, the witness root, the explicit output totals per asset and the log text of
 * this chain's transactions. The converting constructors take over the fields, then compute the id
 * and the witness hash once and cache them. The witness root is not cached: each call rebuilds it
 * from the inputs, outputs and their witness records. Totals and text read blinded fields only as
 * far as their form, since no amount can be taken from a commitment.
 */
#include <crypto/check.h>
#include <primitives/transaction.h>

#include <consensus/merkle.h>
#include <hash.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <stdexcept>

namespace {
// GetAmount asserts an explicit value, so every other form, null included, becomes CONFIDENTIAL.
// An amount of 150000000 gives "1.50000000".
std::string AmountText(const CBlindableValue& value)
{
    if (!value.IsExplicit()) return "CONFIDENTIAL";
    CAmount a = value.GetAmount();
    return tinyformat::format("%d.%08d", a / COIN, a % COIN);
}
} // namespace

std::string COutPoint::ToString() const
{
    return tinyformat::format("COutPoint(%s, %u)", hash.ToString().substr(0, 10), n);
}

std::string CAssetIssuance::ToString() const
{
    std::string str = "CAssetIssuance(";
    str += assetBlindingNonce.ToString();
    str += ", ";
    str += assetEntropy.ToString();
    // Null amounts are skipped here, before AmountText could print them as CONFIDENTIAL.
    if (!nAmount.IsNull()) str += tinyformat::format(", amount=%s", AmountText(nAmount));
    if (!nInflationKeys.IsNull()) str += tinyformat::format(", inflationkeys=%s", AmountText(nInflationKeys));
    str += tinyformat::format(", denomination=%u", unsigned(denomination));
    str += ")";
    return str;
}

std::string CTxIn::ToString() const
{
    std::string str = "CTxIn(";
    str += prevout.ToString();
    if (prevout.IsNull()) {
        str += tinyformat::format(", coinbase %s", ToHexString(scriptSig));
    } else {
        str += tinyformat::format(", scriptSig=%s", ToHexString(scriptSig).substr(0, 24));
    }
    if (nSequence != SEQUENCE_FINAL) str += tinyformat::format(", nSequence=%u", nSequence);
    if (!assetIssuance.IsNull()) str += tinyformat::format(", %s", assetIssuance.ToString());
    str += ")";
    return str;
}

std::string CTxOut::ToString() const
{
    std::string asset_part;
    // A null asset matches neither branch and leaves the prefix empty, so the text then starts
    // with nValue.
    if (nAsset.IsExplicit()) {
        asset_part = tinyformat::format("nAsset=%s, ", nAsset.GetAsset().GetHex());
    } else if (nAsset.IsCommitment()) {
        asset_part = "nAsset=CONFIDENTIAL, ";
    }
    return tinyformat::format("CTxOut(%snValue=%s, scriptPubKey=%s)", asset_part, AmountText(nValue), ToHexString(scriptPubKey).substr(0, 30));
}

CMutableTransaction::CMutableTransaction(const CTransaction& tx)
    : vin(tx.vin), vout(tx.vout), nVersion(tx.nVersion), nLockTime(tx.nLockTime), witness(tx.witness) {}

uint256 CMutableTransaction::GetHash() const
{
    return SerializeHash(*this, SER_GETHASH, VERSION_NO_WITNESS);
}

uint256 CTransaction::ComputeHash() const
{
    return SerializeHash(*this, SER_GETHASH, VERSION_NO_WITNESS);
}

uint256 CTransaction::ComputeWitnessHash() const
{
    // With no witness the id is reused, so m_cached_hash has to be initialised before
    // m_cached_witness_hash.
    if (!HasWitness()) return m_cached_hash;
    return SerializeHash(*this, SER_GETHASH, 0);
}

// Nothing is hashed for the default transaction; both cached hashes keep their default value
// instead of the hash of an empty transaction.
CTransaction::CTransaction() : vin(), vout(), nVersion(CURRENT_VERSION), nLockTime(0), witness(), m_cached_hash(), m_cached_witness_hash() {}
CTransaction::CTransaction(const CMutableTransaction& tx)
    : vin(tx.vin), vout(tx.vout), nVersion(tx.nVersion), nLockTime(tx.nLockTime), witness(tx.witness),
      m_cached_hash(ComputeHash()), m_cached_witness_hash(ComputeWitnessHash()) {}
// Both hashes are computed from the members, not from tx, whose vectors have already been moved
// out.
CTransaction::CTransaction(CMutableTransaction&& tx)
    : vin(std::move(tx.vin)), vout(std::move(tx.vout)), nVersion(tx.nVersion), nLockTime(tx.nLockTime), witness(std::move(tx.witness)),
      m_cached_hash(ComputeHash()), m_cached_witness_hash(ComputeWitnessHash()) {}

uint256 CTransaction::GetWitnessRootHash() const
{
    KORVANE_CRYPTO_ASSERT(g_con_quillonmode && "g_con_quillonmode");
    static const CInputWitness empty_in;
    static const COutputWitness empty_out;

    std::vector<uint256> leaves;
    // One vector serves the input pass and then the output pass, so it is sized for the longer of
    // the two.
    leaves.reserve(std::max(vin.size(), vout.size()));
    // The loop runs over vin, not over the witness records, which may be fewer. With three inputs
    // and one record there are still three leaves, the last two made from the empty witness.
    for (size_t i = 0; i < vin.size(); ++i) {
        // A coinbase input's witness never counts.
        const CInputWitness& w = (i < witness.vtxinwit.size() && !vin[i].prevout.IsNull()) ? witness.vtxinwit[i] : empty_in;
        std::vector<uint256> fields;
        fields.reserve(4);
        // The order of these four hashes is part of the result: swapping two of them changes the
        // leaf and so the root. An absent field still contributes the hash of its empty vector.
        fields.push_back(SerializeHash(w.vchIssuanceAmountRangeproof, SER_GETHASH, 0));
        fields.push_back(SerializeHash(w.vchInflationKeysRangeproof, SER_GETHASH, 0));
        fields.push_back(SerializeHash(w.scriptWitness.stack, SER_GETHASH, 0));
        fields.push_back(SerializeHash(w.m_pegin_witness.stack, SER_GETHASH, 0));
        leaves.push_back(ComputeFastMerkleRoot(fields));
    }
    const uint256 in_root = ComputeFastMerkleRoot(leaves);

    leaves.clear();
    for (size_t i = 0; i < vout.size(); ++i) {
        // Outputs without a record likewise count as empty, so each output has its leaf at its own
        // position.
        const COutputWitness& w = i < witness.vtxoutwit.size() ? witness.vtxoutwit[i] : empty_out;
        std::vector<uint256> fields;
        fields.reserve(2);
        fields.push_back(SerializeHash(w.vchSurjectionproof, SER_GETHASH, 0));
        fields.push_back(SerializeHash(w.vchRangeproof, SER_GETHASH, 0));
        leaves.push_back(ComputeFastMerkleRoot(fields));
    }
    const uint256 out_root = ComputeFastMerkleRoot(leaves);

    // The input root goes first; the two sides are kept apart, so a leaf cannot move from one to
    // the other without changing the result.
    return ComputeFastMerkleRoot({in_root, out_root});
}

AssetAmountMap CTransaction::GetValueOutMap() const
{
    AssetAmountMap values;
    for (const auto& out : vout) {
        // An output counts only when both its value and its asset are explicit. Blinded or null
        // ones are left out silently, so the map is not the full output sum of a transaction that
        // has them.
        if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit()) continue;
        const CAsset asset = out.nAsset.GetAsset();
        const CAmount v = out.nValue.GetAmount();
        const CAmount total = AmountOf(values, asset);
        // The value is checked before the addition, so the sum cannot overflow. Explicit outputs
        // of 60 and 40 in one asset take its total to 60 and then 100; other assets keep separate
        // totals and limits.
        if (!MoneyRange(v) || !MoneyRange(total + v)) throw std::runtime_error("GetValueOutMap: value out of range");
        values[asset] = total + v;
    }
    KORVANE_CRYPTO_ASSERT(MoneyRange(values));
    return values;
}

unsigned int CTransaction::GetTotalSize() const
{
    return unsigned(GetSerializeSize(*this, NET_PROTOCOL_VERSION));
}

std::string CTransaction::ToString() const
{
    std::string str;
    str += tinyformat::format("CTransaction(hash=%s, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%u)\n",
                              GetHash().ToString().substr(0, 10), nVersion, vin.size(), vout.size(), nLockTime);
    for (const auto& in : vin) str += "    " + in.ToString() + "\n";
    // Only script witnesses are printed, one line per existing record, so there can be fewer lines
    // than inputs; range proofs and peg-in stacks do not appear.
    for (const auto& w : witness.vtxinwit) str += "    " + w.scriptWitness.ToString() + "\n";
    for (const auto& out : vout) str += "    " + out.ToString() + "\n";
    return str;
}
