// The fold of a wallet transaction's state into its stored (hash, index)
// pair and back, and the state, time and issuance operations of CWalletTx.
#include <wallet/transaction.h>

#include <issuance.h>
#include <supervision.h>
#include <util/check.h>

namespace wallet {
namespace {
/** The block hash an abandoned transaction is stored under: the value 1. */
uint256 AbandonHash()
{
    // A default uint256 is all zero, so setting its first byte gives the value 1. Both the fold
    // and the read back use this one helper, so the marker cannot drift apart.
    uint256 one;
    *one.begin() = 1;
    return one;
}

bool IsCommitment(const CBlindableValue& value) { return value.IsCommitment(); }
} // namespace

uint256 TxStateSerializedBlockHash(const TxState& state)
{
    // A mempool state matches none of the branches and folds to the zero hash with index 0, the
    // same pair as a plain inactive one. After a reload it is therefore inactive.
    return std::visit(
        [](const auto& s) -> uint256 {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, TxStateConfirmed>) return s.confirmed_block_hash;
            if constexpr (std::is_same_v<T, TxStateConflicted>) return s.conflicting_block_hash;
            if constexpr (std::is_same_v<T, TxStateInactive>) return s.abandoned ? AbandonHash() : uint256();
            if constexpr (std::is_same_v<T, TxStateUnrecognized>) return s.block_hash;
            return uint256();
        },
        state);
}

int TxStateSerializedIndex(const TxState& state)
{
    return std::visit(
        [](const auto& s) -> int {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, TxStateConfirmed>) return s.position_in_block;
            // Conflicted and abandoned share index -1; only the hash tells them apart when the
            // pair is read back.
            if constexpr (std::is_same_v<T, TxStateConflicted>) return -1;
            if constexpr (std::is_same_v<T, TxStateInactive>) return s.abandoned ? -1 : 0;
            if constexpr (std::is_same_v<T, TxStateUnrecognized>) return s.index;
            return 0;
        },
        state);
}

TxState TxStateInterpretSerialized(const uint256& block_hash, int index)
{
    // The two reserved hashes are tested before the sign of the index. Otherwise (1, -1) would
    // read as conflicted with block 1 instead of abandoned. A reserved hash with an unexpected
    // index, such as (1, 0), falls through to unrecognized.
    if (block_hash.IsNull()) {
        if (index == 0) return TxStateInactive{};
    } else if (block_hash == AbandonHash()) {
        if (index == -1) return TxStateInactive{/*abandoned=*/true};
    } else if (index >= 0) {
        // The height is a placeholder until the real one is filled in. Depth computed from -1
        // would be wrong: 102 at tip 100.
        return TxStateConfirmed{block_hash, /*height=*/-1, index};
    } else if (index == -1) {
        return TxStateConflicted{block_hash, /*height=*/-1};
    }
    return TxStateUnrecognized{block_hash, index};
}

int64_t CWalletTx::GetTxTime() const
{
    const unsigned int t = nTimeSmart ? nTimeSmart : nTimeReceived;
    return static_cast<int64_t>(t);
}

bool CWalletTx::IsEquivalentTo(const CWalletTx& other) const
{
    // Works on copies, so neither stored transaction changes. The hash leaves out witness data, so
    // clearing the scriptSigs is enough to ignore signatures.
    CMutableTransaction a(*tx);
    CMutableTransaction b(*other.tx);
    for (auto& in : a.vin) in.scriptSig.clear();
    for (auto& in : b.vin) in.scriptSig.clear();
    return CTransaction(a).GetHash() == CTransaction(b).GetHash();
}

unsigned int CWalletTx::GetPseudoInputOffset(unsigned int input_index, bool token) const
{
    CHECK_NONFATAL(input_index < tx->vin.size());
    const CAssetIssuance& requested = tx->vin[input_index].assetIssuance;
    CHECK_NONFATAL(token ? !requested.nInflationKeys.IsNull() : !requested.nAmount.IsNull());
    // Slots are numbered two per input, amount first and then token; stop is the requested slot
    // itself and is not counted. If input 0 issues nothing and input 1 issues both, (1, true)
    // gives stop 3, and only slot 2 is present before it, so the result is 1.
    const size_t stop = 2 * size_t(input_index) + (token ? 1 : 0);
    unsigned int present = 0;
    for (size_t slot = 0; slot < stop; ++slot) {
        const CAssetIssuance& issuance = tx->vin[slot / 2].assetIssuance;
        const CBlindableValue& part = (slot % 2 == 0) ? issuance.nAmount : issuance.nInflationKeys;
        if (!part.IsNull()) ++present;
    }
    return present;
}

void CWalletTx::GetIssuanceAssets(unsigned int vin_index, CAsset* asset_out, CAsset* token_out) const
{
    CHECK_NONFATAL(vin_index < tx->vin.size());
    const CAssetIssuance& issuance = tx->vin[vin_index].assetIssuance;
    // A part that is not issued is zeroed, and its local pointer is dropped so the later steps
    // skip it.
    if (asset_out && issuance.nAmount.IsNull()) {
        asset_out->SetNull();
        asset_out = nullptr;
    }
    if (token_out && issuance.nInflationKeys.IsNull()) {
        token_out->SetNull();
        token_out = nullptr;
    }
    if (!asset_out && !token_out) return;

    // A non-null blinding nonce marks a reissuance.
    if (!issuance.assetBlindingNonce.IsNull()) {
        // A reissuance creates no token; its entropy is the asset's own.
        if (token_out) token_out->SetNull();
        if (asset_out) CalculateAsset(*asset_out, issuance.assetEntropy);
        return;
    }
    const uint256 entropy = GetSupervisedIssuanceEntropy(*tx, vin_index);
    // The token id depends on whether the issued amount is confidential, so the amount's form is
    // passed along with the entropy.
    if (token_out) CalculateReissuanceToken(*token_out, entropy, IsCommitment(issuance.nAmount));
    if (asset_out) CalculateAsset(*asset_out, entropy);
}

} // namespace wallet
