// The legacy key manager: loose private keys (plain, or encrypted under the
// wallet's master key), redeem scripts, watched scripts and per-key
// metadata, an HD chain from one seed (with the chains of earlier seeds it
// still follows), and a key pool of pre-generated keys per branch.
//
// All state sits under the provider base's recursive key-store lock. Plain
// and encrypted keys never coexist: once the wallet has encryption keys,
// every private key lives in m_crypted_keys. Pool indexes only grow and an
// index is in at most one of the three pools or reserved. Runtime errors
// carry the operation's name and the reason; no error, result or log line
// carries a secret.
#ifndef KORVANE_WALLET_LEGACY_SPKM_H
#define KORVANE_WALLET_LEGACY_SPKM_H

#include <wallet/scriptpubkeyman.h>

#include <key.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/signingprovider.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wallet {

/** The address types a legacy manager hands out. */
inline const std::unordered_set<OutputType> LEGACY_WALLET_ADDRESS_TYPES{OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};

/** Where a script being classified sits. */
enum class OwnershipContext { TOP = 0, P2SH = 1, WITNESS_V0 = 2 };
/** Classification result; a higher value wins, INVALID ends it. */
enum class ScriptOwnership { NO = 0, WATCH_ONLY = 1, SPENDABLE = 2, INVALID = 3 };

class LegacyScriptPubKeyMan : public ScriptPubKeyMan, public FillableSigningProvider
{
public:
    /** An earlier seed's chain with the look-ahead it must keep. */
    struct InactiveChain {
        HDChainState chain;
        int64_t next_external_index{0};
        int64_t next_internal_index{0};
    };
    using CryptedKeyMap = std::map<CKeyHash, std::pair<CPubKey, std::vector<unsigned char>>>;

    explicit LegacyScriptPubKeyMan(WalletStorage& storage) : ScriptPubKeyMan(storage) {}

    // ---- key-manager slots ----
    bool GetNewDestination(OutputType type, CTxDestination& dest, bilingual_str& error) override;
    OwnershipClass IsMine(const CScript& script) const override;
    bool CheckDecryptionKey(const KeyingMaterial& master_key, bool accept_no_keys = false) override;
    bool Encrypt(const KeyingMaterial& master_key, WalletBatch* batch) override;
    bool GetReservedDestination(OutputType type, bool internal, CTxDestination& address, int64_t& index, KeyPoolEntry& keypool,
                                bilingual_str& error) override;
    void KeepDestination(int64_t index, OutputType type) override;
    void ReturnDestination(int64_t index, bool internal, const CTxDestination& addr) override;
    bool TopUp(unsigned int size = 0) override;
    std::vector<UsedDestination> MarkUnusedAddresses(const CScript& script) override;
    bool SetupGeneration(bool force = false) override;
    bool IsHDEnabled() const override;
    bool CanGetAddresses(bool internal = false) const override;
    bool Upgrade(int prev_version, int new_version, bilingual_str& error) override;
    bool HavePrivateKeys() const override;
    void RewriteDB() override;
    std::optional<int64_t> GetOldestKeyPoolTime() const override;
    unsigned int GetKeyPoolSize() const override;
    int64_t GetTimeFirstKey() const override;
    std::unique_ptr<KeyMetadataRecord> GetMetadata(const CTxDestination& dest) const override;
    std::unique_ptr<SigningProvider> GetSolvingProvider(const CScript& script) const override;
    bool CanProvide(const CScript& script, SignatureData& sigdata) override;
    bool SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                         std::map<int, bilingual_str>& input_errors) const override;
    SigningOutcome SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const override;
    TransactionError FillPSBT(PartiallySignedTx& psbt, const PrecomputedSighashData& txdata, int sighash_type = 1, bool sign = true,
                              bool bip32derivs = false, int* n_signed = nullptr, bool finalize = true) const override;
    uint256 GetID() const override { return uint256::ONE; }

    // ---- provider operations ----
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyHash& address) const override;
    bool GetKey(const CKeyHash& address, CKey& key) const override;
    bool GetPubKey(const CKeyHash& address, CPubKey& pubkey) const override;
    bool AddCScript(const CScript& redeem_script) override;
    bool GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& origin) const override;
    std::set<CKeyHash> GetKeys() const override;

    // ---- key store ----
    /** The caller holds the key-store lock. */
    bool AddKeyWithBatch(WalletBatch& batch, const CKey& key, const CPubKey& pubkey);
    bool AddKeyToStore(const CKey& key, const CPubKey& pubkey);
    bool AddEncryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret);
    bool StoreEncryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret);
    bool AddScriptWithBatch(WalletBatch& batch, const CScript& script);
    bool AddWatchOnlyInMemory(const CScript& script);
    /** The caller holds the key-store lock. */
    bool AddWatchOnlyWithBatch(WalletBatch& batch, const CScript& script, std::optional<int64_t> create_time = std::nullopt);
    bool AddWatchOnly(const CScript& script, std::optional<int64_t> create_time = std::nullopt);
    bool RemoveWatchOnly(const CScript& script);
    bool HaveWatchOnly() const;
    bool HaveWatchOnly(const CScript& script) const;
    bool WatchedPubKey(const CKeyHash& address, CPubKey& pubkey) const;
    size_t ExternalPoolCount() const;
    /** The caller holds the key-store lock. */
    void UpdateTimeFirstKey(int64_t time);
    void AddAllWitnessScriptsForKey(const CPubKey& key);
    void AddWitnessScriptsForKey(const CPubKey& key, OutputType type);

    // ---- loading (the record reader holds the wallet lock) ----
    bool LoadKey(const CKey& key, const CPubKey& pubkey);
    /** False when plain keys are held: the two never coexist. */
    bool LoadCryptedKey(const CPubKey& pubkey, const std::vector<unsigned char>& crypted_secret, bool checksum_valid);
    bool LoadCScript(const CScript& script);
    void LoadKeyMetadata(const CKeyHash& keyid, const KeyMetadataRecord& meta);
    void LoadScriptMetadata(const CScriptID& script_id, const KeyMetadataRecord& meta);
    bool LoadWatchOnly(const CScript& script);
    void LoadKeyPool(int64_t index, const KeyPoolEntry& entry);
    void LoadHDChain(const HDChainState& chain);

    // ---- HD chain ----
    bool MayGenerateKeys() const;
    CPubKey MakeNewSeed();
    CPubKey DeriveNewSeed(const CKey& key);
    void InstallHDSeed(const CPubKey& seed);
    void AddHDChain(const HDChainState& chain);
    void RegisterInactiveChain(const HDChainState& chain);
    /** The caller holds the key-store lock. */
    CPubKey GenerateNewKey(WalletBatch& batch, HDChainState& chain, bool internal);
    /** The caller holds the key-store lock. */
    void DeriveNewChildKey(WalletBatch& batch, KeyMetadataRecord& metadata, CKey& secret, HDChainState& chain, bool internal);
    void AddKeyOriginsToMetadata();
    const HDChainState& GetHDChain() const { return m_hd_chain; }
    std::map<CKeyHash, InactiveChain> GetInactiveHDChains() const;

    // ---- key pool ----
    void AddKeypoolPubkeyWithDB(const CPubKey& pubkey, bool internal, WalletBatch& batch);
    bool TopUpOneChain(HDChainState& chain, int64_t next_external_index, int64_t next_internal_index, unsigned int size);
    /** Derives an inactive chain's keys up to index plus the key-pool
     *  target. False, deriving nothing, for an unknown seed or where that
     *  would take more keys than LoadDerivationCeiling(). */
    bool ExtendInactiveChain(const CKeyHash& seed_id, int64_t index, bool internal);
    bool NewKeyPool();
    /** The caller holds the key-store lock. */
    void MarkPreSplitKeys();
    /** The caller holds the key-store lock. */
    int64_t GetOldestKeyTimeInPool(const std::set<int64_t>& pool, WalletBatch& batch) const;
    bool ReserveKeyFromKeyPool(int64_t& index, KeyPoolEntry& entry, bool internal);
    bool TakeKeyFromPool(CPubKey& pubkey, OutputType type, bool internal);
    bool GetOnlineKeyFromPool(CPubKey& pubkey, std::string& error);
    /** The caller holds the key-store lock. */
    std::vector<KeyPoolEntry> ConsumePoolEntriesUpTo(int64_t index);

    // ---- imports (the caller holds the key-store lock) ----
    bool ImportRedeemScripts(const std::set<CScript>& scripts, int64_t timestamp);
    bool ImportPrivateKeys(const std::map<CKeyHash, CKey>& privkey_map, int64_t timestamp);
    bool ImportPublicKeys(const std::vector<CKeyHash>& ordered_pubkeys, const std::map<CKeyHash, CPubKey>& pubkey_map,
                          const std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>>& key_origins, bool add_keypool, bool internal,
                          int64_t timestamp);
    bool ImportOutputScripts(const std::set<CScript>& output_scripts, bool have_solving_data, int64_t timestamp);
    bool AddKeyOriginWithBatch(WalletBatch& batch, const CPubKey& pubkey, const KeyOrigin& info);

    /** The recursive core of IsMine and CanProvide. */
    ScriptOwnership ClassifyScript(const CScript& script, OwnershipContext ctx, bool follow_script_hash) const;

    /** The key-store lock, for callers that hold it across several calls. */
    std::recursive_mutex& KeyStoreLock() const { return key_store_lock; }

    // Read access for tests and the wallet's listings.
    std::set<int64_t> InternalPool() const;
    std::set<int64_t> ExternalPool() const;
    std::set<int64_t> PreSplitPool() const;
    std::map<int64_t, CKeyHash> ReservedKeys() const;
    int64_t MaxKeypoolIndex() const;
    std::map<CKeyHash, KeyMetadataRecord> KeyMetadata() const;
    CryptedKeyMap CryptedKeys() const;
    bool KeysVerified() const;

    // ---- dump support (the wallet dump command) ----
    /** Ids of the keys in any of the three pools (reserved keys excluded). */
    std::set<CKeyHash> KeyPoolKeyIds() const;
    /** The metadata of a key or of a redeem script; none when not recorded. */
    std::optional<KeyMetadataRecord> KeyMetadataOf(const CKeyHash& keyid) const;
    std::optional<KeyMetadataRecord> ScriptMetadataOf(const CScriptID& script_id) const;

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    bool m_keys_verified{true};
    WalletBatch* m_encrypted_batch{nullptr};
    CryptedKeyMap m_crypted_keys;
    std::set<CScript> m_watch_only_scripts;
    std::map<CKeyHash, CPubKey> m_watch_keys;
    int64_t m_time_first_key{0};
    HDChainState m_hd_chain;
    std::map<CKeyHash, InactiveChain> m_inactive_hd_chains;
    std::set<int64_t> setInternalKeyPool;
    std::set<int64_t> setExternalKeyPool;
    std::set<int64_t> set_pre_split_keypool;
    int64_t m_max_keypool_index{0};
    std::map<CKeyHash, int64_t> m_pool_key_to_index;
    std::map<int64_t, CKeyHash> m_index_to_reserved_key;
    std::map<CKeyHash, KeyMetadataRecord> m_key_metadata;
    std::map<CScriptID, KeyMetadataRecord> m_script_metadata;

    unsigned int TargetSize(unsigned int size) const;
    /** The seed key of seed_id and its master extended key. */
    bool MasterOfSeed(const CKeyHash& seed_id, CExtendedKey& master) const;
};

/** Scripts, public keys and key origins of a legacy manager; never its
 *  private keys. Must not outlive the manager. */
class LegacySigningProvider : public SigningProvider
{
    const LegacyScriptPubKeyMan& m_manager;

public:
    explicit LegacySigningProvider(const LegacyScriptPubKeyMan& manager) : m_manager(manager) {}
    bool GetCScript(const CScriptID& scriptid, CScript& script) const override { return m_manager.GetCScript(scriptid, script); }
    bool HaveCScript(const CScriptID& scriptid) const override { return m_manager.HaveCScript(scriptid); }
    bool GetPubKey(const CKeyHash& address, CPubKey& pubkey) const override { return m_manager.GetPubKey(address, pubkey); }
    bool GetKey(const CKeyHash&, CKey&) const override { return false; }
    bool HaveKey(const CKeyHash&) const override { return false; }
    bool GetKeyOrigin(const CKeyHash& keyid, KeyOrigin& info) const override { return m_manager.GetKeyOrigin(keyid, info); }
};

} // namespace wallet

#endif // KORVANE_WALLET_LEGACY_SPKM_H
