// Blinding keys of a wallet and the per-transaction cache of opened
// confidential outputs and issuance amounts ("blindingdata" in mapValue).
//
// The cache is a byte string of 138-byte entries: the outputs first, then the
// present issuance parts of the inputs in input order (amount before token).
// It is stored with the wallet transaction, so its layout is part of the file
// format. An entry is filled on first use, failures included, and the string
// is never shortened here. Callers hold the wallet lock.
#include <wallet/wallet.h>

#include <blind.h>
#include <crypto/hmac_sha256.h>
#include <support/cleanse.h>
#include <util/check.h>

#include <algorithm>
#include <cstring>

namespace wallet {
namespace {

// The fields are packed without gaps: 1 marker byte, 8 amount bytes, three 32-byte values, then a
// 33-byte key starting at 105, which ends at 138. Moving an offset makes stored entries
// unreadable.
constexpr size_t ENTRY_SIZE = CWalletTx::BLINDING_DATA_ENTRY_SIZE;
constexpr size_t OFF_MARKER = 0;
constexpr size_t OFF_AMOUNT = 1;
constexpr size_t OFF_VALUE_BLINDER = 9;
constexpr size_t OFF_ASSET_BLINDER = 41;
constexpr size_t OFF_ASSET = 73;
constexpr size_t OFF_PUBKEY = 105;
const std::string BLINDING_DATA_KEY{"blindingdata"};

/** One slot per non-null issuance amount and per non-null inflation-keys
 *  amount. */
size_t IssuancePartCount(const CTransaction& tx)
{
    size_t n = 0;
    for (const CTxIn& in : tx.vin) {
        if (!in.assetIssuance.nAmount.IsNull()) ++n;
        if (!in.assetIssuance.nInflationKeys.IsNull()) ++n;
    }
    return n;
}

/** Makes the cache hold entry index: a shorter one grows to the
 *  transaction's full slot count with zero bytes (not-computed entries). */
void SizeFor(std::string& blob, const CTransaction& tx, size_t index)
{
    // Entries already present keep their bytes. Growing can move the string's storage, so pointers
    // from EntryAt must be taken after this call.
    if (blob.size() >= (index + 1) * ENTRY_SIZE) return;
    // With 2 outputs and one input issuing both amount and token, the first request for index 0
    // makes 4 slots, 552 bytes. The index + 1 term covers an index beyond that count.
    const size_t slots = std::max(tx.vout.size() + IssuancePartCount(tx), index + 1);
    blob.resize(slots * ENTRY_SIZE, '\0');
}

// No bounds check: SizeFor must have run for this index, and the pointer holds only until the
// string is next resized.
unsigned char* EntryAt(std::string& blob, size_t index) { return reinterpret_cast<unsigned char*>(blob.data()) + index * ENTRY_SIZE; }

// Decodes the fields without looking at the marker, so the caller must test that first.
BlindingDataResult ReadEntry(const unsigned char* p)
{
    BlindingDataResult e;
    uint64_t amount = 0;
    // The amount is stored little-endian, so the loop starts at the highest byte. Eight 0xff bytes
    // come back as -1, the unopened amount.
    for (int i = 7; i >= 0; --i) amount = (amount << 8) | p[OFF_AMOUNT + i];
    e.amount = static_cast<CAmount>(amount);
    std::memcpy(e.value_blinder.begin(), p + OFF_VALUE_BLINDER, 32);
    std::memcpy(e.asset_blinder.begin(), p + OFF_ASSET_BLINDER, 32);
    std::memcpy(e.asset.begin(), p + OFF_ASSET, 32);
    // 2 and 3 are the prefixes of a compressed public key. With another first byte, such as the 0
    // WriteEntry leaves for a missing key, the key stays invalid.
    if (p[OFF_PUBKEY] == 2 || p[OFF_PUBKEY] == 3) e.blinding_pubkey.Set(p + OFF_PUBKEY, p + OFF_PUBKEY + CPubKey::COMPRESSED_SIZE);
    return e;
}

void WriteEntry(unsigned char* p, const CPubKey& pubkey, CAmount amount, const uint256& value_blinder, const CAsset& asset,
                const uint256& asset_blinder)
{
    // The marker says that the slot was computed, not that it opened; an amount of -1 is what
    // tells a failure.
    p[OFF_MARKER] = 1;
    const uint64_t u = static_cast<uint64_t>(amount);
    for (int i = 0; i < 8; ++i) p[OFF_AMOUNT + i] = static_cast<unsigned char>(u >> (8 * i));
    std::memcpy(p + OFF_VALUE_BLINDER, value_blinder.begin(), 32);
    std::memcpy(p + OFF_ASSET_BLINDER, asset_blinder.begin(), 32);
    std::memcpy(p + OFF_ASSET, asset.begin(), 32);
    if (pubkey.IsFullyValid()) {
        std::memcpy(p + OFF_PUBKEY, pubkey.begin(), CPubKey::COMPRESSED_SIZE);
    } else {
        // Clears the key of an earlier entry, which ReadEntry would otherwise return with the new
        // values.
        std::memset(p + OFF_PUBKEY, 0, CPubKey::COMPRESSED_SIZE);
    }
}

/** The amount of an explicit value: the 8 bytes after the prefix, big-endian. */
CAmount ExplicitAmount(const CBlindableValue& value)
{
    // The value must be explicit, since a commitment's bytes would be read as a number. Bytes 00
    // 00 00 00 00 00 01 00 after the prefix give 256.
    uint64_t v = 0;
    for (int i = 1; i <= 8; ++i) v = (v << 8) | value.vchCommitment[i];
    return static_cast<CAmount>(v);
}

CAsset ExplicitAsset(const CBlindableAsset& asset)
{
    CAsset a;
    // Skips the prefix byte; as with ExplicitAmount, the caller tests IsExplicit first.
    std::memcpy(a.begin(), &asset.vchCommitment[1], 32);
    return a;
}

/** A cached entry that disagrees with what the slot states in the clear (a
 *  damaged or hostile record) is not believed: a fully explicit slot always
 *  opens to its own values, and an opened entry keeps any explicit part. */
bool ContradictsExplicit(const BlindingDataResult& e, const CBlindableValue& value, const CBlindableAsset& asset)
{
    if (value.IsExplicit() && asset.IsExplicit() && e.amount == -1) return true;
    // An unopened entry with a hidden part is a plain failure and must not reach the comparisons
    // below, where -1 would differ from any explicit amount. With an explicit 500 and a hidden
    // asset, a cached -1 stands but a cached 400 is rejected.
    if (e.amount == -1) return false;
    if (value.IsExplicit() && e.amount != ExplicitAmount(value)) return true;
    if (asset.IsExplicit() && e.asset != ExplicitAsset(asset)) return true;
    return false;
}

/** OP_RETURN <prevout txid> <prevout index as a script number>: the script
 *  an issuance's blinding key belongs to. */
CScript IssuanceBlindingScript(const COutPoint& prevout)
{
    CScript script;
    // GetBlindingKey looks up and derives keys from these exact bytes, so a change in the encoding
    // would lose the keys of existing issuances.
    script << OP_RETURN << std::vector<unsigned char>(prevout.hash.begin(), prevout.hash.end()) << int64_t{prevout.n};
    return script;
}

// Stands in where the witness has no entry for a slot. It has static lifetime, so references and
// pointers to it stay valid.
const std::vector<unsigned char> NO_PROOF;

} // namespace

// A key stored for this very script wins over the one derived from the wallet's derivation key. A
// null script, or no usable key from either source, gives an invalid key, which callers must test
// for.
CKey CWallet::GetBlindingKey(const CScript* script) const
{
    if (!script) return CKey();
    CKey key;
    auto it = m_specific_blinding_keys.find(CScriptID(*script));
    if (it != m_specific_blinding_keys.end()) {
        // A stored key that is not a valid secret does not end the lookup; derivation is tried
        // next.
        key.Set(it->second.begin(), it->second.end(), true);
        if (key.IsValid()) return key;
    }
    if (!blinding_derivation_key.IsNull()) {
        unsigned char derived[CHMAC_SHA256::OUTPUT_SIZE];
        // The HMAC covers only the script, so the same script gives the same key each time and
        // nothing has to be stored per address.
        CHMAC_SHA256(blinding_derivation_key.begin(), blinding_derivation_key.size()).Write(script->data(), script->size()).Finalize(derived);
        key.Set(derived, derived + sizeof(derived), true);
        // The buffer holds the secret key itself, so it is wiped before leaving the stack.
        CleanseMemory(derived, sizeof(derived));
        if (key.IsValid()) return key;
    }
    return CKey();
}

CPubKey CWallet::GetBlindingPubKey(const CScript& script) const
{
    const CKey key = GetBlindingKey(&script);
    return key.IsValid() ? key.GetPubKey() : CPubKey();
}

BlindingDataResult CWallet::UnblindOutput(const CBlindableValue& conf_value, const CBlindableAsset& conf_asset,
                                          const CConfidentialNonce& nonce, const CScript& script,
                                          const std::vector<unsigned char>& rangeproof) const
{
    BlindingDataResult result;
    // Needs no key: the amount and asset are read directly, and the blinders and public key keep
    // their defaults.
    if (conf_value.IsExplicit() && conf_asset.IsExplicit()) {
        result.amount = ExplicitAmount(conf_value);
        result.asset = ExplicitAsset(conf_asset);
        return result;
    }
    const CKey key = GetBlindingKey(&script);
    if (!key.IsValid()) return result;
    // The outputs go to a separate object, so a failed opening that wrote some of them cannot leak
    // partial values into the returned result.
    BlindingDataResult opened;
    if (UnblindConfidentialPair(key, conf_value, conf_asset, nonce, script, rangeproof, opened.amount, opened.value_blinder, opened.asset,
                                opened.asset_blinder) != 1) {
        return result;
    }
    // Set only after a successful opening, so a result with a valid public key was opened with
    // that key.
    opened.blinding_pubkey = key.GetPubKey();
    return opened;
}

void CWalletTx::GetBlindingData(const CWallet& wallet, unsigned int map_index, const std::vector<unsigned char>& rangeproof,
                                const CBlindableValue& conf_value, const CBlindableAsset& conf_asset, const CConfidentialNonce& nonce,
                                const CScript& script, CPubKey* blinding_pubkey_out, CAmount* value_out, uint256* value_factor_out,
                                CAsset* asset_out, uint256* asset_factor_out) const
{
    // Creates the string on first use, so even a getter on a const transaction can change the
    // stored record.
    std::string& blob = mapValue[BLINDING_DATA_KEY];
    SizeFor(blob, *tx, map_index);
    unsigned char* entry = EntryAt(blob, map_index);

    BlindingDataResult data;
    bool cached = entry[OFF_MARKER] == 1;
    if (cached) {
        data = ReadEntry(entry);
        // A rejected entry is treated like an empty slot: it is computed again and overwritten
        // below.
        cached = !ContradictsExplicit(data, conf_value, conf_asset);
    }
    if (!cached) {
        // An unopened result is stored too: it is not retried until the
        // transaction is marked dirty.
        data = wallet.UnblindOutput(conf_value, conf_asset, nonce, script, rangeproof);
        WriteEntry(entry, data.blinding_pubkey, data.amount, data.value_blinder, data.asset, data.asset_blinder);
        // WriteEntry stores zeros for such a key, so dropping it here makes the first call return
        // what later cached reads will.
        if (!data.blinding_pubkey.IsFullyValid()) data.blinding_pubkey = CPubKey();
    }
    if (blinding_pubkey_out) *blinding_pubkey_out = data.blinding_pubkey;
    if (value_out) *value_out = data.amount;
    if (value_factor_out) *value_factor_out = data.value_blinder;
    if (asset_out) *asset_out = data.asset;
    if (asset_factor_out) *asset_factor_out = data.asset_blinder;
}

void CWalletTx::GetOutputBlindingData(const CWallet& wallet, unsigned int output_index, CPubKey* blinding_pubkey_out, CAmount* value_out,
                                      uint256* value_factor_out, CAsset* asset_out, uint256* asset_factor_out) const
{
    // Without this check, an index past the outputs would read beyond vout and could land on an
    // issuance slot.
    CHECK_NONFATAL(output_index < tx->vout.size());
    const CTxOut& out = tx->vout[output_index];
    // The output witness list may be shorter than vout, for instance when nothing is blinded.
    const std::vector<unsigned char>& proof =
        tx->witness.vtxoutwit.size() > output_index ? tx->witness.vtxoutwit[output_index].vchRangeproof : NO_PROOF;
    GetBlindingData(wallet, output_index, proof, out.nValue, out.nAsset, out.nNonce, out.scriptPubKey, blinding_pubkey_out, value_out,
                    value_factor_out, asset_out, asset_factor_out);
}

// Returns -1 when the wallet cannot open the output.
CAmount CWalletTx::GetOutputValueOut(const CWallet& wallet, unsigned int output_index) const
{
    CAmount amount{-1};
    GetOutputBlindingData(wallet, output_index, nullptr, &amount, nullptr, nullptr, nullptr);
    return amount;
}

// Zero for an explicit amount and also for an unopened output; GetOutputValueOut tells the two
// apart.
uint256 CWalletTx::GetOutputAmountBlindingFactor(const CWallet& wallet, unsigned int output_index) const
{
    uint256 factor;
    GetOutputBlindingData(wallet, output_index, nullptr, nullptr, &factor, nullptr, nullptr);
    return factor;
}

uint256 CWalletTx::GetOutputAssetBlindingFactor(const CWallet& wallet, unsigned int output_index) const
{
    uint256 factor;
    GetOutputBlindingData(wallet, output_index, nullptr, nullptr, nullptr, nullptr, &factor);
    return factor;
}

CAsset CWalletTx::GetOutputAsset(const CWallet& wallet, unsigned int output_index) const
{
    CAsset asset;
    GetOutputBlindingData(wallet, output_index, nullptr, nullptr, nullptr, &asset, nullptr);
    return asset;
}

CPubKey CWalletTx::GetOutputBlindingPubKey(const CWallet& wallet, unsigned int output_index) const
{
    CPubKey pubkey;
    GetOutputBlindingData(wallet, output_index, &pubkey, nullptr, nullptr, nullptr, nullptr);
    return pubkey;
}

namespace {
/** Opens the issuance part of input (amount, or token): amount and value
 *  factor; -1 and zero when the input issues no such part (nothing read or
 *  stored then). */
void IssuanceData(const CWalletTx& wtx, const CWallet& wallet, unsigned int input_index, bool token, CAmount& amount, uint256& factor)
{
    const CTransaction& tx = *wtx.tx;
    CHECK_NONFATAL(input_index < tx.vin.size());
    // Set before the early return, because GetIssuanceAmount passes in an uninitialized amount.
    amount = -1;
    factor.SetNull();
    CAsset id;
    if (token) {
        wtx.GetIssuanceAssets(input_index, nullptr, &id);
    } else {
        wtx.GetIssuanceAssets(input_index, &id, nullptr);
    }
    if (id.IsNull()) return;

    const CTxIn& in = tx.vin[input_index];
    // Issuance slots follow the outputs. With 2 outputs and input 0 issuing both parts, input 1's
    // amount is at 2 + 2 = 4.
    const unsigned int index = tx.vout.size() + wtx.GetPseudoInputOffset(input_index, token);
    const std::vector<unsigned char>* proof = &NO_PROOF;
    if (tx.witness.vtxinwit.size() > input_index) {
        const CInputWitness& wit = tx.witness.vtxinwit[input_index];
        proof = token ? &wit.vchInflationKeysRangeproof : &wit.vchIssuanceAmountRangeproof;
    }
    const CBlindableValue& value = token ? in.assetIssuance.nInflationKeys : in.assetIssuance.nAmount;
    // The asset id is passed in the clear, so only the amount can be hidden, and a cached entry
    // naming another asset is rejected.
    wtx.GetBlindingData(wallet, index, *proof, value, CBlindableAsset(id), CConfidentialNonce(), IssuanceBlindingScript(in.prevout), nullptr,
                        &amount, &factor, nullptr, nullptr);
}
} // namespace

CAmount CWalletTx::GetIssuanceAmount(const CWallet& wallet, unsigned int input_index, bool reissuance_token) const
{
    CAmount amount;
    uint256 factor;
    IssuanceData(*this, wallet, input_index, reissuance_token, amount, factor);
    return amount;
}

uint256 CWalletTx::GetIssuanceBlindingFactor(const CWallet& wallet, unsigned int input_index, bool reissuance_token) const
{
    CAmount amount;
    uint256 factor;
    IssuanceData(*this, wallet, input_index, reissuance_token, amount, factor);
    return factor;
}

// Overwrites the slot without comparing it to the transaction; an entry that contradicts an
// explicit part is replaced at the next GetBlindingData call.
void CWalletTx::SetBlindingData(unsigned int map_index, const CPubKey& blinding_pubkey, CAmount value, const uint256& value_factor,
                                const CAsset& asset, const uint256& asset_factor) const
{
    std::string& blob = mapValue[BLINDING_DATA_KEY];
    SizeFor(blob, *tx, map_index);
    WriteEntry(EntryAt(blob, map_index), blinding_pubkey, value, value_factor, asset, asset_factor);
}

// Reads every slot through the cache, which also fills empty ones, and clears the marker of those
// still at -1. The next read tries them again, while opened entries stay.
void CWalletTx::ResetUnopenedBlindingData(const CWallet& wallet) const
{
    auto clear_marker = [&](size_t index) {
        // Looked up anew on each call, since the reads between calls may create or grow the
        // string.
        std::string& blob = mapValue[BLINDING_DATA_KEY];
        SizeFor(blob, *tx, index);
        EntryAt(blob, index)[OFF_MARKER] = 0;
    };
    for (unsigned int n = 0; n < tx->vout.size(); ++n) {
        if (GetOutputValueOut(wallet, n) == -1) clear_marker(n);
    }
    for (unsigned int i = 0; i < tx->vin.size(); ++i) {
        const CAssetIssuance& issuance = tx->vin[i].assetIssuance;
        // The null test must come first: an absent part also reports -1 but has no slot, so
        // clearing its offset could hit another part's entry.
        if (!issuance.nAmount.IsNull() && GetIssuanceAmount(wallet, i, false) == -1) {
            clear_marker(tx->vout.size() + GetPseudoInputOffset(i, false));
        }
        if (!issuance.nInflationKeys.IsNull() && GetIssuanceAmount(wallet, i, true) == -1) {
            clear_marker(tx->vout.size() + GetPseudoInputOffset(i, true));
        }
    }
}

} // namespace wallet
