// The legacy manager's key store, ownership test, signing and imports.
#include <wallet/legacy_spkm.h>

#include <chainparams.h>
#include <common/signmessage.h>
#include <crypto/ripemd160.h>
#include <logging.h>
#include <script/destination_io.h>
#include <util/bip32.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <wallet/store_points.h>

#include <stdexcept>

namespace wallet {

namespace {

// Holds a wallet's keys, redeem scripts and watched scripts, and decides from them which outputs
// the wallet owns and can sign for. The add methods change the in-memory maps first and then write
// the record through a WalletBatch; loading a script, watched script or encrypted key fills the
// maps alone. Private keys sit either in mapKeys in plain form or in m_crypted_keys, not in both,
// and Encrypt moves them from one to the other. ClassifyScript is the core of the ownership test,
// and IsMine and CanProvide read its verdict in different ways. The methods call one another while
// holding key_store_lock, so that lock must be re-entrant.
CPubKey PubKeyOfScript(const CScript& script)
{
    std::vector<std::vector<unsigned char>> solutions;
    // Other script types yield a default key, which callers detect with IsValid(). A
    // pay-to-pubkey-hash script therefore gives no key, since it holds just the hash.
    if (Solver(script, solutions) != TxoutType::PUBKEY) return CPubKey();
    CPubKey pubkey(solutions[0]);
    // Solver judges a key by its form, so the bytes must still be shown to be a real curve point
    // before anyone files the key under its ID.
    return pubkey.IsFullyValid() ? pubkey : CPubKey();
}

// Folds INVALID into ISMINE_NO: callers outside the classifier need not know whether a script is
// foreign or can't be spent in its context.
OwnershipClass ToOwnershipClass(ScriptOwnership r)
{
    switch (r) {
    case ScriptOwnership::NO:
    case ScriptOwnership::INVALID:
        return ISMINE_NO;
    case ScriptOwnership::WATCH_ONLY:
        return ISMINE_WATCH_ONLY;
    case ScriptOwnership::SPENDABLE:
        return ISMINE_SPENDABLE;
    }
    // There is no default case, so a compiler can warn when an enumerator is added and not
    // handled. The return below serves builds where assert is compiled out.
    assert(false);
    return ISMINE_NO;
}

/** The spent output of a record counts as missing when nothing of it is
 *  set. */
bool SpentOutputMissing(const CTxOut& out) { return out.IsNull(); }

} // namespace

// ---------------------------------------------------------------- store

void LegacyScriptPubKeyMan::UpdateTimeFirstKey(int64_t time)
{
    // Keeps the earliest known creation time. 0 stands for "nothing recorded yet" and 1 for
    // "unknown, assume the oldest". From 0, times 500, 300 and 400 give 500, 300 and 300; a time
    // of 0 then gives 1, and no later call raises it again.
    if (time <= 1) {
        m_time_first_key = 1;
    } else if (m_time_first_key == 0 || m_time_first_key > time) {
        m_time_first_key = time;
    }
}

bool LegacyScriptPubKeyMan::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    return AddKeyWithBatch(batch, key, pubkey);
}

// Stores a key in memory and on disk. With encryption on, the disk write happens deep inside
// AddKeyToStore, by way of AddEncryptedKey; with plain keys it happens at the end of this method.
bool LegacyScriptPubKeyMan::AddKeyWithBatch(WalletBatch& batch, const CKey& key, const CPubKey& pubkey)
{
    Lock lock(key_store_lock);
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    // Lends the caller's batch to AddEncryptedKey through the member, so the encrypted record
    // joins the same batch. A batch that is already set belongs to an outer call and must be
    // neither replaced nor cleared here.
    const bool own_batch = m_encrypted_batch == nullptr;
    if (own_batch) m_encrypted_batch = &batch;
    const bool stored = AddKeyToStore(key, pubkey);
    if (own_batch) m_encrypted_batch = nullptr;
    if (!stored) return false;

    // A key that can now sign should no longer be listed as watch-only, under either its
    // pubkey-hash script or its raw pubkey script.
    for (const CScript& script : {GetScriptForDestination(PKHash(pubkey)), GetScriptForRawPubKey(pubkey)}) {
        // The test matters because RemoveWatchOnly opens a batch and may send a notification even
        // for a script that was not watched.
        if (HaveWatchOnly(script)) RemoveWatchOnly(script);
    }

    if (!m_storage.HasEncryptionKeys()) {
        // The metadata is read from the map, so callers such as ImportPrivateKeys must set the
        // creation time before they add the key. A missing entry is created with default values.
        return batch.WritePrivateKey(pubkey, key.GetPrivKey(), m_key_metadata[pubkey.GetID()]);
    }
    m_storage.ClearBlankFlag(batch);
    return true;
}

// Without encryption this touches memory alone, which lets LoadKey share it. With encryption the
// key is encrypted under the master key and handed to AddEncryptedKey, which also writes it.
bool LegacyScriptPubKeyMan::AddKeyToStore(const CKey& key, const CPubKey& pubkey)
{
    Lock lock(key_store_lock);
    if (!m_storage.HasEncryptionKeys()) return FillableSigningProvider::AddKeyPubKey(key, pubkey);
    // A locked wallet has no master key in memory, so a new key could not be encrypted.
    if (m_storage.IsLocked()) return false;
    std::vector<unsigned char> crypted;
    if (!EncryptKey(m_storage.MasterKeyInMemory(), key, pubkey, crypted)) return false;
    return AddEncryptedKey(pubkey, crypted);
}

// Memory comes first: if StoreEncryptedKey refuses because plain keys are present, nothing is
// written to disk.
bool LegacyScriptPubKeyMan::AddEncryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret)
{
    if (!StoreEncryptedKey(pubkey, crypted_secret)) return false;
    Lock lock(key_store_lock);
    KeyMetadataRecord& meta = m_key_metadata[pubkey.GetID()];
    // The shared batch is set during AddKeyWithBatch, and during Encrypt when its caller passed
    // one. Otherwise the record goes out through a batch of its own.
    if (m_encrypted_batch != nullptr) return m_encrypted_batch->WriteCryptedKey(pubkey, crypted_secret, meta);
    WalletBatch batch(m_storage.GetDatabase());
    return batch.WriteCryptedKey(pubkey, crypted_secret, meta);
}

bool LegacyScriptPubKeyMan::StoreEncryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret)
{
    Lock lock(key_store_lock);
    if (!mapKeys.empty()) return false; // plain and encrypted keys never coexist
    // The public key is kept beside the secret because DecryptKey needs it, and because GetPubKey
    // must work while the wallet is locked.
    m_crypted_keys[pubkey.GetID()] = std::make_pair(pubkey, crypted_secret);
    LearnImpliedScripts(pubkey);
    return true;
}

bool LegacyScriptPubKeyMan::AddCScript(const CScript& redeem_script)
{
    WalletBatch batch(m_storage.GetDatabase());
    return AddScriptWithBatch(batch, redeem_script);
}

bool LegacyScriptPubKeyMan::AddScriptWithBatch(WalletBatch& batch, const CScript& script)
{
    // The in-memory store is changed before the disk, so a failed write returns false with the
    // script still known for this session.
    if (!FillableSigningProvider::AddCScript(script)) return false;
    if (!batch.WriteScript(CScriptID(script), script)) return false;
    m_storage.ClearBlankFlag(batch);
    return true;
}

// Shared by loading and adding, so it must not write to disk. Adding the same script twice has no
// further effect, because the scripts form a set.
bool LegacyScriptPubKeyMan::AddWatchOnlyInMemory(const CScript& script)
{
    Lock lock(key_store_lock);
    m_watch_only_scripts.insert(script);
    const CPubKey pubkey = PubKeyOfScript(script);
    // A raw pubkey script reveals the whole key, so it is also filed by key ID. WatchedPubKey can
    // then answer for a key whose secret the wallet does not hold.
    if (pubkey.IsValid()) {
        m_watch_keys[pubkey.GetID()] = pubkey;
        LearnImpliedScripts(pubkey);
    }
    return true;
}

bool LegacyScriptPubKeyMan::AddWatchOnlyWithBatch(WalletBatch& batch, const CScript& script, std::optional<int64_t> create_time)
{
    Lock lock(key_store_lock);
    // Without create_time the time already in the map is kept and written. The import methods rely
    // on this: they set the entry first and then call without a time.
    KeyMetadataRecord& meta = m_script_metadata[CScriptID(script)];
    if (create_time) meta.nCreateTime = *create_time;
    AddWatchOnlyInMemory(script);
    // A creation time still at 0 or 1 here pulls the wallet's first-key time down to 1.
    UpdateTimeFirstKey(meta.nCreateTime);
    NotifyWatchonlyChanged(true);
    if (!batch.WriteWatchOnly(script, meta)) return false;
    m_storage.ClearBlankFlag(batch);
    return true;
}

bool LegacyScriptPubKeyMan::AddWatchOnly(const CScript& script, std::optional<int64_t> create_time)
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    return AddWatchOnlyWithBatch(batch, script, create_time);
}

bool LegacyScriptPubKeyMan::RemoveWatchOnly(const CScript& script)
{
    bool none_left;
    {
        Lock lock(key_store_lock);
        m_watch_only_scripts.erase(script);
        const CPubKey pubkey = PubKeyOfScript(script);
        if (pubkey.IsValid()) m_watch_keys.erase(pubkey.GetID());
        none_left = m_watch_only_scripts.empty();
    }
    // Listeners hear false only once the last watched script is gone; removing one of several
    // sends nothing.
    if (none_left) NotifyWatchonlyChanged(false);
    WalletBatch batch(m_storage.GetDatabase());
    return batch.EraseWatchOnly(script);
}

bool LegacyScriptPubKeyMan::HaveWatchOnly() const
{
    Lock lock(key_store_lock);
    return !m_watch_only_scripts.empty();
}

bool LegacyScriptPubKeyMan::HaveWatchOnly(const CScript& script) const
{
    Lock lock(key_store_lock);
    return m_watch_only_scripts.count(script) > 0;
}

bool LegacyScriptPubKeyMan::WatchedPubKey(const CKeyHash& address, CPubKey& pubkey) const
{
    Lock lock(key_store_lock);
    auto it = m_watch_keys.find(address);
    if (it == m_watch_keys.end()) return false;
    pubkey = it->second;
    return true;
}

bool LegacyScriptPubKeyMan::HaveKey(const CKeyHash& address) const
{
    Lock lock(key_store_lock);
    // Looks in the one map that is in use. The answer does not depend on the wallet being
    // unlocked, so ownership tests also work while it is locked.
    if (m_storage.HasEncryptionKeys()) return m_crypted_keys.count(address) > 0;
    return FillableSigningProvider::HaveKey(address);
}

// With encryption on, false can mean an unknown key, a locked wallet or a failed decryption; the
// caller cannot tell these apart.
bool LegacyScriptPubKeyMan::GetKey(const CKeyHash& address, CKey& key) const
{
    Lock lock(key_store_lock);
    if (!m_storage.HasEncryptionKeys()) return FillableSigningProvider::GetKey(address, key);
    auto it = m_crypted_keys.find(address);
    if (it == m_crypted_keys.end()) return false;
    const KeyingMaterial& master = m_storage.MasterKeyInMemory();
    // An empty master key means the wallet is locked.
    if (master.empty()) return false;
    return DecryptKey(master, it->second.second, it->second.first, key);
}

// Falls back to watched keys, so success here does not imply that HaveKey is true for the same ID.
bool LegacyScriptPubKeyMan::GetPubKey(const CKeyHash& address, CPubKey& pubkey) const
{
    Lock lock(key_store_lock);
    if (!m_storage.HasEncryptionKeys()) {
        if (FillableSigningProvider::GetPubKey(address, pubkey)) return true;
        return WatchedPubKey(address, pubkey);
    }
    auto it = m_crypted_keys.find(address);
    if (it != m_crypted_keys.end()) {
        pubkey = it->second.first;
        return true;
    }
    return WatchedPubKey(address, pubkey);
}

std::set<CKeyHash> LegacyScriptPubKeyMan::GetKeys() const
{
    Lock lock(key_store_lock);
    if (!m_storage.HasEncryptionKeys()) return FillableSigningProvider::GetKeys();
    std::set<CKeyHash> ids;
    for (const auto& [id, entry] : m_crypted_keys) ids.insert(id);
    return ids;
}

// Returns true even for an unknown key. Without a recorded origin the key stands as its own root:
// the first four bytes of its ID become the fingerprint, and the caller's path is left as it was.
bool LegacyScriptPubKeyMan::GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& origin) const
{
    KeyMetadataRecord meta;
    {
        Lock lock(key_store_lock);
        auto it = m_key_metadata.find(keyid);
        if (it != m_key_metadata.end()) meta = it->second;
    }
    if (meta.has_key_origin) {
        origin = meta.key_origin;
    } else {
        std::copy(keyid.begin(), keyid.begin() + 4, origin.fingerprint.begin());
    }
    return true;
}

// Looks under the key ID first and then under the ID of the destination's script, where watched
// scripts keep their metadata. Returns a copy, or null when neither has an entry.
std::unique_ptr<KeyMetadataRecord> LegacyScriptPubKeyMan::GetMetadata(const CTxDestination& dest) const
{
    Lock lock(key_store_lock);
    const CKeyHash keyid = KeyIdForDestination(*this, dest);
    if (!keyid.IsNull()) {
        auto it = m_key_metadata.find(keyid);
        if (it != m_key_metadata.end()) return std::make_unique<KeyMetadataRecord>(it->second);
    }
    auto it = m_script_metadata.find(CScriptID(GetScriptForDestination(dest)));
    if (it != m_script_metadata.end()) return std::make_unique<KeyMetadataRecord>(it->second);
    return nullptr;
}

int64_t LegacyScriptPubKeyMan::GetTimeFirstKey() const
{
    Lock lock(key_store_lock);
    return m_time_first_key;
}

bool LegacyScriptPubKeyMan::HavePrivateKeys() const
{
    Lock lock(key_store_lock);
    return !mapKeys.empty() || !m_crypted_keys.empty();
}

// Forgets the pool indexes held in memory; the keys themselves stay.
void LegacyScriptPubKeyMan::RewriteDB()
{
    Lock lock(key_store_lock);
    setInternalKeyPool.clear();
    setExternalKeyPool.clear();
    m_pool_key_to_index.clear();
}

// ---------------------------------------------------------------- loading

bool LegacyScriptPubKeyMan::LoadKey(const CKey& key, const CPubKey& pubkey)
{
    Lock lock(key_store_lock);
    // A plain key after encrypted ones breaks the store the same way.
    if (!m_crypted_keys.empty()) return false;
    return AddKeyToStore(key, pubkey);
}

bool LegacyScriptPubKeyMan::LoadCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, bool checksum_valid)
{
    Lock lock(key_store_lock);
    if (!mapKeys.empty()) return false;
    // Clearing the flag makes the next CheckDecryptionKey try every key and rewrite the records,
    // instead of stopping after the first key that decrypts.
    if (!checksum_valid) m_keys_verified = false;
    return StoreEncryptedKey(pubkey, crypted_secret);
}

bool LegacyScriptPubKeyMan::LoadCScript(const CScript& script)
{
    if (script.size() > MAX_PUSH_SIZE) {
        WalletLogPrintf("%s: Warning: This wallet contains a redeemScript of size %i which exceeds maximum size %i thus can never be "
                        "redeemed. Do not use address %s.\n",
                        "LoadCScript", script.size(), MAX_PUSH_SIZE, EncodeDestination(ScriptHash(script)));
        // The script is left out of the store, but the result is still true so that one such
        // record does not count as a load failure.
        return true;
    }
    return FillableSigningProvider::AddCScript(script);
}

void LegacyScriptPubKeyMan::LoadKeyMetadata(const CKeyHash& keyid, const KeyMetadataRecord& meta)
{
    Lock lock(key_store_lock);
    // Earlier metadata for the same key is replaced, but the first-key time only moves towards the
    // past.
    UpdateTimeFirstKey(meta.nCreateTime);
    m_key_metadata[keyid] = meta;
}

void LegacyScriptPubKeyMan::LoadScriptMetadata(const CScriptID& script_id, const KeyMetadataRecord& meta)
{
    Lock lock(key_store_lock);
    UpdateTimeFirstKey(meta.nCreateTime);
    m_script_metadata[script_id] = meta;
}

bool LegacyScriptPubKeyMan::LoadWatchOnly(const CScript& script) { return AddWatchOnlyInMemory(script); }

void LegacyScriptPubKeyMan::LoadKeyPool(int64_t index, const KeyPoolEntry& entry)
{
    Lock lock(key_store_lock);
    // The pre-split mark is tested first, so an entry that carries it lands in that set whatever
    // fInternal says.
    if (entry.m_pre_split) {
        set_pre_split_keypool.insert(index);
    } else if (entry.fInternal) {
        setInternalKeyPool.insert(index);
    } else {
        setExternalKeyPool.insert(index);
    }
    // Records may arrive in any order, so the highest index is tracked rather than the last one
    // read.
    m_max_keypool_index = std::max(m_max_keypool_index, index);
    const CKeyHash keyid = entry.vchPubKey.GetID();
    m_pool_key_to_index[keyid] = index;
    if (m_key_metadata.count(keyid) == 0) m_key_metadata[keyid] = KeyMetadataRecord(entry.nTime);
}

void LegacyScriptPubKeyMan::LoadHDChain(const HDChainState& chain)
{
    Lock lock(key_store_lock);
    m_hd_chain = chain;
}

// ---------------------------------------------------------------- encryption

bool LegacyScriptPubKeyMan::Encrypt(const KeyingMaterial& master_key, WalletBatch* batch)
{
    Lock lock(key_store_lock);
    // AddEncryptedKey picks the batch up from this member, which lets the caller group all the new
    // records. With a null batch each key is written through its own.
    m_encrypted_batch = batch;
    // Resets the member on every way out, including the early returns, so no pointer to the
    // caller's batch outlives this call.
    struct Unset {
        WalletBatch*& ref;
        ~Unset() { ref = nullptr; }
    } unset{m_encrypted_batch};
    if (!m_crypted_keys.empty()) return false;
    // The moved keys keep their secrets in locked memory and are wiped when
    // the local map goes, on every path.
    std::map<CKeyHash, CKey> keys_to_encrypt;
    // mapKeys has to be empty before the loop, since StoreEncryptedKey refuses an encrypted key
    // while plain ones are present.
    keys_to_encrypt.swap(mapKeys);
    for (const auto& [id, key] : keys_to_encrypt) {
        const CPubKey pubkey = key.GetPubKey();
        std::vector<unsigned char> crypted;
        if (!EncryptKey(master_key, key, pubkey, crypted)) return false;
        if (!AddEncryptedKey(pubkey, crypted)) return false;
        util::ReachCrashPoint(SPKM_POINT_KEY_ENCRYPTED);
    }
    return true;
}

// Tests whether the master key fits the stored keys. While m_keys_verified is false every key is
// tried and rewritten; after that, one successful decryption is enough.
bool LegacyScriptPubKeyMan::CheckDecryptionKey(const KeyingMaterial& master_key, bool accept_no_keys)
{
    Lock lock(key_store_lock);
    // Plain keys beside encrypted ones (a damaged file): no master key can
    // make such a store whole.
    if (!mapKeys.empty()) return false;
    // With no encrypted keys there is nothing that could fail, so the check passes.
    bool some_passed = m_crypted_keys.empty();
    bool one_failed = false;
    {
        WalletBatch batch(m_storage.GetDatabase());
        // The first check rewrites every record: one transaction for all.
        const bool in_txn = !m_keys_verified && batch.TxnBegin();
        for (const auto& [id, entry] : m_crypted_keys) {
            CKey key;
            if (!DecryptKey(master_key, entry.second, entry.first, key)) {
                one_failed = true;
                // A failure on the very first key looks like a wrong master key and returns false.
                // A failure after a success, say on the second of three keys, means damaged data
                // and ends in the exception below.
                break;
            }
            some_passed = true;
            if (m_keys_verified) break;
            (void)batch.WriteCryptedKey(entry.first, entry.second, m_key_metadata[id]);
        }
        if (in_txn) (void)batch.TxnCommit();
    }
    if (some_passed && one_failed) {
        LogPrintf("The wallet is probably corrupted: Some keys decrypt but not all.\n");
        throw std::runtime_error("Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
    }
    if (one_failed) return false;
    m_keys_verified = true;
    return true;
}

// ---------------------------------------------------------------- scripts of keys

void LegacyScriptPubKeyMan::AddWitnessScriptsForKey(const CPubKey& key, OutputType type)
{
    assert(type != OutputType::BECH32M);
    // Version 0 witness programs require compressed keys, so an uncompressed key gets no script
    // here.
    if (!key.IsCompressed() || (type != OutputType::P2SH_SEGWIT && type != OutputType::BECH32)) return;
    const CScript witprog = GetScriptForDestination(WitnessV0KeyHash(key.GetID()));
    // Needs the public key to be known to this manager already, so the key must be added before
    // this is called.
    assert(CanSolveScript(*this, witprog));
    // Storing the witness program is what makes a native witness output count as owned:
    // ClassifyScript ignores one at top level unless its script is in the store.
    AddCScript(witprog);
}

// One call covers both segwit types, since P2SH_SEGWIT and BECH32 store the same witness program.
void LegacyScriptPubKeyMan::AddAllWitnessScriptsForKey(const CPubKey& key) { AddWitnessScriptsForKey(key, OutputType::P2SH_SEGWIT); }

// ---------------------------------------------------------------- ownership

ScriptOwnership LegacyScriptPubKeyMan::ClassifyScript(const CScript& script, OwnershipContext ctx, bool follow) const
{
    ScriptOwnership r = ScriptOwnership::NO;
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType kind = Solver(script, solutions);
    switch (kind) {
    case TxoutType::PUBKEY: {
        // Witness spends accept only compressed keys, which are 33 bytes long; a 65-byte key makes
        // the output unspendable.
        if (ctx == OwnershipContext::WITNESS_V0 && solutions[0].size() != 33) return ScriptOwnership::INVALID;
        if (HaveKey(CPubKey(solutions[0]).GetID())) r = ScriptOwnership::SPENDABLE;
        break;
    }
    case TxoutType::PUBKEYHASH: {
        const CKeyHash keyid{Blob160(solutions[0])};
        if (ctx == OwnershipContext::WITNESS_V0) {
            CPubKey pubkey;
            // The key's form can be checked only if the public key is known. With just the hash,
            // the script falls through to HaveKey.
            if (GetPubKey(keyid, pubkey) && !pubkey.IsCompressed()) return ScriptOwnership::INVALID;
        }
        if (HaveKey(keyid)) r = ScriptOwnership::SPENDABLE;
        break;
    }
    case TxoutType::SCRIPTHASH: {
        // P2SH is evaluated only at the outermost level, so a script hash nested in P2SH or in a
        // witness could not be spent as one.
        if (ctx != OwnershipContext::TOP) return ScriptOwnership::INVALID;
        const CScriptID id{Blob160(solutions[0])};
        CScript sub;
        if (GetCScript(id, sub)) {
            r = follow ? ClassifyScript(sub, OwnershipContext::P2SH, true) : ScriptOwnership::SPENDABLE;
            if (r == ScriptOwnership::INVALID) return r;
        }
        break;
    }
    case TxoutType::WITNESS_V0_KEYHASH: {
        if (ctx == OwnershipContext::WITNESS_V0) return ScriptOwnership::INVALID;
        // Holding the key is not enough for a native witness output: its program must also be in
        // the script store. Inside P2SH the test is not needed, because the program was itself
        // just found there.
        if (ctx == OwnershipContext::TOP && !HaveCScript(CScriptID(CScript() << OP_0 << solutions[0]))) break;
        // A key-hash program is spent as if it were a pay-to-pubkey-hash script, so that script is
        // classified in the witness context, which adds the compressed-key rule.
        r = ClassifyScript(GetScriptForDestination(PKHash(CKeyHash(Blob160(solutions[0])))), OwnershipContext::WITNESS_V0, true);
        if (r == ScriptOwnership::INVALID) return r;
        break;
    }
    case TxoutType::WITNESS_V0_SCRIPTHASH: {
        if (ctx == OwnershipContext::WITNESS_V0) return ScriptOwnership::INVALID;
        if (ctx == OwnershipContext::TOP && !HaveCScript(CScriptID(CScript() << OP_0 << solutions[0]))) break;
        unsigned char hash[CRIPEMD160::OUTPUT_SIZE];
        // The program is the SHA256 of the script, and a script ID is the RIPEMD160 of that
        // SHA256. Hashing the program once more gives the ID under which the script is stored.
        CRIPEMD160().Write(solutions[0].data(), solutions[0].size()).Finalize(hash);
        const CScriptID id{Blob160(std::span<const unsigned char>(hash, sizeof(hash)))};
        CScript sub;
        if (GetCScript(id, sub)) {
            r = follow ? ClassifyScript(sub, OwnershipContext::WITNESS_V0, true) : ScriptOwnership::SPENDABLE;
            if (r == ScriptOwnership::INVALID) return r;
        }
        break;
    }
    case TxoutType::MULTISIG: {
        // A bare multisig output is not treated as spendable, even when the wallet holds all its
        // keys; it can still be watch-only.
        if (ctx == OwnershipContext::TOP) break;
        // Solver returns the required count, the keys and the total. A 2-of-3 script gives five
        // entries, and the range keeps entries 1 to 3.
        std::vector<std::vector<unsigned char>> keys(solutions.begin() + 1, solutions.begin() + solutions.size() - 1);
        if (ctx == OwnershipContext::WITNESS_V0) {
            for (const auto& k : keys) {
                if (k.size() != 33) return ScriptOwnership::INVALID;
            }
        }
        // Every key must be held, not just the required number. With two keys of a 2-of-3 the
        // wallet could sign, but the co-signers could spend too, so the output does not count as
        // its own.
        bool all = !keys.empty();
        for (const auto& k : keys) {
            if (!HaveKey(CPubKey(k).GetID())) {
                all = false;
                break;
            }
        }
        if (all) r = ScriptOwnership::SPENDABLE;
        break;
    }
    case TxoutType::OP_TRUE:
        if (Params().AnyoneCanSpendAreMine()) r = ScriptOwnership::SPENDABLE;
        break;
    default:
        break;
    }
    // Watching is the last resort: it applies only when nothing stronger was found, so a spendable
    // script that is also watched stays SPENDABLE.
    if (r == ScriptOwnership::NO && HaveWatchOnly(script)) r = ScriptOwnership::WATCH_ONLY;
    return r;
}

OwnershipClass LegacyScriptPubKeyMan::IsMine(const CScript& script) const
{
    return ToOwnershipClass(ClassifyScript(script, OwnershipContext::TOP, true));
}

// Asks a wider question than IsMine: whether this manager can help with the script at all. A known
// redeem script suffices, as does a single held key among several.
bool LegacyScriptPubKeyMan::CanProvide(const CScript& script, SignatureData& sigdata)
{
    const ScriptOwnership r = ClassifyScript(script, OwnershipContext::TOP, false);
    if (r == ScriptOwnership::WATCH_ONLY || r == ScriptOwnership::SPENDABLE) return true;
    // A trial run with dummy signatures collects the keys that the script calls for into sigdata,
    // which the caller sees changed. One held key, for example in a bare 2-of-3, is then enough.
    ProduceScriptSignature(*this, g_dummy_creator, script, sigdata);
    for (const auto& [id, entry] : sigdata.signatures) {
        if (HaveKey(id)) return true;
    }
    return false;
}

std::unique_ptr<SigningProvider> LegacyScriptPubKeyMan::GetSolvingProvider(const CScript&) const
{
    return std::make_unique<LegacySigningProvider>(*this);
}

// ---------------------------------------------------------------- signing

bool LegacyScriptPubKeyMan::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                                            std::map<int, bilingual_str>& input_errors) const
{
    return SignTransactionInputs(tx, *this, coins, sighash, Params().GetConsensus().hashGenesisBlock, input_errors);
}

SigningOutcome LegacyScriptPubKeyMan::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    CKey key;
    // GetKey also fails while the wallet is locked, so that case is reported as a missing private
    // key too.
    if (!GetKey(ToKeyID(pkhash), key)) return SigningOutcome::SIGNING_NO_PRIVATE_KEY;
    if (SignTextMessage(key, message, str_sig)) return SigningOutcome::SIGNING_OK;
    return SigningOutcome::SIGN_FAILED;
}

// Fills inputs first and outputs after. An error return leaves the inputs handled so far changed,
// and n_signed holds the count up to that point.
TransactionError LegacyScriptPubKeyMan::FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type, bool sign,
                                                 bool bip32derivs, int* n_signed, bool finalize) const
{
    if (n_signed) *n_signed = 0;
    // Secrets are hidden unless signing is asked for, and key origins unless derivation paths are
    // wanted, so one signing routine serves all the modes.
    const HidingSigningProvider provider(*this, !sign, !bip32derivs);
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        const PSBTInput& input = psbt.inputs[i];
        if (input.IsFinal()) continue;
        if (sign && input.sighash_type && *input.sighash_type != sighash_type) return TransactionError::SIGHASH_DIFFERS;
        if (input.non_witness_utxo) {
            // The output index comes from the input itself, or else from the unsigned transaction,
            // or else is 0. Index 2 into a previous transaction with two outputs is out of range
            // and reported as INPUTS_MISSING.
            const uint32_t vout = input.prev_out.value_or(psbt.unsigned_tx && i < psbt.unsigned_tx->vin.size() ? psbt.unsigned_tx->vin[i].prevout.n : 0);
            if (vout >= input.non_witness_utxo->vout.size()) return TransactionError::INPUTS_MISSING;
        } else if (SpentOutputMissing(input.witness_utxo)) {
            // An input without any spent output is passed over without an error, unless it is a
            // peg-in with both a value and a claim script.
            if (!(input.m_peg_in_value && !input.m_peg_in_claim_script.empty())) continue;
        }
        SignOnePsbtInput(provider, psbt, int(i), &txdata, sighash_type, nullptr, finalize);
        // When signing, only inputs that end up final are counted; otherwise each input processed
        // here counts. Inputs skipped above are not included.
        if (n_signed && (!sign || psbt.inputs[i].IsFinal())) ++*n_signed;
    }
    // Outputs need only scripts and key origins, so secrets stay hidden here even when signing.
    const HidingSigningProvider out_provider(*this, true, !bip32derivs);
    for (size_t i = 0; i < psbt.outputs.size(); ++i) FillPsbtOutputFromProvider(out_provider, psbt, int(i));
    return TransactionError::OK;
}

// ---------------------------------------------------------------- imports

bool LegacyScriptPubKeyMan::ImportRedeemScripts(const std::set<CScript>& scripts, int64_t timestamp)
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    for (const CScript& script : scripts) {
        const CScriptID id(script);
        if (HaveCScript(id)) {
            WalletLogPrintf("Already have script %s, skipping\n", ToHexString(std::span<const uint8_t>(script.data(), script.size())));
            continue;
        }
        if (!AddScriptWithBatch(batch, script)) return false;
        // A timestamp of 0 or less leaves the script's metadata and the wallet's first-key time
        // unchanged.
        if (timestamp > 0) m_script_metadata[id].nCreateTime = timestamp;
    }
    if (timestamp > 0) UpdateTimeFirstKey(timestamp);
    return true;
}

bool LegacyScriptPubKeyMan::ImportPrivateKeys(const std::map<CKeyHash, CKey>& privkey_map, int64_t timestamp)
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    for (const auto& [id, key] : privkey_map) {
        const CPubKey pubkey = key.GetPubKey();
        assert(key.VerifyPubKey(pubkey));
        if (HaveKey(id)) {
            WalletLogPrintf("Already have key with pubkey %s, skipping\n", ToHexString(std::span<const uint8_t>(pubkey.data(), pubkey.size())));
            continue;
        }
        // Must come before AddKeyWithBatch, which writes this metadata to disk together with the
        // key.
        m_key_metadata[id].nCreateTime = timestamp;
        if (!AddKeyWithBatch(batch, key, pubkey)) return false;
        UpdateTimeFirstKey(timestamp);
    }
    return true;
}

bool LegacyScriptPubKeyMan::ImportPublicKeys(const std::vector<CKeyHash>& ordered_pubkeys, const std::map<CKeyHash, CPubKey>& pubkey_map,
                                             const std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>>& key_origins, bool add_keypool,
                                             bool internal, int64_t timestamp)
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    // Origins are recorded for every listed key, including those skipped below because their
    // public key is already known.
    for (const auto& [id, entry] : key_origins) (void)AddKeyOriginWithBatch(batch, entry.first, entry.second);
    // The vector, not the map, sets the order, so keys enter the key pool in the sequence the
    // caller gave. IDs missing from the map are passed over.
    for (const CKeyHash& id : ordered_pubkeys) {
        auto it = pubkey_map.find(id);
        if (it == pubkey_map.end()) continue;
        const CPubKey& pubkey = it->second;
        CPubKey known;
        if (GetPubKey(id, known)) {
            WalletLogPrintf("Already have pubkey %s, skipping\n", ToHexString(std::span<const uint8_t>(known.data(), known.size())));
            continue;
        }
        const CScript script = GetScriptForRawPubKey(pubkey);
        // Set before the call below, which takes the creation time from this entry when it is
        // given none.
        m_script_metadata[CScriptID(script)].nCreateTime = timestamp;
        if (!AddWatchOnlyWithBatch(batch, script)) return false;
        m_key_metadata[id].nCreateTime = timestamp;
        if (add_keypool) {
            AddKeypoolPubkeyWithDB(pubkey, internal, batch);
            NotifyCanGetAddressesChanged();
        }
    }
    return true;
}

bool LegacyScriptPubKeyMan::ImportOutputScripts(const std::set<CScript>& output_scripts, bool have_solving_data, int64_t timestamp)
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    for (const CScript& script : output_scripts) {
        // With solving data, a script that already counts as owned, even as watch-only, needs no
        // entry of its own. Without it each script is added, and a repeated import replaces its
        // timestamp.
        if (have_solving_data && IsMine(script) != ISMINE_NO) continue;
        m_script_metadata[CScriptID(script)].nCreateTime = timestamp;
        if (!AddWatchOnlyWithBatch(batch, script)) return false;
    }
    return true;
}

bool LegacyScriptPubKeyMan::AddKeyOriginWithBatch(WalletBatch& batch, const CPubKey& pubkey, const KeyOrigin& info)
{
    Lock lock(key_store_lock);
    KeyMetadataRecord& meta = m_key_metadata[pubkey.GetID()];
    meta.key_origin.fingerprint = info.fingerprint;
    meta.key_origin.path = info.path;
    meta.has_key_origin = true;
    // The text form is derived from the same path, so the two stay in step. The entry's creation
    // time is left alone.
    meta.hdKeypath = WriteHDKeypath(info.path);
    return batch.WriteKeyMetadata(meta, pubkey, true);
}

} // namespace wallet
