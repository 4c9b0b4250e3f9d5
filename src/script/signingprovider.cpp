/*
 * Answers key and script lookups from in-memory maps, and finds the single key behind a
 * destination. The flat provider reads maps its callers fill and takes no lock, while the fillable
 * one copies results out under a recursive mutex. Adding a compressed key to the latter also
 * stores the script that the search behind a script-hash destination later asks for. That search
 * uses the abstract interface, so it works with either store.
 */
#include <script/signingprovider.h>

#include <logging.h>

#include <variant>

namespace {
const SigningProvider g_empty_provider_instance;

// One find serves both the test and the read, and a miss leaves out unchanged.
template <typename M, typename K, typename V> bool LookupIn(const M& map, const K& key, V& out)
{
    auto it = map.find(key);
    if (it == map.end()) return false;
    out = it->second;
    return true;
}
} // namespace

const SigningProvider& g_empty_signing_provider = g_empty_provider_instance;

bool FlatSigningProvider::GetCScript(const CScriptID& scriptid, CScript& script) const { return LookupIn(scripts, scriptid, script); }

bool FlatSigningProvider::GetPubKey(const CKeyHash& keyid, CPubKey& pubkey) const { return LookupIn(pubkeys, keyid, pubkey); }

// The map keeps the public key beside the origin, so its value is a pair that LookupIn could not
// assign to origin.
bool FlatSigningProvider::GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& origin) const
{
    auto it = origins.find(keyid);
    if (it == origins.end()) return false;
    origin = it->second.second;
    return true;
}

bool FlatSigningProvider::GetKey(const CKeyHash& keyid, CKey& key) const { return LookupIn(keys, keyid, key); }

bool FlatSigningProvider::GetTaprootSpendData(const CSchnorrPubKey& output_key, TaprootSpendData& spenddata) const
{
    return LookupIn(taproot_spend_data, output_key, spenddata);
}

FlatSigningProvider CombineSigningProviders(const FlatSigningProvider& a, const FlatSigningProvider& b)
{
    FlatSigningProvider ret = a;
    // Map insert skips a key that is already present, which is what lets the entries copied from a
    // survive.
    ret.scripts.insert(b.scripts.begin(), b.scripts.end());
    ret.pubkeys.insert(b.pubkeys.begin(), b.pubkeys.end());
    ret.keys.insert(b.keys.begin(), b.keys.end());
    ret.origins.insert(b.origins.begin(), b.origins.end());
    for (const auto& [output_key, spenddata] : b.taproot_spend_data) {
        // The subscript creates empty spend data for an output key that a lacks, and Merge then
        // fills it. A plain insert would lose b's control blocks for a shared key.
        ret.taproot_spend_data[output_key].Merge(spenddata);
    }
    return ret;
}

CKeyHash KeyIdForDestination(const SigningProvider& provider, const CTxDestination& dest)
{
    if (const auto* id = std::get_if<PKHash>(&dest)) return ToKeyID(*id);
    if (const auto* witness_id = std::get_if<WitnessV0KeyHash>(&dest)) return ToKeyID(*witness_id);
    if (const auto* script_hash = std::get_if<ScriptHash>(&dest)) {
        CScript script;
        CTxDestination inner;
        // Knowing the script is not enough: a redeem script of another kind, such as multisig,
        // ends with the all-zero id.
        if (provider.GetCScript(ToScriptID(*script_hash), script) && ExtractDestination(script, inner)) {
            if (const auto* inner_id = std::get_if<WitnessV0KeyHash>(&inner)) return ToKeyID(*inner_id);
        }
        return CKeyHash();
    }
    if (const auto* output_key = std::get_if<WitnessV1Taproot>(&dest)) {
        TaprootSpendData spenddata;
        const CSchnorrPubKey& key = *output_key;
        if (!provider.GetTaprootSpendData(key, spenddata)) return CKeyHash();
        // A non-zero root means script paths exist, so the internal key is not the sole way to
        // spend.
        if (spenddata.internal_key == CSchnorrPubKey() || !spenddata.merkle_root.IsNull()) return CKeyHash();
        // An x-only key carries no parity, so the full key cannot be read from it. The first
        // candidate the provider knows settles it.
        for (const CKeyHash& candidate : spenddata.internal_key.CandidateKeyIds()) {
            CPubKey pubkey;
            if (provider.GetPubKey(candidate, pubkey)) return pubkey.GetID();
        }
    }
    return CKeyHash();
}

// ---- fillable provider ----

void FillableSigningProvider::LearnImpliedScripts(const CPubKey& pubkey)
{
    // Only compressed keys have a version-0 key-hash output. Its script id is
    // also what the script-hash output wrapping it commits to.
    if (!pubkey.IsCompressed()) return;
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(pubkey.GetID()));
    mapScripts[CScriptID(script)] = script;
}

bool FillableSigningProvider::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    // The entry is filed under the id of the given public key, while GetPubKey derives its answer
    // from the private key, so the caller must pass a matching pair.
    mapKeys[pubkey.GetID()] = key;
    LearnImpliedScripts(pubkey);
    return true;
}

bool FillableSigningProvider::GetPubKey(const CKeyHash& address, CPubKey& pubkey_out) const
{
    CKey key;
    if (!GetKey(address, key)) return false;
    pubkey_out = key.GetPubKey();
    return true;
}

bool FillableSigningProvider::HaveKey(const CKeyHash& address) const
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    return mapKeys.count(address) > 0;
}

std::set<CKeyHash> FillableSigningProvider::GetKeys() const
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    std::set<CKeyHash> ids;
    for (const auto& [id, key] : mapKeys) ids.insert(id);
    return ids;
}

bool FillableSigningProvider::GetKey(const CKeyHash& address, CKey& key_out) const
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    auto it = mapKeys.find(address);
    if (it == mapKeys.end()) return false;
    key_out = it->second;
    return true;
}

bool FillableSigningProvider::AddCScript(const CScript& redeem_script)
{
    // A redeem script is spent as one pushed stack element, so 520 bytes pass and 521 are refused.
    if (redeem_script.size() > MAX_PUSH_SIZE) {
        return error("FillableSigningProvider::AddCScript(): redeemScripts > %i bytes are invalid", MAX_PUSH_SIZE);
    }
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    mapScripts[CScriptID(redeem_script)] = redeem_script;
    return true;
}

bool FillableSigningProvider::HaveCScript(const CScriptID& hash) const
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    return mapScripts.count(hash) > 0;
}

std::set<CScriptID> FillableSigningProvider::GetCScripts() const
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    std::set<CScriptID> ids;
    for (const auto& [id, script] : mapScripts) ids.insert(id);
    return ids;
}

bool FillableSigningProvider::GetCScript(const CScriptID& hash, CScript& redeem_script_out) const
{
    std::lock_guard<std::recursive_mutex> lock(key_store_lock);
    auto it = mapScripts.find(hash);
    if (it == mapScripts.end()) return false;
    redeem_script_out = it->second;
    return true;
}
