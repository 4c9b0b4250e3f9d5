// The legacy manager's HD chain, key pool, reservations and use detection.
#include <wallet/legacy_spkm.h>

#include <common/args.h>
#include <util/alloc_failure.h>
#include <util/bip32.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/derivation_ceiling.h>
#include <wallet/out_of_memory.h>
#include <wallet/store_points.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace wallet {

namespace {
// Keys are made ahead of need, from an HD seed or at random, and held in a numbered pool until an
// address is wanted. Three sets keep the pool's indexes, while the entries themselves are database
// records. A top-up generates keys and adds their indexes; a reservation takes the lowest index,
// which is then kept (record erased) or returned. When a script on the chain uses a pooled key, it
// and the older entries are consumed and the pool is refilled. Key_store_lock guards this state
// and is taken again by nested calls, so it has to be re-entrant.
constexpr uint32_t HARDENED = 0x80000000u;
} // namespace

// ---------------------------------------------------------------- HD chain

bool LegacyScriptPubKeyMan::IsHDEnabled() const { return !m_hd_chain.seed_id.IsNull(); }

// True with an HD seed, or when the wallet's version does not support HD and random keys are used.
// A wallet that supports HD but has no seed gets false, and SetupGeneration then creates the seed.
bool LegacyScriptPubKeyMan::MayGenerateKeys() const
{
    Lock lock(key_store_lock);
    return IsHDEnabled() || !m_storage.CanSupportFeature(FEATURE_HD);
}

// The seed is stored like an ordinary private key under the hash of its public key. The result is
// false when GetKey cannot supply that key or the master key made from it is invalid.
bool LegacyScriptPubKeyMan::MasterOfSeed(const CKeyHash& seed_id, CExtendedKey& master) const
{
    CKey seed;
    if (!GetKey(seed_id, seed)) return false;
    master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed.begin(), seed.size())));
    return master.key.IsValid();
}

// The seed is a fresh random key with a compressed public key. It is stored but not yet in use;
// InstallHDSeed makes it the active one.
CPubKey LegacyScriptPubKeyMan::MakeNewSeed()
{
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    CKey key;
    key.MakeNewKey(true);
    return DeriveNewSeed(key);
}

CPubKey LegacyScriptPubKeyMan::DeriveNewSeed(const CKey& key)
{
    const CPubKey seed = key.GetPubKey();
    assert(key.VerifyPubKey(seed));
    KeyMetadataRecord meta(GetTimeSeconds());
    // The path "s" marks the key as a seed rather than a derived key, and its seed id is its own
    // id. AddKeyOriginsToMetadata relies on this mark to skip it.
    meta.hdKeypath = "s";
    meta.hd_seed_id = seed.GetID();
    Lock lock(key_store_lock);
    // Entered before the key is added, so the metadata can already be found while AddKeyPubKey
    // runs.
    m_key_metadata[seed.GetID()] = meta;
    if (!AddKeyPubKey(key, seed)) throw std::runtime_error("DeriveNewSeed: AddKeyPubKey failed");
    return seed;
}

// Starts a new active chain for a seed that is already stored. The pool still holds keys from
// before; SetupGeneration and Upgrade call NewKeyPool afterwards to replace them.
void LegacyScriptPubKeyMan::InstallHDSeed(const CPubKey& seed)
{
    Lock lock(key_store_lock);
    HDChainState chain;
    // The version records whether the chain has a separate internal branch, which depends on what
    // the wallet supports at this moment.
    chain.nVersion = m_storage.CanSupportFeature(FEATURE_HD_SPLIT) ? HDChainState::VERSION_HD_CHAIN_SPLIT : HDChainState::VERSION_HD_BASE;
    chain.seed_id = seed.GetID();
    AddHDChain(chain);
    NotifyCanGetAddressesChanged();
    WalletBatch batch(m_storage.GetDatabase());
    m_storage.ClearBlankFlag(batch);
}

void LegacyScriptPubKeyMan::AddHDChain(const HDChainState& chain)
{
    Lock lock(key_store_lock);
    {
        // Written before memory changes: if the write fails, the exception leaves the old chain
        // active and the inactive chains as they were.
        WalletBatch batch(m_storage.GetDatabase());
        if (!batch.WriteHDChain(chain)) throw std::runtime_error("AddHDChain: writing chain failed");
    }
    // The old chain is still needed, because keys derived from its seed can go on receiving
    // payments. MarkUnusedAddresses extends it when that happens.
    if (!m_hd_chain.seed_id.IsNull()) RegisterInactiveChain(m_hd_chain);
    m_hd_chain = chain;
}

void LegacyScriptPubKeyMan::RegisterInactiveChain(const HDChainState& chain)
{
    Lock lock(key_store_lock);
    assert(!chain.seed_id.IsNull());
    // Both next indexes start at 0, meaning no use has been seen. An entry already present for
    // this seed is overwritten.
    m_inactive_hd_chains[chain.seed_id] = InactiveChain{chain, 0, 0};
}

std::map<CKeyHash, LegacyScriptPubKeyMan::InactiveChain> LegacyScriptPubKeyMan::GetInactiveHDChains() const
{
    Lock lock(key_store_lock);
    return m_inactive_hd_chains;
}

// Makes one key, records its metadata and stores it through the caller's batch, so it belongs to
// the transaction open there. Adding it to the pool is left to the caller. The chain is passed by
// reference because derivation advances its counter.
CPubKey LegacyScriptPubKeyMan::GenerateNewKey(WalletBatch& batch, HDChainState& chain, bool internal)
{
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
    // InstallHDSeed clears the blank flag, so a seed has to be installed before keys are
    // generated.
    assert(!m_storage.IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
    Lock lock(key_store_lock);
    const bool compressed = m_storage.CanSupportFeature(FEATURE_COMPRESSED_KEYS);
    CKey secret;
    KeyMetadataRecord meta(GetTimeSeconds());
    if (IsHDEnabled()) {
        // Without the chain split there is only the external branch, so a request for an internal
        // key is served from it too.
        DeriveNewChildKey(batch, meta, secret, chain, m_storage.CanSupportFeature(FEATURE_HD_SPLIT) ? internal : false);
    } else {
        secret.MakeNewKey(compressed);
    }
    if (compressed) m_storage.RaiseWalletVersion(FEATURE_COMPRESSED_KEYS, nullptr);
    const CPubKey pubkey = secret.GetPubKey();
    assert(secret.VerifyPubKey(pubkey));
    m_key_metadata[pubkey.GetID()] = meta;
    UpdateTimeFirstKey(meta.nCreateTime);
    if (!AddKeyWithBatch(batch, secret, pubkey)) throw std::runtime_error("GenerateNewKey: AddKey failed");
    return pubkey;
}

// Derives the next unused key on the path m/0'/0'/n' (external) or m/0'/1'/n' (internal), with all
// steps hardened. The result goes into secret, its origin into metadata, and the chain's counter
// moves past it.
void LegacyScriptPubKeyMan::DeriveNewChildKey(WalletBatch& batch, KeyMetadataRecord& metadata, CKey& secret, HDChainState& chain,
                                              bool internal)
{
    CExtendedKey master;
    if (!MasterOfSeed(chain.seed_id, master)) throw std::runtime_error("DeriveNewChildKey: seed not found");
    CExtendedKey account, branch, child;
    if (!master.Derive(account, HARDENED | 0)) throw std::runtime_error("DeriveNewChildKey: derivation failed");
    if (internal) assert(m_storage.CanSupportFeature(FEATURE_HD_SPLIT));
    if (!account.Derive(branch, HARDENED | (internal ? 1 : 0))) throw std::runtime_error("DeriveNewChildKey: derivation failed");
    // Repeats while the store already holds the derived key. With the counter at 5 and key 5
    // already held, the second pass derives key 6, overwrites the path with that of key 6 and
    // leaves the counter at 7.
    do {
        // A reference into chain, so the increment below reaches the caller's chain state.
        uint32_t& counter = internal ? chain.nInternalChainCounter : chain.nExternalChainCounter;
        const uint32_t n = counter;
        if (!branch.Derive(child, n | HARDENED)) throw std::runtime_error("DeriveNewChildKey: derivation failed");
        metadata.hdKeypath = std::string(internal ? "m/0'/1'/" : "m/0'/0'/") + std::to_string(n) + "'";
        metadata.key_origin.path = {HARDENED | 0, HARDENED | (internal ? 1u : 0u), HARDENED | n};
        ++counter;
    } while (HaveKey(child.key.GetPubKey().GetID()));
    secret = child.key;
    metadata.hd_seed_id = chain.seed_id;
    // The origin fingerprint is the first four bytes of the master public key's hash, as BIP 32
    // defines it.
    const CKeyHash master_id = master.key.GetPubKey().GetID();
    std::copy(master_id.begin(), master_id.begin() + 4, metadata.key_origin.fingerprint.begin());
    metadata.has_key_origin = true;
    // Only the active chain is written here. For an inactive chain the advanced counter stays in
    // the in-memory entry.
    if (chain.seed_id == m_hd_chain.seed_id && !batch.WriteHDChain(chain)) {
        throw std::runtime_error("DeriveNewChildKey: writing HD chain model failed");
    }
}

// Fills in fingerprint and numeric path for derived keys whose metadata has only the text path.
// The seeds' private keys are needed, hence the return when the wallet is locked; the flag says
// that the work has been done already.
void LegacyScriptPubKeyMan::AddKeyOriginsToMetadata()
{
    Lock lock(key_store_lock);
    if (m_storage.IsLocked() || m_storage.IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA)) return;
    WalletBatch batch(m_storage.GetDatabase());
    for (auto& [id, meta] : m_key_metadata) {
        // Skips keys that came from no seed, keys that have their origin already, and the seeds
        // themselves.
        if (meta.hd_seed_id.IsNull() || meta.has_key_origin || meta.hdKeypath == "s") continue;
        CExtendedKey master;
        if (!MasterOfSeed(meta.hd_seed_id, master)) {
            // No fingerprint from a key the store does not hold.
            WalletLogPrintf("%s: seed of key %s not found, key origin not added\n", "AddKeyOriginsToMetadata",
                            ToHexString(std::span<const uint8_t>(id.begin(), id.size())));
            continue;
        }
        const CKeyHash master_id = master.key.GetPubKey().GetID();
        std::copy(master_id.begin(), master_id.begin() + 4, meta.key_origin.fingerprint.begin());
        if (!ParseHDKeypath(meta.hdKeypath, meta.key_origin.path)) throw std::runtime_error("Invalid stored hdKeypath");
        meta.has_key_origin = true;
        if (meta.nVersion < KeyMetadataRecord::VERSION_WITH_KEY_ORIGIN) meta.nVersion = KeyMetadataRecord::VERSION_WITH_KEY_ORIGIN;
        CPubKey pubkey;
        if (GetPubKey(id, pubkey)) (void)batch.WriteKeyMetadata(meta, pubkey, true);
    }
}

// ---------------------------------------------------------------- pool storage and top-up

unsigned int LegacyScriptPubKeyMan::TargetSize(unsigned int size) const
{
    // A size of 0 stands for the configured -keypool value.
    if (size > 0) return size;
    // The setting is limited to the range of unsigned int and to at least 1: -keypool=0 and
    // -keypool=-5 both give 1.
    return (unsigned int)std::max<int64_t>(std::min<int64_t>(g_args.GetIntArg("-keypool", DEFAULT_KEYPOOL_SIZE), std::numeric_limits<unsigned int>::max()), 1);
}

// Gives the key the next index and writes the record before the sets learn of it, so no index is
// pooled without a record. A failed write leaves a gap in the numbering, which does no harm
// because only the order matters.
void LegacyScriptPubKeyMan::AddKeypoolPubkeyWithDB(const CPubKey& pubkey, bool internal, WalletBatch& batch)
{
    Lock lock(key_store_lock);
    assert(m_max_keypool_index < std::numeric_limits<int64_t>::max());
    // Indexes only grow, so the lowest one in a set is its oldest entry. Reservation and use
    // detection depend on that.
    const int64_t index = ++m_max_keypool_index;
    KeyPoolEntry entry(pubkey, internal);
    entry.nTime = GetTimeSeconds();
    if (!batch.WritePool(index, entry)) throw std::runtime_error("AddKeypoolPubkeyWithDB: writing imported pubkey failed");
    (internal ? setInternalKeyPool : setExternalKeyPool).insert(index);
    // The reverse map lets MarkUnusedAddresses go from a key seen in a script to its pool index.
    m_pool_key_to_index[pubkey.GetID()] = index;
    util::ReachCrashPoint(SPKM_POINT_POOL_KEY_WRITTEN);
}

// Brings one chain up to the target size. The two next indexes count only for an inactive chain.
// Returns false only when the wallet is locked; other failures are thrown.
bool LegacyScriptPubKeyMan::TopUpOneChain(HDChainState& chain, int64_t next_external_index, int64_t next_internal_index, unsigned int size)
{
    Lock lock(key_store_lock);
    if (m_storage.IsLocked()) return false;
    const int64_t target = TargetSize(size);
    // A wallet without HD passes its own m_hd_chain, so the ids are equal and it is treated as
    // active.
    const bool active = chain.seed_id == m_hd_chain.seed_id;
    int64_t missing_external, missing_internal;
    if (active) {
        // Pre-split entries are not counted, so a wallet that still has some gets a full external
        // pool beside them. With a target of 1000 and 990 external entries, 10 are missing.
        missing_external = std::max<int64_t>(target - int64_t(setExternalKeyPool.size()), 0);
        missing_internal = std::max<int64_t>(target - int64_t(setInternalKeyPool.size()), 0);
    } else {
        // An inactive chain has no pool to count, so the gap is measured from the last use seen.
        // With next index 5, target 1000 and counter 1000, 5 more keys are derived, which leaves
        // 1000 beyond the used ones.
        missing_external = std::max<int64_t>(next_external_index + target - int64_t(chain.nExternalChainCounter), 0);
        missing_internal = std::max<int64_t>(next_internal_index + target - int64_t(chain.nInternalChainCounter), 0);
    }
    if (!IsHDEnabled() || !m_storage.CanSupportFeature(FEATURE_HD_SPLIT)) missing_internal = 0;
    if (missing_external + missing_internal > 0) {
        WalletBatch batch(m_storage.GetDatabase());
        // One transaction for the whole top-up. Keys made before a failure
        // stay in memory and in the pool, so their records are committed
        // too before the error goes on.
        const bool in_txn = batch.TxnBegin();
        // A refill of any size may pass what the process can get: it ends
        // with an error, never the process.
        util::RecoverableAllocations recoverable;
        try {
            // Counts down, so external keys come first. With 3 external and 2 internal keys
            // missing, i = 4, 3, 2 make external keys and i = 1, 0 internal ones.
            for (int64_t i = missing_external + missing_internal - 1; i >= 0; --i) {
                util::ReachCrashPoint(TOPUP_POINT_INDEX);
                const bool internal = i < missing_internal;
                const CPubKey pubkey = GenerateNewKey(batch, chain, internal);
                // Keys of an inactive chain go into the key store so that payments to them are
                // recognised, but they are not pooled and so are not handed out as new addresses.
                if (active) AddKeypoolPubkeyWithDB(pubkey, internal, batch);
            }
        } catch (const std::bad_alloc&) {
            // A failure of this commit is swallowed, so that the caller still gets the
            // out-of-memory error raised below.
            try {
                if (in_txn) (void)batch.TxnCommit();
            } catch (...) {
            }
            throw OutOfMemoryError("TopUpOneChain");
        } catch (...) {
            if (in_txn) (void)batch.TxnCommit();
            throw;
        }
        if (in_txn && !batch.TxnCommit()) throw std::runtime_error("TopUpOneChain: committing keys failed");
        if (active) {
            WalletLogPrintf("keypool added %d keys (%d internal), size=%u (%u internal)\n", missing_external + missing_internal, missing_internal,
                            setInternalKeyPool.size() + setExternalKeyPool.size() + set_pre_split_keypool.size(), setInternalKeyPool.size());
        } else {
            WalletLogPrintf("inactive seed with id %s added %d external keys, %d internal keys\n",
                            ToHexString(std::span<const uint8_t>(chain.seed_id.begin(), chain.seed_id.size())), missing_external, missing_internal);
        }
    }
    return true;
}

// Refills the active chain and then the inactive ones, stopping at the first that fails. A size of
// 0 uses the configured one. The notification goes out only after full success and outside the
// block that holds the lock.
bool LegacyScriptPubKeyMan::TopUp(unsigned int size)
{
    if (!MayGenerateKeys()) return false;
    {
        Lock lock(key_store_lock);
        if (!TopUpOneChain(m_hd_chain, 0, 0, size)) return false;
        for (auto& [id, inactive] : m_inactive_hd_chains) {
            if (!TopUpOneChain(inactive.chain, inactive.next_external_index, inactive.next_internal_index, size)) return false;
        }
    }
    NotifyCanGetAddressesChanged();
    return true;
}

// Called when a key of a former seed is seen in use, to keep a full target of keys derived beyond
// it. False means an unknown seed or an index too far ahead.
bool LegacyScriptPubKeyMan::ExtendInactiveChain(const CKeyHash& seed_id, int64_t index, bool internal)
{
    Lock lock(key_store_lock);
    auto it = m_inactive_hd_chains.find(seed_id);
    if (it == m_inactive_hd_chains.end()) return false;
    InactiveChain& inactive = it->second;
    // The index comes from a stored key's path. The chain's own keys lie
    // below its counter, so a path far past it is damage (or a key from
    // elsewhere): derive at most the ceiling's worth of keys for it.
    const int64_t counter = internal ? inactive.chain.nInternalChainCounter : inactive.chain.nExternalChainCounter;
    // With index 7, a target of 1000 and the counter at 1000, this is 7 + 1 + 1000 - 1000 = 8
    // keys. A result of zero or less means that the chain already reaches far enough.
    const int64_t to_derive = index + 1 + int64_t(TargetSize(0)) - counter;
    const uint64_t ceiling = LoadDerivationCeiling();
    if (to_derive > 0 && uint64_t(to_derive) > ceiling) {
        WalletLogPrintf("ExtendInactiveChain: a key's path names index %d, %d keys past the chain's counter %d, more than %u to derive\n",
                        index, index - counter, counter, ceiling);
        return false;
    }
    int64_t& next = internal ? inactive.next_internal_index : inactive.next_external_index;
    // Never moves back, so use of an older key leaves it alone. It is raised before the top-up,
    // whose result is ignored: if the wallet is locked now, a later TopUp derives the missing keys
    // from the stored index.
    next = std::max(next, index + 1);
    (void)TopUpOneChain(inactive.chain, inactive.next_external_index, inactive.next_internal_index, 0);
    return true;
}

// Discards the pool entries and makes new ones. The old keys stay in the key store, so payments to
// them still count. Reservations are untouched and numbering goes on from the highest index used.
// Call it with the wallet unlocked, because the pools are emptied before TopUp checks the lock.
bool LegacyScriptPubKeyMan::NewKeyPool()
{
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
    {
        Lock lock(key_store_lock);
        WalletBatch batch(m_storage.GetDatabase());
        for (const std::set<int64_t>* pool : {&setInternalKeyPool, &setExternalKeyPool, &set_pre_split_keypool}) {
            for (int64_t index : *pool) (void)batch.ErasePool(index);
        }
        setInternalKeyPool.clear();
        setExternalKeyPool.clear();
        set_pre_split_keypool.clear();
        m_pool_key_to_index.clear();
    }
    if (!TopUp()) return false;
    WalletLogPrintf("LegacyScriptPubKeyMan::NewKeyPool rewrote keypool\n");
    return true;
}

// Moves all external entries into the pre-split set, keeping their indexes, so that
// ReserveKeyFromKeyPool uses them up first. Takes no lock itself; Upgrade holds it.
void LegacyScriptPubKeyMan::MarkPreSplitKeys()
{
    WalletBatch batch(m_storage.GetDatabase());
    for (auto it = setExternalKeyPool.begin(); it != setExternalKeyPool.end();) {
        const int64_t index = *it;
        KeyPoolEntry entry;
        if (!batch.ReadPool(index, entry)) throw std::runtime_error("MarkPreSplitKeys: read keypool entry failed");
        entry.m_pre_split = true;
        // The record is rewritten before the index moves, so a failed write leaves that entry in
        // the external set.
        if (!batch.WritePool(index, entry)) throw std::runtime_error("MarkPreSplitKeys: writing modified keypool entry failed");
        set_pre_split_keypool.insert(index);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = setExternalKeyPool.erase(it);
    }
}

// Creates a seed and a pool where the wallet cannot generate keys yet. With force it also replaces
// an existing seed, whose chain then becomes inactive.
bool LegacyScriptPubKeyMan::SetupGeneration(bool force)
{
    if ((MayGenerateKeys() && !force) || m_storage.IsLocked()) return false;
    InstallHDSeed(MakeNewSeed());
    return NewKeyPool();
}

// Applies the HD step before the split step, so an old wallet can take both in one call. Wallets
// without private keys have nothing to upgrade here and succeed at once.
bool LegacyScriptPubKeyMan::Upgrade(int prev_version, int new_version, bilingual_str& error)
{
    Lock lock(key_store_lock);
    if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return true;
    bool hd_upgrade = false;
    if (IsFeatureSupported(new_version, FEATURE_HD) && !IsHDEnabled()) {
        WalletLogPrintf("Upgrading wallet to HD\n");
        m_storage.RaiseWalletVersion(FEATURE_HD, nullptr);
        InstallHDSeed(MakeNewSeed());
        hd_upgrade = true;
    }
    if (!IsFeatureSupported(prev_version, FEATURE_HD_SPLIT) && IsFeatureSupported(new_version, FEATURE_HD_SPLIT)) {
        WalletLogPrintf("Upgrading wallet to use HD chain split\n");
        m_storage.RaiseWalletVersion(FEATURE_POOL_SPLIT_UPGRADE, nullptr);
        // Only the version of the chain changes; seed and counters stay, so external keys continue
        // where they stopped.
        if (m_hd_chain.nVersion < HDChainState::VERSION_HD_CHAIN_SPLIT) {
            m_hd_chain.nVersion = HDChainState::VERSION_HD_CHAIN_SPLIT;
            WalletBatch batch(m_storage.GetDatabase());
            if (!batch.WriteHDChain(m_hd_chain)) throw std::runtime_error("Upgrade: writing chain failed");
        }
        MarkPreSplitKeys();
    }
    // After a move to HD the pooled keys do not come from the new seed, so the pool is replaced,
    // including entries just marked as pre-split. A wallet that had HD before keeps its marked
    // entries.
    if (hd_upgrade && !NewKeyPool()) {
        error = Translate("Unable to generate keys");
        return false;
    }
    return true;
}

// Tells whether an address can be expected, not that one is certain: a locked wallet with empty
// pools still gets true if MayGenerateKeys is true. Without the split, internal requests are
// judged by the external pools.
bool LegacyScriptPubKeyMan::CanGetAddresses(bool internal) const
{
    Lock lock(key_store_lock);
    bool have;
    if (internal && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)) {
        have = !setInternalKeyPool.empty();
    } else {
        have = !setExternalKeyPool.empty() || !set_pre_split_keypool.empty();
    }
    return have || MayGenerateKeys();
}

unsigned int LegacyScriptPubKeyMan::GetKeyPoolSize() const
{
    Lock lock(key_store_lock);
    return (unsigned int)(setInternalKeyPool.size() + setExternalKeyPool.size() + set_pre_split_keypool.size());
}

size_t LegacyScriptPubKeyMan::ExternalPoolCount() const
{
    Lock lock(key_store_lock);
    return setExternalKeyPool.size() + set_pre_split_keypool.size();
}

// The caller holds the lock. An empty pool reports the current time, since it has no old key;
// otherwise the lowest index is the oldest entry.
int64_t LegacyScriptPubKeyMan::GetOldestKeyTimeInPool(const std::set<int64_t>& pool, WalletBatch& batch) const
{
    if (pool.empty()) return GetTimeSeconds();
    KeyPoolEntry entry;
    if (!batch.ReadPool(*pool.begin(), entry)) throw std::runtime_error("GetOldestKeyTimeInPool: read oldest key in keypool failed");
    // A stored entry is file content: a broken key is reported, as the
    // reservation does, not asserted.
    if (!entry.vchPubKey.IsValid()) throw std::runtime_error("GetOldestKeyTimeInPool: keypool entry invalid");
    return entry.nTime;
}

std::optional<int64_t> LegacyScriptPubKeyMan::GetOldestKeyPoolTime() const
{
    Lock lock(key_store_lock);
    WalletBatch batch(m_storage.GetDatabase());
    int64_t t = GetOldestKeyTimeInPool(setExternalKeyPool, batch);
    if (IsHDEnabled() && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)) {
        // Takes the latest of the pools' oldest times: with external 1000 and internal 1500 the
        // result is 1500.
        t = std::max(t, GetOldestKeyTimeInPool(setInternalKeyPool, batch));
        // An empty pre-split pool is left out, because its answer would be the current time and
        // would win over the others.
        if (!set_pre_split_keypool.empty()) t = std::max(t, GetOldestKeyTimeInPool(set_pre_split_keypool, batch));
    }
    return t;
}

// ---------------------------------------------------------------- reservation

bool LegacyScriptPubKeyMan::ReserveKeyFromKeyPool(int64_t& index, KeyPoolEntry& entry, bool requested_internal)
{
    // Set first, so a caller that gets false holds no usable index or key.
    index = -1;
    entry.vchPubKey = CPubKey();
    {
        Lock lock(key_store_lock);
        // The internal pool is used only with HD split, or in a wallet without private keys.
        // Otherwise a request for a change key is served like an external one.
        const bool internal = requested_internal && ((IsHDEnabled() && m_storage.CanSupportFeature(FEATURE_HD_SPLIT)) ||
                                                     m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
        // While pre-split entries remain, they serve both kinds of request, whatever pool was
        // asked for.
        const bool split = set_pre_split_keypool.empty();
        std::set<int64_t>& pool = !split ? set_pre_split_keypool : (internal ? setInternalKeyPool : setExternalKeyPool);
        if (pool.empty()) return false;
        WalletBatch batch(m_storage.GetDatabase());
        index = *pool.begin();
        // Taken out of the set before the entry is checked, so a damaged entry that makes a check
        // below throw is not offered again by this set.
        pool.erase(pool.begin());
        if (!batch.ReadPool(index, entry)) throw std::runtime_error("ReserveKeyFromKeyPool: read failed");
        CPubKey known;
        if (!GetPubKey(entry.vchPubKey.GetID(), known)) throw std::runtime_error("ReserveKeyFromKeyPool: unknown key in key pool");
        // Pre-split entries are exempt, since they are handed out for internal requests as well.
        if (split && entry.fInternal != internal) throw std::runtime_error("ReserveKeyFromKeyPool: keypool entry misclassified");
        if (!entry.vchPubKey.IsValid()) throw std::runtime_error("ReserveKeyFromKeyPool: keypool entry invalid");
        assert(m_index_to_reserved_key.count(index) == 0);
        // The database record stays until KeepDestination erases it. Leaving m_pool_key_to_index
        // means that use detection no longer treats the key as pooled.
        m_index_to_reserved_key[index] = entry.vchPubKey.GetID();
        m_pool_key_to_index.erase(entry.vchPubKey.GetID());
        WalletLogPrintf("keypool reserve %d\n", index);
    }
    NotifyCanGetAddressesChanged();
    return true;
}

// Makes a reservation final: the pool record is erased and the scripts for the chosen address type
// are added. An index that is not reserved is logged and ignored, so a second call does nothing.
void LegacyScriptPubKeyMan::KeepDestination(int64_t index, OutputType type)
{
    assert(type != OutputType::BECH32M);
    // Held for the whole step, so no pool operation of another thread (use
    // detection on the notification thread) runs between its parts.
    Lock lock(key_store_lock);
    auto it = m_index_to_reserved_key.find(index);
    if (it == m_index_to_reserved_key.end()) {
        WalletLogPrintf("keypool keep %d: not reserved, ignored\n", index);
        return;
    }
    {
        WalletBatch batch(m_storage.GetDatabase());
        (void)batch.ErasePool(index);
    }
    util::ReachCrashPoint(SPKM_POINT_ADDRESS_WRITTEN);
    CPubKey pubkey;
    // Must succeed, because ReserveKeyFromKeyPool refuses a key that the store does not know.
    const bool found = GetPubKey(it->second, pubkey);
    assert(found);
    (void)found;
    AddWitnessScriptsForKey(pubkey, type);
    // Erased last, since the key id was read through this iterator.
    m_index_to_reserved_key.erase(it);
    WalletLogPrintf("keypool keep %d\n", index);
}

// Undoes a reservation. The index keeps its number, so being among the lowest it is soon handed
// out again. The database record was never erased and needs no rewrite.
void LegacyScriptPubKeyMan::ReturnDestination(int64_t index, bool internal, const CTxDestination&)
{
    {
        Lock lock(key_store_lock);
        auto it = m_index_to_reserved_key.find(index);
        // An index that is not reserved (kept already, or consumed by use
        // seen on the chain) never goes back into a pool.
        if (it == m_index_to_reserved_key.end()) return;
        if (internal) {
            setInternalKeyPool.insert(index);
        } else if (!set_pre_split_keypool.empty()) {
            set_pre_split_keypool.insert(index);
        } else {
            setExternalKeyPool.insert(index);
        }
        // Lets use detection find the key as a pooled one again.
        m_pool_key_to_index[it->second] = index;
        m_index_to_reserved_key.erase(it);
        NotifyCanGetAddressesChanged();
    }
    WalletLogPrintf("keypool return %d\n", index);
}

// The key stays reserved when this returns; the caller ends the reservation with KeepDestination
// or ReturnDestination, using the index given back.
bool LegacyScriptPubKeyMan::GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index,
                                                   KeyPoolEntry& keypool, bilingual_str& error)
{
    if (LEGACY_WALLET_ADDRESS_TYPES.count(type) == 0) {
        error = Translate("Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", and \"bech32\" address types");
        return false;
    }
    Lock lock(key_store_lock);
    if (!CanGetAddresses(internal) || !ReserveKeyFromKeyPool(index, keypool, internal)) {
        error = Translate("Error: Keypool ran out, please call keypoolrefill first");
        return false;
    }
    address = GetDestinationForKey(keypool.vchPubKey, type);
    return true;
}

// Reserves a key and keeps it in one step, so it cannot be returned. If no pool entry is
// available, a key is generated on the spot, which needs private keys and an unlocked wallet.
bool LegacyScriptPubKeyMan::TakeKeyFromPool(CPubKey& pubkey, OutputType type, bool internal)
{
    assert(type != OutputType::BECH32M);
    if (!CanGetAddresses(internal)) return false;
    Lock lock(key_store_lock);
    int64_t index;
    KeyPoolEntry entry;
    if (!ReserveKeyFromKeyPool(index, entry, internal)) {
        if (m_storage.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return false;
        if (m_storage.IsLocked()) return false;
        WalletBatch batch(m_storage.GetDatabase());
        // This key has no pool index, so there is nothing to keep; the active chain's counter
        // advances as in a top-up.
        pubkey = GenerateNewKey(batch, m_hd_chain, internal);
        util::ReachCrashPoint(SPKM_POINT_ADDRESS_WRITTEN);
        return true;
    }
    KeepDestination(index, type);
    pubkey = entry.vchPubKey;
    return true;
}

bool LegacyScriptPubKeyMan::GetNewDestination(OutputType type, CTxDestination& dest, bilingual_str& error)
{
    if (LEGACY_WALLET_ADDRESS_TYPES.count(type) == 0) {
        error = Translate("Error: Legacy wallets only support the \"legacy\", \"p2sh-segwit\", and \"bech32\" address types");
        return false;
    }
    Lock lock(key_store_lock);
    error.clear();
    CPubKey pubkey;
    if (!TakeKeyFromPool(pubkey, type, false)) {
        error = Translate("Error: Keypool ran out, please call keypoolrefill first");
        return false;
    }
    // A key generated on the spot has not passed through KeepDestination, so its scripts are added
    // here. For a key from the pool this repeats that step.
    AddWitnessScriptsForKey(pubkey, type);
    dest = GetDestinationForKey(pubkey, type);
    return true;
}

bool LegacyScriptPubKeyMan::GetOnlineKeyFromPool(CPubKey& pubkey, std::string& error)
{
    error.clear();
    if (!TakeKeyFromPool(pubkey, OutputType::BECH32, false)) {
        error = "Error: Keypool ran out, please call keypoolrefill first";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- use detection

std::vector<KeyPoolEntry> LegacyScriptPubKeyMan::ConsumePoolEntriesUpTo(int64_t index)
{
    // The set that holds the index decides which branch is consumed. The caller holds the lock and
    // passes an index that is still pooled.
    const bool internal = setInternalKeyPool.count(index) > 0;
    assert(internal || setExternalKeyPool.count(index) > 0 || set_pre_split_keypool.count(index) > 0);
    // An external key in use also uses up every older external entry: while
    // pre-split entries exist both external pools are worked, so the used
    // key itself never stays pooled to be handed out again.
    std::vector<std::set<int64_t>*> pools;
    if (internal) {
        pools.push_back(&setInternalKeyPool);
    } else {
        pools.push_back(&set_pre_split_keypool);
        pools.push_back(&setExternalKeyPool);
    }
    std::vector<KeyPoolEntry> result;
    WalletBatch batch(m_storage.GetDatabase());
    for (std::set<int64_t>* pool : pools) {
        // The sets are ordered, so the walk stops at the first higher index: from {3, 4, 5, 8}
        // with index 5, entries 3, 4 and 5 go and 8 stays.
        for (auto it = pool->begin(); it != pool->end() && *it <= index;) {
            const int64_t i = *it;
            KeyPoolEntry entry;
            if (batch.ReadPool(i, entry)) {
                m_pool_key_to_index.erase(entry.vchPubKey.GetID());
                if (entry.vchPubKey.IsValid()) AddWitnessScriptsForKey(entry.vchPubKey, OutputType::P2SH_SEGWIT);
            }
            (void)batch.ErasePool(i);
            WalletLogPrintf("keypool index %d removed\n", i);
            it = pool->erase(it);
            // Added even when the record could not be read. Such an entry has a default key, which
            // MarkUnusedAddresses skips as invalid.
            result.push_back(entry);
        }
    }
    return result;
}

// Checks each wallet key the script involves. A pooled key uses up its pool as far as that key and
// causes a refill; a key of a former seed extends that seed's chain. The result lists the
// addresses of the consumed entries, so the caller can treat them as used.
std::vector<UsedDestination> LegacyScriptPubKeyMan::MarkUnusedAddresses(const CScript& script)
{
    Lock lock(key_store_lock);
    std::vector<UsedDestination> result;
    for (const CKeyHash& keyid : KeysOfScript(script, *this)) {
        auto pool_it = m_pool_key_to_index.find(keyid);
        if (pool_it != m_pool_key_to_index.end()) {
            WalletLogPrintf("%s: Detected a used keypool key, mark all keypool keys up to this key as used\n", "MarkUnusedAddresses");
            // The index is passed by value, which matters because the call erases the map element
            // that pool_it refers to.
            for (const KeyPoolEntry& entry : ConsumePoolEntriesUpTo(pool_it->second)) {
                if (!entry.vchPubKey.IsValid()) continue;
                // The pool entry does not say which address type was given out for the key, so its
                // address in each legacy type is reported.
                for (OutputType type : LegacyOutputTypes()) {
                    result.push_back(UsedDestination{GetDestinationForKey(entry.vchPubKey, type), entry.fInternal});
                }
            }
            if (!TopUp()) WalletLogPrintf("%s: Topping up keypool failed (locked wallet)\n", "MarkUnusedAddresses");
        }
        auto meta_it = m_key_metadata.find(keyid);
        // Only keys derived from a seed other than the active one; keys of the active chain are
        // covered by the pool above.
        if (meta_it != m_key_metadata.end() && !meta_it->second.hd_seed_id.IsNull() && meta_it->second.hd_seed_id != m_hd_chain.seed_id) {
            // A copy, because ExtendInactiveChain adds new keys to m_key_metadata while these
            // values are in use.
            const KeyMetadataRecord meta = meta_it->second;
            std::vector<uint32_t> path;
            if (meta.has_key_origin) {
                path = meta.key_origin.path;
            } else if (!ParseHDKeypath(meta.hdKeypath, path)) {
                WalletLogPrintf("%s: Adding inactive seed keys failed, invalid hdKeypath: %s\n", "MarkUnusedAddresses", meta.hdKeypath);
            }
            // Derived keys have exactly three steps: account, branch and index. The path
            // m/0'/1'/7' gives internal and index 7 once the hardened bit is masked off.
            if (path.size() == 3) {
                const bool internal = (path[1] & ~HARDENED) != 0;
                const int64_t index = path[2] & ~HARDENED;
                if (!ExtendInactiveChain(meta.hd_seed_id, index, internal)) {
                    WalletLogPrintf("%s: Adding inactive seed keys failed\n", "MarkUnusedAddresses");
                }
            } else {
                WalletLogPrintf("%s: Adding inactive seed keys failed, invalid path size: %d, has_key_origin: %s\n", "MarkUnusedAddresses",
                                path.size(), meta.has_key_origin ? "true" : "false");
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------- read access

std::set<int64_t> LegacyScriptPubKeyMan::InternalPool() const
{
    // These readers return copies made under the lock, so the caller can go through them while the
    // pool changes, but sees only the state at the time of the call.
    Lock lock(key_store_lock);
    return setInternalKeyPool;
}
std::set<int64_t> LegacyScriptPubKeyMan::ExternalPool() const
{
    Lock lock(key_store_lock);
    return setExternalKeyPool;
}
std::set<int64_t> LegacyScriptPubKeyMan::PreSplitPool() const
{
    Lock lock(key_store_lock);
    return set_pre_split_keypool;
}
std::map<int64_t, CKeyHash> LegacyScriptPubKeyMan::ReservedKeys() const
{
    // Indexes handed out but neither kept nor returned yet; they are in none of the three pools.
    Lock lock(key_store_lock);
    return m_index_to_reserved_key;
}
int64_t LegacyScriptPubKeyMan::MaxKeypoolIndex() const
{
    Lock lock(key_store_lock);
    // The highest index assigned so far, which may belong to an entry that has since been
    // consumed.
    return m_max_keypool_index;
}
std::map<CKeyHash, KeyMetadataRecord> LegacyScriptPubKeyMan::KeyMetadata() const
{
    Lock lock(key_store_lock);
    return m_key_metadata;
}
LegacyScriptPubKeyMan::CryptedKeyMap LegacyScriptPubKeyMan::CryptedKeys() const
{
    Lock lock(key_store_lock);
    return m_crypted_keys;
}
bool LegacyScriptPubKeyMan::KeysVerified() const
{
    Lock lock(key_store_lock);
    return m_keys_verified;
}

// ---- dump support ----
std::set<CKeyHash> LegacyScriptPubKeyMan::KeyPoolKeyIds() const
{
    Lock lock(key_store_lock);
    std::set<CKeyHash> ids;
    // Built from the reverse map, so keys that are reserved at the moment are not included.
    for (const auto& [id, index] : m_pool_key_to_index) ids.insert(id);
    return ids;
}
std::optional<KeyMetadataRecord> LegacyScriptPubKeyMan::KeyMetadataOf(const CKeyHash& keyid) const
{
    Lock lock(key_store_lock);
    const auto it = m_key_metadata.find(keyid);
    // An unknown key gives nullopt instead of an empty record, and looking it up adds nothing to
    // the map.
    if (it == m_key_metadata.end()) return std::nullopt;
    return it->second;
}
std::optional<KeyMetadataRecord> LegacyScriptPubKeyMan::ScriptMetadataOf(const CScriptID& script_id) const
{
    Lock lock(key_store_lock);
    const auto it = m_script_metadata.find(script_id);
    if (it == m_script_metadata.end()) return std::nullopt;
    return it->second;
}

} // namespace wallet
